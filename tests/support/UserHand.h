#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>
#include <vector>

namespace selvaneamp::test
{
// A component shown in a top-level window of its own, as a host or the standalone program shows an
// editor; taken off the desktop again when this goes. Needs an X display.
class OnScreen
{
public:
    explicit OnScreen(juce::Component& content, juce::Point<int> topLeft = {0, 0});
    ~OnScreen();
    OnScreen(const OnScreen&) = delete;
    OnScreen& operator=(const OnScreen&) = delete;

    bool isShowing() const { return content.isShowing() && content.getPeer() != nullptr; }

private:
    juce::Component& content;
};

// One entry of an open popup menu, where it is drawn on the screen.
struct ShownMenuItem
{
    juce::String text;
    bool ticked = false;
    juce::Rectangle<int> screenBounds;
};

// A user's hand on the mouse and the keys. Mouse events go to the window peer under the pointer and
// key presses to the focused component, as the window system hands them to JUCE, with the message
// loop running between them at a hand's pace: a click waits out the double-click time, a double click
// is two clicks inside it. Points are in the target component's own coordinates.
class UserHand
{
public:
    static constexpr int kHoldMs = 60;     // a button held down for a click
    static constexpr int kStepMs = 20;     // between the moves of a drag
    static constexpr int kMenuAgeMs = 350; // a menu takes no click in its first quarter second

    static juce::Point<float> centreOf(const juce::Component& c) { return c.getLocalBounds().getCentre().toFloat(); }

    void moveTo(juce::Component& target, juce::Point<float> at);
    void click(juce::Component& target, juce::Point<float> at);
    void click(juce::Component& target) { click(target, centreOf(target)); }
    void rightClick(juce::Component& target, juce::Point<float> at);
    void rightClick(juce::Component& target) { rightClick(target, centreOf(target)); }
    void doubleClick(juce::Component& target, juce::Point<float> at);
    // Presses at from, moves there to `to` in steps, releases.
    void drag(juce::Component& target, juce::Point<float> from, juce::Point<float> to, int steps = 10);
    void wheel(juce::Component& target, juce::Point<float> at, float deltaY);

    // A key to whichever component holds the keyboard focus (through the last window touched when none does).
    void press(const juce::KeyPress& key);
    void press(int keyCode) { press(juce::KeyPress(keyCode)); }
    // Printable characters, one key each.
    void type(const juce::String& text);

    // The items of every open popup menu, as they are drawn.
    static std::vector<ShownMenuItem> menuItems();
    static juce::StringArray menuTexts();
    // The first open item with this text, if one shows.
    static std::optional<ShownMenuItem> menuItem(const juce::String& text);
    // Waits for an open menu to show an item with this text and clicks it where it is drawn; false
    // when no menu shows it in time.
    bool choose(const juce::String& text);
    // Waits for a popup menu to show; false when none opened in time.
    static bool waitForMenu(int timeoutMs = 2000);
    static bool menuIsOpen() { return ! menuItems().empty(); }
    // Escape to the open menu.
    void dismissMenu();

    // Lets the message loop run for a while.
    static void wait(int milliseconds);

private:
    void send(juce::ComponentPeer& peer, juce::Point<float> screen, juce::ModifierKeys buttons);
    void pressAndRelease(juce::Component& target, juce::Point<float> at, juce::ModifierKeys button);
    juce::ComponentPeer* peerOf(juce::Component& target);

    juce::Component::SafePointer<juce::Component> lastWindow;
};
} // namespace selvaneamp::test
