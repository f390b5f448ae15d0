/*
 * Cuts host audio into pieces no longer than the prepared size and runs each one in place through
 * input, pedals, amp, effects around the cabinet, and output stages. A Chunk carries the buffer,
 * the channel counts and the timing slots from stage to stage. Gains and ramps are kept as
 * members, so consecutive pieces join without a step. Meters and load figures are published
 * through atomics. The dry signal for the bypass has to be saved before the first gain change,
 * because the chain overwrites its input.
 */
#include "dsp/AtomicMaximum.h"
#include "processor/AmpProcessor.h"

#include <chrono>
#include <cmath>

// The block driver: host blocks into chunks the prepared engines take, and one fixed frame
// per chunk. Audio thread; nothing here locks, waits or allocates.
namespace selvaneamp
{
namespace
{
// Levels at or below this become a gain of exactly zero.
constexpr float kSilenceDb = -100.0f;
constexpr int kMaxBypassChannels = 8;
constexpr float kLoadSmoothing = 0.08f;
// At 48000 Hz one history period is 1600 samples.
constexpr double kHistoryPeriodsPerSecond = 30.0;
constexpr float kCpuSmoothing = 0.1f;

float gainOf(std::atomic<float>* db)
{
    // The pointer must not be null, so the caller has to check that the parameter exists.
    return juce::Decibels::decibelsToGain(db->load(std::memory_order_relaxed), kSilenceDb);
}

void raiseFlag(std::atomic<std::uint8_t>& flag)
{
    // The flag is raised but not lowered here, so a clip lasting a single sample stays visible
    // until the flag is cleared elsewhere.
    flag.exchange(1, std::memory_order_relaxed);
}

void copyChannel(float* const* channels, int to, int from, int numSamples)
{
    std::copy_n(channels[from], numSamples, channels[to]);
}
} // namespace

double AmpProcessor::nanosecondsSince(Clock::time_point start) noexcept
{
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

float AmpProcessor::meterDb(float gain) noexcept
{
    // Zero gain goes straight to the floor, since its logarithm is minus infinity. A gain of 0.5
    // reads about -6 dB.
    return gain > 0.0f ? std::max(20.0f * std::log10(gain), kMeterFloorDb) : kMeterFloorDb;
}

void AmpProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    const int hostChannels = buffer.getNumChannels();
    const int m = preparedMaximumBlock.load(std::memory_order_acquire);
    const int e = engineChannels;

    // Unprepared engines have no buffers to work in: the audio passes as it came.
    if (m <= 0 || e <= 0)
    {
        // Outputs without a matching input may hold leftover data, so they are silenced even
        // though nothing is processed.
        for (int channel = getTotalNumInputChannels(); channel < std::min(getTotalNumOutputChannels(), hostChannels);
             ++channel)
            buffer.clear(channel, 0, n);
        return;
    }

    if (hostChannels < e)
    {
        // There is no audio to work on, but time still passes for the engine's moving parts.
        if (hostChannels == 0)
        {
            if (n > 0)
                advanceSilently(n);
            return;
        }
        // The engines need more channels than the host gave, so the work is done in
        // internalChannels. The last host channel fills the missing ones, so a mono input feeds
        // both sides of a stereo engine, and just the host's own channels are copied back.
        for (int s = 0; s < n; s += m)
        {
            const int length = std::min(n - s, m);
            for (int i = 0; i < e; ++i)
                internalChannels.copyFrom(i, 0, buffer, std::min(i, hostChannels - 1), s, length);
            juce::AudioBuffer<float> view(internalChannels.getArrayOfWritePointers(), e, length);
            processChunk(view);
            for (int j = 0; j < hostChannels; ++j)
                buffer.copyFrom(j, s, internalChannels, j, 0, length);
        }
        return;
    }

    if (n <= m)
    {
        processChunk(buffer);
        return;
    }
    // The views point into the host's buffer, so nothing is copied. With m = 512, a block of 1200
    // samples runs as 512, 512 and 176.
    for (int s = 0; s < n; s += m)
    {
        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), hostChannels, s, std::min(n - s, m));
        processChunk(view);
    }
}

// A null result means the request exceeds what was prepared, since growing the buffer here would
// allocate on the audio thread. Callers must check for it.
float* const* AmpProcessor::scratchFor(int channels, int numSamples) noexcept
{
    if (channels > scratch.getNumChannels() || numSamples > scratch.getNumSamples() ||
        channels > static_cast<int>(scratchPointers.size()))
        return nullptr;
    return scratchPointers.data();
}

float AmpProcessor::peakOfChannels(const float* const* channels, int count, int numSamples) noexcept
{
    float peak = 0.0f;
    for (int c = 0; c < count; ++c)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax(channels[c], numSamples);
        peak = std::max({peak, std::abs(range.getStart()), std::abs(range.getEnd())});
    }
    return peak;
}

// Runs one piece through the whole chain. It must not be longer than the prepared maximum, which
// processBlock sees to.
void AmpProcessor::processChunk(juce::AudioBuffer<float>& chunk)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto chunkStart = Clock::now();
    const auto ticksStart = juce::Time::getHighResolutionTicks();
    // Starts at zero, so a stage that is skipped reports no time instead of an old figure.
    std::array<double, kTimingSlots> timing{};

    guardParameters();

    const int numSamples = chunk.getNumSamples();
    const int numChannels = chunk.getNumChannels();
    for (int c = getTotalNumInputChannels(); c < std::min(getTotalNumOutputChannels(), numChannels); ++c)
        chunk.clear(c, 0, numSamples);

    // Routing and the riff come before the dry copy and so are heard in bypass too. The input trim
    // comes after it and is not.
    routeInput(chunk);
    riff.mixIn(chunk);

    // Dry copy for the global bypass, delayed by the reported latency.
    float* const* io = chunk.getArrayOfWritePointers();
    bypassDryChannels = std::clamp(std::min(getTotalNumInputChannels(), numChannels), 1, 2);
    {
        float* dryOut[2] = {bypassScratch.getWritePointer(0), bypassScratch.getWritePointer(1)};
        if (numSamples <= bypassScratch.getNumSamples())
            bypassDry.process(io, dryOut, std::min(bypassDryChannels, numChannels), numSamples,
                              latencyTotal.load(std::memory_order_relaxed));
    }

    const float inTarget = stageActive(stage::in) && raw.inTrim != nullptr ? gainOf(raw.inTrim) : 1.0f;
    // The ramp runs from the gain the last chunk ended on to the new target, so a moved trim does
    // not click.
    for (int c = 0; c < numChannels; ++c)
        chunk.applyGainRamp(c, 0, numSamples, inTrimGain, inTarget);
    inTrimGain = inTarget;

    {
        const auto start = Clock::now();
        if (stageActive(stage::tuner) && numChannels > 0)
            pushTuner(io[0], numSamples);
        timing[1] = nanosecondsSince(start);
    }

    updatePreampEq();
    const double tempo = readHostTempo();
    if (! product->isBass())
    {
        applyDelaySettings(tempo);
        applyReverbSettings();
    }
    else
        bassSettings = bassChainSettings(tempo);
    captured.player.setModelLevel(raw.packLevelComp == nullptr || raw.packLevelComp->load() > 0.5f);

    // Channel plan: the amp channels A and the processing channels P.
    const int stereoMode =
        raw.stereoMode != nullptr ? std::clamp(static_cast<int>(std::lrint(raw.stereoMode->load())), 0, 2) : 0;
    // Outside bass, mode 0 runs amp and effects on one channel, mode 1 runs both on all channels,
    // and mode 2 has a single amp channel spread to all channels for the effects. A bass has one
    // amp channel and at most two after it.
    int ampChannels, processChannels;
    if (product->isBass())
    {
        ampChannels = std::min(numChannels, 1);
        processChannels = std::min({engineChannels, 2, numChannels});
    }
    else
    {
        ampChannels = stereoMode == 1 ? numChannels : std::min(numChannels, 1);
        processChannels = stereoMode == 0 ? std::min(numChannels, 1) : numChannels;
    }
    juce::AudioBuffer<float> ampView(io, ampChannels, numSamples);
    Chunk c{chunk, io, numChannels, numSamples, ampChannels, processChannels, timing};

    {
        const auto start = Clock::now();
        const float peak = chunk.hasBeenCleared() ? 0.0f : peakOfChannels(io, ampChannels, numSamples);
        meterValues.inputDb.store(meterDb(peak), std::memory_order_relaxed);
        if (viewLitByGuitar != nullptr && viewLitByGuitar->load(std::memory_order_relaxed) && numChannels > 0)
        {
            probe.feed(io[0], numSamples);
            const auto reading = probe.take();
            // The maximum is kept rather than the latest value, so a short peak between two
            // readings is not lost.
            core::raiseAtomicMaximum(meterValues.probePeak, peak);
            core::raiseAtomicMaximum(meterValues.probeValue, reading.ratio);
        }
        if (peak > 1.0f)
            raiseFlag(meterValues.inputClip);
        runPreFilterAndGate(c);
        timing[2] = nanosecondsSince(start);
    }

    if (product->isBass())
        runBassPedals(c);
    else
    {
        if (raw.octave != nullptr && ampChannels > 0)
            runOctave(c);
        if (raw.comp != nullptr && ampChannels > 0)
            runCompressor(c);
        if (raw.driveGain != nullptr && ampChannels > 0)
            runDrive(c);
    }
    runAmp(c, ampView);
    // With the gate placed late, its gain acts on the amp's output, so noise the amp has raised is
    // turned down as well.
    if (! gateAtStart && ampChannels > 0)
    {
        if (product->isBass())
            bass.applyGateGain(io, ampChannels, numSamples);
        else
            gate.applyGain(io, ampChannels, numSamples);
    }

    if (product->isBass())
    {
        // The bass amp leaves its signal in channel 0, so the other channels are filled before the
        // chorus works on them.
        for (int ch = 1; ch < std::min(bass.channelCount(), processChannels); ++ch)
            copyChannel(io, ch, 0, numSamples);
        const auto start = Clock::now();
        const bool chorusRan = bass.runChorus(io, processChannels, numSamples, bassSettings);
        advanceChorusFeed(chorusRan ? numSamples : 0);
        timing[9] = nanosecondsSince(start);
    }
    else
        for (int ch = ampChannels; ch < processChannels; ++ch)
            copyChannel(io, ch, 0, numSamples);

    // The flag separates the effects placed before the cabinet from those after it, so both calls
    // are needed around runCabinet.
    runEffects(c, false);
    runCabinet(c);
    runEffects(c, true);

    const auto outStart = Clock::now();
    runBoostAndTrim(c);
    runLimiter(c);
    // Channels that took no part in the processing still hold the input, so they receive the
    // finished first channel. This must come before the bypass, which mixes its dry signal into
    // them.
    for (int ch = processChannels; ch < numChannels; ++ch)
        copyChannel(io, ch, 0, numSamples);

    runBypass(c);

    // The mute follows the bypass, so a muting tuner silences the output even while the plugin is
    // bypassed.
    const bool mute = stageActive(stage::tuner) && raw.tunerMute != nullptr && raw.tunerMute->load() > 0.5f;
    const float muteTarget = mute ? 0.0f : 1.0f;
    for (int ch = 0; ch < numChannels; ++ch)
        chunk.applyGainRamp(ch, 0, numSamples, tunerMuteGain, muteTarget);
    tunerMuteGain = muteTarget;

    // Nothing that is not a number leaves the processor.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* x = io[ch];
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite(x[i]))
                x[i] = 0.0f;
    }

    if (meterValues.limiterGrDb.load(std::memory_order_relaxed) < -0.01f)
        raiseFlag(meterValues.limiterHit);
    // Measured after bypass and mute, so the meter shows what is really sent out.
    const float outPeak = peakOfChannels(io, numChannels, numSamples);
    meterValues.outputDb.store(meterDb(outPeak), std::memory_order_relaxed);
    if (outPeak > 1.0f)
        raiseFlag(meterValues.outputClip);

    // The time already booked in slot 14 is taken off so that it is not counted twice, and the
    // floor at zero keeps the difference from going negative.
    timing[15] = std::max(0.0, nanosecondsSince(outStart) - timing[14]);
    timing[0] = nanosecondsSince(chunkStart);
    publishTiming(timing, numSamples,
                  juce::Time::highResolutionTicksToSeconds(juce::Time::getHighResolutionTicks() - ticksStart));
}

void AmpProcessor::advanceSilently(int numSamples) noexcept
{
    // Applies to the bass engine alone; without channels there is nothing to move forward.
    if (bass.channelCount() <= 0)
        return;
    guardParameters();
    bass.advanceSilently(numSamples, bassChainSettings(readHostTempo()));
    advanceChorusFeed(bass.chorusIsReady() ? numSamples : 0);
}

void AmpProcessor::advanceChorusFeed(int numSamples) noexcept
{
    const auto& chorus = bass.chorusEngine();
    chorusFeed.advance(chorus, chorus.isIdle(), numSamples, chorusPictureShown.load(std::memory_order_relaxed));
}

void AmpProcessor::routeInput(juce::AudioBuffer<float>& chunk) noexcept
{
    const bool stereo = ! product->isBass() && raw.stereoMode != nullptr && std::lrint(raw.stereoMode->load()) == 1;
    if (chunk.getNumChannels() < 2 || getTotalNumInputChannels() < 2 || routerBlock == 0 || stereo)
    {
        // Marks the router as out of use, so its next turn starts from a reset instead of from
        // levels left over from earlier audio.
        routerPrepared = false;
        return;
    }
    // "left" takes input 0, "right" input 1, "both" their average; a change glides inside the router.
    const int routing = inputRouting.load(std::memory_order_relaxed);
    router.setRoutingWord(routing == 2   ? core::ChannelMeters::routingWord(1, 0, 1)
                          : routing == 1 ? core::ChannelMeters::routingWord(0, 1, 1)
                                         : core::ChannelMeters::routingWord(0, 0, 0));
    if (! routerPrepared)
    {
        router.reset(sampleRate, 0b11);
        routerPrepared = true;
    }
    const int n = chunk.getNumSamples();
    float* const* io = chunk.getArrayOfWritePointers();
    // The result goes through a scratch buffer because the router still reads channel 0 as input.
    // Channel 0 alone is replaced, which is the one a single-channel amp takes.
    float* out[1] = {routingScratch.getWritePointer(0)};
    for (int s = 0; s < n; s += routerBlock)
    {
        const int length = std::min(routerBlock, n - s);
        const float* in[2] = {io[0] + s, io[1] + s};
        router.measure(in, 2, out, 1, length);
        std::copy_n(out[0], length, io[0] + s);
    }
}

void AmpProcessor::runBypass(Chunk& c) noexcept
{
    // Here on means the processed sound is wanted, the opposite of the bypass parameter.
    const bool on = bypass->get() == false;
    const auto segment = bypassRamp.advance(c.numSamples, on);
    if (! segment.moving && on)
        return;
    // The dry copy is skipped under the same condition in processChunk, so the scratch would hold
    // old audio.
    if (c.numSamples > bypassScratch.getNumSamples())
        return;
    const int count = std::min(c.numChannels, kMaxBypassChannels);
    const float* dry[kMaxBypassChannels] = {};
    // Channels beyond the saved dry ones use the first, so a mono input is heard on all of them.
    for (int ch = 0; ch < count; ++ch)
        dry[ch] = bypassScratch.getReadPointer(ch < bypassDryChannels ? ch : 0);
    if (segment.moving)
        core::BypassRamp::mix(const_cast<float**>(c.channels), const_cast<float* const*>(dry), count, c.numSamples,
                              segment);
    else
        for (int ch = 0; ch < count; ++ch)
            std::copy_n(dry[ch], c.numSamples, c.channels[ch]);
}

void AmpProcessor::publishTiming(const std::array<double, kTimingSlots>& timing, int numSamples,
                                 double elapsedSeconds) noexcept
{
    if (sampleRate <= 0.0 || numSamples <= 0)
        return;
    // The time the chunk lasts when played, in nanoseconds: 480 samples at 48000 Hz give 10 ms. A
    // stage that took 2.5 ms then counts as 25 percent.
    const double budget = numSamples / sampleRate * 1.0e9;
    for (int k = 0; k < kTimingSlots; ++k)
    {
        const auto p = static_cast<float>(timing[static_cast<std::size_t>(k)] / budget * 100.0);
        auto& average = load.average[static_cast<std::size_t>(k)];
        const float a = average.load(std::memory_order_relaxed);
        // Moves 8 percent of the way per chunk: an average of 20 and a new reading of 70 give 24.
        average.store(a + (p - a) * kLoadSmoothing, std::memory_order_relaxed);
        core::raiseAtomicMaximum(load.peak[static_cast<std::size_t>(k)], p);
    }
    if (timing[0] > budget)
        load.overruns.fetch_add(1, std::memory_order_relaxed);
    // Collects the worst chunk of the period, so a single spike shows in the history instead of
    // being averaged away.
    load.periodPeak = std::max(load.periodPeak, static_cast<float>(timing[0] / budget * 100.0));
    load.periodSamples += numSamples;
    if (load.periodSamples >= static_cast<int>(std::lround(sampleRate / kHistoryPeriodsPerSecond)))
    {
        const int index = (load.historyIndex.load(std::memory_order_relaxed) + 1) % kLoadHistory;
        load.history[static_cast<std::size_t>(index)].store(load.periodPeak, std::memory_order_relaxed);
        load.historyIndex.store(index, std::memory_order_relaxed);
        load.periodPeak = 0.0f;
        load.periodSamples = 0;
    }
    const double seconds = numSamples / std::max(sampleRate, 1.0);
    const float cpu = load.cpuPercent.load(std::memory_order_relaxed);
    // Uses the separate tick measurement of the whole chunk and gives the new reading a weight of
    // one tenth.
    load.cpuPercent.store(kCpuSmoothing * static_cast<float>(elapsedSeconds / seconds * 100.0) +
                              (1.0f - kCpuSmoothing) * cpu,
                          std::memory_order_relaxed);
}
} // namespace selvaneamp
