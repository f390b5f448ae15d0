/*
 * Draws the tuner bar from three readings that it only looks at: a single pitch, strobe bands and
 * a set of strings. paint chooses the string view when the poly reading is active, otherwise the
 * single-note view, which itself switches between strobe bands and a needle on a cents scale. In
 * the single-note view, display() turns the raw readings into one state that the note, the cents
 * text and the colours share. Clicks are passed to the owner's callbacks.
 */
#include "panel/shell/TunerStrip.h"

#include "dsp/StrobeBank.h"
#include "panel/shell/Theme.h"

#include <cmath>

namespace selvaneamp
{
namespace
{
const juce::Colour inTuneGreen{0xff5fc97a};
constexpr float kNoteColumn = 52.0f;
constexpr float kCentsColumn = 52.0f;
constexpr float kPolyFullScale = 25.0f;
constexpr int kBlinkMs = 500;

// The band's harmonic multiplies its deviation and divides its stripe period, so higher harmonics
// react more strongly and show finer stripes.
float strobeFactor(int band)
{
    return static_cast<float>(core::StrobeBank::kHarmonics[static_cast<size_t>(band)]);
}
} // namespace

NoteAndCents noteAndCentsOf(const TunerPitchReading& reading)
{
    // A frequency of zero or less means no pitch, and a logarithm of it would be useless.
    if (reading.frequency <= 0.0f)
        return {};
    return nearestNote(reading.frequency, reading.reference);
}

juce::String noteName(int midiNote)
{
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // The remainder of a negative number is negative in C++, so 12 is added and the remainder
    // taken again: -1 becomes 11, which is B.
    return names[((midiNote % 12) + 12) % 12];
}

int noteOctave(int midiNote)
{
    // MIDI note 69 gives 5 - 1 = 4, so it reads as A4; note 60 is C4.
    return midiNote / 12 - 1;
}

// The pointers are not owned and are dereferenced without a null check, so all three readings must
// exist for as long as the strip does.
TunerStrip::TunerStrip(const TunerPitchReading* p, const TunerStrobeState* s, const TunerPolyReading* poly_)
    : pitch(p), strobe(s), poly(poly_)
{
}

TunerStrip::Display TunerStrip::display() const
{
    Display d;
    const auto& r = *pitch;
    // An active strobe with a note wins over the detected pitch, so the name stays on the strobe's
    // note even while no frequency is measured; the cents are then 0.
    if (strobe->active && strobe->note >= 0)
    {
        d.hasPitch = true;
        d.note = strobe->note;
        // There are 1200 cents to an octave: 442 Hz against a target of 440 Hz gives about +7.9.
        d.cents =
            r.frequency > 0.0f && strobe->target > 0.0f ? 1200.0f * std::log2(r.frequency / strobe->target) : 0.0f;
    }
    else if (r.frequency > 0.0f)
    {
        const auto nc = noteAndCentsOf(r);
        d.hasPitch = true;
        d.note = nc.note;
        d.cents = nc.cents;
    }
    // Hum counts only together with a pitch, and it rules out the in-tune state below.
    d.hum = d.hasPitch && r.hum > 0.0f;
    // Uses the smoothed cents, as the needle does, and not the cents that the text shows. A
    // measured frequency is required, so a strobe note alone is never in tune.
    d.inTune = r.frequency > 0.0f && std::abs(r.smoothedCents) <= kInTuneCents && ! d.hum;
    return d;
}

juce::String TunerStrip::centsText() const
{
    const auto d = display();
    if (! d.hasPitch && ! d.hum)
        return {};
    const int rounded = juce::roundToInt(d.cents);
    // Only the plus sign is added by hand, as the number brings its own minus: 3.4 gives "+3 C",
    // -3.4 gives "-3 C" and 0.3 gives "0 C".
    return (d.cents >= 0.5f ? "+" : "") + juce::String(rounded) + " C";
}

juce::Colour TunerStrip::needleColour() const
{
    const auto d = display();
    if (d.inTune)
        return inTuneGreen;
    // Green fades to orange with the distance: 10 cents off is 0.4 of the way, and 25 or more is
    // fully orange.
    return inTuneGreen.interpolatedWith(palette::orange,
                                        juce::jlimit(0.0f, 1.0f, std::abs(pitch->smoothedCents) / 25.0f));
}

void TunerStrip::mouseDown(const juce::MouseEvent& e)
{
    // The pop-up click ends here even without a handler, so it never counts as a normal click.
    if (e.mods.isPopupMenu())
    {
        if (onRightClick)
            onRightClick(e.getScreenPosition());
        return;
    }
    if (onClick)
        onClick(e);
}

void TunerStrip::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour(palette::panel);
    g.fillRoundedRectangle(b, 9.0f);
    // The insets are 14 pixels at the sides and 5 above and below. The size stops at zero, so a
    // tiny strip does not produce a negative rectangle.
    const juce::Rectangle<float> content(b.getX() + 14.0f, b.getY() + 5.0f, juce::jmax(0.0f, b.getWidth() - 28.0f),
                                         juce::jmax(0.0f, b.getHeight() - 10.0f));
    if (poly->active)
        paintPoly(g, content);
    else
        paintMono(g, content);
}

void TunerStrip::paintMono(juce::Graphics& g, juce::Rectangle<float> c)
{
    const auto d = display();
    const float L = c.getX(), C = c.getWidth(), T = c.getY(), H = c.getHeight();
    // The columns shrink in a fixed order when space runs out: the note keeps its width longest,
    // then the cents, and the meter between them gives way first.
    const float noteWidth = juce::jmin(C, kNoteColumn);
    const juce::Rectangle<float> noteArea(L, T, noteWidth, H);

    if (d.hum)
    {
        const auto f = theme::font(13.0f);
        g.setColour(palette::tx);
        theme::drawTracked(g, "HUM", noteArea, f, 0.05f, juce::Justification::centredLeft);
        g.setColour(palette::txDim);
        // The width of the word tells where the hum value starts, 3 pixels after it.
        const float w = theme::trackedWidth("HUM", f, 0.05f);
        theme::drawTracked(g, juce::String(juce::roundToInt(pitch->hum)), noteArea.withTrimmedLeft(w + 3.0f), f, 0.05f,
                           juce::Justification::centredLeft);
    }
    else if (! d.hasPitch)
    {
        g.setColour(palette::txFaint);
        g.fillRoundedRectangle(L, T + H / 2.0f - 2.0f, 30.0f, 4.0f, 2.0f);
    }
    else
    {
        const auto f = theme::font(20.0f);
        const auto name = noteName(d.note);
        g.setColour(d.inTune ? inTuneGreen : palette::tx);
        theme::drawTracked(g, name, noteArea, f, 0.05f, juce::Justification::centredLeft);
        g.setColour(palette::txDim);
        const float w = theme::trackedWidth(name, f, 0.05f);
        theme::drawTracked(g, juce::String(noteOctave(d.note)),
                           {L + w + 6.0f, T + 0.35f * H, juce::jmax(0.0f, noteWidth - w - 6.0f), 0.65f * H},
                           theme::font(13.0f), 0.0f, juce::Justification::topLeft);
    }

    const float rest = juce::jmax(0.0f, C - noteWidth);
    const float centsWidth = juce::jmin(rest, kCentsColumn);
    const auto text = centsText();
    if (text.isNotEmpty())
    {
        // The cents stay visible during hum but are dimmed.
        g.setColour(palette::txDim.withMultipliedAlpha(d.hum ? 0.4f : 1.0f));
        theme::drawTracked(g, text, {L + C - centsWidth, T, centsWidth, H}, theme::font(13.0f), 0.12f,
                           juce::Justification::centredRight);
    }

    const float meterX = L + noteWidth + 9.0f;
    // The meter gets what is left after both columns, a gap of 9 before it and one of 18 after it.
    // A content width of 400 leaves 400 - 52 - 9 - 52 - 18 = 269.
    const float P = juce::jmax(0.0f, C - noteWidth - 9.0f - centsWidth - 18.0f);
    const juce::Rectangle<float> meter(meterX, T, P, H);
    auto colour = needleColour();

    if (strobe->active)
    {
        if (d.hum)
            colour = palette::lilac.withAlpha(0.4f);
        // Three bands and two gaps of 1.5 fill the height: 33 pixels give bands of 10. Band 0 lies
        // at the bottom.
        const float bandHeight = (H - 3.0f) / 3.0f;
        for (int i = 0; i < 3; ++i)
        {
            const juce::Rectangle<float> band(meterX, T + H - (bandHeight + 1.5f) * static_cast<float>(i) - bandHeight,
                                              P, bandHeight);
            g.setColour(palette::violet.withAlpha(0.16f));
            g.fillRect(band);
            // Without a pitch only the plain band backgrounds are drawn.
            if (! d.hasPitch)
                continue;
            const auto& s = strobe->bands[static_cast<size_t>(i)];
            const float factor = strobeFactor(i);
            // How well the stripes can be followed: 1 up to a scaled deviation of 8, 0.5 at 11 and
            // 0 from 14 on.
            const float m = juce::jlimit(0.0f, 1.0f, 1.0f - (std::abs(s.deviation) * factor - 8.0f) / 6.0f);
            // Levels up to 0.05 count as silence and 0.5 or more as full.
            const float lev = juce::jlimit(0.0f, 1.0f, (s.level - 0.05f) / 0.45f);
            // As m falls the stripes narrow and this even tint grows, so a band far out of tune
            // turns into a blur.
            g.setColour(colour.withMultipliedAlpha((1.0f - m) * lev * 0.5f));
            g.fillRect(band);
            if (lev <= 0.0f)
                continue;
            const float period = 32.0f / factor;
            // At full level and m = 1 a stripe fills half its period. A weaker level or a lower m
            // narrows it, but not below 2 pixels unless half the period is smaller still.
            const float stripe = juce::jmin(juce::jmax(period * (lev * 0.7f + 0.3f) * 0.5f * m, 2.0f), period / 2.0f);
            // One turn of the phase moves the pattern by 32 pixels in every band. fmod keeps the
            // sign of the phase, so a negative offset is raised by one period when the loop
            // starts.
            const float offset = std::fmod(s.phase * 32.0f, period);
            juce::Graphics::ScopedSaveState save(g);
            // The loop starts one period to the left and its last stripe may run past the end, so
            // the band clips both. The saved state restores the clip before the next band.
            g.reduceClipRegion(band.getSmallestIntegerContainer());
            g.setColour(colour);
            for (float x = meterX - period + (offset < 0.0f ? offset + period : offset); x < meterX + P; x += period)
                g.fillRect(x, band.getY(), stripe, band.getHeight());
        }
        // The cents scale, the needle and the blinking speaker below belong to the needle view
        // only.
        return;
    }

    {
        juce::ColourGradient bg(palette::violet.withAlpha(0.38f), meterX, 0.0f, palette::violet.withAlpha(0.38f),
                                meterX + P, 0.0f, false);
        bg.addColour(0.35, palette::violet.withAlpha(0.0f));
        bg.addColour(0.65, palette::violet.withAlpha(0.0f));
        g.setGradientFill(bg);
        g.fillRect(meter);
        const auto centre = meter.getCentre();
        // A radial glow fading out at 7 percent of the meter width. The minimum of 0.01 keeps the
        // radius above zero when the meter has no width.
        g.setGradientFill(juce::ColourGradient(inTuneGreen.withAlpha(0.24f), centre, inTuneGreen.withAlpha(0.0f),
                                               centre.translated(juce::jmax(0.07f * P, 0.01f), 0.0f), true));
        g.fillRect(meter);
    }
    for (int cents = -50; cents <= 50; cents += 5)
    {
        const float x = meterX + static_cast<float>(cents + 50) * P / 100.0f - 0.5f;
        float w = 1.0f, h;
        // Zero must be tested first, since it is also divisible by 25.
        if (cents == 0)
        {
            g.setColour(palette::lilac);
            w = 2.0f;
            h = H - 4.0f;
        }
        else if (cents % 25 == 0)
        {
            g.setColour(palette::orange.withAlpha(0.9f));
            h = 0.5f * H;
        }
        else
        {
            g.setColour(palette::orange.withAlpha(0.5f));
            h = 0.3f * H;
        }
        // Shifting by half the extra width keeps the 2 pixel centre line on the same axis as the 1
        // pixel ticks.
        g.fillRect(x - (w - 1.0f) / 2.0f, T + (H - h) / 2.0f, w, h);
    }
    g.setColour(palette::lilac.withAlpha(0.25f));
    g.fillRoundedRectangle(meterX + P / 2.0f - 2.5f, T, 5.0f, H, 2.5f);

    if (d.hasPitch)
    {
        if (d.hum)
            colour = colour.withMultipliedAlpha(0.4f);
        // Maps -50 to 50 cents onto the meter, so a width of 269 puts +25 at 201.75. Readings
        // beyond the scale stay at its ends.
        const float x = meterX + (juce::jlimit(-50.0f, 50.0f, pitch->smoothedCents) + 50.0f) * P / 100.0f;
        const float cy = T + H / 2.0f;
        // Three bars from wide and faint to narrow and solid make a glow, so the solid one must
        // come last. The tallest passes the content by 4 pixels each way, within the inset of 5
        // that paint leaves.
        g.setColour(colour.withMultipliedAlpha(0.18f));
        g.fillRoundedRectangle(x - 5.0f, cy - (H + 8.0f) / 2.0f, 10.0f, H + 8.0f, 5.0f);
        g.setColour(colour.withMultipliedAlpha(0.45f));
        g.fillRoundedRectangle(x - 2.5f, cy - (H + 6.0f) / 2.0f, 5.0f, H + 6.0f, 2.5f);
        g.setColour(colour);
        g.fillRoundedRectangle(x - 1.25f, cy - (H + 4.0f) / 2.0f, 2.5f, H + 4.0f, 1.25f);
    }

    // The speaker shows in the first half of each second of the clock and hides in the other. It
    // blinks only if the strip is repainted meanwhile, and an unset isMuted counts as not muted.
    if (isMuted && isMuted() && (clock() / kBlinkMs) % 2 == 0)
    {
        const float ox = meterX, oy = T + H / 2.0f - 7.0f;
        juce::Path speaker;
        speaker.startNewSubPath(ox + 4.0f, oy + 4.9f);
        speaker.lineTo(ox + 8.0f, oy + 4.9f);
        speaker.lineTo(ox + 12.8f, oy);
        speaker.lineTo(ox + 12.8f, oy + 14.0f);
        speaker.lineTo(ox + 8.0f, oy + 9.1f);
        speaker.lineTo(ox + 4.0f, oy + 9.1f);
        speaker.closeSubPath();
        g.setColour(palette::orange);
        g.fillPath(speaker);
        g.drawLine(ox + 14.88f, oy + 4.2f, ox + 20.0f, oy + 9.8f, 1.5f);
        g.drawLine(ox + 14.88f, oy + 9.8f, ox + 20.0f, oy + 4.2f, 1.5f);
    }
}

void TunerStrip::paintPoly(juce::Graphics& g, juce::Rectangle<float> c)
{
    // The count is limited before it is used as an index, and zero strings return before the
    // division by n.
    const int n = juce::jlimit(0, TunerPolyReading::kMaxStrings, poly->count);
    if (n == 0)
        return;
    const auto f = theme::font(13.0f);
    const float fh = f.getHeight();
    // Gaps of 8 lie between the cells only: six strings in 400 pixels get (400 - 40) / 6 = 60
    // each.
    const float cellWidth = (c.getWidth() - static_cast<float>(n - 1) * 8.0f) / static_cast<float>(n);
    float nameWidth = 0.0f;
    for (int i = 0; i < n; ++i)
        nameWidth = juce::jmax(nameWidth,
                               theme::trackedWidth(noteName(poly->strings[static_cast<size_t>(i)].midiNote), f, 0.05f));
    // The widest name sets one column width for all cells, so the readings line up whether the
    // name is E or F#.
    nameWidth = std::ceil(nameWidth + fh / 4.0f);

    for (int i = 0; i < n; ++i)
    {
        const auto& s = poly->strings[static_cast<size_t>(i)];
        const juce::Rectangle<float> cell(c.getX() + static_cast<float>(i) * (cellWidth + 8.0f), c.getY(), cellWidth,
                                          c.getHeight());
        const float cents = juce::jlimit(-50.0f, 50.0f, s.cents);
        const bool inTune = std::abs(cents) <= kInTuneCents;
        const bool sharp = cents > 0.0f;
        const auto name = noteName(s.midiNote);
        auto rest = cell.withTrimmedLeft(nameWidth);
        const float farWidth = theme::trackedWidth("FAR", f, 0.05f);

        // When the word does not fit beside the name, a plus or minus sign gives the direction
        // instead.
        if (s.state == TunerStringReading::farOff && farWidth > rest.getWidth())
        {
            g.setColour(palette::orange);
            theme::drawTracked(g, name, cell, f, 0.05f, juce::Justification::centredLeft);
            theme::drawTracked(g, sharp ? "+" : "-", rest, f, 0.05f, juce::Justification::centred);
            continue;
        }
        const bool reading = s.state == TunerStringReading::reading;
        // Green needs a real reading: a waiting or distant string keeps the normal text colour
        // whatever its cents say.
        g.setColour(reading && inTune                          ? inTuneGreen
                    : s.state == TunerStringReading::noReading ? palette::txFaint
                                                               : palette::tx);
        theme::drawTracked(g, name, cell, f, 0.05f, juce::Justification::centredLeft);

        switch (s.state)
        {
        case TunerStringReading::noReading:
        {
            g.setColour(palette::txFaint);
            // The dash scales with the cell and the font but stays at least 2 pixels high.
            const float w = juce::jmin(0.45f * rest.getWidth(), 0.85f * fh), h = juce::jmax(0.14f * fh, 2.0f);
            g.fillRoundedRectangle(juce::Rectangle<float>(w, h).withCentre(rest.getCentre()), h / 2.0f);
            break;
        }
        case TunerStringReading::waiting:
        {
            const float size = 0.85f * juce::jmin(fh, cell.getHeight());
            const auto box = juce::Rectangle<float>(size, size).withCentre(rest.getCentre());
            juce::Path pick;
            // Two mirrored curves from the bottom point up to the top centre and back form the
            // outline of a plectrum.
            pick.startNewSubPath(box.getCentreX(), box.getBottom());
            pick.cubicTo(box.getX(), box.getY() + size * 0.55f, box.getX(), box.getY(), box.getCentreX(), box.getY());
            pick.cubicTo(box.getRight(), box.getY(), box.getRight(), box.getY() + size * 0.55f, box.getCentreX(),
                         box.getBottom());
            g.setColour(palette::orange);
            g.strokePath(pick, juce::PathStrokeType(juce::jmax(0.09f * size, 1.2f)));
            break;
        }
        case TunerStringReading::reading:
        {
            const float y = rest.getCentreY();
            g.setColour(palette::violet.withAlpha(0.6f));
            g.fillRect(rest.getX(), y - 0.5f, rest.getWidth(), 1.0f);
            g.fillRect(rest.getX(), y - rest.getHeight() / 4.0f, 1.0f, rest.getHeight() / 2.0f);
            g.fillRect(rest.getRight() - 1.0f, y - rest.getHeight() / 4.0f, 1.0f, rest.getHeight() / 2.0f);
            g.setColour(palette::lilac);
            g.fillRect(rest.getCentreX() - 0.75f, y - 0.45f * rest.getHeight(), 1.5f, 0.9f * rest.getHeight());
            // Keeps the whole 2.5 pixel bar inside the cell, even at -50 or +50 cents.
            const float x = juce::jlimit(rest.getX() + 1.25f, rest.getRight() - 1.25f,
                                         rest.getX() + (cents + 50.0f) * rest.getWidth() / 100.0f);
            g.setColour(inTune ? inTuneGreen
                               : inTuneGreen.interpolatedWith(
                                     palette::orange, juce::jlimit(0.0f, 1.0f, std::abs(cents) / kPolyFullScale)));
            g.fillRoundedRectangle(x - 1.25f, rest.getY(), 2.5f, rest.getHeight(), 1.25f);
            break;
        }
        case TunerStringReading::farOff:
        default:
        {
            g.setColour(palette::orange);
            // With room to spare the word moves to the side of the error, right for sharp and left
            // for flat. Up to 1.6 times its own width the shift would hardly show, so it is
            // centred.
            const auto just = rest.getWidth() > 1.6f * farWidth
                                  ? (sharp ? juce::Justification::centredRight : juce::Justification::centredLeft)
                                  : juce::Justification::centred;
            theme::drawTracked(g, "FAR", rest, f, 0.05f, just);
            break;
        }
        }
    }
}
} // namespace selvaneamp
