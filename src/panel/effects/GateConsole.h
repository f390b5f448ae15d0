/*
 * Splits the gate's setup into a learner, a menu console that owns it, and an overlay that knows
 * neither object. The overlay receives the samples as a pointer and the threshold as a function,
 * so it can follow a run without access to parameters. Learner and console hold separate
 * attachments to the on and threshold parameters.
 */
#pragma once

#include "panel/shell/WorkspaceGestures.h"
#include "panel/widgets/FrameAttachment.h"

#include <atomic>
#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <optional>
#include <vector>

namespace selvaneamp
{
// Listens to the input for three seconds and sets the gate threshold a margin above the noise heard.
class GateLearner : public juce::Timer
{
public:
    // The outcome of one run. The threshold means something with thresholdSet alone; the other two
    // kinds carry -999.
    struct Take
    {
        enum Kind
        {
            thresholdSet = 0,
            nothingHeard = 1,
            cancelled = 2
        };
        int kind = thresholdSet;
        float thresholdDb = -999.0f;
    };

    // Added to the loudest level heard: a peak of -60 gives -54.
    static constexpr float kMarginDb = 6.0f;
    static constexpr float kLowestDb = -80.0f;
    static constexpr float kHighestDb = -10.0f;
    static constexpr int kTimerHz = 30;
    // At 30 ticks a second, 90 ticks make the three seconds of a run.
    static constexpr int kTicks = 90;
    static constexpr int kListenFrom = 16;
    static constexpr int kListenTo = 75;
    // A peak of exactly -75 still counts as heard. The lowest threshold a run can set is thus -69,
    // and the -80 floor bears on the live value alone.
    static constexpr float kHeardAboveDb = -75.0f;

    GateLearner(juce::AudioProcessorValueTreeState& state, const std::atomic<float>& inputLevel);
    ~GateLearner() override;

    void start();
    void timerCallback() override;
    bool isLearning() const { return learning; }
    // The threshold a run would set now, -999 when none.
    float liveThreshold() const;
    // The reference stays good for the learner's lifetime, but its contents grow with each tick
    // and are cleared by the next start.
    const std::vector<float>& getSamples() const { return samples; }

    std::function<void()> onStart;
    std::function<void(const Take&)> onDone;
    // Not owned; the console's setGestures keeps it equal to its own.
    WorkspaceGestures* gestures = nullptr;

private:
    void finish(const Take& take);

    // Held by reference, so the level must outlive the learner.
    const std::atomic<float>& level;
    juce::RangedAudioParameter* gateOn;
    juce::RangedAudioParameter* gateThreshold;
    std::unique_ptr<FrameAttachment> onAttachment, thresholdAttachment;
    bool learning = false;
    int ticks = 0;
    float noisePeak = -120.0f;
    std::vector<float> samples;
    float startOn = 0.0f, startThreshold = 0.0f;
};

// The gate's compact pop-up menu, opened from the input side, with its learner.
class GateConsole
{
public:
    // Values start at 1 because 0 is the result of a dismissed menu.
    enum ItemId
    {
        off = 1,
        soft = 2,
        medium = 3,
        hard = 4,
        learn = 5,
        decayNormal = 10,
        decayMetal = 11,
        mutesAtStart = 12,
        mutesAtEnd = 13,
        on = 20,
        reset = 30
    };

    GateConsole(juce::AudioProcessorValueTreeState& state, const std::atomic<float>& inputLevel);
    ~GateConsole();

    juce::PopupMenu buildMenu(std::optional<float> onThreshold) const;
    void showMenu(juce::Point<int> screenPosition, std::optional<float> onThreshold);
    void handleResult(int id, std::optional<float> onThreshold);
    static juce::String messageFor(const GateLearner::Take& take);

    GateLearner& getLearner() { return learner; }
    void setGestures(WorkspaceGestures* g);

    std::function<void()> onLearnStart;
    std::function<void(const juce::String&)> onMessage;
    bool offersReset = false;

private:
    bool isOn() const;
    float thresholdDb() const;
    bool isMetal() const;
    void set(FrameAttachment* attachment, float plain);

    GateLearner learner;
    juce::AudioProcessorValueTreeState& state;
    // Each is null when the tree lacks that parameter. They come before the attachments because
    // those are built from them.
    juce::RangedAudioParameter *gateOn, *gateThreshold, *gateDecay, *gatePos;
    std::unique_ptr<FrameAttachment> onAttachment, thresholdAttachment, decayAttachment, posAttachment;
    WorkspaceGestures* gestures = nullptr;

    // Declares the masterReference that the destructor clears.
    JUCE_DECLARE_WEAK_REFERENCEABLE(GateConsole)
};

// Shows the learner's input history, the threshold it would set, and then the outcome.
class LearnOverlay : public juce::Component, public juce::Timer
{
public:
    static constexpr int kTimerHz = 30;
    // At 30 ticks a second, about 1.7 seconds.
    static constexpr int kMessageTicks = 50;

    LearnOverlay();
    void begin(const std::vector<float>* learnerSamples, std::function<float()> thresholdNow);
    void showMessage(const juce::String& text);
    void timerCallback() override;
    void paint(juce::Graphics& g) override;
    const juce::String& getMessage() const { return message; }
    int getCountdown() const { return countdown; }

    // Not owned, and null until begin is called or it is set directly.
    const std::vector<float>* samples = nullptr;
    int expected = GateLearner::kTicks;
    std::function<float()> threshold;

private:
    juce::String message;
    // Ticks left before the message and the overlay disappear.
    int countdown = 0;
};
} // namespace selvaneamp
