// The CLAP layer around a small processor of the tests (fixture/ClapFixturePlugin.cpp),
// for the traffic the product cannot be made to produce from outside.

#include "ClapTestHost.h"
#include "support/AllocationCounter.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace selvaneamp::test;

namespace
{
constexpr const char* kFixtureId = "test.clap-fixture";

// FNV-1a of the parameter ids (python: h = 2166136261; h ^= b; h = h * 16777619 & 0xffffffff).
// Pinned: hosts store automation by these ids.
constexpr clap_id kGain = 458499838u;
constexpr clap_id kMode = 3966689298u;
constexpr clap_id kLatency = 4076569433u;
constexpr clap_id kPoke = 2295520764u;
constexpr clap_id kBypass = 1573592237u;

const ClapModule& fixture()
{
    return ClapModule::load(SELVANE_CLAP_FIXTURE_FILE);
}

std::vector<std::vector<float>> constant(float value, int frames)
{
    return std::vector<std::vector<float>>(2, std::vector<float>(static_cast<size_t>(frames), value));
}

// Gives each test its own host and an initialised but inactive plug-in. Tests that need audio
// activate it themselves, so parameter changes made before that take the inactive path.
class ClapLayer : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test's body, so the tests can use the
    // instance without checking it again.
    void SetUp() override { ASSERT_TRUE(instance.initialised); }
    // Runs while host and instance still exist, so it covers the calls made during the test but
    // not those made while the plug-in is being destroyed.
    void TearDown() override { EXPECT_EQ(host.wrongThreadCalls.load(), 0) << "main-thread host calls elsewhere"; }

    void flush(InputEvents& events, OutputEvents& out)
    {
        instance.params->flush(instance.plugin, events.list(), out.list());
    }

    // Sends one change through flush, without audio, and drops whatever the plug-in sends back.
    // The tests here use it only while the instance is inactive.
    void set(clap_id id, double value)
    {
        InputEvents events;
        events.addParamValue(id, value);
        OutputEvents out;
        flush(events, out);
    }

    // The order matters: the host is built before the plug-in that is given it, and is destroyed
    // after it.
    TestHost host;
    ClapInstance instance{fixture(), host, kFixtureId};
};
} // namespace

TEST_F(ClapLayer, MapsParameterKindsToFlagsAndRanges)
{
    struct Row
    {
        clap_id id;
        const char* name;
        const char* module;
        uint32_t flags;
        double max;
        double defaultValue;
    };
    constexpr uint32_t automatable = CLAP_PARAM_IS_AUTOMATABLE;
    constexpr uint32_t stepped = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED;
    // Row i is compared with the parameter at index i, so the rows must stand in the plug-in's own
    // order. Mode's maximum of 2 means three choices, 0, 1 and 2, while Gain runs from 0 to 1
    // whatever range its text shows.
    const Row rows[] = {
        {kGain, "Gain", "", automatable, 1.0, 0.5},
        {kMode, "Mode", "Amp/Tone", stepped | CLAP_PARAM_IS_ENUM, 2.0, 0.0},
        {kLatency, "Latency", "", automatable, 1.0, 0.0},
        {kPoke, "Poke", "", stepped, 1.0, 0.0},
        {kBypass, "Bypass", "", stepped | CLAP_PARAM_IS_BYPASS, 1.0, 0.0},
    };
    // Fatal, so that the loop does not ask for an index the plug-in does not have.
    ASSERT_EQ(instance.params->count(instance.plugin), std::size(rows));
    for (uint32_t i = 0; i < std::size(rows); ++i)
    {
        const auto info = instance.info(i);
        const auto& row = rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(info.id, row.id);
        EXPECT_STREQ(info.name, row.name);
        EXPECT_STREQ(info.module, row.module);
        EXPECT_EQ(info.flags, row.flags);
        EXPECT_EQ(info.min_value, 0.0);
        EXPECT_EQ(info.max_value, row.max);
        EXPECT_EQ(info.default_value, row.defaultValue);
        EXPECT_EQ(instance.value(row.id), row.defaultValue);
    }
}

TEST_F(ClapLayer, ConvertsValuesToTextAndBack)
{
    char text[64] = {};
    ASSERT_TRUE(instance.params->value_to_text(instance.plugin, kMode, 1.0, text, sizeof(text)));
    EXPECT_STREQ(text, "Crunch");
    double value = -1.0;
    ASSERT_TRUE(instance.params->text_to_value(instance.plugin, kMode, "Lead", &value));
    EXPECT_EQ(value, 2.0);

    // The label is shown and accepted back.
    ASSERT_TRUE(instance.params->value_to_text(instance.plugin, kGain, 0.75, text, sizeof(text)));
    // Gain's 0 to 1 covers -24 to 24 dB, so 0.75 is -24 + 0.75 * 48 = 12 dB. Searching for the
    // parts leaves the number of decimals open.
    EXPECT_NE(std::string(text).find("12"), std::string::npos) << text;
    EXPECT_NE(std::string(text).find(" dB"), std::string::npos) << text;
    ASSERT_TRUE(instance.params->text_to_value(instance.plugin, kGain, text, &value));
    // The text may round the value. The tolerance of 1e-4 is about 0.005 dB on the 48 dB range.
    EXPECT_NEAR(value, 0.75, 1e-4);

    // Tiny buffers are filled within their capacity and always terminated.
    for (uint32_t capacity : {1u, 2u, 4u})
    {
        char small[8];
        // The filler makes a stray write visible: the byte just after the capacity must still be
        // x. The buffer has 8 bytes, so that byte exists even for a capacity of 4. With a capacity
        // of 1 there is room for the terminator alone, and the call must still succeed.
        std::memset(small, 'x', sizeof(small));
        ASSERT_TRUE(instance.params->value_to_text(instance.plugin, kGain, 0.75, small, capacity));
        EXPECT_LT(std::strlen(small), capacity);
        EXPECT_EQ(small[capacity], 'x') << "wrote past the capacity";
    }
    EXPECT_FALSE(instance.params->value_to_text(instance.plugin, 12345u, 0.0, text, sizeof(text)));
}

// The default gain of 0.5 is 0 dB, so frames 0 to 99 must equal the input exactly. The change must
// then be complete on frame 100 itself: a ramp, or a change moved to the start or end of the
// block, fails.
TEST_F(ClapLayer, AppliesParameterEventsOnTheirFrame)
{
    constexpr int kBlock = 256;
    ASSERT_TRUE(instance.activate(48000.0, kBlock));
    const auto in = constant(1.0f, kBlock);
    auto out = constant(0.0f, kBlock);
    InputEvents events;
    events.addParamValue(kGain, 0.75, 100); // +12 dB from frame 100
    OutputEvents outEvents;
    ASSERT_EQ(instance.process(in, out, events, outEvents), CLAP_PROCESS_CONTINUE);

    constexpr float kTwelveDb = 3.98107171f; // 10^(12/20)
    for (const auto& channel : out)
    {
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(channel[static_cast<size_t>(i)], 1.0f) << "frame " << i;
        for (int i = 100; i < kBlock; ++i)
            ASSERT_NEAR(channel[static_cast<size_t>(i)], kTwelveDb, 1e-4f) << "frame " << i;
    }
    EXPECT_EQ(instance.value(kGain), 0.75);
    EXPECT_TRUE(outEvents.received.empty()) << "host changes are not echoed";
}

// The same Mode change goes to one plug-in through flush and to another through process, and both
// must end at the same value.
TEST_F(ClapLayer, FlushWhileInactiveMatchesProcess)
{
    set(kMode, 2.0);
    EXPECT_EQ(instance.value(kMode), 2.0);

    TestHost otherHost;
    ClapInstance other(fixture(), otherHost, kFixtureId);
    ASSERT_TRUE(other.activate(48000.0, 64));
    InputEvents events;
    events.addParamValue(kMode, 2.0);
    events.addParamValue(kGain, 0.9, 0, nullptr, 3); // other event space: ignored
    events.addParamValue(777u, 0.9);                 // unknown id: ignored
    auto in = constant(0.0f, 64);
    auto out = in;
    OutputEvents outEvents;
    ASSERT_EQ(other.process(in, out, events, outEvents), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(other.value(kMode), instance.value(kMode));
    // The default, which shows that the 0.9 sent to Gain's own id in another event space was
    // dropped.
    EXPECT_EQ(other.value(kGain), 0.5);
}

TEST_F(ClapLayer, SendsThePluginsOwnGesturesToTheHostInOrder)
{
    set(kPoke, 1.0); // the fixture then edits its gain from a timer, as an editor would
    ASSERT_TRUE(host.pumpUntil(instance.plugin, [&] { return host.flushRequests > 0; }))
        << "the plug-in never asked the host to flush";

    // The input list is empty, so whatever comes out was started by the plug-in itself.
    InputEvents none;
    OutputEvents out;
    flush(none, out);
    // Fatal, because the lines below index the three events. The value has to lie between begin
    // and end for the host to see one complete gesture.
    ASSERT_EQ(out.received.size(), 3u);
    EXPECT_EQ(out.received[0].header.type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(out.received[0].gesture.param_id, kGain);
    EXPECT_EQ(out.received[1].header.type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(out.received[1].value.param_id, kGain);
    EXPECT_NEAR(out.received[1].value.value, 30.0 / 48.0, 1e-6); // +6 dB of -24..24
    EXPECT_EQ(out.received[2].header.type, CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_EQ(out.received[2].gesture.param_id, kGain);
    for (const auto& event : out.received)
    {
        EXPECT_EQ(event.header.time, 0u);
        EXPECT_EQ(event.header.space_id, CLAP_CORE_EVENT_SPACE_ID);
    }
    EXPECT_NEAR(instance.value(kGain), 30.0 / 48.0, 1e-6);

    // Each event is handed over once: with no new edit, a second flush must bring nothing.
    OutputEvents again;
    flush(none, again);
    EXPECT_TRUE(again.received.empty());
}

TEST_F(ClapLayer, DeliversThePluginsGesturesThroughProcessOnTheAudioThread)
{
    ASSERT_TRUE(instance.activate(48000.0, 64));
    // The two flags are atomic because both threads use them while the audio thread runs. received
    // is a plain vector: the audio thread writes it once at its end, and it is read only after
    // join.
    std::atomic<bool> stop{false};
    std::atomic<bool> sawEnd{false};
    std::vector<AnyClapEvent> received;
    std::thread audio(
        [&]
        {
            auto in = constant(0.0f, 64);
            auto out = in;
            InputEvents poke;
            poke.addParamValue(kPoke, 1.0);
            InputEvents none;
            OutputEvents outEvents;
            // Only the first block carries the poke. One outEvents serves all blocks, so an event
            // sent twice would show up as more than the three expected.
            for (bool first = true; ! stop; first = false)
            {
                instance.process(in, out, first ? poke : none, outEvents);
                for (const auto& event : outEvents.received)
                    if (event.header.type == CLAP_EVENT_PARAM_GESTURE_END)
                        sawEnd = true;
                sleepMs(1);
            }
            received = outEvents.received;
        });
    const bool delivered = host.pumpUntil(instance.plugin, [&] { return sawEnd.load(); });
    // Stop and join come before the assertion. A failed ASSERT returns at once, and destroying a
    // thread that has not been joined ends the whole test program.
    stop = true;
    audio.join();
    ASSERT_TRUE(delivered) << "the edit never reached process";

    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].header.type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(received[1].header.type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(received[1].value.param_id, kGain);
    EXPECT_EQ(received[2].header.type, CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_EQ(host.flushRequests, 0) << "while processing, process carries the events";
}

TEST_F(ClapLayer, HostChangesAreNotEchoedLater)
{
    ASSERT_TRUE(instance.activate(48000.0, 64));
    InputEvents events;
    events.addParamValue(kGain, 0.25);
    auto in = constant(0.0f, 64);
    auto out = in;
    OutputEvents outEvents;
    instance.process(in, out, events, outEvents);
    // The condition is never true, so the pump runs for its full time and a late echo from a timer
    // gets its chance to appear.
    host.pumpUntil(
        instance.plugin, [] { return false; }, 50); // the tree's own timers run
    InputEvents none;
    instance.process(in, out, none, outEvents);
    EXPECT_TRUE(outEvents.received.empty());
    EXPECT_EQ(host.flushRequests, 0);
}

// Follows the whole handshake: the change arrives in process, the plug-in asks for a restart, the
// old value 0 is still reported, and only the next activate announces and reports 0.25 * 512 = 128
// samples.
TEST_F(ClapLayer, LatencyChangeRestartsAndIsReportedInsideActivate)
{
    const auto* latency = instance.extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
    ASSERT_TRUE(instance.activate(48000.0, 64));
    EXPECT_EQ(latency->get(instance.plugin), 0u);
    // The first activation starts with a latency of 0, and that must not be announced as a change.
    EXPECT_EQ(host.latencyChanges, 0);

    InputEvents events;
    events.addParamValue(kLatency, 0.25); // 128 of 0..512
    auto in = constant(0.0f, 64);
    auto out = in;
    OutputEvents outEvents;
    instance.process(in, out, events, outEvents);
    ASSERT_TRUE(host.pumpUntil(instance.plugin, [&] { return host.restartRequests > 0; }))
        << "no restart requested for the new latency";
    EXPECT_EQ(host.latencyChanges, 0) << "latency may only be reported from activate";
    EXPECT_EQ(latency->get(instance.plugin), 0u) << "the old latency holds until reactivation";

    instance.deactivate();
    ASSERT_TRUE(instance.activate(48000.0, 64));
    EXPECT_EQ(host.latencyChanges, 1);
    EXPECT_EQ(latency->get(instance.plugin), 128u);
}

// The gain is set once, before the first activation, and must survive each reset, deactivation and
// new rate. Each block is expected at 0.25 * 3.981, about 0.995, from its first sample, so a
// fade-in after activation would fail too.
TEST_F(ClapLayer, RunsThroughRepeatedLifecyclesAtAnyRateAndBlockSize)
{
    struct Cycle
    {
        double rate;
        uint32_t maxFrames;
    };
    const Cycle cycles[] = {{8000.0, 1}, {44100.0, 64}, {44100.5, 333}, {192000.0, 4096}, {48000.0, 256}};
    set(kGain, 0.75); // +12 dB
    constexpr float kTwelveDb = 3.98107171f;
    unsigned seed = 5;
    for (const auto& cycle : cycles)
    {
        SCOPED_TRACE(cycle.rate);
        ASSERT_TRUE(instance.activate(cycle.rate, cycle.maxFrames));
        for (int block = 0; block < 6; ++block)
        {
            // A small repeatable generator; unsigned arithmetic wraps, so overflow is well
            // defined. The shift drops the low bits, which repeat soonest in this kind of
            // generator. The remainder plus 1 gives 1 to maxFrames, so a maximum of 1 gives blocks
            // of 1.
            seed = seed * 1664525u + 1013904223u;
            const int frames = 1 + static_cast<int>((seed >> 8) % cycle.maxFrames);
            const auto in = constant(0.25f, frames);
            auto out = constant(0.0f, frames);
            InputEvents none;
            OutputEvents outEvents;
            ASSERT_EQ(instance.process(in, out, none, outEvents), CLAP_PROCESS_CONTINUE);
            for (const auto& channel : out)
                for (float sample : channel)
                    ASSERT_NEAR(sample, 0.25f * kTwelveDb, 1e-5f);
        }
        instance.plugin->reset(instance.plugin);
        instance.deactivate();
    }
}

// The tail is fixed in seconds, so the count must follow the rate of each activation: 2.5 * 44100
// = 110250, then 2.5 * 48000 = 120000.
TEST_F(ClapLayer, ReportsTailInSamples)
{
    const auto* tail = instance.extension<clap_plugin_tail_t>(CLAP_EXT_TAIL);
    ASSERT_TRUE(instance.activate(44100.0, 64));
    EXPECT_EQ(tail->get(instance.plugin), 110250u); // 2.5 s
    instance.deactivate();
    ASSERT_TRUE(instance.activate(48000.0, 64));
    EXPECT_EQ(tail->get(instance.plugin), 120000u);
}

// A refused activation must leave the plug-in inactive, since the valid one has to succeed after
// the two bad calls. Once active, even the same valid arguments are refused.
TEST_F(ClapLayer, RefusesActivationTwiceAndBadRates)
{
    EXPECT_FALSE(instance.plugin->activate(instance.plugin, 0.0, 1, 64));
    EXPECT_FALSE(instance.plugin->activate(instance.plugin, 48000.0, 1, 0));
    ASSERT_TRUE(instance.activate(48000.0, 64));
    EXPECT_FALSE(instance.plugin->activate(instance.plugin, 48000.0, 1, 64));

    // A block longer than promised is an error, not an overrun.
    auto in = constant(1.0f, 65);
    auto out = in;
    InputEvents none;
    OutputEvents outEvents;
    EXPECT_EQ(instance.process(in, out, none, outEvents), CLAP_PROCESS_ERROR);
}

TEST_F(ClapLayer, StateLoadsQuietlyAndResavesIdentically)
{
    set(kMode, 1.0);
    set(kGain, 0.25);
    MemoryOutStream saved(3);
    ASSERT_TRUE(instance.state->save(instance.plugin, &saved.stream));
    ASSERT_FALSE(saved.bytes.empty());

    // The same bytes are read back with three chunk sizes, from one byte to more than a megabyte,
    // so loading must not depend on how much one read returns.
    for (uint64_t chunk : {1u, 7u, 1u << 20})
    {
        TestHost otherHost;
        ClapInstance other(fixture(), otherHost, kFixtureId);
        MemoryInStream in(saved.bytes, chunk);
        ASSERT_TRUE(other.state->load(other.plugin, &in.stream)) << chunk;
        EXPECT_EQ(other.value(kMode), 1.0);
        EXPECT_EQ(other.value(kGain), 0.25);
        // Byte for byte, so saving must be repeatable: equal values have to give equal bytes, in
        // another instance too.
        EXPECT_EQ(other.saveState(), saved.bytes);
        EXPECT_TRUE(otherHost.rescanFlags & CLAP_PARAM_RESCAN_VALUES);
        // The pump comes before the flush, so that an edit raised by a timer after loading would
        // be caught in out.
        otherHost.pumpOnce(other.plugin);
        InputEvents none;
        OutputEvents out;
        other.params->flush(other.plugin, none.list(), out.list());
        EXPECT_TRUE(out.received.empty()) << "a loaded state is not a user edit";
        EXPECT_EQ(otherHost.flushRequests, 0);
    }
}

TEST_F(ClapLayer, ProcessAndActiveFlushDoNotAllocate)
{
    constexpr int kBlock = 128;
    ASSERT_TRUE(instance.activate(48000.0, kBlock));
    const auto in = constant(0.5f, kBlock);
    auto out = constant(0.0f, kBlock);
    InputEvents none;
    InputEvents events;
    events.addParamValue(kGain, 0.6, 3);
    events.addParamValue(kMode, 1.0, 50);
    // This event carries the parameter's cookie and the two before it do not, so both ways of
    // finding a parameter are measured. Index 0 is Gain.
    events.addParamValue(kGain, 0.4, 90, instance.info(0).cookie);
    InputEvents back;
    back.addParamValue(kGain, 0.6, 10);
    OutputEvents outEvents;
    // A first run outside the measured scopes, so that work done only once does not count.
    instance.process(in, out, events, outEvents);

    {
        AllocationScope scope;
        for (int block = 0; block < 8; ++block)
            instance.process(in, out, none, outEvents);
        // The counts are taken before the expectations, whose messages may allocate.
        const auto counts = scope.counts();
        EXPECT_TRUE(counts.none()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                   << counts.locks << " locks";
    }
    // Parameter changes reach JUCE's listeners, which take the framework's listener
    // locks, but nothing may allocate or free.
    AllocationScope scope;
    // The two lists alternate so that values really change: the first run leaves Gain at 0.4, back
    // raises it to 0.6, and events brings it down to 0.4 again. The flush after the loop therefore
    // changes it once more.
    for (int block = 0; block < 8; ++block)
        instance.process(in, out, block % 2 == 0 ? back : events, outEvents);
    instance.params->flush(instance.plugin, back.list(), outEvents.list());
    const auto counts = scope.counts();
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
    EXPECT_TRUE(outEvents.received.empty());
}

TEST_F(ClapLayer, EmbedsTheEditorInTheHostWindow)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";
    expectEditorEmbeds(instance, host);
}

TEST_F(ClapLayer, TakesHostSizesWithinTheEditorsLimitsWithoutAskingBack)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";
    const auto* gui = instance.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    ASSERT_TRUE(gui->create(instance.plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(gui->can_resize(instance.plugin));
    clap_gui_resize_hints_t hints{};
    ASSERT_TRUE(gui->get_resize_hints(instance.plugin, &hints));
    EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically);

    // The fixture's editor takes 300 x 200 up to 800 x 600 (the display scale is 1 here).
    uint32_t width = 100000;
    uint32_t height = 100000;
    // The size is adjusted in place: both numbers are brought to the nearest limit, and a size out
    // of range still counts as success.
    ASSERT_TRUE(gui->adjust_size(instance.plugin, &width, &height));
    EXPECT_EQ(width, 800u);
    EXPECT_EQ(height, 600u);
    width = 1;
    height = 1;
    ASSERT_TRUE(gui->adjust_size(instance.plugin, &width, &height));
    EXPECT_EQ(width, 300u);
    EXPECT_EQ(height, 200u);
    width = 420;
    height = 300;
    ASSERT_TRUE(gui->adjust_size(instance.plugin, &width, &height));
    // The adjusted size is what gets set and later compared, so the test holds even if the editor
    // had changed 420 x 300.
    ASSERT_TRUE(gui->set_size(instance.plugin, width, height));
    uint32_t gotWidth = 0;
    uint32_t gotHeight = 0;
    ASSERT_TRUE(gui->get_size(instance.plugin, &gotWidth, &gotHeight));
    EXPECT_EQ(gotWidth, width);
    EXPECT_EQ(gotHeight, height);
    EXPECT_EQ(host.resizeRequests, 0) << "a size the host set is not requested back";
    gui->destroy(instance.plugin);
}

// A plain TEST, since the ClapLayer class builds its host with the defaults. create has to refuse
// by itself, even for a host that has not asked is_api_supported first.
TEST(ClapLayerWithoutLoopSupport, RefusesTheEditorItCouldNotDrive)
{
    TestHost host(false);
    ClapInstance instance(fixture(), host, kFixtureId);
    ASSERT_TRUE(instance.initialised);
    const auto* gui = instance.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    EXPECT_FALSE(gui->is_api_supported(instance.plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(gui->create(instance.plugin, CLAP_WINDOW_API_X11, false));
}
