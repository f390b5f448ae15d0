/*
 * Builds block menus from a parameter tree, compares them as text, then runs items by their path
 * and checks which parameters moved. Two trees take part: the guitar one from the PanelTest
 * fixture and the one BassSideProcessor declares for the bass blocks. menuFor reads the current
 * values, resultHandler turns that menu into a function of the chosen id, and calling the function
 * changes the tree. Parameter logs hear the host gestures, while the fixture's gestures counter
 * tracks the workspace gestures around them. The last tests cover a deleted target, a menu opener
 * among the parents and the rail readouts.
 */
#include "panel/effects/BlockMenus.h"

#include "EffectPanelSupport.h"
#include "panel/widgets/GuardRail.h"

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
// A processor holding the bass-side parameters that no product of this build creates.
class BassSideProcessor : public juce::AudioProcessor
{
public:
    // layout() runs in this initialiser, before tree exists, so it must not touch a member; being
    // static, it can't.
    BassSideProcessor() : tree(*this, nullptr, "BassSide", layout()) {}

    // The defaults double as test data: the expected menus tick them, and a default that matches
    // none of a menu's steps adds a custom entry, which moves the later ids up by one. Changing a
    // default or the order of a choice here changes the texts the tests expect.
    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        // The parameters are move-only unique_ptrs of different types, so the helper is generic
        // and moves each one into the layout.
        auto add = [&l](auto p) { l.add(std::move(p)); };
        auto range = [](float lo, float hi) { return juce::NormalisableRange<float>(lo, hi, 0.1f); };
        add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"filter_on", 1}, "F", true));
        add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{"filter_mode", 1}, "M",
                                                         juce::StringArray{"LP", "BP"}, 1));
        add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{"filter_resonance", 1}, "R",
                                                        range(0.5f, 12.0f), 4.0f));
        add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"filter_keep_lows", 1}, "K", true));
        // 150.3 is a legal value on the 0.1 grid but not one of the menu's steps. The expected
        // ENVELOPE menu still ticks 150 Hz and adds no custom entry, so this default covers the
        // tolerance of the comparison.
        add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{"filter_keep_hz", 1}, "KH",
                                                        range(40.0f, 400.0f), 150.3f));
        add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"preamp_on", 1}, "A", true));
        add(std::make_unique<juce::AudioParameterInt>(juce::ParameterID{"preamp_device", 1}, "D", 0, 9, 3));
        add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{"preamp_gain", 1}, "G", range(0, 10), 5));
        add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{"amp_blend_hz", 1}, "B", range(60, 300),
                                                        120));
        // Index 0 is the five-string setting and index 1, the default, the four-string one. That
        // is why the expected AMP menu ticks 32 Hz under 4 STR and leaves 25 Hz under 5 STR
        // without a tick, though both cutoffs hold those values.
        add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{"bass_hpf", 1}, "H",
                                                         juce::StringArray{"5 Str", "4 Str"}, 1));
        add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{"bass_hpf_hz_5", 1}, "H5", range(10, 60),
                                                        25));
        add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{"bass_hpf_hz_4", 1}, "H4", range(10, 60),
                                                        32));
        add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"bass_hpf_on", 1}, "HO", false));
        add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{"bass_lpf", 1}, "L",
                                                         juce::StringArray{"Fingers", "Slap"}, 0));
        // 4700 lies between the 4.5 and 5.0 kHz steps, so the AMP menu gets a custom entry at that
        // place. A later test looks that entry up by its text.
        add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{"bass_lpf_hz_fingers", 1}, "LF",
                                                        range(2000, 14000), 4700));
        add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{"bass_lpf_hz_slap", 1}, "LS",
                                                        range(2000, 14000), 9500));
        add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"bass_lpf_on", 1}, "LO", true));
        add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"cab_on", 1}, "C", true));
        add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{"cab_mix", 1}, "CM", range(0, 100), 80));
        add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"cab_trim_on", 1}, "CT", false));
        // The trim is a share from 0.001 to 1, not a percentage: the default 1 appears in the menu
        // as 100 % of the IR.
        add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{"cab_trim", 1}, "CL",
                                                        juce::NormalisableRange<float>(0.001f, 1.0f, 0.001f), 1));
        add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{"di_mix", 1}, "DI", range(0, 100), 0));
        return l;
    }

    const juce::String getName() const override { return "BassSide"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    juce::AudioProcessorValueTreeState tree;
};

class BlockMenusTest : public PanelTest
{
protected:
    BassSideProcessor bassSide;
    // Handed to resultHandler with each menu. The handler is tied to this component's lifetime, so
    // it has to be alive when an item is run.
    juce::Component target;

    void SetUp() override { parent.addChildComponent(target); }

    // Runs the item at a path of the block's menu as the chosen result.
    void choose(juce::AudioProcessorValueTreeState& t, const char* block, const juce::String& path)
    {
        // The menu is built afresh for each choice because its actions are fixed at build time: a
        // toggle writes the opposite of the value it saw then.
        auto menu = bass::menuFor(t, block);
        // The path joins submenu and item with ">". The id has to be read before the menu is moved
        // into the handler.
        const int id = idAt(menu.menu, path);
        // Zero is the result of a dismissed menu, so a path that was not found would otherwise
        // look like an action that did nothing. The assertion leaves only this helper; the calling
        // test runs on.
        ASSERT_GT(id, 0) << path;
        bass::resultHandler(std::move(menu), &target)(id);
    }
};

TEST_F(BlockMenusTest, ValueTexts)
{
    // The cases pin the rounding and the units. Frequencies change to kHz with one decimal (3500
    // gives 3.5 kHz), and whole values drop the decimal (Q 4, but Q 1.5). percent and cabinetMix
    // take 0 to 100, while trimShare, amount and bareAmount take a share of 1, so 0.504 reads 50%.
    const struct
    {
        std::function<juce::String(float)> format;
        float x;
        const char* text;
    } cases[] = {
        {bass::text::frequency, 3500.0f, "3.5 kHz"},
        {bass::text::frequency, 12000.0f, "12.0 kHz"},
        {bass::text::frequency, 80.0f, "80 Hz"},
        {bass::text::frequency, 9.5f, "9.5 Hz"},
        {bass::text::time, 400.0f, "400 ms"},
        {bass::text::time, 7.5f, "7.5 ms"},
        {bass::text::time, -5.0f, "-5 ms"},
        {bass::text::percent, 35.4f, "35 %"},
        {bass::text::decay, 0.75f, "0.75 x"},
        {bass::text::tempo, 120.0f, "120 BPM"},
        {bass::text::tempo, 92.5f, "92.5 BPM"},
        {bass::text::resonance, 1.5f, "Q 1.5"},
        {bass::text::resonance, 4.0f, "Q 4"},
        {bass::text::cabinetMix, 69.6f, "70 % CAB"},
        {bass::text::trimShare, 0.25f, "25 % of the IR"},
        {bass::text::amount, 0.504f, "50%"},
        {bass::text::bareAmount, 0.5f, "50"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.format(c.x), c.text) << c.x;
}

TEST_F(BlockMenusTest, EveryBlockMenuAsBuiltFromTheParameters)
{
    // 400 ms is not a step of the TIME menu, so the expected text has a custom entry between 375
    // and 500 ms.
    setPlain("delay_time_ms", 400.0f);
    auto& guitar = tree();
    // In the texts a leading number is the item's id, ">" opens a submenu, "#" is a section
    // heading, "-" a separator, a trailing "x" a tick and "(off)" an entry that cannot be chosen.
    // In "10 1.00 x x" the first x belongs to the label. Ids run on through the submenus in order,
    // and headings and separators take none.
    const struct
    {
        juce::AudioProcessorValueTreeState* tree;
        const char* block;
        const char* text;
    } cases[] = {
        {&guitar, "COMP",
         "1 ON x\n-\nATTACK >\n  2 Slow\n  3 Med x\n  4 Fast\nRELEASE >\n  5 Auto x\n  6 Fast\n"
         "  7 Slow\n-\n8 RESET"},
        {&guitar, "DELAY",
         "1 ON x\n-\n2 SYNC x\nDIVISION >\n  3 1/1\n  4 1/2.\n  5 1/2\n  6 1/2T\n  7 1/4.\n  8 1/4 x\n  9 1/4T\n"
         "  10 1/8.\n  11 1/8\n  12 1/8T\n  13 1/16.\n  14 1/16\n  15 1/16T\nTIME (FREE) >\n  16 60 ms\n  17 120 ms\n"
         "  18 250 ms\n  19 350 ms\n  20 375 ms\n  21 400 ms (custom) x (off)\n  22 500 ms\n  23 750 ms\n"
         "  24 1000 ms\n  25 1500 ms\n26 HOST TEMPO x\nBPM >\n  27 60 BPM\n  28 80 BPM\n  29 90 BPM\n  30 100 BPM\n"
         "  31 120 BPM x\n  32 140 BPM\n  33 160 BPM\nREPEATS >\n  34 0 %\n  35 15 %\n  36 25 %\n  37 35 % x\n"
         "  38 50 %\n  39 65 %\n  40 80 %\nDARK >\n  41 0 %\n  42 15 %\n  43 30 %\n  44 45 % x\n  45 60 %\n"
         "  46 80 %\nOFFSET >\n  47 -20 ms\n  48 -10 ms\n  49 -5 ms\n  50 0 ms x\n  51 5 ms\n  52 10 ms\n"
         "  53 20 ms\nPLACE >\n  54 PRE x\n  55 POST\n-\n56 RESET"},
        {&guitar, "REVERB",
         "1 ON x\n-\nTYPE >\n  2 Ambience\n  3 Room\n  4 Hall\n  5 Plate x\n  6 Spring\n  7 Modulated\nDECAY >\n"
         "  8 0.50 x\n  9 0.75 x\n  10 1.00 x x\n  11 1.25 x\n  12 1.50 x\n  13 2.00 x\nPRE-DELAY >\n"
         "  14 0 ms x\n  15 10 ms\n  16 20 ms\n  17 40 ms\n  18 60 ms\n  19 100 ms\nPLACE >\n  20 PRE x\n"
         "  21 POST\n-\n22 RESET"},
        // The guitar product defines none of the envelope filter's parameters.
        {&guitar, "ENVELOPE",
         "1 ON\n-\nRESONANCE >\n  2 Q 0 (custom) x (off)\n  3 Q 1\n  4 Q 2\n  5 Q 4\n  6 Q 6\n  7 Q 8\n  8 Q 12\n"
         "CLEAN LOWS >\n  9 OFF x\n  10 80 Hz\n  11 120 Hz\n  12 150 Hz\n  13 200 Hz\n  14 300 Hz"},
        {&guitar, "GATE", "1 ON\n-"},
        {&guitar, "DRIVE", "1 ON x\n-"},
        {&guitar, "OCTAVE", "1 ON\n-"},
        {&bassSide.tree, "HPF", "1 RESET"},
        {&guitar, "IN", ""},
        {&bassSide.tree, "ENVELOPE",
         "1 ON x\n-\nMODE >\n  2 LP\n  3 BP x\nRESONANCE >\n  4 Q 1\n  5 Q 2\n  6 Q 4 x\n  7 Q 6\n  8 Q 8\n"
         "  9 Q 12\nCLEAN LOWS >\n  10 OFF\n  11 80 Hz\n  12 120 Hz\n  13 150 Hz x\n  14 200 Hz\n  15 300 Hz\n-\n"
         "16 RESET"},
        {&bassSide.tree, "AMP",
         "1 ON x\n-\nBLEND CROSSOVER >\n  2 80 Hz\n  3 100 Hz\n  4 120 Hz x\n  5 150 Hz\n  6 180 Hz\n  7 200 Hz\n"
         "  8 250 Hz\nHPF >\n  9 HPF ON\n  # 5 STR\n  10 18 Hz\n  11 20 Hz\n  12 22 Hz\n  13 25 Hz\n  14 28 Hz\n"
         "  # 4 STR\n  15 28 Hz\n  16 30 Hz\n  17 32 Hz x\n  18 35 Hz\n  19 40 Hz\nLPF >\n  20 LPF ON x\n"
         "  # FINGERS\n  21 3.5 kHz\n  22 4.0 kHz\n  23 4.5 kHz\n  24 4.7 kHz (custom) x (off)\n  25 5.0 kHz\n"
         "  26 6.0 kHz\n  # SLAP\n  27 8.0 kHz\n  28 9.0 kHz\n  29 9.5 kHz\n  30 10.5 kHz\n  31 12.0 kHz\n-\n"
         "32 RESET"},
        {&bassSide.tree, "CAB IR",
         "1 ON x\n-\nMIX >\n  2 0 % CAB\n  3 30 % CAB\n  4 50 % CAB\n  5 70 % CAB\n  6 80 % CAB x\n"
         "  7 90 % CAB\n  8 100 % CAB\n9 TRIM\nTRIM KEEPS >\n  10 10 % of the IR\n  11 25 % of the IR\n"
         "  12 50 % of the IR\n  13 75 % of the IR\n  14 100 % of the IR x\n-\n15 RESET"},
    };
    // Blocks without parameters in the tree still give a menu: on the guitar tree ENVELOPE reads
    // its resonance as 0, which makes the custom entry Q 0, and has neither MODE nor RESET. IN
    // renders as an empty string.
    for (const auto& c : cases)
        EXPECT_EQ(rendered(bass::menuFor(*c.tree, c.block).menu), c.text) << c.block;
}

TEST_F(BlockMenusTest, CustomEntryStandsWhereTheValueFalls)
{
    // 1600 goes after the last step and 20 before the first. 500.2 is close enough to 500 to tick
    // that step, so no custom entry appears.
    const struct
    {
        float value;
        const char* text;
    } cases[] = {
        {1600.0f, "60 ms|120 ms|250 ms|350 ms|375 ms|500 ms|750 ms|1000 ms|1500 ms|1600 ms (custom) x (off)"},
        {500.2f, "60 ms|120 ms|250 ms|350 ms|375 ms|500 ms x|750 ms|1000 ms|1500 ms"},
        {20.0f, "20 ms (custom) x (off)|60 ms|120 ms|250 ms|350 ms|375 ms|500 ms|750 ms|1000 ms|1500 ms"},
    };
    for (const auto& c : cases)
    {
        setPlain("delay_time_ms", c.value);
        // m keeps the ids and actions, while the entries themselves go into the separate popup
        // menu that is rendered below.
        bass::Menu m;
        juce::PopupMenu time;
        bass::addSteps(m, time, tree(), "delay_time_ms", {60, 120, 250, 350, 375, 500, 750, 1000, 1500},
                       bass::text::time, true, nullptr);
        juce::StringArray lines;
        render(time, lines);
        // Cuts the id off each line, up to the first space. A custom entry shifts the ids behind
        // it, and this test is only about the order and the ticks.
        for (auto& line : lines)
            line = line.fromFirstOccurrenceOf(" ", false, false);
        EXPECT_EQ(lines.joinIntoString("|"), c.text) << c.value;
    }
}

TEST_F(BlockMenusTest, EveryActionIsOneHostGesturePerParameterInOneWorkspaceGesture)
{
    // Each processor has its own log, because a parameter change is heard only by listeners of the
    // processor that owns it.
    ParameterLog guitarLog(*processor), bassLog(bassSide);
    const struct
    {
        juce::AudioProcessorValueTreeState* tree;
        const char* block;
        const char* path;
        // Each letter is one host event: b begins the gesture, s sets the value, e ends it. A
        // cutoff under HPF moves three parameters: the string choice, that string's cutoff and the
        // filter switch. RESET also covers values the menu does not list, such as reverb_mix, and
        // is heard even for amp_blend_hz, which is still at its default here.
        const char* heard;
    } cases[] = {
        {&tree(), "COMP", "ON", "comp_on:bse"},
        {&tree(), "COMP", "ATTACK>Fast", "comp_attack:bse"},
        {&tree(), "DELAY", "SYNC", "delay_sync:bse"},
        {&tree(), "DELAY", "PLACE>POST", "delay_place:bse"},
        {&tree(), "REVERB", "DECAY>2.00 x", "reverb_decay:bse"},
        {&tree(), "REVERB", "RESET",
         "reverb_type:bse reverb_mix:bse reverb_decay:bse reverb_predelay:bse reverb_hpf_hz:bse reverb_place:bse"},
        {&bassSide.tree, "AMP", "HPF>18 Hz", "bass_hpf:bse bass_hpf_hz_5:bse bass_hpf_on:bse"},
        {&bassSide.tree, "AMP", "LPF>LPF ON", "bass_lpf_on:bse"},
        {&bassSide.tree, "AMP", "RESET",
         "preamp_gain:bse amp_blend_hz:bse bass_hpf:bse bass_hpf_hz_5:bse bass_hpf_hz_4:bse bass_lpf:bse "
         "bass_lpf_hz_fingers:bse bass_lpf_hz_slap:bse"},
        {&bassSide.tree, "ENVELOPE", "CLEAN LOWS>300 Hz", "filter_keep_lows:bse filter_keep_hz:bse"},
        {&bassSide.tree, "CAB IR", "RESET", "cab_trim:bse di_mix:bse"},
        // Nothing to do: parameters the product lacks (a workspace gesture without a change).
        {&tree(), "ENVELOPE", "ON", ""},
        {&tree(), "ENVELOPE", "RESONANCE>Q 1", ""},
    };
    for (const auto& c : cases)
    {
        auto& log = c.tree == &bassSide.tree ? bassLog : guitarLog;
        // The rows share the processors and their values are not restored in between, so the log
        // is emptied and the gesture count taken as a difference for each row.
        log.clear();
        const int before = gestures.begun;
        choose(*c.tree, c.block, c.path);
        EXPECT_EQ(log.summary(), c.heard) << c.block << " " << c.path;
        EXPECT_EQ(gestures.begun - before, 1) << c.block << " " << c.path;
        // Depth is back at zero, so the workspace gesture that began has also ended.
        EXPECT_EQ(gestures.depth, 0);
    }
    // A dismissed menu, an id beyond the actions and the custom entry run nothing at all.
    const int customId = idAt(bass::menuFor(bassSide.tree, "AMP").menu, "LPF>4.7 kHz (custom)");
    // The AMP menu has 32 ids, so 99 lies beyond them. customId belongs to a real entry, but one
    // with no action behind it. Nothing changes the bass values inside this loop, so the id still
    // fits each newly built menu.
    for (const int result : {0, -1, 99, customId})
    {
        guitarLog.clear();
        bassLog.clear();
        const int before = gestures.begun;
        bass::resultHandler(bass::menuFor(bassSide.tree, "AMP"), &target)(result);
        EXPECT_TRUE(bassLog.summary().isEmpty()) << result;
        // Stricter than the rows above for parameters the product lacks: there an empty workspace
        // gesture is expected, here none may begin.
        EXPECT_EQ(gestures.begun, before) << result;
    }
}

TEST_F(BlockMenusTest, ActionsSetWhatTheirItemsSay)
{
    // Sync is on by default, so it is switched off first; the flip then has to end at 1.
    setPlain("delay_sync", 0.0f);
    choose(tree(), "DELAY", "SYNC");
    EXPECT_EQ(plain("delay_sync"), 1.0f) << "SYNC flips what the menu saw";
    choose(tree(), "DELAY", "TIME (FREE)>1000 ms");
    EXPECT_EQ(plain("delay_time_ms"), 1000.0f);
    choose(tree(), "DELAY", "OFFSET>-20 ms");
    EXPECT_EQ(plain("delay_offset"), -20.0f);
    // The divisions are stored as an index from 0 in menu order: 1/1 is 0, 1/4 is 5 and 1/8T is 9.
    choose(tree(), "DELAY", "DIVISION>1/8T");
    EXPECT_EQ(plain("delay_div"), 9.0f);

    auto& bass = bassSide.tree;
    auto plainOf = [&bass](const char* id) { return bass::plainValue(bass, id); };
    // 20 Hz occurs only under 5 STR, so the path is unambiguous; 28 Hz stands under both headings.
    // The four-string cutoff has to keep its 32 Hz.
    choose(bass, "AMP", "HPF>20 Hz");
    EXPECT_EQ(plainOf("bass_hpf_hz_5"), 20.0f);
    EXPECT_EQ(plainOf("bass_hpf"), 0.0f) << "5 Str";
    EXPECT_EQ(plainOf("bass_hpf_on"), 1.0f);
    EXPECT_EQ(plainOf("bass_hpf_hz_4"), 32.0f);

    // Both values are moved off their defaults first. Otherwise a RESET that skipped the place, or
    // one that wrongly switched the block on, would go unnoticed.
    setPlain("delay_place", 1.0f);
    setPlain("delay_on", 0.0f);
    choose(tree(), "DELAY", "RESET");
    EXPECT_EQ(plain("delay_place"), 0.0f) << "RESET returns the place";
    EXPECT_EQ(plain("delay_on"), 0.0f) << "but never switches the block";
    EXPECT_EQ(plain("delay_time_ms"), 350.0f);

    // setValueNotifyingHost takes the normalised value, so 1.0 on the range 0 to 9 selects device
    // 9. It differs from the default 3, which shows that RESET leaves it alone.
    bass.getParameter("preamp_device")->setValueNotifyingHost(1.0f);
    choose(bass, "AMP", "RESET");
    EXPECT_EQ(plainOf("preamp_device"), 9.0f) << "RESET keeps the capture";
    EXPECT_EQ(plainOf("bass_hpf_on"), 1.0f) << "and the filter switches";
    // The cutoff chosen above, 20 Hz, is back at its default of 25 Hz, while bass_hpf_on keeps the
    // 1 that the same choice gave it.
    EXPECT_EQ(plainOf("bass_hpf_hz_5"), 25.0f);
}

TEST_F(BlockMenusTest, ResultForADeletedTargetIsIgnored)
{
    ParameterLog log(*processor);
    auto gone = std::make_unique<juce::Component>();
    parent.addChildComponent(*gone);
    // The handler is made while the target lives and called after its deletion, as happens when a
    // panel closes under an open menu. It must notice the deletion without touching the dead
    // component.
    auto handler = bass::resultHandler(bass::menuFor(tree(), "COMP"), gone.get());
    gone.reset();
    // Id 1 is the ON item of COMP, which would switch comp_on to 0 if it ran.
    handler(1);
    EXPECT_TRUE(log.summary().isEmpty());
    EXPECT_EQ(gestures.begun, 0);
    EXPECT_EQ(plain("comp_on"), 1.0f);
}

TEST_F(BlockMenusTest, OpenerAmongTheParentsTakesTheMenu)
{
    // Stands in for a panel that shows menus itself. It is declared before the two components
    // inside it, so they are destroyed first.
    struct Opener : juce::Component, bass::MenuOpener
    {
        void openMenu(const juce::String& block) override { opened.add(block); }
        juce::StringArray opened;
    } opener;
    juce::Component block;
    juce::Component inner;
    opener.addChildComponent(block);
    block.addChildComponent(inner);
    // The search starts at inner and passes the plain component block before it reaches the
    // opener, so it must go further than the direct parent.
    bass::openBlockMenu(inner, tree(), "DELAY");
    EXPECT_EQ(opener.opened, juce::StringArray{"DELAY"});
}

TEST_F(BlockMenusTest, RailReadouts)
{
    GuardRail amount(param("comp"), 0.0f, 1.0f);
    // 0.426 becomes 42.6 with the display scale of 100 and rounds to 43 with no decimals. The rail
    // was built before this change, so its text has to follow the parameter.
    setPlain("comp", 0.426f);
    bass::asBassAmount(amount, "MIX");
    EXPECT_TRUE(amount.isReadout());
    EXPECT_EQ(amount.label, "MIX");
    EXPECT_EQ(amount.valueText(), "43%");
    EXPECT_EQ(amount.displayScale, 100.0f);
    EXPECT_EQ(amount.decimals, 0);
    // A second rail on the same parameter shows the same 43, but asBassRail leaves out the percent
    // sign.
    GuardRail bare(param("comp"), 0.0f, 1.0f);
    bass::asBassRail(bare);
    EXPECT_EQ(bare.valueText(), "43");
}
} // namespace
