/*
 * Plays the amp processor on the audio and MIDI devices and keeps its state and the device setup
 * in borrowed settings. Audio passes from the device manager to the limiter, which cuts blocks
 * that are too long, then to the holder, which puts silence in place of muted inputs and lets a
 * registered picker route them, and last to the player, which runs the processor. Mute switch and
 * picker reach the audio thread as atomics. Construction makes the processor before opening the
 * device, because its channel counts decide what to open; destruction detaches the processor from
 * the player before deleting it.
 */
#include "standalone/StandaloneHolder.h"

#include "foundation/RegularFile.h"
#include "processor/AmpProcessor.h"

#include <algorithm>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace selvaneamp
{
namespace
{
// Set as the last step of construction, so current() does not hand out a half-built holder.
std::atomic<StandaloneHolder*> currentHolder{nullptr};

constexpr int kSettingsWidth = 500;
// No file longer than the longest state the processor takes holds one.
constexpr auto kLargestStateFile = static_cast<juce::int64>(AmpProcessor::kMaxStateBlobBytes);
// Only a first height: fitToSelector replaces it before the dialog opens.
constexpr int kSettingsHeight = 550;

// The device dialog with the feedback switch above it.
class AudioSettings : public juce::Component
{
public:
    // The limits are channel counts, each with a minimum of 0. MIDI outputs are offered only if
    // the processor produces MIDI, and channels are listed as stereo pairs.
    AudioSettings(StandaloneHolder& owner, int maxInputs, int maxOutputs)
        : holder(owner), selector(owner.deviceManager, 0, maxInputs, 0, maxOutputs, true,
                                  owner.processor != nullptr && owner.processor->producesMidi(), true, false),
          muteLabel("Feedback Loop:", "Feedback Loop:"), muteButton("Mute audio input")
    {
        setOpaque(true);
        muteButton.setClickingTogglesState(true);
        // Button and holder share one value source, so a click reaches valueChanged without a
        // handler here.
        muteButton.getToggleStateValue().referTo(owner.getMuteInputValue());
        addAndMakeVisible(selector);
        if (holder.hasPotentialFeedbackLoop())
        {
            addAndMakeVisible(muteButton);
            addAndMakeVisible(muteLabel);
            muteLabel.attachToComponent(&muteButton, true);
        }
    }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
    }

    void resized() override
    {
        // Placing the selector calls childBoundsChanged; the flag keeps that from resizing this
        // component in the middle of its own layout.
        const juce::ScopedValueSetter<bool> scope(laying, true);
        auto r = getLocalBounds();
        if (holder.hasPotentialFeedbackLoop())
        {
            const int item = selector.getItemHeight();
            const auto top = r.removeFromTop(item);
            // With an item height of 24 the button spans y 12 to 36, and the two strips cut from
            // the top, 24 and 12, also end at 36, where the selector starts.
            muteButton.setBounds(top.proportionOfWidth(0.35f), item / 2, top.proportionOfWidth(0.6f), item);
            r.removeFromTop(item / 2);
        }
        selector.setBounds(r);
    }

    void childBoundsChanged(juce::Component* child) override
    {
        // Reached when the selector changes its own height, for example after another device type
        // is picked; the dialog content then follows it.
        if (! laying && child == &selector)
            fitToSelector();
    }

    void fitToSelector()
    {
        const int item = selector.getItemHeight();
        // Must match what resized cuts off the top: one and a half items, so 24 + 12 = 36 for an
        // item height of 24, or nothing without the switch.
        const int extra = holder.hasPotentialFeedbackLoop() ? item + item / 2 : 0;
        setSize(getWidth(), selector.getHeight() + extra);
    }

private:
    StandaloneHolder& holder;
    juce::AudioDeviceSelectorComponent selector;
    juce::Label muteLabel;
    juce::ToggleButton muteButton;
    bool laying = false;
};
} // namespace

StandaloneHolder::StandaloneHolder(juce::PropertySet* settingsToUse) : settings(settingsToUse)
{
    // Value listeners are called later from the message loop, so muteInput keeps its initial true,
    // and the input stays silent, until the stored choice arrives through valueChanged.
    shouldMuteInput.addListener(this);
    shouldMuteInput = true;
    createPlugin();
    const bool wantsInput = getNumInputChannels() > 0;
    // Added before the device opens, so the limiter and the holder behind it are told of the start
    // and have their buffers ready for the first block.
    deviceManager.addAudioCallback(&limiter);
    // The empty identifier subscribes the player to all enabled MIDI inputs.
    deviceManager.addMidiInputDeviceCallback({}, &player);
    reloadAudioDeviceState(wantsInput);
    // The state goes in before startPlaying hands the processor to the player, so the first block
    // already plays with it.
    reloadPluginState();
    startPlaying();
    currentHolder = this;
}

StandaloneHolder::~StandaloneHolder()
{
    StandaloneHolder* self = this;
    // Clears the pointer only if it still names this holder; a holder that has since taken its
    // place stays current.
    currentHolder.compare_exchange_strong(self, nullptr);
    deletePlugin();
    // Needs the settings alive, so their owner must destroy the holder first.
    saveAudioDeviceState();
    deviceManager.removeMidiInputDeviceCallback({}, &player);
    // The limiter and the player are destroyed before the device manager, which would otherwise
    // call into dead objects.
    deviceManager.removeAudioCallback(&limiter);
}

StandaloneHolder* StandaloneHolder::current()
{
    return currentHolder.load();
}

void StandaloneHolder::registerInputPicker(InputPicker& picker)
{
    // The device manager holds this lock while it runs a block, so no block falls between telling
    // the picker about the device and publishing it; routeInputs is not called on a picker that
    // has yet to learn of a running device.
    const juce::ScopedLock lock(deviceManager.getAudioCallbackLock());
    if (auto* device = deviceManager.getCurrentAudioDevice())
        picker.deviceStarted(device);
    inputPicker = &picker;
}

void StandaloneHolder::unregisterInputPicker(InputPicker& picker)
{
    // Once this returns, no block is still inside the picker, so the caller may delete it. The
    // exchange leaves a different picker in place if one has been registered since.
    const juce::ScopedLock lock(deviceManager.getAudioCallbackLock());
    InputPicker* expected = &picker;
    inputPicker.compare_exchange_strong(expected, nullptr);
}

void StandaloneHolder::createPlugin()
{
    // What a plug-in wrapper does before it asks for the processor, so the processor and the editor
    // know they run in the standalone program.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    processor.reset(::createPluginFilter());
    // Put back at once, so that a processor created later for another purpose is not taken for the
    // standalone one.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    if (processor == nullptr)
        return;
    processor->disableNonMainBuses();
    // No rate until a device opens: the footer then says that none is known instead of a made-up one.
    potentialFeedbackLoop = getNumInputChannels() > 0 && getNumOutputChannels() > 0;
}

void StandaloneHolder::deletePlugin()
{
    // The player keeps a plain pointer to the processor, so it must let go before the processor is
    // deleted.
    stopPlaying();
    processor = nullptr;
}

void StandaloneHolder::startPlaying()
{
    // If a device already runs, the player prepares the processor with that device's rate and
    // block size here.
    player.setProcessor(processor.get());
}

void StandaloneHolder::stopPlaying()
{
    player.setProcessor(nullptr);
}

int StandaloneHolder::getNumInputChannels() const
{
    // Zero without a processor, which in turn opens no device inputs and gives routedInputs no
    // channels.
    return processor != nullptr ? processor->getMainBusNumInputChannels() : 0;
}

int StandaloneHolder::getNumOutputChannels() const
{
    return processor != nullptr ? processor->getMainBusNumOutputChannels() : 0;
}

void StandaloneHolder::savePluginState()
{
    if (settings == nullptr || processor == nullptr)
        return;
    juce::MemoryBlock data;
    processor->getStateInformation(data);
    // Base64 turns the binary state into text a property can hold. This changes the property set;
    // the application sees to the file.
    settings->setValue("filterState", data.toBase64Encoding());
}

void StandaloneHolder::reloadPluginState()
{
    if (settings == nullptr || processor == nullptr)
        return;
    juce::MemoryBlock data;
    // Text that does not decode, or decodes to nothing, leaves the processor in the state it was
    // created with.
    if (data.fromBase64Encoding(settings->getValue("filterState")) && data.getSize() > 0)
        processor->setStateInformation(data.getData(), static_cast<int>(data.getSize()));
}

void StandaloneHolder::saveAudioDeviceState()
{
    if (settings == nullptr)
        return;
    const auto xml = deviceManager.createStateXml();
    // The XML is null while the user has not chosen a device setup; the next start then opens the
    // default device.
    settings->setValue("audioSetup", xml.get());
    settings->setValue("shouldMuteInput", static_cast<bool>(shouldMuteInput.getValue()));
}

void StandaloneHolder::reloadAudioDeviceState(bool enableAudioInput)
{
    std::unique_ptr<juce::XmlElement> saved;
    if (settings != nullptr)
    {
        saved = settings->getXmlValue("audioSetup");
        // Without a stored choice the input starts muted, which avoids a howl on the first run.
        shouldMuteInput.setValue(settings->getBoolValue("shouldMuteInput", true));
    }
    // Opens the device, so audioDeviceAboutToStart runs from in here. The true lets JUCE fall back
    // to a default device when the saved one cannot be opened.
    deviceManager.initialise(enableAudioInput ? getNumInputChannels() : 0, getNumOutputChannels(), saved.get(), true,
                             {}, nullptr);
}

void StandaloneHolder::showAudioSettingsDialog()
{
    int maxInputs = 0, maxOutputs = 0;
    if (processor != nullptr)
    {
        // The limits come from the bus's default layout, not from the channels in use now.
        if (auto* bus = processor->getBus(true, 0))
            maxInputs = std::max(0, bus->getDefaultLayout().size());
        if (auto* bus = processor->getBus(false, 0))
            maxOutputs = std::max(0, bus->getDefaultLayout().size());
    }
    auto content = std::make_unique<AudioSettings>(*this, maxInputs, maxOutputs);
    content->setSize(kSettingsWidth, kSettingsHeight);
    // Needs the width set just before, since it keeps the width and takes only the height from the
    // laid-out selector.
    content->fitToSelector();

    juce::DialogWindow::LaunchOptions options;
    options.dialogBackgroundColour = content->getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    options.content.setOwned(content.release());
    options.dialogTitle = "Audio/MIDI Settings";
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

juce::File StandaloneHolder::lastStateFile() const
{
    juce::File file;
    if (settings != nullptr)
        file = juce::File(settings->getValue("lastStateFile"));
    // With no remembered file the chooser starts in the documents folder.
    if (file == juce::File())
        file = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    return file;
}

void StandaloneHolder::chooseStateFile(const juce::String& title, int flags,
                                       std::function<bool(const juce::File&)> action, const juce::String& failure,
                                       const juce::String& failureText)
{
    // Held as a member because the chooser must outlive this call; launchAsync returns at once.
    // Opening another chooser replaces it.
    stateChooser = std::make_unique<juce::FileChooser>(title, lastStateFile());
    stateChooser->launchAsync(flags | juce::FileBrowserComponent::canSelectFiles,
                              [this, action = std::move(action), failure, failureText](const juce::FileChooser& chooser)
                              {
                                  const auto file = chooser.getResult();
                                  // An empty result means the user cancelled. The processor is
                                  // checked here too, as it may have been deleted while the dialog
                                  // was open, and the actions rely on it.
                                  if (file == juce::File() || processor == nullptr)
                                      return;
                                  // Remembered before the action runs, so a failed load or save
                                  // still moves the next chooser to this place.
                                  if (settings != nullptr)
                                      settings->setValue("lastStateFile", file.getFullPathName());
                                  if (! action(file))
                                      juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon,
                                                                             failure, failureText);
                              });
}

void StandaloneHolder::askUserToSaveState()
{
    chooseStateFile(
        "Save current state", juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
        [this](const juce::File& file)
        {
            juce::MemoryBlock data;
            processor->getStateInformation(data);
            // Writes the raw state bytes, not the Base64 text kept in the settings. JUCE writes a
            // temporary file and then swaps it in, so a failed write leaves an older file intact.
            return file.replaceWithData(data.getData(), data.getSize());
        },
        "Error whilst saving", "Couldn't write to the specified file!");
}

void StandaloneHolder::askUserToLoadState()
{
    chooseStateFile(
        "Load a saved state", juce::FileBrowserComponent::openMode,
        [this](const juce::File& file) { return loadStateFile(file); }, "Error whilst loading",
        "Couldn't read from the specified file!");
}

bool StandaloneHolder::loadStateFile(const juce::File& file)
{
    // The one factory makes an AmpProcessor, which tells whether it took the state.
    auto* amp = dynamic_cast<AmpProcessor*>(processor.get());
    juce::MemoryBlock data;
    // Checked from left to right: the kind of file and its size are settled before any byte is
    // read, so an oversized file is not pulled into memory. A file of exactly the limit still
    // passes.
    if (amp == nullptr || ! isRegularFile(file) || file.getSize() > kLargestStateFile || ! file.loadFileAsData(data))
        return false;
    return amp->takeState(data.getData(), static_cast<int>(data.getSize()));
}

void StandaloneHolder::valueChanged(juce::Value& value)
{
    // The audio thread reads the atomic, because a juce::Value must not be touched there.
    muteInput = static_cast<bool>(value.getValue());
}

void StandaloneHolder::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    const int blockSize = device->getCurrentBufferSizeSamples();
    // Both buffers get their size here so that the audio callback does not allocate: one channel
    // per active device input for the silence, one per processor input for the routed signal.
    mutedInputs.setSize(device->getActiveInputChannels().countNumberOfSetBits(), blockSize);
    mutedInputs.clear();
    routedInputs.setSize(getNumInputChannels(), blockSize);
    routedInputs.clear();
    if (auto* picker = inputPicker.load())
        picker->deviceStarted(device);
    player.audioDeviceAboutToStart(device);
    player.setMidiOutput(deviceManager.getDefaultMidiOutput());
}

void StandaloneHolder::audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs,
                                                        float* const* outputs, int numOutputs, int numSamples,
                                                        const juce::AudioIODeviceCallbackContext& context)
{
    if (muteInput.load())
    {
        // The silent buffer has as many channels as the device has active inputs, so numInputs
        // stays valid. Muting comes before routing, so a picker receives silence as well.
        mutedInputs.clear();
        inputs = mutedInputs.getArrayOfReadPointers();
    }
    auto* picker = inputPicker.load();
    // False after audioDeviceStopped has emptied the buffer; the inputs then go to the player
    // unrouted instead of past the buffer's end.
    if (picker != nullptr && routedInputs.getNumSamples() >= numSamples)
    {
        // The picker writes through raw pointers, so the buffer must not count as cleared, or a
        // later clear() would be skipped as already done.
        routedInputs.setNotClear();
        auto* const* routed = routedInputs.getArrayOfWritePointers();
        picker->routeInputs(inputs, numInputs, routed, routedInputs.getNumChannels(), numSamples);
        player.audioDeviceIOCallbackWithContext(routed, routedInputs.getNumChannels(), outputs, numOutputs, numSamples,
                                                context);
        return;
    }
    player.audioDeviceIOCallbackWithContext(inputs, numInputs, outputs, numOutputs, numSamples, context);
}

void StandaloneHolder::audioDeviceStopped()
{
    player.setMidiOutput(nullptr);
    player.audioDeviceStopped();
    // Size zero also makes the length check in the audio callback fail until the next start.
    mutedInputs.setSize(0, 0);
    routedInputs.setSize(0, 0);
}

void StandaloneHolder::BlockLimiter::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    longest = device->getCurrentBufferSizeSamples();
    // Sized before any block runs, so that splitting needs no allocation on the audio thread.
    inputPointers.resize(static_cast<size_t>(device->getActiveInputChannels().countNumberOfSetBits()));
    outputPointers.resize(static_cast<size_t>(device->getActiveOutputChannels().countNumberOfSetBits()));
    inner.audioDeviceAboutToStart(device);
}

void StandaloneHolder::BlockLimiter::audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs,
                                                                      float* const* outputs, int numOutputs,
                                                                      int numSamples,
                                                                      const juce::AudioIODeviceCallbackContext& context)
{
    // Keeps the pointer loops within the arrays if a block brings more channels than the device
    // announced.
    const int ins = std::min(numInputs, static_cast<int>(inputPointers.size()));
    const int outs = std::min(numOutputs, static_cast<int>(outputPointers.size()));
    // The usual case passes the device's own arrays straight on. With no known length there is
    // nothing to split by, so the block goes through whole.
    if (longest <= 0 || numSamples <= longest)
    {
        inner.audioDeviceIOCallbackWithContext(inputs, numInputs, outputs, numOutputs, numSamples, context);
        return;
    }
    for (int done = 0; done < numSamples;)
    {
        // With longest at 512, a block of 1200 samples goes out as 512, 512 and 176, starting at
        // 0, 512 and 1024.
        const int n = std::min(longest, numSamples - done);
        for (int c = 0; c < ins; ++c)
            inputPointers[static_cast<size_t>(c)] = inputs[c] != nullptr ? inputs[c] + done : nullptr;
        for (int c = 0; c < outs; ++c)
            outputPointers[static_cast<size_t>(c)] = outputs[c] != nullptr ? outputs[c] + done : nullptr;
        inner.audioDeviceIOCallbackWithContext(inputPointers.data(), ins, outputPointers.data(), outs, n, context);
        done += n;
    }
}
} // namespace selvaneamp
