/*
 * Sets up the audio path for a rate, block size and channel count, then runs caller buffers
 * through it in place. Each chunk splits into a clean copy and a wet signal; the wet signal passes
 * the first curve stage, feeds two model slots, is combined into one, passes the second curve
 * stage and is blended with the clean copy. Control changes arrive through atomics: one-off events
 * are taken with exchange so they act once, while targets are re-read per chunk and mostly
 * approached by ramps. Preparation must succeed before processing accepts audio, and the two must
 * not overlap, because they share plain, unlocked state.
 */
#include "capture/rigplayer/RigPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantrel::rigplayer
{
namespace
{
constexpr double kMinRate = 1000.0;
constexpr double kMaxRate = 768000.0;
constexpr double kConvolverSeconds = 0.1;
constexpr double kSwitchFadeSeconds = 0.015;
constexpr double kAlignFadeSeconds = 0.01;
// Longest run of samples the band filters process before their states are checked for non-finite
// and vanishingly small values.
constexpr int kBandPeriod = 64;
// Marks an install word as filled. Without the bit, an install with key 0, delay 0 and hold 0
// would look the same as an empty word.
constexpr std::uint64_t kInstallValid = 1ull << 63;

} // namespace

// Returns false for a channel count other than 1 or 2, or when a convolver refuses its setup.
// Either way prepared stays false, so process rejects calls until a later prepare succeeds. An
// unusable rate is not an error: NaN, infinity or 500 Hz all fall back to kRunRate.
bool RigPlayer::prepare(double rate, int maxBlock, int numChannels)
{
    prepared = false;
    sampleRate = std::isfinite(rate) && rate >= kMinRate && rate <= kMaxRate ? rate : kRunRate;
    blockSize = std::max(1, maxBlock);
    if (numChannels != 1 && numChannels != 2)
        return false;
    channels = numChannels;
    for (auto& f : passFilters)
    {
        f.clear();
        f.sectionCount = 0;
    }
    passPlacement[0] = passPlacement[1] = 0;
    // Forces process to redesign the pass filters on its first chunk. Their settings may be
    // unchanged, so the version number alone would not show that the sample rate is new.
    filtersDirty = true;
    // At 48000 Hz this gives 96000 release samples, and below it 720 switch fade and 480 alignment
    // fade samples. The fades are held to at least one sample.
    releaseSamples = kReleaseSeconds > 0.0 ? std::llround(kReleaseSeconds * sampleRate) : 0;
    switchFadeSamples = std::max<std::int64_t>(1, std::llround(sampleRate * kSwitchFadeSeconds));
    for (auto& s : idleStages)
        s.prepare(sampleRate, blockSize, channels);
    for (auto& s : variantStages)
        s->prepare(sampleRate, blockSize, channels);
    for (auto* c : {&preConvolver, &postConvolver, &blendConvolver})
        if (! c->prepare(sampleRate, blockSize, channels, kConvolverSeconds))
            return false;
    cleanDelay.prepare(channels, blockSize, DelayLine::delayCapacityFor(sampleRate));
    alignFadeSamples = std::max(1, static_cast<int>(sampleRate * kAlignFadeSeconds));
    output.prepare(sampleRate, blockSize, channels);
    // Taken after output.prepare and before rebuildAlignment below, so the alignment is rebuilt
    // with the limit of the newly prepared output stage.
    maxAlignDelay = output.maxDelay;
    alignScratch.assign(static_cast<std::size_t>(blockSize), 0.0f);
    for (int c = 0; c < 2; ++c)
    {
        slotBBuffers[static_cast<std::size_t>(c)].assign(static_cast<std::size_t>(blockSize), 0.0f);
        cleanBuffers[static_cast<std::size_t>(c)].assign(static_cast<std::size_t>(blockSize), 0.0f);
        spareBuffers[static_cast<std::size_t>(c)].assign(static_cast<std::size_t>(blockSize), 0.0f);
    }
    // Starts as if the input had been silent indefinitely; the first non-zero sample in process
    // sets the count back to 0.
    silentSamples.store(kSilentSaturation);
    resetBandState();
    // With no active bands, the next set process picks up counts entirely as new bands, which
    // start on their target coefficients instead of gliding from ones designed for the old rate.
    for (auto& g : bandGroups)
        g.active = BandSet{};
    // Current gains jump to their targets here, so the first chunk does not ramp from values left
    // by an earlier run.
    inputGain.current = inputGainTarget.load();
    outputGain.current = outputGainTarget.load();
    variantGain.current = variantGainTarget.load();
    for (int s = 0; s < kSlots; ++s)
        slotTrim[s].current = slotTrimTarget[s].load();
    dryGainCurrent = dryGainTarget.load();
    wetGainCurrent = wetGainTarget.load();
    if (output.amountNow() > 0.0f)
        output.start(true);
    else
        output.running = output.active = false;
    prepared = true;

    // The rebuilds come last because the rate, block size, delay limit and convolvers they may
    // draw on are now in place.
    rebuildAlignment();
    refreshModelDelays();
    rebuildStageIr(0);
    rebuildStageIr(1);
    rebuildBands(0);
    rebuildBands(1);
    rebuildMinimumPhaseFir();
    return true;
}

// Wipes audio history only: filter states, alignment lines, output stage and scratch buffers. Band
// coefficients and the active sets stay, and a glide under way is ended. Setting lastChannelCount
// to 0 keeps the next process call from seeing a drop in channels.
void RigPlayer::resetBandState()
{
    for (auto& a : align)
        a.clear();
    for (auto& g : bandGroups)
    {
        for (auto& b : g.bands)
        {
            b.glideLength = b.glidePos = 0;
            for (auto& c : b.channel)
                c.s1 = c.s2 = 0.0f;
        }
        g.period = 0;
    }
    lastChannelCount = 0;
    output.reset();
    for (auto* list : {&slotBBuffers, &cleanBuffers, &spareBuffers})
        for (auto& b : *list)
            std::fill(b.begin(), b.end(), 0.0f);
    std::fill(alignScratch.begin(), alignScratch.end(), 0.0f);
}

// Runs the pass filters assigned to one point of the chain: process asks for 1 ahead of the models
// and 2 after the blend. A filter with placement 0 matches neither call and is bypassed.
void RigPlayer::applyPassFilters(int placement, float** ch, int numChannels, int n)
{
    for (int g = 0; g < 2; ++g)
        if (passPlacement[g] == placement)
            passFilters[g].process(ch, std::min(numChannels, 2), n);
}

// Filters in place through the group's active bands in series, over every prepared channel and not
// just those the caller passed, so ch needs a valid pointer for each. Coefficients glide linearly,
// sample by sample, when a band's target changes.
void RigPlayer::applyBands(int group, float** ch, int n)
{
    auto& g = bandGroups[static_cast<std::size_t>(group)];
    const int count = g.active.count;
    if (count <= 0)
        return;
    for (int i = 0; i < count; ++i)
    {
        auto& b = g.bands[static_cast<std::size_t>(i)];
        const BiquadCoeffs& wanted = g.active.bands[static_cast<std::size_t>(i)];
        // A new target restarts the glide from the coefficients reached so far, so a change in the
        // middle of a glide continues without a jump. A glide length of 0 makes the band use the
        // target at once.
        if (! (wanted == b.target))
        {
            b.previous = b.current;
            b.target = wanted;
            b.glideLength = bandGlideSamples(b.previous, wanted, sampleRate);
            b.glidePos = 0;
        }
    }
    int done = 0;
    while (done < n)
    {
        // Chunks end on period boundaries that carry over between calls. With period at 50 and n =
        // 100, the chunks are 14, 64 and 22 samples, and period ends at 22.
        const int m = std::min(n - done, kBandPeriod - g.period);
        for (int i = 0; i < count; ++i)
        {
            auto& b = g.bands[static_cast<std::size_t>(i)];
            const bool gliding = b.glidePos < b.glideLength;
            for (int c = 0; c < channels; ++c)
            {
                auto& st = b.channel[c];
                float* x = ch[c] + done;
                double s1 = st.s1, s2 = st.s2;
                BiquadCoeffs k = gliding ? st.k : b.target;
                for (int j = 0; j < m; ++j)
                {
                    // Once the glide runs out inside a chunk, k keeps its last value. With length
                    // 100, position 64 and m = 64, the first 36 samples interpolate, the 36th with
                    // f = 1, and the other 28 use the coefficients reached.
                    if (gliding && b.glidePos + j < b.glideLength)
                    {
                        const double f = static_cast<double>(b.glidePos + j + 1) / b.glideLength;
                        k.b0 = b.previous.b0 + (b.target.b0 - b.previous.b0) * f;
                        k.b1 = b.previous.b1 + (b.target.b1 - b.previous.b1) * f;
                        k.b2 = b.previous.b2 + (b.target.b2 - b.previous.b2) * f;
                        k.a1 = b.previous.a1 + (b.target.a1 - b.previous.a1) * f;
                        k.a2 = b.previous.a2 + (b.target.a2 - b.previous.a2) * f;
                    }
                    const double in = x[j];
                    // Transposed direct form II with a0 taken as 1: s1 and s2 carry the two
                    // delayed sums. The arithmetic is in double, but the states are kept as float
                    // between chunks.
                    const double y = k.b0 * in + s1;
                    s1 = k.b1 * in - k.a1 * y + s2;
                    s2 = k.b2 * in - k.a2 * y;
                    x[j] = static_cast<float>(y);
                }
                st.k = k;
                st.s1 = static_cast<float>(s1);
                st.s2 = static_cast<float>(s2);
            }
            if (gliding)
            {
                b.glidePos = std::min(b.glideLength, b.glidePos + m);
                // Channel 0 can speak for both, since the channels interpolate between the same
                // endpoints at the same positions. glidePos moves only after the channel loop, so
                // each channel sees the same part of the glide.
                b.current = b.channel[0].k;
            }
            else
            {
                b.current = b.target;
                b.channel[0].k = b.channel[1].k = b.target;
            }
        }
        done += m;
        g.period = (g.period + m) % kBandPeriod;
        // A NaN or infinity in a state would feed back into every later sample, so both states are
        // zeroed. Tiny values are flushed to keep decaying tails out of slow denormal arithmetic.
        if (g.period == 0 || done == n)
            for (int i = 0; i < count; ++i)
                for (auto& st : g.bands[static_cast<std::size_t>(i)].channel)
                {
                    if (! std::isfinite(st.s1) || ! std::isfinite(st.s2))
                        st.s1 = st.s2 = 0.0f;
                    if (std::abs(st.s1) < 1e-15f)
                        st.s1 = 0.0f;
                    if (std::abs(st.s2) < 1e-15f)
                        st.s2 = 0.0f;
                }
    }
}

// Returns false without touching the audio when the call is refused. It also returns false when a
// convolver or model stage fails, but then the rest of the chain still runs and the buffer is
// still written. Zero samples is a valid, empty call.
bool RigPlayer::process(float** io, int numChannels, int numSamples)
{
    // Counted before any stage or table pointer is loaded and before any early return, so refused
    // and empty calls advance it too.
    retireGeneration.fetch_add(1);
    if (numChannels < 0 || numSamples < 0 || ! prepared || io == nullptr || numChannels > channels)
        return false;
    if (numSamples == 0)
        return true;
    bool ok = true;

    // Channels that drop out lose their delay history here, so they do not replay old audio if the
    // caller brings them back.
    if (numChannels < lastChannelCount)
        for (int c = numChannels; c < lastChannelCount; ++c)
        {
            if (c < 2)
            {
                align[0].clearChannel(c);
                align[1].clearChannel(c);
            }
            output.clearChannel(c);
        }
    lastChannelCount = numChannels;

    for (int o = 0; o < numSamples;)
    {
        // Scratch buffers hold blockSize samples, so longer input is split: 1200 samples with a
        // block size of 512 run as 512, 512 and 176.
        const int n = std::min(numSamples - o, blockSize);
        float* work[2]{};
        float* slotB[2]{slotBBuffers[0].data(), slotBBuffers[1].data()};
        float* clean[2]{cleanBuffers[0].data(), cleanBuffers[1].data()};
        for (int c = 0; c < channels; ++c)
        {
            // Channels that are missing or null get a zeroed spare buffer. The bands and
            // convolvers run over all prepared channels and so always have a valid pointer.
            if (c < numChannels && io[c] != nullptr)
                work[c] = io[c] + o;
            else
            {
                work[c] = spareBuffers[static_cast<std::size_t>(c)].data();
                std::fill(work[c], work[c] + n, 0.0f);
            }
        }

        // Band sets published by the message thread.
        for (int group = 0; group < 2; ++group)
        {
            auto& g = bandGroups[static_cast<std::size_t>(group)];
            const int staged = g.pending.exchange(-1, std::memory_order_acq_rel);
            if (staged < 0)
                continue;
            const BandSet& set = g.pool[static_cast<std::size_t>(staged)];
            // Only bands beyond the old count start directly on their coefficients with empty
            // states. Going from 3 to 5 bands, indices 3 and 4 start here, while 0 to 2 keep their
            // states and glide in applyBands.
            for (int i = g.active.count; i < set.count; ++i)
            {
                auto& b = g.bands[static_cast<std::size_t>(i)];
                b.current = b.previous = b.target = set.bands[static_cast<std::size_t>(i)];
                b.glideLength = b.glidePos = 0;
                for (auto& st : b.channel)
                {
                    st.k = b.target;
                    st.s1 = st.s2 = 0.0f;
                }
            }
            g.active = set;
            // Released only after the set has been copied. The release order makes the copy
            // complete before the message thread can see the pool entry as free and overwrite it.
            g.inUse[static_cast<std::size_t>(staged)].store(0, std::memory_order_release);
        }

        inputGain.apply(inputGainTarget.load(std::memory_order_relaxed), work, numChannels, n, sampleRate);

        // Rig pass filters.
        const std::uint32_t version = filterVersion.load(std::memory_order_acquire);
        // The version is read with acquire ahead of the relaxed settings, so a writer must store
        // the settings first and change the version last.
        if (version != appliedFilterVersion || filtersDirty)
        {
            filtersDirty = false;
            appliedFilterVersion = version;
            for (int g = 0; g < 2; ++g)
            {
                passFilters[g].design(g == 0, filterHz[g].load(std::memory_order_relaxed),
                                      filterOrder[g].load(std::memory_order_relaxed), sampleRate);
                int placement = filterPlacement[g].load(std::memory_order_relaxed);
                if (passFilters[g].sectionCount == 0)
                    placement = 0;
                // A filter that was off has not followed the signal, so its old state is dropped
                // before it comes back in.
                if (passPlacement[g] == 0 && placement != 0)
                    passFilters[g].clear();
                passPlacement[g] = placement;
            }
        }
        applyPassFilters(1, work, numChannels, n);

        // Clean copy, lined up with the models' conversion latency.
        nam::NamStage* stageA = slotStage[0].load();
        // Both pointers are used without a null check, so each slot must hold a stage at all
        // times, even with no model. The clean copy waits for the slower one: latencies of 0 and
        // 32 delay it by 32 samples.
        nam::NamStage* stageB = slotStage[1].load();
        for (int c = 0; c < channels; ++c)
            std::memcpy(clean[c], work[c], sizeof(float) * static_cast<std::size_t>(n));
        cleanDelay.process(clean, channels, n, std::max(stageA->latencySamples(), stageB->latencySamples()));
        for (int c = 0; c < channels; ++c)
            std::memcpy(clean[c], cleanDelay.output(c), sizeof(float) * static_cast<std::size_t>(n));

        // Kept in a local because the exchange clears the request, while both the output stage
        // here and the slot mixer below have to act on it.
        const bool flush = flushRequest.exchange(false);
        if (output.running && flush)
            output.reset();
        // Starting comes before writeClean, so an output stage switched on in this chunk already
        // receives this chunk's clean audio.
        if (! output.running && output.amountNow() > 0.0f)
            output.start(false);
        if (output.running)
            output.writeClean(clean, channels, n);

        applyBands(0, work, n);
        // The call stands left of the && on purpose: after an earlier failure, the reverse order
        // would skip the processing itself. The same holds for the stages and convolvers below.
        if (! noPreImpulse.load(std::memory_order_relaxed))
            ok = preConvolver.process(work, channels, n) && ok;

        variantGain.apply(variantGainTarget.load(std::memory_order_relaxed), work, numChannels, n, sampleRate);

        bool allZero = true;
        for (int c = 0; c < numChannels && allZero; ++c)
            for (int i = 0; i < n; ++i)
                if (work[c][i] != 0.0f || std::isnan(work[c][i]))
                {
                    allZero = false;
                    break;
                }
        // Measures silence at the point where the signal enters the slots. The cap of 2^61 - 1
        // leaves ample room to add n without overflowing 64 bits.
        silentSamples.store(allZero ? std::min(silentSamples.load(std::memory_order_relaxed) + n, kSilentSaturation)
                                    : 0,
                            std::memory_order_relaxed);

        // The mixer state is reset before the block is lifted, so no request from the old state
        // can follow. The exchange changes only the blocked marker and leaves any other value
        // alone.
        if (flush)
        {
            slotMix = SlotMixState{};
            std::uint64_t blocked = kActivationBlocked;
            pendingActivation.compare_exchange_strong(blocked, 0);
        }

        // One bit per slot: 1 cancels slot 0, 2 cancels slot 1, 3 both. The pending key is copied
        // to refused before it is cleared.
        const int cancel = cancelRequest.exchange(0);
        for (int s = 0; s < kSlots; ++s)
            if (cancel & (1 << s))
            {
                slotMix.refused[s] = slotMix.pending[s];
                slotMix.pending[s] = 0;
                slotMix.requested[s] = false;
            }

        for (int s = 0; s < kSlots; ++s)
        {
            const std::uint64_t word = installWord[s].exchange(0, std::memory_order_acquire);
            if ((word & kInstallValid) == 0)
                continue;
            // Layout: key in bits 0 to 31, delay in 32 to 39, hold in 40 to 62, valid flag in 63.
            // Delay is therefore limited to 255 and hold to 8388607 samples.
            const std::uint64_t model = word & 0xffffffffu;
            const int d = static_cast<int>((word >> 32) & 0xff);
            const std::int64_t hold = static_cast<std::int64_t>((word >> 40) & 0x7fffff);
            appliedDelay[s] = d; // the clamped delay: the unclamped one would start a needless fade
            // Writing the same delay into the slot's delay word makes the delay loop further down
            // find nothing to change in this chunk, unless a newer word arrives.
            slotDelayWord[s].store(static_cast<std::uint32_t>(d) | (model << 32), std::memory_order_relaxed);
            align[s].clear();
            align[s].setDelay(d, 0);
            if (output.running)
            {
                output.clearSlot(s, d);
                output.align[static_cast<std::size_t>(s)].setDelay(d, 0);
            }
            slotMix.current[s] = model;
            slotMix.played[s] = 0;
            slotMix.minPlay[s] = std::max<std::int64_t>(hold, 0);
            slotMix.requested[s] = slotMix.retired[s] = false;
            slotMix.silentRun[s] = 0;
            slotMix.pending[s] = slotMix.refused[s] = 0;
        }

        // The low half holds the first key and the high half the second, so 7 | (9 << 32) asks for
        // models 7 and 9.
        const std::uint64_t wantedPair = targetModels.load(std::memory_order_acquire);
        const SlotTarget target{wantedPair & 0xffffffffu, wantedPair >> 32, targetMix.load(std::memory_order_relaxed)};
        const bool switching = switchMode.load(std::memory_order_relaxed);
        const SlotMixOptions options{0.25, releaseSamples, switching, switchFadeSamples, switchFadeSamples};
        const SlotMix mix =
            switching ? stepSwitchMix(slotMix, target, n, options) : stepBlendMix(slotMix, target, n, options);
        audible.store(mix.gainEnd > 0.0, std::memory_order_relaxed);
        for (int s = 0; s < kSlots; ++s)
            slotModel[s].store(slotMix.current[s], std::memory_order_relaxed);

        for (int s = 0; s < kSlots; ++s)
        {
            slotRetired[s].store(slotMix.retired[s], std::memory_order_relaxed);
            // Acts only on the chunk where a slot becomes retired. Its histories are emptied once,
            // so the slot does not bring back old audio when it runs again.
            if (slotMix.retired[s] && ! slotMix.retiredSeen[s])
            {
                align[s].clearChannel(0);
                align[s].clearChannel(1);
                align[s].settleAt(align[s].requested);
                if (output.running)
                    output.clearSlot(s, output.align[static_cast<std::size_t>(s)].requested);
            }
            slotMix.retiredSeen[s] = slotMix.retired[s];
        }

        for (int s = 0; s < kSlots; ++s)
        {
            const std::uint64_t word = slotDelayWord[s].load(std::memory_order_acquire);
            const int d = std::clamp(static_cast<int>(static_cast<std::int32_t>(word & 0xffffffffu)), 0, kMaxSlotDelay);
            const std::uint64_t model = word >> 32;
            // A new delay is applied at once if the slot has no weight across the chunk, and faded
            // in if it is heard and the word names the model it plays. Otherwise appliedDelay
            // stays as it is, and the change is tried again on the next chunk.
            if (d == appliedDelay[s])
                continue;
            const double w0 = s == 0 ? 1.0 - mix.mixStart : mix.mixStart;
            const double w1 = s == 0 ? 1.0 - mix.mixEnd : mix.mixEnd;
            if (w0 <= 0.0 && w1 <= 0.0)
            {
                align[s].clear();
                align[s].setDelay(d, 0);
                if (output.running)
                {
                    output.clearSlot(s, d);
                    output.align[static_cast<std::size_t>(s)].setDelay(d, 0);
                }
                appliedDelay[s] = d;
            }
            else if (slotMix.current[s] != 0 && slotMix.current[s] == model)
            {
                align[s].setDelay(d, alignFadeSamples);
                if (output.running)
                    output.align[static_cast<std::size_t>(s)].setDelay(d, alignFadeSamples);
                appliedDelay[s] = d;
            }
        }
        mixPosition.store(static_cast<float>(mix.mixEnd), std::memory_order_relaxed);

        // In switch mode a slot also needs a model and no outstanding request to run. In blend
        // mode only retirement stops it.
        const bool runA = ! slotMix.retired[0] && ! (switching && (slotMix.current[0] == 0 || slotMix.requested[0]));
        const bool runB = ! slotMix.retired[1] && ! (switching && (slotMix.current[1] == 0 || slotMix.requested[1]));
        SlotCombine combine{mix.mixStart, mix.mixEnd, mix.gainStart, mix.gainEnd, mix.gainRampSamples, runA, runB};
        combine.aOnly = ! runB && mix.mixStart <= 0.0 && mix.mixEnd <= 0.0;
        combine.bOnly = ! runA && mix.mixStart >= 1.0 && mix.mixEnd >= 1.0;
        combine.mute = switching && mix.gainStart <= 0.0 && mix.gainEnd <= 0.0;

        // Slot B's input has to be copied before slot 0's trim and model alter work in place.
        if (runB)
            for (int c = 0; c < numChannels; ++c)
                std::memcpy(slotB[c], work[c], sizeof(float) * static_cast<std::size_t>(n));
        const bool trims = useSlotTrims.load(std::memory_order_relaxed);
        if (runA)
            slotTrim[0].apply(trims ? slotTrimTarget[0].load(std::memory_order_relaxed) : 1.0f, work, numChannels, n,
                              sampleRate);
        if (runB)
            slotTrim[1].apply(trims ? slotTrimTarget[1].load(std::memory_order_relaxed) : 1.0f, slotB, numChannels, n,
                              sampleRate);
        const bool level = applyModelLevel.load(std::memory_order_relaxed);
        ok = stageA->process(work, runA ? numChannels : 0, n, level) && ok;
        ok = stageB->process(slotB, runB ? numChannels : 0, n, level) && ok;

        // The request packs key and slot as key * 2 + slot, so model 5 for slot 1 becomes 11. It
        // is stored only over 0, which leaves an unanswered request or the blocked marker
        // untouched.
        if (mix.wantLoad)
        {
            std::uint64_t expected = 0;
            pendingActivation.compare_exchange_strong(expected,
                                                      mix.loadModel * 2 + static_cast<std::uint64_t>(mix.loadSlot));
        }

        for (int c = 0; c < numChannels; ++c)
        {
            if (runA)
                align[0].process(c, work[c], n, alignScratch.data());
            if (runB)
                align[1].process(c, slotB[c], n, alignScratch.data());
            combineSlots(work[c], slotB[c], n, combine);
        }
        // Each line moves on once, after all channels have been handled, because its position is
        // shared between them. Slots that did not run advance too.
        align[0].advance(n);
        align[1].advance(n);

        if (output.running)
        {
            const AlignmentTable* table = publishedTable.load(std::memory_order_acquire);
            bool invert[2]{};
            float coeffs[2][2]{{1.0f, 1.0f}, {1.0f, 1.0f}};
            const bool blendInverted = blendInvert.load(std::memory_order_relaxed);
            for (int s = 0; s < kSlots; ++s)
            {
                const std::uint64_t model = slotMix.current[s];
                int delay = 0;
                bool inverted = false;
                // Keys count from 1, so model 3 uses delay entry 2 and coefficients 4 and 5. Key
                // 0, a key above the capacity or a missing table leaves no delay, no inversion and
                // unit coefficients.
                if (table != nullptr && model >= 1 && model <= table->capacity)
                {
                    delay = table->delay[model - 1].load(std::memory_order_relaxed);
                    inverted = table->invert[model - 1].load(std::memory_order_relaxed);
                    coeffs[s][0] = table->coeff[2 * (model - 1)].load(std::memory_order_relaxed);
                    coeffs[s][1] = table->coeff[2 * (model - 1) + 1].load(std::memory_order_relaxed);
                }
                // Acts as an exclusive or: a model inversion and a blend inversion cancel each
                // other.
                invert[s] = inverted != blendInverted;
                const double w0 = s == 0 ? 1.0 - mix.mixStart : mix.mixStart;
                const double w1 = s == 0 ? 1.0 - mix.mixEnd : mix.mixEnd;
                const bool heard = (w0 > 0.0 || w1 > 0.0) && ! (mix.gainStart <= 0.0 && mix.gainEnd <= 0.0);
                output.requestSlotDelay(s, std::clamp(delay, 0, output.maxDelay), static_cast<std::int64_t>(model),
                                        heard);
            }
            output.processSlots(numChannels, n, combine, invert, coeffs);
        }

        applyBands(1, work, n);
        if (! noPostImpulse.load(std::memory_order_relaxed))
            ok = postConvolver.process(work, channels, n) && ok;

        if (blendOn.load(std::memory_order_relaxed))
        {
            if (! noBlendImpulse.load(std::memory_order_relaxed))
                ok = blendConvolver.process(clean, channels, n) && ok;
            const float wetEnd =
                smoothedEnd(wetGainCurrent, wetGainTarget.load(std::memory_order_relaxed), n, sampleRate);
            const float dryEnd =
                smoothedEnd(dryGainCurrent, dryGainTarget.load(std::memory_order_relaxed), n, sampleRate);
            // n is at least 1 here, so the division is defined. Counting k from 1 lands the last
            // sample on the end value: from 0.2 to 0.6 over 4 samples gives 0.3, 0.4, 0.5 and 0.6.
            const float wetStep = (wetEnd - wetGainCurrent) / static_cast<float>(n);
            const float dryStep = (dryEnd - dryGainCurrent) / static_cast<float>(n);
            for (int c = 0; c < channels; ++c)
            {
                for (int i = 0; i < n; ++i)
                {
                    const float k = static_cast<float>(i + 1);
                    work[c][i] =
                        (wetGainCurrent + k * wetStep) * work[c][i] + (dryGainCurrent + k * dryStep) * clean[c][i];
                }
                // The output stage's own slot signal gets the same ramps and clean signal as work,
                // so the two stay matched when mixInto joins them.
                if (output.running)
                {
                    float* staged = output.slotOutput(c);
                    for (int i = 0; i < n; ++i)
                    {
                        const float k = static_cast<float>(i + 1);
                        staged[i] =
                            (wetGainCurrent + k * wetStep) * staged[i] + (dryGainCurrent + k * dryStep) * clean[c][i];
                    }
                }
            }
            // Updated only after the channel loop; doing it inside would start the second
            // channel's ramp at the end value.
            wetGainCurrent = wetEnd;
            dryGainCurrent = dryEnd;
            blendDryGain.store(dryGainCurrent, std::memory_order_relaxed);
            blendWetGain.store(wetGainCurrent, std::memory_order_relaxed);
        }

        // Joined before the late pass filters and the output gain, so both also act on what the
        // output stage adds.
        if (output.running)
            output.mixInto(work, numChannels, n);
        applyPassFilters(2, work, numChannels, n);
        outputGain.apply(outputGainTarget.load(std::memory_order_relaxed), work, numChannels, n, sampleRate);
        o += n;
    }
    return ok;
}
} // namespace vantrel::rigplayer
