#pragma once

#include "cabinet/library/Cabinets.h"
#include "dsp/RollingSpectrumTap.h"
#include "panel/cabinet/CabPicker.h"
#include "panel/cabinet/CabinetSlots.h"
#include "panel/cabinet/IrWaveView.h"
#include "panel/shell/BlockFrame.h"
#include "panel/widgets/FrameAttachment.h"
#include "panel/widgets/GuardRail.h"
#include "panel/widgets/Knob.h"
#include "panel/widgets/MissingFileBanner.h"
#include "panel/widgets/ZoneSwitch.h"
#include "processor/AmpProcessor.h"

#include <array>
#include <memory>
#include <vector>

namespace selvaneamp
{
// The "CAB IR" block of the amp face: names the impulse or cabinet in use, steps through the
// built-in cabinets and the user's impulse files, takes dropped files, folders and zips, shows the
// impulse with its trim and cuts over two live spectra, and draws a built cabinet.
class CabinetBlock : public BlockFrame, public juce::FileDragAndDropTarget, public juce::Timer
{
public:
    static constexpr int kTimerHz = 30;
    static constexpr int kRescanTicks = 90;
    static constexpr int kWideWidth = 300;
    static constexpr int kRowHeight = 20;
    static constexpr int kRowGap = 8;
    static constexpr int kArrowWidth = 16;
    static constexpr int kMenuPresetLimit = 200;
    static constexpr int kSpectrumOrder = 11;
    static constexpr std::array<int, 5> kSlopes{6, 12, 18, 24, 48};
    static constexpr std::array<double, 5> kTrimLengthsMs{25.0, 50.0, 100.0, 200.0, 500.0};

    // IR menu ids.
    enum MenuBase
    {
        builtInBase = 500,
        userCabinetBase = 600,
        presetBase = 800,
        fileBase = 1000
    };
    // Trim menu ids.
    enum TrimId
    {
        trimOffId = 1,
        trimManualId = 7,
        trimPhaseId = 10
    };

    // The step arrow beside a slot row.
    class Step : public juce::Component
    {
    public:
        int direction = 1;
        std::function<void(int)> onStep;
        void paint(juce::Graphics& g) override;
        void mouseEnter(const juce::MouseEvent&) override { repaint(); }
        void mouseExit(const juce::MouseEvent&) override { repaint(); }
        void mouseDown(const juce::MouseEvent&) override;
    };

    class TrimCombo : public juce::Component
    {
    public:
        std::function<juce::String()> text;
        std::function<void()> onClick;
        void paint(juce::Graphics& g) override;
        void mouseDown(const juce::MouseEvent&) override;
    };

    struct LabelledSwitch
    {
        ZoneSwitch zoneSwitch;
        juce::Label label;
        std::unique_ptr<FrameAttachment> attachment;
    };

    // The picture of a built cabinet; takes no clicks.
    class Sketch : public juce::Component
    {
    public:
        Sketch() { setInterceptsMouseClicks(false, false); }
        int box = -1;
        cabir::CabPicker::View view;
        void paint(juce::Graphics& g) override;
    };

    // The bass product's wet/dry rail.
    struct BassRow
    {
        static std::unique_ptr<GuardRail> addTo(CabinetBlock& block, juce::AudioProcessorValueTreeState& tree);
    };

    // The name display: a one-item selector whose click opens the IR menu.
    class NameSelector : public VoicingSelector
    {
    public:
        std::function<void()> onClick;
        void mouseDown(const juce::MouseEvent&) override;
    };

    explicit CabinetBlock(AmpProcessor& processor);
    ~CabinetBlock() override;

    void rescanUserIrs();
    int currentSlotIndex() const;
    void selectSlot(int index);
    // The editor's arrow keys: a step within the current slot's group (built-in or user), wrapping.
    void stepSlot(int step);
    void showIrMenu();
    static juce::PopupMenu irMenu(const AmpProcessor& processor, std::vector<juce::File>& userIrs,
                                  std::vector<device::Cabinets::Cabinet>* presets);
    void handleIrMenuResult(int id, const std::vector<juce::File>& files,
                            const std::vector<device::Cabinets::Cabinet>& presets);
    void showTrimMenu();
    juce::PopupMenu trimMenu() const;
    void handleTrimMenuResult(int id);
    void refreshCabinet(bool force, bool adjustTrim);
    void syncCutsAndTrim();

    // Loads a user impulse file into the processor's bank and names it in the state; false, changing
    // nothing, for a file that is missing, too large, unreadable or not an impulse.
    bool loadUserIr(const juce::File& file);
    // The user IR folder, created when missing.
    juce::File irFolder() const;
    // Why the last user file was refused; empty after a load that worked.
    const juce::String& lastRefusal() const { return refusal; }

    // Read by the editor and the tests.
    const juce::String& getShownName() const { return shownName; }
    const std::vector<juce::File>& getUserIrs() const { return userIrs; }
    int getTrimMode() const { return trimMode; }
    double getTrimMs() const { return trimMs; }
    bool isWide() const { return wide; }
    bool isDragOver() const { return dragOver; }
    vantrel::appkit::IrWaveView& getWaveView() { return waveView; }
    Sketch& getSketch() { return sketch; }
    NameSelector& getSelector() { return irSelector; }
    CabinetSlots& getBuiltInRow() { return builtInRow; }
    CabinetSlots& getUserRow() { return userRow; }
    Step& getStep(int row, int direction);
    LabelledSwitch& getSwitch(int i) { return switches[static_cast<std::size_t>(i)]; }
    TrimCombo& getTrimCombo() { return trimCombo; }
    GuardRail* getMixRail() { return mixRail.get(); }
    ui::MissingFileBanner& getBanner() { return banner; }
    juce::String bannerText() const;
    void paintSpectra(juce::Graphics& g, juce::Rectangle<float> plot);

    juce::Rectangle<int> titleBounds() const override;
    void layoutBody(juce::Rectangle<int> body) override;
    void paintOverChildren(juce::Graphics& g) override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray&, int, int) override;
    void fileDragExit(const juce::StringArray&) override;
    void filesDropped(const juce::StringArray& files, int, int) override;
    void timerCallback() override;

private:
    using Spectrum = vantrel::analysis::RollingSpectrumTapT<14>;

    void stepRow(bool user, int step);
    // One complete gesture through the attachment; nothing for a parameter the product lacks.
    void setParameter(FrameAttachment* attachment, float plainValue);
    void stepSlope(const char* id, int steps);
    float plainOf(const char* id, float fallback) const;
    juce::String composedName(const cabir::State& state) const;
    void updateSketch(const std::optional<cabir::State>& state);
    void loadWave(const CabIrSource& source);
    void chooseCabinet(int kind, int index, const juce::String& origin, const cabir::State& state);

    juce::String lastKey;
    juce::String shownName;
    AmpProcessor& processor;
    device::Cabinets& cabinets;
    std::unique_ptr<GuardRail> mixRail;
    CabinetSlots builtInRow;
    Step builtInLeft, builtInRight;
    CabinetSlots userRow;
    Step userLeft, userRight;
    int chosenKind = 0;
    int chosenIndex = -1;
    juce::String chosenOrigin;
    int rescanCountdown = 0;
    std::vector<juce::File> userIrs;
    bool dragOver = false;
    NameSelector irSelector;
    vantrel::appkit::IrWaveView waveView;
    Sketch sketch;
    std::array<LabelledSwitch, 3> switches;
    TrimCombo trimCombo;
    int trimMode = 0;
    double trimMs = 0.0;
    bool inTrimMenu = false;
    bool trimWasOn = false;
    std::unique_ptr<FrameAttachment> irAttachment, hpfHzAttachment, lpfHzAttachment, trimAttachment, trimOnAttachment,
        hpfSlopeAttachment, lpfSlopeAttachment;
    std::array<std::unique_ptr<Spectrum>, 2> spectra;
    ui::MissingFileBanner banner;
    juce::Rectangle<int> selectorBounds;
    bool wide = false;
    juce::String refusal;
};
} // namespace selvaneamp
