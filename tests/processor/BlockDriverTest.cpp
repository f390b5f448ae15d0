#include "ProcessorTestSupport.h"
#include "processor/GuitarProduct.h"
#include "support/Signals.h"

#include <cmath>
#include <deque>
#include <limits>
#include <random>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
constexpr double kRate = 48000.0;

class BlockDriver : public ProcessorTest
{
protected:
    std::unique_ptr<AmpProcessor> prepared(int block,
                                           const juce::AudioChannelSet& set = juce::AudioChannelSet::stereo())
    {
        auto processor = make(guitarProduct);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        EXPECT_TRUE(processor->setBusesLayout(layout));
        prepareProcessor(*processor, kRate, block);
        return processor;
    }

    static Channels stereoNoise(int length, float level = 0.3f)
    {
        return {noise(length, 1, level), noise(length, 2, level)};
    }
};
} // namespace

// A block longer than the prepared maximum runs as consecutive chunks of at most that size.
TEST_F(BlockDriver, LongBlocksEqualTheirChunks)
{
    constexpr int kMax = 256;
    const auto input = stereoNoise(3 * kMax + 1);
    auto whole = prepared(kMax);
    auto pieces = prepared(kMax);
    const auto a = render(*whole, input, 3 * kMax + 1);
    const auto b = render(*pieces, input, kMax);
    EXPECT_EQ(a, b);
}

// A mono host buffer on a stereo engine: both engine channels take the host's channel.
TEST_F(BlockDriver, MonoHostBufferOnAStereoEngine)
{
    const auto x = noise(4096, 3, 0.3f);
    auto mono = prepared(512);
    auto stereo = prepared(512);
    setParameter(*mono, "stereo_mode", 1.0f);
    setParameter(*stereo, "stereo_mode", 1.0f);
    const auto fromMono = render(*mono, {x}, 512);
    const auto fromStereo = render(*stereo, {x, x}, 512);
    ASSERT_EQ(fromMono.size(), 1u);
    EXPECT_EQ(fromMono[0], fromStereo[0]);
}

// Which input reaches the chain: the routed input equals feeding that input alone.
TEST_F(BlockDriver, InputRoutingTable)
{
    constexpr int kLength = 16384;
    // The router glides for 20 ms after its start, and the cabinet rings on.
    constexpr std::size_t kSettled = 8192;
    const auto left = sine(220.0, kRate, kLength, 0.2f), right = sine(330.0, kRate, kLength, 0.2f);
    std::vector<float> mean(left.size());
    for (std::size_t i = 0; i < mean.size(); ++i)
        mean[i] = 0.5f * left[i] + 0.5f * right[i];
    const struct
    {
        const char* what;
        int routing;
        float stereoMode;
        Channels fed;      // what the routed processor hears
        Channels expected; // what a processor routed "left" must hear for the same output
    } cases[] = {
        {"left", 0, 0.0f, {left, right}, {left, right}},
        {"right", 1, 0.0f, {left, right}, {right, right}},
        {"both is the average", 2, 2.0f, {left, right}, {mean, right}},
    };
    for (const auto& c : cases)
    {
        auto routed = prepared(512);
        auto reference = prepared(512);
        routed->setInputRouting(c.routing);
        for (auto* p : {routed.get(), reference.get()})
            setParameter(*p, "stereo_mode", c.stereoMode);
        const auto got = render(*routed, c.fed, 512);
        const auto want = render(*reference, c.expected, 512);
        for (std::size_t i = kSettled; i < static_cast<std::size_t>(kLength); ++i)
            ASSERT_NEAR(got[0][i], want[0][i], 1e-6f) << c.what << " at " << i;
    }

    // In "Stereo" nothing is routed: each channel keeps its own input (the reverb, which mixes
    // the sides, is silent).
    auto stereo = prepared(512);
    auto swapped = prepared(512);
    for (auto* p : {stereo.get(), swapped.get()})
    {
        setParameter(*p, "stereo_mode", 1.0f);
        setParameter(*p, "reverb_mix", 0.0f);
        p->setInputRouting(1);
    }
    const auto a = render(*stereo, {left, right}, 512);
    const auto b = render(*swapped, {right, left}, 512);
    EXPECT_EQ(a[0], b[1]);
    EXPECT_EQ(a[1], b[0]);
}

// A parameter that holds a non-finite value is put back before anything reads it.
TEST_F(BlockDriver, NonFiniteParametersAreReplaced)
{
    auto processor = prepared(256);
    auto& tree = processor->getParameterTree();
    setParameter(*processor, "comp_threshold", -30.0f);
    setParameter(*processor, "reverb_mix", 55.0f);
    setParameter(*processor, "preamp_gain", 8.0f);
    render(*processor, stereoNoise(256), 256);

    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* id;
        float stored;
        float expected;
    } cases[] = {
        {"comp_threshold", nan, -30.0f}, // keeps its last finite value
        {"comp_ratio", inf, 4.0f},       // no finite value seen but its default
        {"reverb_mix", nan, 30.0f},      // the product's reverb mix
        {"delay_mix", -inf, 0.0f},       //
        {"reverb_type", nan, 3.0f},      // "Plate"
        {"stereo_mode", nan, 0.0f},      //
        {"preamp_gain", nan, 5.0f},      // its default
        {"out_trim", inf, 0.0f},         //
        {"preamp_device", nan, 0.0f},    // the default device's index
    };
    for (const auto& c : cases)
        tree.getRawParameterValue(c.id)->store(c.stored);
    const auto out = render(*processor, stereoNoise(256), 256);
    for (const auto& c : cases)
        EXPECT_EQ(tree.getRawParameterValue(c.id)->load(), c.expected) << c.id;
    for (const auto& channel : out)
        for (const float x : channel)
            ASSERT_TRUE(std::isfinite(x));
}

TEST_F(BlockDriver, OutputTrimSilenceFloor)
{
    for (const float db : {-100.0f, -99.9f})
    {
        auto processor = prepared(512);
        // Beyond the parameter's range, as an automation lane that ignores it may write.
        processor->getParameterTree().getRawParameterValue("out_trim")->store(db);
        // Prepared again so the trim starts at the value; the cabinet derives anew, waited for.
        prepareProcessor(*processor, kRate, 512);
        const auto out = render(*processor, stereoNoise(8192), 512);
        double energy = 0.0;
        for (std::size_t i = 4096; i < out[0].size(); ++i)
            energy += static_cast<double>(out[0][i]) * out[0][i];
        if (db <= -100.0f)
            EXPECT_EQ(energy, 0.0) << db;
        else
            EXPECT_GT(energy, 0.0) << db;
    }
}

// Bypassed, the output is the dry input delayed by the reported latency, exactly, once the
// 15 ms crossfade has run; switched back, the chain returns.
TEST_F(BlockDriver, BypassIsTheDelayedDryInput)
{
    constexpr int kBlock = 480;
    auto processor = prepared(kBlock);
    const int latency = processor->getLatencySamples();
    ASSERT_GT(latency, 0);
    const auto input = stereoNoise(48000);
    render(*processor, stereoNoise(4800), kBlock);
    setBypass(*processor, true);
    const auto out = render(*processor, input, kBlock);
    const std::size_t settled = 720 + static_cast<std::size_t>(latency) + kBlock;
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = settled; i < input[0].size(); ++i)
            ASSERT_EQ(out[static_cast<std::size_t>(c)][i], input[static_cast<std::size_t>(c)][i - latency])
                << "channel " << c << " at " << i;

    setBypass(*processor, false);
    const auto back = render(*processor, input, kBlock);
    double difference = 0.0;
    for (std::size_t i = 4800; i < input[0].size(); ++i)
        difference += std::abs(back[0][i] - input[0][i - latency]);
    EXPECT_GT(difference, 1.0);
}

TEST_F(BlockDriver, TunerMuteRampsWithinOneChunk)
{
    auto processor = prepared(512);
    render(*processor, stereoNoise(4096), 512);
    setParameter(*processor, "tuner_mute", 1.0f);
    auto out = render(*processor, stereoNoise(2048), 512);
    EXPECT_NE(out[0][0], 0.0f);
    for (std::size_t i = 512; i < out[0].size(); ++i)
        ASSERT_EQ(out[0][i], 0.0f) << i;
    setParameter(*processor, "tuner_mute", 0.0f);
    out = render(*processor, stereoNoise(2048), 512);
    EXPECT_NE(out[0][600], 0.0f);
}

// What the chain cannot keep finite leaves as silence, and the meters stay finite.
TEST_F(BlockDriver, NonFiniteSamplesLeaveAsZero)
{
    auto processor = prepared(256);
    auto input = stereoNoise(2048);
    input[0][300] = std::numeric_limits<float>::infinity();
    input[1][900] = std::numeric_limits<float>::quiet_NaN();
    const auto out = render(*processor, input, 256);
    for (const auto& channel : out)
        for (const float x : channel)
            ASSERT_TRUE(std::isfinite(x));
    EXPECT_TRUE(std::isfinite(processor->meters().outputDb.load()));
}

TEST_F(BlockDriver, InputClipFlag)
{
    for (const float peak : {1.0f, 1.0001f})
    {
        auto processor = prepared(256);
        auto input = stereoNoise(256, 0.1f);
        input[0][100] = peak;
        render(*processor, input, 256);
        EXPECT_EQ(processor->meters().inputClip.exchange(0), peak > 1.0f ? 1 : 0) << peak;
    }
}

TEST_F(BlockDriver, OutputAndLimiterFlagsAndTheLoadHistory)
{
    auto processor = prepared(256);
    render(*processor, stereoNoise(256, 0.9f), 256);
    auto& meters = processor->meters();
    EXPECT_EQ(meters.outputClip.exchange(0), 0) << "the limiter holds the ceiling";
    setParameter(*processor, "in_trim", 24.0f);
    render(*processor, stereoNoise(25600, 0.9f), 256);
    EXPECT_EQ(meters.limiterHit.exchange(0), 1);
    EXPECT_LT(meters.limiterGrDb.load(), -0.01f);
    setParameter(*processor, "limiter_on", 0.0f);
    render(*processor, stereoNoise(25600, 0.9f), 256);
    EXPECT_EQ(meters.outputClip.exchange(0), 1);
    EXPECT_EQ(meters.limiterGrDb.load(), 0.0f) << "no reduction while the limiter is off";

    // One load-history entry per 1/30 s: at 48 kHz in chunks of 256, one per seven chunks.
    auto fresh = prepared(256);
    const int before = fresh->stageLoad().historyIndex.load();
    render(*fresh, stereoNoise(70 * 256), 256);
    EXPECT_EQ(fresh->stageLoad().historyIndex.load(), (before + 10) % AmpProcessor::kLoadHistory);
    EXPECT_GT(fresh->stageLoad().average[0].load(), 0.0f);
}

// A minute of random automation of every parameter at random block sizes up to eight times the
// prepared maximum: nothing that is not a number, and with the limiter on and settled nothing
// above the highest ceiling set within the last second.
TEST_F(BlockDriver, RandomAutomationAboveThePreparedBlock)
{
    constexpr int kPrepared = 512;
    auto processor = prepared(kPrepared);
    auto& parameters = processor->getParameters();
    ASSERT_EQ(parameters.size(), 90);
    auto* limiterOn = processor->getParameterTree().getParameter("limiter_on");
    auto* ceiling = processor->getParameterTree().getParameter("limiter_ceiling");
    auto* bypass = processor->getBypassParameter();
    std::mt19937 random(17);
    std::uniform_int_distribution<int> blockSize(1, 8 * kPrepared), which(0, parameters.size() - 1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), sample(-0.5f, 0.5f);
    juce::AudioBuffer<float> buffer(2, 8 * kPrepared);
    juce::MidiBuffer midi;
    std::deque<std::pair<long, float>> ceilings;
    long done = 0, sinceSwitch = 0, checked = 0;
    while (done < static_cast<long>(kRate * 60.0))
    {
        for (int k = 0; k < 4; ++k)
        {
            auto* p = parameters[which(random)];
            const bool before = p->getValue() > 0.5f;
            p->setValueNotifyingHost(unit(random));
            if ((p == limiterOn || p == bypass) && before != (p->getValue() > 0.5f))
                sinceSwitch = 0;
        }
        ceilings.emplace_back(done, juce::Decibels::decibelsToGain(ceiling->convertFrom0to1(ceiling->getValue())));
        while (ceilings.size() > 1 && ceilings[1].first <= done - static_cast<long>(kRate))
            ceilings.pop_front();
        float highest = 0.0f;
        for (const auto& entry : ceilings)
            highest = std::max(highest, entry.second);
        const int n = blockSize(random);
        buffer.setSize(2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample(c, i, sample(random));
        processor->processBlock(buffer, midi);
        const bool limited =
            limiterOn->getValue() > 0.5f && bypass->getValue() < 0.5f && sinceSwitch > static_cast<long>(kRate * 0.1);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                const float v = buffer.getSample(c, i);
                ASSERT_TRUE(std::isfinite(v)) << done + i;
                if (limited)
                    ASSERT_LE(std::abs(v), highest) << done + i;
            }
        checked += limited ? n : 0;
        done += n;
        sinceSwitch += n;
    }
    EXPECT_GT(checked, done / 10);
}
