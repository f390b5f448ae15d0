/*
 * Hands out callbacks that read the processor's sample rate and delay time afresh on each call, so
 * the processor must outlive them.
 */
#include "panel/EffectLink.h"

#include "processor/AmpProcessor.h"

namespace selvaneamp
{
EffectLink effectLinkOf(AmpProcessor& processor)
{
    EffectLink link;
    link.sampleRate = [&processor] { return processor.getSampleRate(); };
    auto& tree = processor.getParameterTree();
    if (auto* time = tree.getParameter("delay_time_ms"))
        link.delayTimeMs = [time] { return time->convertFrom0to1(time->getValue()); };
    return link;
}
} // namespace selvaneamp
