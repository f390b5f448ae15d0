/*
 * Renders the amp editor into a folder of PNG sprites, posters and a places.json that tells where
 * they sit, so a web page can rebuild the faceplate. One run puts the live editor into a fixed
 * state, measures and photographs widgets while it drives the real parameters, then restores the
 * editor. The record builders share state: measuring the places fills the list of widgets left out
 * of the cabin picture, the sprite table and the poster patches, so it comes before the cabin. The
 * posters collect the channels which the device and lineup records read afterwards. The finished
 * marker is written last.
 */
#include "tools/faceplate-export/WebFaceplate.h"

#include "foundation/BuiltInIrs.h"
#include "foundation/Preferences.h"
#include "panel/amp/CapturedBlockPanel.h"
#include "panel/cabinet/CabinetBlock.h"
#include "panel/effects/DelayBlock.h"
#include "panel/effects/ReverbBlock.h"
#include "panel/shell/AmpEditor.h"
#include "panel/shell/VolumeColumn.h"
#include "panel/widgets/Knob.h"
#include "processor/AmpProcessor.h"
#include "processor/ChainStages.h"
#include "processor/DeviceDefaults.h"
#include "tools/faceplate-export/LookRecord.h"

#include <cmath>

namespace selvaneamp
{
namespace
{
// Pixels per stage unit in the sprites and the large posters. The scale in places.json and the
// cabin render spell out the same 2 as literals, so a change here has to be made there too.
constexpr float kSpriteScale = 2.0f;
// Longest text asked of a parameter. setChoiceText compares against this text, so a choice name
// longer than 64 characters could be cut and then fail to match.
constexpr int kTextLength = 64;
constexpr int kJsonDecimals = 15;
constexpr const char* kChannelMemory = "AmpChannels";
constexpr const char* kDone = "done.txt";
// Inclusive range of cab_ir values that get sprites and catalogue rows. freeze sets cab_ir to 29,
// which lies inside it, so the IR selector has a picture to open with.
constexpr int kFirstCatalogueIr = 21, kLastCatalogueIr = 30;
constexpr int kLeverSteps = 600;
// Indexed by a channel's tone, which postersRecord limits to 0 to 4. Adding or removing a word
// means changing that limit as well.
const char* const kToneTypes[] = {"clean", "edge", "crunch", "high-gain", "modern"};

// How many tone controls a pack's first neural stage has, at most the device's six.
int toneCountOf(const device::DeviceLibrary::Pack& pack)
{
    // Returns at the first nam stage whatever it holds, so a later one is not looked at. A stage
    // with three tones gives 3; a rig without a nam stage gives 0, and the channel's opening then
    // has an empty tones list.
    for (const auto& stage : pack.rig.chain)
        if (stage.kind == device::RigStage::nam)
            return std::min(static_cast<int>(stage.tone.size()), params::kDeviceControls);
    return 0;
}

// What the device and lineup records tell of every channel first.
juce::DynamicObject::Ptr channelEntry(const juce::String& pack, const juce::String& key, int tone)
{
    juce::DynamicObject::Ptr entry = new juce::DynamicObject();
    entry->setProperty("pack", pack);
    entry->setProperty("key", key);
    entry->setProperty("toneType", kToneTypes[tone]);
    return entry;
}

juce::String crlf(const juce::String& text)
{
    // Pairs are folded to a bare line feed first, or the second step would give them another
    // carriage return and turn one line break into CR CR LF.
    return text.replace("\r\n", "\n").replace("\n", "\r\n");
}

// Walks a component tree, parents before children.
template <typename Visit> void forEachComponent(juce::Component& root, Visit&& visit)
{
    visit(root);
    for (auto* child : root.getChildren())
        forEachComponent(*child, visit);
}

// Checks the widget and each parent up to the root, since a visible widget inside a hidden or
// collapsed one is not on show. JUCE's own isShowing would not look at the sizes.
bool showingWithSize(const juce::Component& c)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (! p->isVisible() || p->getWidth() <= 0 || p->getHeight() <= 0)
            return false;
    return true;
}
} // namespace

void WebFaceplate::exportAfterOpening(AmpEditor& editor, const juce::File& folder)
{
    // The editor may be closed before the delay is over. A SafePointer turns null when its
    // component is deleted, and the callback then does nothing.
    juce::Component::SafePointer<AmpEditor> safe(&editor);
    juce::Timer::callAfterDelay(kDelayMs,
                                [safe, folder]
                                {
                                    if (auto* e = safe.getComponent())
                                    {
                                        // The whole export runs inside this one callback on the
                                        // message thread, so the restorers, which hold references
                                        // into the editor, are used up before the editor can go
                                        // away.
                                        WebFaceplate faceplate(*e, folder);
                                        faceplate.exportAll();
                                    }
                                });
}

// Turns a display name into a part of a file name: characters other than letters and digits become
// dashes, runs of dashes shrink to one and the ends are trimmed. "1/4 (Dotted)" gives
// "1-4-Dotted". Case is kept. Names that differ only in which punctuation they use share a slug,
// and with it a file.
juce::String WebFaceplate::slug(const juce::String& text)
{
    juce::String result;
    for (auto c : text)
        result << (juce::CharacterFunctions::isLetterOrDigit(c) ? juce::String::charToString(c) : juce::String("-"));
    // One replace pass turns four dashes into two, hence the loop.
    while (result.contains("--"))
        result = result.replace("--", "-");
    return result.trimCharactersAtStart("-").trimCharactersAtEnd("-");
}

// Parameters ------------------------------------------------------------------------------------

void WebFaceplate::setNormalised(const juce::String& id, float value)
{
    // An id that the parameter tree does not know is passed over, so a setting this processor
    // lacks does not stop the export.
    auto* p = processor.getParameterTree().getParameter(id);
    if (p == nullptr)
        return;
    // try_emplace keeps the first value stored for an id. However often the export moves a
    // parameter afterwards, restore gets the value from before the run.
    saved.try_emplace(id, p->getValue());
    // The change is made the way a control would make it, with a gesture around it, so the host
    // and the parameter's listeners hear of it.
    p->beginChangeGesture();
    p->setValueNotifyingHost(value);
    p->endChangeGesture();
}

// Takes a value in the parameter's own units. JUCE snaps it to a legal value of the range before
// it is normalised, so a number beyond the range ends at the nearer limit.
void WebFaceplate::setReal(const juce::String& id, float value)
{
    if (auto* p = processor.getParameterTree().getParameter(id))
        setNormalised(id, p->convertTo0to1(value));
}

// Picks a choice by the text it displays, so callers need not know its index. The first whole step
// whose text is equal wins; if none is, the parameter stays as it was.
void WebFaceplate::setChoiceText(const juce::String& id, const juce::String& text)
{
    auto* p = processor.getParameterTree().getParameter(id);
    if (p == nullptr)
        return;
    const auto& range = p->getNormalisableRange();
    // The extra half unit keeps the last step in even if the range end is not exact as a float: a
    // range of 0 to 3 visits 0, 1, 2 and 3, and stops because 4 is above 3.5.
    for (float v = range.start; v <= range.end + 0.5f; v += 1.0f)
        if (p->getText(p->convertTo0to1(v), kTextLength) == text)
        {
            setNormalised(id, p->convertTo0to1(v));
            return;
        }
}

// An unknown id reads as 0, which callers cannot tell from a real zero.
float WebFaceplate::realValue(const juce::String& id) const
{
    auto* p = processor.getParameterTree().getParameter(id);
    return p != nullptr ? p->convertFrom0to1(p->getValue()) : 0.0f;
}

float WebFaceplate::normalisedValue(const juce::String& id) const
{
    auto* p = processor.getParameterTree().getParameter(id);
    return p != nullptr ? p->getValue() : 0.0f;
}

juce::String WebFaceplate::parameterText(const juce::String& id) const
{
    auto* p = processor.getParameterTree().getParameter(id);
    return p != nullptr ? p->getText(p->getValue(), kTextLength) : juce::String();
}

// Freeze and restore ----------------------------------------------------------------------------

void WebFaceplate::freeze()
{
    auto& state = processor.getParameterTree().state;
    // A ValueTree is a handle to shared data, so only a deep copy keeps the channel memory as it
    // was while the posters switch channels. If there is no such child the copy is invalid, and
    // restore then appends nothing.
    channelMemory = state.getChildWithName(kChannelMemory).createCopy();

    // Stages with a switch are turned on, except the gate, so that their blocks are photographed
    // in the enabled state.
    for (const auto& stage : chainStages)
        if (stage.enableId != nullptr)
            setNormalised(stage.enableId, juce::String(stage.enableId) == "gate_on" ? 0.0f : 1.0f);

    const juce::String prefix = "preamp";
    setNormalised("tuner_mute", 0.0f);
    setNormalised(prefix + "_smooth", 1.0f);
    setChoiceText(prefix + "_eq_mode", "Device Tone");
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
        {
            // The mode parameter carries the same prefix and is left out, as a reset would undo
            // the choice made just above.
            const auto id = ranged->getParameterID();
            if (id.startsWith("preamp_eq_") && id != prefix + "_eq_mode")
                setNormalised(id, ranged->getDefaultValue());
        }
    // These two come after the reset loop because their ids carry its prefix too, and the loop
    // would put their defaults back.
    setNormalised("preamp_eq_hpf_on", 0.0f);
    setNormalised("preamp_eq_lpf_on", 0.0f);

    // These settings are more than a backdrop for the pictures: lineupRecord reads gain, reverb,
    // delay, cabinet and cut values back from the parameters, so a number changed here also
    // changes the opening values in places.json.
    setReal("preamp_gain", 5.0f);
    setChoiceText("reverb_type", "Plate");
    setReal("reverb_mix", 30.0f);
    setNormalised("delay_sync", 1.0f);
    setChoiceText("delay_div", "1/4");
    const std::pair<const char*, float> reals[] = {
        {"delay_bpm", 120.0f}, {"delay_mix", 0.0f},  {"delay_repeats", 35.0f}, {"cab_ir", 29.0f},
        {"cab_hpf_on", 0.0f},  {"cab_lpf_on", 0.0f}, {"cab_hpf_hz", 80.0f},    {"cab_lpf_hz", 7000.0f},
        {"cab_trim_on", 0.0f}, {"in_trim", 0.0f},    {"out_trim", 0.0f}};
    for (const auto& [id, value] : reals)
        setReal(id, value);

    // Parameters are remembered by setNormalised, but the editor settings from here on are not
    // parameters. Each one is read first, then changed, and a restorer that holds the old value is
    // pushed.
    auto& faceplate = editor.getFaceplate();
    const bool fixed = editor.isFixedLayout();
    editor.setFixedLayout(true);
    faceplate.resized();
    faceplate.repaint();
    restorers.push_back(
        [this, &faceplate, fixed]
        {
            editor.setFixedLayout(fixed);
            faceplate.resized();
            faceplate.repaint();
        });

    const bool eqOnTop = faceplate.eqRowOnTop;
    faceplate.eqRowOnTop = false;
    // Laid out again after the flag has changed, so that the places measured later belong to this
    // order of rows.
    faceplate.ampPanel().resized();
    restorers.push_back(
        [&faceplate, eqOnTop]
        {
            faceplate.eqRowOnTop = eqOnTop;
            faceplate.ampPanel().resized();
            faceplate.repaint();
        });

    const bool demo = editor.isDemoStripShown();
    editor.setDemoStripShown(false);
    restorers.push_back([this, demo] { editor.setDemoStripShown(demo); });

    auto& spectra = prefs::showSpectra(processor.getProduct());
    // exchange returns the old setting while it turns the spectra off. The reference leads to a
    // preference kept outside this object, so it has to be put back like the rest.
    const bool spectraShown = spectra.exchange(false);
    restorers.push_back([&spectra, spectraShown] { spectra.store(spectraShown); });

    auto& amp = faceplate.ampPanel();
    const juce::Identifier vizKey(prefix + "_viz");
    const int page = amp.getViz();
    const auto property = state.getProperty(vizKey);
    // A missing property reads as a void value, so its absence is remembered apart. On restore
    // such a property is removed, not written back as void.
    const bool hadProperty = state.hasProperty(vizKey);
    amp.setViz(0);
    restorers.push_back(
        [&amp, &state, vizKey, page, property, hadProperty]
        {
            // The page is set first, so that whatever setViz leaves under the key is then replaced
            // by the saved property or removed.
            amp.setViz(page);
            if (hadProperty)
                state.setProperty(vizKey, property, nullptr);
            else
                state.removeProperty(vizKey, nullptr);
        });
    amp.updateSpectrumOrder();
    amp.resized();
    amp.repaint();

    amp.setBodyOverlay(false);
    restorers.push_back([&amp] { amp.setBodyOverlay(true); });

    // The editor is laid out as a whole only now, after the strip, row and page changes, so the
    // places are measured against the final arrangement.
    editor.updateSizeLimits();
    editor.resized();
}

// Parameters go back first, then the editor settings, and the channel memory last, so that
// whatever the earlier steps write into that child is replaced by the copy from the start of the
// run.
void WebFaceplate::restore()
{
    for (const auto& [id, value] : saved)
        if (auto* p = processor.getParameterTree().getParameter(id))
        {
            p->beginChangeGesture();
            p->setValueNotifyingHost(value);
            p->endChangeGesture();
        }
    saved.clear();
    // Newest first, so that a setting laid over an earlier one is lifted before the earlier one is
    // put back.
    for (auto it = restorers.rbegin(); it != restorers.rend(); ++it)
        (*it)();
    restorers.clear();

    auto& state = processor.getParameterTree().state;
    // The present child is removed even if there was none at the start; only a valid copy is
    // appended, so a state that had no channel memory ends without one. The null undo manager
    // keeps both steps out of the undo history.
    state.removeChild(state.getChildWithName(kChannelMemory), nullptr);
    if (channelMemory.isValid())
        state.appendChild(channelMemory, nullptr);
    editor.updateSizeLimits();
    editor.resized();
}

// Pictures --------------------------------------------------------------------------------------

juce::Image WebFaceplate::renderEditor(float scale)
{
    // The size comes from the unscaled layout, not from the editor's present zoom, so the picture
    // is the same whatever size the user has chosen. A content width of 1000 at scale 2 gives 1004
    // times 2, or 2008 pixels.
    const int w = juce::roundToInt(static_cast<float>(editor.getContentWidth() + 4) * scale);
    const int h = juce::roundToInt(static_cast<float>(editor.baseHeight()) * scale);
    juce::Image image(juce::Image::ARGB, juce::jmax(1, w), juce::jmax(1, h), true);
    // The local bounds already contain the editor's own zoom, so it is divided out. With a zoom of
    // 1.5 and a wanted scale of 2 the snapshot factor is 1.33, and 1.5 times 1.33 gives 2 pixels
    // per unit.
    const auto shot = editor.createComponentSnapshot(editor.getLocalBounds(), true, scale / editor.getScale());
    juce::Graphics g(image);
    // Drawing onto a canvas of fixed size means that a snapshot which differs by a rounded pixel
    // is cut or leaves clear pixels at the edge, while the picture keeps its agreed size.
    g.drawImageAt(shot, 0, 0);
    return image;
}

// Smallest box around the pixels with an alpha above 128, so soft edges and shadows at about half
// opacity or less do not widen it. A picture without such a pixel gives an empty rectangle.
juce::Rectangle<int> WebFaceplate::opaqueBox(const juce::Image& image)
{
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (pixels.getPixelColour(x, y).getAlpha() > 128)
            {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return {};
    // The right and bottom found are themselves inside the box, hence the added one: pixels 3 to 7
    // are 5 wide.
    return {left, top, right - left + 1, bottom - top + 1};
}

// Writes the picture and files its opaque box in the shared sprite table under the same path. That
// path, relative to the export folder, is returned for use as a link in the records. A second save
// under one name replaces the table entry.
juce::var WebFaceplate::saveSprite(const juce::Image& image, const juce::String& name)
{
    const auto path = "sprites/" + name;
    output.writeImage(path, image);
    const auto opaque = opaqueBox(image);
    juce::DynamicObject::Ptr record = new juce::DynamicObject();
    record->setProperty("x", opaque.getX());
    record->setProperty("y", opaque.getY());
    record->setProperty("w", opaque.getWidth());
    record->setProperty("h", opaque.getHeight());
    sprites->setProperty(path, juce::var(record.get()));
    return path;
}

// Photographs the component by itself, so whatever lies behind it in the editor stays out of the
// picture and unpainted parts are clear. Use a cut from renderEditor where the background is
// wanted.
juce::var WebFaceplate::componentSprite(juce::Component& component, const juce::String& name,
                                        juce::Rectangle<float> area)
{
    // An empty area stands for the whole component; a given one is in the component's own
    // coordinates, before scaling.
    if (area.isEmpty())
        area = component.getLocalBounds().toFloat();
    // Rounded outwards, so a partly covered pixel is kept: an area from 0.25 to 10.25 spans 0.5 to
    // 20.5 at scale 2 and takes 21 pixels.
    const auto pixels = (area * kSpriteScale).getSmallestIntegerContainer();
    // At least 1 by 1, so that a component without a size still gives a valid image to save.
    juce::Image image(juce::Image::ARGB, juce::jmax(1, pixels.getWidth()), juce::jmax(1, pixels.getHeight()), true);
    {
        juce::Graphics g(image);
        g.drawImageAt(component.createComponentSnapshot(component.getLocalBounds(), true, kSpriteScale), -pixels.getX(),
                      -pixels.getY());
    }
    return saveSprite(image, name);
}

juce::Rectangle<float> WebFaceplate::stageBounds(const juce::Component& widget) const
{
    // Adds the positions of the parents up to, but not including, the editor. getBounds and
    // getPosition leave out any transform, so the sum is in unscaled layout units. A widget at 10,
    // 5 in a panel at 100, 50 gives 110, 55.
    auto area = widget.getBounds().toFloat();
    for (auto* p = widget.getParentComponent(); p != nullptr && p != &editor; p = p->getParentComponent())
        area += p->getPosition().toFloat();
    return area;
}

// Makes the rectangle object that the places are built on. The returned var shares the object by
// reference count, so callers can add further properties to it through getDynamicObject.
juce::var WebFaceplate::box(juce::Rectangle<float> area)
{
    juce::DynamicObject::Ptr record = new juce::DynamicObject();
    record->setProperty("x", area.getX());
    record->setProperty("y", area.getY());
    record->setProperty("w", area.getWidth());
    record->setProperty("h", area.getHeight());
    return record.get();
}

juce::Rectangle<float> WebFaceplate::snapped(juce::Rectangle<float> area)
{
    const auto half = [](float v) { return std::round(v * 2.0f) / 2.0f; };
    return juce::Rectangle<float>::leftTopRightBottom(half(area.getX()), half(area.getY()), half(area.getRight()),
                                                      half(area.getBottom()));
}

// Only widgets that are visible now are hidden and noted, so the caller shows just those again. A
// widget that is on the list twice is noted once, since the second pass finds it already hidden.
void WebFaceplate::hideForCabin(std::vector<juce::Component*>& hiddenNow)
{
    for (auto* widget : hidden)
        if (widget->isVisible())
        {
            widget->setVisible(false);
            hiddenNow.push_back(widget);
        }
}

// Null is accepted, so callers can pass the result of knobFor or an optional strip straight in. A
// widget that is not on show leaves no patch.
void WebFaceplate::addPatch(const char* name, juce::Component* widget)
{
    if (widget != nullptr && showingWithSize(*widget))
        addPatch(name, stageBounds(*widget));
}

// Names need not be unique: the register buttons all go in as "register" and the glyphs as
// "pictureGlyph". That is why the patches form a list and not an object keyed by name.
void WebFaceplate::addPatch(const char* name, juce::Rectangle<float> area)
{
    auto record = box(area);
    record.getDynamicObject()->setProperty("name", name);
    posterPatches.add(record);
}

// The export road ------------------------------------------------------------------------------

bool WebFaceplate::exportAll()
{
    // The checks that can refuse the export come before freeze, so a return of false leaves the
    // editor untouched.
    if (! output.isUsable())
        return false;
    // A done.txt this run did not write would tell a waiting script the export is finished.
    if (output.exists(kDone))
    {
        juce::Logger::writeToLog("Web export: " + folder.getFullPathName() + " already holds " + kDone);
        return false;
    }
    output.makeFolder("sprites");
    // From here to restore there must be no early return, or the editor would stay in its frozen
    // state.
    freeze();

    juce::DynamicObject::Ptr root = new juce::DynamicObject();
    root->setProperty("format", "selvaneamp-web-faceplate");
    root->setProperty("schema", 1);
    juce::DynamicObject::Ptr stage = new juce::DynamicObject();
    // The same width and height as in renderEditor, so that a place times the scale lands on the
    // matching pixel of the cabin picture.
    stage->setProperty("x", 0);
    stage->setProperty("y", 0);
    stage->setProperty("w", editor.getContentWidth() + 4);
    stage->setProperty("h", editor.baseHeight());
    root->setProperty("stage", juce::var(stage.get()));
    root->setProperty("scale", 2.0);
    root->setProperty("places", placesRecord());
    // Photographed now, while the widgets are still visible, and stored in the look record further
    // down.
    const auto references = referencesRecord();

    std::vector<juce::Component*> hiddenNow;
    hideForCabin(hiddenNow);
    output.writeImage("cabin.png", renderEditor(2.0f));
    output.writeImage("cabin@1x.png", renderEditor(1.0f));
    // The widgets must be back before the posters, which show the editor with its controls.
    for (auto* widget : hiddenNow)
        widget->setVisible(true);
    root->setProperty("cabin", "cabin.png");
    root->setProperty("cabin1x", "cabin@1x.png");

    root->setProperty("posters", postersRecord());
    root->setProperty("device", deviceRecord());
    // Reads the opening values from the live parameters, so it has to run before restore puts the
    // user's own settings back.
    root->setProperty("lineup", lineupRecord());
    auto look = lookRecord();
    look.getDynamicObject()->setProperty("references", references);
    root->setProperty("look", look);

    addPatch("layoutStrip", editor.getLayoutStrip());
    addPatch("footer", &editor.getFooter());
    // JUCE's var takes a copy of the array, so a patch added after this line would not reach the
    // JSON.
    root->setProperty("posterPatches", posterPatches);
    root->setProperty("sprites", juce::var(sprites.get()));

    // The records no longer need the editor at this point, so it is given back before the slower
    // text is built and written.
    restore();
    output.writeText("places.json", crlf(juce::JSON::toString(juce::var(root.get()), false, kJsonDecimals)));
    output.writeText(kDone, "done\r\n");
    return true;
}

// Records ---------------------------------------------------------------------------------------

Knob* WebFaceplate::knobFor(const juce::String& id) const
{
    // Walks the whole editor and keeps the first knob bound to the id. The walk has no way to stop
    // early, so the test for a null found keeps a later match from replacing it. Null comes back
    // when there is none.
    Knob* found = nullptr;
    forEachComponent(editor,
                     [&](juce::Component& c)
                     {
                         if (auto* knob = dynamic_cast<Knob*>(&c); found == nullptr && knob != nullptr &&
                                                                   knob->getParameter() != nullptr &&
                                                                   knob->getParameter()->getParameterID() == id)
                             found = knob;
                     });
    return found;
}

// Describes a knob so that the page can draw and turn it: place, dial geometry, range and texts,
// with one sprite of how it opens. A null knob gives a void var, not an object, and callers that
// add properties must test for that.
juce::var WebFaceplate::knobRecord(Knob* knob, const juce::String& id, const juce::String& base)
{
    if (knob == nullptr)
        return {};
    hidden.push_back(knob);
    const auto area = stageBounds(*knob);
    auto record = box(area);
    auto* object = record.getDynamicObject();
    object->setProperty("param", id);

    // The label strip takes the top and the dial is centred in the rest. For a knob 60 wide and 80
    // high at y 100, a strip of 16 would leave 64: the centre is at 100 + 16 + 32 = 148 and the
    // diameter is the smaller of 60 and 64.
    const int labelRow = juce::jmin(Knob::kLabelStrip, knob->getHeight());
    const float below = area.getHeight() - static_cast<float>(labelRow);
    juce::DynamicObject::Ptr dial = new juce::DynamicObject();
    dial->setProperty("cx", area.getCentreX());
    dial->setProperty("cy", area.getY() + static_cast<float>(labelRow) + below / 2.0f);
    dial->setProperty("d", juce::jmin(area.getWidth(), below));
    dial->setProperty("labelRow", labelRow);
    object->setProperty("knob", juce::var(dial.get()));
    object->setProperty("label", knob->getLabelText());
    object->setProperty("labelPx", static_cast<double>(knobLook::labelPx));
    object->setProperty("accent", colourText(knob->getAccent()));
    object->setProperty("notches", knob->getSteps());
    object->setProperty("startAngle", static_cast<double>(Knob::kStartAngle));
    object->setProperty("endAngle", static_cast<double>(Knob::kEndAngle));
    object->setProperty("heat", knob->heat);
    object->setProperty("min", knob->getMinimum());
    object->setProperty("max", knob->getMaximum());
    object->setProperty("units", knob->getValue());
    // These two are normalised, 0 to 1, while units, min and max above are in the knob's own
    // scale.
    if (auto* p = processor.getParameterTree().getParameter(id))
    {
        object->setProperty("value", static_cast<double>(p->getValue()));
        object->setProperty("default", static_cast<double>(p->getDefaultValue()));
    }
    // Eleven texts, one for each tenth of the travel with both ends included. They are taken by
    // position along the travel, so on a skewed range the middle text is that of the middle
    // position, not of the mean of min and max.
    juce::Array<juce::var> texts;
    for (int i = 0; i <= 10; ++i)
        texts.add(knob->getTextFromValue(knob->proportionOfLengthToValue(i / 10.0)));
    object->setProperty("texts", texts);
    object->setProperty("text", knob->getTextFromValue(knob->getValue()));
    juce::DynamicObject::Ptr live = new juce::DynamicObject();
    live->setProperty("at", box(area));
    live->setProperty("opens", componentSprite(*knob, "open-" + base + ".png"));
    object->setProperty("live", juce::var(live.get()));
    return record;
}

// Photographs the switch in both states by setting the real parameter, then puts back the value it
// had. The file names hold only the state and the colour word, so each switch needs a word of its
// own.
juce::var WebFaceplate::toggleRecord(juce::Component* widget, const juce::String& id, const juce::String& colourWord)
{
    auto* p = processor.getParameterTree().getParameter(id);
    if (widget == nullptr || p == nullptr)
        return {};
    hidden.push_back(widget);
    const auto area = stageBounds(*widget);
    auto record = box(area);
    record.getDynamicObject()->setProperty("param", id);
    const float before = p->getValue();
    juce::DynamicObject::Ptr states = new juce::DynamicObject();
    for (const auto& [state, value] : {std::pair{"off", 0.0f}, std::pair{"on", 1.0f}})
    {
        setNormalised(id, value);
        states->setProperty(state,
                            componentSprite(*widget, "switch-" + juce::String(state) + "-" + colourWord + ".png"));
    }
    setNormalised(id, before);
    juce::DynamicObject::Ptr live = new juce::DynamicObject();
    live->setProperty("at", box(area));
    live->setProperty("states", juce::var(states.get()));
    live->setProperty("opens", before > 0.5f ? "on" : "off");
    record.getDynamicObject()->setProperty("live", juce::var(live.get()));
    return record;
}

// Works in two passes over the values. The first finds one area that holds the widget at each
// value, as its bounds may change with the text; the second cuts that same area each time, so the
// sprites have one size and can be swapped in place.
juce::var WebFaceplate::switchRecord(juce::Component* widget, const juce::String& id, const juce::String& base,
                                     const std::vector<int>& values)
{
    auto* p = processor.getParameterTree().getParameter(id);
    if (widget == nullptr || p == nullptr || values.empty())
        return {};
    hidden.push_back(widget);
    const float before = p->getValue();
    juce::Rectangle<float> capture;
    for (int v : values)
    {
        setReal(id, static_cast<float>(v));
        // Six units are added left and right, none above or below. Bounds of 100 to 180 at one
        // value and 95 to 170 at another become 94 to 186 and 89 to 176, and their union is 89 to
        // 186.
        const auto widened = stageBounds(*widget).expanded(6.0f, 0.0f);
        capture = capture.isEmpty() ? widened : capture.getUnion(widened);
    }
    capture = snapped(capture);
    setNormalised(id, before);

    juce::DynamicObject::Ptr states = new juce::DynamicObject();
    juce::var opens;
    // The opening sprite is found by text, the same key the states use. If the present value is
    // not among the given ones, opens stays void.
    const auto current = p->getText(before, kTextLength);
    for (int v : values)
    {
        setReal(id, static_cast<float>(v));
        const auto text = p->getText(p->getValue(), kTextLength);
        // Cut from a render of the whole editor, unlike componentSprite, so the background and the
        // widget's neighbours within the area are in the picture.
        const auto shot = renderEditor(kSpriteScale).getClippedImage((capture * kSpriteScale).toNearestInt());
        const auto path = saveSprite(shot, base + "-" + slug(text) + ".png");
        states->setProperty(text, path);
        if (text == current)
            opens = path;
    }
    setNormalised(id, before);
    // The bounds are read again after the old value is back. This is the widget's own place, while
    // live.at is the wider area the sprites cover.
    auto record = box(stageBounds(*widget));
    record.getDynamicObject()->setProperty("param", id);
    juce::DynamicObject::Ptr live = new juce::DynamicObject();
    live->setProperty("at", box(capture));
    live->setProperty("opens", opens);
    live->setProperty("states", juce::var(states.get()));
    record.getDynamicObject()->setProperty("live", juce::var(live.get()));
    return record;
}

juce::var WebFaceplate::columnRecord(VolumeColumn& column, const juce::String& base)
{
    hidden.push_back(&column);
    const auto area = stageBounds(column);
    auto record = box(area);
    auto* object = record.getDynamicObject();
    // Both columns have the same type, so the address tells which one this is.
    const bool input = &column == &editor.getInputColumn();
    object->setProperty("param", input ? "in_trim" : "out_trim");
    object->setProperty("name", input ? "IN" : "OUT");

    // The fader track lies 2 units inside the column and its end marks 6 units further in. A
    // column at y 100 and 204 high gives a top of 102, an e of 200 and a zero at 202; the plus end
    // is 202 - 94 = 108 and the minus end 296.
    const float x = area.getX() + 2.0f, top = area.getY() + 2.0f;
    const float w = juce::jmax(0.0f, area.getWidth() - 4.0f), e = juce::jmax(0.0f, area.getHeight() - 4.0f);
    const float zero = top + e / 2.0f;
    juce::DynamicObject::Ptr fader = new juce::DynamicObject();
    fader->setProperty("x", x);
    fader->setProperty("w", w);
    fader->setProperty("top", top);
    fader->setProperty("bottom", top + e);
    fader->setProperty("zeroY", zero);
    fader->setProperty("plusEndY", zero - (e / 2.0f - 6.0f));
    fader->setProperty("minusEndY", zero + (e / 2.0f - 6.0f));
    fader->setProperty("rangeDb", 24);
    object->setProperty("fader", juce::var(fader.get()));
    juce::DynamicObject::Ptr grip = new juce::DynamicObject();
    grip->setProperty("w", w - 1.5f);
    grip->setProperty("h", VolumeColumn::kGripHeight);
    object->setProperty("grip", juce::var(grip.get()));
    // meterBounds is relative to the column, so it is shifted by the column's place on the stage.
    const auto bar = column.meterBounds().translated(area.getX(), area.getY());
    juce::DynamicObject::Ptr meter = new juce::DynamicObject();
    meter->setProperty("x", bar.getX());
    meter->setProperty("w", bar.getWidth());
    meter->setProperty("top", bar.getY());
    meter->setProperty("bottom", bar.getBottom());
    meter->setProperty("floorDb", -80);
    meter->setProperty("topDb", 0);
    object->setProperty("meter", juce::var(meter.get()));
    juce::DynamicObject::Ptr live = new juce::DynamicObject();
    live->setProperty("at", box(area));
    live->setProperty("opens", componentSprite(column, "open-" + base + ".png"));
    object->setProperty("live", juce::var(live.get()));
    return record;
}

// Gives the place and the parameter only, without a live part or a sprite, yet the widget is still
// left out of the cabin picture. A null widget gives a void var.
juce::var WebFaceplate::placeRecord(juce::Component* widget, const juce::String& id)
{
    if (widget == nullptr)
        return {};
    hidden.push_back(widget);
    auto record = box(stageBounds(*widget));
    record.getDynamicObject()->setProperty("param", id);
    return record;
}

// Takes one shot of the picture for each value and returns the paths under their keys. An empty
// key stands for the parameter's own text, which can only be read once the value is set. With an
// unknown id the result is an object without entries, and the picture is still hidden in the
// cabin.
juce::var WebFaceplate::picturesBy(juce::Component& picture, const juce::String& id,
                                   const std::vector<std::pair<float, juce::String>>& values, const juce::String& base)
{
    hidden.push_back(&picture);
    juce::DynamicObject::Ptr shots = new juce::DynamicObject();
    auto* p = processor.getParameterTree().getParameter(id);
    if (p == nullptr)
        return shots.get();
    const float before = p->getValue();
    for (const auto& [value, key] : values)
    {
        setReal(id, value);
        const auto name = base + "-" + slug(key.isNotEmpty() ? key : parameterText(id)) + ".png";
        shots->setProperty(key.isNotEmpty() ? key : parameterText(id), componentSprite(picture, name));
    }
    setNormalised(id, before);
    return shots.get();
}

// Lists the whole steps of a parameter with both ends included. An unknown id gives an empty list,
// for which switchRecord returns a void var.
std::vector<int> WebFaceplate::wholeValues(const juce::String& id) const
{
    std::vector<int> values;
    if (auto* p = processor.getParameterTree().getParameter(id))
    {
        const auto& range = p->getNormalisableRange();
        for (float v = range.start; v <= range.end + 0.5f; v += 1.0f)
            values.push_back(juce::roundToInt(v));
    }
    return values;
}

juce::var WebFaceplate::ampRecord()
{
    auto& panel = editor.getFaceplate().ampPanel();
    juce::DynamicObject::Ptr amp = new juce::DynamicObject();
    // Rectangles that the panel reports about itself are relative to the panel, so this position
    // is added to them below to bring them onto the stage.
    const auto block = stageBounds(panel);
    amp->setProperty("block", box(block));

    auto& selector = panel.getDeviceSelector();
    auto device = box(stageBounds(selector));
    juce::DynamicObject::Ptr deviceLive = new juce::DynamicObject();
    // Has to stay the same rectangle as the one postersRecord cuts for the device sprites, six
    // units wider on each side and then snapped, or those sprites would sit out of place.
    deviceLive->setProperty("at", box(snapped(stageBounds(selector).expanded(6.0f, 0.0f))));
    device.getDynamicObject()->setProperty("live", juce::var(deviceLive.get()));
    amp->setProperty("device", device);

    if (auto* lever = panel.getChannelLever())
    {
        hidden.push_back(lever);
        const int selected = panel.selectedDeviceIndex();
        const auto origin = block.getPosition();
        auto row = box(stageBounds(*lever));
        juce::Array<juce::var> keys;
        for (const auto& key : panel.channelKeys())
        {
            // The same rectangle that postersRecord cuts for the key sprites, one unit wider all
            // round.
            auto entry = box(snapped((key.bounds + origin).expanded(1.0f)));
            auto* object = entry.getDynamicObject();
            object->setProperty("key", key.label);
            // A key without a pack name keeps its place but gets no pictures. The files named here
            // are written later by postersRecord, so both have to build the names from the same
            // slug.
            if (const auto pack = panel.channelDisplayName(key.device); pack.isNotEmpty())
            {
                object->setProperty("pack", pack);
                object->setProperty("lit", "sprites/key-" + slug(pack) + "-lit.png");
                object->setProperty("unlit", "sprites/key-" + slug(pack) + "-unlit.png");
                object->setProperty("opens", key.device == selected ? "lit" : "unlit");
            }
            keys.add(entry);
        }
        row.getDynamicObject()->setProperty("keys", keys);
        row.getDynamicObject()->setProperty("live", true);
        amp->setProperty("channelRow", row);
    }

    const auto gain = knobRecord(&panel.getGainKnob(), "preamp_gain", "gain");
    amp->setProperty("gain", gain);
    // The dial geometry again under a name of its own. A void gain record has no properties to
    // read, hence the test.
    amp->setProperty("gainKnob", gain.isObject() ? gain.getProperty("knob", {}) : juce::var());
    amp->setProperty("smooth", placeRecord(&panel.getSmoothTag(), "preamp_smooth"));

    const auto picture = panel.getPictureArea().toFloat() + block.getPosition();
    if (! picture.isEmpty())
    {
        amp->setProperty("picture", box(picture));
        amp->setProperty("shapeBand", box(picture.reduced(6.0f)));
    }

    auto& eq = panel.eqSection();
    juce::Array<juce::var> tones;
    for (const auto& tone : panel.toneRecords())
    {
        auto record = knobRecord(knobFor(tone.paramId), tone.paramId, slug(tone.name));
        if (auto* object = record.getDynamicObject())
        {
            object->setProperty("name", tone.name);
            object->setProperty("marker", colourText(tone.colour));
            object->setProperty("anchorHz", tone.anchorHz);
        }
        // Added even when its knob was not found, as a void entry, so the list keeps the order and
        // length of the panel's tones.
        tones.add(record);
    }
    amp->setProperty("tones", tones);

    auto& curve = eq.getCurve();
    hidden.push_back(&curve);
    auto curveRecord = box(stageBounds(curve));
    // Tells the page how to place a frequency. The scale is logarithmic over three decades, so 200
    // Hz lies at one third of the width and 2000 Hz at two thirds.
    juce::DynamicObject::Ptr axis = new juce::DynamicObject();
    axis->setProperty("minHz", 20);
    axis->setProperty("maxHz", 20000);
    axis->setProperty("x", "log: minHz at the box's left edge, maxHz at its right");
    axis->setProperty("rangeDb", 15);
    axis->setProperty("insetY", 6);
    curveRecord.getDynamicObject()->setProperty("axis", juce::var(axis.get()));
    juce::DynamicObject::Ptr curveLive = new juce::DynamicObject();
    curveLive->setProperty("at", box(stageBounds(curve)));
    curveLive->setProperty("opens", componentSprite(curve, "open-eq-curve.png"));
    curveRecord.getDynamicObject()->setProperty("live", juce::var(curveLive.get()));
    amp->setProperty("eqCurve", curveRecord);

    const auto title = panel.titleBounds().toFloat() + block.getPosition();
    // The loudness tag fills the gap between the title and the power switch. Where the switch
    // leaves no room, the jmax below holds the right edge at the left one, which gives a width of
    // zero and not a negative one.
    const float tagRight = static_cast<float>(panel.powerSwitchBounds().getX()) + block.getX();
    amp->setProperty("loudnessTag", box(juce::Rectangle<float>::leftTopRightBottom(
                                        title.getRight() + 6.0f, block.getY(),
                                        juce::jmax(title.getRight() + 6.0f, tagRight), title.getBottom())));

    addPatch("smooth", &panel.getSmoothTag());
    addPatch("eqHpf", &eq.highPassSwitch());
    addPatch("eqLpf", &eq.lowPassSwitch());
    addPatch("eqHpfLabel", &eq.passLabel(false));
    addPatch("eqLpfLabel", &eq.passLabel(true));
    addPatch("eqHpfSlope", &eq.highPassSlope());
    addPatch("eqLpfSlope", &eq.lowPassSlope());
    for (auto* glyph : panel.pictureGlyphs())
        addPatch("pictureGlyph", glyph);
    return amp.get();
}

juce::var WebFaceplate::cabRecord()
{
    auto& block = editor.getFaceplate().cabinetBlock();
    juce::DynamicObject::Ptr cab = new juce::DynamicObject();
    cab->setProperty("block", box(stageBounds(block)));
    const auto irs = catalogueIrs();
    cab->setProperty("ir", switchRecord(&block.getSelector(), "cab_ir", "ir", irs));
    cab->setProperty("hpf", toggleRecord(&block.getSwitch(0).zoneSwitch, "cab_hpf_on", "orange"));
    cab->setProperty("lpf", toggleRecord(&block.getSwitch(1).zoneSwitch, "cab_lpf_on", "violet"));
    cab->setProperty("trim", box(stageBounds(block.getTrimCombo())));

    auto& view = block.getWaveView();
    hidden.push_back(&view);
    auto picture = box(stageBounds(view));
    juce::DynamicObject::Ptr byIr = new juce::DynamicObject();
    const float irBefore = realValue("cab_ir");
    for (int ir : irs)
    {
        setReal("cab_ir", static_cast<float>(ir));
        const auto text = parameterText("cab_ir");
        juce::DynamicObject::Ptr cuts = new juce::DynamicObject();
        // Bit 0 of the combination turns on the hpf and bit 1 the lpf, so 1 is "hpf", 2 is "lpf"
        // and 3 is "both"; the order of the names has to follow the bits. Ten catalogue IRs make
        // forty pictures.
        const char* names[] = {"none", "hpf", "lpf", "both"};
        for (int combination = 0; combination < 4; ++combination)
        {
            setReal("cab_hpf_on", (combination & 1) != 0 ? 1.0f : 0.0f);
            setReal("cab_lpf_on", (combination & 2) != 0 ? 1.0f : 0.0f);
            cuts->setProperty(names[combination],
                              componentSprite(view, "cab-picture-" + slug(text) + "-" + names[combination] + ".png"));
        }
        byIr->setProperty(text, juce::var(cuts.get()));
    }
    // The cuts go back to a plain 0 because freeze has set them to that. If freeze ever opened
    // with a cut on, its value would have to be read before the loop, as is done for the IR.
    setReal("cab_hpf_on", 0.0f);
    setReal("cab_lpf_on", 0.0f);
    setReal("cab_ir", irBefore);
    picture.getDynamicObject()->setProperty("byIr", juce::var(byIr.get()));
    cab->setProperty("picture", picture);
    addPatch("cabTrim", &block.getTrimCombo());
    return cab.get();
}

// Starts from the values the parameter has and not from the two limits alone, so a shorter range
// gives a shorter list and not IRs that cannot be selected.
std::vector<int> WebFaceplate::catalogueIrs() const
{
    std::vector<int> irs;
    for (int ir : wholeValues("cab_ir"))
        if (ir >= kFirstCatalogueIr && ir <= kLastCatalogueIr)
            irs.push_back(ir);
    return irs;
}

juce::var WebFaceplate::delayRecord()
{
    auto& block = editor.getFaceplate().delayBlock();
    juce::DynamicObject::Ptr delay = new juce::DynamicObject();
    delay->setProperty("block", box(stageBounds(block)));
    delay->setProperty("time", box(stageBounds(block.getTimeButton())));
    delay->setProperty("field", box(stageBounds(block.getNumberField())));
    delay->setProperty("mix", knobRecord(knobFor("delay_mix"), "delay_mix", "delay-mix"));
    for (const auto& [key, id] :
         {std::pair{"repeats", "delay_repeats"}, std::pair{"dark", "delay_dark"}, std::pair{"offset", "delay_offset"}})
        delay->setProperty(key, placeRecord(knobFor(id), id));
    auto comb = box(stageBounds(block.getCombView()));
    std::vector<std::pair<float, juce::String>> mixes;
    // The given keys take the place of the parameter's text, so byMix is keyed 0, 25, 50, 75 and
    // 100 whatever unit the knob shows.
    for (int mix : {0, 25, 50, 75, 100})
        mixes.emplace_back(static_cast<float>(mix), juce::String(mix));
    comb.getDynamicObject()->setProperty("byMix", picturesBy(block.getCombView(), "delay_mix", mixes, "delay-comb"));
    delay->setProperty("comb", comb);

    addPatch("delayTime", &block.getTimeButton());
    addPatch("delayField", &block.getNumberField());
    addPatch("delayRepeats", knobFor("delay_repeats"));
    addPatch("delayDark", knobFor("delay_dark"));
    addPatch("delayOffset", knobFor("delay_offset"));
    return delay.get();
}

juce::var WebFaceplate::reverbRecord()
{
    auto& block = editor.getFaceplate().reverbBlock();
    juce::DynamicObject::Ptr reverb = new juce::DynamicObject();
    reverb->setProperty("block", box(stageBounds(block)));
    // One list serves the selector and the pictures, so each room that can be chosen has its
    // picture. Both are keyed by the parameter's text, and one word finds the entry in either.
    const auto types = wholeValues("reverb_type");
    reverb->setProperty("character", switchRecord(&block.getTypeSelector(), "reverb_type", "room", types));
    reverb->setProperty("mix", knobRecord(knobFor("reverb_mix"), "reverb_mix", "reverb-mix"));
    reverb->setProperty("decay", placeRecord(knobFor("reverb_decay"), "reverb_decay"));
    reverb->setProperty("pre", placeRecord(knobFor("reverb_predelay"), "reverb_predelay"));
    auto picture = box(stageBounds(block.getPicture()));
    std::vector<std::pair<float, juce::String>> rooms;
    for (int type : types)
        rooms.emplace_back(static_cast<float>(type), juce::String());
    picture.getDynamicObject()->setProperty("byRoom",
                                            picturesBy(block.getPicture(), "reverb_type", rooms, "reverb-picture"));
    reverb->setProperty("picture", picture);

    addPatch("reverbDecay", knobFor("reverb_decay"));
    addPatch("reverbPre", knobFor("reverb_predelay"));
    return reverb.get();
}

juce::var WebFaceplate::placesRecord()
{
    juce::DynamicObject::Ptr places = new juce::DynamicObject();

    places->setProperty("amp", ampRecord());
    places->setProperty("delay", delayRecord());
    places->setProperty("reverb", reverbRecord());

    places->setProperty("cab", cabRecord());

    places->setProperty("inColumn", columnRecord(editor.getInputColumn(), "in-column"));
    places->setProperty("outColumn", columnRecord(editor.getOutputColumn(), "out-column"));

    auto& tuner = editor.getTunerStrip();
    hidden.push_back(&tuner);
    auto tunerRecord = box(stageBounds(tuner));
    juce::DynamicObject::Ptr tunerLive = new juce::DynamicObject();
    tunerLive->setProperty("at", box(stageBounds(tuner)));
    tunerLive->setProperty("opens", componentSprite(tuner, "open-tuner.png"));
    tunerRecord.getDynamicObject()->setProperty("live", juce::var(tunerLive.get()));
    places->setProperty("tuner", tunerRecord);

    // The emblem square of the product header laid out at the top bar's height.
    auto& chrome = editor.topBar();
    auto& header = chrome.getHeader();
    const float inset = header.getMark().leftInset;
    constexpr float kEmblemTop = 5.0f, kEmblemSide = 47.0f;
    // An inset of 10 needs a header at least 57 wide. Without the room the emblem's box is all
    // zeros and there is no brand patch.
    const bool fits = inset + kEmblemSide <= static_cast<float>(header.getWidth());
    places->setProperty("emblem", box(fits ? juce::Rectangle<float>(inset, kEmblemTop, kEmblemSide, kEmblemSide)
                                           : juce::Rectangle<float>()));
    if (fits)
    {
        const auto area = stageBounds(header);
        // The brand patch is what remains of the header to the right of the emblem square.
        addPatch("brand", juce::Rectangle<float>::leftTopRightBottom(area.getX() + inset + kEmblemSide, area.getY(),
                                                                     area.getRight(), area.getBottom()));
    }
    auto& compare = chrome.getCompareCell();
    for (int i = 0; i < compare.getRegisterCount(); ++i)
        addPatch("register", &compare.registerButton(i));
    addPatch("undo", &compare.getUndoButton());
    addPatch("redo", &compare.getRedoButton());
    addPatch("preset", &chrome.getPresetCell());
    addPatch("fullScreen", &chrome.getFullScreenButton());
    addPatch("setup", &chrome.getSettingsButton());
    places->setProperty("chrome", box(stageBounds(editor.topBar())));
    // The layout strip is held by pointer and may be absent; its place is then void, while
    // addPatch in exportAll simply skips it.
    places->setProperty("layoutStrip",
                        editor.getLayoutStrip() != nullptr ? box(stageBounds(*editor.getLayoutStrip())) : juce::var());
    places->setProperty("footer", box(stageBounds(editor.getFooter())));
    return places.get();
}

juce::var WebFaceplate::referencesRecord()
{
    // Photographs knobs, columns and the tone curve at fixed settings. Nothing here goes on the
    // hidden list, and each part puts its own values back before the next one starts.
    juce::DynamicObject::Ptr references = new juce::DynamicObject();
    const std::pair<const char*, const char*> knobs[] = {
        {"gain", "preamp_gain"}, {"reverb-mix", "reverb_mix"}, {"delay-mix", "delay_mix"}};
    std::vector<std::pair<juce::String, juce::String>> knobIds(std::begin(knobs), std::end(knobs));
    const auto tones = editor.getFaceplate().ampPanel().toneRecords();
    // The tone knobs are keyed by the same slug that ampRecord gives their opening sprites.
    for (const auto& tone : tones)
        knobIds.emplace_back(slug(tone.name), tone.paramId);
    for (const auto& [key, id] : knobIds)
    {
        auto* knob = knobFor(id);
        auto* p = processor.getParameterTree().getParameter(id);
        if (knob == nullptr || p == nullptr)
            continue;
        const float before = p->getValue();
        juce::DynamicObject::Ptr shots = new juce::DynamicObject();
        for (const auto& [label, value] :
             {std::pair{"min", 0.0f}, std::pair{"default", p->getDefaultValue()}, std::pair{"max", 1.0f}})
        {
            setNormalised(id, value);
            shots->setProperty(label, componentSprite(*knob, "ref-" + key + "-" + label + ".png"));
        }
        setNormalised(id, before);
        references->setProperty(key, juce::var(shots.get()));
    }

    for (auto* column : {&editor.getInputColumn(), &editor.getOutputColumn()})
    {
        const bool input = column == &editor.getInputColumn();
        const juce::String base = input ? "in-column" : "out-column";
        juce::DynamicObject::Ptr shots = new juce::DynamicObject();
        // The meter levels do not come from parameters, so setNormalised does not remember them;
        // they are read here and put back by hand after the shots.
        const float shown = column->getShownDb(), peak = column->getPeakDb();
        // The floor shot uses -90 dB, below the -80 that columnRecord gives as the meter's floor.
        // The separate file word keeps the minus sign out of the name, since "-12" would become a
        // second dash.
        for (const auto& [label, file, db] :
             {std::tuple{"floor", "floor", -90.0f}, std::tuple{"-12", "minus12", -12.0f}, std::tuple{"0", "0", 0.0f}})
        {
            column->setShownLevels(db, db);
            shots->setProperty(label, componentSprite(*column, "ref-" + base + "-" + file + ".png"));
        }
        column->setShownLevels(shown, peak);
        column->repaint();
        references->setProperty(input ? "inColumn" : "outColumn", juce::var(shots.get()));
    }

    auto& curve = editor.getFaceplate().ampPanel().eqSection().getCurve();
    // The values are kept by position, so the loop that puts them back must go through the same
    // tones list in the same order.
    std::vector<float> before;
    for (const auto& tone : tones)
        before.push_back(normalisedValue(tone.paramId));
    juce::DynamicObject::Ptr curveShots = new juce::DynamicObject();
    for (const auto& [label, value] : {std::pair{"min", 0.0f}, std::pair{"mid", 0.5f}, std::pair{"max", 1.0f}})
    {
        // The tones move together, so each shot shows the curve with all of them at one position.
        for (const auto& tone : tones)
            setNormalised(tone.paramId, value);
        curveShots->setProperty(label, componentSprite(curve, "ref-eq-curve-" + juce::String(label) + ".png"));
    }
    for (std::size_t i = 0; i < tones.size(); ++i)
        setNormalised(tones[i].paramId, before[i]);
    references->setProperty("eqCurve", juce::var(curveShots.get()));
    return references.get();
}

void WebFaceplate::settleChannelLever()
{
    // The export holds the message thread, so no timer can move the lever meanwhile. Its spring is
    // stepped by hand until stepSpring reports that it has come to rest, and the limit ends the
    // loop if it never does. Without a lever there is nothing to settle.
    if (auto* lever = editor.getFaceplate().ampPanel().getChannelLever())
        for (int i = 0; i < kLeverSteps && ! lever->stepSpring(); ++i)
        {
        }
}

juce::var WebFaceplate::postersRecord()
{
    auto& panel = editor.getFaceplate().ampPanel();
    channels.clear();
    const int selected = panel.selectedDeviceIndex();
    // A missing device, or one outside any group, leaves the posters empty, and hasGroup then
    // tells the device and lineup records to leave out the channels.
    const auto* found = panel.isDeviceMissing() ? nullptr : panel.channelGroupOf(selected);
    hasGroup = found != nullptr;
    juce::Array<juce::var> posters;
    if (found == nullptr)
        return posters;
    // A switch rebuilds the panel's groups: keep a copy.
    const auto group = *found;
    groupName = group.name;

    const auto block = stageBounds(panel);
    for (int i = 0; i < group.packs.size(); ++i)
    {
        const int device = group.packs[i];
        // The order matters: switch, let the lever come to rest, then render, or the poster would
        // catch the lever on its way.
        panel.switchChannel(device);
        settleChannelLever();
        const auto pack = panel.channelDisplayName(device);
        const auto name = slug(pack);
        // One render serves as the poster and as the source of the cut sprites, so they match
        // pixel for pixel.
        const auto picture = renderEditor(kSpriteScale);
        output.writeImage("poster-" + name + ".png", picture);
        output.writeImage("poster-" + name + "@1x.png", renderEditor(1.0f));
        const auto cut = [&picture](juce::Rectangle<float> area)
        { return picture.getClippedImage((area * kSpriteScale).toNearestInt()); };
        saveSprite(cut(snapped(stageBounds(panel.getDeviceSelector()).expanded(6.0f, 0.0f))),
                   "device-" + name + ".png");
        // Each turn shows the current channel's key lit and the others unlit. With three channels
        // a key is cut lit once and unlit twice, both unlit cuts going to the same name.
        for (const auto& key : panel.channelKeys())
            saveSprite(cut(snapped((key.bounds + block.getPosition()).expanded(1.0f))),
                       "key-" + slug(panel.channelDisplayName(key.device)) +
                           (key.device == device ? "-lit" : "-unlit") + ".png");

        juce::DynamicObject::Ptr poster = new juce::DynamicObject();
        poster->setProperty("pack", pack);
        poster->setProperty("key", group.labels[i]);
        poster->setProperty("poster", "poster-" + name + ".png");
        poster->setProperty("poster1x", "poster-" + name + "@1x.png");
        posters.add(juce::var(poster.get()));

        // Starts without a name, with tone 0 and no tone positions; these stand if the panel
        // cannot find the device.
        Channel channel{pack, group.labels[i], {}, 0, {}};
        if (const auto* entry = panel.deviceAt(device))
        {
            // The rig's name stands in when the entry has none of its own.
            channel.name = entry->name.isNotEmpty() ? entry->name : entry->rigName;
            channel.tone = juce::jlimit(0, 4, static_cast<int>(entry->tone));
            const auto defaults = params::defaultControlPositions(*entry);
            // Keeps only the positions the pack has controls for: with three tones, the first
            // three defaults.
            channel.tones.assign(defaults.positions.begin(), defaults.positions.begin() + toneCountOf(*entry));
        }
        channels.push_back(std::move(channel));
    }
    // restore puts back parameters, editor settings and the channel memory, but does not switch
    // channels, so the one selected on entry is brought back here.
    panel.switchChannel(selected);
    settleChannelLever();
    return posters;
}

juce::var WebFaceplate::deviceRecord() const
{
    if (! hasGroup)
        return {};
    juce::DynamicObject::Ptr device = new juce::DynamicObject();
    device->setProperty("name", groupName);
    juce::Array<juce::var> list;
    for (const auto& channel : channels)
    {
        auto entry = channelEntry(channel.pack, channel.key, channel.tone);
        entry->setProperty("name", channel.name);
        // Names the sprite that postersRecord cut for this channel, so the slug must come from the
        // same pack name.
        entry->setProperty("device", "sprites/device-" + slug(channel.pack) + ".png");
        list.add(juce::var(entry.get()));
    }
    device->setProperty("channels", list);
    return device.get();
}

juce::var WebFaceplate::lineupRecord()
{
    juce::DynamicObject::Ptr lineup = new juce::DynamicObject();
    if (hasGroup)
    {
        lineup->setProperty("device", groupName);
        juce::Array<juce::var> list;
        for (const auto& channel : channels)
        {
            auto entry = channelEntry(channel.pack, channel.key, channel.tone);
            // Gain and smooth are read from the parameters as they stand and are the same for each
            // channel; only the tone positions are the pack's own.
            juce::DynamicObject::Ptr opening = new juce::DynamicObject();
            opening->setProperty("gain", static_cast<double>(realValue("preamp_gain")));
            opening->setProperty("smooth", realValue("preamp_smooth") > 0.5f);
            juce::Array<juce::var> tones;
            for (float position : channel.tones)
                tones.add(static_cast<double>(position));
            opening->setProperty("tones", tones);
            entry->setProperty("opening", juce::var(opening.get()));
            list.add(juce::var(entry.get()));
        }
        lineup->setProperty("channels", list);
    }

    juce::DynamicObject::Ptr memory = new juce::DynamicObject();
    memory->setProperty("kind", "selvaneamp");
    juce::Array<juce::var> kept;
    for (const auto& id : editor.getFaceplate().ampPanel().channelParameterIds())
        kept.add(id);
    memory->setProperty("keptPerChannel", kept);
    // This list and the two sentences after it are fixed text, not worked out from the processor,
    // so a change in how channels keep their settings has to be carried over here by hand.
    memory->setProperty("firstVisitCarries", juce::Array<juce::var>{"preamp_gain", "preamp_smooth", "preamp_eq_*"});
    memory->setProperty("firstVisitOpens", "the pack's own tones and switches (device::PackOpening)");
    memory->setProperty("global", "the room, both mixes, the cabinet, the cuts, IN and OUT: one for every channel");
    lineup->setProperty("memory", juce::var(memory.get()));

    juce::DynamicObject::Ptr reverb = new juce::DynamicObject();
    reverb->setProperty("type", parameterText("reverb_type"));
    reverb->setProperty("mix", static_cast<double>(realValue("reverb_mix")));
    lineup->setProperty("reverb", juce::var(reverb.get()));

    juce::DynamicObject::Ptr delay = new juce::DynamicObject();
    delay->setProperty("division", parameterText("delay_div"));
    delay->setProperty("bpm", static_cast<double>(realValue("delay_bpm")));
    delay->setProperty("mix", static_cast<double>(realValue("delay_mix")));
    delay->setProperty("repeats", static_cast<double>(realValue("delay_repeats")));
    lineup->setProperty("delay", juce::var(delay.get()));

    juce::DynamicObject::Ptr cab = new juce::DynamicObject();
    // The table is read only for an index inside it: -1, or an index equal to the count, gives an
    // empty name.
    const int ir = juce::roundToInt(realValue("cab_ir"));
    cab->setProperty("irName", juce::isPositiveAndBelow(ir, static_cast<int>(device::builtInIrCount))
                                   ? juce::String(device::builtInIrs[static_cast<size_t>(ir)].name)
                                   : juce::String());
    juce::Array<juce::var> catalog;
    for (int index : catalogueIrs())
    {
        const auto& row = device::builtInIrs[static_cast<size_t>(index)];
        juce::DynamicObject::Ptr entry = new juce::DynamicObject();
        entry->setProperty("index", index);
        entry->setProperty("name", row.name);
        // A row without a file holds a null pointer, which becomes an empty string in the JSON.
        entry->setProperty("file", row.file != nullptr ? row.file : "");
        // The picture was written by switchRecord from the text of cab_ir, not from this table, so
        // the link holds only while the row's name and that text give the same slug.
        entry->setProperty("sprite", "sprites/ir-" + slug(row.name) + ".png");
        catalog.add(juce::var(entry.get()));
    }
    cab->setProperty("catalog", catalog);
    lineup->setProperty("cab", juce::var(cab.get()));

    juce::DynamicObject::Ptr cuts = new juce::DynamicObject();
    cuts->setProperty("hpfHz", static_cast<double>(realValue("cab_hpf_hz")));
    cuts->setProperty("lpfHz", static_cast<double>(realValue("cab_lpf_hz")));
    lineup->setProperty("cuts", juce::var(cuts.get()));
    lineup->setProperty("turbo", "none");
    return lineup.get();
}
} // namespace selvaneamp
