/*
 * Runs the reverb's panel, whose picture layers the reverb's decay, two spectra and a draggable
 * low cut line. Parameter callbacks do little work: those that shape the tail set a dirty flag,
 * and the low cut asks for a repaint. The timer then renders the tail at most once a tick, pulls a
 * frame for each spectrum through the link and repaints. Dragging the line writes the parameter
 * through its attachment inside an open gesture, and the picture reads the value back from the
 * parameter tree when it paints.
 */
#include "panel/effects/ReverbBlock.h"

#include "foundation/Preferences.h"
#include "panel/effects/HeaderSelector.h"
#include "panel/shell/Theme.h"
#include "panel/widgets/LogAxis.h"
#include "processor/AmpProcessor.h"

#include <cmath>

namespace selvaneamp
{
namespace
{
constexpr float kLowHz = 20.0f;
constexpr float kDecades = 1000.0f;
constexpr float kSpectrumFloorDb = -90.0f;
constexpr float kTiltDbPerOctave = 4.5f;
constexpr float kTiltCentreHz = 1000.0f;
constexpr double kMinSpectrumRate = 8000.0;
constexpr float kTailFloorDb = -60.0f;
constexpr float kTailTrimLevel = 0.001f;
constexpr float kPictureShare = 0.42f;
constexpr int kPictureGap = 6;
const juce::Colour kWell{0xff101016};
const juce::Colour kGridLine{0x14ffffff};
const juce::Colour kGridText{0x55b0b0b0};

// The order here is the order of the knobs from left to right and the index that knob() takes.
const std::array<KnobSpec, 4> kKnobs{{
    {"reverb_mix", "Mix", "MIX:   how much of the room rides over the dry",
     [](double v) { return juce::String(juce::roundToInt(v)) + "%"; }},
    {"reverb_decay", "Decay", "DECAY:   how long the tail rings, times the character's own",
     [](double v) { return juce::String(v, 2) + "x"; }},
    {"reverb_predelay", "Pre", "PRE:   the tail held back so the attack stays dry, in ms",
     [](double v) { return juce::String(juce::roundToInt(v)) + "ms"; }},
    {"reverb_hpf_hz", "Low cut",
     "LOW CUT:   the tail's lows cut away so the room never booms, in Hz: the dashed line on the picture",
     [](double v) { return juce::String(juce::roundToInt(v)) + "Hz"; }},
}};
} // namespace

// The scratch buffer gets its 16384 floats once, so fetching a frame on a tick needs no allocation
// here.
ReverbBlock::ReverbBlock(AmpProcessor& p, const EffectLink& l)
    : BlockFrame("Reverb", 1), processor(p), tree(p.getParameterTree()), link(l), frameScratch(1 << 14, 0.0f)
{
    for (auto& tap : taps)
        tap = std::make_unique<SpectrumTap>();

    addAndMakeVisible(typeSelector);
    typeAttachment = bindHeaderSelector(typeSelector, tree.getParameter("reverb_type"),
                                        [this]
                                        {
                                            tailDirty = true;
                                            resized();
                                        });

    for (size_t i = 0; i < kKnobs.size(); ++i)
    {
        knobs[i] = makeKnob(kKnobs[i], palette::violet, tree);
        addAndMakeVisible(*knobs[i]);
    }
    // Type, mix, decay and pre-delay shape the tail; the low cut is only drawn.
    for (const char* id : {"reverb_mix", "reverb_decay", "reverb_predelay"})
        if (auto* parameter = tree.getParameter(id))
            tailAttachments.push_back(
                std::make_unique<FrameAttachment>(*parameter, [this](float) { tailDirty = true; }));
    // If the parameter is missing the attachment stays null, which the hit test and dragLowCut
    // both check before they use the line.
    if (auto* lowCut = tree.getParameter("reverb_hpf_hz"))
        lowCutAttachment = std::make_unique<FrameAttachment>(*lowCut, [this](float) { picture.repaint(); });

    picture.onPaint = [this](juce::Graphics& g, juce::Rectangle<float> r) { paintPicture(g, r); };
    // Only a strip of 5 px on either side of the dashed line can be grabbed.
    picture.onHitTest = [this](juce::Point<float> at)
    { return lowCutAttachment != nullptr && std::abs(at.x - lowCutX()) <= kLowCutGrabPx; };
    picture.onDrag = [this](float x, int phase) { dragLowCut(x, phase); };
    picture.onHover = [this](bool hovered)
    {
        highlight = hovered;
        picture.setMouseCursor(hovered ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
        picture.repaint();
    };
    picture.onRightClick = [this] { bass::show(pictureMenu(), &picture); };
    addAndMakeVisible(picture);

    if (auto* onParameter = tree.getParameter("reverb_on"))
        attachPower(*onParameter);
    bass::listenForBlockMenu(*this, tree, kLabel, {&picture, &typeSelector});
    // The first update may run the type callback, which calls resized, so it waits until the knobs
    // and the picture have been created and wired.
    if (typeAttachment != nullptr)
        typeAttachment->sendInitialUpdate();
    startTimerHz(kTimerHz);
}

ReverbBlock::~ReverbBlock()
{
    // Ticks stop before anything is taken down, and an open drag is ended while the attachment
    // handed to it still exists.
    stopTimer();
    lowCutDrag.end();
    typeAttachment.reset();
}

float ReverbBlock::plain(const char* id, float fallback) const
{
    return bass::plainValue(tree, id, fallback);
}

float ReverbBlock::xOfFrequency(float hz, juce::Rectangle<float> r)
{
    return r.getX() + static_cast<float>(logAxisFraction(hz, kLowHz, kDecades)) * r.getWidth();
}

// The width spans three decades, so a point one third across is 20 * 1000^(1/3) = 200 Hz. A
// picture with no width counts as 1 px wide, which avoids a division by zero. An x outside the
// picture gives a frequency outside the axis.
float ReverbBlock::frequencyAtX(float x, juce::Rectangle<float> r)
{
    return kLowHz * std::pow(kDecades, (x - r.getX()) / juce::jmax(r.getWidth(), 1.0f));
}

float ReverbBlock::lowCutX() const
{
    return xOfFrequency(plain("reverb_hpf_hz", 120.0f), picture.getLocalBounds().toFloat());
}

// A body 200 px high gives the picture 84 px, the gap 6 and the knobs 110. The knob width is a
// whole number, so up to 3 px stay empty at the right.
void ReverbBlock::layoutBody(juce::Rectangle<int> body)
{
    placeHeaderSelector(*this, typeSelector);

    auto b = body;
    picture.setBounds(b.removeFromTop(juce::roundToInt(static_cast<float>(b.getHeight()) * kPictureShare)));
    b.removeFromTop(juce::jmin(kPictureGap, b.getHeight()));
    const int w = b.getWidth() / static_cast<int>(knobs.size());
    for (auto& knob : knobs)
        knob->setBounds(b.removeFromLeft(w).reduced(1, 0));
}

void ReverbBlock::updateTail()
{
    const int type = juce::roundToInt(plain("reverb_type", 0.0f));
    // The tail compares the clamped settings with those it holds, so a change that makes no
    // difference costs no render.
    if (tail.setSettings(type, plain("reverb_mix", 0.0f), plain("reverb_decay", 1.0f), plain("reverb_predelay", 0.0f)))
    {
        tail.render();
        picture.repaint();
    }
}

void ReverbBlock::takeSpectrum(int which)
{
    auto& tap = *taps[static_cast<size_t>(which)];
    int order = 0;
    const int size = link.takeReverbFrame ? link.takeReverbFrame(which, frameScratch.data(),
                                                                 static_cast<int>(frameScratch.size()), order)
                                          : 0;
    // Only a frame of exactly 2^11 = 2048 samples is copied and analysed. Without the link's
    // callback, or with a frame of another size, the tap just decays its peaks for this tick.
    if (size > 0 && order == kFrameOrder && size == (1 << kFrameOrder))
    {
        std::copy(frameScratch.begin(), frameScratch.begin() + size, tap.frame());
        tap.newData = true;
        tap.analyseFrame(kFrameOrder);
        return;
    }
    tap.decayPeaks();
}

void ReverbBlock::timerCallback()
{
    // While the picture is hidden the dirty flag stays set, so a change made meanwhile is rendered
    // on the first tick that finds it showing.
    if (! picture.isShowing())
        return;
    // Knob drags change the settings many times a tick; the tail is rendered once.
    if (tailDirty)
    {
        tailDirty = false;
        updateTail();
    }
    // The tail is brought up to date even when the block is off; the spectra advance only while it
    // is on.
    if (! isOn())
        return;
    takeSpectrum(0);
    takeSpectrum(1);
    picture.repaint();
}

// A press opens the gesture and goes on to set the value, so the line jumps to the pointer at
// once. Moves without an open gesture are ignored. A release writes its last value first and then
// ends the gesture, which keeps that write inside it.
void ReverbBlock::dragLowCut(float x, int phase)
{
    if (lowCutAttachment == nullptr)
        return;
    if (phase == PictureView::press)
        lowCutDrag.begin(findWorkspaceGestures(this), {lowCutAttachment.get()});
    if (! lowCutDrag.isOpen())
        return;
    // This needs no null check, since the attachment tested above exists only if the parameter was
    // found.
    auto* p = tree.getParameter("reverb_hpf_hz");
    const auto range = p->getNormalisableRange();
    // The pointer can leave the picture during a drag, so the frequency is held to the parameter's
    // own range before it is snapped.
    const float hz = juce::jlimit(range.start, range.end, frequencyAtX(x, picture.getLocalBounds().toFloat()));
    lowCutAttachment->setValueAsPartOfGesture(range.snapToLegalValue(hz));
    if (phase == PictureView::release)
        lowCutDrag.end();
}

bass::Menu ReverbBlock::pictureMenu()
{
    bass::Menu m;
    bass::addPlaceSection(m, tree, "reverb_place");
    m.menu.addSeparator();
    m.menu.addItem(m.addAction(
                       [this]
                       {
                           // getDefaultValue is normalised from 0 to 1, so it is converted to the
                           // parameter's real range before it is set. Items with no parameter
                           // behind them are skipped.
                           for (const auto& id : bass::resetItems(tree, kLabel))
                               if (auto* p = tree.getParameter(id))
                                   setParameterAsGesture(*p, p->convertFrom0to1(p->getDefaultValue()));
                       }),
                   "RESET TO DEFAULT", true, false);
    return m;
}

void ReverbBlock::paintSpectrum(juce::Graphics& g, juce::Rectangle<float> r, const SpectrumTap& tap,
                                juce::Colour colour, float fillAlpha, float lineAlpha) const
{
    if (tap.binCount() < 2)
        return;
    double rate = link.sampleRate ? link.sampleRate() : processor.getSampleRate();
    // A processor that has not been prepared can report a rate of zero, which would make the bin
    // width zero and the division by it meaningless.
    rate = juce::jmax(kMinSpectrumRate, rate);
    const float* db = tap.smoothed();
    const int bins = tap.binCount();
    const float binHz = static_cast<float>(rate) / static_cast<float>(tap.currentSize());
    juce::Path line;
    const int columns = juce::jmax(1, juce::roundToInt(r.getWidth()));
    for (int i = 0; i <= columns; ++i)
    {
        const float x = r.getX() + static_cast<float>(i);
        const float f = frequencyAtX(x, r);
        // Each pixel column reads between two bins. At 48 kHz with 2048 samples a bin is 23.4 Hz
        // wide, so 100 Hz falls at position 4.27, between bins 4 and 5. Frequencies above the last
        // bin repeat its level.
        const float position = juce::jlimit(0.0f, static_cast<float>(bins - 1), f / binHz);
        const int lo = static_cast<int>(position);
        const int hi = juce::jmin(lo + 1, bins - 1);
        // The tilt turns around 1 kHz: a level at 2 kHz is raised by 4.5 dB and one at 500 Hz
        // lowered by the same amount.
        const float level = db[lo] + (db[hi] - db[lo]) * (position - static_cast<float>(lo)) +
                            kTiltDbPerOctave * std::log2(f / kTiltCentreHz);
        // The top edge is 0 dB and the bottom -90 dB, so -45 dB lands halfway down. Levels above 0
        // dB stay at the top.
        const float y = r.getY() + juce::jlimit(0.0f, 1.0f, level / kSpectrumFloorDb) * r.getHeight();
        if (i == 0)
            line.startNewSubPath(x, y);
        else
            line.lineTo(x, y);
    }
    // The fill uses a closed copy, so the stroke of the open line draws no border along the sides
    // and the bottom.
    juce::Path area(line);
    area.lineTo(r.getRight(), r.getBottom());
    area.lineTo(r.getX(), r.getBottom());
    area.closeSubPath();
    g.setGradientFill(juce::ColourGradient(colour.withAlpha(fillAlpha), 0.0f, r.getY() + 0.3f * r.getHeight(),
                                           colour.withAlpha(0.02f), 0.0f, r.getBottom(), false));
    g.fillPath(area);
    g.setColour(colour.withAlpha(lineAlpha));
    g.strokePath(line, juce::PathStrokeType(1.0f));
}

// The layers go from back to front: grid, spectra, tail, low cut and then the border, which covers
// the edges of the rest. The clip set here cuts them to the rounded corners.
void ReverbBlock::paintPicture(juce::Graphics& g, juce::Rectangle<float> r)
{
    g.setColour(kWell);
    g.fillRoundedRectangle(r, 5.0f);
    juce::Graphics::ScopedSaveState clip(g);
    juce::Path rounded;
    rounded.addRoundedRectangle(r, 5.0f);
    g.reduceClipRegion(rounded);

    const auto small = theme::font(8.5f);
    for (const auto& [hz, label] : {std::pair{100.0f, "100"}, std::pair{1000.0f, "1K"}, std::pair{10000.0f, "10K"}})
    {
        const float x = xOfFrequency(hz, r);
        g.setColour(kGridLine);
        g.drawVerticalLine(juce::roundToInt(x), r.getY() + 2.0f, r.getBottom() - 2.0f);
        g.setColour(kGridText);
        g.setFont(small);
        g.drawText(label, juce::Rectangle<float>(x + 3.0f, r.getBottom() - 13.0f, 30.0f, 11.0f),
                   juce::Justification::topLeft, false);
    }

    if (prefs::showSpectra(processor.getProduct()).load())
    {
        paintSpectrum(g, r, *taps[0], palette::spectrum, 0.14f, 0.3f);
        paintSpectrum(g, r, *taps[1], palette::orange, 0.18f, 0.55f);
    }

    const auto& env = tail.envelope();
    // Maps -60 dB to 0 and 0 dB to 1, so -30 dB gives 0.5.
    auto level = [&env](int bin)
    { return juce::jlimit(0.0f, 1.0f, (env[static_cast<size_t>(bin)] - kTailFloorDb) / -kTailFloorDb); };
    int first = 0, last = ReverbTail::kBins - 1;
    // Quiet bins are trimmed from both ends. A wholly quiet tail leaves first above last, and a
    // single remaining bin leaves them equal; neither is drawn, since a curve needs two points.
    while (first <= last && level(first) <= kTailTrimLevel)
        ++first;
    while (last >= first && level(last) <= kTailTrimLevel)
        --last;
    if (last > first)
    {
        const auto inner = r.reduced(4.0f);
        juce::Path curve;
        for (int b = first; b <= last; ++b)
        {
            // A bin keeps its place on the full time axis after the trim, so a pre-delay shows as
            // empty space on the left.
            const float x = inner.getX() + static_cast<float>(b) / (ReverbTail::kBins - 1) * inner.getWidth();
            const float y = inner.getBottom() - level(b) * inner.getHeight();
            if (b == first)
                curve.startNewSubPath(x, y);
            else
                curve.lineTo(x, y);
        }
        juce::Path area(curve);
        area.lineTo(inner.getX() + static_cast<float>(last) / (ReverbTail::kBins - 1) * inner.getWidth(),
                    inner.getBottom());
        area.lineTo(inner.getX() + static_cast<float>(first) / (ReverbTail::kBins - 1) * inner.getWidth(),
                    inner.getBottom());
        area.closeSubPath();
        g.setColour(palette::violet.withAlpha(0.1f));
        g.fillPath(area);
        g.setColour(palette::violet.withAlpha(0.6f));
        g.strokePath(curve, juce::PathStrokeType(1.2f));
        const float seconds = static_cast<float>(ReverbTail::kSamples / ReverbTail::kRate);
        g.setColour(palette::txFaint);
        theme::drawTracked(g, juce::String(seconds, 1) + " S", r.reduced(8.0f, 5.0f), theme::font(7.5f), 0.1f,
                           juce::Justification::topRight);
    }

    const float fc = plain("reverb_hpf_hz", 120.0f);
    juce::Path cut;
    for (int i = 0; i <= juce::roundToInt(r.getWidth()); ++i)
    {
        const float x = static_cast<float>(i);
        const float f = kLowHz * std::pow(kDecades, x / juce::jmax(r.getWidth(), 1.0f));
        // The fraction is the linear response of a second-order high-pass. Far above the cutoff
        // the curve sits at 0.62 of the height, at the cutoff at about 0.82, and far below it
        // nears 1.3, where the clip hides it.
        const float y =
            r.getY() + 1.3f * r.getHeight() - 0.68f * r.getHeight() / std::sqrt(1.0f + std::pow(fc / f, 4.0f));
        if (i == 0)
            cut.startNewSubPath(r.getX() + x, y);
        else
            cut.lineTo(r.getX() + x, y);
    }
    g.setColour(palette::orange.withAlpha(0.8f));
    g.strokePath(cut, juce::PathStrokeType(1.5f));

    const float cx = xOfFrequency(fc, r);
    juce::Path dash, dashed;
    dash.startNewSubPath(cx, r.getY() + 2.0f);
    dash.lineTo(cx, r.getBottom() - 2.0f);
    const float pattern[] = {5.0f, 4.0f};
    juce::PathStrokeType(highlight ? 2.2f : 1.4f).createDashedStroke(dashed, dash, pattern, 2);
    g.setColour(palette::orange.withAlpha(highlight ? 1.0f : 0.65f));
    g.fillPath(dashed);

    g.setColour(palette::hair2);
    g.drawRoundedRectangle(r.reduced(0.5f), 5.0f, 1.0f);
}
} // namespace selvaneamp
