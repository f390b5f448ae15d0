/*
 * Shapes and fills a plate with sloped edges and hosts one mark on it. setContent lends the mark
 * its inset and bounds and takes them back on release; the mark is never owned, so a listener
 * tracks its deletion. plateWidth and outline share the same edge constants and must change
 * together.
 */
#include "panel/topbar/BrandBlister.h"

#include <cmath>

namespace vantrel::appkit::chrome
{
namespace
{
float smoothstep(float t)
{
    t = juce::jlimit(0.0f, 1.0f, t);
    return t * t * (3.0f - 2.0f * t);
}
} // namespace

BrandBlister::BrandBlister(const ChromeTheme& t, float bar, float plateH, bool curved)
    : barHeight(bar), plateHeight(plateH), curvedPlate(curved), theme(t)
{
}

BrandBlister::~BrandBlister()
{
    setContent(nullptr);
}

void BrandBlister::addSlope(juce::Path& path, float startX, float top, float bottom, bool down)
{
    // Starts at step 1 because the path must already stand at startX; smoothstep flattens both
    // ends so the slope joins straight runs without a kink.
    for (int i = 1; i <= kSlopeSteps; ++i)
    {
        const float t = static_cast<float>(i) / static_cast<float>(kSlopeSteps);
        path.lineTo(startX + kSlopeWidth * t, top + smoothstep(down ? t : 1.0f - t) * (bottom - top));
    }
}

void BrandBlister::setContent(BlisterMark* mark)
{
    // The old mark gets its loose state back before the new one is attached, so passing the same
    // mark again also works.
    if (content != nullptr)
    {
        content->removeComponentListener(this);
        removeChildComponent(content);
        content->held = false;
        content->leftInset = BlisterMark::kLooseInset;
    }
    content = mark;
    if (content == nullptr)
        return;
    content->leftInset = (curvedPlate ? kCurveInset : 0.0f) + kContentPad;
    content->held = true;
    addAndMakeVisible(content);
    content->addComponentListener(this);
    content->setBounds(getLocalBounds());
}

int BrandBlister::plateWidth() const
{
    const float edges = kCurveInset * (curvedPlate ? 2.0f : 1.0f);
    if (content == nullptr)
        return static_cast<int>(std::ceil(edges));
    // A curved plate with a mark 100 wide needs 84 + 10 + 100 = 194, a straight one 152.
    return static_cast<int>(std::ceil(edges + 2.0f * kContentPad +
                                      static_cast<float>(content->widthForHeight(juce::roundToInt(plateHeight)))));
}

juce::Path BrandBlister::outline() const
{
    const float w = static_cast<float>(getWidth()), top = barHeight, bottom = static_cast<float>(getHeight()) - 1.0f;
    juce::Path p;
    p.startNewSubPath(0.0f, top);
    if (curvedPlate)
    {
        p.lineTo(kCurveStart, top);
        addSlope(p, kCurveStart, top, bottom, true);
    }
    else
        p.lineTo(0.0f, bottom);
    p.lineTo(w - kCurveInset, bottom);
    // The slope ends 12 short of the right edge, mirroring the flat run at kCurveStart.
    addSlope(p, w - kCurveInset, top, bottom, false);
    p.lineTo(w, top);
    p.lineTo(w, 0.0f);
    p.lineTo(0.0f, 0.0f);
    p.closeSubPath();
    return p;
}

void BrandBlister::paint(juce::Graphics& g)
{
    g.setColour(theme.background);
    g.fillPath(outline());
}

void BrandBlister::resized()
{
    if (content != nullptr)
        content->setBounds(getLocalBounds());
}

void BrandBlister::componentBeingDeleted(juce::Component& c)
{
    // The mark is already being destroyed, so its fields are left alone and the pointer is just
    // dropped.
    if (&c == content)
    {
        c.removeComponentListener(this);
        content = nullptr;
    }
}
} // namespace vantrel::appkit::chrome
