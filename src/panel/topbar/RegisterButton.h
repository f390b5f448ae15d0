#pragma once

#include "panel/widgets/ChromeTheme.h"

#include <functional>
#include <optional>

namespace vantrel::appkit::chrome
{
// One lettered compare register: a click selects it, a right click opens its menu, and it can be
// dragged onto another register to copy itself there.
class RegisterButton : public juce::TextButton, public juce::DragAndDropTarget
{
public:
    static constexpr const char* kDragPrefix = "vantrel.appkit.chrome/register:";
    static constexpr int kDragThreshold = 6;

    RegisterButton(const ChromeTheme& theme, int index);

    // The register a drag description names, or -1 when it is not one of ours.
    static int registerOf(const juce::var& description);
    static juce::String descriptionOf(int index);

    void setHasHistory(bool has);

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    ChromeTheme theme;
    float fontHeight = 12.5f;
    std::optional<juce::Colour> currentTextColour, highlightedTextColour, normalTextColour;
    std::function<void()> onRightClick;
    std::function<void(int source, int target)> onDrop;
    int index;
    bool hasHistory = false;
    bool dropHover = false;
    bool dragging = false;
};
} // namespace vantrel::appkit::chrome
