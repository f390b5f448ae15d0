#pragma once

#include <functional>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

namespace vantrel::appkit
{
// The impulse response in use as a mirrored envelope with level grid, time marks, trim marker, an
// optional cut-filter overlay with draggable cutoffs and a one-line description. It owns no
// parameters: the owner hands it file bytes and settings and hears every user change through the
// callbacks. The timer only animates the shown time span.
class IrWaveView : public juce::Component, public juce::Timer
{
public:
    static constexpr int kBins = 512;
    static constexpr double kMaxSeconds = 20.0;
    static constexpr double kFallbackRate = 44100.0;
    static constexpr int kZoomHz = 60;
    static constexpr double kMinSpanMs = 20.0;
    static constexpr float kMarkerGrabPx = 14.0f;
    static constexpr float kSnapPx = 19.0f;
    static constexpr float kSlopeStepPx = 28.0f;
    static constexpr std::array<double, 5> kMarksMs{25.0, 50.0, 100.0, 200.0, 500.0};

    enum Target
    {
        none = 0,
        trim = 1,
        lowCut = 2,
        highCut = 3
    };

    // View menu ids.
    enum MenuId
    {
        menu50 = 2,
        menu100 = 3,
        menu200 = 4,
        menu500 = 5,
        menuFull = 100,
        menuManualTrim = 200
    };

    IrWaveView();
    ~IrWaveView() override;

    std::function<void(float)> onTrimChanged;
    std::function<void(bool, float)> onHpfChanged;
    std::function<void(bool, float)> onLpfChanged;
    std::function<void(int)> onHpfSlopeStep;
    std::function<void(int)> onLpfSlopeStep;
    std::function<void(bool)> onManualTrimToggled;
    std::function<void()> onRightClick;
    bool autoZoom = true;
    bool compactInfo = false;
    double zoomEase = 0.06;
    juce::Colour hpfColour{0xffff8a3d};
    juce::Colour lpfColour{0xff9778ff};
    juce::Colour cutFillColour{0xff9778ff};
    juce::Colour waveColour{0x00000000};
    std::function<void(juce::Graphics&, juce::Rectangle<float>)> paintOverlay;

    juce::Colour accent{0xff7c4dff};
    float trimFraction = 1.0f;
    bool dbScale = true;
    float floorDb = -48.0f;
    bool trimEditable = false;
    bool trimShown = false;
    bool filtersShown = false;
    bool hpfOn = false, lpfOn = false;
    float hpfHz = 80.0f, hpfMinHz = 30.0f, hpfMaxHz = 180.0f;
    float lpfHz = 7000.0f, lpfMinHz = 4000.0f, lpfMaxHz = 12000.0f;
    int hpfSlope = 12, lpfSlope = 12;

    // The bytes are read in place; they need to live only for the call.
    void loadFromMemory(const void* data, std::size_t size);
    // Takes ownership of the reader (null clears the view).
    void loadFromReader(juce::AudioFormatReader* reader);
    void rebuildEnvelope();
    void setViewLength(double ms);
    void zoomToTrim();
    void clampTrimToView();
    float minimumTrim() const;
    float filterResponse(float hz) const;
    void showViewMenu();
    // The view menu's items and what a chosen id does, for the menu and its tests.
    juce::PopupMenu buildViewMenu() const;
    void handleViewMenuResult(int id);

    // What a press at x grabs.
    int hitTarget(float x) const;
    double visibleSpanMs() const;
    double targetSpanMs() const;
    float xOfHz(float hz) const;
    float hzAtX(float x) const;

    const std::vector<float>& getEnvelope() const { return envelope; }
    const std::vector<float>& getPeaks() const { return peaks; }
    const juce::String& getInfoLong() const { return infoLong; }
    const juce::String& getInfoShort() const { return infoShort; }
    double getLengthMs() const { return lengthMs; }
    double getShownMs() const { return shownMs; }
    double getTargetMs() const { return targetMs; }
    int getDragTarget() const { return dragTarget; }
    int getHoverTarget() const { return hoverTarget; }

    void paint(juce::Graphics& g) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void timerCallback() override;

private:
    void dragStep(const juce::MouseEvent& e);
    void trimDrag(float x, bool snap);
    float levelOffset(float gain, float amplitude) const;
    void clear();

    juce::AudioFormatManager formats;
    std::vector<float> envelope;
    std::vector<float> peaks;
    juce::String infoLong;
    juce::String infoShort;
    double lengthMs = 0.0;
    double shownMs = 0.0;
    double targetMs = 0.0;
    int dragTarget = none;
    int hoverTarget = none;
    float slopeAnchorY = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(IrWaveView)
};
} // namespace vantrel::appkit
