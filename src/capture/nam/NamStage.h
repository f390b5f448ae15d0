#pragma once

#include "capture/nam/SincResampler.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace nam
{
class DSP;
}

namespace vantrel::nam
{
struct RateConversion
{
    double modelSampleRate = 48000.0;
    bool converting = false;
    int latency = 0; // host samples
};

// Models run at 48 kHz; the host rate is converted around them.
RateConversion rateConversion(double hostRate, double modelRate);
// The largest conversion latency any accepted model can have at this host rate.
int maxConversionLatency(double hostRate);

// One model made ready for a host configuration: up to two kit instances (one per channel),
// their rate converters and buffers, the level gain and the ring-out bookkeeping.
struct LoadedModel
{
    struct Channel
    {
        SincResampler toModel, toHost;
        std::vector<float> modelInput, modelOutput;
    };

    LoadedModel();
    ~LoadedModel();
    LoadedModel(const LoadedModel&) = delete;
    LoadedModel& operator=(const LoadedModel&) = delete;

    bool prepare(double hostRate, int hostBlock, int channels);
    void settle();
    // Audio thread.
    bool process(float** channels, int numChannels, int numSamples);

    std::array<std::unique_ptr<::nam::DSP>, 2> instances;
    // Kept only while a second instance may still have to be built from them.
    std::shared_ptr<const std::vector<std::uint8_t>> keptBytes;
    const std::uint8_t* keptData = nullptr;
    std::size_t keptSize = 0;

    // Wired to the hosting stage; a null pointer is not used.
    const std::atomic<bool>* applyLevel = nullptr;
    std::atomic<std::int64_t>* ringOutCounter = nullptr;
    std::atomic<std::int64_t>* settleCounter = nullptr;
    std::atomic<int>* retiredLive = nullptr;

    bool ready = false;
    float levelGain = 1.0f;
    double expectedSampleRate = -1.0;
    double loudness = 0.0;
    bool hasLoudness = false;
    int receptiveField = 0;
    double hostSampleRate = 48000.0;
    int hostBlock = 512;
    bool converting = false;
    double modelSampleRate = 48000.0;
    int latency = 0;
    int modelBlockCapacity = 0;
    int settleLength = 0;
    int extraSettle = 0;
    bool recurrent = false;
    std::int32_t identityHash = 0;
    std::array<int, 2> settleRemaining{};
    std::array<bool, 2> channelActive{};
    std::vector<float> scratch;
    std::array<Channel, 2> channelRecords;

private:
    bool configure();
    void runChannel(int channel, float* samples, int count, float gain);
};

// What a load job hands to a stage.
struct PreparedModel
{
    std::unique_ptr<LoadedModel> model;
};

// Builds and prepares a model from the bytes of a model file; empty on any failure (never throws).
std::unique_ptr<PreparedModel> prepareModel(const std::uint8_t* bytes, std::size_t size,
                                            std::shared_ptr<const std::vector<std::uint8_t>> keep, double hostRate,
                                            int maxBlock, float trimDb, int channels, bool lightPrewarm);
std::unique_ptr<PreparedModel> prepareModel(std::shared_ptr<const std::vector<std::uint8_t>> bytes, double hostRate,
                                            int maxBlock, float trimDb, int channels, bool lightPrewarm);

// A hosted neural-model slot. The audio thread calls only process and the getters; everything
// else runs on one other thread at a time (the message thread for a stage that is playing).
// A new model is published by an atomic exchange; the replaced one waits in a retire ring until
// the audio thread has started a later process call, and is freed by a later publish.
class NamStage
{
public:
    static constexpr int kRetireSlots = 64;

    NamStage();
    ~NamStage();
    NamStage(const NamStage&) = delete;
    NamStage& operator=(const NamStage&) = delete;

    // Not while process runs. False when nothing was published, also for a refused rate
    // (outside 1000 .. 768000 Hz) or channel count (not 1 or 2): the stage is then silent.
    // Callers must not fail their own prepare on false.
    bool prepare(double sampleRate, int maxBlock, int channels);
    bool prepareStereo(double sampleRate, int maxBlock);

    bool load(const std::uint8_t* bytes, std::size_t size, float trimDb);
    bool adopt(std::unique_ptr<PreparedModel> box);
    bool publishPending();
    void clear();
    void settle();

    // Audio thread: runs the active model in place.
    bool process(float** channels, int numChannels, int numSamples, bool applyLevel);

    int receptiveField() const;
    double modelSampleRate() const;
    bool hasLoudness() const;
    double loudness() const;
    int latencySamples() const;
    std::int64_t ringOutSamples() const;
    int retiredCount() const; // replaced models not yet freed (message thread)

private:
    struct Engine;
    std::unique_ptr<Engine> engine;
};
} // namespace vantrel::nam
