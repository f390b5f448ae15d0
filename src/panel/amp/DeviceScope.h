#pragma once

#include "capture/core/ScopeHistory.h"
#include "capture/core/ScopeTap.h"
#include "capture/rigplayer/Radix2Fft.h"
#include "dsp/RollingSpectrumTap.h"
#include "processor/SpectrumFeed.h"

#include <array>
#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>

namespace selvaneamp
{
// One picture of what the captured device does: SHAPE, ENVELOPE, TRANSFER, TONE, WAVE, DEVICE or
// PHOTO. It copies the capture engine's scope ring and level history without locks and, in TONE,
// takes the processor's spectrum frames. Every showing scope repaints at 60 Hz; a hidden one does nothing.
class DeviceScope : public juce::Component, private juce::Timer
{
public:
    using Analyser = vantrel::analysis::RollingSpectrumTapT<14>;
    static constexpr int kRing = core::ScopeTap::kSize;
    static constexpr int kTimerHz = 60;
    static constexpr int kOwnFftSize = 2048;
    static constexpr int kMaxKindCount = 12;

    enum Mode
    {
        shape = 0,
        envelope,
        transfer,
        tone,
        wave,
        device,
        photo,
        modeCount
    };

    enum DeviceKindCode
    {
        unknownKind = 0,
        tube,
        bjt,
        fet,
        dsp,
        diode,
        ic,
        transformer,
        tape
    };

    struct DeviceKind
    {
        int kind = unknownKind;
        int count = 1;
        bool operator==(const DeviceKind&) const = default;
    };

    // What the timer and paint did, for tests and the cost measurement.
    struct Counters
    {
        int ticks = 0;       // timer ticks that did work (showing)
        int framesTaken = 0; // spectrum frames handed over
        int analysed = 0;    // frames analysed
        int paints = 0;
    };

    DeviceScope(core::ScopeTap* ring, core::ScopeHistory* history, std::function<double(double)> eqResponse);
    ~DeviceScope() override;

    void setMode(int newMode);
    int getMode() const { return mode; }
    void setSpectrumSource(core::SpectrumFeed* source, int order);
    core::SpectrumFeed* getSpectrumSource() const { return spectrumSource; }
    int getSpectrumOrder() const { return spectrumOrder; }
    void setSpectrumSampleRate(double rate) { spectrumRate = rate > 0.0 ? rate : 48000.0; }
    void setHistorySampleRate(double rate) { historyRate = rate > 0.0 ? rate : 48000.0; }
    void setDeviceKinds(std::vector<DeviceKind> kinds);
    void setLines(const juce::StringArray& lines);
    void setSecondLines(const juce::StringArray& lines);
    void setPhoto(const juce::Image& image);
    void setShowSpectra(const bool* flag) { showSpectra = flag; }
    void setFullHeight(bool on);

    const std::vector<DeviceKind>& getDeviceKinds() const { return deviceKinds; }
    const juce::StringArray& getLines() const { return lines; }
    const juce::StringArray& getSecondLines() const { return secondLines; }
    const juce::Image& getPhoto() const { return photoImage; }
    bool hasPhoto() const { return photoImage.isValid(); }
    bool isFullHeight() const { return fullHeight; }
    const Counters& counters() const { return count; }
    int tickIntervalMs() const { return getTimerInterval(); }

    static std::vector<DeviceKind> parseDeviceKinds(const juce::String& text);

    // DEVICE layout: the height the text lists need at a width, the width of the kinds row, and
    // whether the full picture (texts, kinds and room for the photo) fits a rectangle.
    int textHeight(int width, bool second) const;
    int kindsWidth(bool second, int height) const;
    bool fullPictureFits(juce::Rectangle<int> inner) const;
    // Whether the DEVICE picture at the scope's size already shows the photo.
    bool deviceShowsPhoto() const;

    void paint(juce::Graphics& g) override;
    void timerCallback() override;

private:
    struct MultiResolution;

    bool copyRing();
    void paintShape(juce::Graphics& g, juce::Rectangle<float> r);
    void paintEnvelope(juce::Graphics& g, juce::Rectangle<float> r);
    void paintTransfer(juce::Graphics& g, juce::Rectangle<float> r);
    void paintTone(juce::Graphics& g, juce::Rectangle<float> r);
    void paintToneGrid(juce::Graphics& g, juce::Rectangle<float> r) const;
    void paintToneBackground(juce::Graphics& g);
    void paintWave(juce::Graphics& g, juce::Rectangle<float> r);
    void paintDevice(juce::Graphics& g, juce::Rectangle<float> r);
    void paintPhoto(juce::Graphics& g, juce::Rectangle<float> r);
    void paintLevelGrid(juce::Graphics& g, juce::Rectangle<float> r, bool mirrored);
    void paintKinds(juce::Graphics& g, juce::Rectangle<float> row, float icon);
    void paintOwnSpectrum(juce::Graphics& g, juce::Rectangle<float> r);
    void drawTrace(juce::Graphics& g, const float* values, int n, float scale, juce::Rectangle<float> r,
                   juce::Colour colour, float thickness) const;
    float spectrumDbAt(double lowHz, double highHz, bool peak) const;

    bool fullHeight = false;
    core::SpectrumFeed* spectrumSource = nullptr;
    int spectrumOrder = 11;
    double spectrumRate = 48000.0;
    std::unique_ptr<Analyser> analyser;
    std::unique_ptr<MultiResolution> multi;
    core::ScopeTap* ring;
    core::ScopeHistory* history;
    std::function<double(double)> eqResponse;
    std::vector<DeviceKind> deviceKinds;
    juce::StringArray lines, secondLines;
    const bool* showSpectra = nullptr;
    vantrel::rigplayer::Radix2Fft ownFft{kOwnFftSize};
    std::array<float, kOwnFftSize / 2> ownDb{};
    std::array<float, kOwnFftSize> ownScratch{}, ownSpectrum{};
    double historyRate = 48000.0;
    std::array<std::array<float, 4>, core::ScopeHistory::kStorage> columnBuffer{};
    juce::Image photoImage, photoCache;
    // TONE's plate, gradient and grid, drawn once per size: a full-screen radial gradient is
    // far too slow to fill 60 times a second.
    juce::Image toneBackground;
    float toneBackgroundScale = 0.0f;
    std::array<float, kRing> inputCopy{}, outputCopy{};
    bool ringValid = false;
    int mode = shape;
    Counters count;
};
} // namespace selvaneamp
