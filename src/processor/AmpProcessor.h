#pragma once

#include "cabinet/impulse/BypassWire.h"
#include "cabinet/impulse/CabIr.h"
#include "cabinet/impulse/DryDelay.h"
#include "cabinet/impulse/IrBank.h"
#include "cabinet/library/State.h"
#include "capture/core/CapturedBlock.h"
#include "dsp/BypassRamp.h"
#include "dsp/ChannelMeters.h"
#include "dsp/ChorusPhaseFeed.h"
#include "dsp/CompMeter.h"
#include "dsp/Compressor.h"
#include "dsp/Delay.h"
#include "dsp/DrivePedal.h"
#include "dsp/InputProbe.h"
#include "dsp/NoiseGate.h"
#include "dsp/OctaveScopeTap.h"
#include "dsp/Octaver.h"
#include "dsp/PassFilter.h"
#include "dsp/Phaser.h"
#include "dsp/PreampEq.h"
#include "dsp/Reverb.h"
#include "dsp/TunerTap.h"
#include "foundation/Product.h"
#include "foundation/UpdateChecker.h"
#include "foundation/UpdateStore.h"
#include "processor/BassChain.h"
#include "processor/BassChainSettings.h"
#include "processor/CabIrSource.h"
#include "processor/ChainStages.h"
#include "processor/DemoRiff.h"
#include "processor/LimiterRow.h"
#include "processor/SpectrumFeed.h"
#include "processor/StageLoad.h"
#include "processor/TunerTick.h"
#include "processor/Workspace.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace cabir::synth
{
class PairRenderer;
}

namespace selvaneamp
{
// The audio processor every deliverable plays. One 64-byte aligned allocation that owns
// the parameter tree and, by value, everything the audio thread touches.
class alignas(64) AmpProcessor : public juce::AudioProcessor, private juce::Timer, private juce::ValueTree::Listener
{
public:
    static constexpr int kTimingSlots = StageLoad::kSlots;
    static constexpr int kLoadHistory = StageLoad::kHistory;
    static constexpr float kMeterFloorDb = -90.0f;
    static constexpr int kDriveLatency = 63; // the drive pedal's oversampler round trip

    // Levels and flags for the editor. The audio thread only raises the flags; the editor takes them.
    struct Meters
    {
        std::atomic<float> inputDb{kMeterFloorDb};
        std::atomic<float> gateDb{kMeterFloorDb};
        std::atomic<float> ampDb{kMeterFloorDb};
        std::atomic<float> cabDb{kMeterFloorDb};
        std::atomic<float> limiterGrDb{0.0f};
        std::atomic<float> outputDb{kMeterFloorDb};
        std::atomic<std::uint8_t> inputClip{0};
        std::atomic<std::uint8_t> outputClip{0};
        std::atomic<std::uint8_t> gateHint{0};
        std::atomic<std::uint8_t> limiterHit{0};
        std::atomic<float> probePeak{-1.0f};
        std::atomic<float> probeValue{-1.0f};
    };

    // The spectrum feeds of the chain, for the editor's curves.
    enum Spectrum
    {
        preEqSpectrum = 0,
        postEqSpectrum,
        preCabSpectrum,
        postCabSpectrum,
        reverbInSpectrum,
        reverbWetSpectrum,
        spectrumCount
    };

    explicit AmpProcessor(const Product& product);
    ~AmpProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypass; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    // setStateInformation that tells whether the blob was taken; a refused one changes nothing.
    bool takeState(const void* data, int sizeInBytes);
    // The longest saved state a restore takes; longer ones are refused unread. Four slots and a few
    // embedded impulses of the largest size the bank takes stay far below it.
    static constexpr std::size_t kMaxStateBytes = 64u * 1024u * 1024u;
    // The longest blob that holds such a state: the binary form's 8-byte header before the text.
    static constexpr std::size_t kMaxStateBlobBytes = kMaxStateBytes + 8;
    void processorLayoutsChanged() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // Chain stage queries by row of chainStages (0..14), for the message thread.
    bool blockExists(int row) const;
    bool blockIsOptional(int row) const;
    bool blockIsPresent(int row) const;
    // The audio thread's test: the row exists and its presence and on switches are absent or on.
    bool stageActive(int row) const;

    const Product& getProduct() const { return *product; }
    vantrel::appkit::UpdateChecker& getUpdateChecker() { return *updateChecker; }
    juce::AudioProcessorValueTreeState& getParameterTree() { return parameters; }
    const juce::AudioProcessorValueTreeState& getParameterTree() const { return parameters; }

    // Reads and clears the flag that any change of the parameter tree's state raises.
    bool takeStateChanged() { return stateChanged.exchange(false); }

    // Sum of the tail terms clamped to 8..30 s; a NaN sum counts as 8 s.
    static double clampedTailSeconds(double sum);

    // Message thread: recomputes the latency the host is told and grows the dry paths to it.
    void updateLatency();

    // Input routing: 0 "left", 1 "right", 2 "both".
    void setInputRouting(int routing)
    {
        inputRouting.store(std::clamp(routing, 0, 2));
        markStateChanged();
    }
    int getInputRouting() const { return inputRouting.load(); }

    // Message thread: loads riff index of the product's list (clamped into it).
    void loadDemoRiff(int index);
    void loadDemoRiff(const DemoRiffList& list, int index);
    DemoRiff& demoRiff() { return riff; }

    Meters& meters() { return meterValues; }
    // The editor's scale (0.5..4), written by the editor whenever it is laid out.
    std::atomic<float> editorScale{1.0f};
    StageLoad& stageLoad() { return load; }
    core::SpectrumFeed& spectrum(Spectrum which) { return spectra[static_cast<std::size_t>(which)]; }
    // FFT order of the amplifier spectra, set by the amplifier panel (11, or 14 for its detailed views).
    std::atomic<std::int32_t> ampSpectrumOrder{11};

    // The sound-making parts, for the panels and tests; the audio thread owns their processing.
    core::CapturedBlock& capturedBlock() { return captured; }
    const core::PreampEq& preampEq() const { return ampEq; }
    const core::NoiseGate& noiseGate() const { return gate; }
    const core::Delay& guitarDelay() const { return delay; }
    const core::Reverb& guitarReverb() const { return reverb; }
    const core::CompMeter& compressorMeter() const { return compMeter; }
    core::OctaveScopeTap& octaveScope() { return *octaveScopeTap; }
    // Raised by the panels while they show what these feed.
    std::atomic<bool> compGraphShown{false};
    std::atomic<bool> octaveScopeShown{false};
    std::atomic<bool> chorusPictureShown{false};
    // The chorus LFO phase, posted every 5 ms while the chorus picture is shown.
    const core::ChorusPhaseFeed& chorusPhase() const { return chorusFeed; }
    // The host's tempo in BPM as the audio thread last read it (0 when the host gives none), for
    // the delay panel.
    std::atomic<float> shownHostTempo{0.0f};
    // Peaks in and out of the drive pedal for its panel; the panel takes and clears them.
    std::atomic<float> driveInputPeak{0.0f};
    std::atomic<float> driveOutputPeak{0.0f};
    const LimiterRow& limiterRow() const { return limiter; }
    core::CabIr& cabinet() { return cab; }
    core::TunerTap& tunerTap() { return tuner; }
    // Set on the message thread while the cabinet in use names a file that cannot be found; the
    // default cabinet plays meanwhile.
    std::atomic<bool> cabIrMissing{false};
    BassChainSettings bassChainSettings(double hostTempo) const;
    const BassChain& bassChain() const { return bass; }
    int engineChannelCount() const { return engineChannels; }
    int preparedBlockSize() const { return preparedMaximumBlock.load(std::memory_order_acquire); }
    // The processor's own latency total (what the host was last told).
    int reportedLatency() const { return latencyTotal.load(std::memory_order_acquire); }

    //==============================================================================================
    // Message thread unless said. The timer's steps are virtual so a test can watch their order.
    void timerCallback() override;

    // Compare slots and undo of the live parameter state.
    Workspace& getWorkspace() { return workspace; }
    core::IrBank& irBank() { return impulses; }

    // Device selection and control sync. The device-control step also runs from prepareToPlay and
    // getStateInformation, on whichever thread calls them.
    virtual void applyDeviceControls();
    virtual void reselectStep();
    virtual void syncMeasurementParams();
    bool storeDeviceChoice(bool rewriteLabels);
    // The editor's device switch. False while a host prepares on another thread: the device-control
    // step of a later tick selects the device the parameter names then.
    bool selectDevice(int index);
    // The editor's switch away from a device the library lacks: done at once, or by the next
    // device-control step while a host prepares on another thread.
    void leaveMissingDevice();
    // The panel's channel switch: stores the choice when the device parameter moved away from the
    // device last stored; true when it stored it.
    bool commitDeviceChoice();
    void storePositionLabel(int index);
    void afterStateRestore();
    void refreshDeviceList();
    juce::ValueTree stateCopy(bool stripDeviceAndCabinet);
    int deviceRetryTicks() const { return devices.retryTicks; }
    int restoreCount() const { return devices.restoreCount; }
    int defaultDeviceIndex() const { return devices.defaultIndex; }

    // The tuner's analysis, one step of every tick.
    virtual void tunerTick();
    const TunerTick& tunerAnalysis() const { return tunerReadings; }
    TunerTick& tunerAnalysis() { return tunerReadings; }

    // Plug-in state.
    juce::MemoryBlock buildState();
    virtual void refreshStateCache(bool force);
    void writeProductInfo(juce::ValueTree& tree) const;
    static void removeProductInfo(juce::ValueTree& tree);
    void embedCabIrs(juce::ValueTree& root) const;
    void restoreEmbeddedIrs(juce::ValueTree& root);
    void migrateLegacyTrim(juce::ValueTree& tree) const;
    void migrateCabOpening(juce::ValueTree& tree);
    void resetToDefaults();
    // The live state as a preset keeps it: pending device work applied, user impulses embedded,
    // the product named.
    juce::ValueTree presetState();
    // The XML of a state or preset text; null when it is not UTF-8 or nests deeper than we write.
    static std::unique_ptr<juce::XmlElement> parseStateText(const char* text, std::size_t length);
    bool restoreInProgress() const { return stateRestores.load() > 0; }
    // The blob a save hands out when the message thread does not answer: the last one built.
    juce::MemoryBlock cachedStateBlob()
    {
        const juce::ScopedLock hold(stateLock);
        return cachedState;
    }

    // Cabinet impulse selection and synthesis requests.
    struct BuiltInIrRef
    {
        const void* data = nullptr;
        std::size_t size = 0;
        juce::String category;
        bool allowed = false;
        std::shared_ptr<const juce::MemoryBlock> owner; // keeps data alive
        int row = -1;                                   // the built-in row it stands for
    };
    CabIrSource currentCabIr() const;
    static BuiltInIrRef builtInIrFor(const Product& product, int index);
    static bool reloadBuiltInIr(const Product& product, int index);
    static void setCabIrProperties(juce::ValueTree& state, const juce::File& irFile, const juce::File& irFolder,
                                   const juce::String& bankKey);
    // The file a user impulse's origin names, only when it lies below the folder.
    static juce::File userIrFileFor(const juce::String& from, const juce::File& irFolder);
    static std::optional<cabir::State> cabinetFromText(const juce::String& documentText);
    static std::optional<cabir::State> cabStateFor(const CabIrSource& source);
    static juce::String cabinetDocumentText(const cabir::State& cabinet);
    void installCabIr(juce::ValueTree& state, const cabir::State& cabinet, const juce::MemoryBlock& wavBytes);
    void restoreCabIr(juce::ValueTree& tree);
    bool restoreDefaultCabinet(juce::ValueTree& tree);
    void retryMissingBuiltInIr();
    void requestCabSynth(const cabir::State& cabinet, bool live);
    void requestDrawnOnce(const cabir::State& cabinet, const juce::String& documentText);
    // A rendered cabinet: its mixed response as a 24-bit mono 48 kHz WAV file.
    using RenderedCabinet = std::shared_ptr<const juce::MemoryBlock>;
    RenderedCabinet renderCabinet(const cabir::State& cabinet, bool live);
    // The process-wide cache of rendered cabinet documents, shared by every processor.
    static RenderedCabinet drawnCabinet(const juce::String& documentText);
    static void storeDrawnCabinet(const juce::String& documentText, RenderedCabinet rendered);
    bool cabinetLivePlaying() const { return cabSync.live; }
    int cabinetGeneration() const { return cabJobs.generation.load(); }
    juce::ThreadPool& cabinetPool() { return cabJobs.pool; }
    juce::ThreadPool& modelLoadPool() { return modelPool; }

protected:
    // The timer's first own step: settled changes become undo steps.
    virtual void settleWorkspace();

private:
    // Parameter value of the tree, or null when the product does not create it.
    using Raw = std::atomic<float>*;
    using Clock = std::chrono::steady_clock;

    // The timing slots count nanoseconds; the meters floor at -90 dB.
    static double nanosecondsSince(Clock::time_point start) noexcept;
    static float meterDb(float gain) noexcept;

    struct ParamGuard
    {
        std::atomic<float>* value = nullptr;
        float fallback = 0.0f;
        bool keepLast = false;
        float lastGood = 0.0f;
    };

    // Raw value pointers resolved once at construction; the audio thread reads only these.
    struct RawParameters
    {
        Raw eqHpfOn{}, eqHpfHz{}, eqHpfSlope{}, eqLoDb{}, eqLoHz{}, eqHiDb{}, eqHiHz{}, eqLpfOn{}, eqLpfHz{},
            eqLpfSlope{}, eqMode{}, eqB3On{};
        std::array<std::array<Raw, 3>, 3> eqBand{}; // band 1..3: dB, Hz, Q
        Raw inTrim{}, outTrim{}, tunerMute{}, stereoMode{};
        Raw preampSmooth{};
        Raw cabHpfOn{}, cabHpfHz{}, cabHpfSlope{}, cabLpfOn{}, cabLpfHz{}, cabLpfSlope{}, cabTrimOn{}, cabTrim{},
            cabPhase{};
        Raw limiterCeiling{}, outBoost{}, preampBoost{};
        std::array<Raw, 2> preampSel{};
        std::array<Raw, kNumChainStages> enable{}, presence{};
        Raw comp{}, compAttack{}, compRelease{}, compCharacter{}, compRatio{}, compThreshold{};
        Raw ampBlendWet{}, ampBlendHz{}, ampBlendInvert{}, cabMix{};
        Raw bassHpf{}, bassHpfHz4{}, bassHpfHz5{}, bassLpf{}, bassLpfHzFingers{}, bassLpfHzSlap{}, bassHpfOn{},
            bassLpfOn{};
        Raw octave{}, octaveToneHz{};
        Raw filter{}, filterMode{}, filterDirection{}, filterResonance{}, filterRange{}, filterKeepLows{},
            filterKeepHz{}, filterReleaseMs{};
        Raw chorus{}, chorusRateHz{}, chorusCrossoverHz{};
        Raw driveGain{}, driveTone{}, driveVolume{};
        Raw phaserMix{}, phaserRate{}, phaserDepth{}, phaserFeedback{}, phaserStages{}, phaserPlace{};
        Raw gateThreshold{}, gatePos{}, gateDecay{}, delaySync{}, delayTimeMs{}, delayDiv{}, delayBpm{},
            delayHostTempo{}, delayRepeats{}, delayDark{}, delayOffset{}, delayMix{}, reverbType{}, reverbMix{},
            reverbDecay{}, reverbPredelay{}, delayPlace{}, reverbPlace{}, reverbHpfHz{}, packLevelComp{}, preampGain{};
        Raw preampDevice{};
    };

    // The chunk's channel plan and views, handed to the stage runners.
    struct Chunk
    {
        juce::AudioBuffer<float>& buffer;
        float* const* channels;
        int numChannels;     // S
        int numSamples;      // N
        int ampChannels;     // A
        int processChannels; // P
        std::array<double, kTimingSlots>& timing;
    };

    std::int32_t deriveStereoMode() const;
    void resolveParameters();
    void buildGuardTable();
    void installDefaultCabinet();

    // Preparation.
    float boostTarget() const;
    double readHostTempo();
    void applyDelaySettings(double hostTempo);
    void applyReverbSettings();
    core::PreampEqSettings preampEqSettings() const;
    void updatePreampEq();

    // The block driver.
    void processChunk(juce::AudioBuffer<float>& chunk);
    void guardParameters() noexcept;
    void routeInput(juce::AudioBuffer<float>& chunk) noexcept;
    void runPreFilterAndGate(Chunk& c) noexcept;
    void runOctave(Chunk& c) noexcept;
    void runBassPedals(Chunk& c) noexcept;
    void runCompressor(Chunk& c) noexcept;
    void runDrive(Chunk& c) noexcept;
    void runDelay(Chunk& c) noexcept;
    void runReverb(Chunk& c) noexcept;
    void applyOctaveSettings();
    void applyAmpBlend();
    // The effects placed before (post false) or after the cabinet.
    void runEffects(Chunk& c, bool post) noexcept;
    void pushTuner(const float* samples, int numSamples) noexcept;
    // Hosts that give no channels: only the bass chain's tails keep moving.
    void advanceSilently(int numSamples) noexcept;
    void advanceChorusFeed(int numSamples) noexcept;
    int frameHop() const noexcept;
    core::PhaserSettings phaserSettings() const noexcept;
    void runPhaser(Chunk& c) noexcept;
    void runAmp(Chunk& c, juce::AudioBuffer<float>& ampView) noexcept;
    void runCabinet(Chunk& c) noexcept;
    void runBoostAndTrim(Chunk& c) noexcept;
    void runLimiter(Chunk& c) noexcept;
    void runBypass(Chunk& c) noexcept;
    void publishTiming(const std::array<double, kTimingSlots>& timing, int numSamples, double elapsedSeconds) noexcept;
    // The shared dry scratch as channel pointers, or null when the chunk does not fit it.
    float* const* scratchFor(int channels, int numSamples) noexcept;
    static float peakOfChannels(const float* const* channels, int count, int numSamples) noexcept;

    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override { markStateChanged(); }
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override { markStateChanged(); }
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override { markStateChanged(); }
    void valueTreeChildOrderChanged(juce::ValueTree&, int, int) override { markStateChanged(); }
    void valueTreeParentChanged(juce::ValueTree&) override {}
    void valueTreeRedirected(juce::ValueTree&) override { markStateChanged(); }
    void markStateChanged() { stateChanged.exchange(true); }

    // Declared in construction order; destroyed in reverse once the destructor body has
    // stopped every producer of work (tree listener, worker pools, weak references).
    const Product* const product;
    std::atomic<std::int32_t> preparedMaximumBlock{0};
    juce::AudioProcessorValueTreeState parameters;
    juce::AudioParameterBool* bypass = nullptr; // owned by the processor's parameter list

    std::atomic<bool> hostStateReceived{false}; // set by the first host state restore, never cleared
    std::atomic<std::int32_t> lastDerivedStereoMode{0};
    std::atomic<bool> stateChanged{true};

    // Declared before the checker, so the store outlives the thread that reports into it.
    std::shared_ptr<prefs::UpdateStore> updateStore;
    std::unique_ptr<vantrel::appkit::UpdateChecker> updateChecker;

    RawParameters raw;
    std::vector<ParamGuard> guards;
    std::atomic<bool>* viewLitByGuitar = nullptr;

    // Meters, load figures and spectra for the editor.
    Meters meterValues;
    StageLoad load;
    std::array<core::SpectrumFeed, spectrumCount> spectra;

    // Preparation results the audio thread reads.
    double sampleRate = 48000.0;
    int engineChannels = 0;
    juce::AudioBuffer<float> internalChannels; // engine channels x block, for hosts with fewer channels
    juce::AudioBuffer<float> scratch;          // the stages' shared dry copy
    std::array<float*, 8> scratchPointers{};
    juce::AudioBuffer<float> routingScratch;
    juce::AudioBuffer<float> ampScratch; // the captured block's dry record
    int routerBlock = 0;
    bool routerPrepared = false;
    std::atomic<std::int32_t> inputRouting{0};
    std::atomic<std::uint8_t> holdBassHighPass{0};

    double hostTempo = 0.0;

    // Gains last applied (ramp starts).
    float inTrimGain = 1.0f;
    float outTrimGain = 1.0f;
    float tunerMuteGain = 1.0f;

    // Stage engines.
    core::ChannelMeters router;
    DemoRiff riff;
    core::InputProbe probe;
    core::PassFilter preFilter;
    core::NoiseGate gate;
    float lastGateDecay = -1.0f;
    bool gateAtStart = false;
    std::array<core::Compressor, 2> compressors;
    bool secondCompressorInUse = false;
    core::CompMeter compMeter;
    std::array<core::DrivePedal, 2> drives;
    core::DryDelay driveDry; // the dry copy in step with the pedal's oversampler
    bool drivePrepared = false;
    bool driveEngaged = false;
    int driveEngines = 0;
    core::Octaver octaver;
    bool octaveReady = false;
    core::OctaverSettings octaveSettings;
    bool octaveConfigured = false;
    std::uint32_t octaveChanges = 0;
    std::unique_ptr<core::OctaveScopeTap> octaveScopeTap = std::make_unique<core::OctaveScopeTap>();
    core::PreampEq ampEq;
    core::PreampEqSettings appliedEq;
    bool eqDesigned = false;
    juce::ThreadPool modelPool{1}; // model loads; its jobs hold only their own data
    core::CapturedBlock captured;
    std::atomic<bool> deviceHasTone{false}; // the selected device brings its own tone stage
    std::atomic<bool> deviceLoaded{false};  // a rig is selected; without one the amp passes its input
    core::BypassWire ampWire;               // the AMP stage's dry path, in step with the models
    bool wireShortfallLogged = false;
    juce::LinearSmoothedValue<float> boost{1.0f};
    std::atomic<std::int32_t> boostSelector{-1}; // written by the device sync
    core::Delay delay;
    core::Reverb reverb;
    bool delayReady = false;
    bool reverbReady = false;
    juce::AudioBuffer<float> effectScratch; // one channel: the reverb's input, for its wet feed
    BassChain bass;
    BassChainSettings bassSettings; // rebuilt every chunk; audio thread
    core::ChorusPhaseFeed chorusFeed;
    core::Phaser phaser;
    bool phaserEngaged = false;
    core::CabIr cab;
    core::TunerTap tuner;
    LimiterRow limiter;
    std::array<core::BypassRamp, kNumChainStages> ramps{};

    // Global bypass: the dry input delayed by the reported latency.
    core::BypassWire bypassDry;
    juce::AudioBuffer<float> bypassScratch;
    core::BypassRamp bypassRamp;
    int bypassDryChannels = 1;
    std::atomic<std::int32_t> latencyTotal{0};

    //==============================================================================================
    // Message-thread state of the timer's steps, the plug-in state and the cabinet requests.
    void installCabinetFromState();
    void cabinetStepAfterRestore();
    void applyCabinetSettings();
    void reinstallCabinet();
    int missingBuiltInRow(const CabIrSource& source) const;
    void applyGainAndPositions(bool universal, bool boostSwitch);
    void pumpModels();
    void restoreOnMessageThread(juce::ValueTree tree);
    void applyLiveState(const juce::ValueTree& tree);
    void startDrawnRenders(const juce::ValueTree& tree);
    bool runsOnMessageThread() const;
    float normalisedDevice() const;
    int deviceIndexParameter() const;
    static bool approximately(float a, float b);

    struct DeviceSync
    {
        int retryTicks = 0; // timer ticks left in the re-selection window after a restore
        bool positionsPrimed = false;
        float labelledDevice = -1.0f;
        std::array<float, 6> labelledPositions{-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
        float retryDevice = -1.0f;
        std::array<float, 6> retryPositions{-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
        int restoreCount = 0;
        int defaultIndex = 0;
        std::array<juce::RangedAudioParameter*, 6> meas{};
        std::array<std::atomic<float>*, 6> measRaw{};
        juce::RangedAudioParameter* device = nullptr;
    };
    struct CabinetSync
    {
        int appliedIndex = CabIrSource::kDefaultFactoryIndex;
        bool restored = false;
        juce::String key;
        std::atomic<std::shared_ptr<const juce::MemoryBlock>> bytes; // read by a reload off the message thread
        std::atomic<bool> reload{false};
        bool live = false;
        juce::RangedAudioParameter* index = nullptr;
    };
    struct CabinetJobs
    {
        std::atomic<int> generation{0};
        int lastInstalled = 0;
        std::shared_ptr<int> lifeToken = std::make_shared<int>(0);
        std::unique_ptr<cabir::synth::PairRenderer> renderer; // created by the first render
        juce::ThreadPool pool{1};
    };

    std::unique_ptr<MissingFiles> missingFiles;
    core::IrBank impulses;
    DeviceSync devices;
    CabinetSync cabSync;
    TunerTick tunerReadings;

    // Held while prepareToPlay runs. The message thread's device and timer steps share the chain's
    // state with it: when a host prepares on another thread they skip a turn rather than wait.
    std::recursive_mutex prepareLock;
    std::atomic<bool> leaveMissingRequested{false}; // set by the editor while prepareLock was busy
    void forgetMissingDevice();

    // The host's state blob as last built, and the bookkeeping of when to build it again.
    juce::CriticalSection stateLock; // guards cachedState only
    juce::MemoryBlock cachedState;
    std::atomic<int> stateRestores{0};
    int refreshCalls = 0;
    int refreshedActiveSlot = -1;
    std::vector<juce::ValueTree> refreshedSlots;
    bool restoringWorkspace = false; // the live-state applier skips its resync while a restore runs

    Workspace workspace;
    CabinetJobs cabJobs; // last: its pool is drained before anything a job touches goes

    JUCE_DECLARE_WEAK_REFERENCEABLE(AmpProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AmpProcessor)
};
} // namespace selvaneamp
