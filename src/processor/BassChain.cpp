/*
 * Runs a bass effects chain as separate stages that work on the caller's buffers: gate,
 * compressor, pass filters, octave, envelope filter, chorus, delay, reverb and cabinet blend.
 * Preparation comes first, since it sizes the scratch buffers, sets the ramps to their resting
 * values and records which engines are ready. After that each block passes its settings into the
 * stage calls, which update their engine and then process. Delay and reverb share one routine that
 * isolates, filters and fades the wet signal and logs its level for another thread. The scratch
 * buffers are shared between stages, so nothing in them may be relied on across stage calls. A
 * silent pass drives most stages with zeros so that their state keeps moving without audible
 * input.
 */
#include "processor/BassChain.h"

#include "foundation/Math.h"
#include "processor/ChoiceLists.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace selvaneamp
{
namespace
{
// Stands in where a sample rate of zero or less would cause a division by zero or an unusable
// filter design.
constexpr double kFallbackRate = 48000.0;
constexpr double kRampMs = 15.0;
constexpr double kWetHighPassHz = 300.0;
// Upper limit for a cutoff as a share of the sample rate, which keeps it below half the rate:
// 21600 Hz at 48000 Hz.
constexpr double kHighestFraction = 0.45;
constexpr double kHistorySeconds = 0.01;
constexpr int kOctaveScopePiece = 256;
constexpr double kEnvelopeScopeSeconds = 0.005;
constexpr double kFollowerSeconds = 0.05;

struct SweepRange
{
    float low, high;
};
// Indexed by the filter range choice, which applyFilter clamps to 0..2; changing the number of
// rows means changing that clamp too.
constexpr SweepRange kSweepRanges[] = {{100.0f, 1500.0f}, {150.0f, 3000.0f}, {300.0f, 6000.0f}};

// Gives the change per sample that carries a ramp from 0 to 1 in the given time: 15 ms at 48000 Hz
// is 720 samples, so about 0.00139. Without a usable rate the step is 1, a ramp that finishes in
// one sample.
float rampStepFor(double rate, double ms)
{
    return rate > 0.0 ? static_cast<float>(1000.0 / (ms * rate)) : 1.0f;
}

// Compares field by field and exactly. A field added to the settings has to be added here as well,
// or a change to it alone would not reach the filter. NaN differs from itself, so settings that
// hold one count as changed on every call.
bool sameFilter(const core::EnvelopeFilterSettings& a, const core::EnvelopeFilterSettings& b)
{
    return a.sensitivityDb == b.sensitivityDb && a.attackMs == b.attackMs && a.releaseMs == b.releaseMs &&
           a.sweepLowHz == b.sweepLowHz && a.sweepHighHz == b.sweepHighHz && a.directionDown == b.directionDown &&
           a.bandPass == b.bandPass && a.resonance == b.resonance && a.keepLows == b.keepLows && a.keepHz == b.keepHz &&
           a.mix == b.mix;
}
} // namespace

// Restarts the slot being collected, 480 samples at 48000 Hz, but leaves the slot counter and the
// published entries as they are. Clearing previousWritten makes the next finished slot start a new
// run instead of joining an older one.
void BassChain::LevelHistory::prepare(double sampleRate)
{
    const double r = sampleRate > 0.0 ? sampleRate : kFallbackRate;
    slotLength = std::max(1, static_cast<int>(std::lround(r * kHistorySeconds)));
    inSlot = 0;
    running = 0.0f;
    previousWritten = false;
}

// Gathers the peak over calls of any length and publishes it whenever a slot's worth of samples
// has passed. It neither locks nor allocates, as the audio path requires.
void BassChain::LevelHistory::add(float level, int numSamples, bool active) noexcept
{
    running = std::max(running, level);
    inSlot += numSamples;
    // The remainder carries over: with 480-sample slots, a 512-sample call closes one slot and
    // leaves 32 samples counted towards the next.
    while (inSlot >= slotLength)
    {
        const std::uint32_t n = slots.load(std::memory_order_relaxed);
        const auto i = static_cast<std::size_t>(n % kHistorySlots);
        // Zero marks the entry as being rewritten, and n + 1 is stored last with release order, so
        // a reader that acquires that number also sees the values written before it. Storing n + 1
        // instead of n keeps the very first slot distinct from the zero mark.
        sequence[i].store(0, std::memory_order_release);
        peak[i].store(running, std::memory_order_relaxed);
        // Set when both this slot and the one before it closed while active, so the first slot
        // after a pause is marked as a break.
        continuous[i].store(active && previousWritten ? 1 : 0, std::memory_order_relaxed);
        sequence[i].store(static_cast<std::int32_t>(n + 1), std::memory_order_release);
        slots.store(n + 1, std::memory_order_release);
        previousWritten = active;
        inSlot -= slotLength;
        running = 0.0f;
    }
}

// Seeds the caches that applyOctave and applyFilter build on. Fields they do not overwrite, or
// skip because an input is not finite, keep these values until a later call replaces them.
BassChain::BassChain()
{
    appliedOctave = {1.25f, 0.0f, 1.25f, 0.0f, 120.0f, 25.0f, -50.0f};
    appliedFilter = {6.0f, 3.0f, 120.0f, 150.0f, 3000.0f, 0, 0, 4.0f, 1.0f, 150.0f, 1.0f};
    applyDelay(BassChainSettings{});
    applyReverb(BassChainSettings{});
}

// Allocates and resets everything the run methods need, so it must not overlap with them. The
// result does not report an engine that failed: that goes into the engine's ready flag, which its
// run method checks.
bool BassChain::prepare(double sampleRate, int maxBlock, int channels, const BassChainSettings& s,
                        bool hasFilterParameter)
{
    envelopeScope = {};
    // Five milliseconds, 240 samples at 48000 Hz, and at least one sample even at a rate of zero.
    envelopeScope.length = static_cast<int>(std::max(1L, std::lround(kEnvelopeScopeSeconds * sampleRate)));
    rate = sampleRate;
    block = std::max(1, maxBlock);
    chainChannels = std::clamp(channels, 1, 2);
    hasFilter = hasFilterParameter;
    octaveRunning = s.octaveActive && s.octaveMix > 0.0f;
    filterRunning = hasFilter && s.filterActive && s.filterAmount > 0.0f;
    chorusRunning = s.chorusActive && s.chorusMix > 0.0f;

    gate.prepare(rate, block, chainChannels);
    gate.setEnabled(s.gateActive);
    compressorReady = compressor.prepare(rate, block);
    compressor.setMix(s.compMix);

    passFilter.prepare(rate);
    const double tapRate = rate > 0.0 ? rate : kFallbackRate;
    for (auto& tap : taps)
    {
        tap.rate = tapRate;
        tap.rampStep = static_cast<float>(1000.0 / (kRampMs * tapRate));
        // A factor that, applied once per 32 samples, decays to e^-4.6, about 1 percent, in 30 ms.
        // At 48000 Hz it is about 0.903, and 45 such steps make up the 30 ms.
        tap.glide = std::exp(-32.0 * 4.6 / (0.03 * tapRate));
        // Makes the next runTap design its sections for the new rate instead of gliding on from
        // coefficients made for the old one.
        tap.designed = false;
    }
    snapshot.assign(static_cast<std::size_t>(block), 0.0f);

    // The mix is a percentage of cabinet sound: 70 leaves a dry share of 0.3. Setting both values
    // alike keeps the first block from gliding.
    dryShare = appliedDryShare = std::clamp((100.0f - s.cabMix) * 0.01f, 0.0f, 1.0f);

    applyOctave(s);
    applyFilter(s);
    applyChorus(s);
    octaveReady = octaver.prepare(rate, block, chainChannels);
    filterReady = filter.prepare(rate, block);
    if (filterReady)
    {
        // applyFilter may have skipped the engine, either because nothing had changed or because
        // the filter was not ready yet, so the cached settings are sent here regardless.
        filter.setSettings(appliedFilter);
        filter.resetState();
    }
    chorusReady = chorus.prepare(rate, block, chainChannels);
    if (chorusReady)
    {
        // applyChorus ran before the engine was prepared and may have returned early, so the
        // update is repeated now that the rate is known.
        chorus.update();
        chorus.resetVoices();
    }

    // Holds two channels end to end, channel c starting at c * block. The run methods index by
    // this layout, and the sizes set here bound how much they may copy at once.
    work.assign(static_cast<std::size_t>(2 * block), 0.0f);
    dryCopy.assign(static_cast<std::size_t>(2 * block), 0.0f);

    const float step = rampStepFor(rate, kRampMs);
    compressorRamp.step = cabinetRamp.step = delayRamp.step = reverbRamp.step = step;
    // Ramps start at their end points, so a stage that is already on does not fade in after
    // preparation.
    compressorRamp.value = s.compActive && s.compMix > 0.0f ? 1.0f : 0.0f;
    cabinetRamp.value = s.cabActive ? 1.0f : 0.0f;

    delayReady = delay.prepare(rate, block, std::max(1, chainChannels));
    reverbReady = reverb.prepare(rate, block, std::max(1, chainChannels));
    const double wetHz = std::min(kWetHighPassHz, kHighestFraction * tapRate);
    for (auto* bank : {&delayFilters, &reverbFilters})
        for (auto& f : *bank)
        {
            // The cutoff stays fixed until the next prepare, so the coefficients are worked out
            // once and copied into a compact form. Assigning the whole struct also clears its
            // filter state.
            core::PassFilter::Section section;
            core::PassFilter::designSection(section, true, true, wetHz, tapRate);
            f = {section.slot[0].b0, section.slot[0].b1, section.slot[0].b2, section.slot[0].a1, section.slot[0].a2};
        }
    // These two follow the present flag, not the active one; runWet relies on that difference to
    // let tails ring.
    delayRamp.value = s.delayPresent ? 1.0f : 0.0f;
    reverbRamp.value = s.reverbPresent ? 1.0f : 0.0f;
    applyDelay(s);
    applyReverb(s);
    // Per-sample decay for a 50 ms time constant, about 0.99958 at 48000 Hz.
    follower = {std::exp(-1.0 / (kFollowerSeconds * (rate > 0.0 ? rate : kFallbackRate))), 0.0};
    delayLevels.prepare(rate);
    reverbLevels.prepare(rate);
    // Set last, because advanceSilently takes it as proof that the buffers exist.
    prepared = true;
    return true;
}

// The tails add up because the reverb follows the delay: the last repeat can still start a full
// reverb decay.
float BassChain::tailSeconds() const
{
    return delay.tailSeconds() + reverb.tail();
}

// Builds on the last applied settings, so fields not set here carry over. Switching the octave off
// passes a mix of 0 and does not stop the engine.
void BassChain::applyOctave(const BassChainSettings& s)
{
    core::OctaverSettings input = appliedOctave;
    input.subOctaveLevel = 0.0f;
    input.toneHz = s.octaveToneHz;
    input.highPassHz = 10.0f;
    input.gateDb = s.gateActive ? std::clamp(s.gateThresholdDb, -90.0f, -20.0f) : -50.0f;
    const auto settings = core::Octaver::makeSettings(s.octaveActive ? s.octaveMix : 0.0f, input);
    // Compares raw bytes and skips an unchanged configuration. The change count forces the first
    // call through even if the seeded values happen to match.
    if (octaveCached && std::memcmp(&settings, &appliedOctave, sizeof settings) == 0 && octaveChangeCount > 0)
        return;
    octaver.configure(settings);
    appliedOctave = settings;
    ++octaveChangeCount;
}

void BassChain::applyFilter(const BassChainSettings& s)
{
    core::EnvelopeFilterSettings f = appliedFilter;
    f.attackMs = 3.0f;
    f.releaseMs = s.filterReleaseMs;
    const auto& range = kSweepRanges[std::clamp(s.filterRange, 0, 2)];
    f.sweepLowHz = range.low;
    f.sweepHighHz = range.high;
    f.directionDown = s.filterDirection == 1 ? 1u : 0u;
    f.bandPass = s.filterMode == 1 ? 1u : 0u;
    f.resonance = s.filterResonance;
    f.keepLows = s.filterKeepLows ? 1.0f : 0.0f;
    f.keepHz = s.filterKeepHz;
    const float amount = s.filterActive ? s.filterAmount : 0.0f;
    if (std::isfinite(amount))
    {
        // The lower half of the amount fades in the mix and the upper half stays fully wet, while
        // sensitivity climbs over the whole range from -6 to 18 dB. An amount of 0.25 gives mix
        // 0.5 and 0 dB; 0.75 gives mix 1 and 12 dB. A non-finite amount keeps the previous pair.
        const float a = std::clamp(amount, 0.0f, 1.0f);
        f.mix = a >= 0.5f ? 1.0f : 2.0f * a;
        f.sensitivityDb = a * 24.0f - 6.0f;
    }
    if (sameFilter(f, appliedFilter) && filterChangeCount > 0)
        return;
    appliedFilter = f;
    if (filterReady)
        filter.setSettings(f);
    ++filterChangeCount;
}

// Starts from the cached values so that a non-finite setting leaves its previous value in force.
// Depth follows the mix at 3 ms for a full mix, up to the engine's limit; a mix of 0.5 asks for
// 1.5 ms.
void BassChain::applyChorus(const BassChainSettings& s)
{
    ChorusCache next = appliedChorus;
    const float m = s.chorusActive ? s.chorusMix : 0.0f;
    if (std::isfinite(m))
    {
        next.depth = std::clamp(3.0f * std::clamp(m, 0.0f, 1.0f), 0.0f, core::Chorus::kMaxDepthMs);
        next.mix = std::clamp(m, 0.0f, 1.0f);
    }
    if (std::isfinite(s.chorusRateHz))
        next.rateHz = std::clamp(s.chorusRateHz, core::Chorus::kMinRateHz, core::Chorus::kMaxRateHz);
    if (std::isfinite(s.chorusCrossoverHz))
        next.crossoverHz =
            std::clamp(s.chorusCrossoverHz, core::Chorus::kMinCrossoverHz, core::Chorus::kMaxCrossoverHz);
    if (next.depth == appliedChorus.depth && next.mix == appliedChorus.mix && next.rateHz == appliedChorus.rateHz &&
        next.crossoverHz == appliedChorus.crossoverHz && chorusChangeCount > 0)
        return;
    appliedChorus = next;
    chorus.depthMs = next.depth;
    chorus.mix = next.mix;
    chorus.rateHz = next.rateHz;
    chorus.crossoverHz = next.crossoverHz;
    // Has to follow the four assignments, since it is what makes the engine take them up.
    chorus.update();
    ++chorusChangeCount;
}

void BassChain::applyDelay(const BassChainSettings& s)
{
    // The host's tempo counts only if it is wanted and positive; otherwise the delay's own tempo
    // is used, so a host that reports none still gives a valid division.
    const double tempo = s.hostTempo > 0.0 && s.delayHostTempo ? s.hostTempo : s.delayBpm;
    const double timeMs = s.delaySync ? params::delayDivisionMs(s.delayDiv, tempo) : s.delayTimeMs;
    delay.setTimeMs(static_cast<float>(timeMs));
    delay.setRepeats(s.delayRepeats * 0.01f);
    delay.setDark(math::darkPercentToHz(s.delayDark));
    delay.setOffsetMs(s.delayOffsetMs);
    delay.setMix(s.delayMix * 0.01f);
}

void BassChain::applyReverb(const BassChainSettings& s)
{
    reverb.setType(std::clamp(s.reverbType, 0, core::Reverb::kTypes - 1));
    reverb.setMix(s.reverbMix * 0.01f);
    reverb.setDecay(s.reverbDecay);
    reverb.setPredelayMs(s.reverbPredelayMs);
    reverb.setLowCutHz(s.reverbHpfHz);
}

// Reads the signal without changing it. The resulting gain is put on the audio by applyGateGain,
// so this call comes first, and the two may be given different points of the chain.
void BassChain::runGateDetector(const float* const* channels, int numChannels, int numSamples,
                                const BassChainSettings& s) noexcept
{
    const float closeMs = core::NoiseGate::closeMsForDecay(s.gateDecay);
    // Reconfigures only when the close time really differs, which spares the gate a
    // reconfiguration on each block.
    if (gate.currentSettings().closeMs != closeMs)
    {
        auto settings = gate.currentSettings();
        settings.closeMs = closeMs;
        gate.configure(settings);
    }
    gate.process(channels, std::min(numChannels, chainChannels), numSamples, s.gateActive, s.gateThresholdDb);
}

void BassChain::applyGateGain(float* const* channels, int numChannels, int numSamples) noexcept
{
    gate.applyGain(channels, std::min(numChannels, chainChannels), numSamples);
}

void BassChain::runCompressor(float* channel, int numSamples, const BassChainSettings& s) noexcept
{
    const bool on = s.compActive && s.compMix > 0.0f;
    // Advances before the ready check, so the ramp keeps pace with the switch even if the
    // compressor could not be prepared. A mix of zero counts as off.
    const auto segment = compressorRamp.advance(numSamples, on);
    if (compressorReady)
        compressor.process(channel, numSamples, s.compMix, segment, std::clamp(s.compAttack, 0, 2),
                           std::clamp(s.compRelease, 0, 2), std::clamp(s.compCharacter, 0, 4), s.compThresholdDb,
                           s.compRatio);
}

void BassChain::runPassFilters(float* const* channels, int numChannels, int numSamples,
                               const BassChainSettings& s) noexcept
{
    passFilter.process(channels, std::min(chainChannels, numChannels), numSamples,
                       {s.bassHpfOn, s.bassHighPassHz(), s.bassLpfOn, s.bassLowPassHz()});
}

// Runs the engine even while the octave is off, with a mix of 0, so its state stays current for
// the next switch-on. The scope path is taken only when there is a tap and the octave is sounding.
void BassChain::runOctave(float* const* channels, int numChannels, int numSamples, const BassChainSettings& s,
                          core::OctaveScopeTap* scope) noexcept
{
    if (! octaveReady)
        return;
    octaveRunning = s.octaveActive && s.octaveMix > 0.0f;
    applyOctave(s);
    const int count = std::min(numChannels, 2);
    if (scope == nullptr || ! octaveRunning)
    {
        octaver.process(channels, count, numSamples);
        return;
    }
    float* input = work.data();
    for (int at = 0; at < numSamples; at += kOctaveScopePiece)
    {
        const int n = std::min(kOctaveScopePiece, numSamples - at);
        // Processing happens in place, so the input is saved first to give the scope a matching
        // before and after pair. A 600-sample block goes through as 256, 256 and 88.
        std::copy_n(channels[0] + at, n, input);
        float* piece[2] = {channels[0] + at, count > 1 ? channels[1] + at : nullptr};
        octaver.process(piece, count, n);
        scope->push(input, piece[0], n);
    }
}

// Filters the first channel alone; further channels are left as they came. It also runs while
// switched off, with a mix of 0.
void BassChain::runEnvelopeFilter(float* const* channels, int numChannels, int numSamples,
                                  const BassChainSettings& s) noexcept
{
    if (! filterReady || numChannels < 1)
        return;
    filterRunning = hasFilter && s.filterActive && s.filterAmount > 0.0f;
    applyFilter(s);
    filter.process(channels, 1, numSamples, channels, 1);
}

// Passes on the engine's own result, or false with the audio untouched when the chorus is not
// ready.
bool BassChain::runChorus(float* const* channels, int numChannels, int numSamples, const BassChainSettings& s) noexcept
{
    if (! chorusReady)
        return false;
    chorusRunning = s.chorusActive && s.chorusMix > 0.0f;
    applyChorus(s);
    return chorus.process(const_cast<float**>(channels), std::min(numChannels, chainChannels), numSamples);
}

// Two switches act differently here. Enabled goes to the engine, while present drives the fade of
// its output. An effect that is present but disabled can therefore ring out at full level, whereas
// one that is no longer present fades over the 15 ms ramp.
template <typename Engine>
void BassChain::runWet(Engine& engine, bool ready, bool enabled, core::BypassRamp& ramp, bool present,
                       std::array<WetFilter, 2>& filters, LevelHistory& history, float* const* channels,
                       int numChannels, int numSamples) noexcept
{
    if (! ready)
    {
        engine.reset();
        return;
    }
    const int count = std::min(numChannels, chainChannels);
    // Splits the call so that a piece fits the per-channel space in work, whatever length the
    // caller sends.
    for (int at = 0; at < numSamples; at += block)
    {
        const int n = std::min(block, numSamples - at);
        const auto segment = ramp.advance(n, present);
        float* piece[2] = {count > 0 ? channels[0] + at : nullptr, count > 1 ? channels[1] + at : nullptr};
        for (int c = 0; c < count; ++c)
            std::copy_n(piece[c], n, work.data() + static_cast<std::size_t>(c) * block);
        engine.process(piece, count, n, enabled);
        float loudest = 0.0f;
        // Zero when no ramp is running, so the gain below then takes the segment's end value and
        // never divides by zero.
        const int length = segment.rampSamples > 0 ? std::min(n, segment.rampSamples) : 0;
        for (int c = 0; c < count; ++c)
        {
            const float* dry = work.data() + static_cast<std::size_t>(c) * block;
            for (int j = 0; j < n; ++j)
            {
                // The engine adds its wet signal: the difference is filtered and faded alone.
                double w = static_cast<double>(piece[c][j]) - dry[j];
                // Two second-order sections in series, each with its own pair of state values per
                // channel, so channels do not leak into each other.
                for (auto& f : filters)
                {
                    auto& z = f.state[static_cast<std::size_t>(c)];
                    const double y = f.b0 * w + z[0];
                    z[0] = f.b1 * w - f.a1 * y + z[1];
                    z[1] = f.b2 * w - f.a2 * y;
                    w = y;
                }
                // Linear from start towards end: from 0 to 1 over 4 samples gives 0, 0.25, 0.5,
                // 0.75, then 1 for the rest.
                const float g = j < length ? segment.start + (segment.end - segment.start) * static_cast<float>(j) /
                                                                 static_cast<float>(length)
                                           : segment.end;
                const auto wet = static_cast<float>(w) * g;
                piece[c][j] = dry[j] + wet;
                // Measured after the filters but before the fade, so the history shows the
                // effect's own level and not the ramp.
                loudest = std::max(loudest, std::abs(static_cast<float>(w)));
            }
        }
        history.add(loudest, n, enabled);
        // Clears the engine only once it is disabled and fully faded out. Doing so earlier would
        // cut off a tail that can still be heard, and not doing it would bring old sound back at
        // the next switch-on.
        if (! enabled && ramp.value <= 0.0f)
        {
            engine.reset();
            for (auto& f : filters)
                f.state = {};
        }
    }
}

void BassChain::runDelay(float* const* channels, int numChannels, int numSamples, const BassChainSettings& s) noexcept
{
    applyDelay(s);
    runWet(delay, delayReady, s.delayActive, delayRamp, s.delayPresent, delayFilters, delayLevels, channels,
           numChannels, numSamples);
}

void BassChain::runReverb(float* const* channels, int numChannels, int numSamples, const BassChainSettings& s) noexcept
{
    applyReverb(s);
    runWet(reverb, reverbReady, s.reverbActive, reverbRamp, s.reverbPresent, reverbFilters, reverbLevels, channels,
           numChannels, numSamples);
}

void BassChain::runCabinet(float* const* channels, int numChannels, int numSamples, core::CabConvolver& cabinet,
                           const BassChainSettings& s) noexcept
{
    const auto segment = cabinetRamp.advance(numSamples, s.cabActive);
    // Keeps the convolver working through the fade-out, until the ramp has come to rest.
    const bool run = s.cabActive || segment.moving;
    const int count = std::min(numChannels, 2);
    const bool fits = numSamples <= block;
    // The convolver overwrites its input, so the dry signal is saved first. A block longer than
    // the prepared size has no room for the copy and leaves with the convolver's output unblended.
    if (fits)
        for (int c = 0; c < count; ++c)
            std::copy_n(channels[c], numSamples, dryCopy.data() + static_cast<std::size_t>(c) * block);
    cabinet.process(const_cast<float**>(channels), count, numSamples, run);
    if (! run)
    {
        cabinet.flush(numSamples);
        return;
    }
    if (! fits)
        return;
    // The dry share of the blend glides over the block to its new value.
    const float target = std::clamp((100.0f - s.cabMix) * 0.01f, 0.0f, 1.0f);
    const float from = appliedDryShare;
    appliedDryShare = target;
    const int length = segment.rampSamples > 0 ? std::min(numSamples, segment.rampSamples) : 0;
    for (int c = 0; c < count; ++c)
    {
        const float* dry = dryCopy.data() + static_cast<std::size_t>(c) * block;
        float* x = channels[c];
        for (int j = 0; j < numSamples; ++j)
        {
            // Using j + 1 lands the last sample exactly on the target, where the next block
            // starts: from 0 to 0.3 over 3 samples gives 0.1, 0.2, 0.3.
            const float share = from + (target - from) * static_cast<float>(j + 1) / static_cast<float>(numSamples);
            const float blended = x[j] + (dry[j] - x[j]) * share;
            const float g = j < length ? segment.start + (segment.end - segment.start) * static_cast<float>(j) /
                                                             static_cast<float>(length)
                                       : segment.end;
            // During a switch the ramp moves between the dry signal and the blended one, so at
            // gain 0 the cabinet stage is transparent.
            x[j] = segment.moving ? dry[j] + (blended - dry[j]) * g : blended;
        }
    }
}

// Filters one mono signal in place, with separate state for each tap index, so a given signal
// should keep the same index from block to block.
void BassChain::runTap(int index, float* samples, int numSamples, const BassChainSettings& s) noexcept
{
    auto& tap = taps[static_cast<std::size_t>(std::clamp(index, 0, kTapFilters - 1))];
    // The tap's cutoff sits at a third of the main high pass: 90 Hz becomes 30 Hz. The lower bound
    // of 1 Hz keeps the design valid for very small settings.
    const double highPassHz =
        std::clamp(static_cast<double>(s.bassHighPassHz()) / 3.0, 1.0, kHighestFraction * tap.rate);
    // The first use after prepare designs straight at the current cutoffs; later changes are left
    // to processSection with its ramp step and glide.
    if (! tap.designed)
    {
        for (auto& section : tap.highPass)
            core::PassFilter::designSection(section, true, true, highPassHz, tap.rate);
        core::PassFilter::designSection(tap.lowPass, false, false, s.bassLowPassHz(), tap.rate);
        tap.designed = true;
    }
    float* one[1] = {samples};
    // The hold flag switches off the high pass for the taps alone; runPassFilters does not look at
    // it.
    const bool highPassOn = s.bassHpfOn && ! s.holdHpf;
    for (auto& section : tap.highPass)
        core::PassFilter::processSection(section, one, 1, numSamples, highPassOn, highPassHz, tap.rate, tap.rampStep,
                                         tap.glide);
    core::PassFilter::processSection(tap.lowPass, one, 1, numSamples, false, s.bassLowPassHz(), tap.rate, tap.rampStep,
                                     tap.glide);
}

// Feeds zeros through the taps and the stages from pass filters to reverb and discards the result,
// so filters, ramps and tails move on by numSamples. Gate, compressor and cabinet are not advanced
// here.
void BassChain::advanceSilently(int numSamples, const BassChainSettings& s) noexcept
{
    if (! prepared)
        return;
    // At most what fits one channel of the scratch buffers, and at least 1 so that the loop makes
    // progress.
    const int length = std::max(1, std::min(block, static_cast<int>(work.size()) / 2));
    for (int at = 0; at < numSamples; at += length)
    {
        const int n = std::min(length, numSamples - at);
        for (int t = 0; t < kTapFilters; ++t)
        {
            // Refilled for each tap, because runTap leaves its output in the same buffer.
            std::fill_n(work.data(), n, 0.0f);
            runTap(t, work.data(), n, s);
            // Keeps the first tap's output as the snapshot, and the flag tells whether the piece
            // fitted. With several pieces the last one remains.
            if (t == 0)
            {
                snapshotFitted = n <= static_cast<int>(snapshot.size());
                if (snapshotFitted)
                    std::copy_n(work.data(), n, snapshot.data());
            }
        }
        // The stages run on dryCopy because runWet needs work for its own dry copies; using work
        // here would make it overwrite its input.
        float* channels[2] = {dryCopy.data(), dryCopy.data() + block};
        for (int c = 0; c < chainChannels; ++c)
            std::fill_n(channels[c], n, 0.0f);
        runPassFilters(channels, chainChannels, n, s);
        runOctave(channels, chainChannels, n, s, nullptr);
        runEnvelopeFilter(channels, chainChannels, n, s);
        runChorus(channels, chainChannels, n, s);
        runDelay(channels, chainChannels, n, s);
        runReverb(channels, chainChannels, n, s);
    }
}
} // namespace selvaneamp
