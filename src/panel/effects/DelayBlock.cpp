/*
 * Runs the delay's controls and draws its echoes from a history of recent levels. Child components
 * report through callbacks set in the constructor, and the handlers write parameters inside
 * workspace gestures; parameter changes come back through the attachments and refresh the views.
 * Whether the delay is synced, and whether it follows the host, decides what the number shows,
 * what a drag or typed value changes and whether taps count. The timer times out tap runs, fades
 * the tap flash and records the levels that light the echo bars.
 */
#include "panel/effects/DelayBlock.h"

#include "panel/shell/Theme.h"
#include "panel/widgets/MenuHelpers.h"
#include "processor/AmpProcessor.h"

#include <cmath>
#include <numeric>

namespace selvaneamp
{
namespace
{
constexpr int kFirstColumn = 46;
constexpr int kColumnGap = 10;
constexpr int kNumberHeight = 34;
constexpr int kTimeButtonHeight = 16;
constexpr int kTapHeight = 22;
constexpr int kRowGap = 4;
constexpr float kCombShare = 0.42f;
constexpr float kDragThreshold = 3.0f;
// Dragging is exponential for the free time and linear for the tempo: 120 pixels up double the
// time, while 40 pixels up add 10 BPM.
constexpr float kPixelsPerDoubling = 120.0f;
constexpr float kBpmPerPixel = 0.25f;
constexpr float kFlashDecay = 0.8f;
constexpr float kFlashFloor = 0.05f;
constexpr float kLevelFall = 0.72f;
constexpr float kMinSpanMs = 2000.0f;
constexpr float kSpanTimes = 3.5f;
constexpr float kLevelPower = 0.4f;
constexpr float kQuietEcho = 0.02f;
constexpr float kShownOffsetMs = 0.05f;
const juce::Colour kWell{0xff101016};
const juce::Colour kDarkEcho{0xff3a3350};
const juce::Colour kField{0xff0d0d14};

juce::String percentText(double v)
{
    return juce::String(juce::roundToInt(v)) + "%";
}

// The order matters to layoutBody(): the first three knobs share the row below the comb, and the
// fourth goes under the tap button.
const std::array<KnobSpec, 4> kKnobs{{
    {"delay_mix", "Mix", "MIX:   how loud the echoes ride over the dry, which stays untouched", percentText},
    {"delay_repeats", "Reps", "REPS:   how much of every echo comes back for another, in percent", percentText},
    {"delay_dark", "Dark", "DARK:   how much darker every repeat comes back, in percent", percentText},
    {"delay_offset", "Offset", "OFFSET:   one side's repeats held back against the other's, in ms: the delay's stereo",
     [](double v) { return (v > 0.05 ? "+" : "") + juce::String(v, 1) + "ms"; }},
}};

void paintChevron(juce::Graphics& g, float cx, float cy)
{
    juce::Path chevron;
    chevron.startNewSubPath(cx - 3.0f, cy - 1.5f);
    chevron.lineTo(cx, cy + 1.5f);
    chevron.lineTo(cx + 3.0f, cy - 1.5f);
    g.strokePath(chevron, juce::PathStrokeType(1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

DelayBlock::NumberField::NumberField()
{
    editor.setInputRestrictions(0, "0123456789.");
    editor.setJustification(juce::Justification::centred);
    editor.setFont(theme::font(14.0f));
    editor.setColour(juce::TextEditor::backgroundColourId, palette::bezel);
    editor.setColour(juce::TextEditor::textColourId, palette::tx);
    editor.setColour(juce::TextEditor::outlineColourId, palette::violet.withAlpha(0.6f));
    editor.setColour(juce::TextEditor::focusedOutlineColourId, palette::violet);
    // Return hides the editor, which can also make it lose focus; the second endEdit() then finds
    // it hidden and does nothing.
    editor.onReturnKey = [this] { endEdit(); };
    editor.onFocusLost = [this] { endEdit(); };
    // Hiding the editor without reading it discards the text, because a focus loss that follows
    // finds it already invisible.
    editor.onEscapeKey = [this] { editor.setVisible(false); };
    addChildComponent(editor);
    setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
}

void DelayBlock::NumberField::beginEdit()
{
    editor.setText(valueText ? valueText() : juce::String(), false);
    editor.setVisible(true);
    editor.grabKeyboardFocus();
    editor.selectAll();
}

void DelayBlock::NumberField::endEdit()
{
    if (! editor.isVisible())
        return;
    const auto typed = editor.getText();
    editor.setVisible(false);
    // An empty field or a lone point would parse as 0 and be clamped to the lowest value, so text
    // without a digit leaves the parameter alone.
    if (! typed.containsAnyOf("0123456789"))
        return;
    const float value = typed.getFloatValue();
    // The field may be deleted before the posted call runs; the safe pointer then gives null and
    // the value is dropped.
    juce::Component::SafePointer<NumberField> safe(this);
    juce::MessageManager::callAsync(
        [safe, value]
        {
            if (auto* field = safe.getComponent(); field != nullptr && field->onTyped)
                field->onTyped(value);
        });
}

void DelayBlock::NumberField::resized()
{
    editor.setBounds(getLocalBounds());
}

void DelayBlock::NumberField::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour(kField);
    g.fillRoundedRectangle(b, 4.0f);
    g.setColour(palette::hair2);
    g.drawRoundedRectangle(b.reduced(0.5f), 4.0f, 1.0f);
    // The open editor covers the field, so the number and unit are not drawn beneath it.
    if (editor.isVisible())
        return;
    g.setColour(palette::tx);
    theme::drawTracked(g, valueText ? valueText() : juce::String(), b.withHeight(b.getHeight() * 0.62f),
                       theme::font(15.0f), 0.02f, juce::Justification::centredBottom);
    g.setColour(palette::txDim);
    theme::drawTracked(g, unitText ? unitText() : juce::String(), b.withTrimmedTop(b.getHeight() * 0.62f),
                       theme::font(8.5f), 0.12f, juce::Justification::centredTop);
}

void DelayBlock::NumberField::mouseDown(const juce::MouseEvent& e)
{
    // Whether the value can be adjusted is asked once, at the press; the moves that follow only
    // look at armed.
    armed = e.mods.isLeftButtonDown() && ! editor.isVisible() && (! adjustable || adjustable());
    dragging = false;
}

void DelayBlock::NumberField::mouseDrag(const juce::MouseEvent& e)
{
    if (! armed)
        return;
    if (! dragging)
    {
        // A movement of 3 pixels or less is still a click, which leaves room for the double click
        // that opens the editor.
        if (e.getDistanceFromDragStart() <= kDragThreshold)
            return;
        dragging = true;
        // The press phase goes out before the first move, so that the receiver can store its start
        // value and open its gesture. Both are sent from the same mouse event.
        if (onDrag)
            onDrag(0.0f, PictureView::press);
    }
    // The distance counts from the mouse-down point, not from where the threshold was passed, and
    // is a total rather than a step.
    if (onDrag)
        onDrag(static_cast<float>(e.getDistanceFromDragStartY()), PictureView::move);
}

void DelayBlock::NumberField::mouseUp(const juce::MouseEvent& e)
{
    armed = false;
    // A click that never became a drag sent no press phase, so it sends no release either.
    if (! dragging)
        return;
    dragging = false;
    if (onDrag)
        onDrag(static_cast<float>(e.getDistanceFromDragStartY()), PictureView::release);
}

void DelayBlock::NumberField::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (e.mods.isLeftButtonDown() && (! adjustable || adjustable()))
        beginEdit();
}

void DelayBlock::TapButton::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat().reduced(0.5f);
    g.setColour(kField.interpolatedWith(palette::violet, 0.55f * flash));
    g.fillRoundedRectangle(b, 4.0f);
    g.setColour(palette::violet.withAlpha(0.45f + 0.55f * flash));
    g.drawRoundedRectangle(b, 4.0f, 1.2f);
    g.setColour(isEnabled() ? palette::tx : palette::txFaint);
    theme::drawTracked(g, "TAP", b, theme::font(11.0f), 0.12f, juce::Justification::centred);
}

void DelayBlock::TapButton::mouseDown(const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown() || ! isEnabled())
        return;
    if (onTap)
        onTap();
    // The flash is set to full here and faded by the block's timer.
    flash = 1.0f;
    repaint();
}

void DelayBlock::TimeButton::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour(isMouseOver() ? palette::lilac : palette::lilac.withAlpha(0.8f));
    theme::drawTracked(g, text ? text() : juce::String(), b.withTrimmedRight(10.0f), theme::font(10.0f), 0.06f,
                       juce::Justification::centred);
    paintChevron(g, b.getRight() - 6.0f, b.getCentreY());
}

void DelayBlock::TimeButton::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isLeftButtonDown() && onClick)
        onClick();
}

DelayBlock::DelayBlock(AmpProcessor& p, const EffectLink& l)
    : BlockFrame("Delay", 1), clock([] { return juce::Time::getMillisecondCounterHiRes(); }), processor(p),
      tree(p.getParameterTree()), link(l)
{
    // The knobs are made before anything that can lead to a layout, as layoutBody() uses their
    // pointers without a null check. Their parameters also repaint the comb, whose bars depend on
    // all four.
    for (size_t i = 0; i < kKnobs.size(); ++i)
    {
        knobs[i] = makeKnob(kKnobs[i], palette::violet, tree);
        addAndMakeVisible(*knobs[i]);
        if (auto* parameter = tree.getParameter(kKnobs[i].id))
            repaintAttachments.push_back(
                std::make_unique<FrameAttachment>(*parameter, [this](float) { comb.repaint(); }));
    }

    // An absent parameter gives a null attachment, which is why the handlers test these pointers
    // before writing.
    auto attach = [this](const char* id, std::function<void(float)> onChange)
    {
        auto* parameter = tree.getParameter(id);
        return parameter != nullptr ? std::make_unique<FrameAttachment>(*parameter, std::move(onChange)) : nullptr;
    };
    bpmAttachment = attach("delay_bpm", [this](float) { numberField.repaint(); });
    timeAttachment = attach("delay_time_ms", [this](float) { numberField.repaint(); });
    // Division, sync and host tempo change more than the number, so they go through syncChanged(),
    // while tempo and free time only repaint the field.
    divAttachment = attach("delay_div", [this](float) { syncChanged(); });
    syncAttachment = attach("delay_sync", [this](float) { syncChanged(); });
    hostAttachment = attach("delay_host_tempo", [this](float) { syncChanged(); });

    numberField.valueText = [this]
    {
        if (! synced())
            return juce::String(juce::roundToInt(plain("delay_time_ms", 350.0f)));
        // The host's tempo is shown only while it is followed and known. If it reads 0, the
        // block's own BPM appears instead.
        const double host = followsHost() && link.hostTempo ? link.hostTempo() : 0.0;
        if (host > 0.0)
            return juce::String(host, 1);
        return juce::String(juce::roundToInt(plain("delay_bpm", 120.0f)));
    };
    numberField.unitText = [this]
    {
        if (! synced())
            return juce::String("MS");
        return juce::String(followsHost() && link.hostTempo && link.hostTempo() > 0.0 ? "HOST BPM" : "BPM");
    };
    // The number is locked only when it shows the host's tempo. In FREE, or when the host gives no
    // tempo, it can still be dragged or typed.
    numberField.adjustable = [this]
    { return ! (synced() && followsHost() && link.hostTempo && link.hostTempo() > 0.0); };
    numberField.onDrag = [this](float dy, int phase) { numberDragged(dy, phase); };
    numberField.onTyped = [this](float v) { numberTyped(v); };
    addAndMakeVisible(numberField);

    timeButton.text = [this]
    {
        if (! synced())
            return juce::String("FREE");
        auto* choice = dynamic_cast<juce::AudioParameterChoice*>(tree.getParameter("delay_div"));
        return choice != nullptr ? choice->getCurrentChoiceName() : juce::String("SYNC");
    };
    timeButton.onClick = [this] { showTimeMenu(); };
    addAndMakeVisible(timeButton);

    tapButton.onTap = [this] { tap(); };
    addAndMakeVisible(tapButton);

    comb.onPaint = [this](juce::Graphics& g, juce::Rectangle<float> r) { paintComb(g, r); };
    comb.onRightClick = [this] { bass::show(combMenu(), &comb); };
    addAndMakeVisible(comb);

    if (auto* onParameter = tree.getParameter("delay_on"))
        attachPower(*onParameter);
    bass::listenForBlockMenu(*this, tree, kLabel, {&comb, &timeButton});
    // Brings the marked division, tooltip and texts in line with the current parameters, since the
    // attachments have been given no initial update here.
    syncChanged();
    startTimerHz(kTimerHz);
}

DelayBlock::~DelayBlock()
{
    // Stops the callbacks first, then closes gestures that a drag or a run of taps may have left
    // open when the panel goes away.
    stopTimer();
    numberDrag.end();
    tapGesture.end();
}

float DelayBlock::plain(const char* id, float fallback) const
{
    return bass::plainValue(tree, id, fallback);
}

bool DelayBlock::synced() const
{
    return plain("delay_sync", 0.0f) > 0.5f;
}

bool DelayBlock::followsHost() const
{
    return plain("delay_host_tempo", 0.0f) > 0.5f;
}

void DelayBlock::syncChanged()
{
    auto* choice = dynamic_cast<juce::AudioParameterChoice*>(tree.getParameter("delay_div"));
    // The mark is the division's index while synced, held within the list, and -1 when the time is
    // FREE or there is no choice parameter.
    marked = synced() && choice != nullptr
                 ? juce::jlimit(0, choice->choices.size() - 1, juce::roundToInt(plain("delay_div", 0.0f)))
                 : -1;
    tapButton.setTooltip(synced() ? "TAP: the block's own BPM, from the last few taps"
                                  : "TAP counts a BPM, and the time is FREE");
    numberField.repaint();
    timeButton.repaint();
    comb.repaint();
    resized();
}

void DelayBlock::layoutBody(juce::Rectangle<int> body)
{
    auto b = body;
    auto first = b.removeFromLeft(juce::jmin(kFirstColumn, b.getWidth()));
    b.removeFromLeft(juce::jmin(kColumnGap, b.getWidth()));
    numberField.setBounds(first.removeFromTop(juce::jmin(kNumberHeight, first.getHeight())));
    first.removeFromTop(juce::jmin(kRowGap, first.getHeight()));
    timeButton.setBounds(first.removeFromTop(juce::jmin(kTimeButtonHeight, first.getHeight())));
    first.removeFromTop(juce::jmin(kRowGap, first.getHeight()));
    tapButton.setBounds(first.removeFromTop(juce::jmin(kTapHeight, first.getHeight())));
    first.removeFromTop(juce::jmin(kRowGap, first.getHeight()));
    // The fourth knob takes whatever height the number, the time button and the tap button leave
    // in the first column.
    knobs[3]->setBounds(first);

    comb.setBounds(b.removeFromTop(juce::roundToInt(static_cast<float>(b.getHeight()) * kCombShare)));
    b.removeFromTop(juce::jmin(kRowGap, b.getHeight()));
    // The last knob takes the rest of the row, so rounding leaves no gap: a width of 100 is split
    // into 33, 33 and 34.
    const int w = b.getWidth() / 3;
    for (int i = 0; i < 3; ++i)
        knobs[static_cast<size_t>(i)]->setBounds((i == 2 ? b : b.removeFromLeft(w)).reduced(1, 0));
}

void DelayBlock::tap()
{
    // Taps set the block's own BPM, so they are ignored in FREE and while the host is followed,
    // even if the host reports no tempo.
    if (! synced() || followsHost())
        return;
    const double now = clock();
    // A first tap, or one more than 2000 ms after the last, starts a new run instead of adding a
    // very long interval to the mean.
    const bool fresh = ! hasPreviousTap || now - lastTapMs > kTapResetMs;
    if (fresh)
    {
        tapGesture.end();
        // One workspace gesture spans the whole run, while each computed BPM below is a complete
        // host gesture of its own.
        tapGesture.begin(findWorkspaceGestures(this), {}, "Tap tempo");
        intervals.clear();
    }
    else
    {
        // Only the last four intervals are kept, so the tempo follows the latest five taps and
        // older ones stop counting.
        intervals.push_back(now - lastTapMs);
        while (static_cast<int>(intervals.size()) > kTapIntervals)
            intervals.pop_front();
    }
    lastTapMs = now;
    hasPreviousTap = true;
    // The first tap of a run only sets the reference time; a tempo needs at least one interval.
    if (intervals.empty() || bpmAttachment == nullptr)
        return;
    // Intervals of 490, 510, 480 and 520 ms average 500 ms and give 120 BPM. Slow taps 2000 ms
    // apart would be 30 BPM and are raised to 40. Two taps at the same clock reading divide by
    // zero, and the infinite result is limited to 240.
    const double mean =
        std::accumulate(intervals.begin(), intervals.end(), 0.0) / static_cast<double>(intervals.size());
    const float bpm = juce::jlimit(kMinBpm, kMaxBpm, static_cast<float>(std::round(60000.0 / mean)));
    bpmAttachment->setValueAsCompleteGesture(bpm);
}

void DelayBlock::timerCallback()
{
    // Nothing else notices that tapping has stopped, so the gesture is closed here after the same
    // pause that makes the next tap a fresh one. This stands before the visibility test so that a
    // hidden comb cannot keep it open.
    if (tapGesture.isOpen() && clock() - lastTapMs > kTapResetMs)
    {
        hasPreviousTap = false;
        intervals.clear();
        tapGesture.end();
    }
    if (tapButton.flash > 0.0f)
    {
        // The flash fades by a fifth per tick and is cut to zero below 0.05, after 14 ticks or
        // about half a second. Without the floor it would keep repainting long after it had faded
        // from view.
        tapButton.flash *= kFlashDecay;
        if (tapButton.flash < kFlashFloor)
            tapButton.flash = 0.0f;
        tapButton.repaint();
    }
    // From here on the work is only for display. While the comb is hidden no levels are recorded,
    // so the history pauses.
    if (! comb.isShowing())
        return;
    // A switched-off delay feeds in zeros, which lets the recorded level die away instead of
    // freezing.
    const float level = isOn() && link.delayLevel ? link.delayLevel() : 0.0f;
    const double host = followsHost() && link.hostTempo ? link.hostTempo() : 0.0;
    // The cursor and number change only when the followed tempo does. Starting from -1 makes a
    // first reading of 0 count as a change too.
    if (host != lastHostTempo)
    {
        lastHostTempo = host;
        numberField.setMouseCursor(numberField.adjustable() ? juce::MouseCursor::UpDownResizeCursor
                                                            : juce::MouseCursor::NormalCursor);
        numberField.repaint();
    }
    pushLevel(level);
    comb.repaint();
}

void DelayBlock::pushLevel(float level)
{
    // A rise is stored at once, while a lower reading is replaced by 0.72 of the previous value.
    // After 1.0, silence is recorded as 0.72, then about 0.52, so short peaks stay visible.
    const float previous = levelTicksBack(0);
    levels[static_cast<size_t>(levelIndex)] = level > previous ? level : kLevelFall * previous;
    // levelIndex names the slot to be written next, so the newest level lies one slot behind it.
    levelIndex = (levelIndex + 1) % kLevelHistory;
}

float DelayBlock::levelTicksBack(int ticks) const
{
    // Anything older than the 256 stored ticks, about 8.5 seconds, reads as silence.
    if (ticks < 0 || ticks >= kLevelHistory)
        return 0.0f;
    // Adding whole history lengths keeps the remainder from going negative: with levelIndex 0 and
    // ticks 0 this is 511 % 256 = 255, the last slot.
    return levels[static_cast<size_t>((levelIndex - 1 - ticks + 2 * kLevelHistory) % kLevelHistory)];
}

float DelayBlock::shownTimeMs() const
{
    // The link's time comes first; without it the free time parameter is used, even when synced.
    // The floor of 1 ms keeps the echoes from all landing on the same x.
    const float t = link.delayTimeMs ? link.delayTimeMs() : plain("delay_time_ms", 350.0f);
    return juce::jmax(1.0f, t);
}

juce::PopupMenu DelayBlock::buildTimeMenu() const
{
    juce::PopupMenu menu;
    const bool isSynced = synced();
    const int current = juce::roundToInt(plain("delay_div", -1.0f));
    // Item ids are the index plus one, because a popup menu returns 0 when it is dismissed.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(tree.getParameter("delay_div")))
        for (int i = 0; i < choice->choices.size(); ++i)
            menu.addItem(i + 1, choice->choices[i], true, isSynced && i == current);
    menu.addItem(kFreeId, "FREE", true, ! isSynced);
    menu.addSectionHeader("TEMPO");
    // The tempo is listed even when the host is not being followed, so that it can be seen before
    // it is chosen.
    const double host = link.hostTempo ? link.hostTempo() : 0.0;
    const bool following = followsHost();
    menu.addItem(kHostId, host > 0.0 ? "HOST  " + juce::String(host, 1) + " BPM" : juce::String("HOST  (no tempo)"),
                 true, following);
    menu.addItem(kOwnId, "OWN  " + juce::String(juce::roundToInt(plain("delay_bpm", 120.0f))) + " BPM", true,
                 ! following);
    return menu;
}

void DelayBlock::handleTimeMenuResult(int id)
{
    auto* choice = dynamic_cast<juce::AudioParameterChoice*>(tree.getParameter("delay_div"));
    const int divisions = choice != nullptr ? choice->choices.size() : 0;
    // Rejects a dismissed menu and unknown ids before a gesture is opened. The division ids must
    // stay below 100, where the fixed ids begin.
    if (id != kFreeId && id != kHostId && id != kOwnId && (id < 1 || id > divisions))
        return;
    OpenGesture gesture;
    // The gesture is open across both writes of a division choice, which may set the division and
    // switch sync on.
    gesture.begin(findWorkspaceGestures(this), {});
    if (id == kFreeId && syncAttachment != nullptr)
        syncAttachment->setValueAsCompleteGesture(0.0f);
    else if ((id == kHostId || id == kOwnId) && hostAttachment != nullptr)
        hostAttachment->setValueAsCompleteGesture(id == kHostId ? 1.0f : 0.0f);
    else if (id >= 1 && id <= divisions)
    {
        // Sync is written only when the time was FREE, which spares the host a change that alters
        // nothing. divAttachment needs no test here: an id in this range means that the division
        // parameter exists.
        const bool wasSynced = synced();
        divAttachment->setValueAsCompleteGesture(static_cast<float>(id - 1));
        if (! wasSynced && syncAttachment != nullptr)
            syncAttachment->setValueAsCompleteGesture(1.0f);
    }
}

void DelayBlock::showTimeMenu()
{
    // The menu answers later, when the block may already be gone; the result is then ignored.
    juce::Component::SafePointer<DelayBlock> safe(this);
    showMenuAsync(buildTimeMenu(), juce::PopupMenu::Options().withTargetComponent(&timeButton),
                  [safe](int id)
                  {
                      if (auto* block = safe.getComponent())
                          block->handleTimeMenuResult(id);
                  });
}

bass::Menu DelayBlock::combMenu()
{
    bass::Menu m;
    bass::addPlaceSection(m, tree, "delay_place");
    return m;
}

void DelayBlock::numberDragged(float dy, int phase)
{
    auto* attachment = synced() ? bpmAttachment.get() : timeAttachment.get();
    if (attachment == nullptr)
        return;
    if (phase == PictureView::press)
    {
        // The start value is kept for the whole drag and each move is computed from it, so
        // rounding does not build up. The press itself writes no value.
        dragStartValue = synced() ? plain("delay_bpm", 120.0f) : plain("delay_time_ms", 350.0f);
        numberDrag.begin(findWorkspaceGestures(this), {attachment});
        return;
    }
    // A move or release without an open gesture has no valid start value and is dropped.
    if (! numberDrag.isOpen())
        return;
    // Upward movement is negative, so dragging up raises the value: 40 pixels turn 120 BPM into
    // 130. In FREE, 120 pixels up turn 350 ms into 700 and 120 down into 175. Both are rounded to
    // whole numbers.
    if (synced())
        attachment->setValueAsPartOfGesture(
            juce::jlimit(kMinBpm, kMaxBpm, std::round(dragStartValue - dy * kBpmPerPixel)));
    else
        attachment->setValueAsPartOfGesture(std::round(dragStartValue * std::pow(2.0f, -dy / kPixelsPerDoubling)));
    // The release position has been written above, so the last value still belongs to the gesture.
    if (phase == PictureView::release)
        numberDrag.end();
}

void DelayBlock::numberTyped(float value)
{
    // The target is chosen when the posted value arrives, so it goes by the sync state at that
    // moment and not by the one when typing began.
    const char* id = synced() ? "delay_bpm" : "delay_time_ms";
    auto* parameter = tree.getParameter(id);
    if (parameter == nullptr)
        return;
    // Typed numbers are held to the parameter's own range, whereas a tempo drag is held to kMinBpm
    // and kMaxBpm.
    const auto range = parameter->getNormalisableRange();
    OpenGesture gesture;
    gesture.begin(findWorkspaceGestures(this), {});
    setParameterAsGesture(*parameter, juce::jlimit(range.start, range.end, value));
}

std::vector<DelayBlock::Echo> DelayBlock::echoes(juce::Rectangle<float> r) const
{
    std::vector<Echo> out;
    const float t = shownTimeMs();
    const float offset = link.delayOffsetMs ? link.delayOffsetMs() : plain("delay_offset", 0.0f);
    const float repeats = plain("delay_repeats", 0.0f) * 0.01f;
    const float dark = plain("delay_dark", 0.0f) * 0.01f;
    const float mix = plain("delay_mix", 0.0f) * 0.01f;
    // The picture covers at least 2000 ms and grows with long times: 350 ms still uses 2000, while
    // 800 ms needs 2800.
    const float span = juce::jmax(kSpanTimes * t, kMinSpanMs);
    const float inner = r.getWidth() - 12.0f;
    const float x0 = r.getX() + 6.0f;
    const float h = r.getHeight() - 16.0f;
    const auto darkest = palette::violet.interpolatedWith(kDarkEcho, 0.85f);
    for (int i = 1; i <= kMaxEchoes; ++i)
    {
        // The first echo has exponent 0 and therefore full strength, even with no repeats. At 50
        // percent the next ones are 0.5 and 0.25.
        const float fall = std::pow(repeats, static_cast<float>(i - 1));
        const float amount = fall * (0.65f * mix + 0.3f);
        const float x = x0 + static_cast<float>(i) * t / span * inner;
        // Later echoes are further right and no louder, so the first one too quiet or past the
        // edge ends the loop. At 350 ms no more than five fit, since the sixth would lie at 2100
        // ms.
        if (amount < kQuietEcho || x > x0 + inner)
            break;
        // Each echo is lit by the level from as long ago as its own delay: the second echo at 500
        // ms looks back 1000 ms, or 30 ticks. A sound thus appears to travel along the bars.
        const int back = juce::roundToInt(static_cast<float>(i) * t / 1000.0f * kTimerHz);
        // The power of 0.4 lifts quiet levels so that they show: 0.1 becomes about 0.4.
        const float m = std::pow(juce::jlimit(0.0f, 1.0f, levelTicksBack(back)), kLevelPower);
        Echo e;
        e.x = x;
        e.height = amount * h * (1.0f + 0.18f * fall * m);
        // The colour moves towards the darkest shade with each repeat. With Dark at 100 percent
        // the steps are 0.3, 0.6 and 0.9, and the fourth echo reaches the limit.
        e.colour =
            palette::violet.interpolatedWith(darkest, juce::jlimit(0.0f, 1.0f, static_cast<float>(i) * dark * 0.3f))
                .withAlpha(0.45f * fall * m + 0.55f);
        // Offsets of 0.05 ms or less draw no second bar. A negative offset puts it to the left of
        // the echo.
        e.hasOffset = std::abs(offset) > kShownOffsetMs;
        e.offsetX = x + offset / span * inner;
        e.offsetAlpha = 0.45f * fall * m + 0.3f;
        out.push_back(e);
    }
    return out;
}

void DelayBlock::paintComb(juce::Graphics& g, juce::Rectangle<float> r)
{
    g.setColour(kWell);
    g.fillRoundedRectangle(r, 5.0f);
    // These margins must match those in echoes(), or the bar heights and positions no longer fit
    // the baseline and the dry bar.
    const float h = r.getHeight() - 16.0f;
    const float baseline = r.getY() + 8.0f + h;
    const float x0 = r.getX() + 6.0f;
    // The dry bar uses the newest level and stays between 25 and 45 percent of the height, so it
    // remains visible in silence.
    const float a = std::pow(juce::jlimit(0.0f, 1.0f, levelTicksBack(0)), kLevelPower);
    const float dry = (0.2f * a + 0.25f) * h;
    g.setColour(palette::spectrum.withAlpha(0.6f * a + 0.25f));
    g.fillRect(x0, baseline - dry, 2.0f, dry);
    for (const auto& e : echoes(r))
    {
        g.setColour(e.colour);
        g.fillRoundedRectangle(e.x - 1.25f, baseline - e.height, 2.5f, e.height, 1.25f);
        if (e.hasOffset)
        {
            g.setColour(palette::lilac.withAlpha(e.offsetAlpha));
            g.fillRect(e.offsetX - 1.0f, baseline - e.height, 2.0f, e.height);
        }
    }
    // The outline is drawn last so that bars near the edge do not cover it.
    g.setColour(palette::hair2);
    g.drawRoundedRectangle(r.reduced(0.5f), 5.0f, 1.0f);
}
} // namespace selvaneamp
