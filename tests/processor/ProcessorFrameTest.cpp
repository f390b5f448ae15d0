/*
 * Exercises the processor the way a plug-in host does: identity, bus layouts, state saved and
 * restored, audio blocks, the editor and destruction. Processors come from make() of the shared
 * fixture, for the guitar product or for the test bass where the product descriptor should make a
 * difference. The stereo mode is read and written through the parameter tree as a step index,
 * which ties together the tests on construction, layout and restored state. No test keeps a
 * processor for the next one.
 */
#include "ProcessorTestSupport.h"
#include "processor/GuitarProduct.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <limits>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
using Set = juce::AudioChannelSet;

class ProcessorFrame : public ProcessorTest
{
protected:
    // getValue() lies in 0..1, so it is mapped back to the parameter's own range; rounding keeps a
    // float just under a step, such as 1.9999, from being read as the step below.
    static int stereoModeIndex(AmpProcessor& processor)
    {
        auto* p = processor.getParameterTree().getParameter("stereo_mode");
        return juce::roundToInt(p->convertFrom0to1(p->getValue()));
    }
    // The host-side setter takes 0..1, so the index is normalised first. The processor sees a
    // change made from outside, which the layout-following test uses as the user's choice.
    static void setStereoModeIndex(AmpProcessor& processor, int index)
    {
        auto* p = processor.getParameterTree().getParameter("stereo_mode");
        p->setValueNotifyingHost(p->convertTo0to1(static_cast<float>(index)));
    }
    static bool setLayout(AmpProcessor& processor, const Set& set)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        return processor.setBusesLayout(layout);
    }
};

// Restores the wrapper type that later processors of this thread are built for.
struct ScopedWrapperType
{
    // JUCE reads this type while an AudioProcessor is being constructed, so the scope must be open
    // before make() is called.
    explicit ScopedWrapperType(juce::AudioProcessor::WrapperType type)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin(type);
    }
    // Goes back to undefined, not to the type set before, so an inner scope would also end an
    // outer one.
    ~ScopedWrapperType() { juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined); }
};
} // namespace

TEST_F(ProcessorFrame, IdentityAndPrograms)
{
    auto processor = make(guitarProduct);
    EXPECT_EQ(processor->getName(), "Guitar Amp");
    EXPECT_EQ(processor->getNumPrograms(), 1);
    EXPECT_EQ(processor->getCurrentProgram(), 0);
    processor->setCurrentProgram(3);
    EXPECT_EQ(processor->getCurrentProgram(), 0);
    EXPECT_EQ(processor->getProgramName(0), "");
    EXPECT_FALSE(processor->acceptsMidi());
    EXPECT_FALSE(processor->producesMidi());
    EXPECT_TRUE(processor->hasEditor());
    EXPECT_EQ(make(kTestBass)->getName(), "TestBass");
}

TEST_F(ProcessorFrame, FactoryAlignsAndBuildsTheGuitarProduct)
{
    std::unique_ptr<juce::AudioProcessor> processor(createPluginFilter());
    ASSERT_NE(processor, nullptr);
    // The address must be a multiple of 64: one ending in 0x40 passes, one ending in 0x50 leaves
    // 16.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(processor.get()) % 64, 0u);
    EXPECT_EQ(&dynamic_cast<AmpProcessor&>(*processor).getProduct(), &guitarProduct);
}

TEST_F(ProcessorFrame, BusLayouts)
{
    // A default-constructed set has no channels, which stands for a disabled bus. An empty list in
    // the table is a different case, with no bus at all; both are refused.
    const Set none;
    const struct
    {
        std::vector<Set> inputs, outputs;
        bool accepted;
    } cases[] = {
        {{Set::mono()}, {Set::mono()}, true},
        {{Set::stereo()}, {Set::stereo()}, true},
        {{Set::stereo()}, {Set::stereo(), Set::create5point1()}, true}, // further buses are not looked at
        {{Set::mono()}, {Set::stereo()}, false},
        {{Set::stereo()}, {Set::mono()}, false},
        {{Set::create5point1()}, {Set::create5point1()}, false},
        {{}, {Set::stereo()}, false},
        {{Set::stereo()}, {}, false},
        {{}, {}, false},
        {{none}, {none}, false},
    };
    auto processor = make(guitarProduct);
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        juce::AudioProcessor::BusesLayout layout;
        for (const auto& s : cases[i].inputs)
            layout.inputBuses.add(s);
        for (const auto& s : cases[i].outputs)
            layout.outputBuses.add(s);
        EXPECT_EQ(processor->isBusesLayoutSupported(layout), cases[i].accepted) << "case " << i;
    }
}

TEST(ProcessorTail, ClampsToEightToThirtySeconds)
{
    const double inf = std::numeric_limits<double>::infinity();
    // NaN compares false with every number, so the bound it lands on depends on how the clamp
    // orders its comparisons; the table fixes it at 8.
    const struct
    {
        double sum, expected;
    } cases[] = {
        {0.1, 8.0},   {7.99, 8.0},  {8.0, 8.0},
        {12.5, 12.5}, {30.0, 30.0}, {45.0, 30.0},
        {inf, 30.0},  {-inf, 8.0},  {std::numeric_limits<double>::quiet_NaN(), 8.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AmpProcessor::clampedTailSeconds(c.sum), c.expected) << c.sum;
}

TEST_F(ProcessorFrame, FreshTailIsEightSeconds)
{
    EXPECT_EQ(make(guitarProduct)->getTailLengthSeconds(), 8.0);
    EXPECT_EQ(make(kTestBass)->getTailLengthSeconds(), 8.0);
}

TEST_F(ProcessorFrame, StereoModeDerivedAtConstruction)
{
    EXPECT_EQ(stereoModeIndex(*make(guitarProduct)), 1);
    EXPECT_EQ(stereoModeIndex(*make(kTestBass)), 0);
    {
        ScopedWrapperType standalone(juce::AudioProcessor::wrapperType_Standalone);
        EXPECT_EQ(stereoModeIndex(*make(guitarProduct)), 2);
        EXPECT_EQ(stereoModeIndex(*make(kTestBass)), 0);
    }
}

TEST_F(ProcessorFrame, StereoModeFollowsLayoutUntilUserOrStateTakesOver)
{
    {
        auto processor = make(guitarProduct);
        ASSERT_TRUE(setLayout(*processor, Set::mono()));
        EXPECT_EQ(stereoModeIndex(*processor), 0);
        ASSERT_TRUE(setLayout(*processor, Set::stereo()));
        EXPECT_EQ(stereoModeIndex(*processor), 1);
    }
    {
        // The user's own choice stays, until it happens to equal the last derived mode again.
        auto processor = make(guitarProduct);
        // The derived mode is 1 from construction. Choosing 2 stops the following, so mono leaves
        // it at 2. Choosing 1 matches the derived value and following resumes: mono gives 0,
        // stereo gives 1. That 1 alone would also fit a mode that never moved, so the last switch
        // to mono, which has to give 0, is the one that proves it.
        setStereoModeIndex(*processor, 2);
        ASSERT_TRUE(setLayout(*processor, Set::mono()));
        EXPECT_EQ(stereoModeIndex(*processor), 2);
        setStereoModeIndex(*processor, 1);
        ASSERT_TRUE(setLayout(*processor, Set::mono()));
        ASSERT_TRUE(setLayout(*processor, Set::stereo()));
        EXPECT_EQ(stereoModeIndex(*processor), 1);
        ASSERT_TRUE(setLayout(*processor, Set::mono()));
        EXPECT_EQ(stereoModeIndex(*processor), 0);
    }
    {
        auto processor = make(guitarProduct);
        juce::MemoryBlock state;
        processor->getStateInformation(state);
        // The state goes back unchanged, so the mode in it is the derived 1. The restore alone
        // stops the following, and mono no longer moves it to 0.
        processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        ASSERT_TRUE(setLayout(*processor, Set::mono()));
        EXPECT_EQ(stereoModeIndex(*processor), 1);
    }
    {
        auto processor = make(kTestBass);
        ASSERT_TRUE(setLayout(*processor, Set::mono()));
        ASSERT_TRUE(setLayout(*processor, Set::stereo()));
        EXPECT_EQ(stereoModeIndex(*processor), 0);
    }
}

TEST_F(ProcessorFrame, TreeChangesRaiseTheStateChangedFlag)
{
    auto processor = make(guitarProduct);
    // The state blob built at the end of construction took the flag.
    EXPECT_FALSE(processor->takeStateChanged());

    auto& tree = processor->getParameterTree();
    // Taking the flag clears it, so each of the three changes, a property, a child and a replaced
    // tree, has to raise it anew.
    tree.state.setProperty("product", "SelvaneAmp", nullptr);
    EXPECT_TRUE(processor->takeStateChanged());
    tree.state.appendChild(juce::ValueTree("Extra"), nullptr);
    EXPECT_TRUE(processor->takeStateChanged());
    tree.replaceState(tree.copyState());
    EXPECT_TRUE(processor->takeStateChanged());
    EXPECT_FALSE(processor->takeStateChanged());
}

TEST_F(ProcessorFrame, StateRoundTripRestoresTheTreeAndIgnoresForeignData)
{
    auto source = make(guitarProduct);
    auto* gain = source->getParameterTree().getParameter("preamp_gain");
    gain->setValueNotifyingHost(gain->convertTo0to1(7.25f));
    juce::MemoryBlock state;
    source->getStateInformation(state);

    auto target = make(guitarProduct);
    target->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_FLOAT_EQ(target->getParameterTree().getRawParameterValue("preamp_gain")->load(), 7.25f);

    const juce::String garbage = "not a state";
    // The target already holds 7.25 from the good state, so this also shows that refused data does
    // not reset the parameters.
    target->setStateInformation(garbage.toRawUTF8(), static_cast<int>(garbage.getNumBytesAsUTF8()));
    EXPECT_FLOAT_EQ(target->getParameterTree().getRawParameterValue("preamp_gain")->load(), 7.25f);
}

TEST_F(ProcessorFrame, ProcessBlockRunsWithoutAllocating)
{
    auto processor = make(guitarProduct);
    constexpr int kBlock = 256;
    processor->setRateAndBufferSizeDetails(48000.0, kBlock);
    processor->prepareToPlay(48000.0, kBlock);

    juce::AudioBuffer<float> buffer(2, kBlock);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlock; ++i)
            buffer.setSample(ch, i, std::sin(0.01f * static_cast<float>(i + 100 * ch)));
    juce::MidiBuffer midi;

    // Counting starts only here, once the processor, the buffer and the MIDI buffer have been set
    // up.
    AllocationScope scope;
    processor->processBlock(buffer, midi);
    processor->processBlock(buffer, midi);
    EXPECT_TRUE(scope.counts().none()) << "allocations " << scope.counts().allocations << " frees "
                                       << scope.counts().frees << " locks " << scope.counts().locks;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlock; ++i)
            ASSERT_TRUE(std::isfinite(buffer.getSample(ch, i))) << ch << " " << i;
}

TEST_F(ProcessorFrame, EditorIsCreatedThroughTheProductHook)
{
    auto processor = make(guitarProduct);
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_GT(editor->getWidth(), 0);
    editor.reset();
    EXPECT_EQ(make(kTestBass)->createEditor(), nullptr);
}

// Destroying the processor waits for a model job that is still running, however long it takes:
// the pool never stops its worker by force.
TEST_F(ProcessorFrame, DestructionWaitsForARunningModelJob)
{
    auto processor = make(guitarProduct);
    // The locals are destroyed before the processor, which is declared first. If the assert below
    // leaves the test early, the job may still be running then, so it holds its own share of both
    // objects.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto started = std::make_shared<juce::WaitableEvent>();
    processor->modelLoadPool().addJob(
        [finished, started]
        {
            started->signal();
            juce::Thread::sleep(6000); // longer than the pool's own patience of 5 s
            finished->store(true);
        });
    // Without this wait the reset could meet a job that is queued but not yet running, which is
    // not the case under test.
    ASSERT_TRUE(started->wait(5000));
    processor.reset();
    EXPECT_TRUE(finished->load()) << "before the fix the worker was killed after 5.5 s";
}
