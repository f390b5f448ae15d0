/*
 * Computes the compressor's gain for an input level and draws it as a curve whose right end
 * answers to the mouse. paint() and the drag share gainDb(), so the ratio chosen by comparing end
 * points is the one whose drawn curve ends there. Mouse-down, drag and mouse-up open and close one
 * ratio edit in params.
 */
#include "panel/effects/CompTransfer.h"

#include "panel/shell/Theme.h"

#include <cmath>

namespace selvaneamp
{
namespace
{
constexpr float kKneeHalfDb = 4.0f;
constexpr float kMaxGainDb = 60.0f;
constexpr float kCurveStepDb = 0.5f;
constexpr int kOpto = 2;
constexpr int kSquash = 4;

// Opto and Squash detect after the gain stage: the reduction follows the output's overshoot.
bool detectsOutput(int character)
{
    return character == kOpto || character == kSquash;
}
} // namespace

CompTransfer::CompTransfer(juce::AudioProcessorValueTreeState& tree) : params(tree)
{
    setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
    for (auto* p : {params.mix, params.character, params.ratio, params.threshold})
        if (p != nullptr)
            attachments.push_back(std::make_unique<FrameAttachment>(*p, [this](float) { repaint(); }));
}

CompTransfer::~CompTransfer()
{
    // Ends an edit while the attachments still exist; params is destroyed after them.
    params.endRatioEdit();
}

float CompTransfer::gainDb(float inputDb, float thresholdDb, float ratio, int character)
{
    // Keeps the divisor at 1 or more, so a lower ratio means no compression.
    const double r = std::max(static_cast<double>(ratio), 1.0);
    const double over = static_cast<double>(inputDb) - thresholdDb;
    const double k = kKneeHalfDb;
    double gain;
    if (detectsOutput(character))
    {
        // The knee is measured on the output here, so it ends at an input of k * r. With ratio 4
        // and 16 dB over, the output is 4 dB over and the gain -12 dB.
        double out = over;
        if (over >= k * r)
        {
            out = over / r;
        }
        else if (over > -k)
        {
            // Solves over - out = (r - 1) (out + k)^2 / 4k for the output inside the knee.
            const double c = (r - 1.0) / (4.0 * k);
            // At ratio 1 c is zero and the solution would divide by it; out then stays equal to
            // over.
            if (c > 0.0)
                out = (std::sqrt(4.0 * c * (over + k) + 1.0) - 1.0) / (2.0 * c) - k;
        }
        gain = out - over;
    }
    else
    {
        // The quadratic knee meets the straight parts at both ends: 0 at -4 dB, and 64 / 16 = 4 at
        // +4 dB.
        double kneed = over;
        if (over <= -k)
            kneed = 0.0;
        else if (over < k)
            kneed = (over + k) * (over + k) / (4.0 * k);
        gain = -(1.0 - 1.0 / r) * kneed;
    }
    // A NaN would pass through jlimit, so it is caught before the clamp.
    if (! std::isfinite(gain))
        return 0.0f;
    return static_cast<float>(juce::jlimit(-static_cast<double>(kMaxGainDb), 0.0, gain));
}

juce::Rectangle<float> CompTransfer::curveArea() const
{
    return getLocalBounds().toFloat().reduced(1.0f);
}

float CompTransfer::yOfLevel(float db) const
{
    const auto r = curveArea();
    return r.getY() + (-db / kRangeDb) * r.getHeight();
}

float CompTransfer::endYFor(float ratio) const
{
    return yOfLevel(gainDb(0.0f, params.thresholdValue(), ratio, params.characterIndex()));
}

juce::Path CompTransfer::curvePath() const
{
    const auto r = curveArea();
    const float t = params.thresholdValue(), ratio = params.ratioValue();
    const int character = params.characterIndex();
    juce::Path curve;
    for (int i = 0; i < kCurvePoints; ++i)
    {
        // 97 points at 0.5 dB steps run from -48 to 0 dB; range, count and step must change
        // together.
        const float x = -kRangeDb + kCurveStepDb * static_cast<float>(i);
        const float out = x + gainDb(x, t, ratio, character);
        const juce::Point<float> p(r.getX() + (x + kRangeDb) / kRangeDb * r.getWidth(), yOfLevel(out));
        if (i == 0)
            curve.startNewSubPath(p);
        else
            curve.lineTo(p);
    }
    return curve;
}

void CompTransfer::paint(juce::Graphics& g)
{
    const auto r = curveArea();
    g.setColour(juce::Colour(0xff121218));
    g.fillRoundedRectangle(r, 3.0f);
    g.setColour(palette::hair);
    g.drawLine(r.getX(), r.getBottom(), r.getRight(), r.getY(), 1.0f);
    g.setColour(palette::orange.withAlpha(0.85f));
    g.strokePath(curvePath(), juce::PathStrokeType(1.0f));
}

void CompTransfer::mouseDown(const juce::MouseEvent& e)
{
    grab.press(e, endYFor(params.ratioValue()), onRightClick);
}

void CompTransfer::mouseDrag(const juce::MouseEvent& e)
{
    if (grab.begins(e))
    {
        params.beginRatioEdit(findWorkspaceGestures(this));
        params.setRatio(params.ratioValue());
    }
    // Near a 0 dB threshold the curves end almost together, so the pointer cannot tell the ratios
    // apart.
    if (! grab.dragging || params.thresholdValue() > kTopThresholdDb)
        return;
    const float target = grab.target(e);
    float best = kRatios.front();
    float bestDistance = std::abs(endYFor(best) - target);
    // With threshold -24 dB, character 0 and the pointer at -17.5 dB, ratio 3 ends at -16 and
    // ratio 4 at -18, so 4 wins. A tie keeps the lower ratio.
    for (const float ratio : kRatios)
    {
        const float distance = std::abs(endYFor(ratio) - target);
        if (distance < bestDistance)
        {
            best = ratio;
            bestDistance = distance;
        }
    }
    params.setRatio(best);
}

void CompTransfer::mouseUp(const juce::MouseEvent&)
{
    if (grab.release())
        params.endRatioEdit();
}
} // namespace selvaneamp
