/*
 * Shows one captured amp block: its device and channel, the gain dial, the switches, the EQ strip
 * and a picture of the sound. refreshNameplate is the centre: it reads the block, rebuilds the
 * selectors, tone switches and EQ bands, and then lays the panel out again. User actions go to
 * parameters, and attachments bring parameter changes back to the controls. switchChannel also
 * stores the settings of the channel being left in the parameter tree's state, so that a later
 * return finds them. The pictures share the block's scope data, and a separate full-screen window
 * can take their place.
 */
#include "panel/amp/CapturedBlockPanel.h"

#include "capture/core/CapturedBlock.h"
#include "foundation/Preferences.h"
#include "foundation/ProductFolders.h"
#include "panel/amp/PackPicture.h"
#include "panel/effects/BlockMenus.h"
#include "panel/shell/EditorHooks.h"
#include "panel/shell/Theme.h"
#include "panel/widgets/PanelGesture.h"
#include "panel/widgets/TextLines.h"
#include "processor/AmpProcessor.h"
#include "processor/ChoiceLists.h"
#include "processor/DeviceDefaults.h"

#include <cmath>
#include <map>
#include <set>

namespace selvaneamp
{
namespace
{
// The dial runs from 210 to 510 degrees, a sweep of 300 degrees; the end passes a full turn
// because the end angle has to lie above the start angle.
constexpr float kGainKnobStart = 7.0f / 6.0f * juce::MathConstants<float>::pi;
constexpr float kGainKnobEnd = 17.0f / 6.0f * juce::MathConstants<float>::pi;
constexpr int kRowHeight = 21;
// Picture numbers index pageNames, so this default of 7 selects "EQ". The number is also written
// to the saved state, which means that reordering the pictures would change what a stored value
// shows.
constexpr int kDefaultTonePicture = 7;
constexpr int kPhotoPicture = 6;
constexpr int kDevicePicture = 5;
constexpr int kTonePicture = 3;
constexpr int kDetailedOrder = 14;
constexpr int kNormalOrder = 11;
// Steps per timer tick. From zero, eight ticks reach full strength, since 8 * 2/15 is above 1 and
// gets clamped; fading out takes about fifteen, twice as long.
constexpr float kFadeInStep = 2.0f / 15.0f;
constexpr float kFadeOutStep = 1.0f / 15.0f;
// Item ids of the boost menu are positions in this list plus one. buildBoostMenu and showBoostMenu
// both count to 5, so a longer or shorter list needs both of them changed as well.
constexpr int kBoostSteps[] = {-3, 0, 3, 6, 9};
// Stands in for smaller magnitudes before the logarithm: log10 of zero would be minus infinity,
// while this floor gives -240 dB.
constexpr double kFloorMagnitude = 1e-12;
// rigResponse evaluates the rig's filter sections at this rate whatever the host runs at.
constexpr double kRigRate = 48000.0;
constexpr int kBlendStrip = 66;
constexpr int kBassControlsWidth = 80;
// These names are written into the parameter tree's state by channelMemory and channelNode.
// Renaming one would leave settings stored under the old name unread.
const juce::Identifier kChannels{"AmpChannels"};
const juce::Identifier kChannel{"Channel"};
const juce::Identifier kTurn{"turn"};
const juce::Identifier kId{"id"};
// The factory channel a group opens on when none of its channels was visited yet.
const char* const kPreferredRigIds[] = {"x88-ir-crunch"};

juce::String utf8(const std::string& s)
{
    return juce::String::fromUTF8(s.data(), static_cast<int>(s.size()));
}

// Adds the plus sign that a plain number lacks: 3 gives "+3", 0 gives "0" and -3 gives "-3".
juce::String signedWhole(float v)
{
    const int n = juce::roundToInt(v);
    return (n > 0 ? "+" : "") + juce::String(n);
}

// The result points into the pack's own chain, so it lasts as long as that chain stays unchanged.
// The first match wins, and a chain without such a stage gives null.
const selvaneamp::device::RigStage* namStageOf(const selvaneamp::device::DeviceLibrary::Pack& pack)
{
    for (const auto& s : pack.rig.chain)
        if (s.kind == selvaneamp::device::RigStage::nam)
            return &s;
    return nullptr;
}

void collectLists(const std::vector<selvaneamp::device::DeviceLibrary::List>& lists,
                  std::vector<const selvaneamp::device::DeviceLibrary::List*>& out)
{
    for (const auto& l : lists)
        out.push_back(&l);
}

// Walks the tree depth first, a folder's own lists before its subfolders. The collected pointers
// refer to lists inside the tree and go stale when the tree is rebuilt.
void collectFolder(const selvaneamp::device::DeviceLibrary::SubFolder& f,
                   std::vector<const selvaneamp::device::DeviceLibrary::List*>& out)
{
    collectLists(f.lists, out);
    for (const auto& sub : f.folders)
        collectFolder(sub, out);
}
} // namespace

// Needs two inputs, a product other than bass, and the stereo_mode parameter at 1. The parameter
// holds a normalised value, so it is converted and rounded before the comparison; a tree without
// that parameter counts as no.
bool twoAmpsPlay(const AmpProcessor& processor)
{
    if (processor.getTotalNumInputChannels() < 2 || processor.getProduct().isBass())
        return false;
    auto* mode = processor.getParameterTree().getParameter("stereo_mode");
    return mode != nullptr && std::lround(mode->convertFrom0to1(mode->getValue())) == 1;
}

// The order is shared with the scope modes and with the picture menu, whose item id is the index
// plus one. "WAVE" at 4 is the picture that halfTag belongs to.
const char* const CapturedBlockPanel::pageNames[kPictureCount] = {"SHAPE", "ENVELOPE", "TRANSFER", "TONE",
                                                                  "WAVE",  "DEVICE",   "PHOTO",    "EQ"};

//==============================================================================================
void CapturedBlockPanel::SmoothTag::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour(palette::bezel.withAlpha(0.8f));
    g.fillRoundedRectangle(b, b.getHeight() / 2.0f);
    // The switch track is at most 26 pixels wide and the text starts 6 after it. In a tag 18 high
    // the track is 11 high and the knob 8 across. The lower limits of zero stop a tiny tag from
    // producing negative sizes.
    const juce::Rectangle<float> track(b.getX() + 3.0f, b.getY() + 3.5f,
                                       std::min(std::max(0.0f, b.getWidth() - 6.0f), 26.0f),
                                       std::max(0.0f, b.getHeight() - 7.0f));
    g.setColour(juce::Colour(0xff26262fu));
    g.fillRoundedRectangle(track, track.getHeight() / 2.0f);
    if (on)
    {
        g.setColour(palette::orange.withAlpha(0.55f));
        g.fillRoundedRectangle(track, track.getHeight() / 2.0f);
    }
    const float d = std::max(0.0f, track.getHeight() - 3.0f);
    const float x = on ? track.getRight() - d - 1.5f : track.getX() + 1.5f;
    g.setColour(on ? juce::Colours::white : juce::Colour(0xff8a8a96u));
    g.fillEllipse(x, track.getCentreY() - d / 2.0f, d, d);
    g.setColour(on ? palette::orange : palette::txDim);
    theme::drawTracked(g, "SMOOTH", b.withLeft(track.getRight() + 6.0f), theme::font(13.0f), 0.06f,
                       juce::Justification::centredLeft);
}

void CapturedBlockPanel::SmoothTag::mouseDown(const juce::MouseEvent&)
{
    on = ! on;
    repaint();
    if (onToggle)
        onToggle();
}

void CapturedBlockPanel::HalfTag::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour(palette::bezel.withAlpha(0.8f));
    g.fillRoundedRectangle(b, b.getHeight() / 2.0f);
    g.setColour(on ? palette::orange : palette::txDim);
    theme::drawTracked(g, "1/2", b, theme::font(13.0f), 0.04f, juce::Justification::centred);
}

// As with SmoothTag, the flag must change first: the handler copies halfTag.on into the panel.
void CapturedBlockPanel::HalfTag::mouseDown(const juce::MouseEvent&)
{
    on = ! on;
    repaint();
    if (onToggle)
        onToggle();
}

void CapturedBlockPanel::ExpandTag::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour(palette::bezel.withAlpha(0.8f));
    g.fillRoundedRectangle(b, b.getHeight() / 2.0f);
    const auto box = juce::Rectangle<float>(11.0f, 9.0f).withCentre(b.getCentre());
    g.setColour(palette::orange);
    const float hx = 3.5f, vy = 3.0f;
    const juce::Point<float> corners[4] = {box.getTopLeft(), box.getTopRight(), box.getBottomLeft(),
                                           box.getBottomRight()};
    for (const auto& c : corners)
    {
        // sx and sy point from a corner towards the middle of the box. At the left edge sx is 1,
        // at the right edge -1, so one piece of code draws four corner marks.
        const float sx = c.x < box.getCentreX() ? 1.0f : -1.0f;
        const float sy = c.y < box.getCentreY() ? 1.0f : -1.0f;
        if (! expanded)
        {
            g.drawLine(c.x, c.y, c.x + sx * hx, c.y, 1.3f);
            g.drawLine(c.x, c.y, c.x, c.y + sy * vy, 1.3f);
        }
        else
        {
            // When expanded, the angle's tip moves inwards and its arms run back to the edges,
            // which turns the outward corners into inward ones.
            const juce::Point<float> in(c.x + sx * hx, c.y + sy * vy);
            g.drawLine(in.x, in.y, in.x - sx * hx, in.y, 1.3f);
            g.drawLine(in.x, in.y, in.x, in.y - sy * vy, 1.3f);
        }
    }
}

void CapturedBlockPanel::ExpandTag::mouseDown(const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void CapturedBlockPanel::PageTag::paint(juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat().reduced(0.5f);
    g.setColour(palette::panel.withAlpha(0.85f));
    g.fillRoundedRectangle(r, r.getHeight() / 2.0f);
    g.setColour(palette::hair2);
    g.drawRoundedRectangle(r, r.getHeight() / 2.0f, 1.0f);
    g.setColour(palette::txDim);
    // The text is centred in what is left after 14 pixels on the right are kept for the chevron.
    theme::drawTracked(g, text, r.withTrimmedRight(14.0f), theme::font(13.0f), 0.12f, juce::Justification::centred);
    const float cx = static_cast<float>(getWidth()) - 13.0f, cy = static_cast<float>(getHeight()) / 2.0f - 1.0f;
    juce::Path chevron;
    chevron.startNewSubPath(cx - 3.0f, cy);
    chevron.lineTo(cx, cy + 3.0f);
    chevron.lineTo(cx + 3.0f, cy);
    g.strokePath(chevron, juce::PathStrokeType(1.2f));
}

// Hands over the tag's lower left corner in screen coordinates, which is the form showVizMenu
// needs to open the menu directly below the tag.
void CapturedBlockPanel::PageTag::mouseDown(const juce::MouseEvent&)
{
    if (onClick)
        onClick(localPointToGlobal(juce::Point<int>(0, getHeight())));
}

// Gives the scope a top-level window of its own. It asks for keyboard focus because keyPressed
// listens for Escape, and it is opaque because paint fills the entire area.
CapturedBlockPanel::ScopeTheater::ScopeTheater(core::ScopeTap* ring, core::ScopeHistory* history,
                                               std::function<double(double)> response)
    : scope(ring, history, std::move(response))
{
    setOpaque(true);
    setWantsKeyboardFocus(true);
    addAndMakeVisible(scope);
}

CapturedBlockPanel::ScopeTheater::~ScopeTheater()
{
    onClose = nullptr;
}

void CapturedBlockPanel::ScopeTheater::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff060609u));
}

void CapturedBlockPanel::ScopeTheater::resized()
{
    // Keeps a margin of 24 pixels on each side, so a window 1280 wide gives the scope 1232. A
    // window smaller than the margins gives an empty scope instead of a negative size.
    scope.setBounds(getLocalBounds().reduced(24).withSizeKeepingCentre(std::max(0, getWidth() - 48),
                                                                       std::max(0, getHeight() - 48)));
}

void CapturedBlockPanel::ScopeTheater::mouseDown(const juce::MouseEvent&)
{
    if (onClose)
        onClose();
}

bool CapturedBlockPanel::ScopeTheater::keyPressed(const juce::KeyPress& key)
{
    // Other keys, and Escape without a handler, are reported as not used, so JUCE can offer them
    // elsewhere.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || ! onClose)
        return false;
    // The callback deletes this theater.
    auto close = onClose;
    close();
    return true;
}

//==============================================================================================
CapturedBlockPanel::CapturedBlockPanel(AmpProcessor& p, core::CapturedBlock& b, const juce::String& blockTitle,
                                       const char* prefixText, int index, core::SpectrumFeed& a,
                                       core::SpectrumFeed& bTap)
    : BlockFrame(blockTitle, 0), processor(p), block(b), prefix(prefixText), ampIndex(index), tapA(a), tapB(bTap),
      eq(p.getParameterTree(), 0, a, bTap, [&p] { return p.getSampleRate() > 0.0 ? p.getSampleRate() : 48000.0; })
{
    boostKey.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    // The EQ section and the scopes receive the address of this flag. It must therefore live as
    // long as they do, and readSpectraSetting can switch all of them by changing this one value.
    showSpectraPreference = prefs::showSpectra(p.getProduct());
    eq.spectraShown = &showSpectraPreference;
    if (p.getProduct().isBass())
        eq.setStandard(EqSection::bass, *this);
    eq.addTo(*this);
    addAndMakeVisible(deviceSelector);
    addAndMakeVisible(gainKnob);
    if (p.getProduct().isBass())
    {
        bassKnobs = std::make_unique<BassKnobs>(p.getParameterTree());
        bassKnobs->addTo(*this);
    }
    gainKnob.setRotaryParameters(kGainKnobStart, kGainKnobEnd, true);

    const double rate = sampleRateOrDefault();
    // Builds one scope for each scope mode, with the mode number equal to the picture number. They
    // read the same tap and history, and they start hidden because addChildComponent does not show
    // them; showPicture reveals the chosen one.
    for (int k = 0; k < kScopeCount; ++k)
    {
        auto scope = std::make_unique<DeviceScope>(&block.scopeTap, &block.scopeHistory,
                                                   [this](double hz) { return combinedResponse(hz); });
        scope->setMode(k);
        scope->setShowSpectra(&showSpectraPreference);
        scope->setSpectrumSampleRate(rate);
        scope->setHistorySampleRate(rate);
        // The tone picture is the one scope here that also reads a spectrum feed.
        // updateSpectrumOrder later gives it a finer order when the picture is large.
        if (k == kTonePicture)
            scope->setSpectrumSource(&tapA, kNormalOrder);
        scope->getProperties().set("missingFileRoom", true);
        addChildComponent(*scope);
        scopes[static_cast<std::size_t>(k)] = std::move(scope);
    }
    // The number comes from saved state and may lie outside the range, so it is clamped before it
    // is used as an index: 12 becomes 7 and -1 becomes 0.
    viz = std::clamp(static_cast<int>(p.getParameterTree().state.getProperty(prefix + "_viz", kDefaultTonePicture)), 0,
                     kPictureCount - 1);

    expandTag.onClick = [this] { setExpanded(! expanded); };
    pageTag.onClick = [this](juce::Point<int> at) { showVizMenu(at); };
    halfTag.onToggle = [this]
    {
        half = halfTag.on;
        // Scope 4 is the "WAVE" picture, the one picture for which layoutPictures shows this tag.
        scopes[4]->setFullHeight(! half);
        repaint();
    };
    addChildComponent(expandTag);
    addChildComponent(pageTag);

    // The banner asks for its text through this function, and an empty string means there is
    // nothing to say. setBodyOverlay therefore has to call refresh after changing the flag.
    banner.attachTo(*this, [this] { return bodyOverlay ? bannerText : juce::String(); });
    keepLit.add(&banner);
    startTimerHz(kTimerHz);
    setTagFade(0.0f);
    scopes[4]->setFullHeight(! half);
    addChildComponent(halfTag);

    if (auto* mode = parameter(prefix + "_eq_mode"))
        eqModeAttachment = std::make_unique<FrameAttachment>(*mode,
                                                             [this](float)
                                                             {
                                                                 applyEqMode();
                                                                 resized();
                                                                 repaint();
                                                             });
    eq.onReset = [this] { resetRigTone(); };
    // Clicks on the EQ curve are routed to the same menu and the same picture change that
    // mouseDown offers on the other pictures.
    eq.rightClickOverride = [this](juce::Point<int> at) { showVizMenu(eq.getCurve().localPointToGlobal(at)); };
    eq.onCurveClick = [this] { nextPicture(); };

    if (auto* powerParameter = parameter(prefix + "_on"))
        attachPower(*powerParameter);
    if (auto* device = parameter(prefix + "_device"))
        deviceAttachment = std::make_unique<FrameAttachment>(*device,
                                                             [this](float v)
                                                             {
                                                                 const int i = juce::roundToInt(v);
                                                                 // Handles changes that arrive through the parameter,
                                                                 // such as host automation. An index already selected
                                                                 // is left alone so that the device is not loaded
                                                                 // twice, and one outside the list is ignored. The
                                                                 // nameplate is refreshed in either case.
                                                                 if (i != block.selectedIndex &&
                                                                     juce::isPositiveAndBelow(i, block.devices.size()))
                                                                     processor.selectDevice(i);
                                                                 refreshNameplate();
                                                             });
    deviceSelector.onPress = [this] { showDeviceMenu(); };
    deviceSelector.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    boostKey.onChange = [this](bool) { toggleBoost(); };
    boostTooltip = "BOOST OUTPUT:   how much louder the amp leaves while BOOST is on";
    boostKey.tooltipSource = [this] { return boostTooltip; };
    // Measures the widest of the possible labels, so that the boost key keeps its size when the
    // value changes, for example from "0" to "+3".
    for (const int step : kBoostSteps)
        boostSubLabelWidth =
            std::max(boostSubLabelWidth, static_cast<int>(std::ceil(theme::trackedWidth(
                                             signedWhole(static_cast<float>(step)), theme::font(13.0f), 0.06f))));
    boostKey.onMenu = [this] { showBoostMenu(); };
    if (auto* out = parameter("out_boost"))
        outBoostAttachment = std::make_unique<FrameAttachment>(
            *out, [this](float v) { boostKey.setSubLabel(signedWhole(v), boostSubLabelWidth); });
    addChildComponent(boostKey);

    if (auto* gain = parameter(prefix + "_gain"))
        gainKnob.attach(*gain);
    gainKnob.getValueField().setVisible(false);
    addAndMakeVisible(smoothTag);
    if (auto* smooth = parameter(prefix + "_smooth"))
        smoothAttachment = std::make_unique<FrameAttachment>(
            *smooth,
            [this](float v)
            {
                smoothTag.on = v > 0.5f;
                // Smooth and snap are opposites: above 0.5 the dial moves freely between captures,
                // otherwise it lands on the positions that refreshNameplate passes to setSteps.
                gainKnob.snap = ! smoothTag.on;
                smoothTag.setTooltip(smoothTag.on ? "SMOOTH: between two captures both play, mixed by angle (2x CPU "
                                                    "while between)"
                                                  : "STEP: the dial lands on the captured positions; settled, one "
                                                    "model runs");
                smoothTag.repaint();
            });
    smoothTag.onToggle = [this] { setInWorkspace(this, parameter(prefix + "_smooth"), smoothTag.on ? 1.0f : 0.0f); };

    // Sent late, once the callbacks and child controls they touch are in place. The EQ mode needs
    // no update of its own here, because the refreshNameplate call below ends in applyEqMode. That
    // call also covers a block without a device parameter.
    if (smoothAttachment != nullptr)
        smoothAttachment->sendInitialUpdate();
    if (outBoostAttachment != nullptr)
        outBoostAttachment->sendInitialUpdate();
    if (deviceAttachment != nullptr)
        deviceAttachment->sendInitialUpdate();
    refreshNameplate();
}

// The timer stops first so that no tick meets a half-destroyed panel. The theater goes next, while
// the members that its response function reads through this panel still exist.
CapturedBlockPanel::~CapturedBlockPanel()
{
    stopTimer();
    closeTheater();
    eq.stopTimer();
}

juce::RangedAudioParameter* CapturedBlockPanel::parameter(const juce::String& id) const
{
    return processor.getParameterTree().getParameter(id);
}

float CapturedBlockPanel::plain(const juce::String& id) const
{
    return plainValueOf(processor.getParameterTree(), id);
}

// Takes a value in the parameter's own units. An unknown id or an unchanged value returns before
// the gesture begins, so the host does not see an edit that changes nothing.
void CapturedBlockPanel::setPlain(const juce::String& id, float value)
{
    auto* p = parameter(id);
    if (p == nullptr)
        return;
    const float normalised = p->convertTo0to1(value);
    if (normalised == p->getValue())
        return;
    p->beginChangeGesture();
    p->setValueNotifyingHost(normalised);
    p->endChangeGesture();
}

// The processor's rate is zero until the host has prepared it. The fallback of 48000 keeps zero
// out of the frequency calculations.
double CapturedBlockPanel::sampleRateOrDefault() const
{
    const double r = processor.getSampleRate();
    return r > 0.0 ? r : 48000.0;
}

//==============================================================================================
// Devices and channels.

const selvaneamp::device::DeviceLibrary::Pack* CapturedBlockPanel::packAt(int device) const
{
    // Returns a pointer into block.devices, or null for an index outside it. Don't keep the
    // pointer past a change of that array.
    return juce::isPositiveAndBelow(device, block.devices.size()) ? &block.devices.getReference(device) : nullptr;
}

// An empty list gives -1, which the callers treat as no device. Otherwise a value outside the list
// falls back to the first device: with 3 devices, 5 gives 0.
int CapturedBlockPanel::selectedDeviceIndex() const
{
    const int count = block.devices.size();
    if (count == 0)
        return -1;
    const int v = juce::roundToInt(plain(prefix + "_device"));
    return v >= count || v < 0 ? 0 : v;
}

// Searches factory lists, then user lists, then folders, and returns the first list that holds the
// device. The search depends on deviceFolders, which refreshNameplate and showDeviceMenu rebuild;
// the result points into that tree and is invalid after the next rebuild.
const selvaneamp::device::DeviceLibrary::List* CapturedBlockPanel::groupOf(int device) const
{
    std::vector<const selvaneamp::device::DeviceLibrary::List*> all;
    collectLists(deviceFolders.factoryLists, all);
    collectLists(deviceFolders.userLists, all);
    for (const auto& f : deviceFolders.folders)
        collectFolder(f, all);
    for (const auto* l : all)
        if (l->packs.contains(device))
            return l;
    return nullptr;
}

// Channels are remembered by identity and not by index, because indices shift when the device list
// changes. The "name:" prefix keeps a pack name apart from an equal rig id. Packs without an id
// that share a name also share their memory.
juce::String CapturedBlockPanel::channelKey(int device) const
{
    const auto* pack = packAt(device);
    if (pack == nullptr)
        return {};
    if (pack->rigId.isNotEmpty())
        return pack->rigId;
    return "name:" + (pack->name.isNotEmpty() ? pack->name : pack->rigName);
}

// Creates the memory node on first use. The null undo manager keeps this bookkeeping out of the
// undo history.
juce::ValueTree CapturedBlockPanel::channelMemory()
{
    return processor.getParameterTree().state.getOrCreateChildWithName(kChannels, nullptr);
}

// With create false an unknown key yields an invalid tree; switchChannel uses this to tell a first
// visit from a return.
juce::ValueTree CapturedBlockPanel::channelNode(const juce::String& key, bool create)
{
    auto memory = channelMemory();
    auto node = memory.getChildWithProperty(kId, key);
    if (! node.isValid() && create)
    {
        node = juce::ValueTree(kChannel);
        node.setProperty(kId, key, nullptr);
        memory.appendChild(node, nullptr);
    }
    return node;
}

// Lists what a channel remembers: gain, smooth, boost, the measured controls 1 to 6, both
// selectors and the parameters whose id starts with "preamp_eq_". The last group is found by
// scanning the processor, so a new EQ parameter with that prefix joins by itself. The ids are
// fixed to "preamp" and do not follow prefix.
juce::StringArray CapturedBlockPanel::channelParameterIds() const
{
    juce::StringArray ids{"preamp_gain", "preamp_smooth", "preamp_boost"};
    for (int i = 1; i <= 6; ++i)
        ids.add("preamp_meas" + juce::String(i));
    ids.add("preamp_sel1");
    ids.add("preamp_sel2");
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            if (ranged->getParameterID().startsWith("preamp_eq_"))
                ids.addIfNotAlreadyThere(ranged->getParameterID());
    return ids;
}

// Picks the channel of the group that was left most recently, meaning the one with the highest
// turn: stored turns 2, 7 and 0 select the second. Without a visited channel a preferred rig id
// decides, then the first entry. An empty group gives -1, which switchChannel rejects.
int CapturedBlockPanel::channelToOpen(const selvaneamp::device::DeviceLibrary::List& group) const
{
    if (group.packs.isEmpty())
        return -1;
    auto memory = processor.getParameterTree().state.getChildWithName(kChannels);
    int best = -1, bestTurn = 0;
    for (const int device : group.packs)
    {
        const auto node = memory.getChildWithProperty(kId, channelKey(device));
        const int turn = node.isValid() ? static_cast<int>(node.getProperty(kTurn, 0)) : 0;
        if (turn > bestTurn)
        {
            bestTurn = turn;
            best = device;
        }
    }
    if (best >= 0)
        return best;
    for (const int device : group.packs)
        if (const auto* pack = packAt(device))
            for (const char* id : kPreferredRigIds)
                if (pack->rigId == id)
                    return device;
    return group.packs.getFirst();
}

// Stores the settings of the channel being left, selects the new device and then restores or
// initialises its settings. The order matters: after the device changes, the same parameters
// describe the new channel.
void CapturedBlockPanel::switchChannel(int device)
{
    if (device < 0 || device >= block.devices.size())
        return;
    // Stays -1 when a missing device is being left. The controls then belong to no known pack, so
    // nothing is stored for them below.
    int current = -1;
    if (block.missing.load() && block.missingDeviceId.isNotEmpty())
        processor.leaveMissingDevice();
    else
    {
        current = selectedDeviceIndex();
        if (current == device)
            return;
    }

    // Holds one workspace gesture open over the many parameter writes below, until the function
    // returns.
    OpenGesture gesture;
    gesture.begin(findWorkspaceGestures(this), {});
    const auto ids = channelParameterIds();
    if (current >= 0)
    {
        auto node = channelNode(channelKey(current), true);
        for (const auto& id : ids)
            node.setProperty(id, plain(id), nullptr);
        // The counter rises each time a channel is left, and both the memory and the channel
        // receive the new value: a counter at 4 marks this channel with 5. channelToOpen compares
        // these marks.
        auto memory = channelMemory();
        const int turn = static_cast<int>(memory.getProperty(kTurn, 0)) + 1;
        memory.setProperty(kTurn, turn, nullptr);
        node.setProperty(kTurn, turn, nullptr);
    }

    setPlain(prefix + "_device", static_cast<float>(device));
    // Setting the parameter may already have selected the device through its attachment. This
    // covers the case where it has not, because the values below must meet the new device.
    if (block.selectedIndex != device)
        processor.selectDevice(device);

    const auto node = channelNode(channelKey(device), false);
    if (node.isValid())
    {
        // A stored node may lack a parameter, in which case the present value of that parameter
        // stays.
        for (const auto& id : ids)
            if (node.hasProperty(id))
                setPlain(id, static_cast<float>(node.getProperty(id)));
    }
    else if (const auto* pack = packAt(device))
    {
        // On a first visit the measured controls and both selectors take the pack's defaults and
        // boost is turned off. Gain, smooth and the EQ parameters are not touched, so they carry
        // over from the previous channel.
        const auto defaults = params::defaultControlPositions(*pack);
        for (int i = 0; i < params::kDeviceControls; ++i)
            setPlain(params::preampMeasId(i), defaults.positions[static_cast<std::size_t>(i)]);
        setPlain("preamp_sel1", static_cast<float>(defaults.selectors[0]));
        setPlain("preamp_sel2", static_cast<float>(defaults.selectors[1]));
        setPlain("preamp_boost", 0.0f);
    }
    processor.applyDeviceControls();
    if (current >= 0 && storeDeviceChoice)
        storeDeviceChoice();
    refreshNameplate();
}

std::vector<CapturedBlockPanel::ToneRecord> CapturedBlockPanel::toneRecords() const
{
    std::vector<ToneRecord> tones;
    for (const auto& band : eq.getBands())
        tones.push_back({band.name, band.colour, band.paramId, band.markerHz});
    return tones;
}

std::vector<CapturedBlockPanel::ChannelKey> CapturedBlockPanel::channelKeys() const
{
    std::vector<ChannelKey> keys;
    const auto* group = groupOf(selectedDeviceIndex());
    if (channelLever == nullptr || group == nullptr)
        return keys;
    // The label areas are relative to the lever, so its position is added to get panel
    // coordinates: a label at x 10 in a lever at x 200 is reported at 210. The shorter of the two
    // lists sets the number of keys.
    const auto& rects = channelLever->labelRects();
    const auto origin = channelLever->getBounds().getTopLeft().toFloat();
    for (int i = 0; i < group->packs.size() && i < static_cast<int>(rects.size()); ++i)
        keys.push_back({group->labels[i], rects[static_cast<std::size_t>(i)] + origin, group->packs[i]});
    return keys;
}

// Showing takes effect at once. Hiding just clears the flag, and timerCallback then fades the tags
// out unless the mouse is over the picture.
void CapturedBlockPanel::setGlyphsShown(bool shown)
{
    keepTagsShown = shown;
    if (shown)
        setTagFade(1.0f);
}

void CapturedBlockPanel::setBodyOverlay(bool shown)
{
    bodyOverlay = shown;
    banner.refresh();
    repaint();
}

juce::PopupMenu CapturedBlockPanel::buildInputMenu() const
{
    // A hook that fills the menu itself takes over completely. Otherwise, when both inputs feed
    // their own amp there is no routing to choose, so the menu holds a heading without items.
    juce::PopupMenu menu;
    if (auto* addPicker = editorHooks().addInputPicker; addPicker != nullptr && addPicker(menu))
        return menu;
    if (twoAmpsPlay(processor))
    {
        menu.addSectionHeader("IN  BOTH, IN STEREO");
        return menu;
    }
    const int routing = processor.getInputRouting();
    for (int i = 0; i < params::inputLabels.size(); ++i)
        menu.addItem(kFirstInputItem + i, params::inputLabels[i], true, routing == i);
    return menu;
}

// Returns false for an id that does not belong to the input items, including ids below the first
// one, and leaves the routing as it was.
bool CapturedBlockPanel::handleInputResult(int id)
{
    const int routing = id - kFirstInputItem;
    if (! juce::isPositiveAndBelow(routing, params::inputLabels.size()))
        return false;
    processor.setInputRouting(routing);
    return true;
}

// A group with fewer than two channels needs no lever, so an existing one is removed. Otherwise
// the lever is rebuilt only when the number of channels differs. This matters during its own
// onChange: switching within a group keeps the count, so the lever whose callback is running is
// not deleted.
void CapturedBlockPanel::showChannels(const juce::StringArray& names, int current)
{
    if (names.size() >= 2)
    {
        if (channelLever == nullptr || channelLever->getDetentCount() != names.size())
        {
            channelLever = std::make_unique<ChannelLever>();
            addAndMakeVisible(*channelLever);
            channelLever->onChange = [this](int i)
            {
                // The group is looked up when the lever moves and not captured, because a captured
                // pointer would go stale with the next rebuild of deviceFolders.
                if (const auto* group = groupOf(selectedDeviceIndex()))
                    if (juce::isPositiveAndBelow(i, group->packs.size()))
                        switchChannel(group->packs[i]);
            };
        }
        channelLever->setChannels(names, current);
        channelLever->setTooltip(("CHANNEL: " + names.joinIntoString(juce::String::fromUTF8("   \xc2\xb7   "))).trim());
        return;
    }
    if (channelLever != nullptr)
    {
        removeChildComponent(channelLever.get());
        channelLever.reset();
    }
}

// Fills itemDevices in step with the menu: after a push the item id is the new size, so id 1
// belongs to entry 0 and id 0 remains free for a dismissed menu.
juce::PopupMenu CapturedBlockPanel::buildDeviceMenu(std::vector<int>& itemDevices) const
{
    itemDevices.clear();
    const bool missing = block.missing.load() && block.missingDeviceId.isNotEmpty();
    const auto* currentGroup = missing ? nullptr : groupOf(selectedDeviceIndex());
    auto addGroup = [&](juce::PopupMenu& menu, const selvaneamp::device::DeviceLibrary::List& list)
    {
        const int device = channelToOpen(list);
        itemDevices.push_back(device);
        const auto* pack = packAt(list.packs.isEmpty() ? -1 : list.packs.getFirst());
        juce::PopupMenu::Item item(list.name);
        item.itemID = static_cast<int>(itemDevices.size());
        // Compares addresses, which works because both lists live in deviceFolders. Iterating over
        // copies would lose the tick.
        item.isTicked = &list == currentGroup;
        item.colour = theme::heatColour(pack != nullptr ? pack->tone : 0);
        menu.addItem(item);
    };
    // A std::function because it calls itself for nested folders; a lambda stored with auto could
    // not name itself.
    std::function<juce::PopupMenu(const selvaneamp::device::DeviceLibrary::SubFolder&)> sub =
        [&](const selvaneamp::device::DeviceLibrary::SubFolder& folder)
    {
        juce::PopupMenu m;
        for (const auto& l : folder.lists)
            addGroup(m, l);
        for (const auto& f : folder.folders)
            m.addSubMenu(f.name, sub(f));
        return m;
    };
    juce::PopupMenu menu;
    for (const auto& l : deviceFolders.factoryLists)
        addGroup(menu, l);
    if (! deviceFolders.factoryLists.empty() && ! deviceFolders.userLists.empty())
        menu.addSeparator();
    for (const auto& l : deviceFolders.userLists)
        addGroup(menu, l);
    if (! deviceFolders.folders.empty())
    {
        menu.addSeparator();
        for (const auto& f : deviceFolders.folders)
            menu.addSubMenu(f.name, sub(f));
    }
    return menu;
}

void CapturedBlockPanel::showDeviceMenu()
{
    // The tree is rebuilt first so that the menu and the group lookup match the present devices.
    deviceFolders = selvaneamp::device::DeviceLibrary::buildTree(block.devices);
    // The shared pointer keeps the id table alive until the menu answers, and the weak reference
    // covers a panel that has been deleted by then.
    auto devices = std::make_shared<std::vector<int>>();
    const auto menu = buildDeviceMenu(*devices);
    juce::WeakReference<CapturedBlockPanel> self(this);
    onfirst::show(menu, &deviceSelector, juce::PopupMenu::Options().withTargetComponent(&deviceSelector),
                  [self, devices](int id)
                  {
                      if (self != nullptr && id > 0 && id <= static_cast<int>(devices->size()))
                          self->switchChannel((*devices)[static_cast<std::size_t>(id - 1)]);
                  });
}

// Rebuilds everything that depends on the device's selectors. A selector called "boost" is
// operated by the boost key and gets no switch; failing that, a model control with the boost role
// makes the key work on preamp_boost. The old attachment is dropped first so that it cannot drive
// the key for the new device.
void CapturedBlockPanel::buildSelectors()
{
    const auto choices = block.selectorChoices();
    boostSelector = -1;
    for (int i = 0; i < std::min(2, choices.size()); ++i)
        if (choices[i].name.trim().equalsIgnoreCase("boost"))
        {
            boostSelector = i;
            break;
        }
    boostAttachment.reset();
    bool boostModel = false;
    if (block.player.rigLoaded)
        for (const auto& c : block.player.stage.models.controls)
            boostModel = boostModel || c.role == selvaneamp::device::RigControl::boost;
    boostKeyShown = ! processor.getProduct().isBass() && (boostSelector >= 0 || boostModel);
    // Used when boost is a model control without a selector of its own. A boost selector connects
    // its parameter inside the loop below instead.
    if (boostSelector < 0 && boostKeyShown)
    {
        boostTooltip = "BOOST:   two captures up the GAIN dial, past its top 3 dB harder a step";
        if (auto* p = parameter("preamp_boost"))
        {
            boostAttachment = std::make_unique<FrameAttachment>(*p, [this](float v) { boostKey.setLatched(v > 0.5f); });
            boostAttachment->sendInitialUpdate();
        }
    }
    for (int slot = 0; slot < 2; ++slot)
    {
        auto& s = selectors[static_cast<std::size_t>(slot)];
        if (s.vswitch != nullptr)
            removeChildComponent(s.vswitch.get());
        s = SelectorSlot{};
        if (slot >= choices.size())
            continue;
        const auto& choice = choices.getReference(slot);
        s.name = choice.name;
        s.positions = choice.positions;
        // For such a pair paintBody writes the switch's name, dimmed at OFF, because the words OFF
        // and ON would not tell what is being switched. Other selectors show the name of their
        // current position.
        s.offOn = s.positions.size() == 2 && s.positions[0] == "OFF" && s.positions[1] == "ON";
        const auto tooltip = s.name + ":   " + s.positions.joinIntoString(juce::String::fromUTF8("   \xc2\xb7   "));
        const auto id = prefix + "_sel" + juce::String(slot + 1);
        auto* p = parameter(id);
        if (slot == boostSelector)
        {
            boostTooltip = tooltip;
            if (p != nullptr)
            {
                boostAttachment = std::make_unique<FrameAttachment>(*p, [this](float v)
                                                                    { boostKey.setLatched(juce::roundToInt(v) > 0); });
                boostAttachment->sendInitialUpdate();
            }
            // The boost selector's slot keeps its name and positions but no switch, which is why
            // later loops test vswitch for null.
            continue;
        }
        s.vswitch = std::make_unique<VSwitch>();
        s.vswitch->accent = palette::orange;
        s.vswitch->setPositions(s.name, s.positions, 0);
        s.vswitch->setTooltip(tooltip);
        s.vswitch->onChange = [this, id](int position)
        { setInWorkspace(this, parameter(id), static_cast<float>(position)); };
        addAndMakeVisible(*s.vswitch);
        if (p != nullptr)
        {
            const int count = s.positions.size();
            s.attachment = std::make_unique<FrameAttachment>(
                *p,
                [this, slot, count](float v)
                {
                    // Looks the slot up by index and tests it, since the slots are reassigned
                    // whenever the device changes. The value is clamped because the parameter can
                    // hold a position that this device does not have.
                    auto& sl = selectors[static_cast<std::size_t>(slot)];
                    if (sl.vswitch != nullptr)
                        sl.vswitch->setPositions(sl.name, sl.positions,
                                                 std::clamp(juce::roundToInt(v), 0, std::max(0, count - 1)));
                    repaint();
                });
            s.attachment->sendInitialUpdate();
        }
    }
}

// Steps through the positions and wraps round: with 3 positions 0, 1, 2 is followed by 0. The
// lower limit of 1 keeps the remainder from dividing by zero. Without a boost selector,
// preamp_boost flips between 0 and 1.
void CapturedBlockPanel::toggleBoost()
{
    if (boostSelector >= 0)
    {
        const auto id = prefix + "_sel" + juce::String(boostSelector + 1);
        const auto choices = block.selectorChoices();
        const int count = boostSelector < choices.size() ? std::max(1, choices[boostSelector].positions.size()) : 2;
        setInWorkspace(this, parameter(id), static_cast<float>((juce::roundToInt(plain(id)) + 1) % count));
        return;
    }
    setInWorkspace(this, parameter("preamp_boost"), plain("preamp_boost") > 0.5f ? 0.0f : 1.0f);
}

// Without the amp_blend_wet parameter no rail is created, so blend stays null.
void CapturedBlockPanel::BassKnobs::addTo(BlockFrame& panel)
{
    auto* wet = tree.getParameter("amp_blend_wet");
    if (wet == nullptr)
        return;
    blend = std::make_unique<GuardRail>(*wet, 0.0f, 1.0f);
    bass::asBassAmount(*blend, "BLEND");
    blend->setTooltip("BLEND: 100% AMP, 0% CLEAN LOWS");
    blend->onMenu = [&panel, &t = tree](juce::Point<int>) { bass::openBlockMenu(panel, t, "AMP"); };
    panel.addAndMakeVisible(*blend);
}

void CapturedBlockPanel::buildToneSwitches()
{
    for (auto& slot : toneSwitches)
    {
        // The attachment goes before the toggle, because its callback holds a plain pointer to
        // that toggle.
        slot.attachment.reset();
        if (slot.toggle != nullptr)
            removeChildComponent(slot.toggle.get());
        slot.toggle.reset();
    }
    if (! processor.getProduct().isBass() || ! block.player.rigLoaded)
        return;
    const auto curves = block.player.controls();
    const int n = std::min(static_cast<int>(curves.size()), params::kDeviceControls);
    std::size_t next = 0;
    // Controls with a sweep become EQ bands in nativeBands; those without one that still have
    // positions become switches here. The index i must keep counting over both kinds since it
    // selects the parameter. If control 0 is swept and control 1 is a switch, the switch takes
    // slot 0 but the parameter of index 1.
    for (int i = 0; i < n && next < toneSwitches.size(); ++i)
    {
        const auto& c = curves[static_cast<std::size_t>(i)];
        if (c.sweep > 0 || c.positions.empty())
            continue;
        juce::StringArray names;
        for (const auto& position : c.positions)
            names.add(utf8(position.label.empty() ? position.value : position.label));
        const auto name = utf8(c.name).toUpperCase();
        const int count = names.size();
        const auto id = params::preampMeasId(i);
        auto& slot = toneSwitches[next++];
        slot.toggle = std::make_unique<ToggleSwitch>();
        auto* toggle = slot.toggle.get();
        toggle->compact = true;
        toggle->labelBeside = true;
        toggle->setPositions(name, names, 0);
        toggle->setTooltip(name + ":   " + names.joinIntoString(juce::String::fromUTF8("   \xc2\xb7   ")));
        toggle->onChange = [this, id, count](int position)
        {
            // Positions spread evenly over 0 to 1: the middle one of three is 1 / 2 = 0.5, and the
            // attachment below turns it back with 0.5 * 2 = 1. A single position has no span to
            // divide by and is stored as 0.
            const float value = count > 1 ? static_cast<float>(position) / static_cast<float>(count - 1) : 0.0f;
            setInWorkspace(this, parameter(id), value);
        };
        addAndMakeVisible(*toggle);
        if (auto* p = parameter(id))
        {
            slot.attachment = std::make_unique<FrameAttachment>(
                *p,
                [toggle, name, names, count](float v)
                {
                    const int position = juce::jlimit(0, std::max(0, count - 1), juce::roundToInt(v * (count - 1)));
                    toggle->setPositions(name, names, position);
                });
            slot.attachment->sendInitialUpdate();
        }
    }
}

//==============================================================================================
// Pictures, menus and the theater.

void CapturedBlockPanel::setViz(int kind)
{
    // Clamps the number, saves it with the state outside the undo history, then refreshes the
    // spectrum order before the new layout.
    viz = std::clamp(kind, 0, kPictureCount - 1);
    processor.getParameterTree().state.setProperty(prefix + "_viz", viz, nullptr);
    updateSpectrumOrder();
    resized();
    repaint();
}

// Goes round the pictures and wraps from 7 to 0. The photo page is skipped when there is no photo,
// and also when the DEVICE picture already shows it: from 5 the next page is then 7.
void CapturedBlockPanel::nextPicture()
{
    const bool photoAllowed = scopes[kPhotoPicture]->hasPhoto() && ! scopes[kDevicePicture]->deviceShowsPhoto();
    int next = (viz + 1) % kPictureCount;
    if (next == kPhotoPicture && ! photoAllowed)
        next = (next + 1) % kPictureCount;
    setViz(next);
}

// Gives the processor and the displays the same order, so they have to be updated together. The
// finer order applies to the tone picture in the theater or when expanded. The EQ picture counts
// as tone in the theater, because openTheater shows it that way.
void CapturedBlockPanel::updateSpectrumOrder()
{
    const int kind = viz == kEqPicture && theater != nullptr ? kTonePicture : viz;
    const int order = kind == kTonePicture && (theater != nullptr || expanded) ? kDetailedOrder : kNormalOrder;
    processor.ampSpectrumOrder.store(order);
    scopes[kTonePicture]->setSpectrumSource(&tapA, order);
    if (theater != nullptr && theater->source != nullptr)
        theater->scope.setSpectrumSource(theater->source, order);
}

// Ids 1 to 8 are picture numbers plus one, which makes 8 the EQ; 9 opens the theater, 10 selects
// the rig's own EQ and 11 resets. handleVizMenuResult depends on this numbering.
juce::PopupMenu CapturedBlockPanel::buildVizMenu() const
{
    juce::PopupMenu menu;
    menu.addItem(9, "WHOLE SCREEN");
    menu.addSeparator();
    menu.addSectionHeader("PICTURE");
    if (eq.rigEqAvailable)
    {
        menu.addItem(10, "EQ RIG", true, viz == kEqPicture && ! eq.userMode);
        menu.addItem(8, "EQ", true, viz == kEqPicture && eq.userMode);
    }
    else
        menu.addItem(8, "EQ", true, viz == kEqPicture);
    if (scopes[kDevicePicture]->deviceShowsPhoto())
    {
        // When the DEVICE picture shows the photo, the photo page gets no entry, and DEVICE is
        // ticked for both. In the other branch the photo entry is listed but disabled while there
        // is no photo.
        for (int k = 0; k <= kDevicePicture; ++k)
            menu.addItem(k + 1, pageNames[k], true, viz == k || (k == kDevicePicture && viz == kPhotoPicture));
    }
    else
        for (int k = 0; k <= kPhotoPicture; ++k)
            menu.addItem(k + 1, pageNames[k], k != kPhotoPicture || scopes[kPhotoPicture]->hasPhoto(), viz == k);
    if (viz == kEqPicture)
    {
        menu.addSeparator();
        menu.addItem(11, "RESET");
    }
    return menu;
}

void CapturedBlockPanel::handleVizMenuResult(int id)
{
    // A menu closed without a choice answers 0, which would otherwise reach setViz as -1 and be
    // clamped to the first picture.
    if (id <= 0)
        return;
    if (id == 9)
        openTheater();
    else if (id == 11)
        eq.resetAll();
    else if ((id == 8 || id == 10) && eq.rigEqAvailable)
    {
        // Writes the mode and applies it at once, because the layout started by setViz reads
        // eq.userMode for the text of the page tag.
        setInWorkspace(this, parameter(prefix + "_eq_mode"), id == 8 ? 1.0f : 0.0f);
        applyEqMode();
        setViz(kEqPicture);
    }
    else
        setViz(id - 1);
}

void CapturedBlockPanel::showVizMenu(juce::Point<int> screenPos)
{
    juce::WeakReference<CapturedBlockPanel> self(this);
    onfirst::show(buildVizMenu(), this,
                  juce::PopupMenu::Options().withTargetScreenArea({screenPos.x, screenPos.y, 1, 1}),
                  [self](int id)
                  {
                      if (self != nullptr)
                          self->handleVizMenuResult(id);
                  });
}

juce::PopupMenu CapturedBlockPanel::buildBoostMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader("BOOST OUTPUT");
    const int current = juce::roundToInt(plainValueOf(processor.getParameterTree(), "out_boost"));
    for (int i = 0; i < 5; ++i)
        menu.addItem(i + 1, signedWhole(static_cast<float>(kBoostSteps[i])) + " dB", true, kBoostSteps[i] == current);
    return menu;
}

void CapturedBlockPanel::showBoostMenu()
{
    if (parameter("out_boost") == nullptr)
        return;
    juce::WeakReference<CapturedBlockPanel> self(this);
    onfirst::show(buildBoostMenu(), &boostKey, juce::PopupMenu::Options().withTargetComponent(&boostKey),
                  [self](int id)
                  {
                      // The id is checked before it is used as an index, since 0 means that
                      // nothing was chosen.
                      if (self != nullptr && id >= 1 && id <= 5)
                          setInWorkspace(self.get(), self->parameter("out_boost"),
                                         static_cast<float>(kBoostSteps[id - 1]));
                  });
}

void CapturedBlockPanel::openTheater()
{
    if (theater != nullptr)
        return;
    // The EQ picture is drawn by the EQ section's curve and has no scope, so the theater shows the
    // tone picture for it.
    const int kind = viz == kEqPicture ? kTonePicture : viz;
    const auto& from = *scopes[static_cast<std::size_t>(kind)];
    theater = std::make_unique<ScopeTheater>(&block.scopeTap, &block.scopeHistory,
                                             [this](double hz) { return combinedResponse(hz); });
    auto& s = theater->scope;
    s.setMode(kind);
    // The theater has a scope of its own, so the photo, texts and settings are copied over from
    // the one it replaces.
    s.setPhoto(from.getPhoto());
    s.setLines(from.getLines());
    s.setSecondLines(from.getSecondLines());
    s.setDeviceKinds(from.getDeviceKinds());
    s.setFullHeight(! half);
    s.setShowSpectra(&showSpectraPreference);
    s.setSpectrumSampleRate(sampleRateOrDefault());
    s.setHistorySampleRate(sampleRateOrDefault());
    if (kind == kTonePicture)
    {
        theater->source = &tapA;
        s.setSpectrumSource(&tapA, kNormalOrder);
    }
    // Closing is posted to the message loop, because the request comes from the theater's own
    // mouse or key handler and must not delete the theater while that handler runs. The reference
    // is tested twice: the panel may disappear before the request or while the message waits.
    juce::WeakReference<CapturedBlockPanel> self(this);
    theater->onClose = [self]
    {
        if (self != nullptr)
            juce::MessageManager::callAsync(
                [self]
                {
                    if (self != nullptr)
                        self->closeTheater();
                });
    };
    // The panel's own pictures and the EQ timer rest while the theater is open. closeTheater
    // brings them back through resized.
    for (auto& sc : scopes)
        sc->setVisible(false);
    eq.getCurve().setVisible(false);
    eq.stopTimer();
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    theater->setBounds(display != nullptr ? display->userArea : juce::Rectangle<int>(0, 0, 1280, 800));
    theater->addToDesktop(juce::ComponentPeer::windowHasDropShadow);
    theater->setVisible(true);
    juce::Desktop::getInstance().setKioskModeComponent(theater.get(), false);
    theater->grabKeyboardFocus();
    // Comes after theater is set, because the finer order depends on it being open.
    updateSpectrumOrder();
}

// Does nothing without a theater, so the destructor can call it in any state. Kiosk mode is left
// before the window is deleted, as the desktop would otherwise still refer to it. The spectrum
// order is worked out again once theater is null.
void CapturedBlockPanel::closeTheater()
{
    if (theater == nullptr)
        return;
    if (juce::Desktop::getInstance().getKioskModeComponent() == theater.get())
        juce::Desktop::getInstance().setKioskModeComponent(nullptr, false);
    theater.reset();
    updateSpectrumOrder();
    resized();
}

void CapturedBlockPanel::setExpanded(bool wide)
{
    expanded = wide;
    expandTag.expanded = wide;
    expandTag.repaint();
    updateSpectrumOrder();
    resized();
    repaint();
}

//==============================================================================================
// Nameplate and EQ modes.

void CapturedBlockPanel::refreshNameplate()
{
    // The sample rate may have changed since the scopes were built, so they receive it again with
    // each refresh.
    const double rate = sampleRateOrDefault();
    for (auto& s : scopes)
    {
        s->setSpectrumSampleRate(rate);
        s->setHistorySampleRate(rate);
    }
    // Must precede the groupOf calls below: the pointers they return lead into this tree.
    deviceFolders = selvaneamp::device::DeviceLibrary::buildTree(block.devices);
    shownMissingName = block.missing.load() ? block.missingDeviceId : juce::String();
    // A missing device has no group, so its name takes the place of the group's name and no
    // channel lever is shown.
    const auto* group = shownMissingName.isEmpty() ? groupOf(selectedDeviceIndex()) : nullptr;
    const int selected = selectedDeviceIndex();

    juce::Array<VoicingSelector::Item> items;
    if (group != nullptr)
    {
        const auto* pack = packAt(group->packs.isEmpty() ? -1 : group->packs.getFirst());
        items.add({group->name, pack != nullptr ? pack->tone : 0});
    }
    else if (shownMissingName.isNotEmpty())
        items.add({shownMissingName, 0});
    deviceSelector.setItems(items);
    deviceSelector.setIndex(0);

    if (group != nullptr && group->packs.size() >= 2)
        showChannels(group->labels, group->packs.indexOf(selected));
    else
        showChannels({}, -1);

    bannerText =
        shownMissingName.isEmpty() ? juce::String() : ui::MissingFileBanner::textFor(shownMissingName, "channel");
    banner.refresh();

    // Without a loaded rig the pack is ignored, and the nameplate then shows no gear facts, photo
    // or capture count.
    const auto* pack = block.player.rigLoaded ? block.pack.get() : nullptr;
    // A rig pack's own stage carries its facts; a loose capture has only what the player read.
    const auto* stage = pack == nullptr ? nullptr : namStageOf(*pack);
    if (pack != nullptr && stage == nullptr)
        stage = &block.player.stage;
    nameplateTitle = {};
    if (stage != nullptr)
        nameplateTitle = (utf8(stage->make) + " " + utf8(stage->model)).trim();
    // A capture that names no gear still plays: it goes by its own name, never as "No device loaded".
    if (nameplateTitle.isEmpty() && pack != nullptr)
        nameplateTitle = pack->shownName();

    juce::StringArray titleLines, detail;
    std::vector<DeviceScope::DeviceKind> kinds;
    juce::Image photoImage;
    int captures = 0;
    if (shownMissingName.isNotEmpty())
        titleLines.add(shownMissingName);
    else if (pack != nullptr)
    {
        titleLines.add(pack->shownName());
        if (stage != nullptr && ! stage->make.empty())
            titleLines.add(utf8(stage->make));
        // Year, serial number and origin come from the first stage in the chain that is not of the
        // kind "other". If there is none, the stage chosen above supplies them.
        const selvaneamp::device::RigStage* first = stage;
        for (const auto& s : pack->rig.chain)
            if (s.kind != selvaneamp::device::RigStage::other)
            {
                first = &s;
                break;
            }
        if (first != nullptr)
        {
            juce::StringArray facts;
            if (first->year > 0)
                facts.add(juce::String(first->year));
            if (! first->serial_number.empty())
                facts.add("S/N " + utf8(first->serial_number));
            const auto dot = juce::String::fromUTF8(" \xc2\xb7 ");
            if (! facts.isEmpty())
                detail.add(facts.joinIntoString(dot));
            // Equal places are named once: designed and made in "UK" gives "MADE IN UK". With "UK"
            // and "USA" both are written, and a single known place gets its own wording.
            const auto designed = utf8(first->designed_in), made = utf8(first->made_in);
            if (designed.isNotEmpty() && made.isEmpty())
                detail.add("DESIGNED IN " + designed);
            else if (made.isNotEmpty() && (designed.isEmpty() || designed == made))
                detail.add("MADE IN " + made);
            else if (designed.isNotEmpty() && made.isNotEmpty())
                detail.add("DESIGNED IN " + designed + dot + "MADE IN " + made);
        }
        if (! pack->rig.modeled_by.empty())
            detail.add("CAPTURED BY " + utf8(pack->rig.modeled_by));
        if (stage != nullptr && ! stage->circuit.empty())
        {
            const auto circuit = utf8(stage->circuit);
            titleLines.add(circuit.replace(",", juce::String::fromUTF8(" \xc2\xb7 ")));
            kinds = DeviceScope::parseDeviceKinds(circuit);
        }
        if (stage != nullptr)
        {
            // Files that differ only in the gain setting are one capture set along the dial.
            std::map<std::map<std::string, std::string>, int> sets;
            // Starts with the player's gain control. A model control with the gain role replaces
            // it, and the last such control wins.
            std::string gainName = block.player.gainControl;
            for (const auto& c : stage->models.controls)
                if (c.role == selvaneamp::device::RigControl::gain)
                    gainName = c.name;
            for (const auto& f : stage->models.files)
            {
                // Removes gain from the settings and counts the files that become equal. Files
                // with gain 1 and 2 at bright on and one with gain 1 at bright off form sets of 2
                // and 1, so the largest, 2, is shown.
                auto key = f.settings;
                key.erase(gainName);
                captures = std::max(captures, ++sets[key]);
            }
            if (captures > 0)
                titleLines.add(juce::String(captures) + (captures == 1 ? " CAPTURE" : " CAPTURES") + " ON THE DIAL");
        }
        // A loose capture is its own model file; only rig packs name a picture member.
        if (! pack->loose && ! pack->rig.picture.empty())
            photoImage = loadPackPicture(*pack, utf8(pack->rig.picture));
    }
    for (auto& s : scopes)
    {
        s->setDeviceKinds(kinds);
        s->setLines(titleLines);
        s->setSecondLines(detail);
        // Skipped when both the old and the new image are null, as nothing would change. This call
        // also clears the photo of the previous device.
        if (s->getPhoto().isNull() != photoImage.isNull() || ! photoImage.isNull())
            s->setPhoto(photoImage);
    }
    // The new device may have no photo while the photo page is open, so the panel moves to the
    // DEVICE picture.
    if (! scopes[kPhotoPicture]->hasPhoto() && viz == kPhotoPicture)
        setViz(kDevicePicture);

    const auto gainName = utf8(block.player.gainControl);
    gainKnob.setTooltip(gainName.isNotEmpty() ? gainName : juce::String("GAIN"));
    // STEP lands the dial on the captures along it.
    int gainPositions = 0;
    // Counts the values of the gain control; 0 remains when there is no loaded rig or no such
    // control.
    if (block.player.rigLoaded && gainName.isNotEmpty())
        for (const auto& c : block.player.stage.models.controls)
            if (c.name == block.player.gainControl)
                gainPositions = static_cast<int>(c.values.size());
    gainKnob.setSteps(gainPositions);
    // These three decide which controls exist, how wide they are and what the page tag says, so
    // they must run before resized measures and places them.
    buildSelectors();
    buildToneSwitches();
    applyEqMode();
    resized();
    repaint();
}

// Turns the device's swept controls into EQ bands. Controls without a sweep are passed over, since
// buildToneSwitches handles them, but they still count in the index, so the parameter id uses i +
// 1 and not the band's position.
std::vector<EqSection::Band> CapturedBlockPanel::nativeBands() const
{
    std::vector<EqSection::Band> bands;
    if (! block.player.rigLoaded)
        return bands;
    const auto curves = block.player.controls();
    const int n = std::min(static_cast<int>(curves.size()), params::kDeviceControls);
    int colour = 0;
    for (int i = 0; i < n; ++i)
    {
        const auto& c = curves[static_cast<std::size_t>(i)];
        if (c.sweep <= 0)
            continue;
        EqSection::Band band;
        band.name = utf8(c.name).toUpperCase();
        // The five node colours repeat, so a sixth band has the colour of the first. The counter
        // skips controls that are not swept.
        band.colour = palette::eqNode[static_cast<std::size_t>(colour++ % 5)];
        band.paramId = prefix + "_meas" + juce::String(i + 1);
        band.knobStyle = static_cast<int>(c.positions.size());
        band.isGainDb = false;
        double hz = 0.0;
        if (c.positions.size() >= 2 && c.points >= 2)
        {
            const auto& a = c.positions.front().db;
            const auto& b = c.positions.back().db;
            double most = -1.0;
            // Puts the marker where the curves of the first and last position differ most. The
            // index is mapped to a frequency on a logarithmic scale: with 4 points from 20 to
            // 20000 Hz, k = 2 gives 2000 Hz.
            for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k)
                if (std::abs(b[k] - a[k]) > most)
                {
                    most = std::abs(b[k] - a[k]);
                    hz = c.f_lo * std::pow(c.f_hi / c.f_lo, static_cast<double>(k) / (c.points - 1));
                }
        }
        // Without two usable curves the marker goes to the sweep with the widest range. With no
        // sweep data either, it stays at 0.
        if (hz <= 0.0)
        {
            double span = -1.0;
            for (const auto& s : c.sweeps)
                if (std::abs(s.range_db[1] - s.range_db[0]) > span)
                {
                    span = std::abs(s.range_db[1] - s.range_db[0]);
                    hz = s.hz;
                }
        }
        band.markerHz = hz;
        bands.push_back(std::move(band));
    }
    return bands;
}

// Adds up the rig tones in dB: an interpolated curve and a chain of filter sections for each
// group. Sums in dB correspond to stages in series.
double CapturedBlockPanel::rigResponse(double hz) const
{
    double sum = 0.0;
    for (const auto& tone : rigTones)
    {
        if (tone.hz.size() >= 2)
        {
            // Frequencies beyond the curve are held to its ends, so the end values continue
            // outwards and the logarithm gets no frequency below the first point.
            const double lf = std::log(std::clamp(hz, tone.hz.front(), tone.hz.back()));
            std::size_t k = 1;
            // Finds the segment from k - 1 to k that contains the frequency and stops at the last
            // one. Interpolation runs over log frequency: 200 Hz between points at 20 and 2000 Hz
            // lies exactly halfway.
            while (k + 1 < tone.hz.size() && std::log(tone.hz[k]) < lf)
                ++k;
            const double l0 = std::log(tone.hz[k - 1]), l1 = std::log(tone.hz[k]);
            const double t = l1 > l0 ? (lf - l0) / (l1 - l0) : 0.0;
            sum += tone.db[k - 1] + (tone.db[k] - tone.db[k - 1]) * std::clamp(t, 0.0, 1.0);
        }
        const double omega = 2.0 * juce::MathConstants<double>::pi * hz / kRigRate;
        for (const auto& s : tone.sections)
            sum += 20.0 * std::log10(std::max(biquadMagnitude(s, omega), kFloorMagnitude));
    }
    return sum;
}

// With a rig tone set, the EQ's share is asked for without the rig, because rigResponse already
// contains it and it would count twice.
double CapturedBlockPanel::combinedResponse(double hz) const
{
    if (rigResponseSet)
        return rigResponse(hz) + eq.responseWithoutRigDb(hz);
    return eq.responseDb(hz);
}

// Decides whether the device's own tone or the user's EQ is in force and rebuilds the bands and
// response functions to match. Both choices clear the old rig tones first, so that
// combinedResponse does not mix two devices.
void CapturedBlockPanel::applyEqMode()
{
    auto bands = nativeBands();
    // The bass product plays the device's own tone whenever the rig has one; a guitar follows its EQ mode.
    const bool inUse = eq.getStandard() == EqSection::bass
                           ? block.hasNativeTone
                           : ! bands.empty() && juce::roundToInt(plain(prefix + "_eq_mode")) == 0;
    eq.userMode = ! inUse;

    // Read before the bands are moved into the EQ below, after which the vector's content can no
    // longer be relied on.
    eq.rigEqAvailable = ! bands.empty() && eq.getStandard() != EqSection::bass;
    rigTones.clear();
    rigResponseSet = false;
    if (inUse)
    {
        for (int group = 0; group < 2; ++group)
        {
            RigTone tone;
            const auto& curve = block.player.summedCurve(group);
            const auto n = curve.size();
            // Spreads the points evenly in log frequency over three decades: four points fall at
            // 20, 200, 2000 and 20000 Hz. A curve of fewer than two points is left out, since n -
            // 1 would be zero or wrap round.
            for (std::size_t i = 0; i < n && n >= 2; ++i)
            {
                tone.hz.push_back(20.0 * std::pow(1000.0, static_cast<double>(i) / static_cast<double>(n - 1)));
                tone.db.push_back(curve[i]);
            }
            for (const auto& c : block.player.bandList(group))
                tone.sections.push_back({c.b0, c.b1, c.b2, c.a1, c.a2});
            rigTones.push_back(std::move(tone));
        }
        rigResponseSet = true;
        eq.setBands(std::move(bands));
        eq.setNativeResponse([this](double hz) { return rigResponse(hz); });
    }
    else
    {
        // The user's bands are put back only after a rig tone was in force or when the number of
        // bands differs, so repeated calls leave them alone.
        if (eq.hasNativeResponse() || eq.getBands().size() != eq.universalBands().size())
            eq.setBands(eq.universalBands());
        eq.setNativeResponse({});
    }
}

void CapturedBlockPanel::resetRigTone()
{
    // In user mode the measured controls are not the EQ on show, so they keep their positions.
    // Otherwise each one returns to the pack's default, or to a default-constructed set without a
    // pack, under one workspace gesture.
    if (eq.userMode)
        return;
    const auto* pack = block.pack.get();
    const auto defaults = pack != nullptr ? params::defaultControlPositions(*pack) : params::ControlDefaults{};
    OpenGesture gesture;
    gesture.begin(findWorkspaceGestures(this), {});
    for (int i = 0; i < params::kDeviceControls; ++i)
        setPlain(params::preampMeasId(i), defaults.positions[static_cast<std::size_t>(i)]);
}

//==============================================================================================
// Layout and painting.

juce::Rectangle<int> CapturedBlockPanel::contentBounds() const
{
    const int top = headerHeight / 2 + 12;
    return {12, top, std::max(0, getWidth() - 24), std::max(0, getHeight() - 12 - 22)};
}

// Updating the flag is enough to reach the scopes and the EQ, which hold its address; the repaint
// makes the change visible.
void CapturedBlockPanel::readSpectraSetting()
{
    showSpectraPreference = prefs::showSpectra(processor.getProduct());
    repaint();
}

void CapturedBlockPanel::setControlsVisible(bool shown)
{
    gainKnob.setVisible(shown);
    smoothTag.setVisible(shown);
    // The selector sits in the header and stays visible in the expanded view; it is disabled there
    // while the body controls are hidden.
    deviceSelector.setEnabled(shown);
    if (channelLever != nullptr)
        channelLever->setVisible(shown);
    // The boost key also needs boostKeyShown, so showing the controls does not bring it up for a
    // device without boost.
    boostKey.setVisible(shown && boostKeyShown);
    for (auto& s : selectors)
        if (s.vswitch != nullptr)
            s.vswitch->setVisible(shown);
    if (auto* rail = getBlendRail())
        rail->setVisible(shown);
    for (auto& t : toneSwitches)
        if (t.toggle != nullptr)
            t.toggle->setVisible(shown);
}

// Shows one picture at a time and runs the EQ timer only while the curve is visible. With a
// missing device the first picture replaces the EQ, although the saved choice in viz is kept.
void CapturedBlockPanel::showPicture(bool shown)
{
    int k = viz;
    if (shownMissingName.isNotEmpty() && viz == kEqPicture)
        k = 0;
    for (int i = 0; i < kScopeCount; ++i)
        scopes[static_cast<std::size_t>(i)]->setVisible(shown && k == i);
    eq.getCurve().setVisible(shown && k == kEqPicture);
    if (shown && k == kEqPicture)
    {
        if (! eq.timerRunning())
            eq.startTimer();
    }
    else
        eq.stopTimer();
}

void CapturedBlockPanel::layoutPictures(juce::Rectangle<int> area)
{
    pictureArea = area;
    // Hidden scopes get their bounds too, so each of them has the right size when it is shown.
    // With the theater open the call below hides all pictures and leaves the tags in place.
    for (auto& s : scopes)
        s->setBounds(area);
    showPicture(theater == nullptr);
    expandTag.setBounds(area.getRight() - 28, area.getY() + 4, 22, 16);
    expandTag.setVisible(true);
    // The tags overlap the picture, so they are brought to the front, where they can be seen and
    // clicked.
    expandTag.toFront(false);
    if (viz == kEqPicture)
        eq.getCurve().setBounds(area);
    halfTag.setVisible(viz == 4);
    halfTag.setBounds(expandTag.getX() - 40, area.getY() + 4, 36, 16);
    halfTag.toFront(false);
    pageTag.text = viz == kEqPicture ? (eq.userMode ? "EQ" : "EQ RIG") : pageNames[viz];
    const int w = juce::roundToInt(theme::trackedWidth(pageTag.text, theme::font(13.0f), 0.12f) + 34.0f);
    pageTag.setBounds(area.getX() + 6, area.getY() + 4, w, 20);
    pageTag.setVisible(true);
    pageTag.toFront(false);
    pageTag.repaint();
}

void CapturedBlockPanel::layoutBody(juce::Rectangle<int> body)
{
    const auto slot = headerSlot();
    const int selectorWidth = std::min(deviceSelector.preferredWidth(), slot.getWidth());
    // Centres the selector in the header slot and records its final bounds in headerGap.
    deviceSelector.setBounds(slot.withSizeKeepingCentre(selectorWidth, slot.getHeight()));
    headerGap = deviceSelector.getBounds();

    if (expanded)
    {
        setControlsVisible(false);
        eq.setVisible(false);
        // Negative positions tell paintBody to draw no divider, and the empty columns leave
        // nothing behind from the normal layout.
        dividerX = {-1, -1};
        columns = {};
        layoutPictures(body);
        return;
    }
    setControlsVisible(true);
    eq.setVisible(true);
    layoutColumns(body);
}

// Divides the width from left to right, and each part takes at most what is left. A narrow panel
// therefore ends in zero widths and not negative ones. The picture column gets the remainder.
void CapturedBlockPanel::layoutColumns(juce::Rectangle<int> body)
{
    const int x = body.getX(), y = body.getY(), w = body.getWidth(), h = body.getHeight();
    const bool bass = processor.getProduct().isBass();
    const auto font = theme::font(13.0f);
    const int smoothWidth = juce::roundToInt(theme::trackedWidth("SMOOTH", font, 0.06f) + 32.0f + 10.0f);
    // For bass the column follows the height: h - 59 is the dial side that results below with two
    // rows. At h = 200 this gives 141, plus 66 for the blend strip makes 207, provided SMOOTH
    // needs no more than 141.
    const int c1 =
        bass ? std::min(w, std::max(smoothWidth, std::min(200, h - 59)) + kBlendStrip) : std::min(w, kNameplateWidth);
    int rest = w - c1;
    const int g1 = std::min(kColumnGap, rest);
    rest -= g1;
    int leverLabels = 0;
    if (channelLever != nullptr)
        for (const auto& name : channelLever->channelNames())
            leverLabels = std::max(leverLabels, static_cast<int>(std::ceil(font.getStringWidthFloat(name))));
    const int c2 = std::min(rest, bass ? std::max(kBassControlsWidth, leverLabels + 2) : kControlsWidth);
    rest -= c2;
    const int g2 = std::min(kColumnGap, rest);
    rest -= g2;
    dividerX = {x + c1 + 8, x + c1 + g1 + c2 + 8};
    columns = {juce::Rectangle<int>(x, y, c1, h), juce::Rectangle<int>(x + c1 + g1, y, c2, h),
               juce::Rectangle<int>(x + c1 + g1 + c2 + g2, y, rest, h)};

    auto pictures = columns[2];
    const int e = std::min(h, kEqStripHeight);
    const bool stripOnTop = eqRowFirst != nullptr && *eqRowFirst;
    auto strip = stripOnTop ? pictures.removeFromTop(e) : pictures.removeFromBottom(e);
    const int stripTop = strip.getY();
    // The device's own switches stand beside the pass columns of the EQ strip.
    std::vector<ToggleSwitch*> extras;
    for (auto& t : toneSwitches)
        if (t.toggle != nullptr && extras.size() < 2)
            extras.push_back(t.toggle.get());
    eq.hpfSwitchWidth = extras.size() > 0 ? extras[0]->preferredWidth() : 0;
    eq.lpfSwitchWidth = extras.size() > 1 ? extras[1]->preferredWidth() : 0;
    std::array<juce::Rectangle<int>, 2> switchAreas;
    // Lends the EQ section a local array to report where the switches go. The pointer is cleared
    // right after the layout because the array ends with this function. The switch widths have to
    // be set before the call.
    eq.switchAreas = &switchAreas;
    eq.layout(strip);
    eq.switchAreas = nullptr;
    for (std::size_t i = 0; i < extras.size(); ++i)
        extras[i]->setBounds(switchAreas[i]);
    if (stripOnTop)
        pictures.removeFromTop(std::min(2, pictures.getHeight()));
    else
        pictures.removeFromBottom(std::min(2, pictures.getHeight()));
    layoutPictures(pictures);

    // Nameplate column: the gain dial over the rows of SMOOTH and the selectors, the bass
    // product's BLEND rail at its right.
    auto c1r = columns[0];
    if (auto* rail = getBlendRail())
    {
        const auto railStrip = c1r.removeFromRight(std::min(c1r.getWidth(), kBlendStrip));
        rail->setBounds(railStrip.withSizeKeepingCentre(std::min(railStrip.getWidth(), BassKnobs::kRailWidth), h));
    }
    std::vector<int> widths{smoothWidth};
    for (auto& s : selectors)
        if (s.vswitch != nullptr)
        {
            float widest = 0.0f;
            if (s.offOn)
                widest = theme::trackedWidth(s.name, font, 0.08f);
            else
                for (const auto& n : s.positions)
                    widest = std::max(widest, theme::trackedWidth(n, font, 0.08f));
            widths.push_back(static_cast<int>(std::ceil(widest)) + 38);
        }
    // At least two rows are reserved, so the dial keeps its size for devices with no or one
    // switch. Two rows take 2 * 21 - 3 = 39 pixels and three take 60.
    const int rows = std::max(2, static_cast<int>(widths.size()));
    const int r = std::min(h, rows * kRowHeight - 3);
    const int above = (h - r) - std::min(h - r, 4);
    // The dial is a square of at most 200 pixels, with 16 more in height. At h = 200 with two
    // rows, above is 157, the side is at most 141 and the height 157. A low panel ends at side 0.
    int side = std::min(above - 16, c1r.getWidth());
    side = std::max(0, std::min(side, 200));
    const int knobHeight = side >= 200 ? 216 : side + 16;
    gainKnob.setBounds(c1r.getX() + (c1r.getWidth() - side) / 2, y + (above - knobHeight) / 2, side, knobHeight);

    // The rows share the width of the widest one and are centred as a block, so the switches line
    // up at the left.
    const int rw = std::min(*std::max_element(widths.begin(), widths.end()), c1r.getWidth());
    auto rowsArea = juce::Rectangle<int>(c1r.getX() + (c1r.getWidth() - rw) / 2, y + h - r, rw, r);
    smoothTag.setBounds(
        rowsArea.removeFromTop(std::min(18, rowsArea.getHeight())).withWidth(std::min(smoothWidth, rw)));
    for (auto& s : selectors)
    {
        if (s.vswitch == nullptr)
            continue;
        rowsArea.removeFromTop(std::min(3, rowsArea.getHeight()));
        const auto row = rowsArea.removeFromTop(std::min(18, rowsArea.getHeight()));
        // The label area covers the entire row including the switch. paintBody writes the text to
        // the right of the switch, and mouseDown makes the rest of the row clickable.
        s.labelArea = row;
        s.vswitch->setBounds(row.getX(), row.getY() + 1, 30, row.getHeight() < 3 ? 0 : row.getHeight() - 2);
    }

    // Controls column: BOOST on the EQ row, the channel lever above it.
    const auto c2r = columns[1];
    if (boostKeyShown)
    {
        const int sub = boostKey.subLabelPart();
        const int kw =
            std::min(c2r.getWidth(), juce::roundToInt(theme::trackedWidth("BOOST", font, 0.1f) + 20 + 12 + 4 + sub));
        // The key is centred on the height of the EQ strip, in whichever place the strip lies. The
        // sub-label's width is included so that the text does not get cut off.
        boostKey.setBounds(c2r.getX() + (c2r.getWidth() - kw) / 2, stripTop + (e - 24) / 2, kw, 24);
        boostKey.setVisible(true);
    }
    else
        boostKey.setVisible(false);
    if (channelLever != nullptr)
    {
        float widest = 0.0f;
        for (const auto& rect : channelLever->labelRects())
            widest = std::max(widest, rect.getWidth());
        const int lw = std::min(c2r.getWidth(), juce::roundToInt(std::max(widest, 60.0f) + 56 + 4) + 2);
        // The lever keeps to the side of the BOOST row away from the EQ strip.
        if (stripOnTop)
        {
            // The lever starts below the boost key when the strip is on top and ends above it
            // otherwise, 12 pixels away. Without a boost key the edge of the strip is the limit.
            const int top = (boostKeyShown ? boostKey.getBottom() : stripTop + e) + 12;
            channelLever->setBounds(c2r.getX() + (c2r.getWidth() - lw) / 2, top, lw, std::max(0, y + h - top));
        }
        else
        {
            const int bottom = (boostKeyShown ? boostKey.getY() : stripTop) - 12;
            channelLever->setBounds(c2r.getX() + (c2r.getWidth() - lw) / 2, y, lw, std::max(0, bottom - y));
        }
    }
}

juce::String CapturedBlockPanel::dataFolderMessage(const juce::String& projectId)
{
    juce::StringArray candidates;
    for (const auto& f : folders::factoryFolderCandidates(projectId))
        candidates.add(f.getFullPathName());
    return productDisplayName(projectId.toRawUTF8()) + "'s data folder is missing. It belongs in " +
           candidates.joinIntoString(" or ") + ".";
}

// Describes the stage that weighs more in a blend. At a slot weight of 0.3 the first stage counts
// and at 0.7 the second; at exactly 0.5 the first is taken. It is a blend only between 0 and 1
// with two different stages. The short form leaves out the mention of two.
juce::String CapturedBlockPanel::loudnessText(bool shortForm, bool& hasValue, bool& mixed) const
{
    const auto* a = block.player.currentStage(0);
    const auto* b = block.player.currentStage(1);
    const double position = block.player.slotWeight;
    mixed = position > 0.0 && position < 1.0 && a != nullptr && b != nullptr && a != b;
    const auto* dominant = position > 0.5 && b != nullptr ? b : a;
    hasValue = dominant != nullptr && dominant->hasLoudness();
    if (hasValue)
    {
        const auto value = juce::String(dominant->loudness(), 1);
        return value + (mixed && ! shortForm ? " dB tagged, of two" : " dB tagged");
    }
    if (mixed && ! shortForm)
        return "no loudness tag on the louder of two - plays raw";
    return "no loudness tag - plays raw";
}

void CapturedBlockPanel::paintLoudnessTag(juce::Graphics& g)
{
    if (! block.player.rigLoaded || ! showLoudnessTag)
        return;
    bool hasValue = false, mixed = false;
    const auto font = theme::font(13.0f);
    // The text must fit between the device selector and the power switch. If the long form does
    // not fit the short one is tried, and "RAW" remains for a missing tag. A short form that
    // carries a value is drawn even when it is too wide.
    const float right = static_cast<float>(getWidth() - kPowerSwitchWidth - 12 - 12);
    const float left = static_cast<float>(deviceSelector.getRight() + 8);
    auto text = loudnessText(false, hasValue, mixed);
    float width = theme::trackedWidth(text, font, 0.09f);
    if (right - left < width + 13.0f)
    {
        text = loudnessText(true, hasValue, mixed);
        width = theme::trackedWidth(text, font, 0.09f);
        if (right - left < width + 13.0f && ! hasValue)
        {
            text = "RAW";
            width = theme::trackedWidth(text, font, 0.09f);
        }
    }
    const float centre = static_cast<float>(headerHeight) / 2.0f + 1.0f;
    const juce::Rectangle<float> box(right - width - 1.0f, centre - 9.0f, width + 1.0f, 18.0f);
    g.setColour(palette::capTop);
    g.fillRect(juce::Rectangle<float>(box.getX() - 6.0f, box.getBottom() - 1.75f - 9.0f, width + 13.0f, 3.5f));
    g.setColour(hasValue ? palette::txFaint.withAlpha(0.55f) : palette::orange);
    theme::drawTracked(g, text, box, font, 0.09f, juce::Justification::centredRight);
    // Remembered for getTooltip, which explains the shortened word when the mouse rests on it.
    if (text == "RAW")
        rawTagBounds = box;
}

juce::Rectangle<int> CapturedBlockPanel::noDeviceArea() const
{
    // The controls column holds nothing without a device; expanded, the picture holds the body.
    return expanded ? juce::Rectangle<int>() : columns[1].reduced(4, 0);
}

void CapturedBlockPanel::paintNoDevice(juce::Graphics& g)
{
    const auto area = noDeviceArea().toFloat();
    if (area.isEmpty())
        return;
    // The factory folder is checked once per product.
    static std::map<juce::String, bool> folderExists;
    const auto& product = processor.getProduct();
    auto found = folderExists.find(product.projectId);
    if (found == folderExists.end())
        found = folderExists.emplace(product.projectId, folders::factoryFolder(product.projectId).isDirectory()).first;

    const auto font = theme::font(13.0f);
    const float lineHeight = std::ceil(font.getHeight() * 1.15f);
    const auto lines = found->second ? juce::StringArray()
                                     : ui::linesWithin(dataFolderMessage(product.projectId), font, area.getWidth());
    // The DEVICE picture says "No device loaded" itself.
    const bool titled = ! scope(kDevicePicture).isVisible();
    // Adds up the title line and the message lines with a gap of 6. With a line height of 15, a
    // title and two lines want 15 + 6 + 30 = 51 pixels. The area's height is the limit, and the
    // loop below drops lines that no longer fit.
    const float wanted = (titled ? lineHeight : 0.0f) + (lines.isEmpty() ? 0.0f : 6.0f + lineHeight * lines.size());
    auto rest = area.withSizeKeepingCentre(area.getWidth(), std::min(wanted, area.getHeight()));
    if (titled)
    {
        g.setColour(palette::txFaint.withAlpha(0.5f));
        theme::drawTracked(g, "No device loaded", rest.removeFromTop(lineHeight), font, 0.1f,
                           juce::Justification::centred);
        rest.removeFromTop(6.0f);
    }
    g.setColour(palette::txDim);
    g.setFont(font);
    for (const auto& line : lines)
    {
        if (rest.getHeight() < lineHeight)
            break;
        g.drawText(line, rest.removeFromTop(lineHeight), juce::Justification::centred, false);
    }
}

void CapturedBlockPanel::paintBody(juce::Graphics& g)
{
    // Cleared before each painting, so the tooltip disappears when the tag is no longer drawn as
    // "RAW".
    rawTagBounds = {};
    paintLoudnessTag(g);
    if (nameplateTitle.isEmpty())
        paintNoDevice(g);
    if (expanded)
        return;
    g.setColour(palette::hair2);
    for (const int x : dividerX)
        if (x >= 0)
            g.fillRect(juce::Rectangle<float>(static_cast<float>(x), contentBounds().getY() + 4.0f, 1.0f,
                                              static_cast<float>(getHeight()) - 8.0f - contentBounds().getY() - 4.0f));
    for (const auto& s : selectors)
    {
        if (s.vswitch == nullptr || s.labelArea.getWidth() <= 0)
            continue;
        // Skips the 30 pixel switch and a gap of 8, the same 38 that layoutColumns adds to the
        // text width.
        const auto area = s.labelArea.toFloat().withTrimmedLeft(std::min(s.labelArea.getWidth(), 38) * 1.0f);
        const int position = s.vswitch->getPosition();
        const bool off = s.offOn && position == 0;
        const auto text =
            s.offOn ? s.name
                    : (juce::isPositiveAndBelow(position, s.positions.size()) ? s.positions[position] : s.name);
        g.setColour(off ? palette::txDim : palette::orange);
        theme::drawTracked(g, text, area, theme::font(13.0f), 0.07f, juce::Justification::centredLeft);
    }
}

void CapturedBlockPanel::powerChanged(bool)
{
    setTagFade(tagFade);
}

void CapturedBlockPanel::childrenChanged()
{
    BlockFrame::childrenChanged();
    setTagFade(tagFade);
}

// Keeps the unscaled fade in tagFade and dims the drawn alpha when the block is off, so
// powerChanged and childrenChanged can apply it again without dimming twice. Mouse clicks follow
// the unscaled value: faded tags let them through to the picture, while those of a switched-off
// block can still be used.
void CapturedBlockPanel::setTagFade(float alpha)
{
    tagFade = alpha;
    const float a = alpha * (isOn() ? 1.0f : palette::offAlpha);
    for (juce::Component* tag : {static_cast<juce::Component*>(&expandTag), static_cast<juce::Component*>(&halfTag),
                                 static_cast<juce::Component*>(&pageTag)})
    {
        tag->setAlpha(a);
        tag->setInterceptsMouseClicks(alpha > 0.01f, false);
    }
}

void CapturedBlockPanel::timerCallback()
{
    // The missing state is polled here, because it can change without a parameter change reaching
    // the panel. Comparing it with the name on show limits the costly refresh to real changes.
    const auto missingName = block.missing.load() ? block.missingDeviceId : juce::String();
    if (missingName != shownMissingName)
    {
        refreshNameplate();
        resized();
    }
    bool up = false;
    if (theater == nullptr)
    {
        // Tests the position against the picture area as well, because isMouseOver(true) also
        // reports children elsewhere in the panel. With the theater open the tags fade out.
        const auto mouse = getMouseXYRelative();
        up = keepTagsShown || (isMouseOver(true) && ! pictureArea.isEmpty() && pictureArea.contains(mouse));
    }
    const float next = juce::jlimit(0.0f, 1.0f, tagFade + (up ? kFadeInStep : -kFadeOutStep));
    // At both ends the clamped value equals the present one, so an idle panel does no further
    // work.
    if (next != tagFade)
        setTagFade(next);
}

juce::String CapturedBlockPanel::getTooltip()
{
    return rawTagBounds.contains(getMouseXYRelative().toFloat()) ? juce::String("No loudness tag: plays raw")
                                                                 : juce::String();
}

void CapturedBlockPanel::mouseDown(const juce::MouseEvent& e)
{
    // Converts the position to panel coordinates, since the event may come from a child component.
    const auto p = e.getEventRelativeTo(this).getPosition();
    if (! expanded && ! e.mods.isPopupMenu())
        for (int i = 0; i < 2; ++i)
        {
            auto& s = selectors[static_cast<std::size_t>(i)];
            // A click on the switch itself is left to the switch. The rest of the row steps it on,
            // so that the label works as part of the control.
            if (s.vswitch == nullptr || ! s.labelArea.contains(p) || s.vswitch->getBounds().contains(p))
                continue;
            const int count = std::max(1, s.positions.size());
            const int next = (s.vswitch->getPosition() + 1) % count;
            s.vswitch->setPositions(s.name, s.positions, next);
            s.vswitch->repaint();
            // The new position is passed on by hand to reach the parameter, and the empty function
            // is tested first. With 2 positions the step goes from 1 back to 0.
            if (s.vswitch->onChange)
                s.vswitch->onChange(next);
            return;
        }
    if (pictureArea.contains(p))
    {
        if (e.mods.isPopupMenu())
            showVizMenu(e.getScreenPosition());
        else
            nextPicture();
        return;
    }
    BlockFrame::mouseDown(e);
}
} // namespace selvaneamp
