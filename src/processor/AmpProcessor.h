#pragma once

#include "foundation/Product.h"
#include "foundation/UpdateChecker.h"
#include "foundation/UpdateStore.h"

#include <atomic>
#include <cstdint>
#include <juce_audio_processors/juce_audio_processors.h>

namespace selvaneamp
{
// The audio processor every deliverable plays. One 64-byte aligned allocation that owns
// the parameter tree and, by value, everything the audio thread touches.
class alignas(64) AmpProcessor : public juce::AudioProcessor, private juce::Timer, private juce::ValueTree::Listener
{
public:
    explicit AmpProcessor(const Product& product);
    ~AmpProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypass; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    void processorLayoutsChanged() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // Chain stage queries by row of chainStages (0..14), for the message thread.
    bool blockExists(int row) const;
    bool blockIsOptional(int row) const;
    bool blockIsPresent(int row) const;

    const Product& getProduct() const { return *product; }
    vantrel::appkit::UpdateChecker& getUpdateChecker() { return *updateChecker; }
    juce::AudioProcessorValueTreeState& getParameterTree() { return parameters; }
    const juce::AudioProcessorValueTreeState& getParameterTree() const { return parameters; }

    // Reads and clears the flag that any change of the parameter tree's state raises.
    bool takeStateChanged() { return stateChanged.exchange(false); }

    // Sum of the tail terms clamped to 8..30 s; a NaN sum counts as 8 s.
    static double clampedTailSeconds(double sum);

private:
    std::int32_t deriveStereoMode() const;
    void timerCallback() override {}

    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override { markStateChanged(); }
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override { markStateChanged(); }
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override { markStateChanged(); }
    void valueTreeChildOrderChanged(juce::ValueTree&, int, int) override { markStateChanged(); }
    void valueTreeParentChanged(juce::ValueTree&) override {}
    void valueTreeRedirected(juce::ValueTree&) override { markStateChanged(); }
    void markStateChanged() { stateChanged.exchange(true); }

    // Declared in construction order; destroyed in reverse once the destructor body has
    // stopped every producer of work (tree listener, worker pools, weak references).
    const Product* const product;
    std::atomic<std::int32_t> preparedMaximumBlock{0};
    juce::AudioProcessorValueTreeState parameters;
    juce::AudioParameterBool* bypass = nullptr; // owned by the processor's parameter list

    std::atomic<bool> hostStateReceived{false}; // set by the first host state restore, never cleared
    std::atomic<std::int32_t> lastDerivedStereoMode{0};
    std::atomic<bool> stateChanged{true};

    // Tail terms in seconds, written by whoever configures the stages, read by the host on any thread.
    std::atomic<float> delayTailSeconds{0.0f};
    std::atomic<float> reverbTailSeconds{0.0f};
    std::atomic<float> bassDelayTailSeconds{0.0f};
    std::atomic<float> bassReverbTailSeconds{0.0f};
    std::atomic<double> cabinetSeconds{0.0};

    // Declared before the checker, so the store outlives the thread that reports into it.
    std::shared_ptr<prefs::UpdateStore> updateStore;
    std::unique_ptr<vantrel::appkit::UpdateChecker> updateChecker;

    JUCE_DECLARE_WEAK_REFERENCEABLE(AmpProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AmpProcessor)
};
} // namespace selvaneamp
