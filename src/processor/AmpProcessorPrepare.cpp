/*
 * Sets up engines, work buffers, dry delay lines and ramps for the host's format, then works out
 * the latency to report. prepareToPlay holds prepareLock throughout and reads raw and the stage
 * switches, so the parameters must be resolved first. Gains and ramps are set directly to their
 * current targets, so playback does not open with a fade. updateLatency adds up model, limiter and
 * drive delay and asks the dry lines for matching lengths; it runs again whenever the
 * latencyChanged callback fires. applyAmpBlend forwards the blend to the player's output stage
 * when a value has changed.
 */
#include "processor/AmpProcessor.h"

#include <cmath>

// Preparation of the chain for one rate, block size and channel count, and the latency report.
namespace selvaneamp
{
namespace
{
constexpr double kFallbackRate = 48000.0;
// Above this rate, the captured player is prepared at the fallback rate instead.
constexpr double kMaxRigRate = 3000000.0;
constexpr double kBoostRampSeconds = 0.015;
constexpr double kCapturedGainRampSeconds = 0.02;
constexpr double kBypassDrySeconds = 0.5;
// At or below this level a gain is exactly 0 instead of a tiny remainder.
constexpr float kSilenceDb = -100.0f;

// A missing trim means unity gain. Otherwise -6 dB gives about 0.5, and -100 dB or less gives 0.
float gainOf(std::atomic<float>* db)
{
    return db == nullptr ? 1.0f : juce::Decibels::decibelsToGain(db->load(), kSilenceDb);
}
} // namespace

void AmpProcessor::prepareToPlay(double rate, int samplesPerBlock)
{
    const std::scoped_lock preparing(prepareLock);
    const int maxBlock = std::max(1, samplesPerBlock);
    // The larger side counts, so mono in with stereo out prepares 2 channels.
    const int channels = std::max(getTotalNumInputChannels(), getTotalNumOutputChannels());
    const double safeRate = rate > 0.0 ? rate : kFallbackRate;
    sampleRate = rate;

    preparedMaximumBlock.store(maxBlock, std::memory_order_release);
    ampEq.prepare(rate, std::clamp(channels, 1, 2));
    for (auto& feed : spectra)
        feed.reset();
    // A switched-off trim stage is held at unity, whatever its parameter says.
    inTrimGain = stageActive(stage::in) ? gainOf(raw.inTrim) : 1.0f;
    outTrimGain = stageActive(stage::out) ? gainOf(raw.outTrim) : 1.0f;
    tunerMuteGain = 1.0f;

    routingScratch.setSize(1, maxBlock);
    routingScratch.clear();
    routerBlock = maxBlock;
    routerPrepared = false;

    limiter.prepare(rate, channels, maxBlock);

    // Preparing empties the cabinet slot; what the state names is installed again.
    cab.setBassWeighting(product->isBass());
    cab.prepare(rate, maxBlock, channels);
    reinstallCabinet();

    // Guitars use these separate engines; a bass gets its gate, delay and reverb values through
    // the settings record given to the bass chain below.
    if (! product->isBass())
    {
        gate.prepare(rate, maxBlock, std::max(1, channels));
        gate.setEnabled(stageActive(stage::gate));
        // No decay choice has index -1, so the remembered value matches none of them.
        lastGateDecay = -1.0f;
        // The block test comes first, so a delay the product lacks is not prepared and stays
        // marked as not ready.
        delayReady = blockExists(stage::delay) && delay.prepare(rate, maxBlock, channels);
        reverbReady = blockExists(stage::reverb) && reverb.prepare(rate, maxBlock, channels);
    }
    else
        delayReady = reverbReady = false;

    if (channels == 1 || channels == 2)
        captured.player.prepare(rate > 0.0 && rate <= kMaxRigRate ? rate : kFallbackRate, maxBlock, channels);
    captured.scopeHistory.prepare(rate);
    captured.gainApplied = captured.gainTarget.load();
    captured.inputGain.reset(static_cast<int>(std::floor(kCapturedGainRampSeconds * safeRate)));
    const float inputDb = captured.inputDb.load();
    // Multiplying by 0.05 is dividing by 20: -20 dB gives 10^-1 = 0.1. Current and target are set
    // together, so the 20 ms ramp, 960 samples at 48 kHz, applies to later changes.
    captured.inputGain.setCurrentAndTargetValue(inputDb <= kSilenceDb ? 0.0f : std::pow(10.0f, inputDb * 0.05f));

    if (raw.comp != nullptr)
    {
        if (! product->isBass())
        {
            for (auto& compressor : compressors)
            {
                compressor.prepare(rate, maxBlock);
                compressor.setMix(raw.comp->load());
            }
            secondCompressorInUse = false;
        }
        compMeter.prepare(rate);
    }

    if (raw.driveGain != nullptr)
    {
        for (auto& drive : drives)
            drive.prepare(safeRate);
        // The dry path is delayed by the drive's own latency, so that dry and driven signal stay
        // in step.
        driveDry.prepare(2, kDriveLatency);
        drivePrepared = false;
        driveEngaged = false;
        driveEngines = 0;
    }

    if (raw.phaserMix != nullptr)
    {
        phaser.prepare(rate);
        phaserEngaged = false;
    }
    if (! product->isBass())
        preFilter.prepare(rate);

    if (! product->isBass() && raw.octave != nullptr && raw.octaveToneHz != nullptr)
    {
        octaveScopeTap->prepare(rate);
        // Clearing the flag forces applyOctaveSettings to configure the engine even if the
        // settings equal the previous ones. That happens before the octaver is prepared.
        octaveConfigured = false;
        applyOctaveSettings();
        octaveReady = octaver.prepare(rate, maxBlock, std::clamp(channels, 1, 2));
    }

    if (product->isBass())
    {
        octaveScopeTap->prepare(rate);
        // The record has to be built first because the chain is prepared with it. The chorus feed
        // comes last, as it is given the chain's chorus engine.
        bassSettings = bassChainSettings(readHostTempo());
        bass.prepare(rate, maxBlock, channels, bassSettings, raw.filter != nullptr);
        chorusFeed.prepare(rate, bass.chorusEngine());
    }

    riff.setHostRate(rate);
    probe.prepare(safeRate);

    // Work buffers: the shared dry copy of max(2, channels) channels, the captured block's dry record.
    const int scratchChannels = std::max(2, channels);
    scratch.setSize(scratchChannels, maxBlock);
    scratch.clear();
    // setSize may move the memory, so the pointers are fetched again afterwards. Entries beyond
    // the channel count become null.
    for (std::size_t c = 0; c < scratchPointers.size(); ++c)
        scratchPointers[c] =
            c < static_cast<std::size_t>(scratchChannels) ? scratch.getWritePointer(static_cast<int>(c)) : nullptr;
    ampScratch.setSize(1, maxBlock);
    ampScratch.clear();
    effectScratch.setSize(1, maxBlock);
    effectScratch.clear();
    engineChannels = std::clamp(channels, 1, 2);
    internalChannels.setSize(engineChannels, maxBlock);
    internalChannels.clear();

    ampWire.setLength(maxBlock);
    captured.latencyChanged = [this] { updateLatency(); };

    // Each ramp starts at its stage's present state. The compressor's value is adjusted further
    // down and would be overwritten if this loop ran after it.
    for (int row = 0; row < kNumChainStages; ++row)
        ramps[static_cast<std::size_t>(row)].prepare(rate, stageActive(row));

    // Half a second plus one block: at 48 kHz with blocks of 512 that is 24000 + 512 = 24512
    // samples.
    bypassDry.setLength(std::max(2, static_cast<int>(std::ceil(kBypassDrySeconds * rate)) + maxBlock));
    bypassScratch.setSize(2, maxBlock);
    bypassScratch.clear();
    // The ramp counts as on while the plug-in is not bypassed.
    bypassRamp.prepare(rate, bypass->get() == false);
    // The compressor counts as off while its mix is 0.
    if (raw.comp != nullptr && ! product->isBass())
        ramps[stage::comp].value = stageActive(stage::comp) && raw.comp->load() > 0.0f ? 1.0f : 0.0f;

    applyDeviceControls();
    if (raw.ampBlendWet != nullptr)
        applyAmpBlend();

    boost.reset(static_cast<int>(std::floor(kBoostRampSeconds * rate)));
    boost.setCurrentAndTargetValue(boostTarget());

    // Comes after the limiter and the player are prepared, because it reads their latencies.
    updateLatency();
    updatePreampEq();
    if (! product->isBass())
    {
        const double tempo = readHostTempo();
        applyDelaySettings(tempo);
        applyReverbSettings();
    }
}

void AmpProcessor::updateLatency()
{
    // The slower of the two slots counts, not their sum: 64 and 100 samples give 100. An empty
    // slot adds nothing.
    int modelLatency = 0;
    for (int slot = 0; slot < 2; ++slot)
        if (const auto* stage = captured.player.currentStage(slot))
            modelLatency = std::max(modelLatency, stage->latencySamples());

    // Tests the presence switch but not the enable switch, so turning the drive on or off leaves
    // the reported latency as it was.
    const bool drivePresent = raw.driveGain != nullptr && ! product->isBass() && product->hasDrive &&
                              (raw.presence[stage::drive] == nullptr || raw.presence[stage::drive]->load() > 0.5f);
    const int total = modelLatency + limiter.latency() + (drivePresent ? kDriveLatency : 0);

    // This wire covers the model's delay alone and is limited to what it can hold; the total goes
    // to the global bypass line.
    ampWire.requestLength(std::clamp(modelLatency, 0, core::BypassWire::kMaxLength));
    // The global bypass keeps the dry input aligned with whatever latency is reported.
    bypassDry.requestLength(total);

    if (ampWire.overflowed() && ! wireShortfallLogged)
    {
        // Latched so that the message is written once, not on each later call.
        wireShortfallLogged = true;
        int asked = 0;
        for (int slot = 0; slot < 2; ++slot)
            if (const auto* stage = captured.player.currentStage(slot))
                asked = std::max(asked, stage->latencySamples());
        const int carried = ampWire.carriedLength();
        juce::Logger::writeToLog(
            "SelvaneAmp: bypass wire 0 was asked for more delay than it carried, at " + juce::String(sampleRate) +
            " Hz. It was asked for " + juce::String(asked) + " and now carries " + juce::String(carried) +
            (carried >= asked
                 ? juce::String::fromUTF8(" \xe2\x80\x94 it has caught up, so the shortfall was the blocks "
                                          "between a model landing and this pump.")
                 : juce::String::fromUTF8(" \xe2\x80\x94 it has NOT caught up, so the shortfall is "
                                          "standing.")));
    }

    latencyTotal.store(total, std::memory_order_release);
    // The host is told only when the figure has changed.
    if (total != getLatencySamples())
        setLatencySamples(total);
}

// Reads raw.ampBlendWet without a null test when the rig has no blend of its own, which is why
// prepareToPlay checks the pointer before calling.
void AmpProcessor::applyAmpBlend()
{
    // The rig's own blend wins over the parameter.
    const auto& player = captured.player;
    const float wet = player.hasBlend ? player.wetGainNow() : raw.ampBlendWet->load();
    const float hz = product->fullBandBlend || raw.ampBlendHz == nullptr ? 20000.0f : raw.ampBlendHz->load();
    // The dry share is what wet leaves over: 0.7 gives 0.3, and a wet gain above 1 gives 0.
    const float dry = std::clamp(1.0f - wet, 0.0f, 1.0f);
    // 20000 and above is kept as 20000; anything lower is limited to 20..2000, so 5000 becomes
    // 2000.
    const float cutoff = hz >= 20000.0f ? 20000.0f : std::clamp(hz, 20.0f, 2000.0f);
    auto& output = captured.player.outputStage();
    if (dry != captured.blendDry)
    {
        captured.blendDry = dry;
        output.setAmount(dry);
    }
    if (cutoff != captured.blendHz)
    {
        captured.blendHz = cutoff;
        output.setCutoffHz(cutoff);
    }
}
} // namespace selvaneamp
