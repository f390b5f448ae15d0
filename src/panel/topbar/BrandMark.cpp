/*
 * Lays out and paints a clickable logo with two lines of text beside it, scaled to the component's
 * height. The constructor measures the ink of both texts once at a fixed font height;
 * geometryFor() scales those numbers, and widthForHeight() and paint() both work from its result,
 * so the width asked for agrees with what is drawn. The mouse handlers switch the hover state and
 * open the link. The logo drawings are function statics shared between instances, with a
 * recoloured copy kept per colour.
 */
#include "panel/topbar/BrandMark.h"

#include <BassCabinetData.h>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

namespace vantrel::appkit::chrome
{
namespace
{
constexpr float kLogoGap = 10.0f;     // logo side = height - 1 - this
constexpr float kCompactText = 10.0f; // logo to text
constexpr float kFullText = 18.0f;
// titleSize comes from dividing by unit, so multiplying back can land a hair above the logo side;
// this slack keeps rounding from failing the fit test.
constexpr float kTolerance = 1.00001f;
constexpr float kMinimumRatio = 0.9f;
constexpr float kHoverBrighten = 0.3f;

// NaN and infinity fail here. Negative values pass, so geometryFor() tests signs separately.
bool usable(float v)
{
    return std::isfinite(v) && v < 1e30f;
}

// The baseline lies at y = 0 and ink above it has negative y, which is why the constructor negates
// the top to get an ascent. Text without glyphs gives an empty rectangle, whose zero width makes
// the geometry invalid later.
juce::Rectangle<float> inkOf(const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    return glyphs.getNumGlyphs() > 0 ? glyphs.getBoundingBox(0, -1, true) : juce::Rectangle<float>();
}
} // namespace

BrandMark::BrandMark(juce::String titleText, juce::String subtitleText, juce::Typeface::Ptr face, Ornament painter)
    : title(std::move(titleText)), subtitle(std::move(subtitleText)), typeface(std::move(face)),
      ornament(std::move(painter))
{
    openLink = [](const juce::URL& url) { url.launchInDefaultBrowser(); };
    const auto font = fontAt(kMeasureHeight);
    const auto t = inkOf(font, title), s = inkOf(font, subtitle);
    metrics.titleWidth = t.getWidth();
    metrics.titleAscent = -t.getY();
    metrics.titleDescent = juce::jmax(0.0f, t.getBottom());
    metrics.subtitleWidth = s.getWidth();
    metrics.subtitleAscent = -s.getY();
    metrics.subtitleDescent = juce::jmax(0.0f, s.getBottom());
    // Measured on letters with tall stems, and below on letters with tails, so the line height
    // does not depend on which letters the two texts use.
    metrics.ascender = -inkOf(font, "Hbdfhklt").getY() / kMeasureHeight;
    metrics.descender = inkOf(font, "gjpqy").getBottom() / kMeasureHeight;
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

juce::Font BrandMark::fontAt(float height) const
{
    return typeface != nullptr ? juce::Font(typeface).withHeight(height) : juce::Font(height);
}

BrandMark::Geometry BrandMark::geometryFor(int height) const
{
    Geometry geo;
    const auto& m = metrics;
    // A height of 58 gives a side of 47; at 11 or less the side is 0. With leftInset 47 the full
    // mark's text then starts at 47 + 47 + 18 = 112.
    geo.logoSide = juce::jmax(static_cast<float>(height) - 1.0f - kLogoGap, 0.0f);
    const float g = geo.logoSide;
    geo.textX = leftInset + g + (compact ? kCompactText : kFullText);
    // These checks must precede the divisions by unit and subtitleWidth below. An invalid result
    // leaves with titleSize 0 and ratio 1.
    geo.valid = m.ascender > 0.0f && m.descender >= 0.0f && m.titleWidth > 0.0f && m.subtitleWidth > 0.0f &&
                m.titleAscent > 0.0f && m.subtitleAscent > 0.0f;
    for (const float v : {m.ascender, m.descender, m.titleWidth, m.subtitleWidth, m.titleAscent, m.subtitleAscent})
        geo.valid = geo.valid && usable(v);
    if (! geo.valid)
        return geo;
    // Uses sizeRatio rather than the limited ratio, so the title size is independent of the text
    // widths. Ascender 0.7, descender 0.2 and sizeRatio 1.6 give 0.9 * 1.6 + 0.7 + 0.3 = 2.44, and
    // a side of 47 then gives a title of about 19.3.
    geo.unit = (m.descender + m.ascender) * sizeRatio + (m.ascender + kLineGap);
    geo.titleSize = g / geo.unit;
    // Shrinks the second line until it is no wider than the first, but not below 0.9 of the title
    // size. With sizeRatio 1.6, widths 300 and 250 give 1.2 and equal lines; 300 and 400 give
    // 0.75, raised to 0.9.
    geo.ratio = juce::jmax(kMinimumRatio, juce::jmin(sizeRatio, m.titleWidth / m.subtitleWidth));
    const float s = geo.titleSize;
    geo.blockHeight = (m.titleAscent / kMeasureHeight + kLineGap) * s +
                      (m.subtitleAscent / kMeasureHeight + m.subtitleDescent / kMeasureHeight) * s * geo.ratio;
    geo.fits = geo.unit * s <= g * kTolerance && geo.blockHeight <= g * kTolerance;
    return geo;
}

int BrandMark::widthForHeight(int height) const
{
    const auto geo = geometryFor(height);
    const float g = geo.logoSide;
    // The full mark counts logo and gap twice, the second pair being the ornament's: a side of 47
    // gives 130, against 57 when compact. leftInset is not part of the result.
    const float base = compact ? g + kCompactText : (g + kFullText) * 2.0f;
    if (! geo.valid || ! geo.fits)
        return static_cast<int>(std::ceil(base));
    const float s = geo.titleSize;
    const float text =
        juce::jmax(s * metrics.titleWidth / kMeasureHeight, s * geo.ratio * metrics.subtitleWidth / kMeasureHeight);
    return static_cast<int>(std::ceil(text + 2.0f + base));
}

void BrandMark::setColours(juce::Colour titleC, juce::Colour subtitleC)
{
    if (titleC == titleColour && subtitleC == subtitleColour)
        return;
    titleColour = titleC;
    subtitleColour = subtitleC;
    repaint();
}

void BrandMark::drawLine(juce::Graphics& g, const juce::String& text, float size, float x, float baseline,
                         juce::Colour colour) const
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(fontAt(size), text, 0.0f, 0.0f);
    if (glyphs.getNumGlyphs() == 0)
        return;
    // Removes the first glyph's side bearing, so both lines start at the same x although their
    // sizes differ.
    const float inkLeft = glyphs.getBoundingBox(0, -1, true).getX();
    g.setColour(colour);
    glyphs.draw(g, juce::AffineTransform::translation(x - inkLeft, baseline));
}

void BrandMark::paint(juce::Graphics& g)
{
    const auto geo = geometryFor(getHeight());
    if (! geo.valid || ! geo.fits)
        return;
    const float side = geo.logoSide;
    const auto* logo = logoColour == juce::Colours::white ? brandLogo() : brandLogoIn(logoColour);
    if (logo != nullptr && side > 0.0f)
        logo->drawWithin(g, {leftInset, kTop, side, side}, juce::RectanglePlacement::centred, 1.0f);

    const float s = geo.titleSize;
    const float titleW = s * metrics.titleWidth / kMeasureHeight;
    const float subtitleW = s * geo.ratio * metrics.subtitleWidth / kMeasureHeight;
    if (! compact && ornament)
        ornament(g, {geo.textX + juce::jmax(titleW, subtitleW) + kFullText, kTop, side, side}, hovered);

    const auto shade = [this](juce::Colour normal, const std::optional<juce::Colour>& hover)
    { return hovered ? hover.value_or(normal.brighter(kHoverBrighten)) : normal; };
    // Centres the ink block within the logo's height, then steps down by the title's ascent to
    // reach its baseline.
    const float titleBaseline = s * metrics.titleAscent / kMeasureHeight + (side - geo.blockHeight) * 0.5f + kTop;
    drawLine(g, title, s, geo.textX, titleBaseline, shade(titleColour, titleHoverColour));
    const float subtitleBaseline =
        titleBaseline + s * kLineGap + s * geo.ratio * metrics.subtitleAscent / kMeasureHeight;
    drawLine(g, subtitle, s * geo.ratio, geo.textX, subtitleBaseline, shade(subtitleColour, subtitleHoverColour));
}

void BrandMark::mouseEnter(const juce::MouseEvent&)
{
    if (! hovered)
    {
        hovered = true;
        repaint();
    }
}

void BrandMark::mouseExit(const juce::MouseEvent&)
{
    if (hovered)
    {
        hovered = false;
        repaint();
    }
}

void BrandMark::mouseUp(const juce::MouseEvent& e)
{
    // Releasing outside the mark cancels the click.
    if (getLocalBounds().contains(e.getPosition()) && openLink)
        openLink(juce::URL(link));
}

const juce::Drawable* brandLogo()
{
    static const std::unique_ptr<juce::Drawable> logo =
        juce::Drawable::createFromImageData(BassCabinetData::vashmoorlogo_svg, BassCabinetData::vashmoorlogo_svgSize);
    return logo.get();
}

const juce::Drawable* brandLogoIn(juce::Colour colour)
{
    static std::mutex lock;
    static std::map<juce::uint32, std::unique_ptr<juce::Drawable>> cache;
    const auto* logo = brandLogo();
    if (logo == nullptr)
        return nullptr;
    const std::lock_guard<std::mutex> guard(lock);
    // Entries are not erased, so the returned pointer stays valid after the lock is released. The
    // key includes alpha.
    auto& entry = cache[colour.getARGB()];
    if (entry == nullptr)
    {
        entry = logo->createCopy();
        const auto scaled = [colour](float factor)
        {
            return juce::Colour::fromFloatRGBA(colour.getFloatRed() * factor, colour.getFloatGreen() * factor,
                                               colour.getFloatBlue() * factor, colour.getFloatAlpha());
        };
        // Through stand-ins, so a shade that equals another original is not replaced twice.
        const std::pair<juce::uint32, float> shades[] = {
            {0xffffffffu, 1.0f}, {0xff999999u, 0.8f}, {0xff444444u, 0.45f}};
        // For colour 0xff999999, white would become 0xff999999 and the next replacement would
        // darken it again by 0.8; finishing this pass first prevents that.
        for (std::size_t i = 0; i < std::size(shades); ++i)
            entry->replaceColour(juce::Colour(shades[i].first),
                                 juce::Colour(0x01020300u + static_cast<juce::uint32>(i)));
        for (std::size_t i = 0; i < std::size(shades); ++i)
            entry->replaceColour(juce::Colour(0x01020300u + static_cast<juce::uint32>(i)), scaled(shades[i].second));
    }
    return entry.get();
}
} // namespace vantrel::appkit::chrome
