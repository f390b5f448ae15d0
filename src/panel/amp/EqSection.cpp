/*
 * Keeps one set of equaliser parameters in step with a draggable curve, a row of band knobs and
 * the pass-filter controls around it. A parameter change lands in refresh(), which rereads the
 * values, feeds them to the designer and gives the curve new nodes; the curve then asks back for
 * the response to draw. Gestures on the curve travel the other way, through callbacks that write
 * parameters. Both directions share one node numbering: 0 low shelf, 1 to 3 bells, 4 high shelf, 5
 * high-pass, 6 low-pass. The timer feeds the two spectra behind the curve. Controls are built
 * without a parent, so addTo() has to come before they can show, and layout() places them.
 */
#include "panel/amp/EqSection.h"

#include "panel/effects/BlockMenus.h"
#include "panel/shell/BlockFrame.h"
#include "panel/shell/Theme.h"
#include "panel/widgets/MenuHelpers.h"
#include "panel/widgets/PanelGesture.h"

#include <cmath>

namespace selvaneamp
{
namespace
{
constexpr int kPassColumnWidth = 64;
constexpr int kPairKnobWidth = 46;
constexpr int kResetItem = 100;
// Q changes by this factor for a wheel delta of 0.25, because the exponent is four times the
// delta.
constexpr double kQWheelBase = 1.6;
constexpr int kAllSections = core::PreampEq::kSections;
// The number of leading designer sections that still count when a native response replaces the
// bands.
constexpr int kPassSections = 8;
constexpr double kLowestPlotHz = 20.0;
// Added to the drawn spectra around a 1 kHz pivot: 2 kHz is lifted by 4.5 dB and 500 Hz lowered by
// 4.5 dB.
constexpr float kTiltDbPerOctave = 4.5f;
// The spectra have their own vertical scale, from 12 dB at the top of the plot to -78 dB at the
// bottom, independent of the curve's dB axis.
constexpr float kTopDb = 12.0f, kSpanDb = 90.0f;
constexpr int kBassSwitchHeight = 24;

// The order is the node numbering used by the curve's callbacks and by hzAttachments, so an entry
// can't move without moving its node in refresh().
const char* const kHzIds[7] = {"preamp_eq_lo_hz", "preamp_eq_b1_hz",  "preamp_eq_b2_hz", "preamp_eq_b3_hz",
                               "preamp_eq_hi_hz", "preamp_eq_hpf_hz", "preamp_eq_lpf_hz"};
// The gain a node moves, by node index; the pass filters have none.
const char* const kNodeGainIds[5] = {"preamp_eq_lo_db", "preamp_eq_b1_db", "preamp_eq_b2_db", "preamp_eq_b3_db",
                                     "preamp_eq_hi_db"};
// Only nodes 1 to 3 have a Q, so the entry for a node is its index minus one.
const char* const kQIds[3] = {"preamp_eq_b1_q", "preamp_eq_b2_q", "preamp_eq_b3_q"};
// These are watched only so that a change to one of them redraws the curve; the values themselves
// are read in refresh().
const char* const kBassIds[8] = {"bass_hpf", "bass_hpf_on", "bass_hpf_hz_4",       "bass_hpf_hz_5",
                                 "bass_lpf", "bass_lpf_on", "bass_lpf_hz_fingers", "bass_lpf_hz_slap"};

// Rounds the parameter's float to the nearest entry and clamps it, so an index of -1 reads as the
// first slope instead of running off the table.
int slopeAt(float index)
{
    return EqSection::kSlopes[std::clamp(static_cast<int>(std::lrint(index)), 0, EqSection::kSlopeCount - 1)];
}

// Adds the plus sign that the number formatting leaves out: 3 gives +3.0, -2 gives -2.0 and 0
// gives 0.0 with no sign.
juce::String signedOneDecimal(double v)
{
    return (v > 0.0 ? "+" : "") + juce::String(v, 1);
}
} // namespace

// The ids that resetAll() puts back to their defaults. The bass_ parameters aren't among them, so
// a reset leaves those as they are.
const char* const EqSection::universalIds[kUniversalParameterCount] = {
    "preamp_eq_hpf_on", "preamp_eq_hpf_hz", "preamp_eq_hpf_slope", "preamp_eq_lo_db",  "preamp_eq_lo_hz",
    "preamp_eq_b1_db",  "preamp_eq_b1_hz",  "preamp_eq_b1_q",      "preamp_eq_b2_db",  "preamp_eq_b2_hz",
    "preamp_eq_b2_q",   "preamp_eq_b3_db",  "preamp_eq_b3_hz",     "preamp_eq_b3_q",   "preamp_eq_b3_on",
    "preamp_eq_hi_db",  "preamp_eq_hi_hz",  "preamp_eq_lpf_on",    "preamp_eq_lpf_hz", "preamp_eq_lpf_slope"};

// A band knob whose value text follows its band: a gain, a paired frequency or a device control.
class EqSection::BandKnob : public Knob
{
public:
    using Knob::Knob;
    juce::String getTextFromValue(double v) override { return format ? format(v) : Knob::getTextFromValue(v); }
    // Only the device controls set parse, because only their text is on a different scale from the
    // value; the other knobs fall back to the base class.
    double getValueFromText(const juce::String& text) override
    {
        return parse ? parse(text) : Knob::getValueFromText(text);
    }
    std::function<juce::String(double)> format;
    std::function<double(const juce::String&)> parse;
};

// A caption takes precedence over the slope text. With neither a caption nor getIndex the box is
// drawn empty.
void EqSection::SlopeCombo::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat().reduced(0.5f);
    g.setColour(palette::panel.withAlpha(0.85f));
    g.fillRoundedRectangle(b, 4.0f);
    g.setColour(palette::hair2);
    g.drawRoundedRectangle(b, 4.0f, 1.0f);
    juce::String text = caption ? caption() : juce::String();
    if (! caption && getIndex)
        text = juce::String(slopeAt(static_cast<float>(getIndex()))) + " dB/oct";
    g.setColour(palette::txDim);
    theme::drawTracked(g, text, b, theme::font(11.0f), 0.02f, juce::Justification::centred);
}

// The same box serves two uses: with onClick set it is a plain button, otherwise it opens the list
// of slopes, and then it needs both getIndex and onSelect.
void EqSection::SlopeCombo::mouseDown(const juce::MouseEvent&)
{
    if (onClick)
    {
        onClick();
        return;
    }
    if (! getIndex || ! onSelect)
        return;
    juce::PopupMenu menu;
    const int current = getIndex();
    // Item ids start at 1 because JUCE returns 0 when a menu is dismissed; the callback subtracts
    // the 1 again.
    for (int i = 0; i < kSlopeCount; ++i)
        menu.addItem(i + 1, juce::String(kSlopes[i]) + " dB/oct", true, i == current);
    // The menu answers later, when the box may already be gone, so the callback checks this
    // pointer before touching it.
    juce::Component::SafePointer<SlopeCombo> self(this);
    showMenuAsync(menu, juce::PopupMenu::Options().withMousePosition(),
                  [self](int r)
                  {
                      if (self != nullptr && r > 0 && self->onSelect)
                          self->onSelect(r - 1);
                  });
}

void EqSection::PairName::paint(juce::Graphics& g)
{
    g.setColour(palette::txDim);
    theme::drawTracked(g, text, getLocalBounds().toFloat(), theme::font(13.0f), 0.15f, juce::Justification::centred);
}

EqSection::EqSection(juce::AudioProcessorValueTreeState& s, int, core::SpectrumFeed& a, core::SpectrumFeed& b,
                     std::function<double()> rate)
    : state(s), tapA(a), tapB(b), sampleRate(std::move(rate))
{
    // The designer is prepared before the first refresh() hands it settings. Its response is
    // worked out at 48 kHz, while the rate callback serves the spectra.
    designer.prepare(48000.0, 1);
    analysers[0] = std::make_unique<Analyser>();
    analysers[1] = std::make_unique<Analyser>();

    for (auto* label : {&hpfLabel, &lpfLabel})
    {
        label->setFont(theme::font(13.0f));
        label->setColour(juce::Label::textColourId, palette::txDim);
        label->setJustificationType(juce::Justification::centred);
        label->setInterceptsMouseClicks(false, false);
    }
    hpfLabel.setText("HPF", juce::dontSendNotification);
    lpfLabel.setText("LPF", juce::dontSendNotification);
    pairName.setInterceptsMouseClicks(false, false);

    lpfZone.colour = palette::violet;
    attachZones("preamp_eq_hpf_on", "preamp_eq_lpf_on");
    // A slot stays null when its parameter doesn't exist, so users of these arrays test before
    // they write.
    for (int i = 0; i < 7; ++i)
        hzAttachments[static_cast<std::size_t>(i)] = attach(kHzIds[i]);
    for (int i = 0; i < 3; ++i)
        qAttachments[static_cast<std::size_t>(i)] = attach(kQIds[i]);
    hpfSlopeAttachment = attach("preamp_eq_hpf_slope");
    lpfSlopeAttachment = attach("preamp_eq_lpf_slope");
    band3OnAttachment = attach("preamp_eq_b3_on");
    band3GainAttachment = attach("preamp_eq_b3_db");
    // These attachments are never written through. They exist so that a change from anywhere, such
    // as automation, reaches refresh() even when no knob shows the parameter.
    for (const char* id : {"preamp_eq_hpf_on", "preamp_eq_lpf_on", "preamp_eq_lo_db", "preamp_eq_b1_db",
                           "preamp_eq_b2_db", "preamp_eq_hi_db"})
        if (auto attachment = attach(id))
            extraAttachments.push_back(std::move(attachment));

    hpfSlope.getIndex = [this] { return static_cast<int>(std::lrint(value("preamp_eq_hpf_slope"))); };
    lpfSlope.getIndex = [this] { return static_cast<int>(std::lrint(value("preamp_eq_lpf_slope"))); };
    hpfSlope.onSelect = [this](int i) { setSlope("preamp_eq_hpf_slope", i); };
    lpfSlope.onSelect = [this](int i) { setSlope("preamp_eq_lpf_slope", i); };

    installCurveCallbacks();
    // There is no host yet, so the knobs are built without a parent and addTo() adds them later.
    buildBands(universalBands());
    refresh();
}

EqSection::~EqSection()
{
    stopTimer();
    // A drag may still be open. Members are destroyed after this body, so the attachments the
    // gesture was given still exist here.
    curveGesture.end();
}

juce::RangedAudioParameter* EqSection::parameter(const juce::String& id) const
{
    return state.getParameter(id);
}

// Gives the value in the parameter's own units, such as Hz, dB or a choice index, not the
// normalised 0 to 1.
float EqSection::value(const juce::String& id) const
{
    return plainValueOf(state, id);
}

// The callback ignores the value it receives, since refresh() rereads everything. An unknown id
// gives null, which callers must allow for.
std::unique_ptr<FrameAttachment> EqSection::attach(const juce::String& id)
{
    auto* p = parameter(id);
    if (p == nullptr)
        return nullptr;
    auto attachment = std::make_unique<FrameAttachment>(*p, [this](float) { refresh(); });
    return attachment;
}

FrameAttachment* EqSection::hzAttachment(int index) const
{
    return juce::isPositiveAndBelow(index, 7) ? hzAttachments[static_cast<std::size_t>(index)].get() : nullptr;
}

// The clamp makes a step past either end stay on the last slope there, so callers may pass the
// current index plus or minus one unchecked.
void EqSection::setSlope(const juce::String& id, int index)
{
    setInWorkspace(&curve, parameter(id), static_cast<float>(std::clamp(index, 0, kSlopeCount - 1)));
}

// Called a second time for the bass layout, to point the same two switches at other parameters. A
// zone whose parameter is missing is left as it was.
void EqSection::attachZones(const char* highPassId, const char* lowPassId)
{
    for (auto [zone, id] : {std::pair{&hpfZone, highPassId}, std::pair{&lpfZone, lowPassId}})
        if (auto* p = parameter(id))
            zone->attach(*p);
}

void EqSection::addTo(juce::Component& h)
{
    // Kept as a plain pointer and used again by buildBands(), so the host must outlive later
    // changes of the bands.
    host = &h;
    for (auto* c : std::initializer_list<juce::Component*>{&curve, &hpfZone, &lpfZone, &hpfLabel, &lpfLabel, &hpfSlope,
                                                           &lpfSlope})
        h.addAndMakeVisible(*c);
    // The two switches and the pair name start hidden; showPassControls() and the check below
    // decide when they appear.
    h.addChildComponent(stringsSwitch);
    h.addChildComponent(styleSwitch);
    h.addChildComponent(pairName);
    for (auto& k : knobs)
        h.addAndMakeVisible(*k);
    bool paired = false;
    // Starts at 1 because a band with a format is a partner only if another band stands before it.
    for (std::size_t i = 1; i < bands.size(); ++i)
        paired = paired || static_cast<bool>(bands[i].format);
    pairName.setVisible(paired);
}

std::array<juce::Component*, 6> EqSection::passControls()
{
    return {&hpfZone, &lpfZone, &hpfLabel, &lpfLabel, &hpfSlope, &lpfSlope};
}

// Shows either the six pass controls or the two bass switches, never both, and neither while the
// section is hidden. It depends on flags set by setVisible() and layout(), so it runs after each
// of them changes.
void EqSection::showPassControls()
{
    for (auto* c : passControls())
        c->setVisible(controlsShown && ! bassSwitchesShown);
    stringsSwitch.setVisible(controlsShown && bassSwitchesShown);
    styleSwitch.setVisible(controlsShown && bassSwitchesShown);
}

void EqSection::setVisible(bool shown)
{
    controlsShown = shown;
    showPassControls();
    for (auto& k : knobs)
        k->setVisible(shown);
    bool paired = false;
    for (std::size_t i = 1; i < bands.size(); ++i)
        paired = paired || static_cast<bool>(bands[i].format);
    pairName.setVisible(shown && paired && host != nullptr);
}

// The colour numbers match those refresh() gives the nodes, which is why TREBLE takes 3 like HI.
// The bass set has no knob for bell 2, whose gain refresh() holds at zero there.
std::vector<EqSection::Band> EqSection::universalBands() const
{
    auto band = [](const char* name, int colour, const char* id)
    {
        Band b;
        b.name = name;
        b.colour = palette::eqNode[static_cast<std::size_t>(colour)];
        b.paramId = id;
        return b;
    };
    if (standard == bass)
        return {band("BASS", 0, "preamp_eq_lo_db"), band("MIDDLE", 1, "preamp_eq_b1_db"),
                band("TREBLE", 3, "preamp_eq_hi_db")};
    return {band("LO", 0, "preamp_eq_lo_db"), band("L MID", 1, "preamp_eq_b1_db"), band("H MID", 2, "preamp_eq_b2_db"),
            band("HI", 3, "preamp_eq_hi_db")};
}

void EqSection::setBands(std::vector<Band> newBands)
{
    buildBands(std::move(newBands));
}

void EqSection::buildBands(std::vector<Band> newBands)
{
    // The old knobs go before the bands are replaced, because their callbacks look up bands by
    // index.
    knobs.clear();
    bands = std::move(newBands);
    pairName.setVisible(false);
    for (std::size_t i = 0; i < bands.size(); ++i)
    {
        const auto& band = bands[i];
        // A band with a format, other than the first, is the frequency partner of the band before
        // it. For a gain, a band with a format and another gain, knobs 0 and 1 form a pair and
        // knob 2 stands alone.
        const bool isPartner = i > 0 && static_cast<bool>(band.format);
        const bool hasPartner = i + 1 < bands.size() && static_cast<bool>(bands[i + 1].format);
        // Both knobs of a pair lose their own name, since pairName draws one shared title for
        // them.
        auto knob = std::make_unique<BandKnob>(isPartner || hasPartner ? juce::String() : band.name, band.colour,
                                               band.knobStyle);
        if (band.format)
        {
            knob->format = band.format;
            knob->setTooltip(band.name + ":   where the band it moves stands, in Hz");
        }
        else if (band.isGainDb)
        {
            knob->format = signedOneDecimal;
            knob->setTooltip(band.name + ":   the band's gain, in dB");
        }
        else
        {
            // The parameter runs from 0 to 1 but is shown from 0 to 10: 0.55 reads as 5.5, and
            // typing 5.5 gives 0.55 back.
            knob->format = [](double v) { return juce::String(v * 10.0, 1); };
            // Units and other letters are dropped before the number is read.
            knob->parse = [](const juce::String& t)
            { return t.retainCharacters("+-.0123456789").getDoubleValue() / 10.0; };
            knob->setTooltip(band.name + ":   the device's own control, as captured, 0 to 10");
        }
        if (isPartner)
            knob->setSliderStyle(juce::Slider::LinearVertical);
        if ((isPartner || hasPartner) && host != nullptr)
            pairName.setVisible(true);
        // The knob owns the callback that holds this pointer, so the pointer can't outlive the
        // knob.
        auto* raw = knob.get();
        const std::size_t index = i;
        knob->onValueChange = [this, raw, index, isPartner]
        {
            refresh();
            if (isPartner && bands[index].format)
            {
                pairName.text = bands[index - 1].name + " " + bands[index].format(raw->getValue());
                pairName.repaint();
            }
        };
        if (auto* p = parameter(band.paramId))
            knob->attach(*p);
        if (host != nullptr)
            host->addAndMakeVisible(*knob);
        knobs.push_back(std::move(knob));
    }
    // The callback sets the title only when the value changes, so the first text is written here.
    // It needs the finished knobs list and stops at the first pair, as there is a single title.
    for (std::size_t i = 1; i < bands.size(); ++i)
        if (bands[i].format)
        {
            pairName.text = bands[i - 1].name + " " + bands[i].format(knobs[i]->getValue());
            break;
        }
    // The new knobs have no bounds yet, so the host is made to lay itself out again.
    if (host != nullptr)
        host->resized();
}

// An empty function switches back to the section's own bands. While one is set, refresh() hides
// the five band nodes and shows markers instead.
void EqSection::setNativeResponse(std::function<double(double)> response)
{
    nativeResponse = std::move(response);
    refresh();
}

void EqSection::setStandard(int newStandard, BlockFrame& panel)
{
    // Stored before the bands are rebuilt, because universalBands() and refresh() read it to
    // choose the bass layout.
    standard = newStandard;
    if (standard != bass)
        return;
    menuPanel = &panel;
    buildBands(universalBands());
    attachZones("bass_hpf_on", "bass_lpf_on");
    for (const char* id : kBassIds)
        if (auto attachment = attach(id))
            extraAttachments.push_back(std::move(attachment));
    // In the bass layout the slope is fixed, so the boxes show the chosen string count or playing
    // style in place of dB/oct.
    hpfSlope.caption = [this] { return std::lrint(value("bass_hpf")) == 1 ? "4 STR" : "5 STR"; };
    lpfSlope.caption = [this] { return std::lrint(value("bass_lpf")) == 1 ? "SLAP" : "FINGERS"; };
    hpfSlope.onClick = [this] { showPassMenu(false); };
    lpfSlope.onClick = [this] { showPassMenu(true); };

    const juce::StringArray strings{"4", "5"}, styles{"F", "S"};
    stringsSwitch.setPositions("STR", strings, 1);
    styleSwitch.setPositions("STYL", styles, 0);
    stringsSwitch.setTooltip("STR:   the low cut of a 4- or a 5-string bass; right click for its corners");
    styleSwitch.setTooltip("STYL:   the high cut for fingers or slap; right click for its corners");
    for (auto [toggle, low] : {std::pair{&stringsSwitch, false}, std::pair{&styleSwitch, true}})
    {
        toggle->compact = true;
        toggle->labelBeside = true;
        // The init capture is needed because C++17 lambdas can't capture a structured binding
        // directly.
        toggle->onChange = [this, low = low](int position) { choosePassPosition(low, position); };
        toggle->onRightClick = [this, low = low](const juce::MouseEvent&) { showPassMenu(low); };
    }
    if (auto* p = parameter("bass_hpf"))
    {
        // The switch lists 4 first while the parameter's value 1 means 4 strings, so the two are
        // swapped here, and swapped back in choosePassPosition().
        bassHpfAttachment = std::make_unique<FrameAttachment>(
            *p, [this, strings](float v) { stringsSwitch.setPositions("STR", strings, std::lrint(v) == 1 ? 0 : 1); });
        // Puts the switch on the stored choice now instead of waiting for the first change.
        bassHpfAttachment->sendInitialUpdate();
    }
    if (auto* p = parameter("bass_lpf"))
    {
        bassLpfAttachment = std::make_unique<FrameAttachment>(
            *p, [this, styles](float v) { styleSwitch.setPositions("STYL", styles, static_cast<int>(std::lrint(v))); });
        bassLpfAttachment->sendInitialUpdate();
    }
    for (auto* c : passControls())
        panel.keepLitWhenOff(*c);
    refresh();
}

void EqSection::showPassMenu(bool lowPass)
{
    // The pointer is empty until the bass layout is set and again once the panel is gone; in both
    // cases no menu opens.
    if (auto* panel = menuPanel.getComponent())
        bass::show(bass::passMenu(state, lowPass), panel);
}

// Picking a position also turns the filter on, so a choice is heard at once. One gesture spans
// both writes, and a missing choice parameter leaves before it opens.
void EqSection::choosePassPosition(bool lowPass, int position)
{
    const char* filterId = lowPass ? "bass_lpf_on" : "bass_hpf_on";
    const char* choiceId = lowPass ? "bass_lpf" : "bass_hpf";
    auto* choice = parameter(choiceId);
    if (choice == nullptr)
        return;
    OpenGesture gesture;
    gesture.begin(findWorkspaceGestures(lowPass ? &styleSwitch : &stringsSwitch), {});
    if (auto* on = parameter(filterId); on != nullptr && on->getValue() <= 0.5f)
        setParameterAsGesture(*on, 1.0f);
    // The strings switch reads top down: 4 strings is the second choice.
    setParameterAsGesture(*choice, lowPass ? static_cast<float>(position) : (position == 0 ? 1.0f : 0.0f));
}

// Rebuilds the whole picture from the parameters and keeps no differences, so it can be called
// after any change, in any order.
void EqSection::refresh()
{
    core::PreampEqSettings s;
    s.hpfOn = value("preamp_eq_hpf_on") > 0.5f;
    s.hpfHz = value("preamp_eq_hpf_hz");
    s.hpfSlope = slopeAt(value("preamp_eq_hpf_slope"));
    s.lowShelfDb = value("preamp_eq_lo_db");
    s.lowShelfHz = value("preamp_eq_lo_hz");
    s.bell1Db = value("preamp_eq_b1_db");
    s.bell1Hz = value("preamp_eq_b1_hz");
    s.bell1Q = value("preamp_eq_b1_q");
    s.bell2Db = value("preamp_eq_b2_db");
    s.bell2Hz = value("preamp_eq_b2_hz");
    s.bell2Q = value("preamp_eq_b2_q");
    s.bell3On = value("preamp_eq_b3_on") > 0.5f;
    s.bell3Db = value("preamp_eq_b3_db");
    s.bell3Hz = value("preamp_eq_b3_hz");
    s.bell3Q = value("preamp_eq_b3_q");
    s.highShelfDb = value("preamp_eq_hi_db");
    s.highShelfHz = value("preamp_eq_hi_hz");
    s.lpfOn = value("preamp_eq_lpf_on") > 0.5f;
    s.lpfHz = value("preamp_eq_lpf_hz");
    s.lpfSlope = slopeAt(value("preamp_eq_lpf_slope"));
    // The bass layout overrides the settings but not the stored parameters: a bell 1 stored at
    // 5000 Hz is drawn at 3000 Hz and keeps its 5000. Each corner comes from the parameter that
    // belongs to the current choice.
    if (standard == bass)
    {
        s.hpfOn = value("bass_hpf_on") > 0.5f;
        s.hpfHz = std::lrint(value("bass_hpf")) == 1 ? value("bass_hpf_hz_4") : value("bass_hpf_hz_5");
        s.hpfSlope = 12;
        s.lpfOn = value("bass_lpf_on") > 0.5f;
        s.lpfHz = std::lrint(value("bass_lpf")) == 1 ? value("bass_lpf_hz_slap") : value("bass_lpf_hz_fingers");
        s.lpfSlope = 12;
        s.bell1Hz = std::clamp(s.bell1Hz, 200.0, 3000.0);
        s.bell2Db = 0.0;
        s.bell3On = false;
        s.bell3Db = 0.0;
    }
    designer.setSettings(s);

    const bool bassLayout = standard == bass;
    juce::Array<EqCurve::Node> nodes;
    juce::Array<EqCurve::Marker> markers;
    auto node = [](double hz, double dB, int kind, bool shown, juce::Colour colour) {
        return EqCurve::Node{hz, dB, kind, shown, colour};
    };
    const auto& c = palette::eqNode;
    if (nativeResponse)
    {
        // Five hidden placeholders keep the pass filters at indices 5 and 6, which the curve's
        // callbacks rely on.
        for (int i = 0; i < 5; ++i)
            nodes.add(node(1000.0, 0.0, EqCurve::frequencyAndGain, false, c[0]));
        for (const auto& band : bands)
            if (band.markerHz > 0.0)
                markers.add({band.markerHz, band.colour});
    }
    else
    {
        // With the bass layout the shelves offer only their gain to the mouse. Nodes not in use
        // are added hidden, not left out, for the sake of the same numbering.
        const int shelfKind = bassLayout ? EqCurve::gainOnly : EqCurve::frequencyAndGain;
        nodes.add(node(s.lowShelfHz, s.lowShelfDb, shelfKind, true, c[0]));
        nodes.add(node(s.bell1Hz, s.bell1Db, EqCurve::frequencyAndGain, true, c[1]));
        nodes.add(node(s.bell2Hz, s.bell2Db, EqCurve::frequencyAndGain, ! bassLayout, c[2]));
        nodes.add(node(s.bell3Hz, s.bell3Db, EqCurve::frequencyAndGain, ! bassLayout && s.bell3On, c[4]));
        nodes.add(node(s.highShelfHz, s.highShelfDb, shelfKind, true, c[3]));
    }
    nodes.add(node(s.hpfHz, 0.0, EqCurve::passFilter, s.hpfOn && ! bassLayout, palette::orange));
    nodes.add(node(s.lpfHz, 0.0, EqCurve::passFilter, s.lpfOn && ! bassLayout, palette::violet));
    curve.setNodes(std::move(nodes));
    curve.setMarkers(std::move(markers));
    hpfSlope.repaint();
    lpfSlope.repaint();
    hpfZone.repaint();
    lpfZone.repaint();
}

// The parts are in dB, so adding them cascades them: a native +3 dB and a pass filter at -2 dB
// draw at +1 dB.
double EqSection::responseDb(double hz) const
{
    if (nativeResponse)
        return nativeResponse(hz) + cascadeResponseDb(designer, hz, kPassSections);
    return cascadeResponseDb(designer, hz, kAllSections);
}

// Gives the same sum without the native part. When there is no native response, it is simply the
// full response.
double EqSection::responseWithoutRigDb(double hz) const
{
    return nativeResponse ? cascadeResponseDb(designer, hz, kPassSections) : responseDb(hz);
}

// Only writes the value; the change gesture around it must already be open, which onGesture sees
// to during a drag. Pass-filter nodes have no gain and are ignored.
void EqSection::setKnobDb(int node, double dB)
{
    if (! juce::isPositiveAndBelow(node, 5))
        return;
    if (auto* p = parameter(kNodeGainIds[node]))
        p->setValueNotifyingHost(p->convertTo0to1(static_cast<float>(dB)));
}

void EqSection::installCurveCallbacks()
{
    curve.response = [this](double hz) { return responseDb(hz); };
    curve.paintBackground = [this](juce::Graphics& g, juce::Rectangle<float> plot) { paintSpectra(g, plot); };
    curve.onGesture = [this](int index, bool begins)
    {
        if (! begins)
        {
            curveGesture.end();
            // Band 3's gain rides on its attachment, which the gesture above already ended.
            if (juce::isPositiveAndBelow(index, 5) && index != 3)
                if (auto* p = parameter(kNodeGainIds[index]))
                    p->endChangeGesture();
            return;
        }
        // Attachments in this list are opened and closed by the gesture. A null entry stands for a
        // node without one.
        curveGesture.begin(findWorkspaceGestures(&curve),
                           {hzAttachment(index), index == 3 ? band3GainAttachment.get() : nullptr});
        // The gains of nodes 0, 1, 2 and 4 are written directly to the parameter, so their
        // gestures are opened here and must be matched by the end call above.
        if (juce::isPositiveAndBelow(index, 5) && index != 3)
            if (auto* p = parameter(kNodeGainIds[index]))
                p->beginChangeGesture();
    };
    curve.onBandMove = [this](int index, double hz, double dB)
    {
        dB = std::clamp(dB, -EqCurve::kRangeDb, EqCurve::kRangeDb);
        if (index == 3)
        {
            if (band3GainAttachment != nullptr)
                band3GainAttachment->setValueAsPartOfGesture(static_cast<float>(dB));
        }
        else if (juce::isPositiveAndBelow(index, 5))
            setKnobDb(index, dB);
        // The same limits as in refresh(), so the stored frequency agrees with where the node is
        // drawn.
        if (standard == bass && index == 1)
            hz = std::clamp(hz, 200.0, 3000.0);
        if (auto* a = hzAttachment(index))
            a->setValueAsPartOfGesture(static_cast<float>(hz));
        refresh();
    };
    curve.onWheel = [this](int index, float delta)
    {
        if (index >= 1 && index <= 3)
        {
            auto* a = qAttachments[static_cast<std::size_t>(index - 1)].get();
            if (a == nullptr)
                return;
            // Scaling instead of adding makes opposite turns cancel: from a Q of 1, a delta of
            // 0.25 gives 1.6 and -0.25 brings it back to 1.
            const double q = value(kQIds[index - 1]) * std::pow(kQWheelBase, 4.0 * delta);
            OpenGesture gesture;
            gesture.begin(findWorkspaceGestures(&curve), {});
            a->setValueAsCompleteGesture(static_cast<float>(q));
        }
        else if (index == 5 || index == 6)
        {
            const char* id = index == 5 ? "preamp_eq_hpf_slope" : "preamp_eq_lpf_slope";
            // Only the direction of the wheel counts here, so each event moves one slope however
            // large its delta.
            setSlope(id, static_cast<int>(std::lrint(value(id))) + (delta > 0.0f ? 1 : -1));
        }
    };
    curve.onSlopeStep = [this](int index, int steps)
    {
        if (index != 5 && index != 6)
            return;
        const char* id = index == 5 ? "preamp_eq_hpf_slope" : "preamp_eq_lpf_slope";
        auto* p = parameter(id);
        if (p == nullptr)
            return;
        // Inside the drag's gesture: the slope joins the same undo step.
        const int next = std::clamp(static_cast<int>(std::lrint(value(id))) + steps, 0, kSlopeCount - 1);
        p->beginChangeGesture();
        p->setValueNotifyingHost(p->convertTo0to1(static_cast<float>(next)));
        p->endChangeGesture();
    };
    curve.onAddBand = [this](double hz)
    {
        // Bell 3 has no visible node in these two modes, so there is nothing to add.
        if (nativeResponse || standard == bass)
            return;
        OpenGesture gesture;
        gesture.begin(findWorkspaceGestures(&curve), {});
        // The frequency is set first, so the band doesn't come on at its old place and then jump.
        setInWorkspace(&curve, parameter("preamp_eq_b3_hz"), static_cast<float>(hz));
        setInWorkspace(&curve, parameter("preamp_eq_b3_on"), 1.0f);
    };
    curve.onNodeDoubleClick = [this](int index)
    {
        // Bell 3 is the only band that can be removed. Its gain, frequency and Q stay stored.
        if (index == 3)
            setInWorkspace(&curve, parameter("preamp_eq_b3_on"), 0.0f);
    };
    curve.onRightClick = [this](juce::Point<int> p)
    {
        if (rightClickOverride)
            rightClickOverride(p);
        else
            showResetMenu(p);
    };
    curve.onEmptyClick = [this]
    {
        if (onCurveClick)
            onCurveClick();
    };
}

void EqSection::showResetMenu(juce::Point<int> point)
{
    juce::PopupMenu menu;
    menu.addItem(kResetItem, "RESET");
    // The curve is a member of this section, so as long as it is alive the captured this is valid
    // too.
    juce::Component::SafePointer<EqCurve> alive(&curve);
    const auto screen = curve.localPointToGlobal(point);
    onfirst::show(menu, &curve, juce::PopupMenu::Options().withTargetScreenArea({screen.x, screen.y, 1, 1}),
                  [this, alive](int id)
                  {
                      if (alive != nullptr && id == kResetItem)
                      {
                          resetAll();
                          if (onReset)
                              onReset();
                      }
                  });
}

void EqSection::resetAll()
{
    OpenGesture gesture;
    gesture.begin(findWorkspaceGestures(&curve), {});
    for (const char* id : universalIds)
        if (auto* p = parameter(id))
        {
            p->beginChangeGesture();
            // The default is already normalised, so it needs no conversion. Each parameter gets
            // its own change gesture inside the one that spans the reset.
            p->setValueNotifyingHost(p->getDefaultValue());
            p->endChangeGesture();
        }
    refresh();
}

void EqSection::paintSpectra(juce::Graphics& g, juce::Rectangle<float> plot) const
{
    // A null pointer counts as shown; only a flag that is present and false hides the spectra.
    if (spectraShown != nullptr && ! *spectraShown)
        return;
    // The floor of 1 keeps the division below from meeting a zero rate.
    const double rate = sampleRate ? std::max(1.0, sampleRate()) : 48000.0;
    const int columns = std::clamp(static_cast<int>(plot.getWidth()), 256, 900);
    for (int which = 0; which < 2; ++which)
    {
        const auto& a = *analysers[static_cast<std::size_t>(which)];
        const float* db = a.smoothed();
        const int bins = a.binCount();
        const double binsPerHz = a.currentSize() / rate;
        juce::Path path;
        int previousBin = -1;
        for (int i = 0; i <= columns; ++i)
        {
            // Columns are evenly spaced in log frequency over three decades: the first is 20 Hz,
            // the middle one about 632 Hz and the last 20 kHz.
            const double f = std::pow(10.0, std::log10(kLowestPlotHz) + 3.0 * i / columns);
            // There is no data above half the sample rate, so at 32 kHz the line ends at 16 kHz.
            if (f > rate / 2.0)
                break;
            const double exact = std::min(f * binsPerHz, static_cast<double>(bins - 1));
            const int bin = static_cast<int>(exact);
            float level;
            // High up, one column can pass over several bins. Going from bin 400 to 403 takes the
            // loudest of 401 to 403, so a narrow peak isn't skipped.
            if (previousBin >= 0 && bin > previousBin)
            {
                level = db[previousBin + 1];
                for (int k = previousBin + 1; k <= bin; ++k)
                    level = std::max(level, db[k]);
            }
            else
            {
                // Low down, several columns share a bin, so the level is interpolated to avoid
                // steps: position 85.25 lies a quarter of the way from bin 85 to 86. The last bin
                // uses itself as its neighbour.
                const int next = std::min(bin + 1, bins - 1);
                const auto t = static_cast<float>(exact - bin);
                level = db[bin] + (db[next] - db[bin]) * t;
            }
            previousBin = bin;
            level += kTiltDbPerOctave * static_cast<float>(std::log2(f / 1000.0));
            // A tilted level of 12 dB lands on the top edge, -33 dB halfway down and -78 dB or
            // less on the bottom edge.
            const float y = plot.getY() + juce::jlimit(0.0f, 1.0f, (kTopDb - level) / kSpanDb) * plot.getHeight();
            const float x = plot.getX() + static_cast<float>(i) / columns * plot.getWidth();
            if (path.isEmpty())
                path.startNewSubPath(x, y);
            else
                path.lineTo(x, y);
        }
        if (path.isEmpty())
            continue;
        const auto colour = which == 0 ? palette::spectrum : palette::orange;
        // The fill works on a copy, so the stroke follows only the spectrum and not the edges that
        // close the area. The line may end short of the right edge, so the copy drops down from
        // its last point.
        auto area = path;
        area.lineTo(path.getCurrentPosition().x, plot.getBottom());
        area.lineTo(plot.getX(), plot.getBottom());
        area.closeSubPath();
        g.setColour(colour.withAlpha(0.08f));
        g.fillPath(area);
        g.setColour(colour.withAlpha(0.45f));
        g.strokePath(path, juce::PathStrokeType(1.0f));
    }
}

void EqSection::timerCallback()
{
    // A curve in a closed or hidden window does no work.
    if (! curve.isShowing())
        return;
    core::SpectrumFeed* taps[2] = {&tapA, &tapB};
    for (int which = 0; which < 2; ++which)
    {
        auto& a = *analysers[static_cast<std::size_t>(which)];
        int order = 0;
        // The frame is written straight into the analyser's own buffer. Only one of the expected
        // order is analysed; otherwise the peaks decay, which is why the curve is repainted on
        // every visible tick.
        const int taken = taps[which]->takeFrame(a.frame(), Analyser::kMaxSize, &order);
        if (taken > 0 && order == kSpectrumOrder)
        {
            a.analyseFrame(order);
            ++analysed[static_cast<std::size_t>(which)];
        }
        else
            a.decayPeaks();
    }
    curve.repaint();
}

// Takes the two pass columns off the caller's area, so the area comes back narrowed to the part
// that the knobs share.
void EqSection::layout(juce::Rectangle<int>& area)
{
    constexpr int labelHeight = 14;
    auto placeColumn = [&](juce::Rectangle<int> column, juce::Label& label, ZoneSwitch& zone, SlopeCombo& slope)
    {
        label.setBounds(column.withHeight(labelHeight));
        slope.setBounds(column.getX(), column.getBottom() - 18, column.getWidth(), 18);
        const int zoneWidth = std::min(column.getWidth(), 30);
        zone.setBounds(column.getCentreX() - zoneWidth / 2, slope.getY() - 20, zoneWidth, 16);
    };
    auto takeColumn = [&area](int extra, bool left)
    {
        // Widths are cut to what is left: in an area 100 wide with no extra, the first column
        // takes 64 and the second 36.
        int w = std::min(area.getWidth(), kPassColumnWidth);
        w += std::min(area.getWidth() - w, std::max(0, extra));
        return left ? area.removeFromLeft(w) : area.removeFromRight(w);
    };
    const int top = area.getY(), height = area.getHeight();
    auto hpf = takeColumn(hpfSwitchWidth, true);
    auto lpf = takeColumn(lpfSwitchWidth, false);
    placeColumn(hpf, hpfLabel, hpfZone, hpfSlope);
    placeColumn(lpf, lpfLabel, lpfZone, lpfSlope);
    hpfSlope.setEnabled(standard != bass);
    lpfSlope.setEnabled(standard != bass);

    // With switches of the panel beside them, the bass columns fold into one switch each.
    bassSwitchesShown = standard == bass && (hpfSwitchWidth > 0 || lpfSwitchWidth > 0);
    // Has to follow the line above, since it reads the flag just set.
    showPassControls();
    std::array<juce::Rectangle<int>, 2> handedBack;
    const std::array<juce::Rectangle<int>, 2> passColumns{hpf, lpf};
    const std::array<int, 2> asked{hpfSwitchWidth, lpfSwitchWidth};
    for (std::size_t i = 0; i < 2; ++i)
    {
        auto& toggle = i == 0 ? stringsSwitch : styleSwitch;
        const auto column = passColumns[i];
        const int w = std::min(column.getWidth(), toggle.preferredWidth());
        toggle.setBounds(column.getCentreX() - w / 2, top + height / 3 - 12, w, kBassSwitchHeight);
        const int extra = std::min(column.getWidth(), std::max(0, asked[i]));
        // The lower slot, centred two thirds of the way down under the bass switch, goes to the
        // caller for its own switch. A width of 0 means none was asked for.
        handedBack[i] = {column.getCentreX() - extra / 2, top + 2 * height / 3 - 11, extra, kBassSwitchHeight};
    }
    if (switchAreas != nullptr)
        *switchAreas = handedBack;

    // Groups: a knob alone, or a gain knob with its frequency partner.
    std::vector<std::vector<int>> groups;
    for (std::size_t i = 0; i < knobs.size(); ++i)
    {
        if (i > 0 && bands[i].format && ! groups.empty())
            groups.back().push_back(static_cast<int>(i));
        else
            groups.push_back({static_cast<int>(i)});
    }
    // Also protects the division below from a count of zero.
    if (groups.empty())
        return;
    // Whole pixels only: 200 across three groups gives 66 each and leaves 2 unused at the right.
    const int groupWidth = area.getWidth() / static_cast<int>(groups.size());
    int x = area.getX();
    for (const auto& group : groups)
    {
        juce::Rectangle<int> cell(x, area.getY(), groupWidth, area.getHeight());
        x += groupWidth;
        if (group.size() == 1)
        {
            knobs[static_cast<std::size_t>(group[0])]->setBounds(cell);
            continue;
        }
        // The 50 is the partner's 46 plus the gap of 4. A cell 120 wide and 80 high gives a gain
        // knob of 70 and a pair of exactly 120; below 50 the gain knob shrinks to nothing.
        const int gainWidth = std::max(0, std::min(cell.getWidth() - 50, cell.getHeight()));
        const int pairWidth = gainWidth + 4 + kPairKnobWidth;
        juce::Rectangle<int> pair(cell.getCentreX() - pairWidth / 2, cell.getY(), pairWidth, cell.getHeight());
        knobs[static_cast<std::size_t>(group[0])]->setBounds(pair.withWidth(gainWidth));
        knobs[static_cast<std::size_t>(group[1])]->setBounds(pair.withTrimmedLeft(gainWidth + 4));
        // The title sits in the 14 pixels above the cell, so the host needs room there. It is 130
        // wider than the pair and shifted 40 to the left: a pair of 120 centred at 300 gives a
        // title 250 wide starting at 135.
        pairName.setBounds(pair.getCentreX() - (pair.getWidth() + 130) / 2 - 40, pair.getY() - 14,
                           pair.getWidth() + 130, 14);
    }
}
} // namespace selvaneamp
