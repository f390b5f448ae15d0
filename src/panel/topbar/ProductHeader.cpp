/*
 * Assembles the top bar from the brand plate, the compare cell, the preset cell, the underline and
 * components handed in through setSlot(). The geometry is worked out in resized(): slots from
 * index 1 up are packed from the right end, the plate and slot 0 from the left, and the two cells
 * are centred in what remains. The header listens to its slot components without owning them, so
 * one that is deleted elsewhere clears its slot.
 */
#include "panel/topbar/ProductHeader.h"

#include "panel/shell/Theme.h"

#include <vector>

namespace vantrel::appkit::chrome
{
namespace
{
constexpr float kHeaderTracking = 0.06f;

// The header's copy of the theme: without a typeface it takes the editor's, letter-spaced.
ChromeTheme withTypeface(ChromeTheme theme)
{
    if (theme.typeface == nullptr)
    {
        theme.typeface = selvaneamp::theme::typeface();
        theme.tracking = kHeaderTracking;
    }
    return theme;
}
} // namespace

// The children receive the theme member, with its typeface filled in, rather than the theme passed
// by the caller.
ProductHeader::ProductHeader(const MarkTexts& texts, BrandMark::Ornament ornament, const ChromeTheme& givenTheme,
                             Geometry g, int registerCount)
    : theme(withTypeface(givenTheme)), geometry(g),
      mark(texts.title, texts.subtitle, theme.typeface, std::move(ornament)),
      plate(theme, g.barHeight, g.plateHeight, g.curvedPlate), compare(registerCount, theme), preset(theme),
      underline(theme, g.barHeight, g.plateHeight, g.curvedPlate), menuLook(theme)
{
    mark.link = texts.link;
    plate.setContent(&mark);
    mark.setColours(juce::Colour(kTitleColour), juce::Colours::white);
    mark.titleHoverColour = juce::Colour(kTitleColour);
    mark.subtitleHoverColour = juce::Colour(kSubtitleHoverColour);
    mark.logoColour = juce::Colours::white;
    mark.compact = true;
    underline.watch(&plate);
    addAndMakeVisible(plate);
    addAndMakeVisible(compare);
    addAndMakeVisible(preset);
    // Added last, so the line is drawn over the plate and both cells; it ignores the mouse, so
    // clicks still reach them.
    addAndMakeVisible(underline);
}

ProductHeader::~ProductHeader()
{
    // Slot components may outlive the header and must not keep a pointer to it as their listener.
    for (auto& slot : slots)
        if (slot.component != nullptr)
            slot.component->removeComponentListener(this);
    underline.watch(nullptr);
    plate.setContent(nullptr);
}

void ProductHeader::setSlot(int index, juce::Component* component, int width)
{
    if (! juce::isPositiveAndBelow(index, kSlots))
        return;
    auto& slot = slots[static_cast<std::size_t>(index)];
    // Passing the component that is already in the slot skips both blocks and only updates the
    // width, so the listener is not registered twice.
    if (slot.component != nullptr && slot.component != component)
    {
        slot.component->removeComponentListener(this);
        // Only a component that is still a child here is removed; one that has since moved to
        // another parent stays there.
        if (slot.component->getParentComponent() == this)
            removeChildComponent(slot.component);
    }
    if (component != nullptr && component != slot.component)
    {
        component->addComponentListener(this);
        if (component->getParentComponent() != this)
            addAndMakeVisible(component);
    }
    slot.component = component;
    slot.width = width;
    resized();
}

void ProductHeader::componentBeingDeleted(juce::Component& c)
{
    for (auto& slot : slots)
        if (slot.component == &c)
        {
            c.removeComponentListener(this);
            slot = {};
        }
}

bool ProductHeader::hitTest(int x, int y)
{
    // The mouse area is the full-width band plus the plate hanging below it. With a 40 px band, a
    // click at y 45 counts only over the plate and otherwise goes to whatever lies behind.
    return static_cast<float>(y) < geometry.barHeight || plate.getBounds().contains(x, y);
}

void ProductHeader::paint(juce::Graphics& g)
{
    g.setColour(theme.background);
    g.fillRect(0, 0, getWidth(), static_cast<int>(geometry.barHeight));
}

void ProductHeader::resized()
{
    struct Placed
    {
        juce::Component* component;
        int width, height, gap, insetX, insetY;
    };
    const int W = getWidth();
    const int bar = static_cast<int>(geometry.barHeight);
    const int plateW = plate.plateWidth();
    const int count = compare.getRegisterCount();
    const auto& first = slots[0];

    int rightTotal = 0;
    for (int i = 1; i < kSlots; ++i)
        if (slots[static_cast<std::size_t>(i)].shown())
            rightTotal += slots[static_cast<std::size_t>(i)].width + kRightGap;
    const int lead = first.shown() ? plateW + first.width + 16 : plateW;
    // What is left for the preset name once all the fixed parts are taken off; it turns negative
    // in a narrow window.
    const int freeRoom = W - kRightMargin - rightTotal - count * CompareCell::kRegisterWidth - lead - kFixedCentre;
    // The name gets its natural width, capped by the free room but not below the minimum. If the
    // minimum were 48 and 30 were free, the name would get 48 and the shift would be -18.
    const int v = juce::jmax(kMinimumNameRoom, juce::jmin(freeRoom, naturalNameWidth));
    const int shift = juce::jmin(freeRoom - v, 0);

    if (v != currentNameWidth)
    {
        currentNameWidth = v;
        preset.room = v;
    }
    preset.nameWidth = naturalNameWidth;

    const auto place = [bar](const Placed& p, int x)
    {
        // A height of 0 stands for the bar's height: a 40 px bar with an inset of 4 gives 32.
        const int h = (p.height > 0 ? p.height : bar) - 2 * p.insetY;
        p.component->setBounds(x, p.insetY, juce::jmax(0, p.width - 2 * p.insetX), juce::jmax(0, h));
    };

    // From the right end inwards.
    int right = W - kRightMargin;
    bool anyRight = false;
    for (int i = 1; i < kSlots; ++i)
    {
        const auto& slot = slots[static_cast<std::size_t>(i)];
        if (! slot.shown())
            continue;
        const Placed p{slot.component, slot.width, 0, kRightGap, 2, 4};
        // The inset narrows the component on both sides within its slot: a width of 30 ending at
        // 500 with an inset of 2 is placed at 472, is 26 wide and ends at 498.
        place(p, right - p.width + p.insetX);
        right -= p.width + p.gap;
        anyRight = true;
    }
    // The loop also took off a gap after the last slot; adding it back gives the left edge of the
    // leftmost one.
    const int rightStart = anyRight ? right + kRightGap : W - kRightMargin;

    // From the shift rightwards: a shortage moves the plate out of view, not into the centre.
    int leftEnd = shift;
    place({&plate, plateW, juce::roundToInt(geometry.plateHeight), 0, 0, 0}, leftEnd);
    leftEnd += plateW;
    if (first.shown())
    {
        place({first.component, first.width, 0, 0, 2, 2}, leftEnd + 2);
        leftEnd += first.width;
    }

    const std::vector<Placed> centre{{&compare, CompareCell::widthFor(count), 0, 0, 0, 0},
                                     {&preset, v + kPresetCellExtra, 0, 0, 0, 0}};
    int sum = 0;
    for (const auto& p : centre)
        sum += p.width;
    const int n = static_cast<int>(centre.size());
    const int span = rightStart - leftEnd;
    int gap = kCentreGap;
    // Spare width is shared among the gap between the cells and the margins outside them: a span
    // of 400 with 340 used gives 60 / 3 = 20, then held within the limits.
    if (n >= 2)
        gap = juce::jlimit(kCentreGap, kWidestCentreGap, (span - sum) / (n + 1));
    const int total = sum + gap * (n - 1);
    int x = leftEnd + (span - total) / 2;
    if (anyRight)
        x = juce::jmin(x, rightStart - 8 - total);
    // Applied after the limit on the right, so when both cannot hold the centre keeps clear of the
    // left part.
    x = juce::jmax(x, leftEnd + (first.shown() ? kCentreGap : 0));
    for (const auto& p : centre)
    {
        place(p, x);
        x += p.width + gap;
    }
    // setBounds() calls resized() only when the size changes, but the name's width can change
    // without it. If the natural width goes from 20 to 30 under a minimum of 48, the cell keeps
    // its size while the name must grow.
    preset.resized();
    // Covering the whole header gives the underline the same coordinates as the header.
    underline.setBounds(getLocalBounds());
}
} // namespace vantrel::appkit::chrome
