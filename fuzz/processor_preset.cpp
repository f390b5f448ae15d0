// Preset files into the processor as the top bar loads them: arbitrary bytes in a preset file, read
// by the preset store and, when it takes them, put into the active slot after the same migrations.
// Nothing may crash, hang or grow without bound.
#include "ProcessorFuzzing.h"
#include "panel/topbar/PresetStore.h"
#include "processor/AmpProcessor.h"
#include "support/TempUserFolders.h"

#include <cstdint>
#include <juce_events/juce_events.h>

namespace
{
using selvaneamp::AmpProcessor;
using selvaneamp::fuzzing::deliverMessages;
using selvaneamp::fuzzing::fuzzedProduct;

struct Harness
{
    std::unique_ptr<AmpProcessor> processor;
    std::unique_ptr<selvaneamp::PresetStore> store;

    Harness()
    {
        selvaneamp::test::redirectUserFolders();
        juce::MessageManager::getInstance();
        processor = std::make_unique<AmpProcessor>(fuzzedProduct());
        processor->prepareToPlay(48000.0, 256);
        store = std::make_unique<selvaneamp::PresetStore>(fuzzedProduct().projectId);
    }
};

Harness& harness()
{
    static Harness* h = new Harness(); // never destroyed: its JUCE objects outlive the fuzzer's exit
    return *h;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& h = harness();
    if (! h.store->fileFor("fuzzed").replaceWithData(data, size))
        return 0;
    auto tree = h.store->read("fuzzed").tree;
    auto& p = *h.processor;
    if (! tree.isValid() || ! tree.hasType(p.getParameterTree().state.getType()))
        return 0;
    AmpProcessor::removeProductInfo(tree);
    p.restoreEmbeddedIrs(tree);
    p.migrateCabOpening(tree);
    p.restoreCabIr(tree);
    auto& w = p.getWorkspace();
    w.storeSnapshot(w.getActiveSlot(), tree, "Load fuzzed");
    deliverMessages();
    return 0;
}
