#include "panel/PanelLink.h"

#include "processor/AmpProcessor.h"

namespace selvaneamp
{
void LoadTable::reset()
{
    for (auto& v : mean)
        v.exchange(0.0f);
    for (auto& v : worst)
        v.exchange(0.0f);
    overruns.exchange(0);
    for (auto& v : history)
        v.exchange(0.0f);
    historyIndex.exchange(0);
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
    l.engineChannels = [&processor] { return juce::jmin(2, juce::jmax(1, processor.getMainBusNumOutputChannels())); };
    return l;
}
} // namespace selvaneamp
