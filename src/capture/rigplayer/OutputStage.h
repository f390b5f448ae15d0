#pragma once

#include "capture/rigplayer/AlignDelay.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace vantrel::rigplayer
{
// How the two slots of one sub-block combine.
struct SlotCombine
{
    double mixStart = 0.0, mixEnd = 0.0, gainStart = 1.0, gainEnd = 1.0;
    int gainRampSamples = 0;
    bool ranA = true, ranB = true, mute = false, aOnly = false, bOnly = false;
};

// Mixes slot B's buffer into slot A's in place as the slot mixer asks.
void combineSlots(float* a, const float* b, int n, const SlotCombine& mix);

// Blends the clean signal, aligned and filtered like the slots, into the low end of the model output.
class OutputStage
{
public:
    // Message thread.
    void setAmount(float value) { amount.store(value, std::memory_order_relaxed); }
    void setCutoffHz(float hz) { cutoffHz.store(hz, std::memory_order_relaxed); }
    void setLevel(float value) { level.store(value, std::memory_order_relaxed); }
    float amountNow() const { return amount.load(std::memory_order_relaxed); }

    void prepare(double rate, int maxBlock, int channels);
    void setCutoff(float hz);
    void reset();
    void clearChannel(int ch);

    // The player's start of a running stage (audio thread or prepare).
    void start(bool fromPrepare);
    void writeClean(float* const* clean, int numChannels, int n);
    void clearSlot(int slot, int delay);
    void requestSlotDelay(int slot, int delay, std::int64_t model, bool audible);
    void processSlots(int numChannels, int n, const SlotCombine& mix, const bool invert[2], const float coeffs[2][2]);
    void mixInto(float** main, int numChannels, int n);
    float* slotOutput(int ch) { return output[static_cast<std::size_t>(ch)].data(); }

    int maxDelay = 2048;
    bool running = false;
    bool active = false;
    bool firstBlock = true;
    std::array<AlignDelay, 2> align;

private:
    struct Section
    {
        double rate = 44100.0;
        int channels = 2;
        double a1 = 0, a2 = 0, a3 = 0, m0 = 0, m1 = 0, m2 = 0;
        float ic1[16]{}, ic2[16]{};
        double run(int ch, double v0);
        void clear();
    };
    struct SlotDelay
    {
        int current = 0, previous = 0, fadePos = 0, requested = 0;
        std::int64_t model = -1;
    };

    void readRing(int ch, int slot, float* out, int n) const;

    std::atomic<float> cutoffHz{150.0f};
    std::atomic<float> amount{0.0f};
    std::atomic<float> level{1.0f};
    std::array<bool, 2> slotFirst{true, true};
    double sampleRate = 48000.0;
    int channels = 1;
    int maxBlockSize = 1;
    float crossMix = 0.0f, cleanWeight = 0.0f, mainWeight = 1.0f;
    float slotGain[2]{1.0f, 1.0f};
    float slotCoeff[2][2]{{1.0f, 1.0f}, {1.0f, 1.0f}};
    float filterState[16]{}; // [slot][channel][allpass] x (last input, last output)
    float cutoffNow = 150.0f, cutoffDesigned = 0.0f;
    bool filterOff = false;
    int delayFadeLen = 1;
    std::array<SlotDelay, 2> delays;
    std::array<Section, 4> sectionsState;
    int periodPos = 0;
    std::array<std::vector<float>, 2> ring, output;
    std::vector<float> slotB, scratch, slotScratch;
    std::int64_t ringMask = 0, ringCount = 0;
};
} // namespace vantrel::rigplayer
