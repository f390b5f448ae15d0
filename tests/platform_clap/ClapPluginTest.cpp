// The product's .clap driven through the ABI as a host drives it.

#include "ClapTestHost.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace selvaneamp::test;

namespace
{
// Drives the built plug-in through its C ABI and checks what a host can observe: entry, factory,
// ports, parameters, audio, state and editor. The free functions fetch the loaded module and its
// descriptor and produce repeatable noise. Most cases run on a fixture that pairs a recording host
// with one initialised instance; values go in as parameter events through process or flush and are
// read back through the extensions. Ports can be selected only while inactive, and audio runs
// between activate and deactivate. Cases about state or isolation build further host and instance
// pairs, so that one host's counters cannot mix with another's.
const ClapModule& product()
{
    return ClapModule::load(SELVANE_CLAP_FILE);
}

const clap_plugin_descriptor_t* productDescriptor()
{
    return product().factory->get_plugin_descriptor(product().factory, 0);
}

// The same seed gives the same samples, and the seed runs on from one channel to the next, so the
// channels differ.
std::vector<std::vector<float>> channelNoise(int channels, int frames, unsigned seed)
{
    std::vector<std::vector<float>> result(static_cast<size_t>(channels), std::vector<float>(frames));
    for (auto& channel : result)
        for (auto& sample : channel)
        {
            seed = seed * 1664525u + 1013904223u;
            // The shift leaves 24 bits, which a float holds exactly. Dividing by 2^24 gives 0 up
            // to but not including 1, and the scaling moves that to -0.25 up to 0.25. A shifted
            // value of 8388608 gives 0.5 and so a sample of 0.0.
            sample = static_cast<float>(seed >> 8) / 16777216.0f * 0.5f - 0.25f;
        }
    return result;
}
} // namespace

TEST(ClapProductEntry, ExportsOneDescribedPlugin)
{
    const auto& module = product();
    // Fatal checks, because the lines below dereference both pointers.
    ASSERT_NE(module.entry, nullptr);
    ASSERT_NE(module.factory, nullptr);
    EXPECT_EQ(module.entry->clap_version.major, 1u);
    EXPECT_EQ(module.entry->clap_version.minor, 2u);
    EXPECT_EQ(module.entry->clap_version.revision, 7u);

    // Hosts may init more than once; every init is balanced by a deinit.
    EXPECT_TRUE(module.entry->init(SELVANE_CLAP_FILE));
    module.entry->deinit();
    // An extra init and deinit pair must leave the factory usable: the same pointer has to come
    // back, since the module still holds it.
    EXPECT_EQ(module.entry->get_factory(CLAP_PLUGIN_FACTORY_ID), module.factory);
    // Near misses such as a changed version suffix, and the empty id, show that ids are compared
    // whole and not by prefix.
    for (const char* id :
         {"clap.preset-discovery-factory/2", "clap.preset-discovery-factory/draft-2",
          "clap.plugin-state-converter-factory/1", "clap.plugin-invalidation-factory/1", "clap.plugin-factory/2", ""})
        EXPECT_EQ(module.entry->get_factory(id), nullptr) << id;

    ASSERT_EQ(module.factory->get_plugin_count(module.factory), 1u);
    const auto* d = productDescriptor();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 7u);
    EXPECT_STREQ(d->id, SELVANE_CLAP_ID);
    EXPECT_STREQ(d->name, "Guitar Amp");
    EXPECT_STREQ(d->vendor, "Vashmoor");
    EXPECT_STREQ(d->version, "1.0.0");
    std::vector<std::string> features;
    // The feature list has no count; a null pointer ends it.
    for (auto* const* f = d->features; *f != nullptr; ++f)
        features.emplace_back(*f);
    // Comparing vectors fixes the order of the features as well as their content.
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "guitar", "amplifier"}));
    // With a count of one, index 1 is the first index out of range and must give null rather than
    // a read past the end.
    EXPECT_EQ(module.factory->get_plugin_descriptor(module.factory, 1), nullptr);
}

TEST(ClapProductEntry, CreatesOnlyForItsExactIdAndACompatibleHost)
{
    struct Case
    {
        const char* id;
        uint32_t hostMajor;
        bool created;
    };
    // The longer and the shorter id catch a prefix comparison in either direction. The last row
    // has the right id but a host of major version 0, which CLAP treats as incompatible.
    const Case cases[] = {
        {SELVANE_CLAP_ID, 1, true},        {SELVANE_CLAP_ID "x", 1, false}, {"", 1, false},
        {"com.vashmoor.guitar", 1, false}, {SELVANE_CLAP_ID, 0, false},
    };
    const auto& module = product();
    for (const auto& c : cases)
    {
        TestHost host;
        // Set before create_plugin, which is where the host's version has to be judged.
        host.clapHost.clap_version.major = c.hostMajor;
        const auto* plugin = module.factory->create_plugin(module.factory, host.host(), c.id);
        EXPECT_EQ(plugin != nullptr, c.created) << c.id << " host " << c.hostMajor;
        // CLAP lets a plug-in query host extensions only from init onwards, so the count must
        // still be zero here, for refused ids too.
        EXPECT_EQ(host.getExtensionCalls, 0) << "create_plugin must not call the host";
        if (plugin != nullptr)
        {
            // Pointer equality: the instance must refer to the factory's own descriptor, not to a
            // copy.
            EXPECT_EQ(plugin->desc, productDescriptor());
            // This raw pointer has no wrapper to release it, so it is destroyed by hand. Destroy
            // must cope with an instance on which init was never called.
            plugin->destroy(plugin); // never initialised
        }
    }
}

// Gives each case a fresh host and an instance at its defaults, so no case depends on values set
// by another.
class ClapProduct : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes GoogleTest skip the body, so the cases can use the instance
    // without checking it again.
    void SetUp() override { ASSERT_TRUE(instance.initialised); }
    // Runs before the members are destroyed, so it covers the host calls made up to the end of the
    // body.
    void TearDown() override { EXPECT_EQ(host.wrongThreadCalls.load(), 0) << "main-thread host calls elsewhere"; }

    uint32_t parameterCount() const { return instance.params->count(instance.plugin); }

    // The order of these two members matters: the instance is built with a reference to the host,
    // so the host must be constructed first and destroyed last.
    TestHost host;
    ClapInstance instance{product(), host, SELVANE_CLAP_ID};
};

TEST_F(ClapProduct, AnswersItsExtensionsAndNoOthers)
{
    for (const char* id :
         {CLAP_EXT_AUDIO_PORTS, CLAP_EXT_AUDIO_PORTS_CONFIG, CLAP_EXT_NOTE_PORTS, CLAP_EXT_PARAMS, CLAP_EXT_STATE,
          CLAP_EXT_LATENCY, CLAP_EXT_TAIL, CLAP_EXT_GUI, CLAP_EXT_TIMER_SUPPORT, CLAP_EXT_POSIX_FD_SUPPORT})
        EXPECT_NE(instance.plugin->get_extension(instance.plugin, id), nullptr) << id;
    // Altered versions of real ids and the empty id must give null; a host would otherwise cast
    // the answer to the wrong struct.
    for (const char* id : {"clap.render", "clap.state-context/2", "clap.configurable-audio-ports/1",
                           "clap.remote-controls/2", "clap.param-indication/4", "clap.params.draft", ""})
        EXPECT_EQ(instance.plugin->get_extension(instance.plugin, id), nullptr) << id;
}

TEST_F(ClapProduct, HasOneStereoMainPortEachWay)
{
    const auto* ports = instance.extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    for (bool isInput : {true, false})
    {
        // Fatal, since the port is fetched by index next.
        ASSERT_EQ(ports->count(instance.plugin, isInput), 1u);
        clap_audio_port_info_t info{};
        ASSERT_TRUE(ports->get(instance.plugin, 0, isInput, &info));
        EXPECT_EQ(info.flags & CLAP_AUDIO_PORT_IS_MAIN, uint32_t{CLAP_AUDIO_PORT_IS_MAIN});
        // Without this flag a host must supply 32-bit float buffers.
        EXPECT_EQ(info.flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS, 0u);
        EXPECT_EQ(info.channel_count, 2u);
        EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO);
        // An invalid pair id tells the host that input and output are not offered as one shared
        // buffer.
        EXPECT_EQ(info.in_place_pair, CLAP_INVALID_ID);
        EXPECT_FALSE(ports->get(instance.plugin, 1, isInput, &info));
    }
}

// A host chooses mono or stereo among the offered configurations; the ports follow, and so does
// the stereo mode, as it follows the bus layout in the other formats.
TEST_F(ClapProduct, HostChoosesMonoOrStereo)
{
    const auto* configs = instance.extension<clap_plugin_audio_ports_config_t>(CLAP_EXT_AUDIO_PORTS_CONFIG);
    ASSERT_NE(configs, nullptr) << "before the fix: stereo only";
    ASSERT_EQ(configs->count(instance.plugin), 2u);
    // Each entry's position equals its id, so one index serves both for get, which takes an index,
    // and for select, which takes an id.
    const struct
    {
        clap_id id;
        const char* name;
        uint32_t channels;
        const char* portType;
        double stereoMode; // "Mono" 0, "Stereo" 1
    } offered[] = {{0, "Stereo", 2, CLAP_PORT_STEREO, 1.0}, {1, "Mono", 1, CLAP_PORT_MONO, 0.0}};
    clap_audio_ports_config_t config{};
    EXPECT_FALSE(configs->get(instance.plugin, 2, &config));

    const auto* ports = instance.extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    // The name only locates the parameter. Values are read by its id, which need not equal the
    // index.
    const int stereoMode = instance.indexNamed("Stereo Mode");
    ASSERT_GE(stereoMode, 0);
    const auto stereoModeId = instance.info(static_cast<uint32_t>(stereoMode)).id;
    // Mono first, then back to stereo.
    for (const int index : {1, 0})
    {
        // A fresh instance has stereo ports, so taking mono first makes both selections real
        // changes; starting with stereo would prove nothing about the switch.
        const auto& want = offered[index];
        SCOPED_TRACE(want.name);
        ASSERT_TRUE(configs->get(instance.plugin, static_cast<uint32_t>(index), &config));
        EXPECT_EQ(config.id, want.id);
        EXPECT_STREQ(config.name, want.name);
        EXPECT_EQ(config.input_port_count, 1u);
        EXPECT_EQ(config.output_port_count, 1u);
        EXPECT_TRUE(config.has_main_input && config.has_main_output);
        EXPECT_EQ(config.main_input_channel_count, want.channels);
        EXPECT_EQ(config.main_output_channel_count, want.channels);
        EXPECT_STREQ(config.main_input_port_type, want.portType);
        EXPECT_STREQ(config.main_output_port_type, want.portType);

        // Has to come before activate, as the select further down is expected to be refused while
        // active.
        ASSERT_TRUE(configs->select(instance.plugin, want.id));
        for (bool isInput : {true, false})
        {
            clap_audio_port_info_t info{};
            ASSERT_EQ(ports->count(instance.plugin, isInput), 1u);
            ASSERT_TRUE(ports->get(instance.plugin, 0, isInput, &info));
            EXPECT_EQ(info.channel_count, want.channels);
            EXPECT_STREQ(info.port_type, want.portType);
        }
        EXPECT_EQ(instance.value(stereoModeId), want.stereoMode);

        // The chosen layout plays: a tone in, sound out on as many channels.
        ASSERT_TRUE(instance.activate(48000.0, 256));
        // Picks the other entry: with index 1 it asks for entry 0. A request for the current
        // layout could be accepted as no change and would show nothing.
        EXPECT_FALSE(configs->select(instance.plugin, offered[1 - index].id)) << "ports are frozen while active";
        // The buffers take their channel count from the chosen layout, so mono runs with a single
        // channel on each side.
        std::vector<std::vector<float>> in(want.channels, std::vector<float>(256)),
            out(want.channels, std::vector<float>(256));
        for (auto& channel : in)
            for (int i = 0; i < 256; ++i)
                channel[static_cast<std::size_t>(i)] = 0.2f * static_cast<float>(std::sin(0.05 * i));
        InputEvents events;
        OutputEvents outEvents;
        float peak = 0.0f;
        // Forty blocks of 256 frames are 10240 samples, about 213 ms at 48 kHz, which gives the
        // output time to rise. The peak is taken over all of them, so silent first blocks do no
        // harm.
        for (int block = 0; block < 40; ++block)
        {
            ASSERT_EQ(instance.process(in, out, events, outEvents), CLAP_PROCESS_CONTINUE);
            for (const auto& channel : out)
                for (const float v : channel)
                {
                    ASSERT_TRUE(std::isfinite(v));
                    peak = std::max(peak, std::abs(v));
                }
        }
        EXPECT_GT(peak, 0.0f);
        // Without this the next turn's select would be refused.
        instance.deactivate();
    }
    EXPECT_FALSE(configs->select(instance.plugin, 7)) << "no such configuration";
}

TEST_F(ClapProduct, ParameterInfoIsConsistent)
{
    std::set<clap_id> ids;
    int bypassCount = 0;
    for (uint32_t i = 0; i < parameterCount(); ++i)
    {
        const auto info = instance.info(i);
        SCOPED_TRACE(info.name);
        EXPECT_NE(info.id, CLAP_INVALID_ID);
        // The insertion reports false when the id is already in the set, which is how a duplicate
        // shows up.
        EXPECT_TRUE(ids.insert(info.id).second) << "duplicate id";
        EXPECT_GT(std::strlen(info.name), 0u);
        EXPECT_TRUE(std::isfinite(info.min_value) && std::isfinite(info.max_value));
        EXPECT_LE(info.min_value, info.default_value);
        EXPECT_LE(info.default_value, info.max_value);
        // Holds because the instance is new and nothing has been sent to it. The comparison is
        // exact, so the default must survive any conversion to and from the processor's own scale.
        EXPECT_EQ(instance.value(info.id), info.default_value);
        if (info.flags & CLAP_PARAM_IS_ENUM)
            EXPECT_TRUE(info.flags & CLAP_PARAM_IS_STEPPED);
        // The comparison adds 0 or 1, so this counts the parameters that carry the flag.
        bypassCount += (info.flags & CLAP_PARAM_IS_BYPASS) != 0;

        // value -> text -> value -> text settles at once, across the range
        for (double fraction : {0.0, 0.1, 0.25, 0.5, 0.75, 1.0})
        {
            // Stepped values are rounded to whole steps first, as only those are valid. For a
            // range of 0 to 4, fraction 0.1 gives 0.4 and then 0, while 0.75 gives exactly 3.
            double v = info.min_value + fraction * (info.max_value - info.min_value);
            if (info.flags & CLAP_PARAM_IS_STEPPED)
                v = std::round(v);
            char first[256] = {};
            char second[256] = {};
            ASSERT_TRUE(instance.params->value_to_text(instance.plugin, info.id, v, first, 256));
            EXPECT_GT(std::strlen(first), 0u);
            double parsed = 0.0;
            ASSERT_TRUE(instance.params->text_to_value(instance.plugin, info.id, first, &parsed));
            ASSERT_TRUE(instance.params->value_to_text(instance.plugin, info.id, parsed, second, 256));
            // Texts are compared, not numbers, since a text may show fewer digits than the value
            // has. What must hold is that the parsed value prints the same text again.
            EXPECT_STREQ(first, second) << "at " << v;
        }
    }
    EXPECT_LE(bypassCount, 1);
    clap_param_info_t beyond{};
    // The count itself is the first index out of range.
    EXPECT_FALSE(instance.params->get_info(instance.plugin, parameterCount(), &beyond));
    double v = 0.0;
    // The invalid id was shown above to belong to no parameter, so the lookup has to fail instead
    // of answering for some other one.
    EXPECT_FALSE(instance.params->get_value(instance.plugin, CLAP_INVALID_ID, &v));
}

TEST_F(ClapProduct, ExposesTheWholeParameterTreeWithBypassLast)
{
    if (parameterCount() == 0)
        GTEST_SKIP() << "the processor has no parameters yet";
    EXPECT_EQ(parameterCount(), 90u);
    const auto last = instance.info(parameterCount() - 1);
    EXPECT_STREQ(last.name, "Bypass");
    // Masking leaves just these two bits, so further flags on the parameter are allowed.
    EXPECT_EQ(last.flags & (CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED),
              uint32_t{CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED});
    EXPECT_EQ(last.max_value, 1.0);
}

TEST_F(ClapProduct, HostParameterEventsChangeValues)
{
    int index = -1;
    // Takes the first parameter that is automatable and not the bypass; masking both flags and
    // comparing with one of them tests both conditions at once. The search ends when index leaves
    // -1.
    for (uint32_t i = 0; i < parameterCount() && index < 0; ++i)
        if ((instance.info(i).flags & (CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_BYPASS)) == CLAP_PARAM_IS_AUTOMATABLE)
            index = static_cast<int>(i);
    if (index < 0)
        GTEST_SKIP() << "no automatable parameter";
    const auto info = instance.info(static_cast<uint32_t>(index));
    // The target has to differ from the default, or an ignored event would look like an applied
    // one. It is the maximum unless the default already sits there, and then the minimum.
    const double target = info.default_value == info.max_value ? info.min_value : info.max_value;

    ASSERT_TRUE(instance.activate(48000.0, 256));
    auto in = channelNoise(2, 256, 1);
    auto out = in;
    OutputEvents outEvents;

    InputEvents foreign; // another event space: must be left alone
    // The last argument is the event space. The id and value are otherwise valid, so the space
    // alone must cause the event to be skipped.
    foreign.addParamValue(info.id, target, 10, nullptr, 1);
    ASSERT_EQ(instance.process(in, out, foreign, outEvents), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(instance.value(info.id), info.default_value);

    InputEvents events; // no cookie: found by id
    events.addParamValue(info.id, target, 10);
    ASSERT_EQ(instance.process(in, out, events, outEvents), CLAP_PROCESS_CONTINUE);
    // The change must be visible to a host query as soon as process has returned, even though the
    // event fell at frame 10 of the block.
    EXPECT_EQ(instance.value(info.id), target);

    InputEvents withCookie;
    // The cookie comes from the parameter's own info, as CLAP requires. Going back to the default
    // makes this a visible change after the step above.
    withCookie.addParamValue(info.id, info.default_value, 0, info.cookie);
    ASSERT_EQ(instance.process(in, out, withCookie, outEvents), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(instance.value(info.id), info.default_value);
    // The same output list served all three calls, so this covers each of them.
    EXPECT_TRUE(outEvents.received.empty()) << "host changes are not echoed";
}

TEST_F(ClapProduct, PassesAudioThroughWhenBypassed)
{
    // At 48 kHz, 480 frames are 10 ms.
    constexpr int kBlock = 480;
    ASSERT_TRUE(instance.activate(48000.0, kBlock));
    InputEvents events;
    if (parameterCount() > 0)
    {
        // Relies on the bypass being the last parameter; the flag check stops the case if that
        // order changes.
        const auto last = instance.info(parameterCount() - 1);
        ASSERT_TRUE(last.flags & CLAP_PARAM_IS_BYPASS);
        events.addParamValue(last.id, 1.0);
    }
    OutputEvents outEvents;
    std::vector<float> input;
    std::vector<float> output;
    // 600 ms: well past any bypass crossfade
    for (int block = 0; block < 60; ++block)
    {
        // A new seed for each block keeps the noise from repeating, so the input is not periodic
        // in the block length.
        auto in = channelNoise(2, kBlock, 100u + static_cast<unsigned>(block));
        std::vector<std::vector<float>> out(2, std::vector<float>(kBlock, 0.0f));
        ASSERT_EQ(instance.process(in, out, events, outEvents), CLAP_PROCESS_CONTINUE);
        // The bypass event goes out with the first block only; later blocks must stay bypassed
        // without being told again.
        events.clear();
        input.insert(input.end(), in[0].begin(), in[0].end());
        output.insert(output.end(), out[0].begin(), out[0].end());
    }
    for (float s : output)
        ASSERT_TRUE(std::isfinite(s));
    // The dry signal may come delayed by the reported latency; compare levels of matching spans.
    const auto latency = instance.extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY)->get(instance.plugin);
    // Of 28800 samples the first 14400 are left out as the transition into bypass.
    const size_t settled = output.size() / 2;
    // Keeps the subtraction settled - latency above zero; these are unsigned, so a larger latency
    // would wrap to a huge number.
    ASSERT_LT(latency, settled);
    // Trimming the end of one and the start of the other lines them up: wet[i] is output[i +
    // latency] and dry[i] is input[i]. With a latency of 64 both keep 28736 samples.
    const std::vector<float> dry(input.begin(), input.end() - latency);
    const std::vector<float> wet(output.begin() + latency, output.end());
    // A quarter of a decibel allows a level ratio of about 3 percent either way.
    EXPECT_NEAR(20.0 * std::log10(rms(wet, settled - latency) / rms(dry, settled - latency)), 0.0, 0.25);
    if (parameterCount() == 0) // the placeholder processor passes audio through untouched
        EXPECT_EQ(output, input);
}

TEST_F(ClapProduct, ReportsTailInSamplesOfTheActiveRate)
{
    const auto* tail = instance.extension<clap_plugin_tail_t>(CLAP_EXT_TAIL);
    ASSERT_TRUE(instance.activate(48000.0, 256));
    const uint32_t at48 = tail->get(instance.plugin);
    // The rate is set by activate, so the instance must be deactivated before it can take another
    // one.
    instance.deactivate();
    ASSERT_TRUE(instance.activate(96000.0, 256));
    const uint32_t at96 = tail->get(instance.plugin);
    // Twice the rate means twice the samples for the same time; one sample of slack allows for
    // rounding. Eight seconds are 384000 samples at 48 kHz and 768000 at 96 kHz.
    EXPECT_NEAR(static_cast<double>(at96), 2.0 * at48, 1.0);
    if (parameterCount() > 0)
        EXPECT_EQ(at48, 8u * 48000u);
}

TEST_F(ClapProduct, StateRoundTripsThroughStreams)
{
    // A changed value must survive save and load into a fresh instance.
    if (parameterCount() > 0)
    {
        const auto info = instance.info(0);
        InputEvents events;
        // Moves the value off its default, or a load that did nothing would pass in the fresh
        // instance.
        events.addParamValue(info.id, info.default_value == info.max_value ? info.min_value : info.max_value);
        OutputEvents outEvents;
        // The instance is not active here, so flush carries the event in without an audio block.
        instance.params->flush(instance.plugin, events.list(), outEvents.list());
    }
    // Forces save to carry on after each short write; one that wrote once and ignored the returned
    // count would lose the rest.
    MemoryOutStream saved(5); // a stream that takes a few bytes per call
    ASSERT_TRUE(instance.state->save(instance.plugin, &saved.stream));
    if (saved.bytes.empty())
        GTEST_SKIP() << "the processor saves no state yet";

    TestHost otherHost;
    ClapInstance other(product(), otherHost, SELVANE_CLAP_ID);
    // Three bytes per read, so load has to gather the stream until its end and cannot expect it in
    // one piece.
    MemoryInStream in(saved.bytes, 3);
    ASSERT_TRUE(other.state->load(other.plugin, &in.stream));
    EXPECT_EQ(other.saveState(), instance.saveState());
    for (uint32_t i = 0; i < parameterCount(); ++i)
        EXPECT_EQ(other.value(instance.info(i).id), instance.value(instance.info(i).id)) << instance.info(i).name;
    // The host holds its own copies of the values and must be told to read them again after a
    // load.
    EXPECT_GT(otherHost.rescans, 0);
    InputEvents none;
    OutputEvents echoed;
    // An empty flush gives the plug-in its chance to send pending changes; none may come out, or
    // the host could record them as automation.
    other.params->flush(other.plugin, none.list(), echoed.list());
    EXPECT_TRUE(echoed.received.empty()) << "a loaded state is not a user edit";
}

TEST_F(ClapProduct, RefusesEmptyOrFailingStateStreams)
{
    MemoryInStream empty({});
    EXPECT_FALSE(instance.state->load(instance.plugin, &empty.stream));
    // Bytes are present but the stream reports an error, so load must not settle for whatever it
    // has read.
    MemoryInStream failing({1, 2, 3}, UINT64_MAX, true);
    EXPECT_FALSE(instance.state->load(instance.plugin, &failing.stream));
    // After the four marker bytes comes a little-endian length of 0x7fffffff, or 2147483647, with
    // three bytes behind it. A reader that believed the length would run far past the end.
    MemoryInStream garbage({'V', 'C', '2', '!', 0xff, 0xff, 0xff, 0x7f, 1, 2, 3});
    instance.state->load(instance.plugin, &garbage.stream); // any answer, but no crash
    EXPECT_TRUE(instance.initialised);
}

// The bypass is no part of the processor's blob: the layer carries it beside the blob, and a stream
// saved without it (the blob alone) still loads, leaving the bypass as it was.
TEST_F(ClapProduct, BypassComesBackWithTheStateAndABlobAloneStillLoads)
{
    const int bypassIndex = instance.indexNamed("Bypass");
    const int trimIndex = instance.indexNamed("Output Trim");
    ASSERT_GE(bypassIndex, 0);
    ASSERT_GE(trimIndex, 0);
    const auto bypass = instance.info(static_cast<uint32_t>(bypassIndex));
    const auto trim = instance.info(static_cast<uint32_t>(trimIndex));
    ASSERT_TRUE(bypass.flags & CLAP_PARAM_IS_BYPASS);
    InputEvents events;
    events.addParamValue(bypass.id, 1.0);
    // Changed along with the bypass, so that the two parts of the saved stream can be told apart
    // below.
    events.addParamValue(trim.id, trim.max_value);
    OutputEvents outEvents;
    instance.params->flush(instance.plugin, events.list(), outEvents.list());
    const auto saved = instance.saveState();

    TestHost otherHost;
    ClapInstance other(product(), otherHost, SELVANE_CLAP_ID);
    MemoryInStream in(saved, 17);
    ASSERT_TRUE(other.state->load(other.plugin, &in.stream));
    EXPECT_EQ(other.value(bypass.id), 1.0);
    EXPECT_EQ(other.value(trim.id), trim.max_value);
    // Byte equality shows that load and save lose nothing and add nothing.
    EXPECT_EQ(other.saveState(), saved);

    // The processor's blob ends where its length says; what the layer put after it goes.
    const auto length = static_cast<size_t>(saved[4]) | static_cast<size_t>(saved[5]) << 8 |
                        static_cast<size_t>(saved[6]) << 16 | static_cast<size_t>(saved[7]) << 24;
    // The layout is 4 marker bytes, 4 length bytes with the lowest first, the text and one closing
    // byte. Length bytes 0x2c, 1, 0, 0 mean 300, so the blob takes 309 bytes. The strict
    // comparison proves that something follows it; otherwise the cut would remove nothing.
    ASSERT_LT(8 + length + 1, saved.size());
    const std::vector<uint8_t> blobAlone(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(8 + length + 1));
    TestHost thirdHost;
    ClapInstance third(product(), thirdHost, SELVANE_CLAP_ID);
    MemoryInStream alone(blobAlone);
    ASSERT_TRUE(third.state->load(third.plugin, &alone.stream));
    // The third instance was never bypassed, so "as it was" means off.
    EXPECT_EQ(third.value(bypass.id), 0.0);
    // Shows that the shortened stream was really applied and not just accepted.
    EXPECT_EQ(third.value(trim.id), trim.max_value);
}

// A load the processor refuses is a failed load, whatever the stream held.
TEST_F(ClapProduct, AStateTheProcessorRefusesFailsToLoad)
{
    std::vector<uint8_t> noise(4096);
    unsigned seed = 5;
    for (auto& b : noise)
        b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    // Well-formed XML in the processor's own container, with contents that belong elsewhere.
    // Refusal must therefore come from what it says, not from a parse error. Its 60 characters fit
    // in the single length byte written below; a text over 255 would need the second one too.
    const std::string bass = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <state chain=\"bass\"/>";
    std::vector<uint8_t> otherChain{'V', 'C', '2', '!', static_cast<uint8_t>(bass.size()), 0, 0, 0};
    otherChain.insert(otherChain.end(), bass.begin(), bass.end());
    otherChain.push_back(0);
    // The same refused blob with a valid-looking bypass behind it: the bypass must not take effect
    // when the blob is turned down.
    auto withTrailer = otherChain;
    for (char c : std::string("bypass=1"))
        withTrailer.push_back(static_cast<uint8_t>(c));
    const struct
    {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {{"noise", noise},
                 {"a header over nothing", {'V', 'C', '2', '!', 0xff, 0xff, 0xff, 0x7f, 1, 2, 3}},
                 {"another product's chain", otherChain},
                 {"another product's chain, bypassed", withTrailer},
                 {"a bypass alone", {'b', 'y', 'p', 'a', 's', 's', '=', '1'}}};
    const int bypassIndex = instance.indexNamed("Bypass");
    ASSERT_GE(bypassIndex, 0);
    const auto bypass = instance.info(static_cast<uint32_t>(bypassIndex)).id;
    // Taken before any load, and compared after each one, so a refused stream that changed
    // something halfway is caught.
    const auto before = instance.saveState();
    for (const auto& c : cases)
    {
        MemoryInStream in(c.bytes);
        EXPECT_FALSE(instance.state->load(instance.plugin, &in.stream)) << c.what;
        EXPECT_EQ(instance.value(bypass), 0.0) << c.what;
        EXPECT_EQ(instance.saveState(), before) << c.what;
    }

    // A stream that never ends is refused once it is longer than any state, not held until memory runs out.
    struct Endless
    {
        // Total bytes handed out, which shows how far load read before it gave up.
        uint64_t given = 0;
        clap_istream_t stream{};
    } endless;
    // The stream refers to this local object, so it must stay alive for the whole load.
    endless.stream.ctx = &endless;
    // A lambda without captures converts to the C function pointer that the struct needs; its
    // state therefore travels through ctx. It fills each request completely and never returns 0,
    // which would mean the end.
    endless.stream.read = [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t
    {
        auto& self = *static_cast<Endless*>(s->ctx);
        std::memset(buffer, 'x', static_cast<size_t>(size));
        self.given += size;
        return static_cast<int64_t>(size);
    };
    EXPECT_FALSE(instance.state->load(instance.plugin, &endless.stream));
    // 65 MiB, or 68157440 bytes, is the most that load may take in before it refuses.
    EXPECT_LE(endless.given, 65u * 1024u * 1024u);
    EXPECT_EQ(instance.saveState(), before);
}

TEST_F(ClapProduct, ProcessesWithoutAllocating)
{
    constexpr int kBlock = 256;
    ASSERT_TRUE(instance.activate(48000.0, kBlock));
    auto in = channelNoise(2, kBlock, 7);
    auto out = in;
    InputEvents none;
    InputEvents toMiddle;
    InputEvents toDefault;
    // The event lists are built here, ahead of the counted blocks, because filling them allocates.
    for (uint32_t i = 0; i < parameterCount(); ++i)
    {
        const auto info = instance.info(i);
        // Bypass stays off, so the counted blocks run the processing itself.
        if (info.flags & CLAP_PARAM_IS_BYPASS)
            continue;
        const auto time = (i * 7) % kBlock;
        // Rounding gives stepped parameters a whole number: a range of 0 to 4 gives 2, and 0 to 1
        // gives 1, since std::round takes halves away from zero.
        toMiddle.addParamValue(info.id, std::round(0.5 * (info.min_value + info.max_value)), time);
        toDefault.addParamValue(info.id, info.default_value, time);
    }
    OutputEvents outEvents;
    instance.process(in, out, toMiddle, outEvents); // first blocks outside the count
    instance.process(in, out, toDefault, outEvents);

    {
        AllocationScope scope;
        for (int block = 0; block < 16; ++block)
            instance.process(in, out, none, outEvents);
        // Read into a local before the expectation, whose message text may itself allocate.
        const auto counts = scope.counts();
        EXPECT_TRUE(counts.none()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                   << counts.locks << " locks";
    }
    // Host automation reaches the processor's parameter listeners (which lock, as in
    // JUCE's own wrappers) but must not allocate or free.
    AllocationScope scope;
    // Alternating the two lists makes parameters move in every block; sending the same values
    // again could be skipped as no change.
    for (int block = 0; block < 16; ++block)
        instance.process(in, out, block % 2 == 0 ? toMiddle : toDefault, outEvents);
    // Flush has to meet the same rule as process, as a host may call it from the audio thread
    // while the plug-in is active.
    instance.params->flush(instance.plugin, toMiddle.list(), outEvents.list());
    const auto counts = scope.counts();
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
}

TEST_F(ClapProduct, HandsJuceMessageLoopToTheHost)
{
    EXPECT_EQ(host.timers.size(), 1u);
    EXPECT_FALSE(host.fds.empty()) << "JUCE's message queue is watched by the host";
    {
        // A second instance in the same process needs its own timer with its own host, even though
        // both share one JUCE message queue.
        TestHost secondHost;
        ClapInstance second(product(), secondHost, SELVANE_CLAP_ID);
        ASSERT_TRUE(second.initialised);
        EXPECT_EQ(secondHost.timers.size(), 1u);
        // Destroyed by hand so that the second host can be inspected afterwards. The pointer is
        // cleared because it no longer refers to a live plug-in.
        second.plugin->destroy(second.plugin);
        second.plugin = nullptr;
        // Anything still registered here would make the host call into a destroyed instance.
        EXPECT_TRUE(secondHost.timers.empty());
        EXPECT_TRUE(secondHost.fds.empty());
    }
    // The first instance must still serve its loop after the second one has gone.
    host.pumpOnce(instance.plugin);
}

// A host rendering faster than real time with the editor open: about twenty changes per block, the
// pedals' stages switching in and out so that the editor's width follows them. The editor asks the
// host for at most one size per main-loop callback (one paint frame), and its last request is the
// size it ends at. Every callback returns within a bound: the editor reads the changed values once a
// frame, so the audio thread's changes never keep a callback draining messages.
TEST_F(ClapProduct, EditorUnderDenseAutomationAsksForOneSizePerFrame)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";
    const auto* gui = instance.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    if (gui == nullptr || ! gui->is_api_supported(instance.plugin, CLAP_WINDOW_API_X11, false))
        GTEST_SKIP() << "no embedded editor";
    EmbeddedEditor editor(instance, host);
    ASSERT_TRUE(editor.shown());
    constexpr uint32_t kFrames = 256;
    ASSERT_TRUE(instance.activate(48000.0, kFrames));

    // Filled before the audio thread starts and only read by it, so it needs no lock.
    std::vector<clap_param_info_t> automated;
    clap_param_info_t comp{}, drive{};
    for (uint32_t i = 0; i < parameterCount(); ++i)
    {
        const auto info = instance.info(i);
        const std::string name = info.name;
        // The two stage switches are kept apart because they are switched on a fixed pattern
        // below, not at random.
        if (name == "Comp In Strip")
            comp = info;
        else if (name == "Drive In Strip")
            drive = info;
        else if (! (info.flags & CLAP_PARAM_IS_BYPASS) && name != "Amp Device" && name != "Cabinet IR")
            automated.push_back(info);
    }
    // If neither name was found, both ids are still zero and the case stops here.
    ASSERT_NE(comp.id, drive.id);

    int callbacks = 0;
    double longestMs = 0.0;
    // One turn of the host's loop. The clock stops before the sleep, so longestMs holds the time
    // spent in the callback alone.
    const auto pump = [&]
    {
        const auto start = std::chrono::steady_clock::now();
        host.pumpOnce(instance.plugin);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        longestMs = std::max(longestMs, took.count());
        ++callbacks;
        sleepMs(16); // a host's loop at about sixty frames a second
    };
    // The editor's first frames (fonts, caches, the first paint) come before the render and are
    // not counted.
    for (int i = 0; i < 10; ++i)
    {
        host.pumpOnce(instance.plugin);
        sleepMs(16);
    }
    // Set by the audio thread and polled by this one, which otherwise could not tell when to leave
    // its loop.
    std::atomic<bool> rendered{false};
    std::thread audio(
        [&]
        {
            std::vector<std::vector<float>> in(2, std::vector<float>(kFrames, 0.0f)), out = in;
            OutputEvents outEvents;
            unsigned seed = 3;
            const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
            // 12000 blocks of 256 frames are 64 seconds of audio at 48 kHz, rendered without
            // waiting for real time.
            for (int block = 0; block < 12000; ++block)
            {
                InputEvents events;
                for (uint32_t k = 0; k < 18; ++k)
                {
                    const auto& info = automated[next() % automated.size()];
                    // Gives 0 to 1 in steps of 0.001, so both ends of each range can occur.
                    const double t = static_cast<double>(next() % 1001) / 1000.0;
                    // Times run from 0 to 17 * 14 = 238. The two switches follow at 250 and 251,
                    // which keeps the list in time order and inside the 256 frames.
                    events.addParamValue(info.id, info.min_value + t * (info.max_value - info.min_value), k * 14);
                }
                // Comp is out for blocks 0 to 6 and in for 7 to 13; Drive changes every 11 blocks.
                // The unequal periods bring up all four combinations: at block 7 only Comp is in,
                // at 11 both, at 14 only Drive.
                events.addParamValue(comp.id, (block / 7) % 2, 250);
                events.addParamValue(drive.id, (block / 11) % 2, 251);
                instance.process(in, out, events, outEvents);
                // Emptied each time so that the list does not grow through the whole render.
                outEvents.received.clear();
            }
            // End with both stages in, unlike the start, so the width has somewhere to follow to.
            InputEvents last;
            // The last block of the loop leaves both stages out (11999 / 7 = 1714 and 11999 / 11 =
            // 1090, both even), so this is a real change.
            last.addParamValue(comp.id, 1.0, 0);
            last.addParamValue(drive.id, 1.0, 0);
            instance.process(in, out, last, outEvents);
            rendered = true;
        });

    const auto renderStart = std::chrono::steady_clock::now();
    while (! rendered.load())
        pump();
    const std::chrono::duration<double, std::milli> renderMs = std::chrono::steady_clock::now() - renderStart;
    // Noted before the extra turns below, which would otherwise count as turns made during the
    // render.
    const int callbacksWhileRendering = callbacks;
    // The thread uses locals of this function by reference, and destroying a joinable std::thread
    // ends the program.
    audio.join();
    // Two seconds more of the host's loop: the width follows once the switching has stood still.
    for (int i = 0; i < 120; ++i)
        pump();

    RecordProperty("callbacks", callbacks);
    RecordProperty("resize_requests", host.resizeRequests);
    RecordProperty("longest_callback_ms", static_cast<int>(longestMs));
    EXPECT_GT(host.resizeRequests, 0) << "the width follows the stages";
    EXPECT_LE(host.resizeRequests, callbacks) << "at most one size asked for per frame";
    // Before, the first callback of the render lasted until the render ended: the loop came round
    // once while it ran. Now it comes round about every frame; a machine busy with other programs
    // may stretch some frames past a second, so only a handful are asked for.
    RecordProperty("render_ms", static_cast<int>(renderMs.count()));
    EXPECT_GE(callbacksWhileRendering, 5)
        << "a main-loop callback kept running while the audio thread changed values; longest " << longestMs
        << " ms of a " << renderMs.count() << " ms render";
    uint32_t width = 0, height = 0;
    // The size is read from the editor itself, so the host's last request is checked against what
    // is really shown.
    ASSERT_TRUE(editor.size(width, height));
    EXPECT_EQ(host.lastRequestedWidth, width);
    EXPECT_EQ(host.lastRequestedHeight, height);
}

TEST_F(ClapProduct, GuiFollowsTheProcessorsEditor)
{
    const auto* gui = instance.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
    // True asks for a floating window; only embedding is offered.
    EXPECT_FALSE(gui->is_api_supported(instance.plugin, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE(gui->is_api_supported(instance.plugin, "cocoa", false));
    const bool supported = gui->is_api_supported(instance.plugin, CLAP_WINDOW_API_X11, false);
    if (! supported)
    {
        // The two answers must agree: what is reported as unsupported must not be creatable.
        EXPECT_FALSE(gui->create(instance.plugin, CLAP_WINDOW_API_X11, false));
        return;
    }
    // Placed after the queries above, which therefore also run on machines without a display.
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";
    expectEditorEmbeds(instance, host);
}
