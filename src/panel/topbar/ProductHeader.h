#pragma once

#include "panel/topbar/BrandBlister.h"
#include "panel/topbar/BrandMark.h"
#include "panel/topbar/ChromeUnderline.h"
#include "panel/topbar/CompareCell.h"
#include "panel/topbar/MenuLook.h"
#include "panel/topbar/PresetSlotCell.h"
#include "panel/widgets/ChromeTheme.h"

#include <array>

namespace vantrel::appkit::chrome
{
// The strip across the top of the window: the brand plate on the left with an optional component
// beside it, the compare and preset cells in the middle and up to four components on the right.
class ProductHeader : public juce::Component, private juce::ComponentListener
{
public:
    struct Geometry
    {
        float barHeight = 28.0f;
        float plateHeight = 58.0f;
        bool curvedPlate = false;
    };

    struct MarkTexts
    {
        juce::String title, subtitle, link;
    };

    static constexpr int kSlots = 5;
    static constexpr int kRightMargin = 8;
    static constexpr int kRightGap = 6;
    static constexpr int kCentreGap = 14;
    static constexpr int kWidestCentreGap = 40;
    static constexpr int kMinimumNameRoom = 48;
    static constexpr int kPresetCellExtra = 48;
    static constexpr int kFixedCentre = 126;
    static constexpr juce::uint32 kTitleColour = 0xffac93ffu;
    static constexpr juce::uint32 kSubtitleHoverColour = 0xffff8a3du;

    ProductHeader(const MarkTexts& texts, BrandMark::Ornament ornament, const ChromeTheme& theme, Geometry geometry,
                  int registerCount);
    ~ProductHeader() override;

    // Slot 0 sits right of the plate, slots 1 to 4 at the right end; a hidden component takes no room.
    void setSlot(int slot, juce::Component* component, int width);
    juce::Component* slotComponent(int slot) const { return slots[static_cast<std::size_t>(slot)].component; }
    int slotWidth(int slot) const { return slots[static_cast<std::size_t>(slot)].width; }
    // The preset cell's current name width: the room it asks for.
    void setNaturalNameWidth(int width) { naturalNameWidth = width; }
    int nameRoom() const { return currentNameWidth; }

    const ChromeTheme& getTheme() const { return theme; }
    const Geometry& getGeometry() const { return geometry; }
    BrandMark& getMark() { return mark; }
    BrandBlister& getPlate() { return plate; }
    CompareCell& getCompareCell() { return compare; }
    PresetSlotCell& getPresetCell() { return preset; }
    ChromeUnderline& getUnderline() { return underline; }
    MenuLook& getMenuLook() { return menuLook; }

    bool hitTest(int x, int y) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    struct Slot
    {
        juce::Component* component = nullptr;
        int width = 0;
        bool shown() const { return component != nullptr && component->isVisible(); }
    };

    void componentVisibilityChanged(juce::Component&) override { resized(); }
    void componentBeingDeleted(juce::Component& c) override;

    ChromeTheme theme;
    Geometry geometry;
    BrandMark mark;
    BrandBlister plate;
    CompareCell compare;
    PresetSlotCell preset;
    ChromeUnderline underline;
    MenuLook menuLook;
    std::array<Slot, kSlots> slots;
    int currentNameWidth = -1;
    int naturalNameWidth = 0;
};
} // namespace vantrel::appkit::chrome
