/*
 * Runs the cabinet block: it lets the user choose an impulse, shows its name, wave, sketch and
 * spectra, and edits cuts and trim. A choice goes to the processor first; refreshCabinet then
 * reads the processor's current source back and rebuilds the display from it, and a timer repeats
 * that check so outside changes show up too. The remembered choice (chosenKind, chosenIndex,
 * chosenOrigin) only settles which of several equal cabinets is meant. Slots number the built-in
 * cabinets first and the user's files after them. Cuts and trim live in parameters, and
 * syncCutsAndTrim copies them into the wave view and works out the trim mode.
 */
#include "panel/cabinet/CabinetBlock.h"

#include "foundation/BuiltInIrs.h"
#include "foundation/IrLibrary.h"
#include "foundation/Preferences.h"
#include "foundation/RegularFile.h"
#include "panel/cabinet/CabWindow.h"
#include "panel/cabinet/IrImport.h"
#include "panel/cabinet/SpectrumFrame.h"
#include "panel/shell/Theme.h"

#include <cmath>

namespace selvaneamp
{
namespace
{
const char* const kSwitchIds[] = {"cab_hpf_on", "cab_lpf_on", "cab_phase"};
const juce::String kPhaseLabel = juce::String::fromUTF8("\xc3\x98");
constexpr float kNameFont = 16.0f;
constexpr float kNameTracking = 0.15f;
constexpr int kSwitchWidth = 30;
constexpr int kSwitchHeight = 16;
constexpr int kLabelWidth = 34;
constexpr int kLabelGap = 6;
constexpr int kRightSwitchArea = 70;
constexpr int kTrimComboWidth = 90;
constexpr int kMixRailWidth = 28;
constexpr float kHpfDragMax = 1000.0f;
constexpr float kLpfDragMin = 1200.0f;
constexpr float kLpfDragMax = 20000.0f;
constexpr double kSnapMs = 1.0;
constexpr float kTiltDbPerOctave = 4.5f;
constexpr float kSpectrumRangeDb = 90.0f;
constexpr int kMinSpectrumPoints = 256;
constexpr int kMaxSpectrumPoints = 900;
constexpr double kMinSpectrumRate = 8000.0;

const juce::StringArray kBackNames{"CLOSED", "PORTED", "OPEN", "HALF"};

std::string toStd(const juce::String& s)
{
    return s.toStdString();
}

juce::String fromStd(const std::string& s)
{
    return juce::String::fromUTF8(s.data(), static_cast<int>(s.size()));
}

// The user's own presets: the cabinet files of their folders and the sibling product's.
device::Cabinets::List userPresets(const device::Cabinets& cabinets)
{
    // The user's own files come first, so when the list exceeds the menu limit the sibling
    // product's presets are the first to be cut.
    auto list = cabinets.userFiles();
    auto sibling = cabinets.siblingPresetFiles();
    list.insert(list.end(), std::make_move_iterator(sibling.begin()), std::make_move_iterator(sibling.end()));
    if (list.size() > static_cast<std::size_t>(CabinetBlock::kMenuPresetLimit))
        list.resize(static_cast<std::size_t>(CabinetBlock::kMenuPresetLimit));
    return list;
}

juce::String relativeOf(const juce::File& file, const juce::File& folder)
{
    // Uses forward slashes on Windows too, so the path can be compared with the origin stored with
    // an impulse.
    return file.getRelativePathFrom(folder).replaceCharacter('\\', '/');
}

void addOrangeItem(juce::PopupMenu& menu, int id, const juce::String& text, bool ticked)
{
    juce::PopupMenu::Item item(text);
    item.setID(id).setTicked(ticked).setColour(palette::orange);
    menu.addItem(std::move(item));
}

void addOrangeSubMenu(juce::PopupMenu& menu, const juce::String& text, juce::PopupMenu sub, bool ticked)
{
    juce::PopupMenu::Item item(text);
    item.subMenu = std::make_unique<juce::PopupMenu>(std::move(sub));
    item.setTicked(ticked).setColour(palette::orange);
    menu.addItem(std::move(item));
}

// Looks through all levels: a folder that contains nothing but empty folders counts as empty.
bool holdsAFile(const device::IrLibrary::Node& node)
{
    for (const auto& child : node.children)
        if (! child.isFolder || holdsAFile(child))
            return true;
    return false;
}

// The library tree as menu entries; files are numbered in the order the walk meets them.
// Returns whether the current file lies below the node.
bool addFolderItems(juce::PopupMenu& menu, const device::IrLibrary::Node& node, const juce::File& folder,
                    const juce::String& currentFrom, std::vector<juce::File>& files)
{
    bool holdsCurrent = false;
    for (const auto& child : node.children)
    {
        if (child.isFolder)
        {
            // Leaves out folders that would open an empty submenu.
            if (! holdsAFile(child))
                continue;
            juce::PopupMenu sub;
            const bool inside = addFolderItems(sub, child, folder, currentFrom, files);
            // The submenu is ticked when the current file lies somewhere inside it, so the ticks
            // lead down to that file.
            addOrangeSubMenu(menu, child.file.getFileName(), std::move(sub), inside);
            holdsCurrent = holdsCurrent || inside;
        }
        else
        {
            // An empty currentFrom means that no user file is playing, and then nothing is ticked.
            const bool current = currentFrom.isNotEmpty() && relativeOf(child.file, folder) == currentFrom;
            // The id is taken before the file is appended, so files[id - fileBase] is the clicked
            // file. Submenus append to the same vector, which keeps the numbers unique over the
            // whole tree.
            addOrangeItem(menu, CabinetBlock::fileBase + static_cast<int>(files.size()),
                          child.file.getFileNameWithoutExtension(), current);
            files.push_back(child.file);
            holdsCurrent = holdsCurrent || current;
        }
    }
    return holdsCurrent;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

CabinetBlock::CabinetBlock(AmpProcessor& p)
    : BlockFrame("Cab", 0), processor(p),
      cabinets(device::Cabinets::forProduct(
          p.getProduct().isBass() ? device::Cabinets::kBass : device::Cabinets::kGuitar, p.getProduct().projectId))
{
    auto& tree = processor.getParameterTree();
    const bool bass = processor.getProduct().isBass();
    // The active catalogue is a process-wide pointer. It is set before refreshCabinet runs at the
    // end of the constructor, because names and sketch are built from it.
    cabir::activeCatalogueSlot() = bass ? &cabir::bassCatalogue() : &cabir::guitarCatalogue();
    CabWindow::useOurLook();
    setShowTitle(false);

    banner.attachTo(*this, [this] { return bannerText(); });
    keepLit.add(&banner);
    startTimerHz(kTimerHz);
    // Parameters are looked up by id, and a missing one leaves its attachment null. setParameter
    // ignores a null attachment, so such a control simply does nothing.
    if (auto* cabOn = tree.getParameter("cab_on"))
        attachPower(*cabOn);

    // Stays null without a cab_mix parameter. layoutBody takes a non-null rail as the sign for the
    // bass layout.
    if (bass)
        mixRail = BassRow::addTo(*this, tree);

    irSelector.setItems({{shownName, 0}});
    irSelector.fontHeight = kNameFont;
    irSelector.tracking = kNameTracking;
    irSelector.fixedColour = palette::orange;
    irSelector.onClick = [this] { showIrMenu(); };
    addAndMakeVisible(irSelector);
    // When cab_ir changes, the trim is adjusted as well, so a length chosen in milliseconds is
    // carried over to the new impulse.
    if (auto* ir = tree.getParameter("cab_ir"))
        irAttachment = std::make_unique<FrameAttachment>(*ir, [this](float) { refreshCabinet(false, true); });

    const auto builtInCount = [this] { return static_cast<int>(cabinets.builtIn().size()); };
    builtInRow.count = builtInCount();
    // Slots past the built-in ones belong to the user row, so this row then reports -1, no current
    // entry.
    builtInRow.currentIndex = [this, builtInCount]
    {
        const int c = currentSlotIndex();
        return c < builtInCount() ? c : -1;
    };
    // Passes true where a real choice in chooseCabinet passes false, and leaves the remembered
    // choice and the display as they are.
    builtInRow.onHover = [this](int i)
    {
        if (i >= 0 && i < static_cast<int>(cabinets.builtIn().size()))
            processor.requestCabSynth(cabinets.builtIn()[static_cast<std::size_t>(i)].state, true);
    };
    builtInRow.onClick = [this](int i) { selectSlot(i); };
    // Turns a slot into a row index: with 12 built-in cabinets, slot 14 is user file 2. Built-in
    // slots and "none" become negative and are reported as -1.
    userRow.currentIndex = [this, builtInCount]
    {
        const int c = currentSlotIndex() - builtInCount();
        return c < 0 ? -1 : c;
    };
    userRow.onClick = [this, builtInCount](int k) { selectSlot(builtInCount() + k); };

    builtInLeft.direction = userLeft.direction = -1;
    builtInLeft.onStep = builtInRight.onStep = [this](int step) { stepRow(false, step); };
    userLeft.onStep = userRight.onStep = [this](int step) { stepRow(true, step); };
    for (auto* c : std::initializer_list<juce::Component*>{&builtInRow, &builtInLeft, &builtInRight})
        addAndMakeVisible(*c);
    // Added hidden; rescanUserIrs shows the row as soon as the folder holds a file.
    for (auto* c : std::initializer_list<juce::Component*>{&userRow, &userLeft, &userRight})
        addChildComponent(*c);
    // Comes after the rows are wired, because it refreshes the user row and may make it visible.
    rescanUserIrs();

    waveView.accent = palette::orange;
    waveView.hpfColour = palette::violet;
    waveView.compactInfo = true;
    waveView.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    // A drag writes only the frequency; the first argument of the callback is not used.
    waveView.onHpfChanged = [this](bool, float hz) { setParameter(hpfHzAttachment.get(), hz); };
    waveView.onLpfChanged = [this](bool, float hz) { setParameter(lpfHzAttachment.get(), hz); };
    waveView.onHpfSlopeStep = [this](int steps) { stepSlope("cab_hpf_slope", steps); };
    waveView.onLpfSlopeStep = [this](int steps) { stepSlope("cab_lpf_slope", steps); };
    waveView.onTrimChanged = [this](float f) { setParameter(trimAttachment.get(), f); };
    waveView.onRightClick = [this] { showTrimMenu(); };
    // The spectra are painted as part of the wave view, so repainting that view is enough to move
    // them.
    waveView.paintOverlay = [this](juce::Graphics& g, juce::Rectangle<float> plot) { paintSpectra(g, plot); };
    addAndMakeVisible(waveView);
    addAndMakeVisible(sketch);

    // These attachments share one callback that rereads all cut and trim parameters. They send no
    // first update; the syncCutsAndTrim call at the end of the constructor does that work.
    const auto attachTo = [&tree, this](std::unique_ptr<FrameAttachment>& slot, const char* id)
    {
        if (auto* param = tree.getParameter(id))
            slot = std::make_unique<FrameAttachment>(*param, [this](float) { syncCutsAndTrim(); });
    };
    attachTo(hpfHzAttachment, "cab_hpf_hz");
    attachTo(lpfHzAttachment, "cab_lpf_hz");
    attachTo(trimAttachment, "cab_trim");
    attachTo(trimOnAttachment, "cab_trim_on");
    attachTo(hpfSlopeAttachment, "cab_hpf_slope");
    attachTo(lpfSlopeAttachment, "cab_lpf_slope");

    // Mode 1 shows the length, such as "TRIM 50", mode 2 shows manual trim, and everything else
    // reads as off.
    trimCombo.text = [this]
    {
        if (trimMode == 1)
            return "TRIM " + juce::String(juce::roundToInt(trimMs));
        return juce::String(trimMode == 2 ? "TRIM MAN" : "TRIM OFF");
    };
    trimCombo.onClick = [this] { showTrimMenu(); };
    addChildComponent(trimCombo);

    const juce::String labels[] = {"HPF", "LPF", kPhaseLabel};
    for (int i = 0; i < 3; ++i)
    {
        auto& s = switches[static_cast<std::size_t>(i)];
        s.zoneSwitch.colour = i == 1 ? palette::violet : palette::orange;
        s.label.setText(labels[i], juce::dontSendNotification);
        s.label.setFont(theme::font(12.0f));
        s.label.setColour(juce::Label::textColourId, palette::txDim);
        s.label.setJustificationType(juce::Justification::centredLeft);
        s.label.setInterceptsMouseClicks(false, false);
        if (i < 2)
        {
            addAndMakeVisible(s.zoneSwitch);
            addAndMakeVisible(s.label);
        }
        else
        {
            // The phase switch is added hidden but still keeps the state: trimMenu reads it for
            // the tick, and handleTrimMenuResult toggles it.
            addChildComponent(s.zoneSwitch);
            addChildComponent(s.label);
        }
        auto* param = tree.getParameter(kSwitchIds[i]);
        if (param == nullptr)
            continue;
        s.attachment =
            std::make_unique<FrameAttachment>(*param,
                                              [this, i](float v)
                                              {
                                                  switches[static_cast<std::size_t>(i)].zoneSwitch.setOn(v > 0.5f);
                                                  syncCutsAndTrim();
                                              });
        // Finds the attachment by index when called, so a switch whose attachment has been
        // released does nothing.
        s.zoneSwitch.onChange = [this, i](bool isOn)
        {
            if (auto* a = switches[static_cast<std::size_t>(i)].attachment.get())
                a->setValueAsCompleteGesture(isOn ? 1.0f : 0.0f);
        };
        // Sent after both directions are connected, so the switch starts from the parameter's
        // present value.
        s.attachment->sendInitialUpdate();
    }

    // Forced, so the display is built whatever lastKey holds. The trim is not adjusted, so opening
    // the panel does not overwrite a stored cab_trim.
    refreshCabinet(true, false);
    syncCutsAndTrim();
}

CabinetBlock::~CabinetBlock()
{
    // The timer and the attachments have callbacks that use this block and its views, so they are
    // stopped here, before the members are destroyed.
    stopTimer();
    for (auto& s : switches)
        s.attachment.reset();
    irAttachment.reset();
    hpfHzAttachment.reset();
    lpfHzAttachment.reset();
    trimAttachment.reset();
    trimOnAttachment.reset();
    hpfSlopeAttachment.reset();
    lpfSlopeAttachment.reset();
}

std::unique_ptr<GuardRail> CabinetBlock::BassRow::addTo(CabinetBlock& block, juce::AudioProcessorValueTreeState& tree)
{
    auto* mix = tree.getParameter("cab_mix");
    if (mix == nullptr)
        return nullptr;
    auto rail = std::make_unique<GuardRail>(*mix, 0.0f, 100.0f);
    rail->label = "MIX";
    rail->formatter = [](float v) { return juce::String(juce::roundToInt(v)) + "%"; };
    rail->setTooltip("MIX: WET/DRY");
    block.addAndMakeVisible(*rail);
    return rail;
}

juce::File CabinetBlock::irFolder() const
{
    return folders::userIrFolder(processor.getProduct().projectId);
}

juce::String CabinetBlock::bannerText() const
{
    const auto missing = processor.currentCabIr().missingName;
    if (missing.isEmpty())
        return {};
    return ui::MissingFileBanner::textFor(missing, "cabinet");
}

CabinetBlock::Step& CabinetBlock::getStep(int row, int direction)
{
    // Row 0 is the built-in row and every other number the user row; a negative direction means
    // the left arrow, zero or more the right one.
    if (row == 0)
        return direction < 0 ? builtInLeft : builtInRight;
    return direction < 0 ? userLeft : userRight;
}

// ---------------------------------------------------------------------------------------------
// Parameters

float CabinetBlock::plainOf(const char* id, float fallback) const
{
    // Parameters store a normalised 0 to 1 value; this returns it in the parameter's own unit, or
    // the fallback if the id is unknown.
    auto* param = processor.getParameterTree().getParameter(id);
    return param != nullptr ? param->convertFrom0to1(param->getValue()) : fallback;
}

// Expects the value in the parameter's own unit, not normalised.
void CabinetBlock::setParameter(FrameAttachment* attachment, float plainValue)
{
    if (attachment != nullptr)
        attachment->setValueAsCompleteGesture(plainValue);
}

void CabinetBlock::stepSlope(const char* id, int steps)
{
    // Only two ids are expected; everything but the high-pass id is taken as the low-pass slope.
    auto* attachment = std::string_view(id) == "cab_hpf_slope" ? hpfSlopeAttachment.get() : lpfSlopeAttachment.get();
    // The slope parameters hold an index into kSlopes. Rounding and clamping keep it inside the
    // table before the step is added.
    const int current = std::clamp(juce::roundToInt(plainOf(id, 1.0f)), 0, static_cast<int>(kSlopes.size()) - 1);
    // Stops at the ends instead of wrapping: index 0 with a step of -1 stays 0.
    const int next = std::clamp(current + steps, 0, static_cast<int>(kSlopes.size()) - 1);
    setParameter(attachment, static_cast<float>(next));
}

// ---------------------------------------------------------------------------------------------
// What is shown

juce::String CabinetBlock::composedName(const cabir::State& state) const
{
    using cabir::Catalogue;
    // Builds a name for a cabinet that matches no preset: the box label, then the back and speaker
    // if they differ from the box's defaults, then wall, cone and room, and last the microphones
    // that are switched on.
    const auto* catalogue = cabir::activeCatalogue();
    const int box = Catalogue::indexOfBox(state.box);
    // A box the catalogue does not know is shown by its raw id, and its back and speaker are left
    // out because there are no defaults to compare with.
    auto name = box < 0 ? state.box : Catalogue::boxLabel(box);
    if (box >= 0)
    {
        const int back = static_cast<int>(state.back);
        // kBackNames is indexed by the numeric back, so its order has to stay closed, ported,
        // open, half. A negative back stands for the box's own and adds nothing.
        if (back >= 0 && back < kBackNames.size() && back != Catalogue::defaultBack(box))
            name.append(" ").append(toStd(kBackNames[back]));
        // The speaker label is used only if the index fits voiceLabels too, as ids and labels are
        // separate lists.
        const int speaker = Catalogue::indexOf(catalogue->voiceIds, state.speaker);
        if (speaker >= 0 && speaker != Catalogue::defaultSpeaker(box) &&
            speaker < static_cast<int>(catalogue->voiceLabels.size()))
            name.append(" ").append(catalogue->voiceLabels[static_cast<std::size_t>(speaker)]);
    }
    if (state.wall)
        name += " WALL";
    if (! state.cone.empty())
        name.append(" ").append(Catalogue::upper(state.cone));
    const int room = Catalogue::indexOf(catalogue->roomIds, state.room);
    if (room >= 0 && room < static_cast<int>(catalogue->roomLabels.size()))
        name.append(" ").append(catalogue->roomLabels[static_cast<std::size_t>(room)]);
    name += " \xc2\xb7 ";
    if (state.micA.on)
        name += Catalogue::micLabel(box, state.micA);
    if (state.micA.on && state.micB.on)
        name += "+";
    if (state.micB.on)
        name += Catalogue::micLabel(box, state.micB);
    return fromStd(name);
}

void CabinetBlock::updateSketch(const std::optional<cabir::State>& state)
{
    if (state.has_value())
    {
        sketch.box = cabir::Catalogue::indexOfBox(state->box);
        sketch.view = cabir::CabPicker::View::of(*state, *cabir::activeCatalogue());
    }
    else
    {
        // paintSketch draws nothing for box -1, so this clears the picture.
        sketch.box = -1;
        sketch.view = {};
    }
    sketch.repaint();
}

void CabinetBlock::loadWave(const CabIrSource& source)
{
    // Bytes from the bank come first; the factory index counts only when there are none.
    if (source.bankBytes != nullptr)
    {
        waveView.loadFromMemory(source.bankBytes->getData(), source.bankBytes->getSize());
        return;
    }
    const auto builtIn = AmpProcessor::builtInIrFor(processor.getProduct(), source.factoryIndex);
    waveView.loadFromMemory(builtIn.data, builtIn.size);
}

// Rebuilds name, sketch, wave and trim display from the processor's current source. Without force
// it returns early while the source is unchanged, which makes it cheap enough for each timer tick.
// adjustTrim allows it to write cab_trim, so only callers that follow a change of impulse should
// pass true.
void CabinetBlock::refreshCabinet(bool force, bool adjustTrim)
{
    const auto source = processor.currentCabIr();
    // The name is part of the key, so the same impulse under another name still refreshes the
    // title.
    const auto key = source.key() + "|" + source.name;
    if (! force && key == lastKey)
        return;
    lastKey = key;
    const auto state = AmpProcessor::cabStateFor(source);

    juce::String name = "NO IR";
    const auto& names = device::builtInIrNames();
    // Every built-in impulse is a guitar cabinet.
    if (source.bankBytes != nullptr)
        name = source.name;
    else if (source.factoryIndex >= 0 && source.factoryIndex < names.size() && ! processor.getProduct().isBass())
        name = names[source.factoryIndex];
    // A missing file outranks everything else: its name is shown even if a state is present.
    if (source.missingName.isNotEmpty())
    {
        name = source.missingName;
    }
    else if (state.has_value())
    {
        // Several lists may hold cabinets with the same state. The entry the user picked is
        // therefore tried first, and only if it no longer fits are the lists searched in order.
        const auto& builtIn = cabinets.builtIn();
        const auto& user = cabinets.builderPresets();
        juce::String found;
        // The remembered index counts only while it is in range and its cabinet still equals the
        // playing state; after an outside change it falls through to the search.
        const auto remembered = [&](const device::Cabinets::List& list)
        {
            if (chosenIndex >= 0 && chosenIndex < static_cast<int>(list.size()) &&
                list[static_cast<std::size_t>(chosenIndex)].matches(*state))
                found = list[static_cast<std::size_t>(chosenIndex)].name;
        };
        // presetsRead saves a second userPresets call when the remembered preset turned out not to
        // match.
        device::Cabinets::List presets;
        bool presetsRead = false;
        if (chosenKind == 1)
            remembered(builtIn);
        else if (chosenKind == 2)
            remembered(user);
        else if (chosenKind == 3)
        {
            presets = userPresets(cabinets);
            presetsRead = true;
            // Presets are recognised by path and not by index, because the list is built anew from
            // files and its order may have shifted.
            for (const auto& c : presets)
                if (c.file.getFullPathName() == chosenOrigin && c.matches(*state))
                {
                    found = c.name;
                    break;
                }
        }
        const auto firstMatch = [&](const device::Cabinets::List& list)
        {
            for (const auto& c : list)
                if (c.matches(*state))
                {
                    found = c.name;
                    return;
                }
        };
        // Built-in cabinets win over builder cabinets, and those over the user's presets. Without
        // a match the name is composed from the state.
        if (found.isEmpty())
            firstMatch(builtIn);
        if (found.isEmpty())
            firstMatch(user);
        if (found.isEmpty())
        {
            if (! presetsRead)
                presets = userPresets(cabinets);
            firstMatch(presets);
        }
        name = found.isNotEmpty() ? found : composedName(*state);
    }

    builtInRow.refreshCurrent();
    userRow.refreshCurrent();
    shownName = name;
    irSelector.setItems({{name, 0}});
    irSelector.repaint();
    // With a missing file the sketch is cleared, even if a state exists.
    updateSketch(source.missingName.isEmpty() ? state : std::nullopt);
    // Has to come before the length is read below, since the trim is worked out against the newly
    // loaded wave.
    loadWave(source);

    const double length = waveView.getLengthMs();
    // cab_trim is a fraction of the impulse, so keeping 50 ms needs a new value for each length:
    // 50 / 200 = 0.25 for a 200 ms impulse, while 50 / 40 = 1.25 is clamped to 1. Manual trim
    // keeps its fraction.
    if (adjustTrim && trimMode == 1 && length > 0.0)
        setParameter(trimAttachment.get(), static_cast<float>(std::clamp(trimMs / length, 0.001, 1.0)));
    syncCutsAndTrim();
    // The selector is as wide as the name, so a new name needs a new layout.
    resized();
}

// Copies the cut and trim parameters into the wave view and derives trimMode: 0 off, 1 a length in
// milliseconds, 2 manual. The parameters hold only an on switch and a fraction, so the mode is
// rebuilt from them, except while the trim menu is setting it.
void CabinetBlock::syncCutsAndTrim()
{
    const double length = waveView.getLengthMs();
    waveView.filtersShown = true;
    waveView.hpfOn = plainOf("cab_hpf_on", 0.0f) > 0.5f;
    // The fallback is the value already shown, so a missing parameter leaves the view unchanged.
    waveView.hpfHz = plainOf("cab_hpf_hz", waveView.hpfHz);
    waveView.hpfMinHz = 0.0f;
    waveView.hpfMaxHz = kHpfDragMax;
    waveView.lpfOn = plainOf("cab_lpf_on", 0.0f) > 0.5f;
    waveView.lpfHz = plainOf("cab_lpf_hz", waveView.lpfHz);
    waveView.lpfMinHz = kLpfDragMin;
    waveView.lpfMaxHz = kLpfDragMax;
    const auto slopeOf = [this](const char* id)
    {
        const int i = std::clamp(juce::roundToInt(plainOf(id, 1.0f)), 0, static_cast<int>(kSlopes.size()) - 1);
        return kSlopes[static_cast<std::size_t>(i)];
    };
    waveView.hpfSlope = slopeOf("cab_hpf_slope");
    waveView.lpfSlope = slopeOf("cab_lpf_slope");

    const float trim = plainOf("cab_trim", 1.0f);
    const auto minimum = length > 0.0 ? static_cast<float>(std::max(0.0001, 2.0 / length)) : 0.001f;
    waveView.trimFraction = std::clamp(trim, minimum, 1.0f);

    const bool trimOn = plainOf("cab_trim_on", 0.0f) >= 0.5f;
    // handleTrimMenuResult writes several parameters, and each may call back here. Without this
    // check, a call made between its writes could read the old on switch and undo the mode just
    // chosen.
    if (! inTrimMenu)
    {
        // lastKey is the impulse key, a bar and the name, so the part before the bar tells which
        // impulse the wave view holds. If the processor has moved on, the length is still the old
        // one and would give wrong milliseconds.
        const bool sameImpulse = lastKey.upToFirstOccurrenceOf("|", false, false) == processor.currentCabIr().key();
        if (! trimOn)
        {
            trimMode = 0;
        }
        else if (length > 0.0 && sameImpulse && trimMode != 2)
        {
            double t = trim * length;
            // Keeps trimMs if the fraction still stands for it within 1 ms. The min covers short
            // impulses: 200 ms on a 120 ms impulse is stored as fraction 1, so t = 120 equals
            // min(120, 200), and the 200 survives for the next longer impulse.
            if (! (trimMode == 1 && std::abs(t - std::min(length, trimMs)) < kSnapMs))
            {
                // Moves a value close to one of the menu's lengths onto it, so the entry can be
                // ticked: with a mark at 50, t = 49.6 becomes 50. Other lengths are kept as they
                // are.
                for (const double mark : kTrimLengthsMs)
                    if (std::abs(t - mark) <= kSnapMs)
                    {
                        t = mark;
                        break;
                    }
                trimMs = t;
                trimMode = 1;
            }
        }
    }
    // Zooms only at the change from off to on. While no wave is loaded trimWasOn is left alone, so
    // the zoom can still follow once there is a length.
    if (length > 0.0)
    {
        if (trimOn && ! trimWasOn && ! inTrimMenu)
            waveView.zoomToTrim();
        trimWasOn = trimOn;
    }
    waveView.trimShown = trimOn;
    waveView.trimEditable = trimMode == 2;
    const bool overlay = waveView.filtersShown && (waveView.hpfOn || waveView.lpfOn);
    waveView.setMouseCursor(trimMode == 2 || overlay ? juce::MouseCursor::PointingHandCursor
                                                     : juce::MouseCursor::NormalCursor);
    waveView.repaint();
    trimCombo.repaint();
}

// ---------------------------------------------------------------------------------------------
// Timer and painting

void CabinetBlock::timerCallback()
{
    // Picks up changes made outside this block. adjustTrim is false, so polling does not write
    // cab_trim.
    refreshCabinet(false, false);
    waveView.setVisible(processor.currentCabIr().missingName.isEmpty());
    banner.refresh();
    // The countdown runs only while the block is showing, because the && skips the decrement
    // otherwise. The folder is read again once it reaches zero.
    if (isShowing() && --rescanCountdown <= 0)
    {
        rescanCountdown = kRescanTicks;
        rescanUserIrs();
    }
    // No analysis is done while the block is off or the wave view is hidden, as nothing would be
    // seen.
    if (! isOn() || ! waveView.isShowing())
        return;
    const AmpProcessor::Spectrum feeds[] = {AmpProcessor::preCabSpectrum, AmpProcessor::postCabSpectrum};
    for (std::size_t i = 0; i < spectra.size(); ++i)
    {
        // Created on the first tick that needs it; paintSpectra skips entries that are still null.
        if (spectra[i] == nullptr)
            spectra[i] = std::make_unique<Spectrum>();
        auto& tap = *spectra[i];
        auto& feed = processor.spectrum(feeds[i]);
        if (feed.frameReady() && feed.takeFrame(tap.frame(), Spectrum::kMaxSize) > 0)
        {
            tap.newData = true;
            tap.analyseFrame(kSpectrumOrder);
        }
        else
        {
            // Without a new frame the peaks sink step by step, so the curve falls when the sound
            // stops instead of freezing.
            tap.decayPeaks();
        }
    }
    waveView.repaint();
}

void CabinetBlock::paintSpectra(juce::Graphics& g, juce::Rectangle<float> plot)
{
    if (! prefs::showSpectra(processor.getProduct()).load() || plot.getWidth() < 1.0f || plot.getHeight() < 1.0f)
        return;
    // The processor reports a rate of 0 before it is prepared; the floor keeps binHz above zero,
    // which is a divisor below.
    const double rate = std::max(processor.getSampleRate(), kMinSpectrumRate);
    const SpectrumFrame axis{plot.getWidth()};
    // About one point per pixel, within limits: a plot 100 pixels wide still gets 256 points, and
    // one 1500 wide gets 900.
    const int points = std::clamp(juce::roundToInt(plot.getWidth()), kMinSpectrumPoints, kMaxSpectrumPoints);
    struct Style
    {
        juce::Colour colour;
        float fillTop, fillBottom, stroke;
    };
    const Style styles[] = {{palette::spectrum, 0.14f, 0.02f, 0.3f}, {palette::orange, 0.18f, 0.02f, 0.55f}};
    for (std::size_t s = 0; s < spectra.size(); ++s)
    {
        if (spectra[s] == nullptr || spectra[s]->binCount() < 2)
            continue;
        const auto& tap = *spectra[s];
        const int bins = tap.binCount();
        const double binHz = rate / static_cast<double>(tap.currentSize());
        const float* db = tap.smoothed();
        juce::Path curve;
        for (int p = 0; p < points; ++p)
        {
            // Spreads the points over the whole width: the first is at 0 and the last exactly at
            // the right edge.
            const float column = static_cast<float>(p) * plot.getWidth() / static_cast<float>(points - 1);
            const double hz = axis.hzAt(column);
            float level = Spectrum::kFloorDb;
            if (hz < rate / 2.0)
            {
                // lo and hi lie half a point to either side, so neighbouring points cover the
                // frequency axis without gaps.
                const double lo = axis.hzAt(column - 0.5f * plot.getWidth() / static_cast<float>(points - 1));
                const double hi = axis.hzAt(column + 0.5f * plot.getWidth() / static_cast<float>(points - 1));
                const int k0 = std::clamp(static_cast<int>(std::ceil(lo / binHz)), 0, bins - 1);
                const int k1 = std::clamp(static_cast<int>(std::floor(hi / binHz)), 0, bins - 1);
                // If the point spans several bins, the loudest one counts, so a narrow peak is not
                // lost: 100.3 to 104.8 takes bins 101 to 104. At low frequencies a point may fall
                // between bins: 10.2 to 10.9 gives k0 = 11 and k1 = 10, and the level is
                // interpolated.
                if (k1 > k0)
                {
                    level = *std::max_element(db + k0, db + k1 + 1);
                }
                else
                {
                    const double at = std::clamp(hz / binHz, 0.0, static_cast<double>(bins - 1));
                    // Stops at the last but one bin, so db[k + 1] stays inside the array; the
                    // check for at least two bins above makes this possible.
                    const int k = std::min(static_cast<int>(at), bins - 2);
                    const auto frac = static_cast<float>(at - k);
                    level = db[k] + (db[k + 1] - db[k]) * frac;
                }
                // Tilts the display around 1 kHz: 2 kHz is raised by 4.5 dB and 500 Hz lowered by
                // 4.5 dB.
                level += kTiltDbPerOctave * static_cast<float>(std::log2(hz / 1000.0));
            }
            // 0 dB lies at the top edge and -90 dB at the bottom, so -45 dB falls in the middle.
            // Points at or above half the sample rate have no data and go to the bottom.
            const float y = hz < rate / 2.0
                                ? plot.getY() + std::clamp(-level / kSpectrumRangeDb, 0.0f, 1.0f) * plot.getHeight()
                                : plot.getBottom();
            const float x = plot.getX() + column;
            if (p == 0)
                curve.startNewSubPath(x, y);
            else
                curve.lineTo(x, y);
        }
        // The area is closed on a copy, so the stroke below follows only the curve and not the
        // sides and base of the plot.
        auto fill = curve;
        fill.lineTo(plot.getRight(), plot.getBottom());
        fill.lineTo(plot.getX(), plot.getBottom());
        fill.closeSubPath();
        const auto& look = styles[s];
        g.setGradientFill(juce::ColourGradient(look.colour.withAlpha(look.fillTop), 0.0f, plot.getY(),
                                               look.colour.withAlpha(look.fillBottom), 0.0f, plot.getBottom(), false));
        g.fillPath(fill);
        g.setColour(look.colour.withAlpha(look.stroke));
        g.strokePath(curve, juce::PathStrokeType(1.0f));
    }
}

// Runs after the children have painted, because they would otherwise cover the frame that marks a
// file being dragged over the block.
void CabinetBlock::paintOverChildren(juce::Graphics& g)
{
    if (! dragOver)
        return;
    g.setColour(palette::orange);
    g.drawRoundedRectangle(getLocalBounds().toFloat().reduced(1.5f), 6.0f, 2.0f);
}

void CabinetBlock::Sketch::paint(juce::Graphics& g)
{
    cabir::CabPicker::paintSketch(g, getLocalBounds(), box, view);
}

// ---------------------------------------------------------------------------------------------
// Layout

juce::Rectangle<int> CabinetBlock::titleBounds() const
{
    return selectorBounds;
}

// Cuts the body from the outside inwards: mix rail, bottom row, the user row if visible, and the
// rest for wave and sketch. The order matters, since each cut shrinks the rectangle for the next
// one.
void CabinetBlock::layoutBody(juce::Rectangle<int> body)
{
    wide = body.getWidth() >= kWideWidth;

    const auto strip = headerSlot();
    // A long name is limited to the header strip instead of running past it.
    const int selectorWidth = std::min(irSelector.preferredWidth(), strip.getWidth());
    selectorBounds = strip.withSizeKeepingCentre(std::max(selectorWidth, 0), strip.getHeight());
    irSelector.setBounds(selectorBounds);
    headerGap = selectorBounds;

    if (mixRail != nullptr)
    {
        mixRail->setBounds(body.removeFromRight(kMixRailWidth));
        body.removeFromRight(kRowGap);
    }

    auto bottom = body.removeFromBottom(std::min(body.getHeight(), kRowHeight));
    body.removeFromBottom(std::min(body.getHeight(), kRowGap));
    if (userRow.isVisible())
    {
        auto row = body.removeFromBottom(std::min(body.getHeight(), kRowHeight));
        body.removeFromBottom(std::min(body.getHeight(), kRowGap));
        if (mixRail == nullptr)
            row = row.withTrimmedLeft(8).withTrimmedRight(8);
        userLeft.setBounds(row.removeFromLeft(kArrowWidth));
        userRight.setBounds(row.removeFromRight(kArrowWidth));
        userRow.setBounds(row);
    }

    const bool bass = mixRail != nullptr;
    auto& hpf = switches[0];
    auto& lpf = switches[1];
    const int switchY = bottom.getCentreY() - kSwitchHeight / 2;
    // The space left between the two cut switches; the narrow layout drops the labels to make it
    // larger.
    juce::Rectangle<int> between;
    if (wide)
    {
        hpf.zoneSwitch.setBounds(bottom.getX(), switchY, kSwitchWidth, kSwitchHeight);
        hpf.label.setBounds(hpf.zoneSwitch.getRight() + kLabelGap, bottom.getY(), kLabelWidth, bottom.getHeight());
        const int right = bottom.getRight() - kRightSwitchArea;
        lpf.zoneSwitch.setBounds(right, switchY, kSwitchWidth, kSwitchHeight);
        lpf.label.setBounds(lpf.zoneSwitch.getRight() + kLabelGap, bottom.getY(), kLabelWidth, bottom.getHeight());
        between = bottom.withLeft(hpf.label.getRight()).withRight(right);
    }
    else
    {
        hpf.zoneSwitch.setBounds(bottom.getX(), switchY, kSwitchWidth, kSwitchHeight);
        lpf.zoneSwitch.setBounds(bottom.getRight() - kSwitchWidth, switchY, kSwitchWidth, kSwitchHeight);
        between = bottom.withLeft(hpf.zoneSwitch.getRight()).withRight(lpf.zoneSwitch.getX());
    }
    // The bass layout hides both switches and their labels and gives the whole bottom row to the
    // cabinet slots.
    for (auto* s : {&hpf, &lpf})
    {
        s->label.setVisible(wide && ! bass);
        s->zoneSwitch.setVisible(! bass);
    }
    // In the narrow layout the tooltip takes the place of the hidden label.
    hpf.zoneSwitch.setTooltip(wide ? juce::String() : juce::String("HPF"));
    lpf.zoneSwitch.setTooltip(wide ? juce::String() : juce::String("LPF"));
    trimCombo.setBounds(
        between.withSizeKeepingCentre(std::min(kTrimComboWidth, std::max(between.getWidth(), 0)), between.getHeight()));

    auto row = bass ? bottom : between.withTrimmedLeft(8).withTrimmedRight(16);
    // The trims for guitar can exceed a very narrow gap, and the arrows below take their share
    // from this width.
    if (row.getWidth() < 0)
        row.setWidth(0);
    builtInLeft.setBounds(row.removeFromLeft(std::min(kArrowWidth, row.getWidth())));
    builtInRight.setBounds(row.removeFromRight(std::min(kArrowWidth, row.getWidth())));
    builtInRow.setBounds(row);

    // Both get the same bounds; the sketch was added later and therefore paints over the wave.
    waveView.setBounds(body);
    sketch.setBounds(body);
}

// ---------------------------------------------------------------------------------------------
// The small controls

void CabinetBlock::Step::paint(juce::Graphics& g)
{
    const auto c = getLocalBounds().toFloat().getCentre();
    // The sign of direction mirrors the triangle: its tip lies at c.x + e and its base at c.x - e,
    // so -1 points left.
    const float e = static_cast<float>(direction) * 2.5f;
    juce::Path triangle;
    triangle.addTriangle(c.x + e, c.y, c.x - e, c.y - 4.5f, c.x - e, c.y + 4.5f);
    g.setColour(isMouseOver() ? palette::orange : palette::txDim);
    g.fillPath(triangle);
}

void CabinetBlock::Step::mouseDown(const juce::MouseEvent&)
{
    if (onStep)
        onStep(direction);
}

void CabinetBlock::TrimCombo::paint(juce::Graphics& g)
{
    if (! text)
        return;
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    g.setColour(palette::txDim);
    theme::drawTracked(g, text(), {0.0f, 0.0f, std::max(w - 11.0f, 0.0f), h}, theme::font(12.0f), 0.04f,
                       juce::Justification::centredLeft);
    const float c = h / 2.0f - 1.0f;
    juce::Path chevron;
    chevron.startNewSubPath(w - 12.0f, c);
    chevron.lineTo(w - 9.0f, c + 3.0f);
    chevron.lineTo(w - 6.0f, c);
    g.strokePath(chevron, juce::PathStrokeType(1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void CabinetBlock::TrimCombo::mouseDown(const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void CabinetBlock::NameSelector::mouseDown(const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

juce::PopupMenu CabinetBlock::trimMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader("TRIM");
    menu.addItem(trimOffId, "OFF", true, trimMode == 0);
    menu.addItem(trimManualId, "MANUAL", true, trimMode == 2);
    menu.addSeparator();
    // Matched with kTrimLengthsMs by position, so the two lists have to change together.
    const char* texts[] = {"25 MS", "50 MS - DRY", "100 MS", "200 MS - WET", "500 MS"};
    const double length = waveView.getLengthMs();
    for (std::size_t i = 0; i < kTrimLengthsMs.size(); ++i)
    {
        const double ms = kTrimLengthsMs[i];
        // Ids start at 2 and are turned back into an index with id - 2. A length is offered only
        // if it is below 90 percent of the impulse: with 100 ms, 50 is allowed, but 100 is not, as
        // 90 > 100 fails.
        menu.addItem(static_cast<int>(i) + 2, texts[i], length * 0.9 > ms,
                     trimMode == 1 && juce::approximatelyEqual(trimMs, ms));
    }
    menu.addSeparator();
    menu.addItem(trimPhaseId, kPhaseLabel + " INVERT PHASE", true, switches[2].zoneSwitch.isOn());
    return menu;
}

void CabinetBlock::showTrimMenu()
{
    // The result arrives after this function has returned, and the block may have been deleted by
    // then; the pointer turns null in that case. An id of 0 means the menu was closed without a
    // choice.
    juce::Component::SafePointer<CabinetBlock> safe(this);
    onfirst::show(trimMenu(), this, juce::PopupMenu::Options(),
                  [safe](int id)
                  {
                      if (safe != nullptr && id > 0)
                          safe->handleTrimMenuResult(id);
                  });
}

void CabinetBlock::handleTrimMenuResult(int id)
{
    // Handled first, because the phase has its own switch and takes no part in the trim modes.
    if (id == trimPhaseId)
    {
        switches[2].zoneSwitch.toggle();
        return;
    }
    if (id < trimOffId || id > trimManualId)
        return;
    {
        // Holds syncCutsAndTrim back from deriving the mode until the block ends, and resets the
        // flag on the way out.
        const juce::ScopedValueSetter<bool> inside(inTrimMenu, true);
        if (id == trimOffId)
        {
            trimMode = 0;
            waveView.setViewLength(0.0);
            waveView.repaint();
            setParameter(trimOnAttachment.get(), 0.0f);
        }
        else if (id == trimManualId)
        {
            trimMode = 2;
            waveView.zoomToTrim();
            setParameter(trimOnAttachment.get(), 1.0f);
        }
        else
        {
            // Id 3 is entry 1 of the table. The chosen length is written as a fraction: 50 ms of a
            // 400 ms impulse gives 0.125.
            const double ms = kTrimLengthsMs[static_cast<std::size_t>(id - 2)];
            trimMode = 1;
            trimMs = ms;
            const double length = waveView.getLengthMs();
            if (length > 0.0)
                setParameter(trimAttachment.get(), static_cast<float>(std::clamp(ms / length, 0.001, 1.0)));
            waveView.zoomToTrim();
            setParameter(trimOnAttachment.get(), 1.0f);
        }
        // Still inside the guarded scope, so the view is updated while the mode chosen above stays
        // in force.
        syncCutsAndTrim();
    }
}

// ---------------------------------------------------------------------------------------------
// Choosing an impulse

void CabinetBlock::rescanUserIrs()
{
    const auto files = device::IrLibrary::allFiles(irFolder());
    std::vector<juce::File> list(files.begin(), files.end());
    // Noted before the list is replaced, to see below whether the row has to appear or disappear.
    const bool hadFiles = ! userIrs.empty();
    if (list != userIrs)
    {
        userIrs = std::move(list);
        userRow.count = static_cast<int>(userIrs.size());
    }
    userRow.refreshCurrent();
    userRow.repaint();
    const bool hasFiles = ! userIrs.empty();
    // The user row takes its height from the wave view, so a new layout is needed when its
    // visibility changes, but not at every scan.
    if (hasFiles != hadFiles || userRow.isVisible() != hasFiles)
    {
        for (auto* c : std::initializer_list<juce::Component*>{&userRow, &userLeft, &userRight})
            c->setVisible(hasFiles);
        resized();
    }
}

// Returns the slot being played: a built-in cabinet's index, or the built-in count plus the index
// of a user file. -1 means neither, as with a builder cabinet or a preset that equals no built-in
// one.
int CabinetBlock::currentSlotIndex() const
{
    const auto source = processor.currentCabIr();
    if (const auto state = AmpProcessor::cabStateFor(source))
    {
        const auto& builtIn = cabinets.builtIn();
        const auto& user = cabinets.builderPresets();
        if (chosenKind == 1 && chosenIndex >= 0 && chosenIndex < static_cast<int>(builtIn.size()) &&
            builtIn[static_cast<std::size_t>(chosenIndex)].matches(*state))
            return chosenIndex;
        // A builder cabinet may equal a built-in one. If the user picked it from the builder list,
        // no built-in slot should light up.
        if (chosenKind == 2 && chosenIndex >= 0 && chosenIndex < static_cast<int>(user.size()) &&
            user[static_cast<std::size_t>(chosenIndex)].matches(*state))
            return -1;
        return cabinets.indexOfBuiltIn(*state);
    }
    if (source.bankBytes != nullptr)
    {
        // The origin is only compared with the library's own files, never opened.
        const auto folder = irFolder();
        // A user impulse is identified by its path relative to the folder, the same form that
        // addFolderItems compares for its tick.
        for (std::size_t k = 0; k < userIrs.size(); ++k)
            if (relativeOf(userIrs[k], folder) == source.from)
                return static_cast<int>(cabinets.builtIn().size() + k);
    }
    return -1;
}

// kind is 1 for a built-in cabinet, 2 for a builder cabinet and 3 for a preset file. index applies
// to the first two, origin, a full path, to the third.
void CabinetBlock::chooseCabinet(int kind, int index, const juce::String& origin, const cabir::State& state)
{
    chosenKind = kind;
    chosenIndex = index;
    chosenOrigin = origin;
    processor.requestCabSynth(state, false);
    // The choice is stored before this call, because the name is looked up from it. Forced, as two
    // entries with the same state may give the same key and the name would otherwise stay.
    refreshCabinet(true, false);
}

void CabinetBlock::selectSlot(int index)
{
    if (index < 0)
        return;
    const auto& builtIn = cabinets.builtIn();
    const int n = static_cast<int>(builtIn.size());
    if (index < n)
    {
        chooseCabinet(1, index, {}, builtIn[static_cast<std::size_t>(index)].state);
        return;
    }
    // Slots after the built-in ones count through userIrs; an index past its end is ignored.
    const auto k = static_cast<std::size_t>(index - n);
    if (k >= userIrs.size())
        return;
    loadUserIr(userIrs[k]);
    // Does nothing if loading failed, since the source and its key are then unchanged.
    refreshCabinet(false, true);
}

void CabinetBlock::stepRow(bool user, int step)
{
    // Files may have been added or removed since the last scan, and the step should count the
    // present ones.
    rescanUserIrs();
    const int builtInCount = static_cast<int>(cabinets.builtIn().size());
    const int n = user ? static_cast<int>(userIrs.size()) : builtInCount;
    if (n == 0)
        return;
    // Index within the row that is being stepped; it falls outside 0 to n - 1 if the current slot
    // belongs to the other row or there is none.
    const int c = currentSlotIndex() - (user ? builtInCount : 0);
    // From outside the row, a step forward enters at the first entry and a step back at the last.
    // Inside it wraps: with n = 5, 4 + 1 gives 0, and 0 - 1 gives (5 - 1) % 5 = 4. Adding n is
    // needed because % keeps the minus sign.
    const int target = c < 0 || c >= n ? (step < 0 ? n - 1 : 0) : (n + (c + step) % n) % n;
    selectSlot(user ? builtInCount + target : target);
}

void CabinetBlock::stepSlot(int step)
{
    // Stays in the row of the current slot; with no current slot, -1, it steps the built-in row.
    stepRow(currentSlotIndex() >= static_cast<int>(cabinets.builtIn().size()), step);
}

// Checks a file in stages and puts its bytes into the processor's bank. On failure it returns
// false, leaves the playing impulse alone and puts the reason into refusal; success clears that
// text.
bool CabinetBlock::loadUserIr(const juce::File& file)
{
    const auto name =
        juce::String::fromUTF8("\xe2\x80\x9c") + file.getFileName() + juce::String::fromUTF8("\xe2\x80\x9d");
    juce::MemoryBlock bytes;
    // The size is checked before reading, so an oversized file is not loaded into memory.
    if (! isRegularFile(file) || file.getSize() > IrImport::kMaxFileBytes)
    {
        refusal = name + " is not a file of at most 8 MiB.";
        return false;
    }
    if (! IrImport::readWhole(file, bytes))
    {
        refusal = name + " could not be read.";
        return false;
    }
    // Decoded only as a test; the bank receives the file's original bytes.
    if (core::CabIr::decodeFile(bytes.getData(), bytes.getSize()) == nullptr)
    {
        refusal = name + " is not a WAV or AIFF impulse this program can play.";
        return false;
    }
    // bytes is moved away here and must not be used afterwards. An empty key means the bank did
    // not take it.
    const auto key = processor.irBank().add(std::move(bytes));
    if (key.isEmpty())
    {
        refusal = name + " does not fit into the impulse bank.";
        return false;
    }
    // A ValueTree copy refers to the same shared data, so setting properties on it changes the
    // processor's own state.
    auto state = processor.getParameterTree().state;
    AmpProcessor::setCabIrProperties(state, file, irFolder(), key);
    // The impulse is not a parameter, so the host has to be told that the saved state has changed.
    processor.updateHostDisplay(juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));
    refusal.clear();
    return true;
}

// Builds the menu and fills userIrs and, if given, presets with the entries behind its ids. The
// caller must resolve a result with these same lists, since ids are only offsets into them.
juce::PopupMenu CabinetBlock::irMenu(const AmpProcessor& processor, std::vector<juce::File>& userIrs,
                                     std::vector<device::Cabinets::Cabinet>* presets)
{
    const auto& product = processor.getProduct();
    const auto& cabinets = device::Cabinets::forProduct(
        product.isBass() ? device::Cabinets::kBass : device::Cabinets::kGuitar, product.projectId);
    const auto source = processor.currentCabIr();
    const auto state = AmpProcessor::cabStateFor(source);

    juce::PopupMenu menu;
    // The tick follows the playing state alone, not the remembered choice.
    const int ticked = state.has_value() ? cabinets.indexOfBuiltIn(*state) : -1;
    const auto& builtIn = cabinets.builtIn();
    for (std::size_t i = 0; i < builtIn.size(); ++i)
        addOrangeItem(menu, builtInBase + static_cast<int>(i), builtIn[i].name, static_cast<int>(i) == ticked);

    // The builder's cabinets by group, the plain boxes of "Typical" left out.
    const auto& user = cabinets.builderPresets();
    // Sorts indices and not the cabinets, so an id minus userCabinetBase still points into
    // builderPresets.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < user.size(); ++i)
        if (user[i].style != "Typical")
            order.push_back(i);
    // Sorting by group first puts equal groups side by side, which the submenu loop below depends
    // on. Natural order reads digits as numbers and places "Box 2" before "Box 10".
    std::stable_sort(order.begin(), order.end(),
                     [&user](std::size_t a, std::size_t b)
                     {
                         if (const int g = user[a].style.compareNatural(user[b].style); g != 0)
                             return g < 0;
                         return user[a].name.compareNatural(user[b].name) < 0;
                     });
    auto mine = userPresets(cabinets);
    if (! order.empty() || ! mine.empty())
    {
        juce::PopupMenu builder;
        // Has no increment of its own: the inner loop advances at through one group and leaves it
        // at the start of the next.
        for (std::size_t at = 0; at < order.size();)
        {
            const auto& group = user[order[at]].style;
            juce::PopupMenu sub;
            for (; at < order.size() && user[order[at]].style == group; ++at)
                addOrangeItem(sub, userCabinetBase + static_cast<int>(order[at]), user[order[at]].name, false);
            addOrangeSubMenu(builder, group, std::move(sub), false);
        }
        if (! mine.empty())
        {
            builder.addSeparator();
            builder.addSectionHeader("MY PRESETS");
            for (std::size_t j = 0; j < mine.size(); ++j)
                addOrangeItem(builder, presetBase + static_cast<int>(j), mine[j].name, false);
        }
        menu.addSeparator();
        addOrangeSubMenu(menu, "BUILDER", std::move(builder), false);
    }
    // Moved only now, after the menu has taken its names from the list.
    if (presets != nullptr)
        *presets = std::move(mine);

    // Emptied first, because addFolderItems numbers the files by the size of this vector.
    userIrs.clear();
    const auto folder = folders::userIrFolder(product.projectId);
    const auto node = device::IrLibrary::scan(folder);
    if (holdsAFile(node))
    {
        menu.addSeparator();
        // A cabinet built from a state may also have bytes in the bank but is no user file, so no
        // file is ticked for it.
        const bool userIr = source.bankBytes != nullptr && ! state.has_value();
        addFolderItems(menu, node, folder, userIr ? source.from : juce::String(), userIrs);
    }
    return menu;
}

void CabinetBlock::showIrMenu()
{
    rescanUserIrs();
    // The lists live as long as the callback. They are the menu's own copy, since a timer scan may
    // replace userIrs while the menu is open and shift the indices.
    auto files = std::make_shared<std::vector<juce::File>>();
    auto presets = std::make_shared<std::vector<device::Cabinets::Cabinet>>();
    auto menu = irMenu(processor, *files, presets.get());
    juce::Component::SafePointer<CabinetBlock> safe(this);
    showMenuAsync(std::move(menu), juce::PopupMenu::Options().withTargetComponent(&irSelector),
                  [safe, files, presets](int id)
                  {
                      if (safe != nullptr)
                          safe->handleIrMenuResult(id, *files, *presets);
                  });
}

void CabinetBlock::handleIrMenuResult(int id, const std::vector<juce::File>& files,
                                      const std::vector<device::Cabinets::Cabinet>& presets)
{
    if (id < 1)
        return;
    const auto& builtIn = cabinets.builtIn();
    const auto& user = cabinets.builderPresets();
    // The id ranges follow each other: built-in, builder, presets, files. Within each range the
    // offset is checked against its list before use.
    if (id >= builtInBase && id < userCabinetBase)
    {
        if (id - builtInBase < static_cast<int>(builtIn.size()))
            selectSlot(id - builtInBase);
    }
    else if (id >= userCabinetBase && id < presetBase)
    {
        const auto i = static_cast<std::size_t>(id - userCabinetBase);
        if (i < user.size())
            chooseCabinet(2, static_cast<int>(i), {}, user[i].state);
    }
    else if (id >= presetBase && id < fileBase)
    {
        const auto j = static_cast<std::size_t>(id - presetBase);
        // The index is -1, because refreshCabinet finds a preset again by its path.
        if (j < presets.size())
            chooseCabinet(3, -1, presets[j].file.getFullPathName(), presets[j].state);
    }
    else
    {
        // An id below builtInBase would also arrive here; the negative difference becomes a huge
        // unsigned number and fails the size check.
        const auto k = static_cast<std::size_t>(id - fileBase);
        if (k < files.size())
        {
            loadUserIr(files[k]);
            refreshCabinet(false, true);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Drops

bool CabinetBlock::isInterestedInFileDrag(const juce::StringArray& files)
{
    return IrImport::anyImportable(files);
}

void CabinetBlock::fileDragEnter(const juce::StringArray&, int, int)
{
    dragOver = true;
    repaint();
}

void CabinetBlock::fileDragExit(const juce::StringArray&)
{
    dragOver = false;
    repaint();
}

void CabinetBlock::filesDropped(const juce::StringArray& files, int, int)
{
    dragOver = false;
    repaint();
    // Listed before the import, as this is the only way to tell afterwards which files are new.
    const auto beforeFiles = device::IrLibrary::allFiles(irFolder());
    juce::Array<juce::File> items;
    for (const auto& f : files)
        if (juce::File::isAbsolutePath(f))
            items.add(juce::File(f));
    if (IrImport::importInto(items, irFolder()) <= 0)
        return;
    // userIrs must contain the imported files before their slot can be found.
    rescanUserIrs();
    // The first file that was not there before is selected. If the folder was empty, or no file is
    // new, it stays at 0, the first file of the list.
    std::size_t first = 0;
    if (! beforeFiles.isEmpty())
        for (std::size_t k = 0; k < userIrs.size(); ++k)
            if (! beforeFiles.contains(userIrs[k]))
            {
                first = k;
                break;
            }
    selectSlot(static_cast<int>(cabinets.builtIn().size() + first));
}
} // namespace selvaneamp
