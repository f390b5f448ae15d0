#pragma once

#include "panel/shell/WorkspaceGestures.h"
#include "processor/DemoRiff.h"
#include "processor/StageLoad.h"
#include "processor/TunerRecords.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace selvaneamp
{
class AmpProcessor;
class Workspace;

// The processor's block timing as the footer and the load breakdown read it.
using LoadTable = StageLoad;

// Message thread; the audio thread keeps writing, so every field is exchanged.
void resetLoad(LoadTable& table);

// Everything the editor reads of the processor beyond its parameter tree.
struct PanelLink
{
    const std::atomic<float>* inputDb = nullptr;
    std::atomic<std::uint8_t>* inputClip = nullptr;
    const std::atomic<float>* outputDb = nullptr;
    std::atomic<std::uint8_t>* outputClip = nullptr;
    const std::atomic<float>* gateDb = nullptr;
    const std::atomic<float>* limiterGrDb = nullptr;
    LoadTable* load = nullptr;
    const TunerRecords* tuner = nullptr;
    WorkspaceGestures* gestures = nullptr;
    std::atomic<float>* editorScale = nullptr;
    DemoRiff* demo = nullptr;
    std::function<int()> engineChannels;
};

// Gestures of the editor made undo steps of a processor's workspace.
class WorkspaceForwarder : public WorkspaceGestures
{
public:
    void beginGesture(const juce::String& label) override;
    void endGesture() override;
    Workspace* target = nullptr;
};

// Values for a link without a processor behind it (tests, panels shown alone): silent meters, no
// pitch, no load, gestures dropped. It also holds the forwarder through which a processor's link
// reaches that processor's workspace.
class PanelLinkStorage
{
public:
    PanelLinkStorage();
    PanelLink link();

    std::atomic<float> inputDb{-90.0f}, outputDb{-90.0f}, gateDb{-90.0f}, limiterGrDb{0.0f};
    std::atomic<std::uint8_t> inputClip{0}, outputClip{0};
    LoadTable load;
    TunerRecords tuner;
    std::atomic<float> editorScale{1.0f};
    DemoRiff demo;
    WorkspaceForwarder workspace;

private:
    class IdleGestures : public WorkspaceGestures
    {
    public:
        void beginGesture(const juce::String&) override {}
        void endGesture() override {}
    };
    IdleGestures gestures;
};

// The link of a processor: its meters and clip flags, load table, tuner readings, editor scale,
// demo riff, and its workspace for gestures (through the storage's forwarder).
PanelLink linkOf(AmpProcessor& processor, PanelLinkStorage& storage);
} // namespace selvaneamp
