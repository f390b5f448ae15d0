/*
 * Delays up to two channels through ring buffers that share one write position, and lets the rings
 * grow while audio keeps running. requestLength zeroes the spares and publishes their size in
 * pendingLength; the next process call takes them over in growIfPosted, and the 0 it stores there
 * hands the spares back. process then runs advance once for each ring and moves writePosition
 * after both, because both must work from the same position.
 */
#include "cabinet/impulse/BypassWire.h"

#include <algorithm>
#include <cstring>

namespace selvaneamp::core
{
void BypassWire::setLength(int newLength)
{
    const int l = std::clamp(newLength, 0, kMaxLength);
    for (auto& h : history)
        h.assign(static_cast<std::size_t>(l), 0.0f);
    for (auto& h : spareHistory)
        h.assign(static_cast<std::size_t>(l), 0.0f);
    recent.assign(static_cast<std::size_t>(l), 0.0f);
    spareRecent.assign(static_cast<std::size_t>(l), 0.0f);
    writePosition = 0;
    length.store(l, std::memory_order_release);
    pendingLength.store(0, std::memory_order_release);
    overflow.store(false, std::memory_order_release);
}

bool BypassWire::requestLength(int required)
{
    const int d = std::clamp(required, 0, kMaxLength);
    // The spares belong to this thread while nothing is posted.
    if (pendingLength.load(std::memory_order_acquire) != 0 || d <= length.load(std::memory_order_acquire))
        return false;
    for (auto& h : spareHistory)
        h.assign(static_cast<std::size_t>(d), 0.0f);
    spareRecent.assign(static_cast<std::size_t>(d), 0.0f);
    // The release store comes after the spares are filled, so the acquire load in growIfPosted
    // sees finished buffers.
    pendingLength.store(d, std::memory_order_release);
    return true;
}

void BypassWire::growIfPosted()
{
    const int posted = pendingLength.load(std::memory_order_acquire);
    const int current = length.load(std::memory_order_relaxed);
    if (posted <= current)
        return;
    // The sizes are checked before anything moves, so a mismatch leaves both rings as they were.
    if (spareRecent.size() != static_cast<std::size_t>(posted))
        return;
    for (int c = 0; c < kChannels; ++c)
    {
        auto& spare = spareHistory[static_cast<std::size_t>(c)];
        auto& h = history[static_cast<std::size_t>(c)];
        if (spare.size() != static_cast<std::size_t>(posted) || h.size() != static_cast<std::size_t>(current))
            return;
    }
    // The spare is zero in front, so the carried samples keep their distance from the present:
    // the ring is laid out oldest first at its end, and writing starts again at its beginning.
    for (int c = 0; c < kChannels; ++c)
    {
        auto& spare = spareHistory[static_cast<std::size_t>(c)];
        auto& h = history[static_cast<std::size_t>(c)];
        // With current 4, posted 6, writePosition 1 and ring [e b c d], the spare becomes [0 0 b c
        // d e]. A delay of 4 then reads from (0 - 4 + 6) % 6 = 2, which is b, the oldest sample.
        const auto tail = spare.end() - current;
        std::copy(h.begin() + writePosition, h.end(), tail);
        std::copy(h.begin(), h.begin() + writePosition, tail + (current - writePosition));
        h.swap(spare);
    }
    writePosition = 0;
    recent.swap(spareRecent);
    // The length goes out before pendingLength clears, so a requestLength that sees 0 compares
    // with the new length.
    length.store(posted, std::memory_order_release);
    pendingLength.store(0, std::memory_order_release);
}

// Needs 0 <= d <= l: the samples saved from the ring must fit in recent, which has the ring's
// size.
void BypassWire::advance(std::vector<float>& h, const float* x, float* out, int n, int d)
{
    const int l = static_cast<int>(h.size());
    const int fromHistory = std::min(d, n);
    // What the ring holds from d samples back, read before the block overwrites it.
    if (out != nullptr && fromHistory > 0)
    {
        // With l 8, writePosition 2 and d 5, start is 5: a long block takes three samples from
        // 5..7 and two from the beginning.
        const int start = (writePosition - d + l) % l;
        const int first = std::min(fromHistory, l - start);
        std::copy_n(h.data() + start, first, recent.data());
        std::copy_n(h.data(), fromHistory - first, recent.data() + first);
    }
    // The ring keeps the last l samples of (history, input).
    if (l > 0)
    {
        // A block longer than the ring stores its last l samples. With l 4, n 6 and writePosition
        // 1, storing starts at (1 + 2) % 4 = 3, the position process moves to afterwards.
        const int kept = std::min(n, l);
        int at = (writePosition + (n - kept)) % l;
        const float* from = x != nullptr ? x + (n - kept) : nullptr;
        for (int done = 0; done < kept;)
        {
            const int run = std::min(kept - done, l - at);
            if (from != nullptr)
                std::copy_n(from + done, run, h.data() + at);
            else
                std::fill_n(h.data() + at, run, 0.0f);
            done += run;
            at = (at + run) % l;
        }
    }
    if (out == nullptr)
        return;
    // memmove: the output may be the input itself.
    if (n > d)
        std::memmove(out + d, x, static_cast<std::size_t>(n - d) * sizeof(float));
    // Comes last: with out equal to x, writing the front earlier would destroy input that the
    // memmove still has to read.
    std::copy_n(recent.data(), fromHistory, out);
}

void BypassWire::process(const float* const* input, float* const* output, int numChannels, int numSamples, int delay)
{
    growIfPosted();
    const int l = length.load(std::memory_order_relaxed);
    const int d = std::min(std::max(delay, 0), l);
    if (delay > l)
        overflow.store(true, std::memory_order_release);
    if (numSamples < 1)
        return;
    const int k = std::clamp(numChannels, 0, kChannels);
    for (int c = 0; c < k; ++c)
        advance(history[static_cast<std::size_t>(c)], input[c], output != nullptr ? output[c] : nullptr, numSamples, d);
    // Rings without an input channel take in zeros, so a channel that returns later does not
    // replay old sound.
    for (int c = k; c < kChannels; ++c)
        advance(history[static_cast<std::size_t>(c)], nullptr, nullptr, numSamples, d);
    if (l > 0)
        writePosition = static_cast<std::int32_t>((static_cast<std::int64_t>(writePosition) + numSamples) % l);
    // Channels beyond the second pass through undelayed.
    if (output != nullptr)
        for (int c = kChannels; c < numChannels; ++c)
            if (output[c] != input[c])
                std::memmove(output[c], input[c], static_cast<std::size_t>(numSamples) * sizeof(float));
}
} // namespace selvaneamp::core
