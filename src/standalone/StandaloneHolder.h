#pragma once

#include <atomic>
#include <juce_audio_utils/juce_audio_utils.h>
#include <memory>

namespace selvaneamp
{
// Plays one processor on the computer's audio device: owns the device manager, the player and the
// processor, keeps the device setup and the processor state in a property set it borrows, and lets an
// input picker choose which device inputs reach the processor.
class StandaloneHolder : private juce::AudioIODeviceCallback, private juce::Value::Listener
{
public:
    // Chooses, per audio block, which device inputs feed the processor's inputs.
    class InputPicker
    {
    public:
        virtual ~InputPicker() = default;
        // The device is about to start, or already runs when the picker registers.
        virtual void deviceStarted(juce::AudioIODevice* device) = 0;
        // Audio thread: fills the processor's inputs from the device's active inputs.
        virtual void routeInputs(const float* const* deviceInputs, int deviceInputCount, float* const* processorInputs,
                                 int processorInputCount, int numSamples) = 0;
    };

    // settings is borrowed and may be null; MIDI input devices are not opened automatically.
    explicit StandaloneHolder(juce::PropertySet* settings);
    ~StandaloneHolder() override;

    // The holder of this process, or null.
    static StandaloneHolder* current();

    // Under the audio callback lock: tells the picker the running device, then routes through it.
    void registerInputPicker(InputPicker& picker);
    // Under the audio callback lock: the device inputs reach the processor unrouted again.
    void unregisterInputPicker(InputPicker& picker);
    InputPicker* getInputPicker() const { return inputPicker.load(); }

    void createPlugin();
    void deletePlugin();
    void startPlaying();
    void stopPlaying();
    int getNumInputChannels() const;
    int getNumOutputChannels() const;

    void savePluginState();
    void reloadPluginState();
    void saveAudioDeviceState();
    void reloadAudioDeviceState(bool enableAudioInput);

    void showAudioSettingsDialog();
    void askUserToSaveState();
    void askUserToLoadState();
    // Loads a state saved by askUserToSaveState: false, and nothing changed, unless the file is a
    // regular file of a size a state can have that the processor takes.
    bool loadStateFile(const juce::File& file);

    juce::Value& getMuteInputValue() { return shouldMuteInput; }
    bool hasPotentialFeedbackLoop() const { return potentialFeedbackLoop; }

    juce::PropertySet* const settings;
    std::unique_ptr<juce::AudioProcessor> processor;
    juce::AudioDeviceManager deviceManager;
    juce::AudioProcessorPlayer player;

private:
    // Hands the holder blocks no longer than the device announced, as the processor was prepared for.
    class BlockLimiter : public juce::AudioIODeviceCallback
    {
    public:
        explicit BlockLimiter(juce::AudioIODeviceCallback& target) : inner(target) {}
        void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
        void audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs,
                                              int numOutputs, int numSamples,
                                              const juce::AudioIODeviceCallbackContext& context) override;
        void audioDeviceStopped() override { inner.audioDeviceStopped(); }

    private:
        juce::AudioIODeviceCallback& inner;
        int longest = 0;
        std::vector<const float*> inputPointers;
        std::vector<float*> outputPointers;
    };

    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs,
                                          int numOutputs, int numSamples,
                                          const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceStopped() override;
    void valueChanged(juce::Value& value) override;
    juce::File lastStateFile() const;
    void chooseStateFile(const juce::String& title, int flags, std::function<bool(const juce::File&)> action,
                         const juce::String& failure, const juce::String& failureText);

    juce::Value shouldMuteInput;
    std::atomic<bool> muteInput{true};
    bool potentialFeedbackLoop = true;
    juce::AudioBuffer<float> mutedInputs;
    juce::AudioBuffer<float> routedInputs;
    std::atomic<InputPicker*> inputPicker{nullptr};
    BlockLimiter limiter{*this};
    std::unique_ptr<juce::FileChooser> stateChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StandaloneHolder)
};
} // namespace selvaneamp
