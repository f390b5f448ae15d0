#include "ProcessorTestSupport.h"
#include "dsp/DrivePedal.h"
#include "dsp/PassFilter.h"
#include "processor/GuitarProduct.h"
#include "support/Signals.h"

#include <cmath>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
class ChainLatency : public ProcessorTest
{
};

struct Switches
{
    const char* what;
    float limiterOn;
    float drivePresent;
    float driveOn;
};

constexpr Switches kSwitches[] = {
    {"defaults", 1.0f, 0.0f, 1.0f},
    {"limiter off", 0.0f, 0.0f, 1.0f},
    {"drive in the strip, switched off", 1.0f, 1.0f, 0.0f},
    {"drive in the strip, switched off, limiter off", 0.0f, 1.0f, 0.0f},
};
} // namespace

// With the filtering stages that move an impulse's peak taken out (cabinet, reverb), the peak
// comes out exactly the reported latency late, whatever the switches say.
TEST_F(ChainLatency, ImpulseComesOutTheReportedLatencyLate)
{
    constexpr int kAt = 1000;
    for (const double rate : {44100.0, 48000.0, 96000.0})
        for (const auto& s : kSwitches)
        {
            SCOPED_TRACE(juce::String(rate) + " " + s.what);
            auto processor = make(guitarProduct);
            setParameter(*processor, "cab_on", 0.0f);
            setParameter(*processor, "reverb_mix", 0.0f);
            setParameter(*processor, "limiter_on", s.limiterOn);
            setParameter(*processor, "drive_present", s.drivePresent);
            setParameter(*processor, "drive_on", s.driveOn);
            prepareProcessor(*processor, rate, 512);
            const int latency = processor->getLatencySamples();
            const int limiterLatency = processor->limiterRow().latency();
            EXPECT_EQ(latency, limiterLatency + (s.drivePresent > 0.5f ? AmpProcessor::kDriveLatency : 0));
            const auto x = impulse(8192, kAt, 0.25f);
            const auto out = render(*processor, {x, x}, 512);
            EXPECT_EQ(peakIndex(out[0]), static_cast<std::size_t>(kAt + latency));
            EXPECT_EQ(peakIndex(out[1]), static_cast<std::size_t>(kAt + latency));
        }
}

// A driven pedal moves an impulse's peak, so its timing is checked against the pedal itself: the
// chain plays what the pedal makes of the pre-filtered input, delayed by the limiter's latency
// alone, since the pedal's own 63 samples are counted in the latency it reports.
TEST_F(ChainLatency, TheDrivenPedalIsInTime)
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 256;
    const auto x = noise(8192, 9, 0.1f);
    auto processor = make(guitarProduct);
    setParameter(*processor, "cab_on", 0.0f);
    setParameter(*processor, "reverb_mix", 0.0f);
    setParameter(*processor, "limiter_on", 0.0f);
    setParameter(*processor, "drive_present", 1.0f);
    prepareProcessor(*processor, kRate, kBlock);
    const int latency = processor->getLatencySamples();
    const int limiterLatency = processor->limiterRow().latency();
    ASSERT_EQ(latency, limiterLatency + core::DrivePedal::kLatency);
    const auto out = render(*processor, {x, x}, kBlock);

    core::PassFilter preFilter;
    preFilter.prepare(kRate);
    core::DrivePedal pedal;
    pedal.prepare(kRate);
    pedal.reset();
    std::vector<float> expected = x;
    for (std::size_t s = 0; s < x.size(); s += kBlock)
    {
        float* block[1] = {expected.data() + s};
        preFilter.process(block, 1, kBlock, {true, 50.0, false, 4500.0});
        pedal.setTargets(0, {5.0f, 5.0f, 5.0f, 5.0f, 5.0f}, 0.0f);
        for (int p = 0; p < kBlock; p += core::DrivePedal::kPiece)
        {
            pedal.updateControls(1.0f);
            pedal.process(block[0] + p, core::DrivePedal::kPiece);
        }
        pedal.sanitize();
    }
    for (std::size_t i = static_cast<std::size_t>(limiterLatency); i < x.size(); ++i)
        ASSERT_NEAR(out[0][i], expected[i - static_cast<std::size_t>(limiterLatency)], 1e-6f) << i;
}

// The cabinet is a filter of no latency of its own: the chain with it equals the chain without
// it followed by the cabinet's impulse.
TEST_F(ChainLatency, TheCabinetAddsNoDelay)
{
    const auto x = noise(24000, 5, 0.05f);
    auto with = make(guitarProduct);
    auto without = make(guitarProduct);
    for (auto* p : {with.get(), without.get()})
    {
        setParameter(*p, "reverb_mix", 0.0f);
        setParameter(*p, "limiter_on", 0.0f);
    }
    setParameter(*without, "cab_on", 0.0f);
    prepareProcessor(*with, 48000.0, 256);
    prepareProcessor(*without, 48000.0, 256);
    const auto h = with->cabinet().runningImpulse();
    ASSERT_GT(h.size(), 100u);
    const auto wet = render(*with, {x, x}, 256);
    const auto dry = render(*without, {x, x}, 256);
    const auto expected = directConvolution(dry[0], h);
    double error = 0.0, energy = 0.0;
    // After the convolver's 50 ms fade into its first impulse and that impulse's length.
    for (std::size_t i = 12000; i < x.size(); ++i)
    {
        error += (wet[0][i] - expected[i]) * (wet[0][i] - expected[i]);
        energy += expected[i] * expected[i];
    }
    EXPECT_LT(10.0 * std::log10(error / energy), -80.0);
}
