#pragma once

#include "panel/shell/WorkspaceGestures.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace selvaneamp
{
// The compressor's parameters as its ratio selector and transfer view edit them: an edit is one
// workspace gesture around host gestures on the switch and the ratio. Absent ids stay null.
struct CompParams
{
    explicit CompParams(juce::AudioProcessorValueTreeState& tree);
    ~CompParams();

    static float plain(const juce::RangedAudioParameter* p, float fallback = 0.0f);
    float ratioValue() const { return plain(ratio, 1.5f); }
    float thresholdValue() const { return plain(threshold, 0.0f); }
    int characterIndex() const;

    // Opens the edit: the workspace gesture, then host gestures on the switch (set on) and the ratio.
    void beginRatioEdit(WorkspaceGestures* workspace);
    void setRatio(float value);
    void endRatioEdit();

    juce::AudioProcessorValueTreeState& tree;
    juce::RangedAudioParameter* on = nullptr;
    juce::RangedAudioParameter* mix = nullptr;
    juce::RangedAudioParameter* character = nullptr;
    juce::RangedAudioParameter* ratio = nullptr;
    juce::RangedAudioParameter* threshold = nullptr;
    bool editing = false;

private:
    WorkspaceGestures* editWorkspace = nullptr;
};
} // namespace selvaneamp
