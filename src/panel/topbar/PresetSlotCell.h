#pragma once

#include "panel/topbar/PresetMenu.h"
#include "panel/topbar/StepArrow.h"
#include "panel/widgets/ChromeTheme.h"
#include "panel/widgets/FlatItem.h"

#include <functional>

namespace vantrel::appkit::chrome
{
// The preset cell of the header: two step arrows and the current preset's name, which opens the
// preset menu; an orange dot follows a modified preset's name.
class PresetSlotCell : public juce::Component
{
public:
    static constexpr int kArrowWidth = 18;
    static constexpr int kNameX = 40;
    static constexpr float kNameFontHeight = 12.0f;
    static constexpr int kMinimumRoom = 48;

    explicit PresetSlotCell(const ChromeTheme& theme);

    // The natural width of a name button showing text and label, plus 4.
    int measure(const juce::String& text, const juce::String& label) const;
    // The arrow that was clicked steps from the model's current preset.
    void step(bool forward);

    void resized() override;
    void paintOverChildren(juce::Graphics& g) override;

    ChromeTheme theme;
    StepArrow previous, next;
    FlatItem name;
    std::function<void(juce::Component&)> onOpenMenu;
    std::function<void(const presetmenu::Step&)> onStep;
    presetmenu::Model model;
    bool measured = false;
    int naturalWidth = 0;
    int nameWidth = 0;
    int room = kMinimumRoom;
    int shownNameWidth = 0;
    int rightEdge = 0;
};
} // namespace vantrel::appkit::chrome
