#include "capture/rigplayer/SlotMixer.h"

#include <gtest/gtest.h>

using namespace vantrel::rigplayer;

namespace
{
SlotMixState loaded(std::uint64_t a, std::uint64_t b, double mix, SlotTarget last)
{
    SlotMixState s;
    s.current[0] = a;
    s.current[1] = b;
    s.mix = mix;
    s.gain = 1.0;
    s.lastTarget = last;
    return s;
}

// What the audio path does with an install for a slot.
void install(SlotMixState& s, int slot, std::uint64_t model)
{
    s.current[slot] = model;
    s.played[slot] = 0;
    s.minPlay[slot] = 0;
    s.requested[slot] = s.retired[slot] = false;
    s.pending[slot] = s.refused[slot] = 0;
}
} // namespace

TEST(SlotMixer, BlendMixFollowsInLimitedSteps)
{
    const SlotTarget target{1, 2, 0.3};
    SlotMixState s = loaded(1, 2, 0.0, target);
    const SlotMixOptions options;
    const SlotMix first = stepBlendMix(s, target, 128, options);
    EXPECT_DOUBLE_EQ(first.mixStart, 0.0);
    EXPECT_DOUBLE_EQ(first.mixEnd, 0.25);
    EXPECT_DOUBLE_EQ(stepBlendMix(s, target, 128, options).mixEnd, 0.3);
    EXPECT_DOUBLE_EQ(first.gainEnd, 1.0);
    EXPECT_FALSE(first.wantLoad);

    const SlotMix none = stepBlendMix(s, target, 0, options);
    EXPECT_DOUBLE_EQ(none.mixStart, 0.3);
    EXPECT_DOUBLE_EQ(none.mixEnd, 0.3);
}

TEST(SlotMixer, BlendLoadsOnlyIntoASilentSlot)
{
    struct Case
    {
        SlotTarget target;
        double mix;
        int callsUntilLoad, slot;
        std::uint64_t model;
    } cases[] = {
        {{1, 3, 0.5}, 0.0, 1, 1, 3}, // B silent: asked at once
        {{4, 2, 0.5}, 0.5, 2, 0, 4}, // A still heard: the mix moves to B first
        {{1, 2, 0.5}, 0.5, -1, 0, 0},
    };
    for (const auto& c : cases)
    {
        SlotMixState s = loaded(1, 2, c.mix, {1, 2, c.mix});
        int calls = 0;
        SlotMix m;
        do
        {
            m = stepBlendMix(s, c.target, 128, {});
            ++calls;
        } while (! m.wantLoad && calls < 8);
        if (c.callsUntilLoad < 0)
        {
            EXPECT_FALSE(m.wantLoad);
            continue;
        }
        EXPECT_EQ(calls, c.callsUntilLoad);
        EXPECT_EQ(m.loadSlot, c.slot);
        EXPECT_EQ(m.loadModel, c.model);
        EXPECT_TRUE(s.requested[c.slot]);
        EXPECT_EQ(s.pending[c.slot], c.model);
        // The slot being loaded is unusable: nothing of it is heard.
        m = stepBlendMix(s, c.target, 128, {});
        EXPECT_DOUBLE_EQ(c.slot == 0 ? 1.0 - m.mixEnd : m.mixEnd, 0.0);
        EXPECT_FALSE(m.wantLoad);
    }
}

TEST(SlotMixer, BlendMutesUnusableSlotsAndSkipsRefusedModels)
{
    SlotMixState empty;
    const SlotMix m = stepBlendMix(empty, {0, 0, 0.0}, 128, {});
    EXPECT_EQ(m.gainEnd, 0.0);

    SlotMixState s = loaded(1, 0, 0.0, {1, 5, 0.0});
    s.gain = 0.0;
    s.refused[1] = 5;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(stepBlendMix(s, {1, 5, 0.0}, 128, {}).wantLoad);
    EXPECT_DOUBLE_EQ(s.gain, 0.75);
    // A new wanted model clears the refusal.
    EXPECT_TRUE(stepBlendMix(s, {1, 6, 0.0}, 128, {}).wantLoad);

    // A refused model in one slot does not keep the other, empty slot from being asked for.
    SlotMixState refusedB;
    refusedB.lastTarget = {1, 2, 0.0};
    refusedB.refused[1] = 2;
    const SlotMix first = stepBlendMix(refusedB, {1, 2, 0.0}, 128, {});
    EXPECT_TRUE(first.wantLoad);
    EXPECT_EQ(first.loadSlot, 0);

    SlotMixState held = loaded(1, 2, 0.0, {1, 2, 0.0});
    held.minPlay[0] = 1000;
    const SlotMix wait = stepBlendMix(held, {1, 2, 0.0}, 128, {});
    EXPECT_LT(wait.gainEnd, 1.0); // A has not played its hold yet
}

TEST(SlotMixer, BlendRetiresASilentSlotAndRevivesItOnChange)
{
    const SlotTarget target{1, 2, 1.0};
    SlotMixState s = loaded(1, 2, 1.0, target);
    SlotMixOptions options;
    options.releaseSamples = 1000;
    int calls = 0;
    while (! s.retired[0] && calls < 100)
    {
        stepBlendMix(s, target, 128, options);
        ++calls;
    }
    EXPECT_EQ(calls, 9); // retires once 1000 silent samples have run
    EXPECT_FALSE(s.retired[1]);
    stepBlendMix(s, {1, 2, 0.9}, 128, options);
    EXPECT_FALSE(s.retired[0]);
    EXPECT_EQ(s.played[0], 128);
}

TEST(SlotMixer, SwitchFadesOutSwitchesWhileSilentAndFadesIn)
{
    SlotMixOptions options;
    options.switchMode = true;
    options.fadeOutSamples = options.fadeInSamples = 720; // 15 ms at 48 kHz
    const SlotTarget target{1, 2, 1.0};
    SlotMixState s = loaded(1, 0, 0.0, {1, 0, 0.0});
    // B is silent and empty: its model is asked for at once while A still sounds.
    SlotMix m = stepSwitchMix(s, target, 128, options);
    EXPECT_TRUE(m.wantLoad);
    EXPECT_EQ(m.loadSlot, 1);
    EXPECT_EQ(m.loadModel, 2u);
    EXPECT_DOUBLE_EQ(m.mixEnd, 0.0);
    install(s, 1, 2);
    int fadeOut = 1;
    while (m.gainEnd > 0.0 && fadeOut < 20)
    {
        m = stepSwitchMix(s, target, 128, options);
        EXPECT_DOUBLE_EQ(m.mixEnd, 0.0); // the side changes only while silent
        ++fadeOut;
    }
    EXPECT_EQ(fadeOut, 6); // 720 samples in blocks of 128
    int fadeIn = 0;
    do
    {
        m = stepSwitchMix(s, target, 128, options);
        EXPECT_DOUBLE_EQ(m.mixStart, 1.0);
        EXPECT_GT(m.gainEnd, m.gainStart);
        ++fadeIn;
    } while (m.gainEnd < 1.0 && fadeIn < 20);
    EXPECT_TRUE(s.retired[0]);
    EXPECT_EQ(fadeIn, 6);
    EXPECT_EQ(m.gainRampSamples, 80); // lands 80 samples into the last block
}
