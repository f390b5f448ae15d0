/*
 * Estimates how a model shifts the phase of low tones and searches for the lag, polarity and
 * all-pass pair that give the dry signal the same phase. fitModels loads each file, has
 * fitPrepareSignal measure it at the model's own rate, and passes the responses to fitCleanMatch
 * along with the alignment already stated for it. That alignment is the score to beat, so a match
 * is recorded only when the search improves on it. Lags, alignment and responses in one fit all
 * refer to the same rate.
 */
#include "capture/rigplayer/CaptureFit.h"

#include "capture/nam/NamStage.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace vantrel::rigplayer
{
namespace
{
using Complex = std::complex<double>;

constexpr double kDefaultRate = 48000.0;
constexpr double kRateTolerance = 0.5;
constexpr int kFitBlock = 512;
constexpr double kSettleSeconds = 0.1;
constexpr double kMeasuredCycles = 0.15; // per Hz of the tone
constexpr double kPi = 3.14159265358979323846;
constexpr double kTestLevel = 0.1;

constexpr double kMinLagSeconds = 0.005;
constexpr double kLagMarginSeconds = 0.00125;
constexpr int kCornerSteps = 40; // corners 10 Hz .. top, geometric, plus "none"
constexpr double kLowestCorner = 10.0;
constexpr double kHighestCorner = 2000.0;
constexpr double kHighestCornerOfRate = 0.45;
constexpr int kLagRefine = 3;
constexpr int kCornerRefine = 8; // eighths of a corner step

double usableRate(double rate)
{
    return rate > 0.0 ? rate : kDefaultRate;
}

// First-order all-pass response at f for a corner c (flat for c <= 0).
Complex allpass(double f, double corner, double rate)
{
    if (corner <= 0.0)
        return 1.0;
    // Tangents map both frequencies as the bilinear transform does, so the digital filter turns
    // the phase by exactly -90 degrees at its corner: f = corner gives t = 1 and a result of -i.
    // The magnitude is 1 throughout.
    const double t = std::tan(kPi * f / rate) / std::tan(kPi * corner / rate);
    const double d = 1.0 + t * t;
    return {(1.0 - t * t) / d, -2.0 * t / d};
}

struct Candidate
{
    int lag = 0;
    double a = 0.0, b = 0.0;
    double score = 0.0; // absolute
};

// Rates how well a delayed, all-passed dry signal matches the measured phases. Each tone adds the
// cosine of its phase error, so n tones in perfect agreement score n, and an inverted match scores
// -n. The vectors are held by reference and must outlive the scorer.
class Scorer
{
public:
    Scorer(const std::vector<double>& frequencies, const std::vector<Complex>& phasors, int count, double sampleRate)
        : f(frequencies), unit(phasors), n(count), rate(sampleRate)
    {
    }

    double score(int lag, double a, double b) const
    {
        Complex sum = 0.0;
        for (int k = 0; k < n; ++k)
        {
            // A lag turns the phase in proportion to frequency, while the all-pass sections bend
            // it around their corners; together they model the dry path.
            const double w = -2.0 * kPi * f[k] * lag / rate;
            sum += std::conj(unit[k]) * Complex(std::cos(w), std::sin(w)) * allpass(f[k], a, rate) *
                   allpass(f[k], b, rate);
        }
        return sum.real();
    }

private:
    const std::vector<double>& f;
    const std::vector<Complex>& unit;
    const int n;
    const double rate;
};
} // namespace

std::vector<std::complex<double>> fitPrepareSignal(nam::NamStage& stage, const std::vector<double>& frequencies,
                                                   double amplitude, double rate)
{
    const double r = usableRate(rate);
    const auto settle = static_cast<int>(std::lround(kSettleSeconds * r));
    std::vector<Complex> responses;
    responses.reserve(frequencies.size());
    std::vector<float> tone, output;

    for (const double f : frequencies)
    {
        // Measures a whole number of cycles lasting about 0.15 s or more: 30 Hz gives ceil(4.5) =
        // 5 cycles, which is 8000 samples at 48000.
        const double cycles = std::ceil(kMeasuredCycles * f);
        const int measured = std::max(1, static_cast<int>(std::lround(cycles * r / f)));
        const int length = settle + measured;

        tone.resize(static_cast<std::size_t>(length));
        for (int t = 0; t < length; ++t)
            tone[t] = static_cast<float>(amplitude * std::sin(2.0 * kPi * f * t / r));
        // The stage works in place, so the dry tone is kept apart as the reference for the
        // division below.
        output = tone;

        // The stage keeps its state from tone to tone; the settle span covers what is left over.
        for (int start = 0; start < length; start += kFitBlock)
        {
            float* channel = output.data() + start;
            if (! stage.process(&channel, 1, std::min(kFitBlock, length - start), false))
                return {};
        }

        Complex x = 0.0, y = 0.0;
        for (int i = 0; i < measured; ++i)
        {
            const int t = settle + i;
            // A Hann window fades both ends of the span, which reduces leakage from harmonics and
            // from rounding the span to whole samples.
            const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * (i + 0.5) / measured);
            const double phase = -2.0 * kPi * f * t / r;
            const Complex e(std::cos(phase), std::sin(phase));
            // Correlating input and output with the same rotating phasor and window makes y / x
            // the gain and phase at f, independent of the test amplitude. A silent input gives 0
            // instead of a division by zero.
            x += w * static_cast<double>(tone[t]) * e;
            y += w * static_cast<double>(output[t]) * e;
        }
        responses.push_back(std::norm(x) > 0.0 ? y / x : Complex(0.0));
    }
    return responses;
}

std::optional<CleanMatch> fitCleanMatch(const std::vector<double>& frequencies,
                                        const std::vector<std::complex<double>>& responses, int alignment,
                                        bool knownInverted, double rate)
{
    const double r = usableRate(rate);
    const int n = static_cast<int>(std::min(frequencies.size(), responses.size()));
    double magnitudes = 0.0;
    for (int k = 0; k < n; ++k)
        magnitudes += std::abs(responses[k]);
    // Rejects an empty set and one whose mean magnitude is at most 1e-9, where phase has no
    // meaning.
    if (n == 0 || magnitudes <= n * 1e-9)
        return std::nullopt;

    // Only the phase of each response counts; responses lost in the noise take no part.
    std::vector<Complex> unit(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
    {
        const double m = std::abs(responses[k]);
        unit[k] = m > magnitudes * 1e-9 ? responses[k] / m : Complex(0.0);
    }
    const Scorer scorer(frequencies, unit, n, r);

    // The search covers no negative lags, so a negative alignment starts from 0.
    const int startLag = std::max(alignment, 0);
    const double baseline = scorer.score(startLag, 0.0, 0.0);
    // Seeding with the stated alignment means a candidate must score strictly higher to replace
    // it.
    Candidate best{startLag, 0.0, 0.0, std::abs(baseline)};

    // Searches at least 5 ms, or 1.25 ms past the stated lag if that is more: at 48000, a stated
    // lag of 200 gives 260 instead of 240.
    const int topLag = std::max(static_cast<int>(std::lround(kMinLagSeconds * r)),
                                startLag + static_cast<int>(std::lround(kLagMarginSeconds * r)));

    // Ratio between neighbouring corners: at 48000 it is 200^(1/39), about 1.146, so 40 corners
    // run from 10 to 2000 Hz. Entry 0 in the list means no section.
    const double step =
        std::pow(std::min(kHighestCornerOfRate * r, kHighestCorner) / kLowestCorner, 1.0 / (kCornerSteps - 1));
    std::vector<double> corners{0.0};
    for (int i = 0; i < kCornerSteps; ++i)
        corners.push_back(kLowestCorner * std::pow(step, i));
    const int cornerCount = static_cast<int>(corners.size());

    // Tabulating the all-pass responses and rotating the phasors once per lag leaves just
    // multiplications in the innermost loop, which runs for each lag and corner pair.
    std::vector<Complex> response(static_cast<std::size_t>(cornerCount * n)); // [corner][frequency]
    for (int c = 0; c < cornerCount; ++c)
        for (int k = 0; k < n; ++k)
            response[c * n + k] = allpass(frequencies[k], corners[c], r);

    std::vector<Complex> rotated(static_cast<std::size_t>(n));
    for (int lag = 0; lag <= topLag; ++lag)
    {
        for (int k = 0; k < n; ++k)
        {
            const double w = 2.0 * kPi * frequencies[k] * lag / r;
            rotated[k] = std::conj(unit[k] * Complex(std::cos(w), std::sin(w)));
        }
        for (int i = 0; i < cornerCount; ++i)
            for (int j = i; j < cornerCount; ++j)
            {
                Complex sum = 0.0;
                for (int k = 0; k < n; ++k)
                    sum += rotated[k] * response[i * n + k] * response[j * n + k];
                // The absolute value lets inverted alignments compete; the sign is recovered from
                // the winner at the end.
                const double s = std::abs(sum.real());
                if (s > best.score)
                    best = {lag, corners[i], corners[j], s};
            }
    }

    // A fixed copy keeps the finer grid centred on the coarse winner while best changes.
    const Candidate coarse = best;
    for (int d = -kLagRefine; d <= kLagRefine; ++d)
    {
        const int lag = coarse.lag + d;
        if (lag < 0 || lag > topLag)
            continue;
        for (int p = -kCornerRefine; p <= kCornerRefine; ++p)
        {
            // An absent section has no corner to scale, so it is tried once and stays absent.
            if (coarse.a <= 0.0 && p != 0)
                continue;
            // Eighths of a step reach one full coarse step either way, covering the gap to the
            // neighbouring corners.
            const double a = coarse.a * std::pow(step, static_cast<double>(p) / kCornerRefine);
            for (int q = -kCornerRefine; q <= kCornerRefine; ++q)
            {
                if (coarse.b <= 0.0 && q != 0)
                    continue;
                const double b = coarse.b * std::pow(step, static_cast<double>(q) / kCornerRefine);
                const double s = std::abs(scorer.score(lag, a, b));
                if (s > best.score)
                    best = {lag, a, b, s};
            }
        }
    }

    // Gives the baseline the stated polarity. With a baseline of -12 and no stated inversion this
    // is -12, so the same lag inverted, scoring 12, still counts as an improvement. The small
    // margin keeps rounding noise from producing a match.
    const double stated = knownInverted ? -baseline : baseline;
    if (best.score <= n * 1e-12 + stated)
        return std::nullopt;

    CleanMatch match;
    match.lag = static_cast<std::uint32_t>(best.lag);
    match.inverted = scorer.score(best.lag, best.a, best.b) < 0.0 ? 1u : 0u;
    const double low = std::min(best.a, best.b), high = std::max(best.a, best.b);
    // Puts a single corner first whichever section held it: 0 and 80 become {80, 0}.
    match.allpassHz[0] = low > 0.0 ? low : high;
    match.allpassHz[1] = low > 0.0 ? high : 0.0;
    match.rate = r;
    return match;
}

std::map<std::string, CleanMatch> fitModels(const selvaneamp::device::ModelSet& models, const FitLoader& loader,
                                            const DelayTable& table, double trimDb, double rate)
{
    std::map<std::string, CleanMatch> matches;
    if (! loader)
        return matches;
    const double r = usableRate(rate);
    // Alignment from the stated delays alone.
    DelayTable stated = table;
    // compensationSamples prefers a match over the stated delays, so matches left in the copy
    // would shift the baseline.
    stated.matches.clear();
    const std::vector<double> frequencies(kFitFrequencies.begin(), kFitFrequencies.end());

    std::set<std::string> seen;
    for (const auto& entry : models.files)
    {
        // The first entry naming a file decides the input_db used for its measurement.
        if (entry.file.empty() || ! seen.insert(entry.file).second)
            continue;
        const std::vector<std::byte> bytes = loader(entry.file);
        if (bytes.empty())
            continue;
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());

        nam::NamStage stage;
        stage.prepareStereo(r, kFitBlock);
        if (! stage.load(data, bytes.size(), 0.0f))
            continue;
        nam::NamStage* used = &stage;
        // The first stage has to be loaded before the model's rate can be read; a model that
        // reports none is measured at the given rate.
        const double modelRate = stage.modelSampleRate() > 0.0 ? stage.modelSampleRate() : r;

        // Measured at the model's own rate, so no rate conversion colours the phase.
        nam::NamStage atModelRate;
        if (std::abs(modelRate - r) > kRateTolerance)
        {
            atModelRate.prepareStereo(modelRate, kFitBlock);
            if (! atModelRate.load(data, bytes.size(), 0.0f))
                continue;
            used = &atModelRate;
        }

        // Both dB values add up before conversion: a total of 0 dB drives the model at 0.1, and 20
        // dB at 1.0.
        const double amplitude = std::pow(10.0, (trimDb + entry.input_db) / 20.0) * kTestLevel;
        const auto responses = fitPrepareSignal(*used, frequencies, amplitude, modelRate);
        if (responses.empty())
            continue;

        const auto invertedEntry = stated.inverted.find(entry.file);
        const bool inverted = invertedEntry != stated.inverted.end() && invertedEntry->second;
        // Passing modelRate as both host and fallback rate yields the lag in the samples that
        // fitCleanMatch counts in. Zero offsets leave just the model's own delay.
        const int alignment = stated.compensationSamples(entry.file, modelRate, modelRate, 0, 0);
        if (const auto match = fitCleanMatch(frequencies, responses, alignment, inverted, modelRate))
            matches[entry.file] = *match;
    }
    return matches;
}
} // namespace vantrel::rigplayer
