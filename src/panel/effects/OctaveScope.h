#pragma once

#include "panel/effects/EffectLink.h"

#include <array>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>

namespace selvaneamp
{
struct Product;

// The octave block's scope: the stage's input as a min/max band and, once locked onto the pitch,
// the octave signal as a line, with the input note and the note an octave below above it.
class OctaveScope : public juce::Component, public juce::Timer
{
public:
    static constexpr int kRing = core::OctaveScopeTap::kFrames;
    static constexpr int kTimerHz = 30;
    static constexpr int kMinSamples = 64;
    static constexpr double kLowestHz = 15.0;
    static constexpr double kHighestHz = 600.0;
    static constexpr double kDefaultViewHz = 41.2; // four periods of the lowest bass string
    static constexpr float kMinPeak = 0.001f;
    static constexpr int kStripHeight = 20;

    OctaveScope(const Product& product, const EffectLink& link);
    ~OctaveScope() override;

    void timerCallback() override;
    void visibilityChanged() override { updateShowing(); }
    void parentHierarchyChanged() override { updateShowing(); }
    void paint(juce::Graphics& g) override;

    // Note name with octave of a frequency for a reference A ("A2", "C#3").
    static juce::String noteName(double hz, double referenceHz);

    int sampleCount() const { return count; }
    bool isLocked() const { return locked; }
    double pitchHz() const { return pitch; }
    double outputPeriod() const { return period; }
    double viewStart() const { return start; }
    double viewLength() const { return length; }
    double lockCrossing() const { return crossing; }
    float peak() const { return displayPeak; }

private:
    struct alignas(32) Trace
    {
        std::array<float, kRing> samples{};
    };

    void updateShowing();
    void findLock(double rate);
    // The trace linearly interpolated at a position, held to the copied samples.
    float at(const Trace& trace, double position) const;

    const Product& product;
    EffectLink link;
    std::unique_ptr<Trace> input = std::make_unique<Trace>();
    std::unique_ptr<Trace> octave = std::make_unique<Trace>();
    std::vector<double> crossings;
    std::vector<float> tops, bottoms;

    int count = 0;
    bool locked = false;
    double rate = 0.0;
    double start = 0.0;
    double length = 0.0;
    double crossing = -1.0;
    double period = 0.0;
    double pitch = 0.0;
    double keptLength = 0.0;
    float displayPeak = kMinPeak;
    std::uint32_t lastEnd = 0;
    bool lastOn = false;
    int lastCount = -1;
    bool showing = false;
};
} // namespace selvaneamp
