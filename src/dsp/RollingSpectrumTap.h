#pragma once

#include "capture/rigplayer/Radix2Fft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace vantrel::analysis
{
// Smoothed magnitude spectrum in dB with a falling peak-hold line, for the editor's spectrum
// curves. Message thread only: a display copies the newest samples into frame() and calls
// analyseFrame on each timer tick, or decayPeaks on ticks without new samples.
template <int MaxOrder> class RollingSpectrumTapT
{
public:
    static constexpr int kMinOrder = 10;
    static constexpr int kMaxOrder = MaxOrder;
    static constexpr int kMaxSize = 1 << MaxOrder;
    static constexpr int kMaxBins = kMaxSize / 2 + 1;
    static constexpr float kFloorDb = -200.0f;
    static constexpr int kIdleTicksBeforeFall = 16;
    static constexpr float kIdleFall = 0.05f;
    static_assert(MaxOrder >= kMinOrder, "the smallest transform has order 10");

    RollingSpectrumTapT()
        : window(kMaxSize, 0.0f), frameBuffer(2 * kMaxSize, 0.0f), spectrum(kMaxSize, 0.0f),
          smoothedDb(kMaxBins, kFloorDb), peakDb(kMaxBins, kFloorDb)
    {
        for (int o = kMinOrder; o <= kMaxOrder; ++o)
            plans[static_cast<std::size_t>(o - kMinOrder)].setup(1 << o);
        buildWindow();
    }

    // The display writes size() samples from the start before analyseFrame.
    float* frame() { return frameBuffer.data(); }

    void analyseFrame(int requestedOrder)
    {
        newData = false;
        idleTicks = 0;
        const int o = std::clamp(requestedOrder, kMinOrder, kMaxOrder);
        bool firstFrame = false;
        if (o != order || rebuild)
        {
            rebuild = false;
            order = o;
            size = 1 << o;
            bins = size / 2 + 1;
            buildWindow();
            firstFrame = true;
        }

        float* x = frameBuffer.data();
        for (int i = 0; i < size; ++i)
            x[i] *= window[static_cast<std::size_t>(i)];
        plans[static_cast<std::size_t>(order - kMinOrder)].forwardReal(x, spectrum.data());

        // A full-scale sine through the Hann window peaks at size / 4.
        const float scale = 1.0f / (static_cast<float>(size) * 0.25f);
        for (int k = 0; k < bins; ++k)
        {
            float re, im = 0.0f;
            if (k == 0)
                re = spectrum[0];
            else if (k == size / 2)
                re = spectrum[1];
            else
            {
                re = spectrum[static_cast<std::size_t>(2 * k)];
                im = spectrum[static_cast<std::size_t>(2 * k + 1)];
            }
            const float magnitude = std::sqrt(re * re + im * im) * scale;
            const float db = magnitude > 0.0f ? std::max(20.0f * std::log10(magnitude), kFloorDb) : kFloorDb;
            auto& smooth = smoothedDb[static_cast<std::size_t>(k)];
            auto& peak = peakDb[static_cast<std::size_t>(k)];
            if (firstFrame)
            {
                smooth = db;
                peak = db;
            }
            else
            {
                smooth += (db - smooth) * smoothing;
                peak = std::max(smooth, peak - peakFallDb);
            }
        }
    }

    void decayPeaks()
    {
        idleTicks = std::min(idleTicks + 1, kIdleTicksBeforeFall);
        for (int k = 0; k < bins; ++k)
        {
            auto& smooth = smoothedDb[static_cast<std::size_t>(k)];
            auto& peak = peakDb[static_cast<std::size_t>(k)];
            if (idleTicks >= kIdleTicksBeforeFall)
                smooth += (kFloorDb - smooth) * kIdleFall;
            peak = std::max(peak - peakFallDb, kFloorDb);
        }
    }

    int currentOrder() const { return order; }
    int currentSize() const { return size; }
    int binCount() const { return bins; }
    const float* smoothed() const { return smoothedDb.data(); }
    const float* peaks() const { return peakDb.data(); }

    // Set by a display when it copied new samples; cleared by analyseFrame.
    bool newData = false;
    // Rebuilds the window and takes the next frame without smoothing.
    bool rebuild = false;

private:
    void buildWindow()
    {
        const double span = static_cast<double>(size - 1);
        for (int i = 0; i < size; ++i)
            window[static_cast<std::size_t>(i)] =
                static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / span));
    }

    float peakFallDb = 0.8f;
    float smoothing = 0.25f;
    std::array<vantrel::rigplayer::Radix2Fft, kMaxOrder - kMinOrder + 1> plans;
    int order = 11;
    int size = 1 << 11;
    int bins = (1 << 11) / 2 + 1;
    // Sized once for the largest order, so a change of order allocates nothing.
    std::vector<float> window;
    std::vector<float> frameBuffer;
    std::vector<float> spectrum;
    std::vector<float> smoothedDb;
    std::vector<float> peakDb;
    int idleTicks = 0;
};

using RollingSpectrumTap = RollingSpectrumTapT<14>;
} // namespace vantrel::analysis
