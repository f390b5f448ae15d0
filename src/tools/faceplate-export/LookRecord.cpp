/*
 * Gathers the colours, sizes and angles of the panel's look into one nested value. lookRecord()
 * joins the sections, each built by a function of its own with the chaining Record class. Many
 * values are read from the constants the widgets share, while others are literals in these
 * functions and don't follow a change made elsewhere. Colours leave as text through colourText().
 */
#include "tools/faceplate-export/LookRecord.h"

#include "panel/shell/Theme.h"
#include "panel/shell/VolumeColumn.h"
#include "panel/widgets/Knob.h"

namespace selvaneamp
{
namespace
{
constexpr int kHeatRampSteps = 9;

// Single-precision constants travel as their widening to double.
juce::var number(float value)
{
    // The exact single-precision value is kept, not the decimal in the source: 0.12f arrives as
    // about 0.1199999973.
    return static_cast<double>(value);
}

// A chaining builder around a reference-counted object. Converting it to a var shares that object
// instead of copying it, so the object outlives the temporary Record that a chain starts from.
// Setting a key twice keeps the later value, and keys stay in the order they were first set.
class Record
{
public:
    Record& set(const char* key, const juce::var& value)
    {
        object->setProperty(key, value);
        return *this;
    }
    Record& set(const char* key, float value) { return set(key, number(value)); }
    // Without this overload an int would convert to float sooner than to var, and a count such as
    // 600 would arrive as a double.
    Record& set(const char* key, int value) { return set(key, juce::var(value)); }
    Record& set(const char* key, juce::Colour colour) { return set(key, juce::var(colourText(colour))); }
    operator juce::var() const { return juce::var(object.get()); }

private:
    juce::DynamicObject::Ptr object = new juce::DynamicObject();
};

juce::var themeRecord()
{
    using namespace palette;
    // A plain array, so a node's colour is found by its index in the palette's list.
    juce::Array<juce::var> nodes;
    for (const auto& c : eqNode)
        nodes.add(colourText(c));
    return Record()
        .set("orange", orange)
        .set("violet", violet)
        .set("lilac", lilac)
        .set("tx", tx)
        .set("txDim", txDim)
        .set("txFaint", txFaint)
        .set("panel", panel)
        .set("panel2", panel2)
        .set("bezel", bezel)
        .set("ground", ground)
        .set("hair", hair)
        .set("hair2", hair2)
        .set("capTop", capTop)
        .set("capBottom", capBottom)
        .set("spectrum", spectrum)
        .set("eqNode", nodes)
        .set("offAlpha", offAlpha);
}

juce::var knobRecord()
{
    juce::Array<juce::var> ramp;
    // Dividing by one less than the number of steps makes the samples include both ends: step 0
    // gives 0, step 4 gives 0.5 and step 8 gives 1. The cast comes before the division, which
    // would otherwise drop the fraction.
    for (int i = 0; i < kHeatRampSteps; ++i)
        ramp.add(colourText(theme::heatColourAt(static_cast<float>(i) / (kHeatRampSteps - 1))));
    // Where a constant is wrapped in juce::Colour, the wrapper selects the overload that writes
    // colour text instead of a number.
    return Record()
        .set("startAngle", Knob::kStartAngle)
        .set("endAngle", Knob::kEndAngle)
        .set("ring", knobLook::ring)
        .set("ringStroke", knobLook::ringStroke)
        .set("track", palette::hair2)
        .set("notchOffset", knobLook::notchOffset)
        .set("notchLength", knobLook::notchLength)
        .set("notchWidth", knobLook::notchWidth)
        .set("notchLitAlpha", knobLook::notchLitAlpha)
        .set("body", knobLook::body)
        .set("bodyTop", juce::Colour(knobLook::bodyTop))
        .set("bodyBottom", juce::Colour(knobLook::bodyBottom))
        .set("bodyRim", palette::hair2)
        .set("pointerFrom", knobLook::pointerFrom)
        .set("pointerTo", knobLook::pointerTo)
        .set("pointerWidth", knobLook::pointerWidth)
        .set("pointerBrighter", knobLook::pointerBrighter)
        .set("valuePx", knobLook::valuePx)
        .set("valueTracking", knobLook::valueTracking)
        .set("value", juce::Colour(knobLook::value))
        .set("labelColour", palette::txDim)
        .set("labelTracking", knobLook::labelTracking)
        .set("heatRamp", ramp)
        .set("heatPieces", knobLook::heatPieces);
}

juce::var eqCurveRecord()
{
    using namespace palette;
    // The strokes run from wide and faint to narrow and solid. The array keeps that order, so
    // drawing them in turn puts the solid line on top of its glow.
    juce::Array<juce::var> curve;
    const struct
    {
        float width, alpha;
    } strokes[] = {{5.0f, 0.12f}, {2.5f, 0.22f}, {1.5f, 1.0f}};
    for (const auto& s : strokes)
        curve.add(Record().set("width", s.width).set("colour", orange.withAlpha(s.alpha)));
    return Record()
        .set("well", bezel)
        .set("radius", 9.0f)
        .set("rim", hair2)
        .set("gridMajor", hair2.withAlpha(0.2f))
        .set("gridMinor", hair.withAlpha(0.07f))
        .set("labels", txFaint)
        .set("labelPx", 12.0f)
        .set("fill", violet.withAlpha(0.4f))
        .set("curve", curve)
        .set("markerRadius", 3.0f)
        .set("markerHalo", 1.2f);
}

juce::var columnRecord()
{
    // The column's thermometer, read from the gradient it paints with.
    const auto ramp = theme::meterGradient({0.0f, 1.0f}, {0.0f, 0.0f});
    juce::Array<juce::var> stops;
    // The position is a double, which fits the float and int overloads equally well, so it is
    // wrapped in a var to make the call unambiguous.
    for (int i = 0; i < ramp.getNumColours(); ++i)
        stops.add(Record().set("at", juce::var(ramp.getColourPosition(i))).set("colour", ramp.getColour(i)));
    // The release and hold figures count timer ticks and only become times together with
    // ticksPerSecond. At 30 ticks a second, for example, 0.5 dB per tick would be 15 dB a second,
    // and a hold of 45 ticks would last 1.5 seconds.
    return Record()
        .set("well", palette::bezel)
        .set("radius", columnLook::wellRadius)
        .set("fill", juce::var("meterrail::paintFill, heat: the thermometer from the floor to 0 dBFS"))
        .set("fillStops", stops)
        .set("grip", palette::orange)
        .set("gripAlphaAtRest", columnLook::gripAlphaAtRest)
        .set("gripSeat", juce::Colours::black.withAlpha(0.45f))
        .set("gripPx", columnLook::gripPx)
        .set("clipCap", juce::Colour(columnLook::clipCap))
        .set("clipCapIdle", juce::Colours::white.withAlpha(columnLook::clipCapIdleAlpha))
        .set("clipCapH", columnLook::clipCapHeight)
        .set("ticksPerSecond", VolumeColumn::kTimerHz)
        .set("releaseDbPerTick", columnLook::releaseDbPerTick)
        .set("holdTicks", columnLook::holdTicks)
        .set("holdReleaseDbPerTick", columnLook::holdReleaseDbPerTick)
        .set("floorDb", VolumeColumn::kFloorDb);
}

juce::var shapeRecord()
{
    // The inner records become child objects through their conversion to var, so a reader finds a
    // width under "dry" and another under "wet".
    return Record()
        .set("dry", Record().set("colour", palette::lilac.withAlpha(0.75f)).set("width", 1.0f))
        .set("wet", Record().set("colour", palette::orange).set("width", 1.6f))
        .set("samples", 600)
        .set("fill", 0.92f)
        .set("peakFloor", 0.02f);
}

juce::var tunerRecord()
{
    using namespace palette;
    // Plain and major ticks share one orange and differ only in alpha. withAlpha() replaces the
    // colour's alpha instead of multiplying it, so 0.5 and 0.9 are the final values.
    return Record()
        .set("panel", panel)
        .set("radius", 9.0f)
        .set("note", tx)
        .set("inTune", green)
        .set("quiet", txDim)
        .set("idle", txFaint)
        .set("tick", orange.withAlpha(0.5f))
        .set("majorTick", orange.withAlpha(0.9f))
        .set("centreTick", lilac)
        .set("needleWarmsToOrangeByCents", 25.0f)
        .set("notePx", 24.0f)
        .set("smallPx", 13.0f);
}
} // namespace

// Turns JUCE's alpha-first order into #rrggbbaa. The shift pushes the alpha out at the top and the
// OR puts it back at the bottom: 0x80ff6600 becomes #ff660080. Leading zeros vanish in the hex
// conversion, so opaque black comes out as "ff" and is padded to #000000ff. The cast to int is
// harmless, as toHexString() writes the bits without a sign.
juce::String colourText(juce::Colour colour)
{
    return "#" + juce::String::toHexString(static_cast<int>(colour.getARGB() << 8 | colour.getAlpha()))
                     .paddedLeft('0', 8)
                     .toLowerCase();
}

juce::var lookRecord()
{
    // Only the typeface's name is read from the font, so the height of 10 passed here has no
    // effect on the record.
    return Record()
        .set("theme", themeRecord())
        .set("fonts", Record()
                          .set("face", juce::var(theme::font(10.0f).getTypefaceName()))
                          .set("tracking", juce::var("each glyph advanced by trackingEm x the font's height "
                                                     "(theme::drawTracked)")))
        .set("knob", knobRecord())
        .set("eqCurve", eqCurveRecord())
        .set("column", columnRecord())
        .set("shape", shapeRecord())
        .set("tuner", tunerRecord());
}
} // namespace selvaneamp
