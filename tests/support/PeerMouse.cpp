/*
 * Drives windows by handing mouse events to their peers, and finds popup items through their
 * accessibility handlers. Each PeerMouse step sets the shared modifier state, sends one event and
 * pumps messages, during which components may be deleted; hence the SafePointers held across
 * steps. The menu functions build on this: they take a turn under a lock shared between processes,
 * open the popup, look the item up by title and click it in its window.
 */
#include "support/PeerMouse.h"

#include "support/MessagePump.h"

namespace selvaneamp::test
{
namespace
{
constexpr int kStepMs = 40;
// A popup takes no release in its first quarter second.
constexpr int kMenuSettleMs = 320;
constexpr int kMenuAttempts = 3;
constexpr int kMenuWaitMs = 1500;

// The condition never holds, so messages are delivered for the whole time; a plain sleep would
// leave the windows frozen.
void wait(int ms)
{
    pumpMessagesUntil([] { return false; }, ms);
}

// Depth first; a component that isn't showing ends the search of its whole subtree.
void collectItems(juce::Component& c, juce::Array<juce::Component*>& out)
{
    if (! c.isShowing())
        return;
    if (auto* handler = c.getAccessibilityHandler();
        handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem)
        out.add(&c);
    for (auto* child : c.getChildren())
        collectItems(*child, out);
}

juce::Array<juce::Component*> menuItems()
{
    juce::Array<juce::Component*> items;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent(i))
            collectItems(*window, items);
    return items;
}

// Menu work of the test programs on one display takes turns: each popup takes the keyboard focus
// from the others, and a popup whose program loses the focus closes.
class MenuTurn
{
public:
    // The digits of DISPLAY go into the lock's name, so ":205" gives "selvane-test-menus205" and
    // programs on other displays don't wait for each other.
    MenuTurn()
        : lock("selvane-test-menus" +
               juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).retainCharacters("0123456789"))
    {
        lock.enter(kTurnTimeoutMs);
    }
    ~MenuTurn() { lock.exit(); }

private:
    static constexpr int kTurnTimeoutMs = 60000;
    juce::InterProcessLock lock;
};

// Expects the caller to hold a MenuTurn. Each attempt first closes what the last one left open,
// then brings the window to the front with the focus before calling open().
bool openMenuInTurn(juce::Component& from, const std::function<void()>& open, const juce::String& item)
{
    for (int attempt = 0; attempt < kMenuAttempts; ++attempt)
    {
        juce::PopupMenu::dismissAllActiveMenus();
        wait(kMenuSettleMs);
        if (auto* window = from.getTopLevelComponent())
            window->toFront(true);
        open();
        if (pumpMessagesUntil([&item] { return shownMenuItem(item) != nullptr; }, kMenuWaitMs))
            return true;
    }
    return false;
}

juce::String titleOf(juce::Component& item)
{
    auto* handler = item.getAccessibilityHandler();
    return handler != nullptr ? handler->getTitle() : juce::String();
}
} // namespace

// Goes from component to screen to peer coordinates, since the component may lie anywhere inside
// the peer's window. The event carries the current modifiers, so callers set the buttons
// beforehand. Without a peer nothing is sent.
void PeerMouse::send(juce::Component& c, juce::Point<float> local)
{
    auto* peer = c.getPeer();
    if (peer == nullptr)
        return;
    const auto screen = c.localPointToGlobal(local);
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal(screen),
                           juce::ModifierKeys::currentModifiers, juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
}

void PeerMouse::move(juce::Component& c, juce::Point<float> local)
{
    send(c, local);
    wait(kStepMs);
}

void PeerMouse::press(juce::Component& c, juce::Point<float> local, bool right)
{
    juce::Component::SafePointer<juce::Component> alive(&c);
    // Arrives with no change of buttons first, so the press happens where the pointer already is.
    // Handlers run by this move may delete the component.
    move(c, local);
    if (alive == nullptr)
        return;
    auto& mods = juce::ModifierKeys::currentModifiers;
    mods = mods.withFlags(right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier);
    send(c, local);
    wait(kStepMs);
}

void PeerMouse::release(juce::Component& c, juce::Point<float> local)
{
    auto& mods = juce::ModifierKeys::currentModifiers;
    // Cleared before sending: the peer recognises a release by the button missing from the event's
    // modifiers.
    mods = mods.withoutMouseButtons();
    send(c, local);
    wait(kStepMs);
}

void PeerMouse::click(juce::Component& c, juce::Point<float> local, bool right)
{
    juce::Component::SafePointer<juce::Component> alive(&c);
    press(c, local, right);
    // A press can delete its own target. No release can be sent then, but the button state is
    // global and would make later moves look like drags.
    if (alive != nullptr)
        release(c, local);
    else
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
    wait(juce::MouseEvent::getDoubleClickTimeout() + kStepMs);
}

juce::StringArray shownMenuItems()
{
    juce::StringArray texts;
    for (auto* item : menuItems())
        texts.add(titleOf(*item));
    return texts;
}

juce::Component* shownMenuItem(const juce::String& text)
{
    for (auto* item : menuItems())
        if (titleOf(*item) == text)
            return item;
    return nullptr;
}

bool isMenuItemTicked(const juce::String& text)
{
    auto* item = shownMenuItem(text);
    auto* handler = item != nullptr ? item->getAccessibilityHandler() : nullptr;
    return handler != nullptr && handler->getCurrentState().isChecked();
}

bool clickMenuItem(PeerMouse& mouse, const juce::String& text)
{
    juce::Component::SafePointer<juce::Component> item(shownMenuItem(text));
    if (item == nullptr)
        return false;
    // Sent to the window that holds the menu, where the item is drawn; a menu that closes on the
    // way takes its item with it.
    juce::Component::SafePointer<juce::Component> window(item->getTopLevelComponent());
    const auto screen = item->localPointToGlobal(item->getLocalBounds().toFloat().getCentre());
    // Worked out anew for each event, so the point stays on the same screen position even if the
    // window moves.
    const auto at = [&window, screen] { return window->getLocalPoint(nullptr, screen); };
    mouse.move(*window, at());
    wait(kMenuSettleMs);
    if (item == nullptr || window == nullptr)
        return false;
    // One pixel aside, so that this counts as a real movement after the menu has settled.
    mouse.move(*window, at() + juce::Point<float>(1.0f, 0.0f));
    if (item == nullptr || window == nullptr)
        return false;
    mouse.press(*window, at());
    if (window == nullptr)
    {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
        return false;
    }
    mouse.release(*window, at());
    wait(kMenuSettleMs);
    // Says that the events were sent, not that the choice took effect; chooseFromMenu asks done()
    // for that.
    return true;
}

void dismissMenus()
{
    juce::PopupMenu::dismissAllActiveMenus();
    wait(kMenuSettleMs);
}

// The turn ends on return, so another program may then take the focus and close the popup.
bool openMenu(juce::Component& from, const std::function<void()>& open, const juce::String& item)
{
    const MenuTurn turn;
    return openMenuInTurn(from, open, item);
}

bool chooseFromMenu(PeerMouse& mouse, juce::Component& from, const std::function<void()>& open,
                    const juce::String& item, const std::function<bool()>& done)
{
    const MenuTurn turn;
    // done() is asked before each attempt, so nothing opens when it already holds. Each attempt
    // may itself open the menu up to three times, which makes nine openings at most.
    for (int attempt = 0; attempt < kMenuAttempts && ! done(); ++attempt)
        if (shownMenuItem(item) != nullptr || openMenuInTurn(from, open, item))
            clickMenuItem(mouse, item);
    return done();
}
} // namespace selvaneamp::test
