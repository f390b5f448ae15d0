#pragma once

#include "capture/nam/NamStage.h"
#include "capture/rigplayer/AlignDelay.h"
#include "capture/rigplayer/BlockSmoother.h"
#include "capture/rigplayer/DelayLine.h"
#include "capture/rigplayer/DelayTable.h"
#include "capture/rigplayer/OutputStage.h"
#include "capture/rigplayer/PartitionedConvolver.h"
#include "capture/rigplayer/SlotMixer.h"
#include "capture/rigplayer/StageState.h"
#include "capture/rigplayer/ToneCurves.h"
#include "capture/rigplayer/VariantPick.h"
#include "library/Rig.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::rigplayer
{
// Plays one captured device: two neural-model slots that follow the device's measured control
// positions, between curve stages before and after them. Everything but process runs on the
// message thread (runLoadJob on a worker); process runs on the audio thread and never waits.
class RigPlayer
{
public:
    using Control = selvaneamp::device::ToneCurve;
    using Bytes = std::vector<std::uint8_t>;
    using Loader = std::function<Bytes(const std::string&)>;

    static constexpr int kSlots = 2;
    static constexpr int kMaxSlotDelay = AlignDelay::kMaxDelay;
    // Variant preloads kept at most per rig: bounds memory and load time while the neighbouring
    // measured positions are ready to switch in.
    static constexpr int kDefaultPreloadBudget = 8;
    static constexpr double kRunRate = 48000.0;

    struct ModelRef
    {
        std::string file;
        std::shared_ptr<const Bytes> bytes;
    };

    struct LoadJob
    {
        std::uint32_t slot = 0;
        std::uint64_t modelKey = 0;
        std::string fileName;
        std::shared_ptr<const Bytes> bytes;
        Loader loader;
        double sampleRate = 48000.0;
        std::int32_t maxBlock = 512;
        std::int32_t channels = 2;
        std::uint64_t generation = 0;
        bool preload = false;
    };

    struct Loaded
    {
        LoadJob job;
        std::shared_ptr<const Bytes> bytes;
        bool fetched = false;
        std::unique_ptr<nam::PreparedModel> model;
    };

    enum EntryState : std::uint8_t
    {
        entryWanted = 0,
        entryLoading = 1,
        entryReady = 2,
        entryFailed = 3,
        entryNoBytes = 4,
    };

    struct ModelEntry
    {
        std::uint64_t modelKey = 0;
        std::int32_t slot = 0;
        bool wanted = false;
        bool wasActive = false;
        std::uint8_t state = entryWanted;
        nam::NamStage* stage = nullptr;
    };

    struct WantedModel
    {
        std::uint64_t modelKey = 0;
        std::int32_t slot = 0;
        bool operator==(const WantedModel&) const = default;
    };

    RigPlayer();
    ~RigPlayer();
    RigPlayer(const RigPlayer&) = delete;
    RigPlayer& operator=(const RigPlayer&) = delete;

    //==========================================================================================
    // Rig and controls.
    void clear();
    // Loads the rig's neural stage: models, default positions, gain control, delay table, curves.
    // False (and a cleared player) when the stage lists no model files.
    bool loadRig(const selvaneamp::device::RigStage& stage, Loader loader, const std::string& rigId);
    std::vector<Control> controls() const;
    bool setControlValue(const std::string& name, double value);
    bool setControlPosition(const std::string& name, const std::string& position);
    int selectPosition(Positions& positions, const std::string& name, const std::string& position) const;
    int findFile(const Positions& positions) const;
    Positions defaultPositions() const;
    std::string nearestPosition(const selvaneamp::device::RigControl& control, double value) const;
    // Variant blending: crossover and width of the crossfade between measured values; pick mode 1 plays
    // the nearest variant only, one model at a time.
    void setVariantBlend(double crossover, double width);
    void setPickMode(int mode);
    void setInputTrimDb(double db);
    void setPreloadBudget(int budget);
    void setExtraControls(std::vector<Control> extra) { extraControls = std::move(extra); }
    // Whether the models play levelled to their stated loudness; any thread, the audio thread too.
    void setModelLevel(bool on) noexcept { applyModelLevel.store(on, std::memory_order_relaxed); }

    bool rigLoaded = false;
    std::uint64_t generation = 0;
    bool loadInFlight = false;
    std::vector<ModelRef> models;
    std::vector<std::int32_t> modelOfFile;
    selvaneamp::device::RigStage stage;
    Loader loader;
    Positions positions;
    std::string gainControl;
    std::int32_t gainMax = 0;
    double gainValue = 0.0;
    Positions tonePositions, blendPositions;
    std::vector<Control> extraControls;
    VariantPick pick;
    std::int32_t lastPickedFile = -1;
    std::int32_t slotFile[kSlots]{-1, -1};
    double slotWeight = 0.0;
    double slotValue[kSlots]{};
    double slotInputDb[kSlots]{};
    double crossover = 0.5, width = 1.0;
    std::int32_t pickMode = 2;
    std::uint64_t fetchCount = 0;
    std::string rigKey;
    std::uint64_t loadCounter = 0;

    //==========================================================================================
    // Variant resolution.
    void resolveVariants();
    std::vector<WantedModel> modelsNeeded(const Positions& forPositions) const;
    std::uint64_t slotKey[kSlots]{};

    //==========================================================================================
    // Model loading and lifecycle.
    std::optional<LoadJob> nextLoadJob();
    static Loaded runLoadJob(LoadJob job);
    void installLoaded(Loaded&& loaded);
    std::optional<LoadJob> nextPreloadJob();
    // A request naming no model of this rig is dropped and the slot reported failed; true when it was.
    bool cancelInvalidRequest(std::uint64_t request);
    // The job that loads a model of the rig into a slot; from here on a load is in flight.
    LoadJob startLoadJob(std::uint32_t slot, std::uint64_t modelKey, bool preload);
    void installPreloaded(Loaded&& loaded);
    int findEntry(std::uint64_t key, int slot) const;
    void activatePendingModel();
    void activateModel(int entry);
    void pruneModels();
    void checkAllModelsReady();
    void dropEntryStage(ModelEntry& entry);
    // Frees replaced stages and alignment tables that the audio thread can no longer hold.
    void freeRetired();

    std::vector<ModelEntry> entries;
    std::int32_t preloadBudget = 0;
    std::int32_t configuredPreloadBudget = kDefaultPreloadBudget;
    bool allSettled = false, keepPreloading = false, dirty = true;
    std::int32_t failedSlot = 0;
    // Written by both threads: the audio thread only from 0, the message thread otherwise. A clear
    // blocks it until the audio thread has taken the flush, so a request made for the previous rig,
    // whose model keys meant other files, can never land after it.
    std::atomic<std::uint64_t> pendingActivation{0};
    static constexpr std::uint64_t kActivationBlocked = ~std::uint64_t{0};
    std::uint64_t pendingRequest() const
    {
        const std::uint64_t p = pendingActivation.load();
        return p == kActivationBlocked ? 0 : p;
    }
    std::size_t graveyardSize() const { return graveyard.size(); }
    std::size_t variantStageCount() const { return variantStages.size(); }
    nam::NamStage* currentStage(int slot) const { return slotStage[slot & 1].load(); }
    // The model key each slot last took from the variant preloads since the rig was loaded (0: none).
    std::uint64_t activatedModel[kSlots]{};
    nam::NamStage* idleStage(int slot) { return &idleStages[static_cast<std::size_t>(slot & 1)]; }

    //==========================================================================================
    // Model delays and latency.
    void switchSlot(std::uint32_t slot, nam::NamStage* slotStageNow, std::uint64_t key);
    std::int32_t delayOfModel(std::uint64_t key, const nam::NamStage* ofStage) const;
    void refreshModelDelays();
    void rebuildAlignment();
    std::int64_t stageLatency(const nam::NamStage* ofStage) const;
    double rawDelayOf(const std::string& model) const;
    void setDelayTable(DelayTable table);
    void carryLagOffset(const DelayTable& table, bool fromSelect);
    bool lagsShiftedUniformly(const DelayTable& table) const;
    void rememberLags(const DelayTable& table);
    struct AlignmentEntry
    {
        std::int32_t delay = 0;
        bool invert = false;
        float coeff[2]{1.0f, 1.0f};
    };
    // What the published alignment table holds for a model key (message thread, for display and checks).
    AlignmentEntry alignmentOf(std::uint64_t key) const;
    // The delay the models add to the audio (their rate conversion), the larger of the two slots.
    int latencySamples() const;

    DelayTable delayTable;
    std::vector<double> modelRates;
    bool allFit = true, rawFit = true;
    std::int32_t maxAlignDelay = 2048;
    struct SlotDelayRecord
    {
        std::int32_t delay = 0;
        std::uint64_t key = 0;
    };
    SlotDelayRecord slotDelayRecord[kSlots];
    struct SwitchRecord
    {
        std::int32_t slot = 0;
        std::uint64_t key = 0;
        std::int64_t stageLatency = 0;
        std::int32_t delay = 0;
    } lastSwitch;
    bool latencyChanged = false;
    std::int32_t lagOffset = 0, commonLagOffset = 0;
    std::string rememberedRigKey, rememberedReference;
    double rememberedRate = 0.0;
    std::map<std::string, int> rememberedDelays;
    bool freshLags = false;

    //==========================================================================================
    // Curve stages.
    void rebuildBands(int group);
    void rebuildStageIr(int group);
    void rebuildMinimumPhaseFir();
    void updateBlendGains();
    const std::vector<BiquadCoeffs>& bandList(int group) const { return bandLists[group & 1]; }
    const std::vector<double>& summedCurve(int group) const { return summedCurves[group & 1]; }
    const std::vector<float>& stageImpulse(int group) const { return stageImpulses[group & 1]; }
    // Stages the impulses that arrived while their convolver was still busy with the previous one;
    // true when none is left waiting.
    bool preparePendingImpulses();
    int droppedBands = 0;
    float dryGainNow() const { return dryGainTarget.load(std::memory_order_relaxed); }
    float wetGainNow() const { return wetGainTarget.load(std::memory_order_relaxed); }
    bool stageBypassed(int group) const { return (group == 0 ? noPreImpulse : noPostImpulse).load(); }
    bool hasBlend = false;

    //==========================================================================================
    // Audio path.
    bool prepare(double sampleRate, int maxBlock, int numChannels);
    bool process(float** channels, int numChannels, int numSamples);
    bool isPrepared() const { return prepared; }
    OutputStage& outputStage() { return output; }

    // Published by process.
    std::atomic<float> mixPosition{0.0f};
    std::atomic<bool> audible{false};
    std::atomic<std::uint64_t> slotModel[kSlots]{};
    std::atomic<bool> slotRetired[kSlots]{};
    std::atomic<float> blendDryGain{0.0f}, blendWetGain{1.0f};
    std::atomic<std::int64_t> silentSamples{kSilentSaturation};
    std::atomic<std::uint64_t> retireGeneration{0};

    static constexpr std::int64_t kSilentSaturation = 2305843009213693951;
    static constexpr double kReleaseSeconds = 2.0;

private:
    struct AlignmentTable
    {
        explicit AlignmentTable(std::size_t capacity);
        std::size_t capacity;
        std::unique_ptr<std::atomic<std::int32_t>[]> delay;
        std::unique_ptr<std::atomic<bool>[]> invert;
        std::unique_ptr<std::atomic<float>[]> coeff;
    };
    struct Retired
    {
        std::unique_ptr<nam::NamStage> stage;
        std::unique_ptr<AlignmentTable> table;
        std::uint64_t stamp = 0;
    };
    struct BandState
    {
        BiquadCoeffs current, previous, target;
        int glideLength = 0, glidePos = 0;
        struct Channel
        {
            BiquadCoeffs k;
            float s1 = 0.0f, s2 = 0.0f;
        } channel[2];
    };
    struct BandGroup
    {
        BandSet active;
        std::array<BandState, BandSet::kMaxBands> bands;
        int period = 0;
        std::array<BandSet, 4> pool;
        std::array<std::atomic<std::uint8_t>, 4> inUse{};
        std::atomic<int> pending{-1};
    };

    std::vector<Control> effectiveCurves() const;
    void rebuildCurve(const Control& curve);
    std::string& positionText(const std::string& name);
    void applyStageGains();
    void applyStageFilters();
    void resetVariantState();
    void rebuildPreloadSet();
    double rateOfModelNamed(const std::string& name, int own) const;
    void markFailed(int slot);
    void retireStage(std::unique_ptr<nam::NamStage> stageToRetire);
    void restartCurves();
    void resetBandState();
    void applyPassFilters(int placement, float** ch, int numChannels, int n);
    void applyBands(int group, float** ch, int n);
    void publishTarget(std::uint64_t keyA, std::uint64_t keyB, double mix);
    void postInstall(int slot, std::uint64_t key, std::int64_t hold, int delay);

    bool prepared = false;
    double sampleRate = kRunRate;
    int blockSize = 512;
    int channels = 2;
    int lastChannelCount = 0;

    std::array<nam::NamStage, kSlots> idleStages;
    std::atomic<nam::NamStage*> slotStage[kSlots];
    std::vector<std::unique_ptr<nam::NamStage>> variantStages;
    std::vector<Retired> graveyard;
    std::vector<WantedModel> lastWanted;
    std::vector<int> lastCandidateFiles;
    Positions lastSwitchPositions;

    // Slot targets: both model keys in one word so a torn pair can never ask for a wrong model.
    std::atomic<std::uint64_t> targetModels{0};
    std::atomic<float> targetMix{0.0f};
    std::atomic<bool> switchMode{false};
    std::atomic<std::uint64_t> slotDelayWord[kSlots]{};
    std::atomic<std::uint64_t> installWord[kSlots]{};
    std::atomic<bool> flushRequest{false};
    std::atomic<int> cancelRequest{0};

    // Gain targets, written by the message thread.
    std::atomic<float> inputGainTarget{1.0f}, outputGainTarget{1.0f}, variantGainTarget{1.0f};
    std::atomic<float> slotTrimTarget[kSlots]{1.0f, 1.0f};
    std::atomic<float> dryGainTarget{0.0f}, wetGainTarget{1.0f};
    std::atomic<bool> useSlotTrims{true}, applyModelLevel{true};
    std::atomic<bool> noPreImpulse{true}, noPostImpulse{true}, noBlendImpulse{true}, blendOn{false};
    std::atomic<bool> blendInvert{false};
    double inputTrimDb = 0.0;

    // Rig pass filters: settings written by the message thread, designed by the audio thread.
    std::atomic<double> filterHz[2]{};
    std::atomic<int> filterOrder[2]{};
    std::atomic<int> filterPlacement[2]{};
    std::atomic<std::uint32_t> filterVersion{0};
    std::uint32_t appliedFilterVersion = 0;
    bool filtersDirty = true;
    StageState passFilters[2];
    int passPlacement[2]{};

    // Curve stages.
    std::vector<double> designGrid;
    std::array<std::vector<BiquadCoeffs>, 2> bandLists;
    std::array<std::vector<double>, 2> summedCurves;
    std::array<std::vector<float>, 2> stageImpulses;
    std::vector<float> dryImpulse;
    std::array<BandGroup, 2> bandGroups;

    // Alignment tables.
    std::unique_ptr<AlignmentTable> ownedTable;
    std::atomic<AlignmentTable*> publishedTable{nullptr};

    // Audio-thread state.
    SmoothedGain inputGain, outputGain, variantGain, slotTrim[kSlots];
    float dryGainCurrent = 0.0f, wetGainCurrent = 1.0f;
    SlotMixState slotMix;
    std::int64_t switchFadeSamples = 1, releaseSamples = 0;
    int appliedDelay[kSlots]{};
    AlignDelay align[kSlots];
    int alignFadeSamples = 1;
    PartitionedConvolver preConvolver, postConvolver, blendConvolver;
    DelayLine cleanDelay;
    OutputStage output;
    std::vector<float> alignScratch;
    std::array<std::vector<float>, 2> slotBBuffers, cleanBuffers, spareBuffers;
};
} // namespace vantrel::rigplayer
