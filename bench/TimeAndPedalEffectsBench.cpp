/*
 * Times the reverb, delay, chorus, envelope filter and octaver through Google Benchmark. One
 * helper per effect builds it, prepares it with the block size from state.range(0), sets its
 * parameters and wraps the processing in a callback. The callback then goes to a runner from
 * StereoBench.h: runSoak for the soak variants, otherwise runNormal, or runSignal where the effect
 * needs a note to follow. The BM_ functions only choose the helper's flags, and the registrations
 * at the end supply the block size.
 */
#include "dsp/Chorus.h"
#include "dsp/ChorusPhaseFeed.h"
#include "dsp/Delay.h"
#include "dsp/EnvelopeFilter.h"
#include "dsp/Octaver.h"
#include "dsp/Reverb.h"
#include "support/Signals.h"
#include "support/StereoBench.h"

#include <benchmark/benchmark.h>
#include <vector>

// Reverb, delay and the bass pedals at block 128; per_sample is per stereo frame (the envelope
// filter runs one channel, as the processor runs it). Each Soak variant times 10 s of zeros after a
// loud second.
namespace
{
using selvaneamp::test::runNormal;
using selvaneamp::test::runSignal;
using selvaneamp::test::runSoak;
// Note's 96000 samples last 2 s only at 48 kHz; its decay is computed from this rate and would
// follow a change by itself.
constexpr double kRate = selvaneamp::test::kBenchRate;

// A bass note, 2 s, with a plucked decay, so trackers and followers have something to follow.
struct Note
{
    std::vector<float> left, right;
    Note()
    {
        left = selvaneamp::test::sine(55.0, kRate, 96000, 0.6f);
        // The gain is exp(-t) with t in seconds: about 0.37 after one second and 0.14 at the end
        // of the note.
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] *= static_cast<float>(std::exp(-1.0 * static_cast<double>(i) / kRate));
        // Copied after the decay loop, so both channels carry the same decaying note.
        right = left;
    }
};

void reverb(benchmark::State& state, int type, bool soak)
{
    selvaneamp::core::Reverb r;
    r.prepare(kRate, static_cast<int>(state.range(0)), 2);
    r.setType(type);
    r.setMix(0.3f);
    // The effect lives outside the callback, so its tail carries over from block to block and its
    // setup happens before the runner starts.
    const auto process = [&](float** ch, int n) { r.process(ch, 2, n, true); };
    soak ? runSoak(state, process) : runNormal(state, process);
}
void BM_ReverbHall(benchmark::State& state)
{
    reverb(state, selvaneamp::core::Reverb::hall, false);
}
void BM_ReverbModulated(benchmark::State& state)
{
    reverb(state, selvaneamp::core::Reverb::modulated, false);
}
void BM_ReverbHallSoak(benchmark::State& state)
{
    reverb(state, selvaneamp::core::Reverb::hall, true);
}
void BM_ReverbModulatedSoak(benchmark::State& state)
{
    reverb(state, selvaneamp::core::Reverb::modulated, true);
}

// Four taps whose times and gains keep moving: the glide and the interpolated tap reads run on
// every sample.
void delay(benchmark::State& state, bool fourTaps, bool soak)
{
    selvaneamp::core::Delay d;
    d.prepare(kRate, static_cast<int>(state.range(0)), 2);
    d.setOffsetMs(12.0f);
    // Kept outside the callback and captured by reference, so the alternation carries on from one
    // block to the next.
    int block = 0;
    const auto process = [&](float** ch, int n)
    {
        if (fourTaps)
        {
            // Even blocks ask for 350 ms and odd ones for 355 ms, so the targets change on each
            // call. With fourTaps false no time is set here and the delay keeps the one it has
            // after prepare.
            const bool even = (block++ & 1) == 0;
            d.setTimeMs(even ? 350.0f : 355.0f);
            d.setTap(1, {even ? 0.5f : 0.52f, 0.6f, -0.6f});
            d.setTap(2, {even ? 0.25f : 0.27f, 0.4f, 0.6f});
            d.setTap(3, {even ? 0.75f : 0.73f, even ? 0.3f : 0.35f, 0.0f});
        }
        d.process(ch, 2, n, true);
    };
    soak ? runSoak(state, process) : runNormal(state, process);
}
void BM_DelaySingleTap(benchmark::State& state)
{
    delay(state, false, false);
}
void BM_DelayFourGlidingTaps(benchmark::State& state)
{
    delay(state, true, false);
}
void BM_DelaySoak(benchmark::State& state)
{
    delay(state, false, true);
}

void chorus(benchmark::State& state, bool soak)
{
    selvaneamp::core::Chorus c;
    selvaneamp::core::ChorusPhaseFeed feed;
    c.prepare(kRate, static_cast<int>(state.range(0)), 2);
    c.setPedal(0.8f, true, 1.2f, 300.0f);
    // The feed takes the chorus itself, so it is prepared once the chorus has its rate and pedal
    // settings.
    feed.prepare(kRate, c);
    const auto process = [&](float** ch, int n)
    {
        const bool ok = c.process(ch, 2, n);
        // The idle state is read after process. A block that process reports as not done advances
        // the feed by 0 frames instead of n.
        feed.advance(c, c.isIdle(), ok ? n : 0, true);
    };
    soak ? runSoak(state, process) : runNormal(state, process);
}
void BM_Chorus(benchmark::State& state)
{
    chorus(state, false);
}
void BM_ChorusSoak(benchmark::State& state)
{
    chorus(state, true);
}

void envelopeFilter(benchmark::State& state, bool soak)
{
    selvaneamp::core::EnvelopeFilter f;
    f.prepare(kRate, static_cast<int>(state.range(0)));
    selvaneamp::core::EnvelopeFilterSettings s;
    s.bandPass = 1;
    f.setSettings(s);
    const auto process = [&](float** ch, int n) { f.process(ch, 1, n, nullptr, 0); };
    // The soak run needs no note, so it leaves before one is built.
    if (soak)
    {
        runSoak(state, process);
        return;
    }
    const Note note;
    runSignal(state, note.left, note.right, process);
}
void BM_EnvelopeFilter(benchmark::State& state)
{
    envelopeFilter(state, false);
}
void BM_EnvelopeFilterSoak(benchmark::State& state)
{
    envelopeFilter(state, true);
}

void octave(benchmark::State& state, bool soak)
{
    selvaneamp::core::Octaver o;
    o.prepare(kRate, static_cast<int>(state.range(0)), 2);
    selvaneamp::core::OctaverSettings s;
    s.subOctaveLevel = 1.0f;
    selvaneamp::core::Octaver::makeSettings(1.0f, s);
    // Passes on s as it stands, so the level and makeSettings have to come first.
    o.configure(s);
    const auto process = [&](float** ch, int n) { o.process(ch, 2, n); };
    if (soak)
    {
        runSoak(state, process);
        return;
    }
    const Note note;
    runSignal(state, note.left, note.right, process);
}
void BM_Octave(benchmark::State& state)
{
    octave(state, false);
}
void BM_OctaveSoak(benchmark::State& state)
{
    octave(state, true);
}
} // namespace

BENCHMARK(BM_ReverbHall)->Arg(128);
BENCHMARK(BM_ReverbModulated)->Arg(128);
// Soak runs cover seconds of audio, hence milliseconds instead of the default nanoseconds.
BENCHMARK(BM_ReverbHallSoak)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReverbModulatedSoak)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DelaySingleTap)->Arg(128);
BENCHMARK(BM_DelayFourGlidingTaps)->Arg(128);
BENCHMARK(BM_DelaySoak)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Chorus)->Arg(128);
BENCHMARK(BM_ChorusSoak)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnvelopeFilter)->Arg(128);
BENCHMARK(BM_EnvelopeFilterSoak)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Octave)->Arg(128);
BENCHMARK(BM_OctaveSoak)->Arg(128)->Unit(benchmark::kMillisecond);
