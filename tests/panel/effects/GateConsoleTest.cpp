/*
 * Drives a GateConsole by hand: menus are read back as entries, choices go straight to
 * handleResult, and a learning run advances by writing a level to the shared input and calling
 * timerCallback. Results are read from the gate parameters, the messages, and separate counters
 * for workspace and host gestures. A run must be started by the learn choice before it is ticked,
 * and a changed gate parameter cancels it. The last test ticks the learning overlay alone.
 */
#include "panel/effects/GateConsole.h"

#include "panel/PanelTestSupport.h"

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
class GateConsoleTest : public PanelTest
{
protected:
    // Declared before console, which is constructed with it. Members are initialised in this
    // order, so swapping the two would pass on an atomic not yet constructed.
    std::atomic<float> input{-90.0f};
    GateConsole console{tree(), input};

    void SetUp() override { console.setGestures(&gestures); }

    // Runs a whole learning run with the level of each tick from f(tick), 1-based.
    void learn(const std::function<float(int)>& levelAt)
    {
        console.handleResult(GateConsole::learn, std::nullopt);
        // Also stops when the learner ends by itself, so a finished run is not ticked again. The
        // level is written before the tick that samples it.
        for (int t = 1; t <= GateLearner::kTicks && console.getLearner().isLearning(); ++t)
        {
            input = levelAt(t);
            console.getLearner().timerCallback();
        }
    }
};

TEST_F(GateConsoleTest, MenuItemsFollowTheGateState)
{
    setPlain("gate_on", 1.0f);
    setPlain("gate_threshold", -50.0f);
    setPlain("gate_decay", 0.0f);
    auto items = entriesOf(console.buildMenu(std::nullopt));
    EXPECT_TRUE(items[0].header);
    EXPECT_EQ(items[0].text, "GATE  -50 DB");
    EXPECT_EQ(items[1].id, GateConsole::off);
    EXPECT_EQ(findEntry(items, GateConsole::on), nullptr);
    EXPECT_EQ(findEntry(items, GateConsole::reset), nullptr);
    const struct
    {
        int id;
        const char* text;
        bool ticked;
    } expected[] = {{GateConsole::learn, "LEARN", false},        {GateConsole::soft, "SOFT   -60", false},
                    {GateConsole::medium, "MEDIUM -50", true},   {GateConsole::hard, "HARD   -40", false},
                    {GateConsole::decayNormal, "NORMAL", true},  {GateConsole::decayMetal, "METAL", false},
                    {GateConsole::mutesAtStart, "START", false}, {GateConsole::mutesAtEnd, "END", true}};
    for (const auto& e : expected)
    {
        const auto* item = findEntry(items, e.id);
        ASSERT_NE(item, nullptr) << e.text;
        EXPECT_EQ(item->text, e.text);
        EXPECT_EQ(item->ticked, e.ticked) << e.text;
    }
    EXPECT_EQ(findEntry(items, GateConsole::decayMetal)->depth, 1);

    // A preset is matched on threshold and decay together. MEDIUM is -50 with decay 0 and HARD is
    // -40 with decay 1, so changing the decay alone leaves no match.
    setPlain("gate_decay", 1.0f);
    items = entriesOf(console.buildMenu(std::nullopt));
    for (int id : {GateConsole::soft, GateConsole::medium, GateConsole::hard})
        EXPECT_FALSE(findEntry(items, id)->ticked) << "Metal at -50 matches no preset";

    setPlain("gate_on", 0.0f);
    console.offersReset = true;
    items = entriesOf(console.buildMenu(-44.0f));
    EXPECT_EQ(items[0].id, GateConsole::on);
    EXPECT_FALSE(items[0].ticked);
    EXPECT_TRUE(items[1].separator);
    EXPECT_EQ(items[2].text, "GATE  OFF");
    EXPECT_EQ(findEntry(items, GateConsole::off), nullptr);
    ASSERT_NE(findEntry(items, GateConsole::reset), nullptr);
}

TEST_F(GateConsoleTest, ResultsAreOneWorkspaceGestureEach)
{
    HostGestureCounter host(*processor);
    // Nothing is restored between steps, so a row starts from the state the row above left. The on
    // choice toggles: at step 4 the gate is on, so it goes off and -33 is ignored; at step 5 it
    // goes on and takes -33, two changes. Reset then moves threshold, decay and position, three
    // changes.
    const struct
    {
        int id;
        std::optional<float> onThreshold;
        float on, threshold, decay, pos;
        int hostGestures; // one per parameter that changes
    } steps[] = {
        {GateConsole::hard, {}, 1.0f, -40.0f, 1.0f, 1.0f, 3},
        {GateConsole::soft, {}, 1.0f, -60.0f, 0.0f, 1.0f, 2},
        {GateConsole::mutesAtStart, {}, 1.0f, -60.0f, 0.0f, 0.0f, 1},
        {GateConsole::decayMetal, {}, 1.0f, -60.0f, 1.0f, 0.0f, 1},
        {GateConsole::on, -33.0f, 0.0f, -60.0f, 1.0f, 0.0f, 1},
        {GateConsole::on, -33.0f, 1.0f, -33.0f, 1.0f, 0.0f, 2},
        {GateConsole::off, {}, 0.0f, -33.0f, 1.0f, 0.0f, 1},
        {GateConsole::reset, {}, 0.0f, -50.0f, 0.0f, 1.0f, 3},
        {0, {}, 0.0f, -50.0f, 0.0f, 1.0f, 0},
    };
    int step = 0;
    for (const auto& s : steps)
    {
        // The counters run on through the whole table, so differences are compared. A result of 0,
        // which JUCE gives for a dismissed menu, must open no gesture at all.
        const int hostBefore = host.begun, wsBefore = gestures.begun;
        console.handleResult(s.id, s.onThreshold);
        EXPECT_EQ(plain("gate_on"), s.on) << step;
        EXPECT_FLOAT_EQ(plain("gate_threshold"), s.threshold) << step;
        EXPECT_EQ(plain("gate_decay"), s.decay) << step;
        EXPECT_EQ(plain("gate_pos"), s.pos) << step;
        EXPECT_EQ(host.begun - hostBefore, s.hostGestures) << step;
        EXPECT_EQ(gestures.begun - wsBefore, s.id == 0 ? 0 : 1) << step;
        EXPECT_EQ(gestures.depth, 0);
        EXPECT_EQ(host.depth(), 0);
        ++step;
    }
}

TEST_F(GateConsoleTest, LearnerSetsTheThresholdAboveTheNoise)
{
    // The threshold is the noise plus 6 dB, held to at most -10: -70 gives -64, while -5 would
    // give 1 and is cut to -10. Noise at -75 still counts and -75.5 does not; such a take carries
    // -999 and leaves the gate parameters alone.
    const struct
    {
        float noise;
        int kind;
        float threshold;
        const char* message;
    } cases[] = {
        {-70.0f, GateLearner::Take::thresholdSet, -64.0f, "SET -64 DB"},
        {-5.0f, GateLearner::Take::thresholdSet, -10.0f, "SET -10 DB"},
        {-75.0f, GateLearner::Take::thresholdSet, -69.0f, "SET -69 DB"},
        {-75.5f, GateLearner::Take::nothingHeard, -999.0f, "NOTHING HEARD"},
        {-95.0f, GateLearner::Take::nothingHeard, -999.0f, "NOTHING HEARD"},
    };
    GateLearner::Take take;
    juce::StringArray messages;
    console.onMessage = [&](const juce::String& m) { messages.add(m); };
    // The init capture copies the handler in place before the assignment replaces it. Calling that
    // copy keeps the run's normal effects, which are checked below.
    console.getLearner().onDone = [&, report = console.getLearner().onDone](const GateLearner::Take& t)
    {
        take = t;
        report(t);
    };
    for (const auto& c : cases)
    {
        // Set before the run starts, because a gate parameter that changes during a run cancels
        // it.
        setPlain("gate_on", 0.0f);
        setPlain("gate_threshold", -50.0f);
        messages.clear();
        learn([&](int) { return c.noise; });
        EXPECT_FALSE(console.getLearner().isLearning());
        EXPECT_EQ(take.kind, c.kind) << c.noise;
        EXPECT_FLOAT_EQ(take.thresholdDb, c.threshold) << c.noise;
        EXPECT_EQ(messages, juce::StringArray(c.message));
        const bool set = c.kind == GateLearner::Take::thresholdSet;
        EXPECT_EQ(plain("gate_on"), set ? 1.0f : 0.0f) << c.noise;
        EXPECT_FLOAT_EQ(plain("gate_threshold"), set ? c.threshold : -50.0f) << c.noise;
        EXPECT_EQ(console.getLearner().getSamples().size(), 90u);
        EXPECT_EQ(gestures.depth, 0);
    }
}

TEST_F(GateConsoleTest, OnlyTheMiddleOfTheRunIsHeard)
{
    // Loud ticks outside 16..75 are drawn but never raise the peak.
    learn([](int t) { return t <= 15 || t >= 76 ? -20.0f : -90.0f; });
    EXPECT_EQ(plain("gate_on"), 0.0f) << "nothing heard";
    const auto& samples = console.getLearner().getSamples();
    ASSERT_EQ(samples.size(), 90u);
    EXPECT_EQ(samples[0], -20.0f);
    EXPECT_EQ(samples[89], -20.0f);

    // While learning the overlay's threshold follows the loudest tick heard so far.
    console.handleResult(GateConsole::learn, std::nullopt);
    EXPECT_EQ(console.getLearner().liveThreshold(), -999.0f);
    // Tick 18 is inside the heard window, so -60 plus 6 gives -54. The quieter ticks 19 and 20 do
    // not lower it.
    for (int t = 1; t <= 20; ++t)
    {
        input = t == 18 ? -60.0f : -90.0f;
        console.getLearner().timerCallback();
    }
    EXPECT_FLOAT_EQ(console.getLearner().liveThreshold(), -54.0f);
}

TEST_F(GateConsoleTest, TouchingTheGateCancelsARun)
{
    juce::StringArray messages;
    console.onMessage = [&](const juce::String& m) { messages.add(m); };
    int starts = 0;
    console.onLearnStart = [&] { ++starts; };
    console.handleResult(GateConsole::learn, std::nullopt);
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(findEntry(entriesOf(console.buildMenu(std::nullopt)), GateConsole::learn)->ticked);
    input = -40.0f;
    for (int t = 0; t < 30; ++t)
        console.getLearner().timerCallback();
    setPlain("gate_threshold", -22.0f);
    console.getLearner().timerCallback();
    EXPECT_FALSE(console.getLearner().isLearning());
    EXPECT_EQ(messages, juce::StringArray("CANCELLED"));
    EXPECT_FLOAT_EQ(plain("gate_threshold"), -22.0f) << "the user's value stays";
    EXPECT_FALSE(console.getLearner().isTimerRunning());
}

TEST_F(GateConsoleTest, OverlayHidesFiftyTicksAfterItsMessage)
{
    LearnOverlay overlay;
    overlay.setBounds(0, 0, 500, 330);
    std::vector<float> samples{-60.0f, -50.0f, -55.0f};
    overlay.begin(&samples, [] { return -44.0f; });
    EXPECT_TRUE(overlay.isVisible());
    bool self = true, children = true;
    overlay.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    // A tick before the message must not count towards the fifty. With the 49 after it that makes
    // 50 in total, and the overlay must still be visible.
    overlay.timerCallback();
    EXPECT_TRUE(overlay.isVisible());
    overlay.showMessage("SET -44 DB");
    for (int t = 0; t < 49; ++t)
        overlay.timerCallback();
    EXPECT_TRUE(overlay.isVisible());
    overlay.timerCallback();
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_FALSE(overlay.isTimerRunning());
}
} // namespace
