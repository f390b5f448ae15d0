#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace selvaneamp
{
class AmpEditor;

// What only the standalone program adds to the editor: it fills these in before it opens a window,
// so the plug-ins neither run nor link any of it.
struct EditorHooks
{
    // Makes the input picker once, when a standalone holder runs.
    void (*openInputPicker)() = nullptr;
    // Adds the picker's header and grid to an input menu; false when it has no inputs to offer.
    bool (*addInputPicker)(juce::PopupMenu& menu) = nullptr;
    void (*exportAfterOpening)(AmpEditor& editor, const juce::File& folder) = nullptr;
    void (*liveShotAfterOpening)(AmpEditor& editor, const juce::File& folder, const juce::File& riff) = nullptr;
    // Stops the audio device's player, so that only the live shot's riff plays the processor.
    void (*stopDevicePlayer)() = nullptr;
};

// Message thread only.
EditorHooks& editorHooks();
} // namespace selvaneamp
