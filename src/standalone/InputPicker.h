#pragma once

#include "dsp/ChannelMeters.h"
#include "standalone/InputChoice.h"
#include "standalone/StandaloneHolder.h"

#include <array>
#include <functional>

namespace selvaneamp::standaloneInputs
{
// The standalone program's choice of device inputs for the amps: remembered per input device in the
// holder's settings, metered per input, offered as a grid inside the editor's input menu, and routed
// on the audio thread with a 20 ms fade. One per process; JUCE deletes it at shutdown, after the holder.
class Picker : public StandaloneHolder::InputPicker, public juce::DeletedAtShutdown, private juce::Timer
{
public:
    static constexpr int kListItemId = 0x7f000000;
    static constexpr int kHintItemId = 0x7f000001;
    static constexpr float kLevelFall = 0.85f;

    explicit Picker(StandaloneHolder& holder);
    ~Picker() override;

    static Picker* instance();

    void deviceStarted(juce::AudioIODevice* device) override;
    void routeInputs(const float* const* deviceInputs, int deviceInputCount, float* const* processorInputs,
                     int processorInputCount, int numSamples) override;

    void refresh();
    void addTo(juce::PopupMenu& menu);
    // A click on input channel (0-based) of the grid.
    void choose(int channel, bool shift);
    void ensureInputsActive(std::uint64_t mask);

    const InputChoice& getEffective() const { return effective; }
    const InputChoice& getMonoChoice() const { return monoChoice; }
    const InputChoice& getStereoChoice() const { return stereoChoice; }
    const juce::String& getDeviceName() const { return deviceName; }
    int getChannelCount() const { return channelCount; }
    std::uint64_t getActiveMask() const { return activeMask; }
    bool isTwoAmps() const { return twoAmps; }
    static float displayedLevel(int channel);
    // The badge of a grid cell: "L", "R", "LR" for a pair, "+" for a sum.
    juce::String badgeOf(int channel) const;
    bool isSelected(int channel) const;
    juce::String hintText() const;

    // The menu item that holds the grid; a click on it keeps the menu open.
    class ListItem;

private:
    void timerCallback() override;
    juce::String keyFor(bool stereo) const;

    core::ChannelMeters meters;
    std::function<juce::String(const juce::String&)> readSetting;
    std::function<void(const juce::String&, const juce::String&)> writeSetting;
    juce::String deviceName;
    int channelCount = 0;
    std::uint64_t activeMask = 0;
    InputChoice monoChoice{InputChoice::single, 0, 0};
    InputChoice stereoChoice{InputChoice::pair, 0, 1};
    InputChoice effective{InputChoice::single, 0, 0};
    bool twoAmps = false;
    std::uint32_t published = 0; // the word last handed to the audio thread
};

// The header and grid of the running picker added to an input menu; false when it offers no inputs.
bool addPickerTo(juce::PopupMenu& menu);
// Creates the picker once, when a holder runs.
void openPicker();
} // namespace selvaneamp::standaloneInputs
