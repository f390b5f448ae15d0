#pragma once

#include "panel/about/DisclaimerPanel.h"
#include "panel/effects/GateConsole.h"
#include "panel/setup/SetupPanel.h"
#include "panel/shell/DemoStrip.h"
#include "panel/shell/FaceplateView.h"
#include "panel/shell/Footer.h"
#include "panel/shell/LayoutStrip.h"
#include "panel/shell/PanelLink.h"
#include "panel/shell/TunerStrip.h"
#include "panel/shell/VolumeColumn.h"
#include "panel/shell/WorkspaceGestures.h"
#include "panel/topbar/Chrome.h"
#include "panel/widgets/DragRuler.h"
#include "panel/widgets/FrameAttachment.h"

#include <array>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <vector>

namespace selvaneamp
{
class AmpProcessor;

// The existing folder an export variable names, honoured only in the standalone program; empty otherwise.
juce::File exportFolderFromEnvironment(const char* variable, bool standalone);

// The plug-in editor: the whole window, laid out in one unscaled frame and scaled as one picture.
class AmpEditor : public juce::AudioProcessorEditor, public WorkspaceGestureHost
{
public:
    class AspectRange : public juce::ComponentBoundsConstrainer
    {
    public:
        AspectRange(double minimum, double maximum) : minimumAspect(minimum), maximumAspect(maximum) {}
        void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                         const juce::Rectangle<int>& limits, bool top, bool left, bool bottom, bool right) override;
        double minimumAspect, maximumAspect;
    };

    static constexpr int kTopBarHeight = 58;
    static constexpr int kStripRightMargin = 140;
    // Gear menu ids: the setup panel, then the zoom levels.
    static constexpr int kSetupItem = 1;
    static constexpr int kFirstZoomItem = 80;
    static constexpr std::array<int, 5> kZoomPercent{75, 100, 125, 150, 200};
    static constexpr float kMinScale = 0.5f;
    static constexpr float kMaxScale = 4.0f;
    static constexpr double kWidestAspect = 2.2;

    AmpEditor(AmpProcessor& processor);
    AmpEditor(AmpProcessor& processor, const PanelLink& link);
    ~AmpEditor() override;

    int baseWidthFor() const;
    int faceplateHeight() const;
    int baseHeight() const;
    int widestContent() const;
    // Lays the size out for the given base width, or for the stages present now.
    void updateSizeLimits(int base = -1);
    // The window size a zoom request of (w, h) gets.
    juce::Point<int> fittedSize(int width, int height) const;
    std::vector<LayoutStrip::Row> chainRows() const;
    void refreshStripOrder();
    void showChecklist(juce::Component& target);
    void showTunerMenu(juce::Point<int> screenPosition);
    void showInputMenu(juce::Point<int> screenPosition);
    void showLimiterMenu(juce::Point<int> screenPosition);
    // A register key: switches the workspace to that compare register; false for a register it lacks.
    bool selectRegister(int index);
    // The amplifier's input choice, then the gate console's items.
    juce::PopupMenu buildInputMenu();
    void handleInputResult(int id);
    juce::PopupMenu buildChecklist() const;
    void handleChecklistResult(int id);

    void parentHierarchyChanged() override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    WorkspaceGestures* workspaceGestures() override { return link.gestures; }

    float getScale() const { return scale; }
    // Lays the faceplate out at its standard two-row height, whatever the rows would ask for.
    bool isFixedLayout() const { return fixedLayout; }
    void setFixedLayout(bool on) { fixedLayout = on; }
    bool isDemoStripShown() const { return demoStripShown; }
    void setDemoStripShown(bool shown) { demoStripShown = shown; }
    int getContentWidth() const { return contentWidth; }
    const AspectRange& getAspectRange() const { return aspect; }

    Chrome& topBar() { return chrome; }
    // Where the layout strip starts: right of the top bar's brand plate.
    int stripLeft() const { return chrome.getPlateRight(); }
    juce::PopupMenu buildGearMenu() const;
    void handleGearResult(int id);
    void toggleFullScreen();
    void settingsChanged();
    FaceplateView& getFaceplate() { return faceplate; }
    LayoutStrip* getLayoutStrip() { return layoutStrip.get(); }
    juce::Component* getChecklistButton() { return checklistButton.get(); }
    GateConsole& getGateConsole() { return gateConsole; }
    VolumeColumn& getInputColumn() { return inputColumn; }
    VolumeColumn& getOutputColumn() { return outputColumn; }
    TunerStrip& getTunerStrip() { return tunerStrip; }
    Footer& getFooter() { return footer; }
    DemoStrip& getDemoStrip() { return demoStrip; }
    LearnOverlay& getLearnOverlay() { return learnOverlay; }
    DragRuler& getInputRuler() { return inputRuler; }
    DragRuler& getOutputRuler() { return outputRuler; }
    SetupPanel& getSetupPanel() { return setupPanel; }
    DisclaimerPanel& getDisclaimerPanel() { return disclaimerPanel; }

private:
    void presenceChanged();
    void applyPendingSize();
    void toggleParameter(const char* id);

    AmpProcessor& processor;
    std::unique_ptr<PanelLinkStorage> ownStorage;
    PanelLink link;
    int baseWidth;
    int fullBaseWidth;
    std::vector<std::unique_ptr<FrameAttachment>> presenceAttachments;
    std::vector<std::unique_ptr<FrameAttachment>> placeAttachments;
    int contentWidth;
    AspectRange aspect{1.0, 2.0};
    bool demoStripShown = false;
    bool fixedLayout = false;
    std::vector<std::unique_ptr<FrameAttachment>> enableAttachments;
    juce::Rectangle<int> sizeOverrides[2];
    float scale = 1.0f;
    juce::TooltipWindow tooltipWindow{this, 450};
    Chrome chrome;
    FaceplateView faceplate;
    std::unique_ptr<LayoutStrip> layoutStrip;
    std::unique_ptr<MiniPlus> checklistButton;
    GateConsole gateConsole;
    VolumeColumn inputColumn;
    VolumeColumn outputColumn;
    TunerStrip tunerStrip;
    Footer footer;
    DemoStrip demoStrip;
    LearnOverlay learnOverlay;
    DragRuler inputRuler, outputRuler;
    SetupPanel setupPanel;
    DisclaimerPanel disclaimerPanel;
    bool switchingRegister = false;
    // On screen a switch after a quiet spell resizes on the next paint frame; switches in a burst
    // resize once, when the burst has stood still. Each resize of ours leaves a message in JUCE's
    // Linux hosts that holds their embedding window, and a host that closes the editor before it
    // runs crashes: automation that ends and closes the editor at once must find no resize pending.
    static constexpr double kSettleMs = 500.0;
    bool sizePending = false;
    bool followAtOnce = false;
    // The base width for the stages as last seen: automation reaches the editor once a frame, and
    // the size follows what was seen then, not what a parameter holds by the next paint.
    int seenBaseWidth = -1;
    double lastSwitchMs = -kSettleMs;
    juce::VBlankAttachment frameSizer{this, [this] { applyPendingSize(); }};
};
} // namespace selvaneamp
