#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace selvaneamp::test
{
// The mouse as the window system hands it to a window: the button state set as the platform layer
// sets it, then the event to the peer of the window that holds the component, with the message
// loop run between the steps at a hand's pace. The component must be showing on the desktop.
class PeerMouse
{
public:
    // Points are in the component's own coordinates.
    void move(juce::Component& c, juce::Point<float> local);
    void press(juce::Component& c, juce::Point<float> local, bool right = false);
    void release(juce::Component& c, juce::Point<float> local);
    // A press and a release, then the double-click time waited out, so the next click is a new one.
    void click(juce::Component& c, juce::Point<float> local, bool right = false);
    void click(juce::Component& c, bool right = false) { click(c, c.getLocalBounds().toFloat().getCentre(), right); }

private:
    void send(juce::Component& c, juce::Point<float> local);
};

// Popup menus as the desktop shows them: the items now drawn, found among the desktop's windows and
// their children by the text each item announces.
juce::StringArray shownMenuItems();
juce::Component* shownMenuItem(const juce::String& text);
bool isMenuItemTicked(const juce::String& text);
// Moves onto the item where it is drawn and clicks it; false when no such item shows.
bool clickMenuItem(PeerMouse& mouse, const juce::String& text);
// Closes every open popup menu.
void dismissMenus();

// A popup closes when its program loses the keyboard focus, which any program on the display may
// take. These give the window holding `from` the focus, run `open` and wait for the item, at most
// three times. Opens a menu until the item shows; true when it does (read it before the next
// message is delivered).
bool openMenu(juce::Component& from, const std::function<void()>& open, const juce::String& item);
// Chooses the item of a menu (opened as above unless it shows already) until done() holds.
bool chooseFromMenu(PeerMouse& mouse, juce::Component& from, const std::function<void()>& open,
                    const juce::String& item, const std::function<bool()>& done);
} // namespace selvaneamp::test
