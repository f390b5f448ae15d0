#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace vantrel::appkit
{
// A modal one-line text entry; on OK a text that is not blank goes to onOk, trimmed. Returns the
// window, which deletes itself when dismissed.
juce::AlertWindow* textPrompt(const juce::String& title, const juce::String& initialText,
                              std::function<void(const juce::String&)> onOk);
} // namespace vantrel::appkit
