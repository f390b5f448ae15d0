/*
 * Checks that the guitar's parameters reach its delay, reverb, boost, limiter, drive and gate
 * stages with the right values. playing() sets the parameters before it prepares the processor; a
 * change made later is followed by a rendered block before its effect is read. Where a stage shows
 * the value it uses, tests compare that value. Elsewhere the output is compared with a second
 * processor, or with a filter run by the test, fed the same noise, so that what remains is the
 * gain or delay of the stage in question.
 */
#include "ProcessorTestSupport.h"
#include "dsp/PassFilter.h"
#include "processor/GuitarProduct.h"
#include "support/Signals.h"

#include <cmath>
#include <optional>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
constexpr double kRate = 48000.0;

// A host transport that reports a tempo, or none.
class TempoHead : public juce::AudioPlayHead
{
public:
    explicit TempoHead(std::optional<double> tempo) : bpm(tempo) {}
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        // Tests whether a tempo was given, not its value: with 0.0 the head does report a tempo,
        // of 0 BPM, and the delay has to fall back to its own. With none, the position is still
        // valid but carries no tempo.
        if (bpm)
            info.setBpm(*bpm);
        return info;
    }

private:
    std::optional<double> bpm;
};

class StageSettings : public ProcessorTest
{
protected:
    std::unique_ptr<AmpProcessor> playing(std::initializer_list<std::pair<const char*, float>> settings,
                                          int block = 512)
    {
        auto processor = make(guitarProduct);
        for (const auto& [id, value] : settings)
            setParameter(*processor, id, value);
        prepareProcessor(*processor, kRate, block);
        return processor;
    }

    static double rmsDb(const std::vector<float>& x, std::size_t from) { return 20.0 * std::log10(rms(x, from)); }
};
} // namespace

TEST_F(StageSettings, DelayTimeFromTempoAndDivision)
{
    // A quarter note lasts 60000 / BPM ms, so 500 at 120. The other divisions scale it: 1/8 at 90
    // is 666.67 / 2 = 333.33, 1/16T at 120 is 125 * 2/3 = 83.33, and 1/2. at 120 is 1000 * 1.5 =
    // 1500. A whole note at 30 BPM would be 8000 and is cut to 6100.
    const struct
    {
        const char* what;
        std::optional<double> hostTempo;
        float follow, sync, division, bpm, timeMs;
        float expectedMs;
    } cases[] = {
        {"1/4 at 120 BPM", std::nullopt, 1, 1, 5, 120, 350, 500.0f},
        {"1/1 at a host's 30 BPM is held at 6.1 s", 30.0, 1, 1, 0, 120, 350, 6100.0f},
        {"host without a tempo: the pedal's own", 0.0, 1, 1, 5, 100, 350, 600.0f},
        {"1/8 at the host's 90 BPM", 90.0, 1, 1, 8, 120, 350, 333.33334f},
        {"host tempo not followed", 90.0, 0, 1, 5, 100, 350, 600.0f},
        {"1/16T at 120", std::nullopt, 1, 1, 12, 120, 350, 83.333336f},
        {"1/2. at 120", std::nullopt, 1, 1, 1, 120, 350, 1500.0f},
        {"free time", 90.0, 1, 0, 5, 120, 750, 750.0f},
    };
    for (const auto& c : cases)
    {
        auto processor = make(guitarProduct);
        TempoHead head(c.hostTempo);
        processor->setPlayHead(&head);
        setParameter(*processor, "delay_host_tempo", c.follow);
        setParameter(*processor, "delay_sync", c.sync);
        setParameter(*processor, "delay_div", c.division);
        setParameter(*processor, "delay_bpm", c.bpm);
        setParameter(*processor, "delay_time_ms", c.timeMs);
        prepareProcessor(*processor, kRate, 512);
        render(*processor, {noise(512, 1, 0.1f), noise(512, 2, 0.1f)}, 512);
        EXPECT_NEAR(processor->guitarDelay().shownTimeMs(), c.expectedMs, 1e-3f) << c.what;
        // The processor keeps only a pointer to the head, and the head, declared later, is
        // destroyed first.
        processor->setPlayHead(nullptr);
    }
}

// The decay moves the room size by a quarter per octave of decay around the type's base, within
// 0.05 .. 0.98; the tail the host is told follows the room and the pre-delay.
TEST_F(StageSettings, ReverbRoomAndTail)
{
    // Type 3 has the base 0.6: decay 2 is one octave up and gives 0.85, decay 0.5 one octave down
    // gives 0.35. The rows for types 2 and 0 end on the limits 0.98 and 0.05.
    const struct
    {
        float type, decay;
        float roomSize;
    } cases[] = {
        {3, 1.0f, 0.6f}, {3, 2.0f, 0.85f}, {3, 0.5f, 0.35f}, {2, 2.0f, 0.98f}, {0, 0.5f, 0.05f}, {5, 1.0f, 0.7f},
    };
    for (const auto& c : cases)
    {
        auto processor = playing({{"reverb_type", c.type}, {"reverb_decay", c.decay}});
        EXPECT_NEAR(processor->guitarReverb().roomSizeForType(), c.roomSize, 1e-6f) << c.type << " " << c.decay;
    }

    auto processor = playing({{"reverb_type", 2.0f}, {"reverb_decay", 2.0f}, {"delay_mix", 0.0f}});
    const auto room = 0.98;
    // The factor is 0.98 * 0.28 + 0.7 = 0.9744. It takes about 266.4 multiplications to fall to
    // 0.001, which is -60 dB; with one added and the last constant applied, the tail is about 9.94
    // s, between the bounds of 8 and 30.
    const double expected = (std::log2(0.001) / std::log2(room * 0.28 + 0.7) + 1.0) * 0.037188208616780044;
    EXPECT_NEAR(processor->guitarReverb().tail(), expected, 1e-4);
    const double before = processor->getTailLengthSeconds();
    EXPECT_GT(before, 8.0); // a long hall is longer than the shortest tail
    setParameter(*processor, "reverb_predelay", 100.0f);
    render(*processor, {noise(512, 1, 0.1f), noise(512, 2, 0.1f)}, 512);
    EXPECT_NEAR(processor->getTailLengthSeconds(), before + 0.1, 1e-4);
    setParameter(*processor, "reverb_decay", 0.5f);
    render(*processor, {noise(512, 1, 0.1f), noise(512, 2, 0.1f)}, 512);
    EXPECT_EQ(processor->getTailLengthSeconds(), 8.0);
    // The delay mix is still 0 here, yet full repeats take the reported tail to its upper bound.
    setParameter(*processor, "delay_repeats", 100.0f);
    render(*processor, {noise(512, 1, 0.1f), noise(512, 2, 0.1f)}, 512);
    EXPECT_EQ(processor->getTailLengthSeconds(), 30.0); // endless repeats
}

// The boost follows the amplifier's switch: on with "preamp_boost", only while the amp runs.
TEST_F(StageSettings, BoostRules)
{
    const struct
    {
        const char* what;
        float ampOn, boostOn, level;
        double gainDb;
    } cases[] = {
        {"boost on, +6 dB", 1, 1, 6, 6.0},
        {"boost on, -3 dB", 1, 1, -3, -3.0},
        {"boost off", 1, 0, 6, 0.0},
        {"amplifier off: no boost", 0, 1, 6, 0.0},
    };
    const auto x = noise(48000, 4, 0.01f);
    for (const auto& c : cases)
    {
        // The reference has the same amplifier switch, so the level of the rest of the chain
        // cancels out and only the boost is left in the difference.
        auto reference = playing({{"preamp_on", c.ampOn}});
        auto boosted = playing({{"preamp_on", c.ampOn}, {"preamp_boost", c.boostOn}, {"out_boost", c.level}});
        const auto a = render(*reference, {x, x}, 512);
        const auto b = render(*boosted, {x, x}, 512);
        EXPECT_NEAR(rmsDb(b[0], 4800) - rmsDb(a[0], 4800), c.gainDb, 1e-3) << c.what;
    }
}

TEST_F(StageSettings, LimiterThresholdIsOneDecibelBelowTheCeiling)
{
    for (const float ceiling : {-0.3f, -0.1f, -3.0f})
    {
        auto processor = playing({{"limiter_ceiling", ceiling}});
        render(*processor, {noise(512, 1, 0.1f), noise(512, 2, 0.1f)}, 512);
        EXPECT_NEAR(processor->limiterRow().limiter.thresholdInUseDb(), ceiling - 1.0, 1e-6) << ceiling;
    }
}

// Switched off, the pedal in the strip still delays the signal by its 63 samples, exactly (the
// cabinet and reverb, which start with a fade at the same instant in both, are out).
TEST_F(StageSettings, DriveOffIsTheInputDelayedBy63)
{
    const auto x = noise(16384, 6, 0.2f);
    auto absent = playing({{"cab_on", 0.0f}, {"reverb_mix", 0.0f}});
    auto off = playing({{"cab_on", 0.0f}, {"reverb_mix", 0.0f}, {"drive_present", 1.0f}, {"drive_on", 0.0f}});
    // The reported latency has to grow along with the real delay, or the host would align this
    // track wrongly.
    EXPECT_EQ(off->getLatencySamples(), absent->getLatencySamples() + 63);
    const auto a = render(*absent, {x, x}, 512);
    const auto b = render(*off, {x, x}, 512);
    // The comparison is exact, with no tolerance: sample 63 here must equal sample 0 of the
    // processor without the pedal, bit for bit in value.
    for (std::size_t i = 63; i < x.size(); ++i)
        ASSERT_EQ(b[0][i], a[0][i - 63]) << i;
}

TEST_F(StageSettings, GateDecayReconfiguresOnChange)
{
    auto processor = playing({});
    const auto block = Channels{noise(512, 1, 0.1f), noise(512, 2, 0.1f)};
    render(*processor, block, 512);
    EXPECT_EQ(processor->noiseGate().currentSettings().closeMs, 100.0f);
    // The processor is not prepared again, so the new close time has to be picked up while blocks
    // are running.
    setParameter(*processor, "gate_decay", 1.0f);
    render(*processor, block, 512);
    EXPECT_EQ(processor->noiseGate().currentSettings().closeMs, 35.0f);
}

// Switched off, the limiter passes what reaches it delayed by its latency, exactly: here the
// input through the 50 Hz pre-filter, with every other stage neutral.
TEST_F(StageSettings, LimiterOffIsItsInputDelayedByItsLatency)
{
    const auto x = noise(16384, 8, 0.5f);
    auto processor = playing({{"cab_on", 0.0f}, {"reverb_mix", 0.0f}, {"limiter_on", 0.0f}}, 256);
    const int latency = processor->limiterRow().latency();
    // Stops the test here if the latency differs, since the comparison at the end is written with
    // 63.
    ASSERT_EQ(latency, 63);
    const auto out = render(*processor, {x, x}, 256);
    core::PassFilter preFilter;
    preFilter.prepare(kRate);
    auto expected = x;
    // Filters the copy in place, in the same blocks of 256 that the processor gets; 16384 is 64
    // whole blocks, so the last one does not run past the end.
    for (std::size_t s = 0; s < x.size(); s += 256)
    {
        float* block[1] = {expected.data() + s};
        preFilter.process(block, 1, 256, {true, 50.0, false, 4500.0});
    }
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(out[0][i], i < 63 ? 0.0f : expected[i - 63]) << i;
}
