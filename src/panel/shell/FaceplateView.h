#pragma once

#include "panel/amp/CapturedBlockPanel.h"
#include "panel/cabinet/CabinetBlock.h"
#include "panel/effects/BlockMenus.h"
#include "panel/effects/CompBlock.h"
#include "panel/effects/DelayBlock.h"
#include "panel/effects/DriveBlock.h"
#include "panel/effects/EffectLink.h"
#include "panel/effects/GuardBlock.h"
#include "panel/effects/ReverbBlock.h"
#include "panel/shell/PanelLink.h"

#include <memory>
#include <vector>

namespace selvaneamp
{
class AmpProcessor;

// The amplifier's faceplate: owns every block panel of the chain and places them in two rows,
// the gate and the pedals with the amplifier above, the time effects, cabinet and limiter below.
class FaceplateView : public juce::Component, public bass::MenuOpener
{
public:
    static constexpr int kRowHeight = 200;
    static constexpr int kRowGap = 12;
    static constexpr int kGap = 14;
    static constexpr int kGuardWidth = 80;
    static constexpr int kCompWidth = 320;
    static constexpr int kDriveWidth = 250;
    static constexpr int kAmpRowReserve = 690;
    static constexpr int kBesideLimitWidth = 256;
    static constexpr int kPedalGuardWidth = 170;

    FaceplateView(AmpProcessor& processor, const PanelLink& link);
    ~FaceplateView() override;

    void resized() override;
    // Opens the option menu of the block with that strip label at the block, when it shows.
    void openMenu(const juce::String& label) override;
    // The squeeze of the drive pedal for a row width: 0 leaves it whole, 1 takes 40 px off.
    float squeezeFor(int rowWidth) const;

    bool topRowShown() const { return rowFlags[0] != 0; }
    bool secondRowShown() const { return rowFlags[1] != 0; }
    // No product of this build folds its rows or stacks them tall.
    bool compactRows() const { return false; }
    bool tallLayout() const { return false; }
    bool compPresent() const;
    bool drivePresent() const;
    // AMP, DELAY, REVERB and CAB IR rows of the chain in strip order.
    std::vector<int> stripOrder() const;

    CapturedBlockPanel& ampPanel() { return amp; }
    DelayBlock& delayBlock() { return delay; }
    ReverbBlock& reverbBlock() { return reverb; }
    CabinetBlock& cabinetBlock() { return cabinet; }
    GuardBlock& gateBlock() { return gate; }
    GuardBlock& limitBlock() { return limit; }
    CompBlock* compBlock() { return comp.get(); }
    GuardBlock* octaveBlock() { return octave.get(); }
    BlockFrame* blockForLabel(const juce::String& label);
    DriveBlock* driveBlock() { return drive.get(); }
    BlockFrame* blockForStage(int stage);
    const juce::String& lastMenuLabel() const { return menuLabel; }

    bool frozen = false;
    bool eqRowOnTop = false;

private:
    bool presentById(const char* id) const;
    void buildOctaveBlock();

    AmpProcessor& processor;
    PanelLink link;
    EffectLink effects;
    CapturedBlockPanel amp;
    DelayBlock delay;
    ReverbBlock reverb;
    CabinetBlock cabinet;
    GuardBlock gate;
    GuardBlock limit;
    std::unique_ptr<CompBlock> comp;
    std::unique_ptr<DriveBlock> drive;
    std::unique_ptr<GuardBlock> octave;
    // Top row shown, second row shown, second row holds extra pedals.
    unsigned char rowFlags[3] = {1, 1, 1};
    bool bassKind;
    juce::String menuLabel;
};
} // namespace selvaneamp
