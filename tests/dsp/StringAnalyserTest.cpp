#include "dsp/StringAnalyser.h"
#include "dsp/TunerTap.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>

using selvaneamp::core::StringAnalyser;
using selvaneamp::core::StringResults;
using selvaneamp::core::TunerTap;
namespace test = selvaneamp::test;

namespace
{
constexpr int kFloorDb = -60;

struct StringSpec
{
    double detuneCents;
    double inharmonicity;
    double amplitude;
    double decaySeconds;
};

// Plays a signal through a tap into the analyser in 30 ms ticks, as the processor's timer does.
struct Rig
{
    double rate;
    std::unique_ptr<TunerTap> tap = std::make_unique<TunerTap>();
    StringAnalyser analyser;
    std::size_t played = 0;

    explicit Rig(double r, const selvaneamp::Tuning& tuning = selvaneamp::tunings[0]) : rate(r)
    {
        analyser.setTuning(tuning, 440.0);
    }

    void play(const std::vector<float>& x, std::size_t until)
    {
        const auto tick = static_cast<std::size_t>(std::lround(0.03 * rate));
        while (played < until)
        {
            const std::size_t n = std::min(tick, until - played);
            tap->push(x.data() + played, static_cast<int>(n));
            played += n;
            analyser.feed(*tap, rate, kFloorDb);
        }
    }
};

double targetOf(const selvaneamp::Tuning& t, int s)
{
    return 440.0 * std::exp2((t.notes[s] - 69) / 12.0);
}

test::PluckedString stringOf(const selvaneamp::Tuning& tuning, int s, const StringSpec& spec, double start)
{
    test::PluckedString p;
    const double f1 = targetOf(tuning, s) * std::exp2(spec.detuneCents / 1200.0);
    p.inharmonicity = spec.inharmonicity;
    p.fundamentalHz = f1 / std::sqrt(1.0 + p.inharmonicity);
    p.amplitude = spec.amplitude;
    p.decaySeconds = spec.decaySeconds;
    p.partials = 16;
    p.startSeconds = start + 0.008 * s;
    return p;
}

std::vector<float> strum(const selvaneamp::Tuning& tuning, const std::vector<StringSpec>& specs, double rate,
                         double seconds, double start, float noiseLevel = 3e-4f)
{
    std::vector<float> x = test::noise(static_cast<int>(seconds * rate), 11, noiseLevel);
    for (std::size_t s = 0; s < specs.size(); ++s)
        if (specs[s].amplitude > 0.0)
            test::addPluckedString(x, rate, stringOf(tuning, static_cast<int>(s), specs[s], start));
    return x;
}

// What a reading of the string should be: the series' pitch seen through its partials, each
// partial k read as f_k / k and weighted by (amplitude at the window centre times k)^2, over the
// partials the analyser uses (up to 1.02 times its highest frequency).
double expectedCents(const StringAnalyser& a, const test::PluckedString& p, double target, double centreSeconds)
{
    double sumW = 0.0, sumWL = 0.0;
    const double t = centreSeconds - p.startSeconds;
    for (int k = 1; k <= p.partials; ++k)
    {
        const double f = p.partialHz(k);
        if (f > 1.02 * a.highestFrequency() || f > a.upperFrequency())
            break;
        const double w = std::pow(p.partialAmplitude(k) * std::exp(-t / p.partialDecaySeconds(k)) * k, 2.0);
        sumW += w;
        sumWL += w * std::log(f / k);
    }
    return 1200.0 * std::log2(std::exp(sumWL / sumW) / target);
}

void print(const StringResults& r)
{
    std::printf("gen %d window %.0f ms end %.2f single %d\n", r.generation, r.windowMs, r.endSeconds, r.singleString);
    for (int s = 0; s < r.stringCount; ++s)
    {
        const auto& q = r.strings[static_cast<std::size_t>(s)];
        std::printf("  %d: state %d cents %+.3f f %.3f target %.3f unc %.3f level %.1f\n", s, q.state, q.cents,
                    q.frequencyHz, q.targetHz, q.uncertaintyCents, q.levelDb);
    }
}
} // namespace

TEST(StringAnalyserTest, Explore)
{
    const auto& tuning = selvaneamp::tunings[0];
    const std::vector<StringSpec> specs{{-2.0, 5e-5, 0.10, 3.0}, {3.0, 6e-5, 0.09, 3.0}, {-5.0, 8e-5, 0.08, 2.5},
                                        {4.0, 1e-4, 0.07, 2.5},  {-20.0, 6e-5, 0.06, 2.0}, {-15.0, 5e-5, 0.05, 2.0}};
    Rig rig(48000.0);
    const auto x = strum(tuning, specs, rig.rate, 4.0, 0.3);
    for (double t = 0.5; t <= 4.0; t += 0.5)
    {
        rig.play(x, static_cast<std::size_t>(t * rig.rate));
        std::printf("t=%.1f analysing %d gen %d work %.0f maxstep %.0f\n", t, rig.analyser.analysing(),
                    rig.analyser.noteGeneration(), rig.analyser.lastFeedWork(), rig.analyser.largestStepWork());
        print(rig.analyser.results());
    }
    const auto& r = rig.analyser.results();
    const double centre = r.endSeconds - r.windowMs / 2000.0;
    for (int s = 0; s < 6; ++s)
    {
        const double e = expectedCents(rig.analyser, stringOf(tuning, s, specs[s], 0.3), targetOf(tuning, s), centre);
        std::printf("string %d: expected %+.3f read %+.3f error %+.3f\n", s, e, r.strings[s].cents, r.strings[s].cents - e);
    }
}
