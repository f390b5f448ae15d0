#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel::appkit
{
// A small square button drawing one of the kit's line icons in a 24 x 24 design box.
class IconButton : public juce::Button
{
public:
    enum Icon
    {
        exportTray = 0,
        importTray = 1,
        undoArrow = 2,
        redoArrow = 3,
        gear = 4,
        bin = 5,
        save = 6,
        saveAs = 7,
        enterFullScreen = 8,
        leaveFullScreen = 9
    };

    static constexpr float kDesignSide = 24.0f;

    explicit IconButton(int icon);

    // The icon's strokes and fills in design units; any number not listed is the import tray.
    static void iconPaths(int icon, juce::Path& strokes, juce::Path& fills);

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    juce::Colour iconColour{0xffc0c0c8};
    juce::Colour boxColour{0xff1b1b1f};
    bool boxed = false;
    int icon;
};
} // namespace vantrel::appkit
