#pragma once

#include "capture/core/FitPlanner.h"
#include "capture/core/ScopeHistory.h"
#include "capture/core/ScopeTap.h"
#include "capture/rigplayer/RigPlayer.h"
#include "library/DeviceLibrary.h"

#include <array>
#include <atomic>
#include <functional>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <memory>
#include <string>

namespace selvaneamp::core
{
// The product's captured amplifier. The processor's device-control step (message thread) selects
// a device of the capture library, writes the public settings and installs load and fit results;
// the audio thread runs process. Replies from workers carry a generation and a weak token.
class CapturedBlock : private FitPlanner::Target
{
public:
    using Pack = device::DeviceLibrary::Pack;

    struct Selector
    {
        juce::String name;
        juce::StringArray positions;
        int current = 0;
    };

    CapturedBlock();
    ~CapturedBlock() override;
    CapturedBlock(const CapturedBlock&) = delete;
    CapturedBlock& operator=(const CapturedBlock&) = delete;

    // Message thread.
    void select(int index);
    void selectById(const juce::String& id, int index);
    int indexOfDevice(const juce::String& key) const;
    int findDevice(const juce::String& key) const;
    juce::Array<Selector> selectorChoices() const;
    juce::String positionNameAt(int curve, float x) const;
    void installLoaded(vantrel::rigplayer::RigPlayer::Loaded&& loaded, int loadSlotGeneration);
    // The model-load pump of the device-control step. With a pool: starts the player's next load
    // job there (at most one), whose result comes back through callAsync; true when one started.
    bool startLoadJob(juce::ThreadPool& pool);
    // Without a pool: runs every load job at once; returns how many ran.
    int runLoadJobs();
    void refreshSlotGains();
    void reapplyControls();
    void updateNativeTone();
    void resetSlots();
    void planFits() { fits.planFits(); }
    void serveFit(juce::ThreadPool* pool) { fits.serveFit(pool); }
    void applyFits(const FitPlanner::Matches& matches) { fits.applyFits(matches); }

    // Audio thread. The caller sizes dry to its largest block while preparing; dry never grows here,
    // a longer chunk runs in pieces of dry's length instead.
    void process(juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& dry);

    static juce::String keyOf(const Pack& pack);
    // The level-matching gain for the player's slot mix (0 = slot A, 1 = slot B).
    static float slotLevel(float mix, float gainA, float gainB);

    std::function<void()> latencyChanged; // installed by the processor's prepare step
    vantrel::rigplayer::RigPlayer player;
    float blendDry = 0.0f, blendHz = 150.0f; // the processor's blend step keeps these
    bool outputResetPending = false;
    ScopeTap scopeTap;
    ScopeHistory scopeHistory;
    juce::Array<Pack> devices;
    std::shared_ptr<const Pack> pack;
    juce::String missingDeviceId;
    std::atomic<bool> missing{false};
    bool wasMissing = false;
    float enableGain = 1.0f; // audio thread
    int dryCapacity = 0;     // audio thread: the longest dry buffer seen
    std::array<std::string, 2> slotModelName;
    std::array<std::atomic<float>, 2> slotGain{1.0f, 1.0f};
    float slotGainApplied = 1.0f; // audio thread
    std::atomic<float> slotGainShown{1.0f};
    int slotGeneration = 0;
    std::array<float, 6> lastControlValues{};
    std::array<int, 2> lastSelectorPositions{-1, -1};
    float lastGain = -1.0f;
    bool smooth = true;
    int selectedIndex = -1;
    juce::String selectedKey;
    bool hasNativeTone = false;
    bool universalEq = false;
    std::atomic<float> gainTarget{1.0f}; // written by the message thread
    float gainApplied = 1.0f;            // audio thread
    std::atomic<float> inputDb{0.0f};    // written by the message thread
    double lastGainValue = 0.0;
    std::atomic<float> inputGainShown{1.0f};
    juce::LinearSmoothedValue<float> inputGain{1.0f};
    bool lastBoost = false;
    std::shared_ptr<int> aliveToken;

    // Capture fitting; its generation advances with every selection.
    FitPlanner fits;

private:
    void clearSelection();
    void processPiece(juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& dry);
    void handOver(std::shared_ptr<vantrel::rigplayer::RigPlayer::Loaded> loaded, int loadSlotGeneration);

    // FitPlanner::Target
    std::shared_ptr<const Pack> selectedPack() const override { return pack; }
    bool rigLoaded() const override { return player.rigLoaded; }
    const device::ModelSet& modelSet() const override { return player.stage.models; }
    std::vector<std::string> modelNames() const override;
    const vantrel::rigplayer::DelayTable& delayTable() const override { return player.delayTable; }
    float fitTrimDb(const std::string& model) const override;
    void takeDelayTable(vantrel::rigplayer::DelayTable table) override;
};
} // namespace selvaneamp::core
