#pragma once

#include "library/DeviceLibrary.h"
#include "panel/widgets/MenuHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>

namespace selvaneamp
{
// The devices and trademarks page: the fixed disclaimer above a table of every device the installed
// packs name, shipped ones and the user's, with a detail view of one row.
class DisclaimerPanel : public juce::Component
{
public:
    using Pack = device::DeviceLibrary::Pack;

    struct Entry
    {
        juce::String maker, model, serial, designedIn, madeIn, capturedBy, key, shownModel, packName;
        juce::Array<int> years; // unique, ascending
        int captures = 0;
        std::vector<std::pair<int, juce::String>> channels; // tone class and pack name, one per pack
        juce::StringArray controls;
        std::shared_ptr<const Pack> photoPack;
        juce::Image photo;
        bool photoTried = false;
    };

    class Prose : public juce::Component
    {
    public:
        int width = 600;
        void paint(juce::Graphics& g) override;
    };

    class Table : public juce::Component
    {
    public:
        explicit Table(juce::String projectId);

        std::vector<Entry> shipped, added;
        struct RowPlace
        {
            Entry* entry;
            juce::Rectangle<int> bounds;
        };
        struct HeaderPlace
        {
            juce::String text;
            juce::Rectangle<int> bounds;
        };
        std::vector<RowPlace> rows;
        std::vector<HeaderPlace> headers;
        juce::Rectangle<int> detail;
        int expanded = -1;
        int hovered = -1;
        int width = 640;

        void rebuildRows();
        // What a press on a row does: opens it (reading its photo once) or closes it.
        void toggleRow(int row);

        void paint(juce::Graphics& g) override;
        void mouseMove(const juce::MouseEvent& e) override;
        void mouseExit(const juce::MouseEvent& e) override;
        void mouseDown(const juce::MouseEvent& e) override;

        static constexpr int kRowHeight = 20;
        static constexpr int kHeaderHeight = 18;
        static constexpr int kDetailHeight = 180;

    private:
        int rowAt(juce::Point<int> p) const;
        void paintDetail(juce::Graphics& g, const Entry& entry);

        juce::String projectId;
    };

    explicit DisclaimerPanel(const juce::String& projectId);
    ~DisclaimerPanel() override;

    // The editor's action: both lists from the installed packs, then shown in front with focus.
    void open();
    // Fills both lists from scanned packs and rebuilds the rows.
    void fill(const juce::Array<Pack>& packs);
    // One entry per device: packs that name the same device merge; shipped packs and the user's apart.
    static void collect(const juce::Array<Pack>& packs, std::vector<Entry>& shipped, std::vector<Entry>& added);

    Table& getTable() { return table; }
    Prose& getProse() { return prose; }
    juce::Rectangle<int> getCard() const { return card; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key) override;

    static constexpr int kScrollBarThickness = 8;

private:
    juce::String projectId;
    juce::Rectangle<int> card, divider, titleRow;
    Prose prose;
    Table table;
    juce::Viewport proseView, tableView;
    MiniClose closeButton;
};
} // namespace selvaneamp
