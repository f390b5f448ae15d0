#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace selvaneamp
{
class AmpEditor;

// Developer export of the faceplate for a web page, and the live shot.
class WebFaceplate
{
public:
    // Three seconds after the editor opened, if it is still open: exports into folder.
    static void exportAfterOpening(AmpEditor& editor, const juce::File& folder);
    // Three seconds after the editor opened: plays riff through the processor, shoots and quits.
    static void liveShotAfterOpening(AmpEditor& editor, const juce::File& folder, const juce::File& riff);
};
} // namespace selvaneamp
