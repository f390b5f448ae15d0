/*
 * Builds the table of pointers through which the editor reads processor state. link() points it at
 * the storage's own values, and linkOf() starts from that and swaps in the processor's channel
 * count. The link holds raw addresses and a captured reference, so storage and processor must
 * outlive it.
 */
#include "panel/PanelLink.h"

#include "processor/AmpProcessor.h"

namespace selvaneamp
{
void resetLoad(LoadTable& table)
{
    for (auto& v : table.average)
        v.exchange(0.0f);
    for (auto& v : table.peak)
        v.exchange(0.0f);
    table.overruns.exchange(0);
    for (auto& v : table.history)
        v.exchange(0.0f);
    table.historyIndex.exchange(0);
}

PanelLinkStorage::PanelLinkStorage() = default;

PanelLink PanelLinkStorage::link()
{
    PanelLink l;
    l.inputDb = &inputDb;
    l.inputClip = &inputClip;
    l.outputDb = &outputDb;
    l.outputClip = &outputClip;
    l.gateDb = &gateDb;
    l.limiterGrDb = &limiterGrDb;
    l.load = &load;
    l.tuner = &tuner;
    l.gestures = &gestures;
    l.editorScale = &editorScale;
    l.demoPlaying = &demoPlaying;
    l.engineChannels = [] { return 2; };
    return l;
}

PanelLink linkOf(AmpProcessor& processor, PanelLinkStorage& storage)
{
    auto l = storage.link();
    // Clamped to 1..2: a bus of 0 channels reports 1, one of 6 reports 2.
    l.engineChannels = [&processor] { return juce::jmin(2, juce::jmax(1, processor.getMainBusNumOutputChannels())); };
    return l;
}
} // namespace selvaneamp
