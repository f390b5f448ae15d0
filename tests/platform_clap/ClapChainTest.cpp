// The product's chain through the CLAP layer: latency, bypass and a long run of random automation.

#include "ClapTestHost.h"
#include "support/LinearModel.h"
#include "support/Signals.h"

#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

using namespace selvaneamp::test;

namespace
{
using Settings = std::vector<std::pair<const char*, double>>; // parameter name, CLAP value

const ClapModule& product()
{
    return ClapModule::load(SELVANE_CLAP_FILE);
}

// A negative index, for a name the plug-in lacks, is recorded as a failure, but the helper must
// still return an id. Clamping it to 0 keeps the lookup in range, and the test goes on with the
// first parameter.
clap_id idNamed(const ClapInstance& instance, const char* name)
{
    const int index = instance.indexNamed(name);
    EXPECT_GE(index, 0) << name;
    return instance.info(static_cast<uint32_t>(std::max(index, 0))).id;
}

// Feeds the mono signal x to both inputs in blocks of at most block samples and joins up the first
// output channel, so the result is as long as x. The events go out with the first block only and
// the caller's list comes back empty; with an empty x no block runs and the list stays as it was.
// block must be above zero, or the loop would not advance.
std::vector<float> play(ClapInstance& instance, const std::vector<float>& x, int block, InputEvents& events)
{
    std::vector<float> out;
    OutputEvents outEvents;
    for (std::size_t s = 0; s < x.size(); s += static_cast<std::size_t>(block))
    {
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(block), x.size() - s);
        std::vector<std::vector<float>> in(2, std::vector<float>(x.begin() + s, x.begin() + s + n));
        std::vector<std::vector<float>> o(2, std::vector<float>(n, 0.0f));
        EXPECT_EQ(instance.process(in, o, events, outEvents), CLAP_PROCESS_CONTINUE);
        events.clear();
        out.insert(out.end(), o[0].begin(), o[0].end());
    }
    return out;
}

// An identity capture at 48 kHz in the plug-in's capture library below the scratch home.
struct IdentityDevice
{
    IdentityDevice()
    {
        std::filesystem::create_directories(file.parent_path());
        const auto bytes = linearModel({1.0f});
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before a plug-in can look for it.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~IdentityDevice() { std::filesystem::remove(file); }
    std::filesystem::path file =
        std::filesystem::path(std::getenv("HOME")) / ".config/Vashmoor/Amps/Guitar Amp/Devices/identity.nam";
};

uint32_t latencyOf(ClapInstance& instance)
{
    return instance.extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY)->get(instance.plugin);
}
} // namespace

// Each case runs on a new host and plug-in at each rate: settings while inactive, activation, a
// second of silence, then one impulse. A reported latency of 100 would have to put the peak at
// sample 3100 exactly.
TEST(ClapChain, ImpulseComesOutTheReportedLatencyLate)
{
    const Settings quiet{{"Cabinet", 0.0}, {"Mix", 0.0}};
    const struct
    {
        const char* what;
        Settings settings;
        bool device;
    } cases[] = {
        {"defaults", {}, false},
        {"limiter off", {{"Limiter", 0.0}}, false},
        {"drive in the strip, off", {{"Drive In Strip", 1.0}, {"Drive", 0.0}}, false},
        {"a captured device", {}, true},
        {"a captured device, amplifier off, limiter off", {{"Amp", 0.0}, {"Limiter", 0.0}}, true},
    };
    constexpr int kBlock = 256;
    constexpr int kAt = 3000;
    for (const double rate : {44100.0, 48000.0, 96000.0})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::to_string(rate) + " " + c.what);
            // Declared before the host and the plug-in, so the file exists when the plug-in is
            // created and is removed only after both are destroyed.
            std::unique_ptr<IdentityDevice> device;
            if (c.device)
                device = std::make_unique<IdentityDevice>();
            TestHost host;
            ClapInstance instance(product(), host, SELVANE_CLAP_ID);
            ASSERT_TRUE(instance.initialised);
            InputEvents events;
            for (const auto& [name, value] : quiet)
                events.addParamValue(idNamed(instance, name), value);
            for (const auto& [name, value] : c.settings)
                events.addParamValue(idNamed(instance, name), value);
            OutputEvents ignored;
            instance.params->flush(instance.plugin, events.list(), ignored.list());
            events.clear();
            ASSERT_TRUE(instance.activate(rate, kBlock));
            if (c.device)
            {
                // The model loads on the plug-in's worker and lands through its timer.
                bool playing = false;
                // Each turn pumps the host, waits 10 ms and plays one block, so the model gets at
                // least two seconds before the test gives up. Any non-zero output counts as the
                // model playing, which relies on silence until then.
                for (int i = 0; i < 200 && ! playing; ++i)
                {
                    host.pumpOnce(instance.plugin);
                    sleepMs(10);
                    const auto out = play(instance, std::vector<float>(kBlock, 0.1f), kBlock, events);
                    playing = std::any_of(out.begin(), out.end(), [](float v) { return v != 0.0f; });
                }
                ASSERT_TRUE(playing);
                // A new latency is taken in at the next activation, as the host restarts the plug-in.
                instance.deactivate();
                ASSERT_TRUE(instance.activate(rate, kBlock));
            }
            // One second at any rate, with the output thrown away, so that what is left of the 0.1
            // blocks above has passed before the impulse.
            play(instance, std::vector<float>(static_cast<std::size_t>(rate), 0.0f), kBlock, events);
            const auto latency = latencyOf(instance);
            EXPECT_GT(latency, 0u);
            const auto out = play(instance, impulse(16384, kAt, 0.25f), kBlock, events);
            EXPECT_EQ(peakIndex(out), kAt + latency);
            instance.deactivate();
        }
}

TEST(ClapChain, BypassIsTheDelayedDryInput)
{
    constexpr int kBlock = 480;
    TestHost host;
    ClapInstance instance(product(), host, SELVANE_CLAP_ID);
    ASSERT_TRUE(instance.activate(48000.0, kBlock));
    InputEvents events;
    events.addParamValue(idNamed(instance, "Bypass"), 1.0);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> level(-0.5f, 0.5f);
    std::vector<float> x(48000);
    for (auto& v : x)
        v = level(random);
    const auto out = play(instance, x, kBlock, events);
    const auto latency = latencyOf(instance);
    // The first 4800 samples, ten blocks or 0.1 s, are left for the switch into bypass. They also
    // keep i - latency from going below zero as long as the latency is at most 4800. There is no
    // tolerance: the samples must come through unchanged.
    for (std::size_t i = 4800; i < x.size(); ++i)
        ASSERT_EQ(out[i], x[i - latency]) << i;
}

// A minute of random automation of every parameter at random block sizes up to the activated
// maximum: nothing that is not a number, and with the limiter on nothing above the highest
// ceiling set within the last second.
TEST(ClapChain, RandomAutomationStaysFiniteAndUnderTheCeiling)
{
    constexpr int kMaxBlock = 4096;
    constexpr double kRate = 48000.0;
    TestHost host;
    ClapInstance instance(product(), host, SELVANE_CLAP_ID);
    ASSERT_TRUE(instance.activate(kRate, kMaxBlock));
    const uint32_t count = instance.params->count(instance.plugin);
    // Checked before the distribution below is built on count - 1. Adding or removing a product
    // parameter means changing this number too.
    ASSERT_EQ(count, 90u);
    const clap_id limiterOn = idNamed(instance, "Limiter"), ceiling = idNamed(instance, "Limiter Ceiling"),
                  bypass = idNamed(instance, "Bypass");

    std::mt19937 random(13);
    std::uniform_int_distribution<int> blockSize(1, kMaxBlock);
    std::uniform_int_distribution<uint32_t> which(0, count - 1);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    OutputEvents outEvents;
    const long settleSamples = static_cast<long>(kRate * 0.1);
    long sinceSwitch = 0, done = 0, checked = 0;
    std::deque<std::pair<long, float>> ceilings;
    while (done < static_cast<long>(kRate * 60.0))
    {
        InputEvents events;
        for (int k = 0; k < 4; ++k)
        {
            const auto info = instance.info(which(random));
            const double before = instance.value(info.id);
            const double value = info.min_value + unit(random) * (info.max_value - info.min_value);
            events.addParamValue(info.id, (info.flags & CLAP_PARAM_IS_STEPPED) ? std::round(value) : value);
            // Only a draw that crosses 0.5 is a switch; drawing on while already on lets the
            // settling time run on.
            if ((info.id == limiterOn || info.id == bypass) && (before > 0.5) != (value > 0.5))
                sinceSwitch = 0;
        }
        const int n = blockSize(random);
        std::vector<std::vector<float>> in(2, std::vector<float>(static_cast<std::size_t>(n)));
        for (auto& channel : in)
            for (auto& v : channel)
                v = sample(random);
        std::vector<std::vector<float>> out(2, std::vector<float>(static_cast<std::size_t>(n), 0.0f));
        ASSERT_EQ(instance.process(in, out, events, outEvents), CLAP_PROCESS_CONTINUE);

        // The ceiling's value, in dB, from its text.
        char text[64] = {};
        // Read after process, so the value includes this block's events. atof takes the number at
        // the front of the text and ignores what follows it; -6 becomes about 0.501.
        instance.params->value_to_text(instance.plugin, ceiling, instance.value(ceiling), text, sizeof text);
        ceilings.emplace_back(done, static_cast<float>(std::pow(10.0, std::atof(text) / 20.0)));
        // The second entry decides, because the first holds until the second begins. With done at
        // 100000 the limit is 52000: of entries at 50000, 51500 and 53000 the first goes, and
        // 51500 stays because its ceiling was still in force at 52000.
        while (ceilings.size() > 1 && ceilings[1].first <= done - static_cast<long>(kRate))
            ceilings.pop_front();
        float highest = 0.0f;
        for (const auto& entry : ceilings)
            highest = std::max(highest, entry.second);

        // sinceSwitch is counted to the start of this block. After a switch, with blocks of 3000
        // samples, the first (0) and second (3000) are not held to the ceiling and the third
        // (6000) is.
        const bool limited =
            instance.value(limiterOn) > 0.5 && instance.value(bypass) < 0.5 && sinceSwitch > settleSamples;
        for (const auto& channel : out)
            for (std::size_t i = 0; i < channel.size(); ++i)
            {
                ASSERT_TRUE(std::isfinite(channel[i])) << "at " << done + static_cast<long>(i);
                if (limited)
                    ASSERT_LE(std::abs(channel[i]), highest) << "at " << done + static_cast<long>(i);
            }
        checked += limited ? n : 0;
        done += n;
        sinceSwitch += n;
    }
    // Keeps the test from passing without testing: more than a tenth of the samples must have been
    // held to the ceiling.
    EXPECT_GT(checked, done / 10);
}
