/*
 * Stores input samples in one linear buffer and evaluates a windowed-sinc filter at a fractional
 * read position that moves on by fromRate / toRate per output sample. initialise must run first:
 * it sizes the buffer, builds the coefficient rows and primes the state with 64 zeros. push
 * appends at fill, and pull reads around readPosition, then shifts used samples out so that both
 * values stay small. Equal rates skip the filter but keep the same positions, so the delay is the
 * same in both modes.
 */
#include "capture/nam/SincResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vantrel::nam
{
namespace
{
constexpr int kSteps = SincResampler::kPhases - 1; // fractional positions in 1/512
constexpr double kBeta = 8.6;
constexpr double kHalfWidth = 32.0;
constexpr double kCutoff = 0.99;
constexpr int kHistoryMargin = 72;
// Adding kHistoryMargin gives 2147483647, so the history size still fits an int.
constexpr int kMaxCapacity = 2147483575;
constexpr int kFirstTap = 31; // taps reach from i - 31 to i + 32
constexpr double kLowestRead = 31.0;

double bessel0(double x)
{
    // Power series for the modified Bessel function I0, stopped once a term no longer changes the
    // sum in double precision.
    const double half = x / 2.0;
    double sum = 1.0, term = 1.0;
    for (int k = 1; k <= 63; ++k)
    {
        term = term * half * half / (static_cast<double>(k) * k);
        sum += term;
        if (sum * 1e-18 > term)
            break;
    }
    return sum;
}
} // namespace

void SincResampler::initialise(double fromRate, double toRate, int capacity)
{
    if (! (fromRate > 0.0) || ! (toRate > 0.0) || ! std::isfinite(fromRate) || ! std::isfinite(toRate))
        fromRate = toRate = 1.0;
    ratio = fromRate / toRate;
    if (! std::isfinite(ratio) || ! (ratio > 0.0) || ratio > 1e6 || ratio < 1e-6)
        ratio = 1.0;
    ready = false;
    fill = 0;
    passThrough = fromRate == toRate;
    readPosition = kDelay;
    history.assign(static_cast<std::size_t>(std::clamp(capacity, 0, kMaxCapacity)) + kHistoryMargin, 0.0f);

    if (passThrough)
    {
        std::vector<float>().swap(table);
    }
    else
    {
        // The cutoff is a fraction of the input's Nyquist frequency and falls with the output rate
        // to limit aliasing: 96000 to 48000 gives 0.5 * 0.99 = 0.495.
        const double c = std::min(toRate / fromRate, 1.0) * kCutoff;
        const double norm = bessel0(kBeta);
        table.assign(static_cast<std::size_t>(kPhases) * kTaps, 0.0f);
        std::vector<double> row(kTaps);
        for (int p = 0; p < kPhases; ++p)
        {
            double sum = 0.0;
            for (int j = 0; j < kTaps; ++j)
            {
                // Distance in input samples from the read position to tap j. Row 512 stands for a
                // fraction of 1.0, so pull can blend row q with row q + 1 even for q = 511.
                const double t = static_cast<double>(j - kFirstTap) - static_cast<double>(p) / kSteps;
                const double h =
                    std::abs(t) < 1e-12 ? c : std::sin(std::numbers::pi * c * t) * c / (std::numbers::pi * c * t);
                const double r = t / kHalfWidth;
                const double w = std::abs(r) < 1.0 ? bessel0(kBeta * std::sqrt(1.0 - r * r)) / norm : 0.0;
                row[static_cast<std::size_t>(j)] = std::abs(r) < 1.0 ? h * w : 0.0;
                sum += row[static_cast<std::size_t>(j)];
            }
            // Scaling each row to a sum of 1 gives constant input the same gain at every
            // fractional position.
            const double scale = sum == 0.0 ? 1.0 : 1.0 / sum;
            for (int j = 0; j < kTaps; ++j)
                table[static_cast<std::size_t>(p * kTaps + j)] =
                    static_cast<float>(row[static_cast<std::size_t>(j)] * scale);
        }
    }
    ready = true;
    fill = kTaps;
}

void SincResampler::push(const float* input, int count)
{
    if (count <= 0 || input == nullptr)
        return;
    const int length = static_cast<int>(history.size());
    // A block larger than the whole buffer replaces it, and just its newest samples are kept.
    if (count > length)
    {
        fill = 0;
        readPosition = kLowestRead;
        input += count - length;
        count = length;
    }
    if (length - fill < count)
    {
        // Drops the oldest samples to make room: with length 100, fill 80 and count 50, 30 go and
        // the buffer ends up full. The read position moves with the data but stays at 31 or above,
        // where the first tap is still index 0.
        const int drop = std::min(fill, fill + count - length);
        std::memmove(history.data(), history.data() + drop, sizeof(float) * static_cast<std::size_t>(fill - drop));
        fill -= drop;
        readPosition = std::max(readPosition - drop, kLowestRead);
    }
    std::memcpy(history.data() + fill, input, sizeof(float) * static_cast<std::size_t>(count));
    fill += count;
}

int SincResampler::pull(float* output, int count)
{
    int written = 0;
    while (written < count)
    {
        const double position = std::floor(readPosition);
        // The last tap is i + 32, so it must lie below fill. After initialise, fill is 64 and the
        // position 32, so nothing comes out before the first push.
        if (position >= fill - kDelay || position < kFirstTap)
            break;
        const int i = static_cast<int>(position);
        if (passThrough)
        {
            output[written] = history[static_cast<std::size_t>(i)];
        }
        else
        {
            // For 44100 to 48000 the second output has fraction 0.91875, so f = 470.4: row 470 is
            // blended 0.4 of the way to row 471.
            const double f = (readPosition - position) * kSteps;
            const int q = std::clamp(static_cast<int>(f), 0, kSteps - 1);
            const float d = static_cast<float>(f - q);
            const float* a = table.data() + static_cast<std::size_t>(q) * kTaps;
            const float* b = a + kTaps;
            const float* x = history.data() + (i - kFirstTap);
            float acc = 0.0f;
            for (int j = 0; j < kTaps; ++j)
                acc += (a[j] + (b[j] - a[j]) * d) * x[j];
            output[written] = acc;
        }
        readPosition += ratio;
        ++written;
    }
    // Keeps the 31 samples before the read position for the next call. When a large ratio has
    // carried the position past the stored data, everything is dropped and the remaining distance
    // stays in readPosition, to be skipped in later input.
    const int consumed = std::min(static_cast<int>(std::floor(readPosition)) - kFirstTap, fill);
    if (consumed > 0)
    {
        std::memmove(history.data(), history.data() + consumed,
                     sizeof(float) * static_cast<std::size_t>(fill - consumed));
        fill -= consumed;
        readPosition -= consumed;
    }
    return written;
}

void SincResampler::reset()
{
    if (! ready || history.size() < static_cast<std::size_t>(kTaps))
        return;
    // Restores the state initialise leaves, without touching the table; samples beyond fill are
    // not read, so they need no clearing.
    std::fill(history.begin(), history.begin() + kTaps, 0.0f);
    fill = kTaps;
    readPosition = kDelay;
}
} // namespace vantrel::nam
