#pragma once

#include "dsp/FilterDesign.h"
#include "dsp/PreampEq.h"
#include "panel/widgets/DeferredClick.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace selvaneamp
{
using Biquad = core::BiquadCoeffs;

// |H| of one biquad section at omega radians per sample (a0 = 1).
double biquadMagnitude(const Biquad& section, double omega);
// The summed dB response of the first sections that are switched on, at hz (clamped to 1..0.499 fs).
double cascadeResponseDb(const core::PreampEq& eq, double hz, int sections);

// The picture of the preamp equaliser: its response over 20 Hz..20 kHz and +-15 dB with
// draggable nodes. It knows no parameters; every gesture leaves through a callback.
class EqCurve : public juce::Component
{
public:
    static constexpr double kLowHz = 20.0;
    static constexpr double kDecades = 1000.0; // 20 Hz .. 20 kHz
    static constexpr double kRangeDb = 15.0;
    static constexpr float kHitRadiusSquared = 121.0f;
    static constexpr float kSlopeStepPixels = 28.0f;

    enum Kind
    {
        gainOnly = 0,
        passFilter = 1,
        frequencyAndGain = 2
    };

    struct Node
    {
        double hz = 1000.0;
        double dB = 0.0;
        int kind = gainOnly;
        bool shown = false;
        juce::Colour colour;
    };

    struct Marker
    {
        double hz = 1000.0;
        juce::Colour colour;
    };

    EqCurve();
    ~EqCurve() override;

    void setNodes(juce::Array<Node> newNodes);
    void setMarkers(juce::Array<Marker> newMarkers);
    const juce::Array<Node>& getNodes() const { return nodes; }
    const juce::Array<Marker>& getMarkers() const { return markers; }
    int nodeAt(juce::Point<float> p) const;
    int hoveredNode() const { return hovered; }

    // Axes of the plot (the local bounds).
    float xOfHz(double hz) const;
    double hzOfX(float x) const;
    float yOfDb(double dB) const;
    double dbOfY(float y) const;

    void paint(juce::Graphics& g) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    std::function<void(int index, double hz, double dB)> onBandMove;
    std::function<void(int index, bool begins)> onGesture;
    std::function<void(int index, float delta)> onWheel;
    std::function<void(int index, int steps)> onSlopeStep;
    std::function<void(double hz)> onAddBand;
    std::function<void(int index)> onNodeDoubleClick;
    std::function<void(juce::Graphics&, juce::Rectangle<float> plot)> paintBackground;
    std::function<void(juce::Point<int>)> onRightClick;
    std::function<void()> onEmptyClick;
    std::function<double(double hz)> response;

private:
    juce::Point<float> pointOf(const Node& n) const;
    void paintGrid(juce::Graphics& g, juce::Rectangle<float> b) const;
    void paintLabels(juce::Graphics& g, juce::Rectangle<float> b) const;
    void paintResponse(juce::Graphics& g, juce::Rectangle<float> b) const;
    void paintNodes(juce::Graphics& g, juce::Rectangle<float> b) const;

    juce::Array<Node> nodes;
    juce::Array<Marker> markers;
    int hovered = -1;
    int dragged = -1;
    bool pendingEmptyClick = false;
    float dragAnchorY = 0.0f;
    bool movedSinceDown = false;
    // The empty click waits out the double-click time, so a double click never also turns the page.
    DeferredClick emptyClick;
};
} // namespace selvaneamp
