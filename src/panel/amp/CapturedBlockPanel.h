#pragma once

#include "library/DeviceLibrary.h"
#include "panel/amp/ChannelLever.h"
#include "panel/amp/DeviceScope.h"
#include "panel/amp/EqSection.h"
#include "panel/amp/ToggleSwitch.h"
#include "panel/shell/BlockFrame.h"
#include "panel/widgets/FrameAttachment.h"
#include "panel/widgets/GuardRail.h"
#include "panel/widgets/Knob.h"
#include "panel/widgets/MissingFileBanner.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace selvaneamp
{
class AmpProcessor;
namespace core
{
class CapturedBlock;
}

// Two amps play: the processor has two inputs or more, the product is not the bass kind and
// stereo_mode is Stereo.
bool twoAmpsPlay(const AmpProcessor& processor);

// The faceplate panel of the captured amplifier: device selector and channel lever, the rig's
// gain dial and selectors, BOOST and SMOOTH, the EQ strip, and one of eight pictures (seven
// device scopes and the EQ curve) with a whole-screen copy of the current one.
class CapturedBlockPanel : public BlockFrame, public juce::TooltipClient, private juce::Timer
{
public:
    static constexpr int kTimerHz = 30;
    static constexpr int kPictureCount = 8;
    static constexpr int kEqPicture = 7;
    static constexpr int kScopeCount = 7;
    static constexpr int kEqStripHeight = 72;
    static constexpr int kNameplateWidth = 160;
    static constexpr int kControlsWidth = 150;
    static constexpr int kColumnGap = 16;
    static constexpr int kChannelParameterCount = 11;
    static const char* const pageNames[kPictureCount];

    class SmoothTag : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        void paint(juce::Graphics& g) override;
        void mouseDown(const juce::MouseEvent& e) override;
        bool on = true;
        std::function<void()> onToggle;
    };

    class HalfTag : public juce::Component
    {
    public:
        void paint(juce::Graphics& g) override;
        void mouseDown(const juce::MouseEvent& e) override;
        bool on = true;
        std::function<void()> onToggle;
    };

    class ExpandTag : public juce::Component
    {
    public:
        void paint(juce::Graphics& g) override;
        void mouseDown(const juce::MouseEvent& e) override;
        bool expanded = false;
        std::function<void()> onClick;
    };

    class PageTag : public juce::Component
    {
    public:
        void paint(juce::Graphics& g) override;
        void mouseDown(const juce::MouseEvent& e) override;
        juce::String text;
        std::function<void(juce::Point<int>)> onClick;
    };

    class ScopeTheater : public juce::Component
    {
    public:
        ScopeTheater(core::ScopeTap* ring, core::ScopeHistory* history, std::function<double(double)> response);
        ~ScopeTheater() override;
        void paint(juce::Graphics& g) override;
        void resized() override;
        void mouseDown(const juce::MouseEvent& e) override;
        bool keyPressed(const juce::KeyPress& key) override;
        DeviceScope scope;
        core::SpectrumFeed* source = nullptr;
        std::function<void()> onClose;
    };

    struct SelectorSlot
    {
        std::unique_ptr<VSwitch> vswitch;
        std::unique_ptr<FrameAttachment> attachment;
        juce::String name;
        juce::StringArray positions;
        juce::Rectangle<int> labelArea;
        bool offOn = false;
    };

    // A switch among the device's own tone controls (bass), bound to its measurement parameter.
    struct ToneSwitchSlot
    {
        std::unique_ptr<ToggleSwitch> toggle;
        std::unique_ptr<FrameAttachment> attachment;
    };

    // The bass product's BLEND rail: the amplifier against the clean lows.
    class BassKnobs
    {
    public:
        static constexpr int kRailWidth = 40;
        explicit BassKnobs(juce::AudioProcessorValueTreeState& t) : tree(t) {}
        void addTo(BlockFrame& panel);
        juce::AudioProcessorValueTreeState& tree;
        std::unique_ptr<GuardRail> blend;
    };

    // One tone knob of the device as the EQ strip shows it.
    struct ToneRecord
    {
        juce::String name;
        juce::Colour colour;
        juce::String paramId;
        double anchorHz = 0.0;
    };

    // One key of the channel row: its label, its place in the panel and the device it selects.
    struct ChannelKey
    {
        juce::String label;
        juce::Rectangle<float> bounds;
        int device = -1;
    };

    // Input menu ids of the processor's own choice: Left, Right, L+R.
    static constexpr int kFirstInputItem = 0x7e000001;

    CapturedBlockPanel(AmpProcessor& processor, core::CapturedBlock& block, const juce::String& title,
                       const char* prefix, int ampIndex, core::SpectrumFeed& tapA, core::SpectrumFeed& tapB);
    ~CapturedBlockPanel() override;

    void layoutBody(juce::Rectangle<int> body) override;
    void paintBody(juce::Graphics& g) override;
    void powerChanged(bool on) override;
    void childrenChanged() override;
    void mouseDown(const juce::MouseEvent& e) override;
    juce::String getTooltip() override;
    void timerCallback() override;

    void setTagFade(float alpha);
    juce::Rectangle<int> contentBounds() const;
    void showPicture(bool shown);
    void layoutPictures(juce::Rectangle<int> area);
    void setControlsVisible(bool shown);
    // Takes the product's "show_spectra" setting again (the setup page changed it).
    void readSpectraSetting();

    int selectedDeviceIndex() const;
    int channelToOpen(const selvaneamp::device::DeviceLibrary::List& group) const;
    void switchChannel(int device);
    void showChannels(const juce::StringArray& names, int current);
    void showDeviceMenu();
    juce::PopupMenu buildDeviceMenu(std::vector<int>& itemDevices) const;
    void buildSelectors();
    void buildToneSwitches();

    void setViz(int kind);
    int getViz() const { return viz; }
    void nextPicture();
    void updateSpectrumOrder();
    juce::PopupMenu buildVizMenu() const;
    void handleVizMenuResult(int id);
    void showVizMenu(juce::Point<int> screenPos);
    juce::PopupMenu buildBoostMenu() const;
    void showBoostMenu();
    void openTheater();
    void closeTheater();
    void refreshNameplate();
    void applyEqMode();
    std::vector<EqSection::Band> nativeBands() const;
    void resetRigTone();
    void setExpanded(bool wide);
    double combinedResponse(double hz) const;
    double rigResponse(double hz) const;

    // Views for tests and the export tool.
    DeviceScope& scope(int kind) { return *scopes[static_cast<std::size_t>(kind)]; }
    ScopeTheater* getTheater() { return theater.get(); }
    EqSection& eqSection() { return eq; }
    VoicingSelector& getDeviceSelector() { return deviceSelector; }
    ChannelLever* getChannelLever() { return channelLever.get(); }
    LatchKey& getBoostKey() { return boostKey; }
    Knob& getGainKnob() { return gainKnob; }
    SmoothTag& getSmoothTag() { return smoothTag; }
    PageTag& getPageTag() { return pageTag; }
    ExpandTag& getExpandTag() { return expandTag; }
    HalfTag& getHalfTag() { return halfTag; }
    const SelectorSlot& selectorSlot(int i) const { return selectors[static_cast<std::size_t>(i)]; }
    const ToneSwitchSlot& toneSwitch(int i) const { return toneSwitches[static_cast<std::size_t>(i)]; }
    GuardRail* getBlendRail() { return bassKnobs != nullptr ? bassKnobs->blend.get() : nullptr; }
    const juce::String& getNameplateTitle() const { return nameplateTitle; }
    juce::Rectangle<int> getPictureArea() const { return pictureArea; }
    // Where the texts shown without a device go.
    juce::Rectangle<int> noDeviceArea() const;
    std::array<int, 2> getDividers() const { return dividerX; }
    float getTagFade() const { return tagFade; }
    bool isExpanded() const { return expanded; }
    const juce::String& missingBannerText() const { return bannerText; }
    // The selected device is not on this computer (a project named one the library lacks).
    bool isDeviceMissing() const { return shownMissingName.isNotEmpty(); }
    juce::Rectangle<float> getRawTagBounds() const { return rawTagBounds; }
    juce::StringArray channelParameterIds() const;

    // Channel groups as the device menu holds them (rebuilt with the nameplate).
    const selvaneamp::device::DeviceLibrary::Folder& deviceTree() const { return deviceFolders; }
    const selvaneamp::device::DeviceLibrary::List* channelGroupOf(int device) const { return groupOf(device); }
    const selvaneamp::device::DeviceLibrary::Pack* deviceAt(int device) const { return packAt(device); }
    // The channel memory's key of a device: its rig id, else "name:" and its name.
    juce::String channelDisplayName(int device) const { return channelKey(device); }
    std::vector<ToneRecord> toneRecords() const;
    // The lever's keys; empty while the device has fewer than two channels.
    std::vector<ChannelKey> channelKeys() const;

    // The picture's three glyphs (page, expand and half tags), kept faded in while the flag is set.
    void setGlyphsShown(bool shown);
    bool glyphsShown() const { return keepTagsShown; }
    std::array<juce::Component*, 3> pictureGlyphs() { return {&pageTag, &expandTag, &halfTag}; }
    // What the panel lays over its body: the missing-device banner.
    void setBodyOverlay(bool shown);
    bool bodyOverlayShown() const { return bodyOverlay; }

    // The input menu: the standalone picker's grid when it offers inputs, else the processor's own choice.
    juce::PopupMenu buildInputMenu() const;
    // True when the id was one of the input menu's own items.
    bool handleInputResult(int id);
    // The text shown without a device when the product's factory data folder does not exist.
    static juce::String dataFolderMessage(const juce::String& projectId);

    bool keepTagsShown = false;
    bool showLoudnessTag = true;
    // The owner's "EQ row on top" setting: the EQ strip above the picture instead of below it.
    const bool* eqRowFirst = nullptr;
    // Stores the committed device choice in the processor's device sync.
    std::function<bool()> storeDeviceChoice;
    // Opens what the panel's owner offers for the device; empty unless the owner sets one.
    std::function<void()> onOpen;

private:
    juce::RangedAudioParameter* parameter(const juce::String& id) const;
    float plain(const juce::String& id) const;
    void setPlain(const juce::String& id, float value);
    juce::ValueTree channelMemory();
    juce::ValueTree channelNode(const juce::String& key, bool create);
    juce::String channelKey(int device) const;
    const selvaneamp::device::DeviceLibrary::List* groupOf(int device) const;
    const selvaneamp::device::DeviceLibrary::Pack* packAt(int device) const;
    double sampleRateOrDefault() const;
    juce::String loudnessText(bool shortForm, bool& hasValue, bool& mixed) const;
    void layoutColumns(juce::Rectangle<int> body);
    void paintLoudnessTag(juce::Graphics& g);
    void paintNoDevice(juce::Graphics& g);
    void toggleBoost();

    juce::Rectangle<float> rawTagBounds;
    std::unique_ptr<FrameAttachment> eqModeAttachment;
    AmpProcessor& processor;
    core::CapturedBlock& block;
    juce::String prefix;
    int ampIndex;
    core::SpectrumFeed& tapA;
    core::SpectrumFeed& tapB;
    VoicingSelector deviceSelector;
    selvaneamp::device::DeviceLibrary::Folder deviceFolders;
    std::unique_ptr<ChannelLever> channelLever;
    LatchKey boostKey{"BOOST"};
    int boostSelector = -1;
    juce::String shownMissingName;
    std::unique_ptr<FrameAttachment> boostAttachment;
    bool boostKeyShown = false;
    std::unique_ptr<FrameAttachment> outBoostAttachment;
    EqSection eq;
    Knob gainKnob{{}, palette::orange, 0};
    std::unique_ptr<BassKnobs> bassKnobs;
    SmoothTag smoothTag;
    std::unique_ptr<FrameAttachment> smoothAttachment;
    std::array<SelectorSlot, 2> selectors;
    std::array<ToneSwitchSlot, 2> toneSwitches;
    std::array<std::unique_ptr<DeviceScope>, kScopeCount> scopes;
    int viz = kEqPicture;
    juce::Rectangle<int> pictureArea;
    std::array<int, 2> dividerX{-1, -1};
    std::array<juce::Rectangle<int>, 3> columns;
    HalfTag halfTag;
    bool half = true;
    ExpandTag expandTag;
    bool expanded = false;
    PageTag pageTag;
    std::unique_ptr<ScopeTheater> theater;
    float tagFade = 0.0f;
    juce::String nameplateTitle;
    std::unique_ptr<FrameAttachment> deviceAttachment;
    juce::String boostTooltip;
    int boostSubLabelWidth = 0;
    juce::String bannerText;
    ui::MissingFileBanner banner;
    bool showSpectraPreference = true;
    bool bodyOverlay = true;
    // The rig's own tone, per slot: the measured curve on a log grid and its filter sections.
    struct RigTone
    {
        std::vector<double> hz, db;
        std::vector<Biquad> sections;
    };
    std::vector<RigTone> rigTones;
    bool rigResponseSet = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE(CapturedBlockPanel)
};
} // namespace selvaneamp
