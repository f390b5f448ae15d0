#pragma once

#include "cabinet/impulse/CabConvolver.h"
#include "dsp/BypassRamp.h"
#include "dsp/Chorus.h"
#include "dsp/Compressor.h"
#include "dsp/Delay.h"
#include "dsp/EnvelopeFilter.h"
#include "dsp/NoiseGate.h"
#include "dsp/OctaveScopeTap.h"
#include "dsp/Octaver.h"
#include "dsp/PassFilter.h"
#include "dsp/Reverb.h"
#include "processor/BassChainSettings.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace selvaneamp
{
// The bass product's pedal chain: its own gate, compressor, filters, octave, envelope filter,
// chorus, delay and reverb with filtered wet paths, and the cabinet's dry blend. Every call takes
// the settings record the processor rebuilds from the parameters. Audio thread, except prepare.
class BassChain
{
public:
    static constexpr int kHistorySlots = 512;
    static constexpr int kTapFilters = 4;

    // Peak levels in 10 ms slots for the bass block panels. The writer zeroes a slot's sequence
    // before it writes, so a reader can tell a slot being written.
    struct LevelHistory
    {
        std::array<std::atomic<std::int32_t>, kHistorySlots> sequence{};
        std::array<std::atomic<float>, kHistorySlots> peak{};
        std::array<std::atomic<std::int32_t>, kHistorySlots> continuous{};
        std::atomic<std::uint32_t> slots{0};
        int slotLength = 480;
        int inSlot = 0;
        float running = 0.0f;
        bool previousWritten = false;

        void prepare(double rate);
        void add(float level, int numSamples, bool active) noexcept;
    };

    BassChain();

    bool prepare(double sampleRate, int maxBlock, int channels, const BassChainSettings& settings,
                 bool hasFilterParameter);
    int channelCount() const { return chainChannels; }

    // Setters: each applies only what changed.
    void applyOctave(const BassChainSettings& s);
    void applyFilter(const BassChainSettings& s);
    void applyChorus(const BassChainSettings& s);
    void applyDelay(const BassChainSettings& s);
    void applyReverb(const BassChainSettings& s);

    // Runners, in place on the chain's channels.
    void runGateDetector(const float* const* channels, int numChannels, int numSamples,
                         const BassChainSettings& s) noexcept;
    void applyGateGain(float* const* channels, int numChannels, int numSamples) noexcept;
    void runCompressor(float* channel, int numSamples, const BassChainSettings& s) noexcept;
    void runPassFilters(float* const* channels, int numChannels, int numSamples, const BassChainSettings& s) noexcept;
    void runOctave(float* const* channels, int numChannels, int numSamples, const BassChainSettings& s,
                   core::OctaveScopeTap* scope) noexcept;
    void runEnvelopeFilter(float* const* channels, int numChannels, int numSamples,
                           const BassChainSettings& s) noexcept;
    // False when the chorus did not run over the block.
    bool runChorus(float* const* channels, int numChannels, int numSamples, const BassChainSettings& s) noexcept;
    void runDelay(float* const* channels, int numChannels, int numSamples, const BassChainSettings& s) noexcept;
    void runReverb(float* const* channels, int numChannels, int numSamples, const BassChainSettings& s) noexcept;
    void runCabinet(float* const* channels, int numChannels, int numSamples, core::CabConvolver& cabinet,
                    const BassChainSettings& s) noexcept;
    // No host channels: silence through the taps and the time effects, so tails and histories move.
    void advanceSilently(int numSamples, const BassChainSettings& s) noexcept;

    float gateGain() const { return gate.appliedGain(); }
    float tailSeconds() const;
    const LevelHistory& delayHistory() const { return delayLevels; }
    const LevelHistory& reverbHistory() const { return reverbLevels; }
    const core::EnvelopeFilterSettings& filterSettings() const { return appliedFilter; }
    const core::OctaverSettings& octaveSettings() const { return appliedOctave; }
    const core::Delay& bassDelay() const { return delay; }
    const core::Chorus& chorusEngine() const { return chorus; }
    std::uint32_t octaveChanges() const { return octaveChangeCount; }
    std::uint32_t filterChanges() const { return filterChangeCount; }
    std::uint32_t chorusChanges() const { return chorusChangeCount; }
    bool isPrepared() const { return prepared; }
    bool octaveIsReady() const { return octaveReady; }
    bool chorusIsReady() const { return chorusReady; }
    bool filterIsReady() const { return filterReady; }
    // Set while the tap high-pass is to be held off.
    std::atomic<std::uint8_t> holdHighPass{0};
    // The first tap's output of the last silent advance, and whether it fitted.
    const std::vector<float>& tapSnapshot() const { return snapshot; }
    bool tapSnapshotFitted() const { return snapshotFitted; }
    // The envelope scope point's window (5 ms) and the 50 ms level follower, sized by prepare.
    int envelopeScopeSamples() const { return envelopeScope.length; }
    double followerCoefficient() const { return follower.coefficient; }
    double followerLevel() const { return follower.level; }

private:
    struct WetFilter
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        std::array<std::array<double, 2>, 2> state{}; // per channel
    };
    struct TapFilter
    {
        core::PassFilter::Section highPass[2];
        core::PassFilter::Section lowPass;
        double rate = 48000.0;
        float rampStep = 0.0f;
        double glide = 0.0;
        bool designed = false;
    };

    struct EnvelopeScopePoint
    {
        int length = 240;
        int count = 0;
        double sum = 0.0;
        float peak = 0.0f;
    };
    struct Follower
    {
        double coefficient = 0.0;
        double level = 0.0;
    };

    template <typename Engine>
    void runWet(Engine& engine, bool ready, bool enabled, core::BypassRamp& ramp, bool present,
                std::array<WetFilter, 2>& filters, LevelHistory& history, float* const* channels, int numChannels,
                int numSamples) noexcept;
    void runTap(int index, float* samples, int numSamples, const BassChainSettings& s) noexcept;

    double rate = 48000.0;
    int block = 1;
    int chainChannels = 0;
    bool prepared = false;

    core::NoiseGate gate;
    core::Compressor compressor;
    bool compressorReady = false;
    core::BypassRamp compressorRamp;
    core::PassFilter passFilter;
    std::array<TapFilter, kTapFilters> taps;
    std::vector<float> snapshot;
    bool snapshotFitted = false;

    core::Octaver octaver;
    core::OctaverSettings appliedOctave;
    bool octaveCached = true;
    std::uint32_t octaveChangeCount = 0;
    bool octaveReady = false;
    bool octaveRunning = false;

    core::EnvelopeFilter filter;
    core::EnvelopeFilterSettings appliedFilter;
    std::uint32_t filterChangeCount = 0;
    bool filterReady = false;
    bool filterRunning = false;
    bool hasFilter = false;

    core::Chorus chorus;
    struct ChorusCache
    {
        float depth = 1.5f, mix = 0.5f, rateHz = 0.7f, crossoverHz = 200.0f;
    } appliedChorus;
    std::uint32_t chorusChangeCount = 0;
    bool chorusReady = false;
    bool chorusRunning = false;

    core::Delay delay;
    core::Reverb reverb;
    bool delayReady = false;
    bool reverbReady = false;
    core::BypassRamp delayRamp, reverbRamp;
    std::array<WetFilter, 2> delayFilters, reverbFilters;
    LevelHistory delayLevels, reverbLevels;

    core::BypassRamp cabinetRamp;
    float dryShare = 0.3f;
    float appliedDryShare = 0.3f;

    EnvelopeScopePoint envelopeScope;
    Follower follower;

    std::vector<float> work;    // channels x block, the wet paths' dry copy and silent advance
    std::vector<float> dryCopy; // channels x block, the cabinet's dry copy
};
} // namespace selvaneamp
