#pragma once

#include "panel/TunerRecords.h"
#include "panel/WorkspaceGestures.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

namespace selvaneamp
{
class AmpProcessor;

// The processor's block timing as the footer and the load breakdown read it: per slot the mean
// (average) and worst (peak) load in percent of the block's time, an overrun count and a ring of
// recent total loads.
struct LoadTable
{
    static constexpr int kSlots = 16;
    static constexpr int kHistory = 360;

    std::array<std::atomic<float>, kSlots> average{};
    std::array<std::atomic<float>, kSlots> peak{};
    std::atomic<std::int32_t> overruns{0};
    std::array<std::atomic<float>, kHistory> history{};
    std::atomic<std::int32_t> historyIndex{0};
};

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
    TunerRecords* tuner = nullptr;
    WorkspaceGestures* gestures = nullptr;
    std::atomic<float>* editorScale = nullptr;
    std::atomic<bool>* demoPlaying = nullptr;
    std::function<int()> engineChannels;
};

// Holds the values of a link whose processor does not publish them: silent meters, no pitch, no
// load, and a workspace that takes gestures without recording them.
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
    std::atomic<bool> demoPlaying{false};

private:
    class IdleGestures : public WorkspaceGestures
    {
    public:
        void beginGesture(const juce::String&) override {}
        void endGesture() override {}
    };
    IdleGestures gestures;
};

// The link of a processor, taking from the storage whatever the processor does not publish.
PanelLink linkOf(AmpProcessor& processor, PanelLinkStorage& storage);
} // namespace selvaneamp
