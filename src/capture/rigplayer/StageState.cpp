/*
 * Designs and runs a cascade of filter sections, and works out glide lengths, nearest labels and a
 * dry gain. design fills the sections, process runs them over the audio in place, and s1 and s2
 * carry the filter memory between blocks. design leaves that memory alone, so clear is the call
 * that stops old memory from ringing into a new design.
 */
#include "capture/rigplayer/StageState.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrel::rigplayer
{
namespace
{
constexpr double kPi = 3.141592653589793;
constexpr double kMinGlideSeconds = 0.0013333333333333333;
constexpr double kMaxGlideSeconds = 0.042666666666666665;
constexpr double kSilentDb = -120.0;
} // namespace

void StageState::design(bool highPass, double cutoffHz, int order, double rate)
{
    // Zeroing the count first makes a rejected design pass audio unchanged. A low-pass at or above
    // 0.45 of the rate ends up this way, while a high-pass there is held at that limit. The
    // negated comparisons also reject NaN.
    sectionCount = 0;
    if (order < 1 || order > 8 || ! (cutoffHz > 0.0) || ! (rate > 0.0) || (! highPass && cutoffHz >= 0.45 * rate))
        return;
    // The tangent prewarps the cutoff for the bilinear transform, so it lands on the asked
    // frequency; the limit keeps it well away from the pole at half the rate.
    const double k = std::tan(kPi * std::min(cutoffHz, 0.45 * rate) / rate);
    const double k2 = k * k;
    for (int j = 1; j <= order / 2; ++j)
    {
        // Each pole pair has its own damping: order 4 uses the sines of 22.5 and 67.5 degrees.
        const double g = 2.0 * k * std::sin((2 * j - 1) * kPi / (2.0 * order));
        const double h = 1.0 / (1.0 + g + k2);
        auto& s = sections[static_cast<std::size_t>(sectionCount++)];
        if (highPass)
            s = {h, -2.0 * h, h, 0.0, 0.0};
        else
            s = {h * k2, 2.0 * h * k2, h * k2, 0.0, 0.0};
        s[3] = 2.0 * (k2 - 1.0) * h;
        s[4] = (1.0 - g + k2) * h;
    }
    // An odd order leaves one real pole, built as a first-order section: order 5 makes two pairs
    // plus this one.
    if (order % 2 == 1)
    {
        const double e = 1.0 / (k + 1.0);
        auto& s = sections[static_cast<std::size_t>(sectionCount++)];
        if (highPass)
            s = {e, -e, 0.0, (k - 1.0) * e, 0.0};
        else
            s = {k * e, k * e, 0.0, (k - 1.0) * e, 0.0};
    }
}

void StageState::clear()
{
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < kMaxSections; ++s)
            s1[c][s] = s2[c][s] = 0.0;
}

void StageState::process(float** channels, int numChannels, int n)
{
    // There is memory for two channels, so further ones stay untouched.
    const int count = std::min(numChannels, 2);
    for (int c = 0; c < count; ++c)
    {
        float* x = channels[c];
        for (int s = 0; s < sectionCount; ++s)
        {
            const auto& k = sections[static_cast<std::size_t>(s)];
            double a = s1[c][s], b = s2[c][s];
            for (int i = 0; i < n; ++i)
            {
                const double in = x[i];
                const double y = k[0] * in + a;
                a = k[1] * in - k[3] * y + b;
                b = k[2] * in - k[4] * y;
                x[i] = static_cast<float>(y);
            }
            s1[c][s] = a;
            s2[c][s] = b;
        }
    }
}

double ringTimeSamples(double a1, double a2, double limit)
{
    // The larger pole radius sets the decay: the bigger root when real, the square root of a2 when
    // complex. A radius of 0.5 rings for about 10 samples, as ln 0.001 / ln 0.5 is 9.97.
    const double disc = a1 * a1 - 4.0 * a2;
    const double r = disc >= 0.0 ? (std::sqrt(disc) + std::abs(a1)) / 2.0 : std::sqrt(std::abs(a2));
    if (! (r > 0.0))
        return 0.0;
    if (r < 1.0)
        return std::log(0.001) / std::log(r);
    return limit;
}

int bandGlideSamples(const BiquadCoeffs& from, const BiquadCoeffs& to, double rate)
{
    if (! (rate > 0.0))
        rate = 48000.0;
    const int lo = std::max(1, static_cast<int>(rate * kMinGlideSeconds));
    const int hi = std::max(lo, static_cast<int>(rate * kMaxGlideSeconds));
    // Passing hi as the limit gives a filter that does not decay the longest glide.
    const double t = std::max(ringTimeSamples(from.a1, from.a2, hi), ringTimeSamples(to.a1, to.a2, hi));
    return static_cast<int>(std::clamp(t, static_cast<double>(lo), static_cast<double>(hi)));
}

std::string nearestNumberedLabel(const std::vector<std::string>& labels, double x)
{
    const std::string* best = nullptr;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& label : labels)
    {
        const int n = stepIndex(label);
        // Text that is not a plain number reads as -1 and is skipped here.
        if (n >= 0 && std::abs(n - x) < bestDistance)
        {
            bestDistance = std::abs(n - x);
            best = &label;
        }
    }
    return best != nullptr ? *best : std::string();
}

double blendDryGainAt(const selvaneamp::device::BlendPosition& position, double dryLevelDb)
{
    // The cut-off gives a true zero, so either level can mute the dry path alone. Two levels of -6
    // dB multiply to about 0.25.
    auto gain = [](double db) { return db <= kSilentDb ? 0.0 : std::pow(10.0, db / 20.0); };
    return gain(position.dry_db) * gain(dryLevelDb);
}
} // namespace vantrel::rigplayer
