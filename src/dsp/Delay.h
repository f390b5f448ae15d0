/*
 * Declares the echo with the settings and state it keeps between blocks. Setters write targets,
 * process reads them and updates the moving values, and the atomics carry results to other
 * threads. A successful prepare has to come before process. The defaults below are the settings in
 * force until a setter is called.
 */
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace selvaneamp::core
{
// Tape-like echo: up to 6.1 s with darkened, soft-saturated feedback, a gliding time, a stereo
// offset of one side and four taps with level and pan. Adds its echoes to the untouched input.
// Audio thread, except the shown values and the tail, which any thread may read.
class Delay
{
public:
    // multiplier is a fraction of the main delay, level runs from 0 to 1, and pan from -1 for the
    // first channel to 1 for the second. setTap clamps finite values to these ranges and ignores
    // the others.
    struct Tap
    {
        float multiplier = 1.0f;
        float level = 0.0f;
        float pan = 0.0f;
    };
    static constexpr int kTaps = 4;
    static constexpr float kMinTimeMs = 1.0f;
    static constexpr float kMaxTimeMs = 6100.0f;
    static constexpr float kMaxOffsetMs = 31.0f;
    static constexpr float kMinDarkHz = 1.0f;
    static constexpr float kMaxDarkHz = 100000.0f;
    // The tail reported once the echoes no longer die away.
    static constexpr double kEndlessSeconds = 1000000.0;

    Delay();

    bool prepare(double sampleRate, int maxBlock, int channels);
    void reset();

    void setTimeMs(float ms);
    void setRepeats(float amount);
    void setDark(float hz);
    void setOffsetMs(float ms);
    void setMix(float amount);
    void setTap(int index, const Tap& tap);

    bool process(float** channels, int numChannels, int numSamples, bool feed) noexcept;

    // Any thread.
    float tailSeconds() const { return tail.load(std::memory_order_relaxed); }
    float shownTimeMs() const { return shownTime.load(std::memory_order_relaxed); }
    float shownOffsetMs() const { return shownOffset.load(std::memory_order_relaxed); }
    float inputPeak() const { return peak.load(std::memory_order_relaxed); }
    // index has to lie between 0 and kTaps - 1.
    float shownTapMs(int index) const
    {
        return shownTap[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
    }

    bool isPrepared() const { return prepared; }
    int mainLineLength() const { return mainLength; }
    int offsetLineLength() const { return offsetLength; }
    double currentDelaySamples() const { return delaySamples; }

private:
    void updateDarkFilter();
    void updateTail();
    void refreshTapTimes();
    void refreshShown();
    void clearLines();
    bool tapsSettled() const;
    bool singleTap(int numChannels) const;
    void glideTaps() noexcept;
    float gainSource(int tap, int channel, bool monoBlock) const;
    // The position the feed fade counts towards: fadeLength lets the input in fully, 0 shuts it
    // out.
    int feedTarget(bool feed) const { return feed ? fadeLength : 0; }

    std::atomic<float> tail{0.0f};
    std::atomic<float> shownTime{0.0f};
    std::atomic<float> shownOffset{0.0f};
    std::atomic<float> peak{0.0f};
    float timeMs = 350.0f;
    float repeats = 0.35f;
    float darkHz = 4000.0f;
    float offsetMs = 0.0f;
    float mix = 0.25f;
    double sampleRate = 48000.0;
    double timeGlide = 0.0;
    double offsetGlide = 0.0;
    float darkCoef = 1.0f;
    std::vector<float> mainLine[2];
    std::vector<float> offsetLine[2];
    std::int32_t mainLength = 0;
    std::int32_t offsetLength = 0;
    // Both channels share the ring lengths and write positions, so they stay in step.
    std::int32_t mainWrite = 0;
    std::int32_t offsetWrite = 0;
    double delaySamples = 0.0;
    double offsetSamples[2] = {};
    float feedbackState[2] = {};
    std::int32_t fadeLength = 1;
    std::int32_t feedCounter = 0;
    float fadeStep = 1.0f;
    // Set while a channel's rings may hold sound, so that a missing channel is emptied just once.
    bool lineUsed[2] = {};
    bool offsetSettled[2] = {true, true};
    // False until a block with channels has run since the last clearing; that block takes its
    // targets without a glide.
    bool started = false;
    bool clear = true;
    bool prepared = false;
    std::int32_t maxBlock = 0;
    std::int32_t channels = 0;
    Tap taps[kTaps];
    float tapGain[kTaps][2] = {}; // panned left and right gains
    // Multipliers and gains in use, as opposed to the targets in taps. tapGainFrom and tapGainTo
    // are the ends of a gain ramp, and tapRampLeft counts its remaining samples, 0 at rest.
    double tapMultiplierNow[kTaps] = {};
    float tapGainNow[kTaps][2] = {};
    float tapGainFrom[kTaps][2] = {};
    float tapGainTo[kTaps][2] = {};
    std::int32_t tapRampLeft[kTaps][2] = {};
    std::int32_t rampLength = 1;
    double rampStep = 1.0;
    double tapGainSum = 0.0;
    bool tapsStarted = false;
    // Whether the last block with channels was mono; setTap needs it to pick the ramp target.
    bool mono = false;
    std::array<std::atomic<float>, kTaps> shownTap{};
};
} // namespace selvaneamp::core
