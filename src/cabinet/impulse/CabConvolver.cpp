/*
 * Wraps a partitioned convolver with protection against non-finite samples and with a drain for
 * the time the stage is off. process cleans the input, convolves in place and checks the result; a
 * bad result clears the convolver and starts a mute counted in samples. flush feeds silence until
 * drainRemaining runs out and then marks the stage idle, after which it does nothing until a new
 * impulse is flagged. That flag is set by the installing thread and consumed by flush.
 */
#include "cabinet/impulse/CabConvolver.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace selvaneamp::core
{
namespace
{
constexpr long long kMaxInt = INT_MAX;
} // namespace

bool CabConvolver::prepare(double sampleRate, int maxBlock, int numChannels)
{
    runChannels = std::clamp(numChannels, 1, 2);
    prepared = convolver.prepare(sampleRate, maxBlock, runChannels, kMaxImpulseSeconds);
    const auto scratch = static_cast<std::size_t>(std::max(maxBlock, 1));
    scratchA.assign(scratch, 0.0f);
    scratchB.assign(scratch, 0.0f);
    // The fallback keeps the mute and drain lengths positive when no valid rate was given.
    runRateHz = sampleRate > 0.0 ? sampleRate : kFallbackRate;
    drainRemaining = 0;
    muteRemaining = 0;
    idle = true;
    impulseChanged.store(false, std::memory_order_release);
    return prepared;
}

void CabConvolver::silence(float** p, int count, int numSamples)
{
    if (p == nullptr || numSamples <= 0)
        return;
    for (int c = 0; c < count; ++c)
        if (p[c] != nullptr)
            std::memset(p[c], 0, sizeof(float) * static_cast<std::size_t>(numSamples));
}

void CabConvolver::process(float** p, int numChannels, int numSamples, bool enabled)
{
    if (! enabled)
        return;
    // Forgets a drain that was under way: live audio is going in again, so the next flush has to
    // count a full one.
    drainRemaining = 0;
    const int count = p == nullptr ? 0 : std::clamp(numChannels, 0, runChannels);
    if (numSamples <= 0)
        return;

    // Muting works in whole blocks: with 100 samples left, a block of 512 is silenced entirely and
    // the counter ends at -412. The convolver still gets silence meanwhile, so its state moves on.
    if (muteRemaining >= 1)
    {
        feedSilence(numSamples);
        muteRemaining -= numSamples;
        silence(p, count, numSamples);
        return;
    }

    for (int c = 0; c < count; ++c)
    {
        if (p[c] == nullptr)
            continue;
        // One infinite or NaN input sample would spread through the convolver's history, so it
        // becomes silence first.
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite(p[c][i]))
                p[c][i] = 0.0f;
    }
    idle = false;

    float* pair[2] = {nullptr, nullptr};
    bool valid = count >= 1 && p[0] != nullptr;
    if (valid && count >= 2)
    {
        pair[0] = p[0];
        pair[1] = p[1];
        valid = p[1] != nullptr;
    }
    else if (valid)
    {
        pair[0] = p[0];
        pair[1] = scratchA.data();
        if (runChannels == 2)
        {
            // A mono block into a stereo run: the second result lands in scratch and is dropped.
            if (static_cast<int>(scratchA.size()) < numSamples)
                valid = false;
            else
                std::memset(scratchA.data(), 0, sizeof(float) * static_cast<std::size_t>(numSamples));
        }
    }

    if (! prepared || ! valid || ! convolver.process(pair, runChannels, numSamples))
    {
        silence(p, count, numSamples);
        return;
    }

    // Finite samples add exactly 0, so a single sum tests all channels without a branch for each
    // sample.
    float check = 0.0f;
    for (int c = 0; c < count; ++c)
        for (int i = 0; i < numSamples; ++i)
            check += p[c][i] - p[c][i];
    if (! (check == 0.0f)) // x - x is NaN for an infinite or NaN sample
    {
        const auto impulseSamples =
            std::lround(static_cast<double>(impulseSeconds.load(std::memory_order_acquire)) * runRateHz);
        // One block, the impulse's length and one sample: a block of 512 and 0.5 s at 48000 Hz
        // give 512 + 24000 + 1 = 24513.
        const long long mute = static_cast<long long>(scratchA.size()) + impulseSamples + 1;
        muteRemaining = static_cast<int>(std::min<long long>(mute, kMaxInt));
        // Overflowed spectra would outlast the mute in the larger partitions: start from silence.
        convolver.clearState();
        silence(p, count, numSamples);
    }
}

void CabConvolver::feedSilence(int numSamples)
{
    if (! prepared || numSamples <= 0 || static_cast<int>(scratchA.size()) < numSamples)
        return;
    const auto bytes = sizeof(float) * static_cast<std::size_t>(numSamples);
    // The convolver writes its result into these buffers, so they are zeroed before each use.
    std::memset(scratchA.data(), 0, bytes);
    std::memset(scratchB.data(), 0, bytes);
    float* pair[2] = {scratchA.data(), scratchB.data()};
    convolver.process(pair, runChannels, numSamples);
}

void CabConvolver::flush(int numSamples)
{
    if (numSamples <= 0)
        return;
    // The exchange takes the flag in every state, so one installation is answered once.
    const bool changed = impulseChanged.exchange(false, std::memory_order_acq_rel);
    if (idle)
    {
        if (! changed)
            return;
        // An idle stage holds no tail, so the drain just has to last until the new impulse has
        // taken over.
        idle = false;
        drainRemaining = tailLength();
    }
    else if (drainRemaining <= 0)
    {
        // First flush after live audio: at 48000 Hz this is 240000 + 4097 = 244097 samples.
        drainRemaining = static_cast<int>(std::ceil(runRateHz * kMaxImpulseSeconds)) + kDrainMargin;
    }
    else if (changed)
    {
        // Takes the longer of the two, so a late impulse cannot shorten a drain that still has an
        // old tail to empty.
        drainRemaining = std::max(drainRemaining, tailLength());
    }
    feedSilence(numSamples);
    drainRemaining -= numSamples;
    if (drainRemaining <= 0)
        idle = true;
}

int CabConvolver::tailLength() const
{
    // A staged impulse takes over after the spread stage has primed one partition and the crossfade
    // has run; both happen on silence while the stage is off.
    long long primed = 0;
    // Without a spread stage there is nothing to prime. With a block of 512, a partition offset of
    // 1024 and a crossfade of 256, the result is 512 + 1280 + 1 = 1793.
    const int tail = convolver.spreadStageIndex();
    if (tail >= 0)
        primed = convolver.partitionOffset(tail);
    const long long settle = std::min<long long>(primed + convolver.crossfadeSamples(), kMaxInt);
    return static_cast<int>(std::min<long long>(static_cast<long long>(scratchA.size()) + settle + 1, kMaxInt));
}
} // namespace selvaneamp::core
