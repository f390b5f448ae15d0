/*
 * Builds the bundle of pointers through which the panels reach live values, either from a
 * processor or from a storage object that stands alone. A link owns nothing, so its source must
 * outlive every copy. Both builders fill the same fields, so a new field needs a line in each.
 */
#include "panel/shell/PanelLink.h"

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

void WorkspaceForwarder::beginGesture(const juce::String& label)
{
    // Without a target the gesture is dropped.
    if (target != nullptr)
        target->beginGesture(label);
}

void WorkspaceForwarder::endGesture()
{
    if (target != nullptr)
        target->endGesture();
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
    l.demo = &demo;
    l.engineChannels = [] { return 2; };
    return l;
}

PanelLink linkOf(AmpProcessor& processor, PanelLinkStorage& storage)
{
    auto& meters = processor.meters();
    // The link carries the forwarder's address, so the storage must outlive it as well. A second
    // call with the same storage redirects earlier links to the new workspace.
    storage.workspace.target = &processor.getWorkspace();
    PanelLink l;
    l.inputDb = &meters.inputDb;
    l.inputClip = &meters.inputClip;
    l.outputDb = &meters.outputDb;
    l.outputClip = &meters.outputClip;
    l.gateDb = &meters.gateDb;
    l.limiterGrDb = &meters.limiterGrDb;
    l.load = &processor.stageLoad();
    l.tuner = &processor.tunerAnalysis().records();
    l.gestures = &storage.workspace;
    l.editorScale = &processor.editorScale;
    l.demo = &processor.demoRiff();
    // Asks the processor at each call and clamps the answer to 1 or 2: 0 gives 1 and 6 gives 2.
    l.engineChannels = [&processor] { return juce::jmin(2, juce::jmax(1, processor.getMainBusNumOutputChannels())); };
    return l;
}
} // namespace selvaneamp
