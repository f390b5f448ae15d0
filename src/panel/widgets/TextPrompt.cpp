/*
 * Opens a one-line prompt without blocking: the function returns while the window is still open,
 * and the answer arrives later through the modal callback.
 */
#include "panel/widgets/TextPrompt.h"

#include "panel/shell/Theme.h"

namespace vantrel::appkit
{
juce::AlertWindow* textPrompt(const juce::String& title, const juce::String& initialText,
                              std::function<void(const juce::String&)> onOk)
{
    auto* window = new juce::AlertWindow(title, {}, juce::MessageBoxIconType::NoIcon);
    window->addTextEditor("v", initialText);
    if (auto* editor = window->getTextEditor("v"))
    {
        editor->setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xff2b2f36));
        editor->setColour(juce::TextEditor::textColourId, selvaneamp::palette::tx);
        editor->setColour(juce::TextEditor::highlightColourId, selvaneamp::palette::violet.withAlpha(0.4f));
        editor->setColour(juce::TextEditor::outlineColourId, selvaneamp::palette::violet);
        editor->setColour(juce::TextEditor::focusedOutlineColourId, selvaneamp::palette::violet);
    }
    // The button numbers become the callback's result, so 1 means OK; Return and Escape trigger
    // the same buttons.
    window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    juce::Component::SafePointer<juce::AlertWindow> safe(window);
    // The last argument makes the modal manager delete the window after the callback has run, so
    // the text can still be read there and the caller must not delete the window.
    window->enterModalState(true,
                            juce::ModalCallbackFunction::create(
                                [safe, onOk = std::move(onOk)](int result)
                                {
                                    if (result != 1 || safe == nullptr || ! onOk)
                                        return;
                                    // "  Lead  " reaches onOk as "Lead"; an entry of spaces alone
                                    // closes the window without a call.
                                    const auto text = safe->getTextEditorContents("v").trim();
                                    if (text.isNotEmpty())
                                        onOk(text);
                                }),
                            true);
    return window;
}
} // namespace vantrel::appkit
