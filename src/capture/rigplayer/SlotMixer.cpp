/*
 * Advances two model slots by one block of n samples, turning a wanted target into mix and gain
 * ramps and at most one load request. stepBlendMix lets both slots sound and slides the mix
 * between them, while stepSwitchMix fades the gain to zero, moves the mix to the chosen slot and
 * fades back in. Progress lives in the SlotMixState passed in, so a gain ramp starts where the
 * previous block's ended. While requested[] is set for either slot, no further load is asked for.
 */
#include "capture/rigplayer/SlotMixer.h"

#include <algorithm>
#include <cmath>

namespace vantrel::rigplayer
{
namespace
{
std::uint64_t wanted(const SlotTarget& t, int s)
{
    return s == 0 ? t.modelA : t.modelB;
}

// Puts a slot back in service with a play count of zero, so it must reach minPlay again before it
// counts as settled. Its refusal is forgotten too, so a model turned down earlier may be asked for
// again.
void restart(SlotMixState& st, int s)
{
    st.played[s] = 0;
    st.minPlay[s] = std::max<std::int64_t>(st.minPlay[s], 0);
    st.requested[s] = st.retired[s] = false;
    st.silentRun[s] = 0;
    st.pending[s] = st.refused[s] = 0;
}

// Stops exactly on the goal: 0.9 towards 1.0 with step 0.25 gives 1.0, not 1.15.
double moveTowards(double value, double goal, double step)
{
    if (goal > value)
        return std::min(goal, value + step);
    return std::max(goal, value - step);
}

// A refusal is dropped only for a slot whose wanted model differs, so moving the mix alone does
// not repeat a refused load. lastTarget must be stored after this call, because the comparison
// needs the old one.
bool targetChanged(SlotMixState& st, const SlotTarget& target)
{
    if (target == st.lastTarget)
        return false;
    for (int s = 0; s < 2; ++s)
        if (wanted(target, s) != wanted(st.lastTarget, s))
            st.refused[s] = 0;
    return true;
}

void countPlay(SlotMixState& st, int n, bool settled[2])
{
    for (int s = 0; s < 2; ++s)
    {
        // Only a slot with a model, no load outstanding and not retired gains play time. The block
        // is added before the test, so minPlay 512 with blocks of 256 settles in the second block.
        if (st.current[s] != 0 && ! st.requested[s] && ! st.retired[s])
            st.played[s] += n;
        settled[s] = ! st.retired[s] && st.played[s] >= st.minPlay[s];
    }
}
} // namespace

SlotMix stepBlendMix(SlotMixState& st, const SlotTarget& target, int n, const SlotMixOptions& options)
{
    SlotMix r;
    r.mixStart = st.mix;
    // Returning before the target is compared leaves a change to be noticed by the next block that
    // has samples.
    if (n < 1)
    {
        r.mixEnd = st.mix;
        return r;
    }
    const bool changed = ! (target == st.lastTarget);
    if (changed)
    {
        // A change of mix alone also revives retired slots, since they may be about to be heard.
        // This comes before countPlay, which skips retired slots.
        for (int s = 0; s < 2; ++s)
            if (st.retired[s])
                restart(st, s);
        targetChanged(st, target);
        st.lastTarget = target;
    }
    bool settled[2];
    countPlay(st, n, settled);
    bool unusable[2];
    for (int s = 0; s < 2; ++s)
        unusable[s] = st.current[s] == 0 || st.requested[s] || ! settled[s];

    double d = st.mix;
    // With no usable slot the mix holds still, and with one it heads there. With two, a slot
    // holding the wrong model is mixed out; if both are wrong the nearer end wins, so 0.3 goes to
    // 0 and slot 1 falls silent and can load.
    if (unusable[0] && unusable[1])
        d = st.mix;
    else if (unusable[1])
        d = 0.0;
    else if (unusable[0])
        d = 1.0;
    else if (st.current[0] == target.modelA)
        d = st.current[1] == target.modelB ? std::clamp(target.mix, 0.0, 1.0) : 0.0;
    else
        d = st.current[1] == target.modelB ? 1.0 : (st.mix <= 0.5 ? 0.0 : 1.0);

    // The step is per call, not per sample: at 0.25 a full move takes four blocks whatever n is.
    // The lower bound keeps the ramps moving for a zero step.
    const double step = std::clamp(options.step, 1e-9, 1.0);
    st.mix = std::clamp(moveTowards(st.mix, d, step), 0.0, 1.0);
    r.mixEnd = st.mix;

    // Taking the larger weight of both ends keeps a slot heard through the block in which it fades
    // out, so the gain is not raised too early.
    const bool heardA = std::max(1.0 - r.mixStart, 1.0 - r.mixEnd) > 0.0;
    const bool heardB = std::max(r.mixStart, r.mixEnd) > 0.0;
    const double gainTarget = (unusable[0] && heardA) || (unusable[1] && heardB) ? 0.0 : 1.0;
    r.gainStart = st.gain;
    st.gain = std::clamp(moveTowards(st.gain, gainTarget, step), 0.0, 1.0);
    r.gainEnd = st.gain;

    // Slot 0 is tried first, and the break leaves slot 1 to a later block. The weight comes from
    // the mix already moved, so a slot can load in the very block that takes it to zero.
    if (! st.requested[0] && ! st.requested[1])
        for (int s = 0; s < 2; ++s)
        {
            const double weight = s == 0 ? 1.0 - st.mix : st.mix;
            const std::uint64_t w = wanted(target, s);
            // An empty slot plays nothing that a load could cut; without this a refused model in one
            // slot would keep the other, still heard, from ever being asked for.
            const bool silent = weight <= 0.0 || st.current[s] == 0;
            if (silent && st.current[s] != w && w != 0 && w != st.refused[s])
            {
                r.wantLoad = true;
                r.loadSlot = s;
                r.loadModel = w;
                st.requested[s] = true;
                st.pending[s] = w;
                break;
            }
        }

    for (int s = 0; s < 2; ++s)
    {
        const std::uint64_t w = wanted(target, s);
        const double heard = s == 0 ? std::max(1.0 - r.mixStart, 1.0 - r.mixEnd) : std::max(r.mixStart, r.mixEnd);
        const bool holdsWanted = st.current[s] == w || w == 0 || w == st.refused[s];
        if (! changed && ! st.retired[s] && settled[s] && ! st.requested[s] && st.current[s] != 0 && holdsWanted &&
            heard <= 0.0)
        {
            // The run is tested before this block is added: releaseSamples 512 with blocks of 256
            // retires the slot in the third silent block. Zero turns release off.
            if (options.releaseSamples > 0 && st.silentRun[s] >= options.releaseSamples)
                st.retired[s] = true;
            st.silentRun[s] += n;
        }
        else
            st.silentRun[s] = 0;
    }
    return r;
}

SlotMix stepSwitchMix(SlotMixState& st, const SlotTarget& target, int n, const SlotMixOptions& options)
{
    SlotMix r;
    r.mixStart = st.mix;
    if (n < 1)
    {
        r.mixEnd = st.mix;
        return r;
    }
    if (targetChanged(st, target))
        st.lastTarget = target;

    int side = target.mix >= 0.5 ? 1 : 0;
    std::uint64_t t = wanted(target, side);
    // A refused model is not asked for again, so whatever is at hand plays instead: the model
    // still in this slot or, if it is empty, the other slot's. With both empty, t stays refused
    // and the load test below rejects it.
    if (t != 0 && t == st.refused[side])
    {
        if (st.current[side] == 0)
        {
            if (st.current[1 - side] != 0)
            {
                side = 1 - side;
                t = st.current[side];
            }
        }
        else
            t = st.current[side];
    }
    // Read before the gain moves, so the swap happens in the block after the one whose fade
    // reached zero.
    const bool faded = st.gain <= 0.0;

    for (int s = 0; s < 2; ++s)
    {
        if (st.requested[s])
        {
            st.played[s] = 0;
            continue;
        }
        if (st.current[s] == 0 || st.retired[s])
            continue;
        const bool holdsT = s == side && st.current[s] == t;
        const bool weightZero = s == 0 ? st.mix >= 1.0 : st.mix <= 0.0;
        // In silence, a slot that does not hold the model to be heard next is retired; while there
        // is sound, only one the mix shuts out is.
        if ((faded && ! holdsT) || (! faded && weightZero))
        {
            st.retired[s] = true;
            st.silentRun[s] = 0;
        }
    }
    if (faded && st.current[side] == t && st.retired[side])
        restart(st, side);

    bool settled[2];
    countPlay(st, n, settled);
    if (faded)
    {
        st.mix = side;
        r.mixStart = r.mixEnd = st.mix;
    }
    r.mixEnd = st.mix;

    const bool ready = st.mix == static_cast<double>(side) && t != 0 && st.current[side] == t && ! st.requested[side] &&
                       ! st.retired[side] && settled[side];
    const double goal = ready ? 1.0 : 0.0;
    const double distance = std::abs(goal - st.gain);
    const auto length =
        static_cast<double>(std::max<std::int64_t>(1, goal > st.gain ? options.fadeInSamples : options.fadeOutSamples));
    const double step = n / length;
    r.gainStart = st.gain;
    // When the goal lies within this block the ramp takes only its share: length 1000, gain 0.9
    // rising to 1 and n 256 give 100 samples. gainRampSamples stays 0 if the gain is already there
    // or the ramp goes on past the block.
    if (distance <= step)
    {
        if (distance > 0.0)
            r.gainRampSamples = static_cast<int>(std::clamp<long>(std::lround(length * distance), 1, n));
        st.gain = goal;
    }
    else
        st.gain = moveTowards(st.gain, goal, step);
    r.gainEnd = st.gain;

    // Loading need not wait for silence when the mix shuts this slot out and it has no live model,
    // since the other slot can go on sounding.
    const bool sideInaudible = side == 0 ? st.mix >= 1.0 : st.mix <= 0.0;
    const bool noLiveModel = st.current[side] == 0 || st.retired[side];
    if (! st.requested[0] && ! st.requested[1] && t != 0 && st.current[side] != t && t != st.refused[side] &&
        (faded || (sideInaudible && noLiveModel)))
    {
        r.wantLoad = true;
        r.loadSlot = side;
        r.loadModel = t;
        st.requested[side] = true;
        st.pending[side] = t;
        st.retired[side] = false;
        st.played[side] = 0;
    }
    return r;
}
} // namespace vantrel::rigplayer
