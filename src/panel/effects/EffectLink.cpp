/*
 * Gathers pointers into the processor and small functions over it in one struct, so that a panel
 * can read live values without knowing the processor's type. The pointers and captured references
 * are used long after the return, so the processor must outlive the link and its copies.
 */
#include "panel/effects/EffectLink.h"

#include "processor/AmpProcessor.h"
#include "processor/ChainStages.h"

namespace selvaneamp
{
EffectLink effectLinkOf(AmpProcessor& processor)
{
    EffectLink link;
    link.compMeter = &processor.compressorMeter();
    link.compGraphShowing = &processor.compGraphShown;

    link.takeReverbFrame = [&processor](int which, float* out, int capacity, int& order)
    {
        auto& feed = processor.spectrum(which == 0 ? AmpProcessor::reverbInSpectrum : AmpProcessor::reverbWetSpectrum);
        return feed.takeFrame(out, capacity, &order);
    };
    link.sampleRate = [&processor] { return processor.getSampleRate(); };

    // The bass kind's delay lies in its own pedal chain.
    const bool bass = processor.getProduct().isBass();
    // The kind is fixed when the link is made, but the delay is looked up at each call. The
    // explicit return type keeps the result a reference rather than a copy.
    auto delay = [&processor, bass]() -> const core::Delay&
    { return bass ? processor.bassChain().bassDelay() : processor.guitarDelay(); };
    auto* time = processor.getParameterTree().getParameter("delay_time_ms");
    link.delayLevel = [delay] { return delay().inputPeak(); };
    // Until the engine has run, the time the parameter asks for.
    link.delayTimeMs = [delay, time]
    {
        const float shown = delay().shownTimeMs();
        // The parameter holds a normalised value, which convertFrom0to1 turns into its own units.
        return shown > 0.0f || time == nullptr ? shown : time->convertFrom0to1(time->getValue());
    };
    link.delayOffsetMs = [delay] { return delay().shownOffsetMs(); };
    link.hostTempo = [&processor] { return static_cast<double>(processor.shownHostTempo.load()); };

    link.octaveTap = &processor.octaveScope();
    link.octaveScopeShowing = &processor.octaveScopeShown;
    link.octaveStageActive = [&processor] { return processor.stageActive(stage::octave); };
    auto* octaveOn = processor.getParameterTree().getParameter("octave_on");
    // A missing parameter reads as off.
    link.octaveOn = [octaveOn] { return octaveOn != nullptr && octaveOn->getValue() > 0.5f; };
    return link;
}
} // namespace selvaneamp
