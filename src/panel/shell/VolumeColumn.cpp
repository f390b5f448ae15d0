/*
 * Draws a level meter with a trim grip laid over it and turns mouse input into trim changes. Each
 * timer tick reads the shared atomic level, updates the smoothed level and held peak, and
 * repaints; paint only reads that state. Every vertical position comes from levelY for decibels or
 * gripCentreY for trim. A press decides in mouseDown whether the rest of it is swallowed, and
 * mouseDrag and mouseUp obey that flag. A drag keeps one gesture open from its first real movement
 * to the release, while typed entry and reset go through setTrimAsGesture.
 */
#include "panel/shell/VolumeColumn.h"

#include "panel/shell/Theme.h"

#include <cmath>

namespace selvaneamp
{
namespace
{
constexpr float kDragThreshold = 4.0f;
constexpr float kGripEndInset = 6.0f;
constexpr float kClipHitBand = 5.0f;
} // namespace

VolumeColumn::VolumeColumn(Side s, const std::atomic<float>* levelSource, std::atomic<std::uint8_t>* clipFlag,
                           juce::RangedAudioParameter& trimParameter)
    : side(s), level(levelSource), clip(clipFlag), value(trimParameter),
      valueAttachment(trimParameter, [this](float) { repaint(); })
{
}

VolumeColumn::~VolumeColumn()
{
    // Closes the gesture of an interrupted drag while valueAttachment, which drag holds by raw
    // pointer, is still alive.
    drag.end();
}

// Until this is called paint draws no guard line. The attachments only trigger repaints; paint
// reads both parameters itself, so they must outlive the column.
void VolumeColumn::showGuard(juce::RangedAudioParameter& threshold, juce::RangedAudioParameter& on)
{
    guardThreshold = &threshold;
    guardOn = &on;
    thresholdAttachment = std::make_unique<FrameAttachment>(threshold, [this](float) { repaint(); });
    onAttachment = std::make_unique<FrameAttachment>(on, [this](float) { repaint(); });
}

juce::Rectangle<float> VolumeColumn::innerBounds() const
{
    return {2.0f, 2.0f, juce::jmax(0.0f, static_cast<float>(getWidth()) - 4.0f),
            juce::jmax(0.0f, static_cast<float>(getHeight()) - 4.0f)};
}

// Input and output mirror each other: the bar leaves 10 px on the outer side and 4 px on the
// inner. With a 50 px column the bar is 32 px wide, starting at x 12 for input and x 6 for output.
juce::Rectangle<float> VolumeColumn::meterBounds() const
{
    const auto inner = innerBounds();
    const float inset = side == Side::input ? 10.0f : 4.0f;
    const float width = juce::jmax(0.0f, juce::jmax(0.0f, inner.getWidth() - 10.0f) - 4.0f);
    return {inner.getX() + inset, inner.getY(), width, inner.getHeight()};
}

// Linear scale with 0 dB at the top and kFloorDb at the bottom; values outside are clamped. With
// an inner height of 400, -20 dB gives 2 + 400 - 60 * 400 / 80 = 102.
float VolumeColumn::levelY(float db) const
{
    const auto inner = innerBounds();
    return inner.getY() + inner.getHeight() -
           (juce::jlimit(kFloorDb, 0.0f, db) - kFloorDb) * inner.getHeight() / -kFloorDb;
}

// Zero trim sits at mid-height and the extremes stop kGripEndInset short of the ends. With an
// inner height of 400, +12 dB gives 202 - 194 * 12 / 24 = 105. mouseDrag inverts this formula, so
// change both together.
float VolumeColumn::gripCentreY(float t) const
{
    const auto inner = innerBounds();
    const float half = inner.getHeight() / 2.0f;
    return inner.getY() + half - (half - kGripEndInset) * t / kTrimRange;
}

juce::Rectangle<float> VolumeColumn::gripBounds() const
{
    const float yc = gripCentreY(trim());
    return {0.75f, yc - kGripHeight / 2.0f, juce::jmax(0.0f, static_cast<float>(getWidth()) - 1.5f),
            static_cast<float>(kGripHeight)};
}

float VolumeColumn::trim() const
{
    return value.convertFrom0to1(value.getValue());
}

void VolumeColumn::timerCallback()
{
    // Without a source the level stays below kFloorDb, which leaves the bar empty.
    const float l = level != nullptr ? level->load(std::memory_order_relaxed) : -90.0f;
    // Rises at once but falls by a fixed step: from -10 dB with a level of -30, the next tick
    // shows -11.4.
    shownDb = l > shownDb ? l : juce::jmax(l, shownDb - columnLook::releaseDbPerTick);
    if (l >= peakDb)
    {
        peakDb = l;
        holdTicks = 0;
    }
    else if (++holdTicks > columnLook::holdTicks)
    {
        // The counter keeps running past the hold, so the peak sinks on each tick until the level
        // reaches it again, which restarts the hold.
        peakDb = juce::jmax(kFloorDb, peakDb - columnLook::holdReleaseDbPerTick);
    }
    repaint();
}

void VolumeColumn::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto inner = innerBounds();
    const auto bar = meterBounds();
    g.setColour(palette::bezel);
    g.fillRoundedRectangle(bounds, columnLook::wellRadius);

    const float shownY = levelY(shownDb);
    if (shownY < bar.getBottom() - 1.0f)
    {
        juce::Graphics::ScopedSaveState save(g);
        // Clipping a full-height fill, instead of filling a shorter bar, ties each colour to a
        // fixed level and leaves the moving top edge square.
        g.reduceClipRegion(juce::Rectangle<float>(bar.getX(), shownY, bar.getWidth(), bar.getBottom() - shownY)
                               .getSmallestIntegerContainer());
        g.setGradientFill(theme::meterGradient(bar.getBottomLeft(), bar.getTopLeft()));
        g.fillRoundedRectangle(bar, 2.0f);
    }

    // Hides the line once the peak has sunk to the floor.
    if (peakDb > -79.5f)
    {
        g.setColour(juce::Colours::white.withAlpha(0.85f));
        g.fillRect(bar.getX(), levelY(peakDb) - 0.75f, bar.getWidth(), 1.5f);
    }

    const bool clipped = clip != nullptr && clip->load(std::memory_order_relaxed) != 0;
    g.setColour(clipped ? juce::Colour(columnLook::clipCap)
                        : juce::Colours::white.withAlpha(columnLook::clipCapIdleAlpha));
    g.fillRect(bar.getX(), bar.getY(), bar.getWidth(), columnLook::clipCapHeight);

    // getValue is normalised, so above 0.5 means switched on; the threshold has to be converted to
    // decibels before levelY can place it.
    if (guardThreshold != nullptr && guardOn != nullptr && guardOn->getValue() > 0.5f)
    {
        g.setColour(palette::lilac);
        const float y = levelY(guardThreshold->convertFrom0to1(guardThreshold->getValue()));
        g.fillRect(bar.getX(), y - 0.75f, bar.getWidth(), 1.5f);
    }

    const float t = trim();
    // Previews where the peak held at drag start would land with the new trim: a peak of -18 dB
    // and a trim moved from 0 to +6 put the dashes at -12.
    if (dragging && dragStartLevel > -79.5f && std::abs(t - dragStartValue) > 0.05f)
    {
        const float y = levelY(dragStartLevel + (t - dragStartValue));
        const float dashes[] = {4.0f, 3.0f};
        g.setColour(juce::Colours::white.withAlpha(0.55f));
        g.drawDashedLine(juce::Line<float>(bar.getX(), y, bar.getRight(), y), dashes, 2, 1.4f);
    }

    // Scale ticks sit on the inner edge, toward the faceplate.
    const bool tickOnRight = side == Side::input;
    const auto labelFont = theme::font(10.0f);
    for (int v = 0; v >= -78; v -= 6)
    {
        const float y = levelY(static_cast<float>(v));
        // Leaves out marks that would crowd the top edge or the IN/OUT caption at the bottom.
        if (y < inner.getY() + 6.0f || y > inner.getBottom() - 24.0f)
            continue;
        g.setColour(juce::Colours::white.withAlpha(0.3f));
        g.fillRect(tickOnRight ? inner.getRight() - 4.5f : inner.getX(), y - 1.0f, 4.5f, 2.0f);
        const juce::Rectangle<float> labelArea(0.0f, y - 5.5f, bounds.getWidth(), 11.0f);
        const auto text = juce::String(std::abs(v));
        {
            // The number is drawn twice, split at the level line: light above it on the dark well,
            // dark below it on the filled bar, so it stays readable as the level crosses it.
            juce::Graphics::ScopedSaveState save(g);
            g.reduceClipRegion(juce::Rectangle<float>(0.0f, 0.0f, bounds.getWidth(), shownY).toNearestInt());
            g.setColour(juce::Colours::white.withAlpha(0.38f));
            theme::drawTracked(g, text, labelArea, labelFont, 0.04f, juce::Justification::centred);
        }
        {
            juce::Graphics::ScopedSaveState save(g);
            g.reduceClipRegion(
                juce::Rectangle<float>(0.0f, shownY, bounds.getWidth(), bounds.getHeight() - shownY).toNearestInt());
            g.setColour(juce::Colour(0xff101014).withAlpha(0.85f));
            theme::drawTracked(g, text, labelArea, labelFont, 0.04f, juce::Justification::centred);
        }
    }

    g.setColour(juce::Colours::white.withAlpha(0.6f));
    // Marks zero trim for the grip, not a level on the decibel scale.
    g.fillRect(tickOnRight ? inner.getRight() - 7.0f : inner.getX(), inner.getCentreY() - 1.0f, 7.0f, 2.0f);

    // Testing dragging as well keeps the grip lit when the pointer leaves the column during a
    // drag.
    const bool lit = isMouseOver(true) || dragging;
    auto gripColour = palette::orange.withMultipliedAlpha(lit ? 1.0f : columnLook::gripAlphaAtRest);
    if (dragging)
        gripColour = gripColour.brighter(0.25f);
    const auto grip = gripBounds();
    theme::drawGripOutline(g, grip, gripColour);
    theme::drawTracked(g, meterrail::formatDb(t), grip, theme::font(columnLook::gripPx), 0.02f,
                       juce::Justification::centred);

    g.setColour(juce::Colours::white.withAlpha(0.55f));
    theme::drawTracked(g, side == Side::input ? "IN" : "OUT",
                       juce::Rectangle<float>(bar.getX(), bar.getBottom() - 18.0f, bar.getWidth(), 18.0f),
                       theme::font(9.0f), 0.06f, juce::Justification::centred);
}

void VolumeColumn::mouseDown(const juce::MouseEvent& e)
{
    // A press while the editor is open only commits the entry; swallowing the rest stops it from
    // moving the trim too.
    if (gripEditor.isVisible())
    {
        gripEditor.commit();
        swallowMouse = true;
        return;
    }
    if (e.mods.isPopupMenu() && onRightClick)
    {
        swallowMouse = true;
        onRightClick(e.getScreenPosition());
        return;
    }
    // The clickable band is taller than the drawn strip, and counts only while the flag is set;
    // otherwise a press there can start a drag.
    if (clip != nullptr && clip->load() != 0 && e.position.y <= innerBounds().getY() + kClipHitBand)
    {
        clip->exchange(0);
        swallowMouse = true;
        repaint();
        return;
    }
    // No gesture opens yet, so a plain click leaves no empty undo step.
    dragging = false;
    swallowMouse = false;
}

void VolumeColumn::mouseDrag(const juce::MouseEvent& e)
{
    if (swallowMouse || e.mods.isPopupMenu())
        return;
    if (! dragging)
    {
        if (e.getDistanceFromDragStart() <= kDragThreshold)
            return;
        dragging = true;
        // The gesture must be open before the first setValueAsPartOfGesture below.
        drag.begin(findWorkspaceGestures(this), {&valueAttachment});
        dragStartValue = trim();
        dragStartLevel = peakDb;
        if (onDragChanged)
            onDragChanged(true);
    }
    const auto inner = innerBounds();
    const float half = inner.getHeight() / 2.0f;
    // The grip's centre follows the pointer absolutely: at inner height 400, y 105 gives 97 / 194
    // * 24 = +12 dB. The lower bound on the divisor covers a column too short to have any travel.
    const float t = (inner.getY() + half - e.position.y) / juce::jmax(half - kGripEndInset, 1.0f) * kTrimRange;
    valueAttachment.setValueAsPartOfGesture(juce::jlimit(-kTrimRange, kTrimRange, t));
    repaint();
}

void VolumeColumn::mouseUp(const juce::MouseEvent&)
{
    if (swallowMouse)
    {
        swallowMouse = false;
        return;
    }
    if (dragging)
    {
        // The gesture is closed and dragging cleared before onDragChanged runs, so the listener
        // sees a finished drag.
        drag.end();
        dragging = false;
        if (onDragChanged)
            onDragChanged(false);
        repaint();
    }
}

void VolumeColumn::setTrimAsGesture(float db)
{
    const auto range = value.getNormalisableRange();
    const float target = range.snapToLegalValue(juce::jlimit(range.start, range.end, db));
    // Compared after clamping and snapping, so an entry that lands on the current trim opens no
    // gesture.
    if (target == trim())
        return;
    OpenGesture gesture;
    // The empty list opens only the workspace gesture here; it closes when the local object goes
    // out of scope, after the value is set.
    gesture.begin(findWorkspaceGestures(this), {});
    valueAttachment.setValueAsCompleteGesture(target);
}

// On the grip's height this opens the text editor, elsewhere it resets the trim to 0 dB.
void VolumeColumn::mouseDoubleClick(const juce::MouseEvent& e)
{
    swallowMouse = true;
    const auto grip = gripBounds();
    if (e.position.y >= grip.getY() && e.position.y <= grip.getBottom() && e.position.x >= 0.0f &&
        e.position.x <= static_cast<float>(getWidth()))
    {
        // The callback can outlive the column, in which case the pointer reads null and the entry
        // is dropped.
        juce::Component::SafePointer<VolumeColumn> safe(this);
        gripEditor.open(
            *this, {0, juce::roundToInt(grip.getY()), getWidth(), kGripHeight}, std::round(trim()), palette::orange,
            [safe](float v)
            {
                if (auto* column = safe.getComponent())
                    column->setTrimAsGesture(v);
            },
            0, 12.0f);
        return;
    }
    setTrimAsGesture(0.0f);
}
} // namespace selvaneamp
