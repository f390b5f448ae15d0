/*
 * Processes one Chunk of audio at a time through the amp chain, with separate paths for bass
 * products. The caller drives the stages and their order; a stage reads its parameters, advances
 * its bypass ramp once by the chunk's length, processes in place and publishes meters, spectra and
 * timings. Dry copies for crossfades come from scratchFor, and a stage with latency delays its dry
 * signal by the same amount so both sides of the fade line up. State carried between chunks, such
 * as outTrimGain, driveEngaged and secondCompressorInUse, decides when an engine starts from a
 * clean reset.
 */
#include "dsp/AtomicMaximum.h"
#include "processor/AmpProcessor.h"

#include <chrono>
#include <cmath>

// The stage runners of the guitar chain, in signal order. Each works in place on the chunk's
// channels and crossfades its switch over its row's 15 ms ramp. Audio thread.
namespace selvaneamp
{
namespace
{
// Passed to decibelsToGain as its minus-infinity point: an output trim at or below this gives a
// gain of exactly zero.
constexpr float kSilenceDb = -100.0f;
constexpr double kPreFilterHz = 50.0;
constexpr double kPreFilterLowPassHz = 4500.0;
// About -0.9 dB. The gate must be pulling the level down by more than this before the hint is
// raised, so a gate that is almost open does not trigger it.
constexpr float kGateHintGain = 0.9f;
constexpr double kFramesPerSecond = 30.0;
constexpr double kLowestFrameRate = 8000.0;
// Used by the cabinet taps and the reverb taps alike; the amp EQ taps read their order from
// ampSpectrumOrder instead.
constexpr int kCabSpectrumOrder = 11;
constexpr int kOctaveScopePiece = 256;
constexpr float kFixedDriveKnob = 5.0f; // the pedal's three middle controls, fixed mid-travel

} // namespace

// Samples between spectrum frames: 48000 Hz gives 1600, 44100 Hz gives 1470. A rate that is still
// zero is raised to 8000, giving 267, so the hop cannot become zero.
int AmpProcessor::frameHop() const noexcept
{
    return static_cast<int>(std::lround(std::max(sampleRate, kLowestFrameRate) / kFramesPerSecond));
}

// Measures the gate here in all cases but applies its gain here only when the gate sits at the
// start. Otherwise the computed gain stays in the gate object and gateAtStart tells later code
// that it is still to be applied.
void AmpProcessor::runPreFilterAndGate(Chunk& c) noexcept
{
    if (product->isBass())
    {
        // The bass chain has filters of its own; its gate follows its settings record.
        gateAtStart = bassSettings.gateAtStart;
        // The detector must run before gateGain is read, since the meter, the hint and the gain
        // applied below all use this chunk's result.
        bass.runGateDetector(c.channels, c.ampChannels, c.numSamples, bassSettings);
        const float gain = bass.gateGain();
        meterValues.gateDb.store(meterDb(gain), std::memory_order_relaxed);
        // The hint means the input is above the threshold and is being turned down all the same.
        // It is latched to 1 and not cleared here when the condition passes.
        if (gain < kGateHintGain && meterValues.inputDb.load(std::memory_order_relaxed) > bassSettings.gateThresholdDb)
            meterValues.gateHint.exchange(1, std::memory_order_relaxed);
        if (gateAtStart && c.ampChannels > 0)
            bass.applyGateGain(c.channels, c.ampChannels, c.numSamples);
        return;
    }
    if (c.ampChannels > 0)
        preFilter.process(c.channels, c.ampChannels, c.numSamples,
                          core::PassFilter::Settings{true, kPreFilterHz, false, kPreFilterLowPassHz});
    // The position is a choice stored as a float, so it is rounded: index 0 is the start. Without
    // the parameter the gate does not count as being at the start.
    gateAtStart = raw.gatePos != nullptr && std::lrint(raw.gatePos->load()) == 0;
    if (raw.gateDecay != nullptr)
    {
        const float decay = raw.gateDecay->load();
        // Reconfigures only on a changed decay. The current settings are read back first so that
        // closeMs changes alone and the other fields keep their values.
        if (! juce::approximatelyEqual(decay, lastGateDecay))
        {
            lastGateDecay = decay;
            auto settings = gate.currentSettings();
            settings.closeMs = core::NoiseGate::closeMsForDecay(decay);
            gate.configure(settings);
        }
    }
    const float threshold = raw.gateThreshold != nullptr ? raw.gateThreshold->load() : -50.0f;
    // Called whether or not the gate is switched on; the switch goes in as an argument, so the
    // gate can follow the signal and appliedGain is up to date either way.
    gate.process(c.channels, c.ampChannels, c.numSamples, stageActive(stage::gate), threshold);
    const float gain = gate.appliedGain();
    meterValues.gateDb.store(meterDb(gain), std::memory_order_relaxed);
    if (gain < kGateHintGain && meterValues.inputDb.load(std::memory_order_relaxed) > threshold)
        meterValues.gateHint.exchange(1, std::memory_order_relaxed);
    if (gateAtStart && c.ampChannels > 0)
        gate.applyGain(c.channels, c.ampChannels, c.numSamples);
}

// Runs the captured amplifier and its EQ under one switch. The dry path through ampWire carries
// the model's latency, so switching the amp off neither shifts the signal in time nor changes the
// delay of the chain.
void AmpProcessor::runAmp(Chunk& c, juce::AudioBuffer<float>& ampView) noexcept
{
    const bool on = stageActive(stage::amp);
    const auto segment = ramps[stage::amp].advance(c.numSamples, on);
    // Stays true through a fade-out, so the amplifier keeps rendering until the ramp has come to
    // rest.
    const bool run = on || segment.moving;
    float* const* dry = segment.moving ? scratchFor(c.ampChannels, c.numSamples) : nullptr;

    int modelDelay = 0;
    // Takes the longer latency of the two player slots: stages of 0 and 64 samples give 64. An
    // empty slot adds nothing.
    for (int slot = 0; slot < 2; ++slot)
        if (const auto* s = captured.player.currentStage(slot))
            modelDelay = std::max(modelDelay, s->latencySamples());

    // The wire is fed in each of the four cases, so its history is continuous when a fade begins.
    // A fade with latency writes the delayed input to dry; a fade without latency copies it
    // directly; a running amp passes no output; a bypassed amp with latency writes the delayed
    // signal back over the channels.
    if (dry != nullptr && modelDelay > 0)
        ampWire.process(c.channels, dry, c.ampChannels, c.numSamples, modelDelay);
    else if (dry != nullptr)
    {
        for (int ch = 0; ch < c.ampChannels; ++ch)
            std::copy_n(c.channels[ch], c.numSamples, dry[ch]);
        ampWire.process(c.channels, nullptr, c.ampChannels, c.numSamples, 0);
    }
    else if (run || modelDelay <= 0)
        ampWire.process(c.channels, nullptr, c.ampChannels, c.numSamples, modelDelay);
    else
        ampWire.process(c.channels, c.channels, c.ampChannels, c.numSamples, modelDelay);

    // The channels already hold the bypassed signal, delayed if the model has latency, so nothing
    // is left but to drop the meter to its floor.
    if (! run)
    {
        meterValues.ampDb.store(kMeterFloorDb, std::memory_order_relaxed);
        return;
    }
    {
        const auto start = Clock::now();
        // Without a device the amplifier passes its input, so a fresh install still plays.
        if (c.ampChannels > 0 && deviceLoaded.load(std::memory_order_acquire))
            captured.process(ampView, ampScratch);
        c.timing[7] = nanosecondsSince(start);
    }
    {
        const auto start = Clock::now();
        const int order = ampSpectrumOrder.load(std::memory_order_relaxed);
        auto& pre = spectra[preEqSpectrum];
        if (c.ampChannels > 0)
        {
            // Tapped before ampEq works in place, as the samples ahead of the EQ are gone
            // afterwards.
            pre.write(c.channels[0], c.numSamples);
            pre.offerFrame(order, frameHop());
            ampEq.process(c.channels, c.ampChannels, c.numSamples);
        }
        c.timing[8] = nanosecondsSince(start);
    }
    // Mixed after the EQ, so the amp switch fades amplifier and EQ together.
    if (dry != nullptr)
        core::BypassRamp::mix(const_cast<float**>(c.channels), dry, c.ampChannels, c.numSamples, segment);
    if (c.ampChannels > 0)
    {
        meterValues.ampDb.store(meterDb(peakOfChannels(c.channels, 1, c.numSamples)), std::memory_order_relaxed);
        auto& post = spectra[postEqSpectrum];
        post.write(c.channels[0], c.numSamples);
        post.offerFrame(ampSpectrumOrder.load(std::memory_order_relaxed), frameHop());
    }
}

// Applies two gains over all of the buffer's channels: the smoothed boost first, then the output
// trim, which ramps linearly from the previous chunk's value.
void AmpProcessor::runBoostAndTrim(Chunk& c) noexcept
{
    boost.setTargetValue(boostTarget());
    if (boost.isSmoothing())
    {
        // getNextValue moves the smoother on, so it is called once per sample outside the channel
        // loop. Calling it per channel would give the channels different gains and finish the ramp
        // too early.
        for (int i = 0; i < c.numSamples; ++i)
        {
            const float g = boost.getNextValue();
            for (int ch = 0; ch < c.numChannels; ++ch)
                c.channels[ch][i] *= g;
        }
    }
    else if (boost.getCurrentValue() != 1.0f)
        c.buffer.applyGain(0, c.numSamples, boost.getCurrentValue());

    // With the stage off the target is unity, so switching it glides through the same ramp as a
    // trim change. A trim of -6 dB gives a target of about 0.5.
    const float outTarget = stageActive(stage::out) && raw.outTrim != nullptr
                                ? juce::Decibels::decibelsToGain(raw.outTrim->load(), kSilenceDb)
                                : 1.0f;
    for (int ch = 0; ch < c.numChannels; ++ch)
        c.buffer.applyGainRamp(ch, 0, c.numSamples, outTrimGain, outTarget);
    // Stored after the loop because each channel has to start its ramp from the same old gain. The
    // next chunk then starts where this one ended.
    outTrimGain = outTarget;
}

void AmpProcessor::runLimiter(Chunk& c) noexcept
{
    const auto start = Clock::now();
    const bool on = stageActive(stage::limit);
    const auto segment = ramps[stage::limit].advance(c.numSamples, on);
    if (raw.limiterCeiling != nullptr)
        limiter.applyCeiling(raw.limiterCeiling->load());
    // The limiter takes the ramp segment and a scratch buffer and is called even when off; there
    // is no separate dry copy or mix around it as in runCabinet.
    limiter.process(c.channels, c.processChannels, c.numSamples, segment, on,
                    scratchFor(c.processChannels, c.numSamples));
    // Reads 0 dB while the limiter is off or unprepared, so an old reduction does not stay on the
    // meter.
    meterValues.limiterGrDb.store(limiter.isPrepared() && on ? limiter.gainReductionDb() : 0.0f,
                                  std::memory_order_relaxed);
    c.timing[14] = nanosecondsSince(start);
}

// Convolves with the cabinet and taps spectra on both sides of it. The bass path hands the whole
// job, switch included, to the bass chain and writes the level and timing alone.
void AmpProcessor::runCabinet(Chunk& c) noexcept
{
    const auto start = Clock::now();
    if (product->isBass())
    {
        bass.runCabinet(c.channels, c.processChannels, c.numSamples, cab, bassSettings);
        meterValues.cabDb.store(c.processChannels > 0 ? meterDb(peakOfChannels(c.channels, 1, c.numSamples))
                                                      : kMeterFloorDb,
                                std::memory_order_relaxed);
        c.timing[13] = nanosecondsSince(start);
        return;
    }
    const bool on = stageActive(stage::cab);
    const auto segment = ramps[stage::cab].advance(c.numSamples, on);
    const bool run = on || segment.moving;
    float* const* dry = segment.moving ? scratchFor(c.processChannels, c.numSamples) : nullptr;
    // Copied before cab.process overwrites the channels; the mix below needs the untouched input.
    if (dry != nullptr)
        for (int ch = 0; ch < c.processChannels; ++ch)
            std::copy_n(c.channels[ch], c.numSamples, dry[ch]);
    if (run && c.processChannels > 0)
    {
        auto& pre = spectra[preCabSpectrum];
        pre.write(c.channels[0], c.numSamples);
        pre.offerFrame(kCabSpectrumOrder, frameHop());
    }
    // A missing impulse never mutes: the slot plays the default cabinet meanwhile.
    cab.process(const_cast<float**>(c.channels), c.processChannels, c.numSamples, run);
    if (dry != nullptr)
        core::BypassRamp::mix(const_cast<float**>(c.channels), dry, c.processChannels, c.numSamples, segment);
    // Reached once the fade-out is over, since run stays true while the ramp moves. The post
    // spectrum is fed in the other branch, so it gets no data while the cabinet is bypassed.
    if (! run)
        cab.flush(c.numSamples);
    else if (c.processChannels > 0)
    {
        auto& post = spectra[postCabSpectrum];
        post.write(c.channels[0], c.numSamples);
        post.offerFrame(kCabSpectrumOrder, frameHop());
    }
    // Measured after the crossfade and also in bypass, when it shows the level passing through.
    meterValues.cabDb.store(c.processChannels > 0 ? meterDb(peakOfChannels(c.channels, 1, c.numSamples))
                                                  : kMeterFloorDb,
                            std::memory_order_relaxed);
    c.timing[13] = nanosecondsSince(start);
}

// Settings are applied before anything else because the scope decision below reads octaveGain from
// them.
void AmpProcessor::runOctave(Chunk& c) noexcept
{
    const auto start = Clock::now();
    applyOctaveSettings();
    const int channels = std::min(c.ampChannels, 2);
    if (! octaveReady)
        return;
    // At zero octave gain the scope is not fed, and the chunk goes through the octaver in one
    // call.
    const bool scope = octaveScopeShown.load(std::memory_order_relaxed) && octaveSettings.octaveGain > 0.0f;
    if (! scope)
        octaver.process(c.channels, channels, c.numSamples);
    else
    {
        // The scope sees each piece's input beside its output.
        float* input = effectScratch.getWritePointer(0);
        // A chunk of 600 samples runs as 256, 256 and 88. The input piece has to be saved first,
        // as the octaver overwrites it in place.
        for (int s = 0; s < c.numSamples; s += kOctaveScopePiece)
        {
            const int n = std::min(kOctaveScopePiece, c.numSamples - s);
            std::copy_n(c.channels[0] + s, n, input);
            float* piece[2] = {c.channels[0] + s, channels > 1 ? c.channels[1] + s : nullptr};
            octaver.process(piece, channels, n);
            octaveScopeTap->push(input, piece[0], n);
        }
    }
    c.timing[4] = nanosecondsSince(start);
}

// Both channels share the same settings and ramp segment but have a compressor each. The graph is
// fed from the first channel alone.
void AmpProcessor::runCompressor(Chunk& c) noexcept
{
    const auto start = Clock::now();
    const float mix = raw.comp->load();
    // A mix of zero counts as off, so turning the knob down to zero ends in the same ramp as the
    // switch.
    const bool on = stageActive(stage::comp) && mix > 0.0f;
    const auto segment = ramps[stage::comp].advance(c.numSamples, on);
    // Turns a float choice into a bounded index: with last = 2, 1.6 becomes 2 and 7 becomes 2. A
    // missing parameter selects 0.
    const auto index = [](std::atomic<float>* p, int last)
    { return p != nullptr ? std::clamp(static_cast<int>(std::lrint(p->load())), 0, last) : 0; };
    const int attack = index(raw.compAttack, 2), release = index(raw.compRelease, 2);
    const int character = index(raw.compCharacter, 4);
    const float threshold = raw.compThreshold != nullptr ? raw.compThreshold->load() : -24.0f;
    const float ratio = raw.compRatio != nullptr ? raw.compRatio->load() : 4.0f;

    const bool metered = compGraphShown.load(std::memory_order_relaxed);
    compressors[0].setMeterEnabled(metered);
    compressors[0].process(c.channels[0], c.numSamples, mix, segment, attack, release, character, threshold, ratio);
    if (metered)
    {
        const auto& block = compressors[0].meterBlock();
        if (block.numSamples > 0)
        {
            // A block marked as first starts a new measurement, so what was gathered earlier is
            // dropped before measuring.
            if (block.firstBlock)
                compMeter.clear();
            compMeter.measure(block.dry, block.wetMix, block.compressed, block.reductionDb, block.numSamples,
                              block.rmsDetector);
        }
    }
    if (c.ampChannels > 1)
    {
        // The second compressor sits idle while the chain is mono. On the first stereo chunk it is
        // reset and given the current mix, so it does not resume from the envelope of older audio.
        if (! secondCompressorInUse)
        {
            compressors[1].reset();
            compressors[1].setMix(mix);
        }
        compressors[1].process(c.channels[1], c.numSamples, mix, segment, attack, release, character, threshold, ratio);
    }
    secondCompressorInUse = c.ampChannels > 1;
    c.timing[3] = nanosecondsSince(start);
}

// Has three conditions: absent, with no processing and no delay; present but off, with the delayed
// dry signal as output; and engaged, with the pedal running. driveDry is fed in both present
// conditions, so moving between them keeps the timing.
void AmpProcessor::runDrive(Chunk& c) noexcept
{
    const auto start = Clock::now();
    // Presence is separate from the on/off switch. A missing presence parameter counts as present
    // if the product has the pedal.
    const bool present = ! product->isBass() && product->hasDrive &&
                         (raw.presence[stage::drive] == nullptr || raw.presence[stage::drive]->load() > 0.5f);
    if (! present)
    {
        // Out of the strip the pedal stops at once, and its latency with it.
        drivePrepared = driveEngaged = false;
        driveEngines = 0;
        // The ramp is forced to zero without a fade, so a pedal put back later fades in from fully
        // dry.
        ramps[stage::drive].value = 0.0f;
        return;
    }
    const int channels = std::min(c.ampChannels, 2);
    // First chunk after being absent: the delay line still holds audio from before, which would
    // otherwise be heard now.
    if (! drivePrepared)
    {
        driveDry.reset();
        drivePrepared = true;
    }
    float* const* dry = scratchFor(channels, c.numSamples);
    if (dry == nullptr)
        return;
    core::raiseAtomicMaximum(driveInputPeak, peakOfChannels(c.channels, channels, c.numSamples));
    // Writes the delayed input to dry before the pedal touches the channels. The same buffer
    // serves as the bypass output and as the dry side of the crossfade.
    driveDry.process(c.channels, dry, channels, c.numSamples);

    const auto segment = ramps[stage::drive].advance(c.numSamples, stageActive(stage::drive));
    if (! segment.moving && ramps[stage::drive].value <= 0.0f)
    {
        // Off, the signal keeps the pedal's delay so the latency stays what it was.
        driveEngaged = false;
        driveEngines = 0;
        for (int ch = 0; ch < channels; ++ch)
            std::copy_n(dry[ch], c.numSamples, c.channels[ch]);
        core::raiseAtomicMaximum(driveOutputPeak, peakOfChannels(c.channels, channels, c.numSamples));
        c.timing[6] = nanosecondsSince(start);
        return;
    }
    // Both engines are reset on engaging, and driveEngines is set to 2 so that the widening check
    // below does not reset the second one again.
    if (! driveEngaged)
    {
        for (auto& drive : drives)
            drive.reset();
        driveEngines = 2;
        driveEngaged = true;
    }
    const auto value = [](std::atomic<float>* p, float fallback) { return p != nullptr ? p->load() : fallback; };
    const float gain = value(raw.driveGain, 5.0f), tone = value(raw.driveTone, 5.0f);
    const float volume = value(raw.driveVolume, 0.0f);
    // Catches a change from mono to stereo while engaged: driveEngines is 1 and channels is 2, so
    // the second engine, idle until now, is reset.
    if (channels > driveEngines)
        drives[1].reset();
    driveEngines = channels;
    for (int ch = 0; ch < channels; ++ch)
    {
        auto& drive = drives[static_cast<std::size_t>(ch)];
        drive.setTargets(0, {gain, tone, kFixedDriveKnob, kFixedDriveKnob, kFixedDriveKnob}, volume);
        for (int s = 0; s < c.numSamples; s += core::DrivePedal::kPiece)
        {
            const int n = std::min(core::DrivePedal::kPiece, c.numSamples - s);
            // The controls move by the share of a full piece being processed, so a shorter last
            // piece advances them less: half a piece passes 0.5.
            drive.updateControls(static_cast<float>(n) / static_cast<float>(core::DrivePedal::kPiece));
            drive.process(c.channels[ch] + s, n);
        }
        drive.sanitize();
    }
    if (segment.moving)
        core::BypassRamp::mix(const_cast<float**>(c.channels), dry, channels, c.numSamples, segment);
    core::raiseAtomicMaximum(driveOutputPeak, peakOfChannels(c.channels, channels, c.numSamples));
    c.timing[6] = nanosecondsSince(start);
}

void AmpProcessor::runDelay(Chunk& c) noexcept
{
    const auto start = Clock::now();
    if (! delayReady)
        delay.reset();
    else
        delay.process(const_cast<float**>(c.channels), c.processChannels, c.numSamples, stageActive(stage::delay));
    // Added rather than assigned, as in the bass branch of runEffects, where both placements add
    // to the same entry.
    c.timing[11] += nanosecondsSince(start);
}

// Runs the reverb and derives its wet signal for the spectrum from the first channel before and
// after. The engine is called even when disabled, with the switch as an argument.
void AmpProcessor::runReverb(Chunk& c) noexcept
{
    const auto start = Clock::now();
    if (! reverbReady)
    {
        reverb.reset();
        return;
    }
    const bool enabled = stageActive(stage::reverb);
    auto& in = spectra[reverbInSpectrum];
    auto& wet = spectra[reverbWetSpectrum];
    // The taps need a copy of the chunk in effectScratch. A chunk too long for it still gets its
    // reverb, just without spectra.
    const bool tapped = c.processChannels > 0 && c.numSamples <= effectScratch.getNumSamples();
    if (tapped)
    {
        // Silence is written while disabled so the input spectrum can fall away instead of holding
        // its last picture.
        if (enabled)
            in.write(c.channels[0], c.numSamples);
        else
            in.writeSilence(c.numSamples);
        in.offerFrame(kCabSpectrumOrder, frameHop());
        std::copy_n(c.channels[0], c.numSamples, effectScratch.getWritePointer(0));
    }
    reverb.process(const_cast<float**>(c.channels), c.processChannels, c.numSamples, enabled);
    if (tapped)
    {
        // The engine adds its wet signal to its input: the difference is what it rendered.
        float* w = effectScratch.getWritePointer(0);
        // The scratch holds the input until here: an input of 0.5 and an output of 0.7 leave 0.2
        // of reverb.
        for (int i = 0; i < c.numSamples; ++i)
            w[i] = c.channels[0][i] - w[i];
        wet.write(w, c.numSamples);
        wet.offerFrame(kCabSpectrumOrder, frameHop());
    }
    c.timing[12] += nanosecondsSince(start);
}

// Collects the phaser's parameters for one chunk. Missing rate, depth and feedback keep the
// struct's own defaults; mix is a percentage, so 35 becomes 0.35, and a missing one gives 0.
core::PhaserSettings AmpProcessor::phaserSettings() const noexcept
{
    const auto value = [](std::atomic<float>* p, float fallback) { return p != nullptr ? p->load() : fallback; };
    core::PhaserSettings s;
    s.mix = value(raw.phaserMix, 0.0f) / 100.0f;
    s.rate = value(raw.phaserRate, s.rate);
    s.depth = value(raw.phaserDepth, s.depth);
    s.feedback = value(raw.phaserFeedback, s.feedback);
    // A two-way choice: 0 selects four stages and 1 selects six.
    s.stages = value(raw.phaserStages, 0.0f) > 0.5f ? 6 : 4;
    return s;
}

void AmpProcessor::runPhaser(Chunk& c) noexcept
{
    const auto start = Clock::now();
    const bool on = ! product->isBass() && product->hasPhaser && stageActive(stage::phaser);
    const auto segment = ramps[stage::phaser].advance(c.numSamples, on);
    // Both conditions are needed: a phaser just switched off keeps running until its ramp has
    // ended. Clearing phaserEngaged then makes the next start reset it.
    if (! on && ! segment.moving)
    {
        phaserEngaged = false;
        return;
    }
    const auto settings = phaserSettings();
    // Reset with the current settings on the first chunk after idling, so no old filter state is
    // heard.
    if (! phaserEngaged)
        phaser.reset(settings);
    phaserEngaged = true;
    float* const* dry = segment.moving ? scratchFor(c.processChannels, c.numSamples) : nullptr;
    if (dry != nullptr)
        for (int ch = 0; ch < c.processChannels; ++ch)
            std::copy_n(c.channels[ch], c.numSamples, dry[ch]);
    // At most two channels are phased, while the dry copy and the mix cover all of
    // processChannels.
    phaser.process(c.channels, std::min(c.processChannels, 2), c.numSamples, settings);
    if (dry != nullptr)
        core::BypassRamp::mix(const_cast<float**>(c.channels), dry, c.processChannels, c.numSamples, segment);
    c.timing[10] += nanosecondsSince(start);
}

// Runs the effects whose placement matches post, in the order phaser, delay, reverb. An effect
// matches exactly one value of post, so calling this once with false and once with true runs it
// once. A missing delay or reverb placement counts as false.
void AmpProcessor::runEffects(Chunk& c, bool post) noexcept
{
    const auto placedPost = [](std::atomic<float>* place) { return place != nullptr && place->load() > 0.5f; };
    if (raw.phaserMix != nullptr && placedPost(raw.phaserPlace) == post)
        runPhaser(c);
    if (product->isBass())
    {
        const auto start = Clock::now();
        if (bassSettings.delayPost == post)
            bass.runDelay(c.channels, c.processChannels, c.numSamples, bassSettings);
        c.timing[11] += nanosecondsSince(start);
        const auto reverbStart = Clock::now();
        if (bassSettings.reverbPost == post)
            bass.runReverb(c.channels, c.processChannels, c.numSamples, bassSettings);
        c.timing[12] += nanosecondsSince(reverbStart);
        return;
    }
    if (placedPost(raw.delayPlace) == post)
        runDelay(c);
    if (placedPost(raw.reverbPlace) == post)
        runReverb(c);
}

void AmpProcessor::pushTuner(const float* samples, int numSamples) noexcept
{
    tuner.push(samples, numSamples);
}

// Runs the bass pedals in a fixed order: compressor, pass filters, octave, envelope filter. The
// filters and the octave share one timing entry.
void AmpProcessor::runBassPedals(Chunk& c) noexcept
{
    if (c.ampChannels <= 0)
        return;
    const auto& s = bassSettings;
    {
        const auto start = Clock::now();
        // Compresses the first channel alone, while the pedals after it receive all the amp
        // channels.
        bass.runCompressor(c.channels[0], c.numSamples, s);
        c.timing[3] = nanosecondsSince(start);
    }
    {
        const auto start = Clock::now();
        bass.runPassFilters(c.channels, c.ampChannels, c.numSamples, s);
        // The scope tap is passed while the scope is shown; otherwise the octave gets a null
        // pointer in its place.
        bass.runOctave(c.channels, c.ampChannels, c.numSamples, s,
                       octaveScopeShown.load(std::memory_order_relaxed) ? octaveScopeTap.get() : nullptr);
        c.timing[4] = nanosecondsSince(start);
    }
    {
        const auto start = Clock::now();
        bass.runEnvelopeFilter(c.channels, c.ampChannels, c.numSamples, s);
        c.timing[5] = nanosecondsSince(start);
    }
}
} // namespace selvaneamp
