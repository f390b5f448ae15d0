#pragma once

#include <cstdint>
#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

namespace selvaneamp
{
// The rows of one setup page: each a toggle or a choice among a few labels, read and written
// through its functions and kept in step with them while the list is on screen.
class SettingsList : public juce::Component, private juce::Timer
{
public:
    static constexpr int kRowHeight = 40;
    static constexpr int kTimerHz = 10;
    static constexpr int kToggleRoom = 48;
    static constexpr int kBarRight = 7;
    static constexpr int kBarTop = 9;
    static constexpr int kBarHeight = 22;
    static constexpr int kMinimumBarWidth = 168;
    static constexpr std::uint8_t kNone = 255;

    struct Row
    {
        juce::String title, help;
        bool hasDot = false;
        juce::Colour dotColour;
        bool isToggle = true;
        std::function<bool()> readToggle;
        std::function<void(bool)> writeToggle;
        juce::StringArray labels;
        std::function<int()> readChoice;
        std::function<void(int)> writeChoice;

        static Row toggle(juce::String title, juce::String help, std::function<bool()> read,
                          std::function<void(bool)> write);
        static Row choice(juce::String title, juce::String help, juce::StringArray labels, std::function<int()> read,
                          std::function<void(int)> write);
    };

    SettingsList();
    ~SettingsList() override;

    void setRows(std::vector<Row> rows);
    const std::vector<Row>& getRows() const { return rows; }
    int getHoveredRow() const { return hovered; }
    std::uint8_t cachedValue(int row) const { return cache[static_cast<std::size_t>(row)]; }
    // The segmented bar of a choice row, in list coordinates.
    juce::Rectangle<int> barBounds(int row) const;
    juce::Rectangle<int> toggleBounds(int row) const;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void timerCallback() override;

private:
    std::uint8_t read(const Row& row) const;
    int barWidth(const Row& row) const;
    int rowAt(int y) const;

    std::vector<Row> rows;
    std::vector<std::uint8_t> cache;
    int hovered = -1;
    bool wasShowing = false;
};
} // namespace selvaneamp
