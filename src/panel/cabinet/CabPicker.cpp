/*
 * Draws the front view of a cabinet and the microphone pictures. View::of flattens a State into
 * plain numbers, paintSketch fits the chosen box into a component's area, and drawFront draws it
 * through ui::Graphics, so the geometry itself needs no toolkit type. Drawn is the toolkit end of
 * that path and hands the calls to a juce::Graphics. Microphone pictures go another way: micSvg
 * finds the SVG text, cachedDrawing parses it, and drawMicPicture tints, rotates and draws the
 * result. The two looks, the drawing cache and the picture scale are process-wide and have no
 * locks, so painting has to stay on one thread.
 */
#include "panel/cabinet/CabPicker.h"

#include "panel/cabinet/CabLook.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace cabir
{
namespace
{
constexpr std::uint32_t kBlack = 0xff000000;
// Horn and port sizes use the same unit as Box::width and become pixels through the scale s in
// drawFront.
constexpr float kHornBodyW = 0.12f, kHornBodyH = 0.065f;
constexpr float kThroatW = 0.075f, kThroatH = 0.038f, kThroatRise = 0.004f;
constexpr float kDriverW = 0.03f, kDriverH = 0.016f, kDriverRise = 0.007f;
constexpr float kPortRise = 0.045f;
constexpr float kPortMaxWidth = 0.2f;
constexpr float kPortMargin = 0.04f;
const std::string kSolidSuffix = "-solid";

// Replaces the alpha byte and keeps the RGB bits: 0xff9778ff with 0xd9 gives 0xd99778ff. The clamp
// comes before the shift, because 256 shifted by 24 would wrap to a fully transparent 0.
ui::Colour withAlphaByte(ui::Colour c, int alpha)
{
    return (c & 0x00ffffffu) | (static_cast<ui::Colour>(std::clamp(alpha, 0, 255)) << 24);
}

// Multiplies the alpha the colour already has instead of replacing it: 0xff15151f at 0.55 gives
// 255 * 0.55 = 140.25, rounded to 140, so 0x8c15151f. A negative factor ends at alpha 0.
ui::Colour scaledBy(ui::Colour c, float alpha)
{
    const auto a = static_cast<float>(c >> 24) * alpha;
    return withAlphaByte(c, std::min(255, static_cast<int>(std::lround(std::max(a, 0.0f)))));
}

ui::Rect centred(float cx, float cy, float w, float h)
{
    return {cx - w / 2.0f, cy - h / 2.0f, w, h};
}

// A margin wider than half a side leaves a size of zero, not a negative one; the origin still
// moves by the full margin.
ui::Rect inset(ui::Rect r, float by)
{
    const float w = std::max(r.width - 2.0f * by, 0.0f), h = std::max(r.height - 2.0f * by, 0.0f);
    return {r.x + by, r.y + by, w, h};
}

juce::Rectangle<float> toJuce(ui::Rect r)
{
    return {r.x, r.y, r.width, r.height};
}

// The drawings share one style: no fill, a black 1.4 stroke with round ends, darker parts in
// black at 0.4 opacity, a 36 x 96 view box with the capsule at the top.
juce::String svgOf(const char* body)
{
    return juce::String(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 36 96" fill="none" stroke="#000000" )"
                        R"(stroke-width="1.4" stroke-linecap="round" stroke-linejoin="round">)") +
           body + "</svg>";
}

// clang-format off
const std::vector<std::pair<std::string, std::string>> kMicDrawings = {
    {"md421", svgOf(R"(<rect x="8" y="3" width="20" height="26" rx="4"/>)"
                    R"(<path d="M12 8v16M16 8v16M20 8v16M24 8v16"/>)"
                    R"(<path d="M9 29h18l-4 64h-10z" fill="#000000" fill-opacity="0.4"/>)").toStdString()},
    {"sm57", svgOf(R"(<rect x="12" y="3" width="12" height="20" rx="5"/>)"
                   R"(<path d="M12 13h12M12 18h12"/>)"
                   R"(<path d="M13 23h10l4 70h-18z" fill="#000000" fill-opacity="0.4"/>)").toStdString()},
    {"re20", svgOf(R"(<rect x="9" y="3" width="18" height="90" rx="9"/>)"
                   R"(<path d="M12 12h12M11 18h14M11 24h14M11 30h14"/>)"
                   R"(<rect x="11" y="60" width="14" height="28" rx="4" fill="#000000" fill-opacity="0.4"/>)").toStdString()},
    {"d112", svgOf(R"(<rect x="15" y="3" width="6" height="39" rx="2" fill="#000000" fill-opacity="0.4"/>)"
                   R"(<ellipse cx="18" cy="67" rx="14" ry="26"/>)"
                   R"(<path d="M8 60h20M7 67h22M8 74h20"/>)").toStdString()},
    {"u87", svgOf(R"(<rect x="5" y="3" width="26" height="34" rx="13"/>)"
                  R"(<path d="M7 14h22M6 20h24M7 26h22"/>)"
                  R"(<rect x="8" y="37" width="20" height="56" rx="3" fill="#000000" fill-opacity="0.4"/>)").toStdString()},
    {"u47", svgOf(R"(<ellipse cx="18" cy="21" rx="14" ry="18"/>)"
                  R"(<path d="M6 21h24M18 3v36"/>)"
                  R"(<path d="M8 39h20l-3 54h-14z" fill="#000000" fill-opacity="0.4"/>)").toStdString()},
    {"ribbon", svgOf(R"(<rect x="7" y="3" width="22" height="90" rx="11"/>)"
                     R"(<rect x="14" y="14" width="8" height="44" rx="3" fill="#000000" fill-opacity="0.4"/>)"
                     R"(<path d="M11 66h14M11 72h14"/>)").toStdString()},
    {"e906", svgOf(R"(<rect x="3" y="3" width="30" height="14" rx="3"/>)"
                   R"(<path d="M7 7h22M7 11h22"/>)"
                   R"(<rect x="10" y="17" width="16" height="76" rx="3" fill="#000000" fill-opacity="0.4"/>)").toStdString()},
};
// clang-format on

juce::String withOpaqueParts(juce::String svg)
{
    for (const char* attribute : {"fill-opacity=\"", "stroke-opacity=\""})
    {
        int from = 0;
        for (int at = svg.indexOf(from, attribute); at >= 0; at = svg.indexOf(from, attribute))
        {
            // For fill-opacity="0.4" the attribute text is 14 characters long, so the value starts
            // at at + 14 and its closing quote is at at + 17; the three characters between become
            // "1".
            const int valueStart = at + static_cast<int>(std::strlen(attribute));
            const int valueEnd = svg.indexOfChar(valueStart, '"');
            // A value without a closing quote ends the search for this attribute and leaves the
            // rest of the text as it was.
            if (valueEnd < 0)
                break;
            svg = svg.substring(0, valueStart) + "1" + svg.substring(valueEnd);
            // Continues at the closing quote, past the value just written, so each round moves
            // forward and the loop ends.
            from = valueStart + 1;
        }
    }
    return svg;
}

// Walks the drawing tree depth first. Shapes get new fill and stroke colours; other nodes, such as
// the groups an SVG is made of, only pass the call on to their children.
void recolour(juce::Drawable& drawable, juce::Colour colour)
{
    if (auto* shape = dynamic_cast<juce::DrawableShape*>(&drawable))
    {
        const auto tinted = [colour](const juce::FillType& fill)
        {
            // A part without a visible fill or stroke is returned as it is, which keeps the
            // outline drawings hollow.
            if (fill.isInvisible())
                return fill;
            return juce::FillType(colour.withMultipliedAlpha(fill.colour.getFloatAlpha() * fill.getOpacity()));
        };
        shape->setFill(tinted(shape->getFill()));
        shape->setStrokeFill(tinted(shape->getStrokeFill()));
    }
    for (auto* child : drawable.getChildren())
        if (auto* inner = dynamic_cast<juce::Drawable*>(child))
            recolour(*inner, colour);
}

// Parsed once per id; the drawings keep their own opacities, so recolouring in place is lossless.
juce::Drawable* cachedDrawing(const std::string& micId)
{
    // Owns the parsed drawings. Nothing is erased, so a returned pointer stays valid until the
    // program's statics are destroyed.
    static std::map<std::string, std::unique_ptr<juce::Drawable>> cache;
    if (auto found = cache.find(micId); found != cache.end())
        return found->second.get();
    const auto svg = CabPicker::micSvg(micId);
    std::unique_ptr<juce::Drawable> drawing;
    if (! svg.empty())
        if (auto xml = juce::XmlDocument::parse(juce::String::fromUTF8(svg.c_str())))
            drawing = juce::Drawable::createFromSVG(*xml);
    // A null result is stored too, so an unknown id or unreadable SVG is looked up once and
    // afterwards answered from the map.
    return cache.emplace(micId, std::move(drawing)).first->second.get();
}
} // namespace

CabPicker::View CabPicker::View::of(const State& state, const Catalogue& catalogue)
{
    // The horn switch and horn level belong to the whole cabinet, so both microphone views receive
    // the same values; drawFront relies on this when it asks micA alone.
    const auto spot = [&state](const MicSpot& s)
    {
        // The values are matched by position, so their order has to follow the fields of MicView.
        return MicView{static_cast<float>(s.x),
                       static_cast<float>(s.y),
                       static_cast<float>(s.distance),
                       state.horn,
                       s.model,
                       static_cast<float>(s.angle),
                       static_cast<float>(state.hornDb)};
    };
    View v;
    v.micA = spot(state.micA);
    v.micB = spot(state.micB);
    v.blend = static_cast<float>(state.blend);
    v.align = state.align;
    v.invert = state.invert;
    v.micAOn = state.micA.on;
    v.micBOn = state.micB.on;
    // Carried as a bare number: drawFront compares it with -1, with 1 and with the box's default
    // back.
    v.back = static_cast<int>(state.back);
    v.shift = static_cast<float>(state.shift);
    v.speaker = Catalogue::indexOf(catalogue.voiceIds, state.speaker);
    v.wall = state.wall;
    v.coneSet = ! state.cone.empty();
    v.room = Catalogue::indexOf(catalogue.roomIds, state.room);
    v.eq = state.eq;
    return v;
}

void CabPicker::useHostLook()
{
    // Look is the host look of the cabinet code here, while ui::Look is the toolkit-free copy that
    // drawFront reads.
    const auto& host = Look::get();
    auto& look = ui::Look::get();
    look.orange = host.orange.getARGB();
    look.violet = host.violet.getARGB();
    look.lilac = host.lilac.getARGB();
    look.panel = host.panel.getARGB();
    look.panel2 = host.panel2.getARGB();
    look.bezel = host.bezel.getARGB();
    look.hair = host.hair.getARGB();
    look.hair2 = host.hair2.getARGB();
    look.tx = host.tx.getARGB();
    look.txDim = host.txDim.getARGB();
    look.txFaint = host.txFaint.getARGB();
    // The colours are copied, but this function and the ascent below fetch the host look at the
    // moment they are called, so a font replaced there takes effect without another copy.
    look.textWidth = [](const ui::String& text, float size, float tracking)
    {
        const auto& hostLook = Look::get();
        return hostLook.textWidth(juce::String::fromUTF8(text.c_str()), hostLook.font(size), tracking);
    };
    look.ascent = [](float size) { return Look::get().font(size).getAscent(); };
}

// Paints from back to front: case, port slot, drivers, horn, microphone spots. Box coordinates
// start at the centre of the box with y upwards. The scale comes from the width alone, so r must
// have the box's proportions or the parts drift vertically. alpha fades only the two case fills;
// the other colours set their own opacity.
void CabPicker::drawFront(ui::Graphics& g, const Catalogue::Box& box, ui::Rect r, const View& view, float alpha,
                          float dotSize)
{
    // The width is the divisor of the scale below.
    if (box.width <= 0.0f)
        return;
    const auto& look = ui::Look::get();
    // A box 0.5 wide drawn 100 pixels wide gives s = 200, so a driver at x = 0.1 lands 20 pixels
    // right of the centre.
    const float s = r.width / box.width;
    const float cx = r.x + r.width / 2.0f, cy = r.y + r.height / 2.0f;
    const auto px = [&](float x) { return cx + x * s; };
    const auto py = [&](float y) { return cy - y * s; };

    const float corner = box.style == 1 ? 4.0f : 2.0f;
    g.setColour(scaledBy(look.panel2, alpha));
    g.fillRoundedRect(r, corner);
    g.setColour(scaledBy(look.bezel, alpha));
    // The border is 0.025 units wide but at least 1.5 pixels: s = 100 gives 2.5, while s = 40
    // would give 1 and is raised to 1.5.
    g.fillRoundedRect(inset(r, std::max(s * 0.025f, 1.5f)), 1.5f);
    g.setColour(look.hair2);
    g.drawRoundedRect(r, corner, 1.0f);

    // A chosen port back shows a slot even on a box that has none of its own.
    const int ownBack = Catalogue::defaultBack(Catalogue::indexOfBox(box.id));
    // Both -1 and the box's default number mean its own back, and then hasPort decides about the
    // slot. With another back the slot appears only for 1, ported.
    const bool ownBackShown = view.back == -1 || view.back == ownBack;
    if ((ownBackShown && box.hasPort) || view.back == 1)
    {
        const float x = box.hasPort ? box.portX : 0.0f;
        // A box without a port gets its slot on the centre line, 0.045 above the lower edge: at
        // height 0.6 that is y = 0.045 - 0.3 = -0.255.
        const float y = box.hasPort ? box.portY : kPortRise - box.height / 2.0f;
        const float t = std::max(s * 0.035f, 2.0f);
        // The slot is centred on the port, so it may reach only as far as the nearer side wall
        // allows, less a margin. In a box 0.5 wide, a port at x = 0 gets min(0.46, 0.2) = 0.2, and
        // one at x = 0.2 gets 2 * 0.05 - 0.04 = 0.06.
        const float w =
            std::max(std::min(2.0f * (box.width / 2.0f - std::abs(x)) - kPortMargin, kPortMaxWidth), 0.0f) * s;
        g.setColour(kBlack);
        g.fillRoundedRect(centred(px(x), py(y), w, t), 1.0f);
    }

    const float radius = box.effectiveRadius * s;
    g.setColour(withAlphaByte(look.violet, 0xd9));
    for (const auto& [x, y] : box.drivers)
    {
        g.drawEllipse(centred(px(x), py(y), 2.0f * radius, 2.0f * radius), 1.0f);
        // The inner ring has a diameter of half a radius, a quarter of the outer ring's.
        g.drawEllipse(centred(px(x), py(y), radius / 2.0f, radius / 2.0f), 0.8f);
    }

    if (box.hasHorn)
    {
        const bool lit = view.micA.horn;
        const ui::Colour tint = lit ? look.lilac : look.txFaint;
        // Base alpha of the horn; its parts take shares of it. A lit horn has 23 for the mouth
        // fill, 184 for the driver edge and 230 for the outline.
        const int a = lit ? 230 : 102;
        // The line width follows the scale within limits: s = 100 gives 1.0, and s = 50 would give
        // 0.5 but stays at 0.7.
        const float k = std::clamp(s * 0.01f, 0.7f, 1.2f);
        const float hx = px(box.hornX), hy = py(box.hornY);
        const auto body = centred(hx, hy, kHornBodyW * s, kHornBodyH * s);
        // Pixel y grows downwards, so subtracting the rise moves the throat up.
        const auto throat = centred(hx, hy - kThroatRise * s, kThroatW * s, kThroatH * s);
        const auto driver = centred(hx, hy - kDriverRise * s, kDriverW * s, kDriverH * s);
        g.setColour(0x99000000);
        g.fillRoundedRect(body, 0.014f * s);
        g.setColour(withAlphaByte(tint, static_cast<int>(std::lround(a * 0.1))));
        g.fillRoundedRect(inset(body, k), 0.012f * s);
        g.setColour(0x73000000);
        g.fillRoundedRect(throat, 0.009f * s);
        g.setColour(kBlack);
        g.fillRoundedRect(driver, 0.005f * s);
        g.setColour(withAlphaByte(tint, static_cast<int>(std::lround(a * 0.45))));
        g.drawRoundedRect(throat, 0.009f * s, 0.7f * k);
        g.setColour(withAlphaByte(tint, static_cast<int>(std::lround(a * 0.8))));
        g.drawRoundedRect(driver, 0.005f * s, 0.7f * k);
        g.setColour(withAlphaByte(tint, a));
        g.drawRoundedRect(body, 0.014f * s, k);
    }

    // The spots are measured from the first driver, so a box without drivers has no place for
    // them.
    if (box.drivers.empty())
        return;
    const float sx = px(box.drivers.front().first), sy = py(box.drivers.front().second);
    const auto dot = [&](const MicView& mic, ui::Colour colour)
    {
        g.setColour(colour);
        // Spot positions count in speaker radii: x = -0.3 with a radius of 40 pixels lies 12
        // pixels left of the driver's centre. The minus sign on y turns upwards into pixel
        // direction.
        g.fillEllipse(centred(sx + mic.x * radius, sy - mic.y * radius, dotSize, dotSize));
    };
    // Drawn before A, so A's dot stays on top where the two overlap.
    if (view.micBOn)
        dot(view.micB, look.lilac);
    if (view.micAOn)
        dot(view.micA, look.orange);
}

// Draws every box at one common scale taken from the largest width and height of the catalogue, so
// a small cabinet also looks small beside a big one. The box stands at the lower right of the
// area.
void CabPicker::paintSketch(juce::Graphics& g, juce::Rectangle<int> area, int box, const View& view)
{
    useHostLook();
    const auto* catalogue = activeCatalogue();
    const float top = static_cast<float>(area.getY() + kTopBand);
    // An area 200 high leaves 200 - 14 - 8 = 178; an area smaller than the two bands leaves 0.
    const float h = std::max(static_cast<float>(std::max(area.getHeight() - kTopBand, 0) - kBottomGap), 0.0f);
    if (box < 0 || box >= static_cast<int>(catalogue->boxes.size()))
        return;
    // The catalogue shown at the first paint sets the scale for the life of the program.
    static const auto largest = [catalogue]
    {
        float w = 0.0f, height = 0.0f;
        for (const auto& b : catalogue->boxes)
        {
            w = std::max(w, b.width);
            height = std::max(height, b.height);
        }
        return std::pair<float, float>(w, height);
    }();
    // Both maxima are divisors in the scale below.
    if (largest.first <= 0.0f || largest.second <= 0.0f)
        return;
    const auto& chosen = catalogue->boxes[static_cast<std::size_t>(box)];
    // The widest box may take half the area's width, and the tallest the whole height h. With
    // maxima of 0.75 each, a width of 400 and h = 178, the limits are 266.7 and 237.3, and the
    // smaller one wins.
    const float s = std::min(static_cast<float>(area.getWidth()) * 0.5f / largest.first, h / largest.second);
    const float w = chosen.width * s, bh = chosen.height * s;
    const float right = static_cast<float>(area.getRight() - kRightGap);
    const ui::Rect r{right - w, top + h - bh, w, bh};
    // The picture is composed first and then blended once at the layer's opacity, so overlapping
    // parts do not add up. Each begin needs its end; a return between them would leave the layer
    // open.
    g.beginTransparencyLayer(kLayerOpacity);
    Drawn drawn(g);
    drawFront(drawn, chosen, r, view, kPictureAlpha, kDotSize);
    g.endTransparencyLayer();
}

const std::vector<std::pair<std::string, std::string>>& CabPicker::micDrawings()
{
    return kMicDrawings;
}

std::string CabPicker::micSvg(const std::string& micId)
{
    // The id must be longer than the suffix: "sm57-solid" is split into "sm57" plus the flag,
    // while "-solid" alone is looked up as it stands.
    const bool solid = micId.size() > kSolidSuffix.size() &&
                       micId.compare(micId.size() - kSolidSuffix.size(), kSolidSuffix.size(), kSolidSuffix) == 0;
    const auto base = solid ? micId.substr(0, micId.size() - kSolidSuffix.size()) : micId;
    for (const auto& [id, svg] : kMicDrawings)
        if (id == base)
            return solid ? withOpaqueParts(juce::String::fromUTF8(svg.c_str())).toStdString() : svg;
    // An empty text makes cachedDrawing store null, and drawMicPicture then draws nothing.
    return {};
}

void CabPicker::drawMicPicture(juce::Graphics& g, const std::string& micId, juce::Rectangle<float> r,
                               juce::Colour colour, float angle, juce::Point<float> pivot)
{
    auto* drawing = cachedDrawing(micId);
    if (drawing == nullptr)
        return;
    // The cached drawing is shared and still has the tint of its last use, so it is coloured again
    // before it is drawn.
    recolour(*drawing, colour);
    juce::Graphics::ScopedSaveState saved(g);
    // angle is in radians here, while MicView::angle is in degrees. The saved state above takes
    // the rotation back when the function returns.
    g.addTransform(juce::AffineTransform::rotation(angle, pivot.x, pivot.y));
    drawing->drawWithin(g, r, juce::RectanglePlacement::centred, 1.0f);
}

void CabPicker::Drawn::setColour(ui::Colour colour)
{
    g.setColour(juce::Colour(colour));
}

void CabPicker::Drawn::setGradient(const ui::Gradient& gr)
{
    g.setGradientFill(juce::ColourGradient(juce::Colour(gr.colour1), gr.x1, gr.y1, juce::Colour(gr.colour2), gr.x2,
                                           gr.y2, gr.radial));
}

void CabPicker::Drawn::fillRect(ui::Rect r)
{
    g.fillRect(toJuce(r));
}

void CabPicker::Drawn::fillRoundedRect(ui::Rect r, float corner)
{
    g.fillRoundedRectangle(toJuce(r), corner);
}

void CabPicker::Drawn::drawRoundedRect(ui::Rect r, float corner, float thickness)
{
    g.drawRoundedRectangle(toJuce(r), corner, thickness);
}

void CabPicker::Drawn::drawLine(float x1, float y1, float x2, float y2, float thickness)
{
    g.drawLine(x1, y1, x2, y2, thickness);
}

void CabPicker::Drawn::fillEllipse(ui::Rect r)
{
    g.fillEllipse(toJuce(r));
}

void CabPicker::Drawn::drawEllipse(ui::Rect r, float thickness)
{
    g.drawEllipse(toJuce(r), thickness);
}

void CabPicker::Drawn::strokePath(const std::vector<ui::PathStep>& steps, const ui::StrokeStyle& style)
{
    juce::Path path;
    for (const auto& step : steps)
    {
        if (step.kind == 0)
            path.startNewSubPath(step.x, step.y);
        else if (step.kind == 1)
            path.lineTo(step.x, step.y);
        else
            path.addCentredArc(step.x, step.y, step.radiusX, step.radiusY, step.rotation, step.startAngle,
                               step.endAngle, step.startAsNewSubPath);
    }
    const auto join = style.join == 1   ? juce::PathStrokeType::curved
                      : style.join == 2 ? juce::PathStrokeType::beveled
                                        : juce::PathStrokeType::mitered;
    const auto cap = style.cap == 2   ? juce::PathStrokeType::rounded
                     : style.cap == 1 ? juce::PathStrokeType::square
                                      : juce::PathStrokeType::butt;
    g.strokePath(path, juce::PathStrokeType(style.thickness, join, cap), juce::AffineTransform());
}

// Only narrows the present clip; to widen it again, callers wrap the call in saveState and
// restoreState.
void CabPicker::Drawn::clipTo(int x, int y, int width, int height)
{
    g.reduceClipRegion(x, y, width, height);
}

void CabPicker::Drawn::saveState()
{
    g.saveState();
}

void CabPicker::Drawn::restoreState()
{
    g.restoreState();
}

// justification holds juce::Justification flags, so callers of the toolkit-free layer have to pass
// those values.
void CabPicker::Drawn::drawText(const ui::String& text, ui::Rect r, float& size, float tracking, int justification)
{
    const auto& look = Look::get();
    look.drawText(g, juce::String::fromUTF8(text.c_str()), toJuce(r), look.font(size), tracking,
                  juce::Justification(justification));
}

void CabPicker::Drawn::drawMic(const ui::String& micId, ui::Rect r, ui::Colour colour, float angle, ui::Point pivot)
{
    drawMicPicture(g, micId, toJuce(r), juce::Colour(colour), angle, {pivot.x, pivot.y});
}
} // namespace cabir
