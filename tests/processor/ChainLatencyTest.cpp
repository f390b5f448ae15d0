#include "ProcessorTestSupport.h"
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
