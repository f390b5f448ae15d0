/*
 * Builds the main editor window, arranges its parts in unscaled layout units and zooms them
 * together with one transform. The height sets the zoom: baseHeight gives the unscaled height,
 * resized derives the scale from it, and extra width goes to the content within the aspect limits.
 * Parameter attachments drive the block strip, and switching a block's presence rebuilds the strip
 * and schedules a new window size through presenceChanged and applyPendingSize. Menus open
 * asynchronously and come back through handlers that take an item id. Whatever changes a height or
 * width input has to call updateSizeLimits before laying out again.
 */
#include "panel/shell/AmpEditor.h"

#include "foundation/Preferences.h"
#include "panel/effects/BlockMenus.h"
#include "panel/shell/EditorHooks.h"
#include "panel/shell/Theme.h"
#include "panel/widgets/MenuHelpers.h"
#include "processor/AmpProcessor.h"
#include "processor/ChainStages.h"
#include "processor/GuitarProduct.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace selvaneamp
{
namespace
{
constexpr int kGuitarBase = 880;
constexpr int kCompExtra = 334;
constexpr int kDriveExtra = 224;
constexpr int kBassUpper = 414;
constexpr int kBassPedalExtra = 258;
constexpr int kBassLowerExtra = 94;
constexpr int kBassRowExtra = 250;
constexpr int kBassMargin = 96;
constexpr int kChecklistSize = 18;
// Item ids must not be 0, because a popup menu returns 0 when it is dismissed.
constexpr int kTunerMuteItem = 1;
constexpr int kTopRowHeight = 200, kRowGap = 12, kSecondRowHeight = 204;
// 200 + 12 + 204 = 416, the height with both rows shown.
constexpr int kStandardFaceplateHeight = kTopRowHeight + kRowGap + kSecondRowHeight;

// The id must exist in the parameter tree: jassert checks it in debug builds only, and the pointer
// is dereferenced either way.
juce::RangedAudioParameter& parameterOf(AmpProcessor& processor, const char* id)
{
    auto* p = processor.getParameterTree().getParameter(id);
    jassert(p != nullptr);
    return *p;
}
} // namespace

// Returns an empty File unless the program runs standalone and the variable names an existing
// folder by absolute path. Callers compare the result with juce::File() to see whether the mode is
// on.
juce::File exportFolderFromEnvironment(const char* variable, bool standalone)
{
    const auto value = juce::SystemStats::getEnvironmentVariable(variable, {});
    // The path is tested before a File is built from it, because juce::File expects an absolute
    // path and asserts on a relative one.
    if (! standalone || value.isEmpty() || ! juce::File::isAbsolutePath(value))
        return {};
    const juce::File folder(value);
    if (! folder.isDirectory())
        return {};
    juce::Logger::writeToLog(juce::String("Export mode is on: ") + variable + " = " + folder.getFullPathName());
    return folder;
}

juce::AudioProcessorEditor* makeEditor(AmpProcessor& processor)
{
    return new AmpEditor(processor);
}

// Keeps the window between two aspect ratios rather than at a fixed one. The dimension the user is
// dragging leads and the other one is clamped to fit it.
void AmpEditor::AspectRange::checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                                         const juce::Rectangle<int>& limits, bool top, bool left, bool bottom,
                                         bool right)
{
    // The base class applies the size limits first, so the ratio below works on a size that is
    // already clamped.
    juce::ComponentBoundsConstrainer::checkBounds(bounds, previous, limits, top, left, bottom, right);
    // A drag on a side edge alone changes the width, so the height follows. With ratios from 1.5
    // to 2.0 and a width of 900, the height is held between 450 and 600.
    if ((left || right) && ! (top || bottom))
    {
        const int w = bounds.getWidth();
        const int lowest = juce::roundToInt(w / maximumAspect);
        const int highest = juce::roundToInt(w / minimumAspect);
        const int h = juce::jmax(0, juce::jlimit(lowest, juce::jmax(lowest, highest), bounds.getHeight()));
        bounds.setHeight(h);
    }
    else
    {
        // With the top, the bottom or a corner dragged, the height leads. At the same ratios a
        // height of 600 allows widths from 900 to 1200.
        const int h = bounds.getHeight();
        const int narrowest = juce::roundToInt(minimumAspect * h);
        const int widest = juce::roundToInt(maximumAspect * h);
        const int w = juce::jmax(0, juce::jlimit(narrowest, juce::jmax(narrowest, widest), bounds.getWidth()));
        // Dragging the left side must leave the right edge where it is, and setLeft adjusts the
        // width to do so. In the other cases the left edge stays put.
        if (left)
            bounds.setLeft(bounds.getRight() - w);
        else
            bounds.setWidth(w);
    }
}

// Passes an empty link, whose null load makes the other constructor create its own storage.
AmpEditor::AmpEditor(AmpProcessor& p) : AmpEditor(p, PanelLink{})
{
}

// Members are initialised in the order of their declaration. ownStorage has to come before link,
// which tests it, and link before the meters, tuner and footer, which take pointers out of it.
AmpEditor::AmpEditor(AmpProcessor& p, const PanelLink& givenLink)
    : juce::AudioProcessorEditor(p), processor(p),
      ownStorage(givenLink.load == nullptr ? std::make_unique<PanelLinkStorage>() : nullptr),
      link(ownStorage != nullptr ? linkOf(p, *ownStorage) : givenLink), baseWidth(0), fullBaseWidth(4), contentWidth(0),
      chrome(p), faceplate(p, link), gateConsole(p.getParameterTree(), *link.inputDb),
      inputColumn(VolumeColumn::Side::input, link.inputDb, link.inputClip, parameterOf(p, "in_trim")),
      outputColumn(VolumeColumn::Side::output, link.outputDb, link.outputClip, parameterOf(p, "out_trim")),
      tunerStrip(&link.tuner->pitch, &link.tuner->strobe, &link.tuner->poly), footer(p, link),
      demoStrip(*link.demo, demoRiffs(p.getProduct().isBass()), [this](int index) { processor.loadDemoRiff(index); }),
      setupPanel(p), disclaimerPanel(p.getProduct().projectId)
{
    auto& tree = p.getParameterTree();
    const auto& product = p.getProduct();
    setWantsKeyboardFocus(true);

    addAndMakeVisible(chrome);
    addAndMakeVisible(faceplate);
    tooltipWindow.setColour(juce::TooltipWindow::backgroundColourId, palette::panel2);
    tooltipWindow.setColour(juce::TooltipWindow::textColourId, palette::txDim);
    tooltipWindow.setColour(juce::TooltipWindow::outlineColourId, palette::hair2);
    addAndMakeVisible(inputColumn);
    addAndMakeVisible(outputColumn);

    gateConsole.offersReset = product.isBass();
    gateConsole.setGestures(link.gestures);
    // The rail may be missing, in which case the block gets no menu here.
    if (auto* rail = faceplate.gateBlock().getRail())
        rail->onMenu = [this](juce::Point<int> screen)
        {
            const auto* threshold = processor.getParameterTree().getParameter("gate_threshold");
            // The menu gets the threshold in plain units, converted from the normalised value, or
            // nullopt if the parameter does not exist.
            gateConsole.showMenu(screen, threshold != nullptr
                                             ? std::optional<float>(threshold->convertFrom0to1(threshold->getValue()))
                                             : std::nullopt);
        };
    if (auto* rail = faceplate.limitBlock().getRail())
        rail->onMenu = [this](juce::Point<int> screen) { showLimiterMenu(screen); };
    inputColumn.onRightClick = [this](juce::Point<int> screen) { showInputMenu(screen); };
    tunerStrip.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    // Asked afresh on each call, so the strip needs no copy of the mute state; a value above 0.5
    // counts as on.
    tunerStrip.isMuted = [this]
    {
        const auto* mute = processor.getParameterTree().getParameter("tuner_mute");
        return mute != nullptr && mute->getValue() > 0.5f;
    };
    tunerStrip.onClick = [this](const juce::MouseEvent& e) { showTunerMenu(e.getScreenPosition()); };
    tunerStrip.onRightClick = [this](juce::Point<int> screen) { showTunerMenu(screen); };
    addAndMakeVisible(tunerStrip);
    addAndMakeVisible(footer);
    footer.devicesTarget.onClick = [this] { disclaimerPanel.open(); };
    // An imported or removed capture pack reaches the amplifier's device menu at once.
    setupPanel.getDeviceList().onChange = [this]
    {
        processor.refreshDeviceList();
        faceplate.ampPanel().refreshNameplate();
        faceplate.ampPanel().resized();
        faceplate.ampPanel().repaint();
    };

    addChildComponent(demoStrip);
    addChildComponent(setupPanel);
    chrome.onSettings = [this] { chrome.showGearMenu(buildGearMenu(), [this](int id) { handleGearResult(id); }); };
    chrome.onFullScreen = [this] { toggleFullScreen(); };
    setupPanel.onSettingsChanged = [this] { settingsChanged(); };
    setupPanel.onClose = [this]
    {
        // JUCE asserts when focus is requested for a component that is not showing. Taking focus
        // back lets keyPressed receive the shortcuts again after the panel closes.
        if (isShowing())
            grabKeyboardFocus();
    };
    // The strip needs both riffs for this kind of instrument and the user's setting. This flag
    // must be set before baseHeight is first used, since it adds 26 units.
    demoStripShown =
        demoRiffsAvailable(product.isBass()) && prefs::readFlag(product, prefs::keys::showDemoPlayer, false);
    faceplate.eqRowOnTop = prefs::readFlag(product, prefs::keys::eqRowOnTop, false);
    addChildComponent(disclaimerPanel);

    layoutStrip = std::make_unique<LayoutStrip>(chainRows());
    // A click only changes the parameter. The row lights up when the attachment reports the new
    // value, so host automation and clicks take the same path.
    layoutStrip->onRowToggle = [this](int stage)
    {
        if (const char* id = chainStages[static_cast<size_t>(stage)].enableId)
            toggleParameter(id);
    };

    // Follows the enable parameter of each existing block except the tuner. The callback looks
    // layoutStrip up at call time, because presenceChanged replaces that object.
    for (int row = 0; row < kNumChainStages; ++row)
    {
        const auto& stage = chainStages[static_cast<size_t>(row)];
        if (stage.enableId == nullptr || row == stage::tuner || ! p.blockExists(row))
            continue;
        if (auto* parameter = tree.getParameter(stage.enableId))
            enableAttachments.push_back(std::make_unique<FrameAttachment>(*parameter,
                                                                          [this, row](float v)
                                                                          {
                                                                              if (layoutStrip != nullptr)
                                                                                  layoutStrip->setRowOn(row, v > 0.5f);
                                                                          }));
    }
    // chainRows marks every row as on, so the real states have to be sent once the strip exists.
    for (auto& a : enableAttachments)
        a->sendInitialUpdate();

    // No initial update is sent for these: chainRows has already read the same parameters, and an
    // update would rebuild the strip during construction.
    for (int row = 0; row < kNumChainStages; ++row)
    {
        const auto& stage = chainStages[static_cast<size_t>(row)];
        if (stage.presenceId == nullptr || ! p.blockExists(row))
            continue;
        if (auto* parameter = tree.getParameter(stage.presenceId))
            presenceAttachments.push_back(
                std::make_unique<FrameAttachment>(*parameter, [this](float) { presenceChanged(); }));
    }
    // The button exists only if at least one block can be added or removed. It is a child of the
    // strip, so presenceChanged must carry it over to each new strip.
    if (! presenceAttachments.empty())
    {
        checklistButton = std::make_unique<MiniPlus>();
        checklistButton->setTooltip("Blocks in the strip");
        checklistButton->onClick = [this] { showChecklist(*checklistButton); };
        layoutStrip->addAndMakeVisible(*checklistButton);
    }
    for (const char* id : {"delay_place", "reverb_place"})
        if (auto* parameter = tree.getParameter(id))
            placeAttachments.push_back(
                std::make_unique<FrameAttachment>(*parameter, [this](float) { refreshStripOrder(); }));
    // The attachments above report later changes only, so the starting order is applied here.
    refreshStripOrder();
    addAndMakeVisible(*layoutStrip);

    gateConsole.onLearnStart = [this]
    {
        // The overlay gets the address of the learner's samples, not a copy, and reads the running
        // threshold through the callback.
        learnOverlay.begin(&gateConsole.getLearner().getSamples(),
                           [this] { return gateConsole.getLearner().liveThreshold(); });
    };
    gateConsole.onMessage = [this](const juce::String& message) { learnOverlay.showMessage(message); };
    addChildComponent(learnOverlay);

    std::vector<DragRuler::Tick> ticks;
    // Gives 17 ticks from -24 to 24 dB. The flag is true at multiples of 6, so -24 and -18 are
    // marked and -21 is not.
    for (int db = -24; db <= 24; db += 3)
        ticks.push_back({static_cast<float>(db), db % 6 == 0});
    // Puts 0 dB in the middle and leaves 6 units free at each end. With an inner height of 200,
    // half is 100, so +kTrimRange lands 6 below the top and -kTrimRange 6 above the bottom.
    const auto rulerY = [](juce::Rectangle<float> inner, float db)
    {
        const float half = inner.getHeight() / 2.0f;
        return inner.getY() + half - (half - 6.0f) * db / VolumeColumn::kTrimRange;
    };
    for (auto* ruler : {&inputRuler, &outputRuler})
    {
        ruler->ticks = ticks;
        ruler->yOf = rulerY;
        addChildComponent(*ruler);
    }
    inputRuler.currentValue = [this] { return inputColumn.trim(); };
    outputRuler.currentValue = [this] { return outputColumn.trim(); };
    outputRuler.labelsOnLeft = false;
    // The guard needs both the level and its switch, so a product lacking either parameter shows
    // none.
    if (auto* thr = tree.getParameter("gate_threshold"))
        if (auto* on = tree.getParameter("gate_on"))
            inputColumn.showGuard(*thr, *on);
    if (auto* ceiling = tree.getParameter("limiter_ceiling"))
        if (auto* on = tree.getParameter("limiter_on"))
            outputColumn.showGuard(*ceiling, *on);
    // The ruler is visible only during a drag. It is raised above its neighbours, and false keeps
    // it from taking the keyboard focus.
    inputColumn.onDragChanged = [this](bool dragging)
    {
        inputRuler.setVisible(dragging);
        if (dragging)
            inputRuler.toFront(false);
    };
    outputColumn.onDragChanged = [this](bool dragging)
    {
        outputRuler.setVisible(dragging);
        if (dragging)
            outputRuler.toFront(false);
    };

    setConstrainer(&aspect);
    setResizable(true, true);
    updateSizeLimits();

    float initial = 1.0f;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        const auto area = display->userArea;
        // Opens at full size or smaller, never enlarged, with 60 pixels of height held back. For a
        // layout of 884 x 530 on a usable area of 1000 x 484, the ratios are 1.13 and 424 / 530 =
        // 0.8, so it opens at 0.8 unless kMinScale is higher.
        initial =
            juce::jlimit(kMinScale, 1.0f,
                         juce::jmin(static_cast<float>(area.getWidth()) / static_cast<float>(fullBaseWidth),
                                    static_cast<float>(area.getHeight() - 60) / static_cast<float>(baseHeight())));
    }
    if (link.editorScale != nullptr)
        link.editorScale->store(juce::jlimit(kMinScale, kMaxScale, initial));
    scale = initial;
    // Changing the size runs resized, which works the scale out again from the rounded height.
    setSize(juce::roundToInt(static_cast<float>(fullBaseWidth) * initial),
            juce::roundToInt(static_cast<float>(baseHeight()) * initial));

    // The request runs on the checker's own thread; the window opens without waiting for it.
    processor.getUpdateChecker().checkIfDue();

    const bool standalone = juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone;
    const auto& hooks = editorHooks();
    if (standalone && hooks.openInputPicker != nullptr)
        hooks.openInputPicker();
    const auto exportFolder = exportFolderFromEnvironment("SELVANEAMP_WEB_EXPORT", standalone);
    if (exportFolder != juce::File() && hooks.exportAfterOpening != nullptr)
        hooks.exportAfterOpening(*this, exportFolder);
    const auto shotFolder = exportFolderFromEnvironment("SELVANEAMP_LIVE_SHOT", standalone);
    if (shotFolder != juce::File() && hooks.liveShotAfterOpening != nullptr)
    {
        // A relative riff path is resolved against the working directory, and an unset variable
        // passes an empty File.
        const auto riff = juce::SystemStats::getEnvironmentVariable("SELVANEAMP_LIVE_SHOT_DI", {});
        hooks.liveShotAfterOpening(*this, shotFolder,
                                   riff.isEmpty() ? juce::File()
                                                  : juce::File::getCurrentWorkingDirectory().getChildFile(riff));
    }
}

AmpEditor::~AmpEditor()
{
    // The base class outlives the members of this class, so it must let go of the pointer to
    // aspect before that member is destroyed.
    setConstrainer(nullptr);
}

// Returns the narrowest content width, in unscaled units, for the blocks now present. The 4 units
// of outer edge are not included.
int AmpEditor::baseWidthFor() const
{
    const auto& product = processor.getProduct();
    // A missing parameter counts as present: a block that cannot be switched off always needs its
    // room.
    auto present = [this](const char* id)
    {
        auto* parameter = processor.getParameterTree().getParameter(id);
        return parameter == nullptr || parameter->getValue() > 0.5f;
    };
    // With both optional pedals present the width is 880 + 334 + 224 = 1438, and with neither it
    // is 880.
    if (! product.isBass())
        return kGuitarBase + (product.hasComp && present("comp_present") ? kCompExtra : 0) +
               (product.hasDrive && present("drive_present") ? kDriveExtra : 0);
    // Each pedal present adds 258, so the upper row runs from 414 to 414 + 258 + 258 = 930.
    const int upper = kBassUpper + (present("octave_present") ? kBassPedalExtra : 0) +
                      (present("filter_present") ? kBassPedalExtra : 0);
    int lower = faceplate.getWidth() + kBassLowerExtra;
    for (const char* id : {"chorus_present", "delay_present", "reverb_present"})
        lower += present(id) ? kBassRowExtra : 0;
    return juce::jmax(kGuitarBase, juce::jmax(upper, lower) + kBassMargin);
}

// The order of the tests matters: a fixed layout overrides everything, then the tall layout, then
// the case with no rows, and only then the compact one.
int AmpEditor::faceplateHeight() const
{
    if (fixedLayout)
        return kStandardFaceplateHeight;
    if (faceplate.tallLayout())
        return 588;
    const bool b = faceplate.topRowShown(), f = faceplate.secondRowShown();
    if (! b && ! f)
        return 4;
    if (faceplate.compactRows())
        return 416;
    // Both rows give 200 + 12 + 204 = 416. The top row alone gives 200 + 0 + 4 = 204, the same as
    // the second row alone.
    return (b ? kTopRowHeight : 0) + (b && f ? kRowGap : 0) + (f ? kSecondRowHeight : 4);
}

// The parts around the faceplate take 114 units, or 140 with the demo strip. A faceplate of 416
// therefore makes 530 or 556.
int AmpEditor::baseHeight() const
{
    return faceplateHeight() + (demoStripShown ? 140 : 114);
}

// The aspect limit applies to the full width, so the 4 units of edge are taken off here. The
// result never drops below baseWidth, which keeps the clamps that use both in order.
int AmpEditor::widestContent() const
{
    return juce::jmax(baseWidth, static_cast<int>(std::ceil(kWidestAspect * baseHeight())) - 4);
}

// Recomputes the base width, the aspect range and the size limits, then resizes the window at the
// current zoom. A negative base means that the width is to be measured now; applyPendingSize
// passes the one it recorded.
void AmpEditor::updateSizeLimits(int base)
{
    baseWidth = base >= 0 ? base : baseWidthFor();
    fullBaseWidth = baseWidth + 4;
    const int H = baseHeight();
    const int wmax = widestContent();
    aspect.minimumAspect = static_cast<double>(fullBaseWidth) / H;
    // If the present blocks are wider than the widest aspect allows, both limits meet and the
    // ratio becomes fixed.
    aspect.maximumAspect = juce::jmax(static_cast<double>(wmax + 4) / H, aspect.minimumAspect);
    // Allows zooms from half to four times. A base of 884 x 530 gives a minimum of 442 x 265 and a
    // maximum height of 2120.
    aspect.setSizeLimits(juce::roundToInt(0.5 * fullBaseWidth), juce::roundToInt(0.5 * H),
                         juce::roundToInt(4.0 * (wmax + 4)), juce::roundToInt(4.0 * H));
    // Extra width the user has chosen is kept as long as it fits the new range.
    contentWidth = juce::jlimit(baseWidth, wmax, contentWidth);
    // Uses the old scale with the new height, so the zoom stays and the window grows instead. At
    // 1.5, showing the demo strip adds 26 x 1.5 = 39 pixels.
    setSize(juce::roundToInt(static_cast<float>(contentWidth + 4) * scale),
            juce::roundToInt(static_cast<float>(H) * scale));
}

// Fits a wanted size into the height limits first and then fits the width to that height.
juce::Point<int> AmpEditor::fittedSize(int width, int height) const
{
    const int H = baseHeight();
    const int h = juce::jlimit(juce::roundToInt(0.5 * H), juce::roundToInt(4.0 * H), height);
    // Rounding up here and down below keeps the width inside the aspect range. For 884 x 530 and a
    // height of 795, the narrowest width is 884 x 795 / 530 = 1326.
    const int narrowest = static_cast<int>(std::ceil(static_cast<double>(fullBaseWidth) * h / H));
    const int widest =
        juce::jmax(narrowest, static_cast<int>(std::floor(static_cast<double>(widestContent() + 4) * h / H)));
    return {juce::jlimit(narrowest, widest, width), h};
}

// Lists the blocks the strip should show, in stage order. A block without a presence parameter is
// listed whenever it exists; the others must also be switched in.
std::vector<LayoutStrip::Row> AmpEditor::chainRows() const
{
    std::vector<LayoutStrip::Row> rows;
    for (int row = 0; row < kNumChainStages; ++row)
    {
        const auto& stage = chainStages[static_cast<size_t>(row)];
        if (! processor.blockExists(row) || (stage.presenceId != nullptr && ! processor.blockIsPresent(row)))
            continue;
        // The row carries its stage index, which stays the same when the strip is reordered and is
        // what onRowToggle passes back.
        rows.push_back({row, stage.label, stage.accent, true});
    }
    return rows;
}

// Rebuilds the order from the plain stage order each time, so it does not depend on earlier moves
// and repeated calls give the same result.
void AmpEditor::refreshStripOrder()
{
    if (layoutStrip == nullptr)
        return;
    std::vector<int> order;
    for (int s = 0; s < kNumChainStages; ++s)
        order.push_back(s);
    auto after = [this](const char* id)
    {
        auto* parameter = processor.getParameterTree().getParameter(id);
        return parameter != nullptr && parameter->getValue() > 0.5f;
    };
    std::vector<int> moved;
    // Delay is tested before reverb, so when both are moved they follow the cabinet as cab, delay,
    // reverb.
    for (auto [s, id] : {std::pair{stage::delay, "delay_place"}, std::pair{stage::reverb, "reverb_place"}})
        if (after(id))
        {
            order.erase(std::find(order.begin(), order.end(), s));
            moved.push_back(s);
        }
    // The cabinet stage is never erased above, so the search finds it and the position after it is
    // valid.
    order.insert(std::find(order.begin(), order.end(), stage::cab) + 1, moved.begin(), moved.end());

    std::vector<int> shown;
    const auto current = layoutStrip->order();
    // Stages the strip does not hold are dropped, because order covers the whole chain while the
    // strip has only the present blocks.
    for (int s : order)
        if (std::find(current.begin(), current.end(), s) != current.end())
            shown.push_back(s);
    // An unchanged order skips the new layout and repaint of the faceplate.
    if (shown != current)
    {
        layoutStrip->setOrder(shown);
        layoutStrip->repaint();
        faceplate.resized();
        faceplate.repaint();
    }
}

// Replaces the strip at once but may delay the window size, so that several quick switches lead to
// one resize rather than many.
void AmpEditor::presenceChanged()
{
    if (layoutStrip != nullptr)
    {
        auto rows = chainRows();
        layoutStrip->setOrder({});
        const bool keepButton = checklistButton != nullptr;
        removeChildComponent(layoutStrip.get());
        // Copied before the assignment below destroys the strip that holds it.
        auto onToggle = layoutStrip->onRowToggle;
        layoutStrip = std::make_unique<LayoutStrip>(std::move(rows));
        layoutStrip->onRowToggle = onToggle;
        if (keepButton)
            layoutStrip->addAndMakeVisible(*checklistButton);
        addAndMakeVisible(*layoutStrip);
        // The new rows all start as on, so the enable states are sent again. This has to follow
        // the creation of the new strip, which the callbacks look up.
        for (auto& a : enableAttachments)
            a->sendInitialUpdate();
        refreshStripOrder();
    }
    // On screen a change that lands back on the width the editor has is no switch to follow.
    const int seen = baseWidthFor();
    // The middle test matters when a switch is undone while a resize is pending: the width seen
    // must be updated, or the outdated one would be applied.
    if (getPeer() == nullptr || sizePending || seen != baseWidth)
    {
        seenBaseWidth = seen;
        const double now = juce::Time::getMillisecondCounterHiRes();
        // The first switch after a quiet spell is followed without waiting. A second one half a
        // settling time later finds the spell broken, and its resize waits until kSettleMs has
        // passed since that switch.
        if (! sizePending && now - lastSwitchMs >= kSettleMs)
            followAtOnce = true;
        lastSwitchMs = now;
        sizePending = true;
    }
    // Without a window there is nothing to flicker, so the size is applied immediately. Otherwise
    // the parts are laid out in the present window until the resize comes.
    if (getPeer() == nullptr)
        applyPendingSize();
    else
    {
        resized();
        faceplate.resized();
    }
}

// Does nothing unless a switch is pending, so it may be called repeatedly. On screen it waits
// until kSettleMs has passed since the last switch, unless followAtOnce is set.
void AmpEditor::applyPendingSize()
{
    if (! sizePending)
        return;
    if (getPeer() != nullptr && ! followAtOnce && juce::Time::getMillisecondCounterHiRes() - lastSwitchMs < kSettleMs)
        return;
    followAtOnce = false;
    sizePending = false;
    // Takes the recorded width and resets it to -1, the value that makes updateSizeLimits measure
    // for itself.
    updateSizeLimits(std::exchange(seenBaseWidth, -1));
    // Called directly because setSize triggers a layout only when the size really changes.
    resized();
    faceplate.resized();
}

juce::PopupMenu AmpEditor::buildChecklist() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader("BLOCKS");
    for (int row = 0; row < kNumChainStages; ++row)
    {
        const auto& stage = chainStages[static_cast<size_t>(row)];
        if (stage.presenceId == nullptr || ! processor.blockExists(row))
            continue;
        // Ids are the stage index plus one, since 0 stands for a dismissed menu.
        // handleChecklistResult subtracts it again, so a dismissal becomes -1 and is rejected.
        if (auto* parameter = processor.getParameterTree().getParameter(stage.presenceId))
            menu.addItem(row + 1, stage.label, true, parameter->getValue() > 0.5f);
    }
    return menu;
}

void AmpEditor::handleChecklistResult(int id)
{
    const int row = id - 1;
    if (! juce::isPositiveAndBelow(row, kNumChainStages))
        return;
    if (const char* presence = chainStages[static_cast<size_t>(row)].presenceId)
        toggleParameter(presence);
}

void AmpEditor::showChecklist(juce::Component& target)
{
    // The answer may arrive after the editor has been deleted; the safe pointer is then null and
    // the choice is dropped.
    juce::Component::SafePointer<AmpEditor> safe(this);
    showMenuAsync(buildChecklist(), juce::PopupMenu::Options().withTargetComponent(&target),
                  [safe](int id)
                  {
                      if (auto* editor = safe.getComponent())
                          editor->handleChecklistResult(id);
                  });
}

// Flips a switch parameter around 0.5 in normalised values. An unknown id is ignored, so callers
// need not check whether the product has it.
void AmpEditor::toggleParameter(const char* id)
{
    auto* parameter = processor.getParameterTree().getParameter(id);
    if (parameter == nullptr)
        return;
    OpenGesture gesture;
    gesture.begin(link.gestures, {});
    // The begin and end calls must enclose the change so that the host records it as one complete
    // edit.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(parameter->getValue() > 0.5f ? 0.0f : 1.0f);
    parameter->endChangeGesture();
}

void AmpEditor::showTunerMenu(juce::Point<int> screen)
{
    juce::PopupMenu menu;
    menu.addSectionHeader("TUNER");
    const auto* mute = processor.getParameterTree().getParameter("tuner_mute");
    menu.addItem(kTunerMuteItem, "MUTE OUTPUT", mute != nullptr, mute != nullptr && mute->getValue() > 0.5f);
    juce::Component::SafePointer<AmpEditor> safe(this);
    showMenuAsync(menu, juce::PopupMenu::Options().withTargetScreenArea({screen.x, screen.y, 1, 1}),
                  [safe](int id)
                  {
                      if (auto* editor = safe.getComponent(); editor != nullptr && id == kTunerMuteItem)
                          editor->toggleParameter("tuner_mute");
                  });
}

// Joins the amplifier's input items and the gate's items in one menu, so the ids of the two sets
// must not overlap.
juce::PopupMenu AmpEditor::buildInputMenu()
{
    auto menu = faceplate.ampPanel().buildInputMenu();
    menu.addSeparator();
    const auto gate = gateConsole.buildMenu(std::nullopt);
    for (juce::PopupMenu::MenuItemIterator items(gate); items.next();)
        menu.addItem(items.getItem());
    return menu;
}

void AmpEditor::handleInputResult(int id)
{
    // The amplifier gets the id first and reports whether it was its own; only an id it declines
    // goes on to the gate.
    if (! faceplate.ampPanel().handleInputResult(id))
        gateConsole.handleResult(id, std::nullopt);
}

void AmpEditor::showInputMenu(juce::Point<int> screen)
{
    juce::Component::SafePointer<AmpEditor> safe(this);
    showMenuAsync(buildInputMenu(), juce::PopupMenu::Options().withTargetScreenArea({screen.x, screen.y, 1, 1}),
                  [safe](int id)
                  {
                      if (auto* editor = safe.getComponent())
                          editor->handleInputResult(id);
                  });
}

void AmpEditor::showLimiterMenu(juce::Point<int> screen)
{
    auto menu = bass::menuFor(processor.getParameterTree(), "LIMIT");
    // The menu is copied first because the handler takes the rest by move in the same call, and
    // the order in which arguments are evaluated is not fixed.
    auto shown = menu.menu;
    showMenuAsync(shown, juce::PopupMenu::Options().withTargetScreenArea({screen.x, screen.y, 1, 1}),
                  bass::resultHandler(std::move(menu), this));
}

// Returns false only for a slot that does not exist, which leaves the key press unhandled in
// keyPressed. An already active slot counts as handled.
bool AmpEditor::selectRegister(int index)
{
    auto& ws = processor.getWorkspace();
    if (! juce::isPositiveAndBelow(index, ws.getSlotCount()))
        return false;
    if (switchingRegister || index == ws.getActiveSlot())
        return true;
    // Blocks a nested call while the chrome switches registers, and restores the flag on leaving
    // the scope.
    const juce::ScopedValueSetter<bool> guard(switchingRegister, true);
    chrome.selectRegister(index);
    return true;
}

juce::PopupMenu AmpEditor::buildGearMenu() const
{
    juce::PopupMenu menu;
    menu.addItem(kSetupItem, "Setup...");
    menu.addSectionHeader("Zoom");
    const int H = baseHeight();
    // Stays empty if no display is found, and then every zoom level counts as fitting.
    juce::Rectangle<int> screen;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(getScreenBounds()))
        screen = display->userArea;
    for (int i = 0; i < static_cast<int>(kZoomPercent.size()); ++i)
    {
        const double level = kZoomPercent[static_cast<std::size_t>(i)] / 100.0;
        // Scales the present proportions, not the base width, so a widened window stays widened.
        // At 1060 x 530 with a base height of 530, the 150 % level asks for 1590 x 795.
        const auto size = fittedSize(juce::roundToInt(getWidth() * level * H / juce::jmax(1, getHeight())),
                                     juce::roundToInt(H * level));
        // The tolerance of 2 pixels allows for rounded heights, so the tick survives small
        // differences.
        const bool ticked = std::abs(getHeight() - H * level) <= 2.0;
        const bool fits = screen.isEmpty() || (size.x <= screen.getWidth() && size.y <= screen.getHeight());
        menu.addItem(kFirstZoomItem + i, juce::String(kZoomPercent[static_cast<std::size_t>(i)]) + " %", fits, ticked);
    }
    return menu;
}

void AmpEditor::handleGearResult(int id)
{
    if (id == kSetupItem)
    {
        // Shown again, its pages read what changed while it was hidden.
        setupPanel.showLibraryPage(setupPanel.currentLibraryPage());
        setupPanel.showPage(setupPanel.currentPage());
        setupPanel.setVisible(true);
        setupPanel.toFront(true);
        return;
    }
    // A dismissed menu or a foreign id falls outside the range and changes nothing.
    const int zoom = id - kFirstZoomItem;
    if (! juce::isPositiveAndBelow(zoom, static_cast<int>(kZoomPercent.size())))
        return;
    const double level = kZoomPercent[static_cast<std::size_t>(zoom)] / 100.0;
    const int H = baseHeight();
    const auto size =
        fittedSize(juce::roundToInt(getWidth() * level * H / juce::jmax(1, getHeight())), juce::roundToInt(H * level));
    setSize(size.x, size.y);
}

// Works only if a DocumentWindow encloses the editor; without one the call has no effect.
void AmpEditor::toggleFullScreen()
{
    auto* window = findParentComponentOfClass<juce::DocumentWindow>();
    if (window == nullptr)
        return;
    window->setFullScreen(! window->isFullScreen());
    if (! window->isFullScreen())
        window->centreWithSize(window->getWidth(), window->getHeight());
    // Reports the state the window is really in, which may differ from the one requested.
    chrome.setFullScreen(window->isFullScreen());
}

// The settings are read first because they decide the heights that updateSizeLimits uses.
void AmpEditor::settingsChanged()
{
    const auto& product = processor.getProduct();
    demoStripShown =
        demoRiffsAvailable(product.isBass()) && prefs::readFlag(product, prefs::keys::showDemoPlayer, false);
    faceplate.eqRowOnTop = prefs::readFlag(product, prefs::keys::eqRowOnTop, false);
    faceplate.ampPanel().readSpectraSetting();
    updateSizeLimits();
    // A changed setting can leave the window size as it was, and then setSize causes no layout, so
    // it is done here.
    resized();
    faceplate.resized();
    faceplate.ampPanel().resized();
    faceplate.repaint();
}

// The enclosing window is known only once the editor has been added to it, so the title is set
// here and not in the constructor.
void AmpEditor::parentHierarchyChanged()
{
    const char* id = processor.getProduct().projectId;
    // The null test comes first because strlen must not be given a null pointer.
    const auto* info = id != nullptr ? findProductInfo(id, std::strlen(id)) : nullptr;
    if (info == nullptr)
        return;
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        window->setName(fullProductTitle(*info));
}

void AmpEditor::paint(juce::Graphics& g)
{
    g.fillAll(palette::ground);
}

// Returns false for keys it does not use, so that they can travel on to the parent or host.
bool AmpEditor::keyPressed(const juce::KeyPress& key)
{
    // Comparing with a bare key code matches only without modifiers. Escape is consumed only while
    // the amplifier's theater is open.
    if (key == juce::KeyPress::escapeKey)
    {
        auto& amp = faceplate.ampPanel();
        if (amp.getTheater() == nullptr)
            return false;
        amp.closeTheater();
        amp.repaint();
        return true;
    }
    if (key == juce::KeyPress::spaceKey && demoStripShown)
    {
        demoStrip.togglePlayback();
        return true;
    }
    // From here on a key with a modifier is left alone, so shortcuts such as Ctrl+C do not select
    // a register.
    const auto mods = key.getModifiers();
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;
    // Some key events carry no text character; the key code then stands in for it.
    const auto typed =
        key.getTextCharacter() != 0 ? key.getTextCharacter() : static_cast<juce::juce_wchar>(key.getKeyCode());
    const auto c = juce::CharacterFunctions::toUpperCase(typed);
    // 0x041f is the Cyrillic letter on the G key, so the shortcut also works with a Russian
    // layout.
    if (c == 'G' || c == static_cast<juce::juce_wchar>(0x041f))
    {
        toggleParameter("gate_on");
        return true;
    }
    // A to D and 1 to 4, and the Cyrillic letters on the same keys.
    static constexpr juce::juce_wchar registerKeys[][3] = {
        {'A', '1', 0x0424}, {'B', '2', 0x0418}, {'C', '3', 0x0421}, {'D', '4', 0x0412}};
    for (int i = 0; i < 4; ++i)
        for (const auto k : registerKeys[i])
            if (c == k)
                return selectRegister(i);
    if (key.getKeyCode() == juce::KeyPress::leftKey || key.getKeyCode() == juce::KeyPress::rightKey)
    {
        faceplate.cabinetBlock().stepSlot(key.getKeyCode() == juce::KeyPress::leftKey ? -1 : 1);
        return true;
    }
    return false;
}

// Derives the zoom from the height and the content width from what remains, then places every part
// in unscaled units. A window of 1326 x 795 over a base height of 530 gives a scale of 1.5 and a
// content width of 1326 / 1.5 - 4 = 880.
void AmpEditor::resized()
{
    // An empty size would make the scale 0 and the width division below invalid.
    if (getHeight() <= 0 || getWidth() <= 0)
        return;
    const int H = baseHeight();
    const float s = static_cast<float>(getHeight()) / static_cast<float>(H);
    if (link.editorScale != nullptr)
        link.editorScale->store(juce::jlimit(kMinScale, kMaxScale, s));
    scale = s;
    const int W = juce::jlimit(baseWidth, widestContent(), juce::roundToInt(static_cast<float>(getWidth()) / s) - 4);
    contentWidth = W;
    const int fh = faceplateHeight();
    const int o = juce::jmax(fh - 16, 0);
    // The tuner strip and footer share the bottom row. For W = 880, t is 423: the tuner runs from
    // 14 to 437 and the footer from 447 to 870, leaving 14 units on either side of the full 884.
    const int t = (W - 34) / 2;
    const auto transform = juce::AffineTransform::scale(s);
    // Bounds are given in layout units and the zoom comes from the transform alone, so the
    // components never need to know the scale.
    auto place = [&transform](juce::Component& c, int x, int y, int w, int h)
    {
        c.setTransform({});
        c.setBounds(x, y, w, h);
        c.setTransform(transform);
    };

    place(chrome, 2, 2, W, kTopBarHeight);
    if (layoutStrip != nullptr)
    {
        const int g = stripLeft();
        place(*layoutStrip, g, 30, W + 2 - g, 30);
        // Measured from the left edge of the strip, not of the editor, hence the subtraction of g.
        const int elementEnd = W - kStripRightMargin - g + 2;
        if (checklistButton != nullptr)
        {
            // The button is a child of the strip and inherits its transform, so it gets plain
            // bounds. It is centred at (30 - 18) / 2 = 6.
            checklistButton->setBounds(elementEnd - kChecklistSize, (30 - kChecklistSize) / 2, kChecklistSize,
                                       kChecklistSize);
            layoutStrip->setRowsEnd(elementEnd - kChecklistSize - 18);
        }
        else
        {
            layoutStrip->setRowsEnd(elementEnd);
        }
    }
    place(inputColumn, 2, 74, 38, o);
    place(outputColumn, W - 36, 74, 38, o);
    place(faceplate, 50, 60, W - 96, fh);
    place(tunerStrip, 14, fh + 70, t, 32);
    place(inputRuler, 42, 74, 56, o);
    place(outputRuler, W - 94, 74, 56, o);
    place(learnOverlay, W / 6 + 2, 120, 2 * W / 3, 330);
    place(footer, t + 24, fh + 73, W - t - 34, 26);
    demoStrip.setVisible(demoStripShown);
    place(demoStrip, 2, fh + 112, W, 26);
    // Both overlays cover the full area, including the 4 units of edge that W leaves out.
    place(setupPanel, 0, 0, W + 4, H);
    place(disclaimerPanel, 0, 0, W + 4, H);
}
} // namespace selvaneamp
