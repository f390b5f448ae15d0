#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The cabinet code's own drawing layer: no toolkit types, so pictures can be drawn and checked
// through any implementation of the interface.
namespace cabir::ui
{
using String = std::string;   // UTF-8
using Colour = std::uint32_t; // ARGB

struct Rect
{
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};

struct Point
{
    float x = 0.0f, y = 0.0f;
};

struct Gradient
{
    Colour colour1 = 0;
    float x1 = 0.0f, y1 = 0.0f;
    Colour colour2 = 0;
    float x2 = 0.0f, y2 = 0.0f;
    bool radial = false;
};

// kind 0 starts a sub-path at (x, y), 1 draws a line to it, any other value an arc.
struct PathStep
{
    std::uint8_t kind = 0;
    float x = 0.0f, y = 0.0f;
    float radiusX = 0.0f, radiusY = 0.0f;
    float rotation = 0.0f, startAngle = 0.0f, endAngle = 0.0f; // radians
    bool startAsNewSubPath = false;
};
static_assert(sizeof(PathStep) == 36);

struct StrokeStyle
{
    float thickness = 1.0f;
    int join = 0; // 1 curved, 2 bevelled, else mitred
    int cap = 0;  // 2 rounded, 1 square, else butt
};

class Graphics
{
public:
    virtual ~Graphics() = default;
    virtual void setColour(Colour colour) = 0;
    virtual void setGradient(const Gradient& gradient) = 0;
    virtual void fillRect(Rect r) = 0;
    virtual void fillRoundedRect(Rect r, float corner) = 0;
    virtual void drawRoundedRect(Rect r, float corner, float thickness) = 0;
    virtual void drawLine(float x1, float y1, float x2, float y2, float thickness) = 0;
    virtual void fillEllipse(Rect r) = 0;
    virtual void drawEllipse(Rect r, float thickness) = 0;
    virtual void strokePath(const std::vector<PathStep>& steps, const StrokeStyle& style) = 0;
    virtual void clipTo(int x, int y, int width, int height) = 0;
    virtual void saveState() = 0;
    virtual void restoreState() = 0;
    virtual void drawText(const String& text, Rect r, float& size, float tracking, int justification) = 0;
    virtual void drawMic(const String& micId, Rect r, Colour colour, float angle, Point pivot) = 0;
};

// Colours and text metrics of the layer; one process-wide instance, message thread only.
struct Look
{
    Colour orange = 0xffff8a3d;
    Colour violet = 0xff9778ff;
    Colour lilac = 0xffb9a6ff;
    Colour panel = 0xff111119;
    Colour panel2 = 0xff15151f;
    Colour bezel = 0xff050509;
    Colour hair = 0x1f9778ff;
    Colour hair2 = 0x3d9778ff;
    Colour tx = 0xffece9f6;
    Colour txDim = 0xffa6a2bd;
    Colour txFaint = 0xff6f6b86;

    std::function<float(const String& text, float size, float tracking)> textWidth =
        [](const String& text, float size, float tracking)
    { return static_cast<float>(text.size()) * size * (tracking + 0.6f); };
    std::function<float(float size)> ascent = [](float size) { return size * 0.8f; };

    static Look& get()
    {
        static Look look;
        return look;
    }
};
} // namespace cabir::ui
