#include "processor/AmpProcessor.h"

#include <chrono>
#include <cmath>

// The stage runners of the guitar chain, in signal order. Each works in place on the chunk's
// channels and crossfades its switch over its row's 15 ms ramp. Audio thread.
namespace selvaneamp
{
namespace
{
using Clock = std::chrono::steady_clock;
constexpr float kSilenceDb = -100.0f;
constexpr double kPreFilterHz = 50.0;
constexpr double kPreFilterLowPassHz = 4500.0;
constexpr float kGateHintGain = 0.9f;
constexpr double kFramesPerSecond = 30.0;
constexpr double kLowestFrameRate = 8000.0;
constexpr int kCabSpectrumOrder = 11;

double since(Clock::time_point start)
{
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

float toDb(float gain)
{
    return gain > 0.0f ? std::max(20.0f * std::log10(gain), AmpProcessor::kMeterFloorDb) : AmpProcessor::kMeterFloorDb;
}
} // namespace

int AmpProcessor::frameHop() const noexcept
{
    return static_cast<int>(std::lround(std::max(sampleRate, kLowestFrameRate) / kFramesPerSecond));
}

void AmpProcessor::runPreFilterAndGate(Chunk& c) noexcept
{
    if (product->isBass())
        return;
    if (c.ampChannels > 0)
        preFilter.process(c.channels, c.ampChannels, c.numSamples,
                          core::PassFilter::Settings{true, kPreFilterHz, false, kPreFilterLowPassHz});
    gateAtStart = raw.gatePos != nullptr && std::lrint(raw.gatePos->load()) == 0;
    if (raw.gateDecay != nullptr)
    {
        const float decay = raw.gateDecay->load();
        if (! juce::approximatelyEqual(decay, lastGateDecay))
        {
            lastGateDecay = decay;
            auto settings = gate.currentSettings();
            settings.closeMs = core::NoiseGate::closeMsForDecay(decay);
            gate.configure(settings);
        }
    }
    const float threshold = raw.gateThreshold != nullptr ? raw.gateThreshold->load() : -50.0f;
    gate.process(c.channels, c.ampChannels, c.numSamples, stageActive(stage::gate), threshold);
    const float gain = gate.appliedGain();
    meterValues.gateDb.store(toDb(gain), std::memory_order_relaxed);
    if (gain < kGateHintGain && meterValues.inputDb.load(std::memory_order_relaxed) > threshold)
        meterValues.gateHint.exchange(1, std::memory_order_relaxed);
    if (gateAtStart && c.ampChannels > 0)
        gate.applyGain(c.channels, c.ampChannels, c.numSamples);
}

void AmpProcessor::runAmp(Chunk& c, juce::AudioBuffer<float>& ampView) noexcept
{
    const bool on = stageActive(stage::amp);
    const auto segment = ramps[stage::amp].advance(c.numSamples, on);
    const bool run = on || segment.moving;
    float* const* dry = segment.moving ? scratchFor(c.ampChannels, c.numSamples) : nullptr;

    int delay = 0;
    for (int slot = 0; slot < 2; ++slot)
        if (const auto* s = captured.player.currentStage(slot))
            delay = std::max(delay, s->latencySamples());

    if (dry != nullptr && delay > 0)
        ampWire.process(c.channels, dry, c.ampChannels, c.numSamples, delay);
    else if (dry != nullptr)
    {
        for (int ch = 0; ch < c.ampChannels; ++ch)
            std::copy_n(c.channels[ch], c.numSamples, dry[ch]);
        ampWire.process(c.channels, nullptr, c.ampChannels, c.numSamples, 0);
    }
    else if (run || delay <= 0)
        ampWire.process(c.channels, nullptr, c.ampChannels, c.numSamples, delay);
    else
        ampWire.process(c.channels, c.channels, c.ampChannels, c.numSamples, delay);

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
        c.timing[7] = since(start);
    }
    {
        const auto start = Clock::now();
        const int order = ampSpectrumOrder.load(std::memory_order_relaxed);
        auto& pre = spectra[preEqSpectrum];
        if (c.ampChannels > 0)
        {
            pre.write(c.channels[0], c.numSamples);
            pre.offerFrame(order, frameHop());
            ampEq.process(c.channels, c.ampChannels, c.numSamples);
        }
        c.timing[8] = since(start);
    }
    if (dry != nullptr)
        core::BypassRamp::mix(const_cast<float**>(c.channels), dry, c.ampChannels, c.numSamples, segment);
    if (c.ampChannels > 0)
    {
        meterValues.ampDb.store(toDb(peakOfChannels(c.channels, 1, c.numSamples)), std::memory_order_relaxed);
        auto& post = spectra[postEqSpectrum];
        post.write(c.channels[0], c.numSamples);
        post.offerFrame(ampSpectrumOrder.load(std::memory_order_relaxed), frameHop());
    }
}

void AmpProcessor::runBoostAndTrim(Chunk& c) noexcept
{
    boost.setTargetValue(boostTarget());
    if (boost.isSmoothing())
    {
        for (int i = 0; i < c.numSamples; ++i)
        {
            const float g = boost.getNextValue();
            for (int ch = 0; ch < c.numChannels; ++ch)
                c.channels[ch][i] *= g;
        }
    }
    else if (boost.getCurrentValue() != 1.0f)
        c.buffer.applyGain(0, c.numSamples, boost.getCurrentValue());

    const float outTarget = stageActive(stage::out) && raw.outTrim != nullptr
                                ? juce::Decibels::decibelsToGain(raw.outTrim->load(), kSilenceDb)
                                : 1.0f;
    for (int ch = 0; ch < c.numChannels; ++ch)
        c.buffer.applyGainRamp(ch, 0, c.numSamples, outTrimGain, outTarget);
    outTrimGain = outTarget;
}

void AmpProcessor::runLimiter(Chunk& c) noexcept
{
    const auto start = Clock::now();
    const bool on = stageActive(stage::limit);
    const auto segment = ramps[stage::limit].advance(c.numSamples, on);
    if (raw.limiterCeiling != nullptr)
        limiter.applyCeiling(raw.limiterCeiling->load());
    limiter.process(c.channels, c.processChannels, c.numSamples, segment, on,
                    scratchFor(c.processChannels, c.numSamples));
    meterValues.limiterGrDb.store(limiter.isPrepared() && on ? limiter.gainReductionDb() : 0.0f,
                                  std::memory_order_relaxed);
    c.timing[14] = since(start);
}

void AmpProcessor::runCabinet(Chunk& c) noexcept
{
    const auto start = Clock::now();
    const bool on = stageActive(stage::cab);
    const auto segment = ramps[stage::cab].advance(c.numSamples, on);
    const bool run = on || segment.moving;
    float* const* dry = segment.moving ? scratchFor(c.processChannels, c.numSamples) : nullptr;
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
    if (! run)
        cab.flush(c.numSamples);
    else if (c.processChannels > 0)
    {
        auto& post = spectra[postCabSpectrum];
        post.write(c.channels[0], c.numSamples);
        post.offerFrame(kCabSpectrumOrder, frameHop());
    }
    meterValues.cabDb.store(c.processChannels > 0 ? toDb(peakOfChannels(c.channels, 1, c.numSamples)) : kMeterFloorDb,
                            std::memory_order_relaxed);
    c.timing[13] = since(start);
}

void AmpProcessor::runCompressor(Chunk&) noexcept
{
}

void AmpProcessor::runDrive(Chunk&) noexcept
{
}

void AmpProcessor::runEffects(Chunk&, bool) noexcept
{
}

void AmpProcessor::pushTuner(const float* samples, int numSamples) noexcept
{
    tuner.push(samples, numSamples);
}

void AmpProcessor::advanceSilently(int) noexcept
{
}
} // namespace selvaneamp
