/*
 * Runs its own copy of the chorus's rate glide and phase, and posts the phase once per hop into a
 * ring that is read without locks. prepare() must come first, as it sets the hop length and the
 * glide. advance() works through a block in pieces that end at hop boundaries, so the spacing of
 * the posts doesn't depend on block size. read() checks the slot's sequence number before and
 * after copying.
 */
#include "dsp/ChorusPhaseFeed.h"

#include "dsp/Chorus.h"

#include <algorithm>
#include <cmath>

namespace selvaneamp::core
{
namespace
{
constexpr double kFallbackRate = 48000.0;
constexpr double kGlideSeconds = 0.05;
constexpr double kHopSeconds = 0.005;
constexpr double kSnap = 1e-12;
} // namespace

void ChorusPhaseFeed::prepare(double sampleRate, const Chorus& chorus)
{
    rate = sampleRate > 0.0 ? sampleRate : kFallbackRate;
    base = std::exp(-1.0 / (kGlideSeconds * rate));
    hop = static_cast<std::int32_t>(std::max(1L, std::lround(kHopSeconds * rate)));
    hopPos = 0;
    phase = 0.0;
    posted = false;
    waking = false;
    rateNow = chorus.rateHz;
}

void ChorusPhaseFeed::advance(const Chorus& chorus, bool restart, int samples, bool post) noexcept
{
    if (samples <= 0)
        return;
    const double target = chorus.rateHz;
    if (restart && ! (chorus.mix > 0.0f))
    {
        // An idle chorus starts its LFO from 0 at its rate when it wakes; so does the next advance,
        // and the picture stays in time after every wake-up, not only the first.
        waking = true;
        return;
    }
    if (restart || waking)
    {
        phase = 0.0;
        posted = false;
        rateNow = target;
        waking = false;
    }
    int remaining = samples;
    while (remaining > 0)
    {
        const int p = std::min(hop - hopPos, remaining);
        // Closed form of p one-sample glide steps: the gap to the target shrinks by base each
        // sample, so its share of the phase is the geometric sum base * e * (1 - base^p) / (1 -
        // base). With no gap, 240 samples at 0.5 Hz and a rate of 48000 add 0.0025.
        const double o = std::pow(base, p);
        const double e = rateNow - target;
        phase += (p * target + (e == 0.0 ? 0.0 : base * e * (1.0 - o) / (1.0 - base))) / rate;
        phase -= std::floor(phase);
        const double left = o * e;
        rateNow = std::fabs(left) < kSnap ? target : target + left;
        hopPos += p;
        remaining -= p;
        if (hopPos < hop)
            continue;
        hopPos = 0;
        if (! post)
        {
            // The next post is then marked as not continuous, since at least one hop went
            // unposted.
            posted = false;
            continue;
        }
        const std::uint32_t number = writeCount.load(std::memory_order_relaxed);
        Entry& entry = entries[number % kEntries];
        entry.sequence.store(0, std::memory_order_relaxed);
        // Release stores: a reader that sees any of them also sees the sequence cleared above.
        entry.phase.store(static_cast<float>(phase), std::memory_order_release);
        entry.continuous.store(posted ? 1 : 0, std::memory_order_release);
        entry.sequence.store(number + 1, std::memory_order_release);
        writeCount.store(number + 1, std::memory_order_release);
        posted = true;
    }
}

bool ChorusPhaseFeed::read(std::uint32_t number, Post& out) const noexcept
{
    const Entry& entry = entries[number % kEntries];
    const std::uint32_t before = entry.sequence.load(std::memory_order_acquire);
    if (before != number + 1)
        return false;
    const float p = entry.phase.load(std::memory_order_acquire);
    const std::int32_t c = entry.continuous.load(std::memory_order_acquire);
    // A changed number means the writer cleared or reused the slot during the copy, so the two
    // values may not belong together.
    if (entry.sequence.load(std::memory_order_relaxed) != before)
        return false;
    out.phase = p;
    out.continuous = c != 0;
    return true;
}
} // namespace selvaneamp::core
