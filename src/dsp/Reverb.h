/*
 * Holds the delay lines, smoothed gains and fade state of a two-channel reverberator, plus the
 * interface that drives them. Each channel has its own eight combs and four all-passes, while one
 * set of five smoothers serves both. Settings arrive through the setters, and audio enters through
 * process(), whose feed flag feedTarget() turns into the value the fade counter should reach. The
 * tail estimate is atomic because it is the one value meant to be read from other threads.
 */
#pragma once

#include "dsp/SvfState.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace selvaneamp::core
{
struct ReverbComb
{
    std::vector<float> buffer;
    std::uint64_t index = 0;
    float last = 0.0f; // damping low-pass state
};

struct ReverbAllPass
{
    std::vector<float> buffer;
    std::uint64_t index = 0;
};

// A float that ramps linearly to its target over a fixed number of steps.
struct LinearSmoother
{
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    std::int32_t stepsToTarget = 0;
    std::int32_t countdown = 0;

    void setTarget(float value);
    // The last step copies the target instead of adding, so rounding error from repeated additions
    // cannot remain. From 0 to 1 with a step of 0.25 and a countdown of 4 it returns 0.25, 0.5,
    // 0.75 and then exactly 1.
    float next()
    {
        if (countdown <= 0)
            return target;
        if (--countdown == 0)
            current = target;
        else
            current += step;
        return current;
    }
};

struct ReverbParameters
{
    float roomSize = 0.5f;
    float damping = 0.5f;
    float wetLevel = 1.0f / 3.0f;
    float dryLevel = 0.0f;
    float width = 1.0f;
    float freezeMode = 0.0f;
};

// Comb-and-allpass stereo reverberator with six room types, pre-delay, a wet low-cut and a feed
// fade so a switched-off block rings out. Adds its wet signal to the untouched input.
// Audio thread, except tail(), which any thread may read.
class Reverb
{
public:
    enum Type : std::int32_t
    {
        ambience = 0,
        room = 1,
        hall = 2,
        plate = 3,
        spring = 4,
        modulated = 5
    };
    struct RoomType
    {
        float baseRoomSize, damping, width;
    };
    static constexpr int kTypes = 6;
    // Rows stand in the order of Type, which is their index. A new type needs its enumerator, its
    // row and a larger kTypes together: with too few rows the rest would be zero-filled and still
    // compile.
    static constexpr RoomType kRoomTypes[kTypes] = {
        {0.15f, 0.85f, 0.9f}, {0.35f, 0.5f, 0.8f},  {0.85f, 0.3f, 1.0f},
        {0.6f, 0.15f, 1.0f},  {0.25f, 0.7f, 0.45f}, {0.7f, 0.25f, 1.0f},
    };
    static constexpr int kCombs = 8;
    static constexpr int kAllPasses = 4;
    static constexpr int kCombTunings[kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    static constexpr int kAllPassTunings[kAllPasses] = {556, 441, 341, 225};
    static constexpr int kStereoSpread = 23;
    static constexpr int kTuningRate = 44100;
    static constexpr int kMaxChunk = 8192;

    Reverb();

    bool prepare(double sampleRate, int maxBlock, int channels);
    void reset();
    void resetSmoothers(double rate);
    void clearChannel(int channel);

    void setParameters(const ReverbParameters& p);
    void setType(int newType);
    void setDecay(float newDecay);
    void setPredelayMs(float ms);
    void setMix(float newMix);
    void setLowCutHz(float hz);

    float roomSizeForType() const;
    float tailSeconds();
    // The relaxed load gives a whole value but no ordering, so a reader must not conclude from it
    // that other members are up to date.
    float tail() const { return tailEstimate.load(std::memory_order_relaxed); }

    bool process(float** channels, int numChannels, int numSamples, bool feed) noexcept;

    int currentType() const { return type; }
    float currentMix() const { return mix; }
    float currentDecay() const { return decay; }
    bool isPrepared() const { return prepared; }
    // Indices are not checked: channel must be 0 or 1 and index below kCombs.
    int combLength(int channel, int index) const { return static_cast<int>(comb[channel][index].buffer.size()); }
    int allPassLength(int channel, int index) const { return static_cast<int>(allPass[channel][index].buffer.size()); }

private:
    void applyTypeAndDecay();
    void updateLowCut();
    void advanceTime(int numSamples, bool feed) noexcept;
    void processChunk(float** channels, int numChannels, int offset, int count, bool feed) noexcept;
    void runCore(int numChannels, int count) noexcept;
    void runModulation(int numChannels, int count) noexcept;
    int feedTarget(bool feed) const { return feed ? fadeLength : 0; }

    ReverbComb comb[2][kCombs];
    ReverbAllPass allPass[2][kAllPasses];
    // Shared by both channels, so each next() belongs to one sample frame; calling it once per
    // channel would finish a ramp in half the time.
    LinearSmoother damping, feedback, dryGain, wetGain1, wetGain2;
    float inputGain = 0.015f;
    double coreRate = 44100.0;
    bool coreSized = false;
    SvfState lowCut;
    std::int32_t flushCounter = 0;
    // This default and tailRoomSize belong together, as 0.35 is the base size in the room row.
    std::int32_t type = room;
    float mix = 0.2f;
    float decay = 1.0f;
    // Written on the audio thread, read by the processor's tail query on any thread.
    std::atomic<float> tailEstimate{0.0f};
    float tailRoomSize = 0.35f; // room size of the feedback the combs head for
    bool tailFrozen = false;
    float predelayMs = 0.0f;
    float lowCutHz = 120.0f;
    double sampleRate = 48000.0;
    std::vector<float> wetIn[2];
    std::vector<float> wetOut[2];
    std::vector<float> predelayLine[2];
    std::vector<float> modLine[2];
    bool channelUsed[2] = {};
    std::int32_t fadeLength = 1;
    std::int32_t feedCounter = 0;
    float fadeStep = 1.0f;
    bool feedStarted = false;
    bool clear = true;
    bool prepared = false;
    std::int32_t predelayWrite = 0;
    std::int32_t modWrite = 0;
    std::int32_t maxBlock = 0;
    std::int32_t channels = 0;
    float lfoPhase = 0.0f;
};
} // namespace selvaneamp::core
