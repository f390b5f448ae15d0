/*
 * Checks how the processor turns bass parameters into the state of its bass chain, and how that
 * chain behaves when prepared and played. The tests build a product of their own with the bass
 * parameters, set values, prepare the processor and render short signals, then read the chain's
 * settings, counters and histories. Rendering comes before most checks because the chain takes up
 * parameter values while processing a block. The later tests rest on exact sample counts, so block
 * lengths are chosen to match the 5 ms and 10 ms steps being counted.
 */
#include "ProcessorTestSupport.h"
#include "processor/GuitarProduct.h"
#include "processor/ParameterLayout.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"
#include "support/TestBassProduct.h"

#include <cmath>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
// Rate of the tests that do not vary it: 240 samples are 5 ms and 4800 are 100 ms.
constexpr double kRate = 48000.0;

// A bass product of the tests: the compressor group and the bass pedal parameters that the
// shared code reads by id.
void addBassPedals(const Product&, juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    params::addCompressorGroup(layout, 2, 0.5f, true);
    // The id serves as the display name too, and the 1 beside it is JUCE's version hint.
    const auto real = [&layout](const char* id, float lo, float hi, float def)
    {
        layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{id, 1}, id,
                                                               juce::NormalisableRange<float>(lo, hi), def));
    };
    const auto flag = [&layout](const char* id, bool def) {
        layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{id, 1}, id, def));
    };
    const auto index = [&layout](const char* id, int hi, int def) {
        layout.add(std::make_unique<juce::AudioParameterInt>(juce::ParameterID{id, 1}, id, 0, hi, def));
    };
    // The octave, filter and chorus pedals are switched on with an amount of 0, so a test brings
    // one in by raising its amount alone.
    flag("octave_on", true);
    real("octave", 0.0f, 1.0f, 0.0f);
    real("octave_tone_hz", 40.0f, 400.0f, 120.0f);
    flag("filter_on", true);
    real("filter", 0.0f, 1.0f, 0.0f);
    index("filter_mode", 1, 0);
    index("filter_direction", 1, 0);
    real("filter_resonance", 0.5f, 10.0f, 4.0f);
    index("filter_range", 2, 1);
    flag("filter_keep_lows", true);
    real("filter_keep_hz", 50.0f, 400.0f, 150.0f);
    real("filter_release_ms", 20.0f, 500.0f, 120.0f);
    flag("chorus_on", true);
    real("chorus", 0.0f, 1.0f, 0.0f);
    real("chorus_rate_hz", 0.05f, 10.0f, 0.7f);
    real("chorus_crossover_hz", 100.0f, 1000.0f, 200.0f);
    real("cab_mix", 0.0f, 100.0f, 70.0f);
    flag("bass_hpf_on", false);
    // Chooses between the two frequencies below: 1 takes the four-string 32 Hz and 0, the default,
    // the five-string 22 Hz.
    index("bass_hpf", 1, 0);
    real("bass_hpf_hz_4", 10.0f, 80.0f, 32.0f);
    real("bass_hpf_hz_5", 10.0f, 80.0f, 22.0f);
    flag("bass_lpf_on", false);
    index("bass_lpf", 1, 0);
    real("bass_lpf_hz_fingers", 1000.0f, 12000.0f, 4500.0f);
    real("bass_lpf_hz_slap", 1000.0f, 12000.0f, 9500.0f);
}

const Product kBassPedals = bassKindProduct("TestBassPedals", addBassPedals);

class BassPedalChain : public ProcessorTest
{
protected:
    // Values are set before preparation, so the processor is prepared with them and does not start
    // by gliding from the defaults.
    std::unique_ptr<AmpProcessor> playing(std::initializer_list<std::pair<const char*, float>> settings,
                                          double rate = kRate)
    {
        auto processor = make(kBassPedals);
        for (const auto& [id, value] : settings)
            setParameter(*processor, id, value);
        // JUCE's prepareToPlay does not record the rate and block size in the base class; this
        // call does, so both are needed and in this order.
        processor->setRateAndBufferSizeDetails(rate, 256);
        processor->prepareToPlay(rate, 256);
        return processor;
    }
};
} // namespace

// Without the bass parameters (a guitar or a bare bass product) the record holds its defaults,
// with every pedal's amount at 0 and the bass filters off.
TEST_F(BassPedalChain, SettingsWithoutBassParameters)
{
    for (const Product* p : {&guitarProduct, &kTestBass})
    {
        // The processor is a temporary that dies at the end of this statement; auto copies the
        // record, which therefore outlives it.
        const auto s = make(*p)->bassChainSettings(0.0);
        const BassChainSettings defaults;
        EXPECT_EQ(s.compMix, 0.0f) << p->projectId;
        EXPECT_EQ(s.octaveMix, 0.0f);
        EXPECT_EQ(s.filterAmount, 0.0f);
        EXPECT_EQ(s.chorusMix, 0.0f);
        EXPECT_FALSE(s.bassHpfOn);
        EXPECT_FALSE(s.bassLpfOn);
        EXPECT_EQ(s.cabMix, defaults.cabMix);
        EXPECT_EQ(s.filterRange, defaults.filterRange);
        // These two are compared with fixed numbers, while cabMix and filterRange follow whatever
        // defaults the record holds.
        EXPECT_EQ(s.reverbType, 3);
        EXPECT_EQ(s.delayDiv, 5);
        EXPECT_FALSE(s.delayPresent && ! s.delayActive) << "the delay is in the strip and on";
    }
}

TEST_F(BassPedalChain, SettingsTable)
{
    // Each row changes one parameter and leaves the rest at their defaults, which is why the
    // filter rows expect 22 Hz. The expected sensitivity fits -6 + 24 times the amount: 0.25 gives
    // 0 dB and 1 gives 18 dB. The mix is not linear, as it is already 0.5 at a quarter.
    const struct
    {
        const char* what;
        const char* id;
        float value;
        float hpfHz, filterMix, filterSensitivityDb;
    } cases[] = {
        {"bass_hpf 1: four strings", "bass_hpf", 1.0f, 32.0f, 0.0f, -6.0f},
        {"bass_hpf 0: five strings", "bass_hpf", 0.0f, 22.0f, 0.0f, -6.0f},
        {"filter 0.25", "filter", 0.25f, 22.0f, 0.5f, 0.0f},
        {"filter 1", "filter", 1.0f, 22.0f, 1.0f, 18.0f},
    };
    for (const auto& c : cases)
    {
        auto processor = playing({{c.id, c.value}});
        // One block lets the chain take over the settings before filterSettings is read.
        render(*processor, {noise(256, 1, 0.1f)}, 256);
        // The frequency is reported although bass_hpf_on is off by default, so the choice can be
        // checked without switching the filter on.
        EXPECT_EQ(processor->bassChainSettings(0.0).bassHighPassHz(), c.hpfHz) << c.what;
        EXPECT_FLOAT_EQ(processor->bassChain().filterSettings().mix, c.filterMix) << c.what;
        EXPECT_FLOAT_EQ(processor->bassChain().filterSettings().sensitivityDb, c.filterSensitivityDb) << c.what;
    }

    // A division beyond the list is its last entry, 1/16T: at 120 BPM 83.3 ms.
    auto processor = playing({});
    // Writing the raw value goes round the parameter's own range, so an index past the end reaches
    // the code that must limit it.
    processor->getParameterTree().getRawParameterValue("delay_div")->store(20.0f);
    render(*processor, {noise(256, 1, 0.1f)}, 256);
    // At 120 BPM a quarter note lasts 500 ms and a sixteenth 125 ms; the triplet is two thirds of
    // that, 83.33 ms.
    EXPECT_NEAR(processor->bassChain().bassDelay().shownTimeMs(), 83.333336f, 1e-3f);

    // The same octave values configure the octaver once.
    setParameter(*processor, "octave", 0.6f);
    render(*processor, {noise(256, 1, 0.1f)}, 256);
    // Read after the block that applied 0.6, so the ten blocks that follow must not raise the
    // count.
    const auto changes = processor->bassChain().octaveChanges();
    render(*processor, {noise(2560, 1, 0.1f)}, 256);
    EXPECT_EQ(processor->bassChain().octaveChanges(), changes);
}

// Every pedal of the chain on, mono and stereo, at rates the octave tracker and chorus refuse
// too: the output stays finite, and the rest of the chain runs.
TEST_F(BassPedalChain, PreparationAndPlay)
{
    // The last row has a rate too low for the octave tracker and the chorus: both must report that
    // they are not ready while the chain as a whole is prepared.
    const struct
    {
        double rate;
        bool trackers;
    } cases[] = {{48000.0, true}, {44100.0, true}, {4000.0, false}};
    for (const auto& c : cases)
    {
        auto processor = playing({{"octave", 0.7f},
                                  {"filter", 0.6f},
                                  {"chorus", 0.5f},
                                  {"delay_mix", 40.0f},
                                  {"bass_hpf_on", 1.0f},
                                  {"bass_lpf_on", 1.0f},
                                  {"gate_on", 1.0f}},
                                 c.rate);
        const auto& chain = processor->bassChain();
        EXPECT_EQ(chain.channelCount(), 2);
        EXPECT_EQ(chain.octaveIsReady(), c.trackers) << c.rate;
        EXPECT_EQ(chain.chorusIsReady(), c.trackers) << c.rate;
        EXPECT_TRUE(chain.isPrepared());
        const auto out = render(*processor, {sine(82.4, c.rate, 16384, 0.4f), sine(82.4, c.rate, 16384, 0.4f)}, 256);
        double energy = 0.0;
        for (const auto& channel : out)
            for (const float v : channel)
            {
                // The assertion ends the test at the first bad sample instead of reporting
                // thousands.
                ASSERT_TRUE(std::isfinite(v)) << c.rate;
                energy += v * v;
            }
        // Silence is finite too, so this makes sure that sound came through.
        EXPECT_GT(energy, 0.0) << c.rate;

        // Buffers and input are made before the scope opens, so that their own allocations are not
        // counted.
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        const auto x = noise(256, 5, 0.3f);
        AllocationScope scope;
        for (int chunk = 0; chunk < 200; ++chunk)
        {
            // processBlock writes its output over the input, so the buffer is refilled each time;
            // copyFrom writes into storage that already exists.
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom(ch, 0, x.data(), 256);
            processor->processBlock(buffer, midi);
        }
        EXPECT_TRUE(scope.counts().none()) << c.rate;
    }
}

// A host that gives no channels still moves the bass chain's tails and level histories.
TEST_F(BassPedalChain, NoHostChannelsAdvanceOnSilence)
{
    auto processor = playing({{"delay_mix", 40.0f}});
    render(*processor, {noise(4800, 1, 0.5f), noise(4800, 2, 0.5f)}, 256);
    const auto before = processor->bassChain().delayHistory().slots.load();
    // No channels, but still 4800 samples of time to account for, far more than the 256 the
    // processor was prepared for.
    juce::AudioBuffer<float> none(0, 4800);
    juce::MidiBuffer midi;
    processor->processBlock(none, midi);
    EXPECT_EQ(processor->bassChain().delayHistory().slots.load(), before + 10); // 100 ms in 10 ms slots
}

// Preparation sizes the envelope scope point to 5 ms and the level follower to a 50 ms time
// constant at the session's rate.
TEST_F(BassPedalChain, EnvelopeScopePointAndFollowerFollowTheRate)
{
    // At 44100 Hz 5 ms are 220.5 samples, and the expected 221 fixes the rounding as upwards.
    const struct
    {
        double rate;
        int scopeSamples;
    } cases[] = {{48000.0, 240}, {44100.0, 221}, {96000.0, 480}, {4000.0, 20}};
    for (const auto& c : cases)
    {
        auto processor = playing({}, c.rate);
        const auto& chain = processor->bassChain();
        EXPECT_EQ(chain.envelopeScopeSamples(), c.scopeSamples) << c.rate;
        // The share of the old level kept per sample. At 48000 Hz, 50 ms are 2400 samples, so it
        // is exp(-1/2400), about 0.9996.
        EXPECT_DOUBLE_EQ(chain.followerCoefficient(), std::exp(-1.0 / (0.05 * c.rate))) << c.rate;
        // Nothing has been rendered yet, so the follower must start from zero.
        EXPECT_EQ(chain.followerLevel(), 0.0) << c.rate;
    }
}

// The processor's chorus phase feed posts the chorus LFO phase every 5 ms while the chorus picture
// is shown, in time with the sound through rate glides, an idle spell and a host block without
// channels; while the picture is hidden it posts nothing.
TEST_F(BassPedalChain, ChorusPhaseFeedFollowsTheChorus)
{
    auto processor = playing({{"chorus", 0.5f}, {"chorus_rate_hz", 1.0f}});
    const auto& feed = processor->chorusPhase();
    const auto& chorus = processor->bassChain().chorusEngine();
    // Later blocks are 240 samples long, exactly one hop, so each should yield one post.
    ASSERT_EQ(feed.hopSamples(), 240);
    const auto x = noise(240, 9, 0.3f);

    // A whole hop passes here, so the count of 0 comes from the hidden picture and not from too
    // little sound.
    render(*processor, {x, x}, 240);
    EXPECT_EQ(feed.written(), 0u) << "nothing is posted while the picture is hidden";

    processor->chorusPictureShown.store(true);
    // The steps jump the rate from 1 to 7 Hz to cause a glide, drop the amount to 0 so that the
    // chorus can fall idle, and then wake it at another rate.
    const struct
    {
        float amount, rateHz;
        int blocks;
    } steps[] = {{0.5f, 1.0f, 40}, {0.5f, 7.0f, 60}, {0.0f, 7.0f, 10}, {0.9f, 0.3f, 50}};
    int checked = 0;
    for (const auto& step : steps)
    {
        setParameter(*processor, "chorus", step.amount);
        setParameter(*processor, "chorus_rate_hz", step.rateHz);
        for (int b = 0; b < step.blocks; ++b)
        {
            const auto before = feed.written();
            render(*processor, {x, x}, 240);
            // While the chorus is idle the block is skipped, as neither the count nor the phase is
            // promised then.
            if (chorus.isIdle())
                continue;
            ASSERT_EQ(feed.written(), before + 1);
            core::ChorusPhaseFeed::Post post;
            // Posts are numbered from 0, so the count before the block is the index of the one
            // just written.
            ASSERT_TRUE(feed.read(before, post));
            EXPECT_NEAR(post.phase, chorus.phase(), 1e-6) << "amount " << step.amount << " block " << b;
            ++checked;
        }
    }
    // The steps make 40 + 60 + 10 + 50 = 160 blocks, of which 7 must have been idle. The exact
    // number also keeps the loop from passing by skipping too much.
    EXPECT_EQ(checked, 153);

    juce::AudioBuffer<float> none(0, 4800);
    juce::MidiBuffer midi;
    const auto before = feed.written();
    processor->processBlock(none, midi);
    // 4800 samples hold 20 hops of 240, so a block without channels must post as often as one with
    // sound.
    EXPECT_EQ(feed.written(), before + 20);
    EXPECT_NEAR(feed.currentPhase(), chorus.phase(), 1e-6) << "a block without channels";
}
