#pragma once

#include "cabinet/library/Catalogue.h"
#include "cabinet/library/State.h"
#include "panel/cabinet/CabUiGraphics.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <string>

namespace cabir
{
// The picture of a built cabinet: the front of its box with speakers, horn, port and microphone
// spots, drawn through the toolkit-free layer, plus the toolkit side of that layer.
class CabPicker
{
public:
    static constexpr float kPictureAlpha = 0.55f;
    static constexpr float kLayerOpacity = 0.85f;
    static constexpr float kDotSize = 10.0f;
    static constexpr int kTopBand = 14;
    static constexpr int kBottomGap = 8;
    static constexpr int kRightGap = 28;

    struct MicView
    {
        float x = 0.0f;        // speaker radii, positive to the right of the first speaker's centre
        float y = 0.0f;        // speaker radii, positive upwards
        float distance = 0.0f; // metres
        bool horn = true;
        std::string model;  // empty: the box's own microphone
        float angle = 0.0f; // degrees
        float hornDb = 0.0f;
    };

    // A flat copy of a cabinet for the picture.
    struct View
    {
        MicView micA{-0.3f, 0.0f, 0.05f, true, {}, 0.0f, 0.0f};
        MicView micB{0.4f, 0.0f, 0.25f, true, "u87", 0.0f, 0.0f};
        float blend = 0.5f;
        bool align = true;
        bool invert = false;
        bool micAOn = true;
        bool micBOn = false;
        int back = -1; // -1 the box's own, 0 closed, 1 ported, 2 open, 3 half
        float shift = 0.0f;
        int speaker = -1; // index into the catalogue's speaker voices
        bool wall = false;
        bool coneSet = false;
        int room = -1; // index into the catalogue's rooms
        Eq eq;

        static View of(const State& state, const Catalogue& catalogue);
    };

    // The layer drawn into a toolkit context; lives on the stack of one paint.
    class Drawn : public ui::Graphics
    {
    public:
        explicit Drawn(juce::Graphics& context) : g(context) {}
        void setColour(ui::Colour colour) override;
        void setGradient(const ui::Gradient& gradient) override;
        void fillRect(ui::Rect r) override;
        void fillRoundedRect(ui::Rect r, float corner) override;
        void drawRoundedRect(ui::Rect r, float corner, float thickness) override;
        void drawLine(float x1, float y1, float x2, float y2, float thickness) override;
        void fillEllipse(ui::Rect r) override;
        void drawEllipse(ui::Rect r, float thickness) override;
        void strokePath(const std::vector<ui::PathStep>& steps, const ui::StrokeStyle& style) override;
        void clipTo(int x, int y, int width, int height) override;
        void saveState() override;
        void restoreState() override;
        void drawText(const ui::String& text, ui::Rect r, float& size, float tracking, int justification) override;
        void drawMic(const ui::String& micId, ui::Rect r, ui::Colour colour, float angle, ui::Point pivot) override;

    private:
        juce::Graphics& g;
    };

    // Fills the layer's look from the host look; run before every paint.
    static void useHostLook();

    static void drawFront(ui::Graphics& g, const Catalogue::Box& box, ui::Rect r, const View& view, float alpha,
                          float dotSize);

    // The picture of a box of the active catalogue in a component's area; nothing for a box index
    // outside the catalogue.
    static void paintSketch(juce::Graphics& g, juce::Rectangle<int> area, int box, const View& view);

    // The built-in microphone drawings by id; an id ending in "-solid" draws its drawing opaque.
    static const std::vector<std::pair<std::string, std::string>>& micDrawings();
    static std::string micSvg(const std::string& micId);
    static void drawMicPicture(juce::Graphics& g, const std::string& micId, juce::Rectangle<float> r,
                               juce::Colour colour, float angle, juce::Point<float> pivot);
};
} // namespace cabir
