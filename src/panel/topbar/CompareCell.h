#pragma once

#include "panel/topbar/RegisterButton.h"
#include "panel/widgets/ChromeTheme.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace vantrel::appkit::chrome
{
namespace detail
{
// The undo or redo arrow in front of the registers.
class HistoryArrowButton : public juce::TextButton
{
public:
    HistoryArrowButton(const ChromeTheme& theme, bool isRedo);
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    ChromeTheme theme;
    bool isRedo;
};
} // namespace detail

// The compare registers with undo and redo: what it shows is set by the owner's refresh; what the
// user does goes out through the callbacks.
class CompareCell : public juce::Component, public juce::DragAndDropContainer
{
public:
    static constexpr int kMaxRegisters = 8;
    static constexpr int kArrowWidth = 22;
    static constexpr int kFirstRegisterX = 56;
    static constexpr int kRegisterWidth = 26;

    CompareCell(int registers, const ChromeTheme& theme);
    ~CompareCell() override;

    // The width the header gives a cell of n registers.
    static int widthFor(int registers) { return kFirstRegisterX + kRegisterWidth * registers; }

    // The shown state, as the owner's refresh sets it; the buttons follow.
    struct Shown
    {
        int active = -1;
        std::array<bool, kMaxRegisters> hasHistory{};
        bool canUndo = false, canRedo = false;
        juce::String undoLabel, redoLabel;
    };
    void show(const Shown& state);
    const Shown& shown() const { return state; }
    // "Undo" or "Redo", the label when the arrow is enabled and has one, and the key in brackets.
    static juce::String arrowTooltip(bool redo, bool enabled, const juce::String& label);

    int getRegisterCount() const { return registerCount; }
    RegisterButton& registerButton(int i) { return *registers[static_cast<std::size_t>(i)]; }
    detail::HistoryArrowButton& getUndoButton() { return undoButton; }
    detail::HistoryArrowButton& getRedoButton() { return redoButton; }

    void resized() override;

    std::function<void(int)> onSelect;
    std::function<void(int from, int to)> onCopy;
    std::function<void()> onUndo, onRedo;
    std::function<void(int)> onRegisterMenu;

private:
    int registerCount;
    ChromeTheme theme;
    detail::HistoryArrowButton undoButton, redoButton;
    std::vector<std::unique_ptr<RegisterButton>> registers;
    Shown state;
};
} // namespace vantrel::appkit::chrome
