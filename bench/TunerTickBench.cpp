// Message-thread cost of one tuner tick: window copy and pitch detection with note tracking, the
// strobe over the new samples, and one string-analyser feed, at 48 and 192 kHz. A tick runs on
// the 30 Hz timer, so its worst case is what could stall the editor.
#include "dsp/StringAnalyser.h"
#include "dsp/StrobeBank.h"
#include "dsp/TunerState.h"
#include "dsp/TunerTap.h"
#include "support/Signals.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
namespace core = selvaneamp::core;

// Six strummed strings with 50 Hz hum, repeated every four seconds.
std::vector<float> strumLoop(double rate)
{
    const double detunes[] = {-2.0, 3.0, -5.0, 4.0, -20.0, -15.0};
    const auto& tuning = selvaneamp::tunings[0];
    auto x = selvaneamp::test::noise(static_cast<int>(4.0 * rate), 3, 3e-4f);
    for (int s = 0; s < 6; ++s)
    {
        selvaneamp::test::PluckedString p;
        p.inharmonicity = 6e-5;
        p.fundamentalHz = 440.0 * std::exp2((tuning.notes[s] - 69) / 12.0 + detunes[s] / 1200.0);
        p.amplitude = 0.1 - 0.01 * s;
        p.decaySeconds = 3.0;
        p.partials = 16;
        p.startSeconds = 0.05 + 0.008 * s;
        selvaneamp::test::addPluckedString(x, rate, p);
    }
    selvaneamp::test::addHum(x, rate, 50.0, {0.003, 0.002, 0.001});
    return x;
}

struct Tuner
{
    double rate;
    std::vector<float> signal;
    std::size_t position = 0;
    std::uint32_t now = 1000;
    std::unique_ptr<core::TunerTap> tap = std::make_unique<core::TunerTap>();
    core::TunerState state{[this] { return now; }};
    core::StrobeBank strobe;
    core::StringAnalyser analyser;
    core::TunerState::Settings settings;

    explicit Tuner(double r) : rate(r), signal(strumLoop(r))
    {
        settings = {rate, 40.0, -60, 440.0f};
        for (int i = 0; i < 60; ++i) // two seconds in: analyses are under way
        {
            pushTick();
            tick();
        }
    }

    void pushTick()
    {
        const auto n = static_cast<std::size_t>(std::lround(0.03 * rate));
        for (std::size_t done = 0; done < n;)
        {
            const std::size_t chunk = std::min(n - done, signal.size() - position);
            tap->push(signal.data() + position, static_cast<int>(chunk));
            position = (position + chunk) % signal.size();
            done += chunk;
        }
        now += 30;
    }

    void tick()
    {
        state.update(*tap, settings, strobe);
        strobe.update(*tap, state.medianPitchHz(), state.reference(), settings.floorDb);
        analyser.feed(*tap, rate, settings.floorDb);
    }
};

// Times one piece of each tick (after the tick's samples were pushed) and keeps the worst.
template <typename Work> double timeTicks(benchmark::State& st, Tuner& tuner, Work work)
{
    double worst = 0.0;
    for (auto _ : st)
    {
        st.PauseTiming();
        tuner.pushTick();
        st.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        work();
        worst = std::max(worst,
                         std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return worst;
}

void tunerTick(benchmark::State& st)
{
    Tuner tuner(static_cast<double>(st.range(0)));
    st.counters["worst_ms"] = timeTicks(st, tuner, [&] { tuner.tick(); });
}

void stringAnalyserFeed(benchmark::State& st)
{
    Tuner tuner(static_cast<double>(st.range(0)));
    double heaviestFeed = 0.0;
    st.counters["worst_ms"] = timeTicks(st, tuner,
                                        [&]
                                        {
                                            tuner.analyser.feed(*tuner.tap, tuner.rate, -60);
                                            heaviestFeed = std::max(heaviestFeed, tuner.analyser.lastFeedWork());
                                        });
    st.counters["largest_feed_work"] = heaviestFeed;
    st.counters["largest_step_work"] = tuner.analyser.largestStepWork();
}
} // namespace

// 400 ticks are twelve seconds of input: three strums with their analyses.
BENCHMARK(tunerTick)->Arg(48000)->Arg(192000)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(stringAnalyserFeed)->Arg(48000)->Arg(192000)->Unit(benchmark::kMillisecond)->Iterations(400);
