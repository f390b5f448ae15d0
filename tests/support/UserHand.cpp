#include "support/UserHand.h"

#include "support/BareXServer.h"
#include "support/MessagePump.h"

namespace selvaneamp::test
{
namespace
{
constexpr int kKeyMs = 40;
constexpr int kFocusMs = 1000;

void collectItems(juce::Component& c, std::vector<ShownMenuItem>& out)
{
    for (auto* child : c.getChildren())
    {
        if (! child->isVisible())
            continue;
        if (auto* handler = child->getAccessibilityHandler();
            handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem)
            out.push_back({handler->getTitle(), handler->getCurrentState().isChecked(), child->getScreenBounds()});
        collectItems(*child, out);
    }
}

// A popup menu is a window of its own, or a child of the window it was given as its parent. JUCE
// names it "menu" and its accessibility role says what it is; the name spares every other
// component an accessibility handler.
void findMenus(juce::Component& c, std::vector<juce::Component*>& out)
{
    if (! c.isShowing())
        return;
    if (c.getName() == "menu")
        if (auto* handler = c.getAccessibilityHandler();
            handler != nullptr && handler->getRole() == juce::AccessibilityRole::popupMenu)
        {
            out.push_back(&c);
            return;
        }
    for (auto* child : c.getChildren())
        findMenus(*child, out);
}

std::vector<juce::Component*> menuWindows()
{
    std::vector<juce::Component*> windows;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent(i))
            findMenus(*window, windows);
    return windows;
}
} // namespace

OnScreen::OnScreen(juce::Component& c, juce::Point<int> topLeft) : content(c)
{
    prepareBareXServer();
    content.setTopLeftPosition(topLeft);
    content.addToDesktop(0);
    content.setVisible(true);
    pumpMessagesUntil([this] { return isShowing(); }, 3000);
    // The window is mapped and has taken its first paint.
    UserHand::wait(150);
}

OnScreen::~OnScreen()
{
    juce::PopupMenu::dismissAllActiveMenus();
    if (content.isOnDesktop())
        content.removeFromDesktop();
    pumpPendingMessages();
}

// A click (or a window manager's click-to-focus) gives the window the input focus first, and JUCE
// puts the keyboard focus back on the component that had it. The window system takes no focus
// request before the window is mapped, so it is asked until it holds; JUCE moves its keyboard focus
// when the focus event comes through, which must be before the hand goes on.
static void focusWindow(juce::ComponentPeer& peer)
{
    if (peer.isFocused())
        return;
    pumpMessagesUntil(
        [&peer]
        {
            if (peer.isFocused())
                return true;
            peer.grabFocus();
            return false;
        },
        kFocusMs);
    wakeWindow(peer.getNativeHandle());
    UserHand::wait(50);
}

void UserHand::wait(int milliseconds)
{
    pumpMessagesUntil([] { return false; }, milliseconds);
}

juce::ComponentPeer* UserHand::peerOf(juce::Component& target)
{
    auto* peer = target.getPeer();
    if (peer != nullptr)
        lastWindow = &peer->getComponent();
    return peer;
}

void UserHand::send(juce::ComponentPeer& peer, juce::Point<float> screen, juce::ModifierKeys buttons)
{
    // The window system keeps the modifier state before it hands the event over; JUCE reads it back.
    juce::ModifierKeys::currentModifiers =
        juce::ModifierKeys::currentModifiers.withoutMouseButtons().withFlags(buttons.getRawFlags());
    peer.handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, peer.globalToLocal(screen),
                          juce::ModifierKeys::currentModifiers, juce::MouseInputSource::defaultPressure,
                          juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
}

void UserHand::moveTo(juce::Component& target, juce::Point<float> at)
{
    if (auto* peer = peerOf(target))
        send(*peer, target.localPointToGlobal(at), {});
    wait(kStepMs);
}

void UserHand::pressAndRelease(juce::Component& target, juce::Point<float> at, juce::ModifierKeys button)
{
    auto* peer = peerOf(target);
    if (peer == nullptr)
        return;
    const auto screen = target.localPointToGlobal(at);
    send(*peer, screen, {});
    focusWindow(*peer);
    wait(kStepMs);
    send(*peer, screen, button);
    wait(kHoldMs);
    // The press may have closed the window or moved the target; the release goes where the pointer is.
    if (auto* still = juce::ComponentPeer::getPeerFor(lastWindow.getComponent()))
        send(*still, screen, {});
}

void UserHand::click(juce::Component& target, juce::Point<float> at)
{
    pressAndRelease(target, at, juce::ModifierKeys::leftButtonModifier);
    wait(juce::MouseEvent::getDoubleClickTimeout() + 100);
}

void UserHand::rightClick(juce::Component& target, juce::Point<float> at)
{
    pressAndRelease(target, at, juce::ModifierKeys::rightButtonModifier);
    wait(juce::MouseEvent::getDoubleClickTimeout() + 100);
}

void UserHand::doubleClick(juce::Component& target, juce::Point<float> at)
{
    juce::Component::SafePointer<juce::Component> safe(&target);
    pressAndRelease(target, at, juce::ModifierKeys::leftButtonModifier);
    wait(80);
    if (safe != nullptr)
        pressAndRelease(*safe, at, juce::ModifierKeys::leftButtonModifier);
    wait(juce::MouseEvent::getDoubleClickTimeout() + 100);
}

void UserHand::drag(juce::Component& target, juce::Point<float> from, juce::Point<float> to, int steps)
{
    auto* peer = peerOf(target);
    if (peer == nullptr)
        return;
    const auto start = target.localPointToGlobal(from), end = target.localPointToGlobal(to);
    send(*peer, start, {});
    focusWindow(*peer);
    wait(kStepMs);
    send(*peer, start, juce::ModifierKeys::leftButtonModifier);
    wait(kHoldMs);
    for (int i = 1; i <= steps; ++i)
    {
        send(*peer, start + (end - start) * (static_cast<float>(i) / static_cast<float>(steps)),
             juce::ModifierKeys::leftButtonModifier);
        wait(kStepMs);
    }
    send(*peer, end, {});
    wait(juce::MouseEvent::getDoubleClickTimeout() + 100);
}

void UserHand::wheel(juce::Component& target, juce::Point<float> at, float deltaY)
{
    auto* peer = peerOf(target);
    if (peer == nullptr)
        return;
    const auto screen = target.localPointToGlobal(at);
    send(*peer, screen, {});
    wait(kStepMs);
    juce::MouseWheelDetails details{0.0f, deltaY, false, false, false};
    peer->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal(screen),
                           juce::Time::currentTimeMillis(), details);
    wait(100);
}

void UserHand::press(const juce::KeyPress& key)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    auto* window = focused != nullptr ? focused->getTopLevelComponent() : lastWindow.getComponent();
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    if (peer == nullptr)
        return;
    focusWindow(*peer);
    if (auto* now = juce::Component::getCurrentlyFocusedComponent())
        if (auto* p = now->getPeer())
            peer = p;
    peer->handleKeyUpOrDown(true);
    peer->handleKeyPress(key);
    peer->handleKeyUpOrDown(false);
    wait(kKeyMs);
}

void UserHand::type(const juce::String& text)
{
    for (auto c : text)
        press(juce::KeyPress(static_cast<int>(c), {}, c));
}

std::vector<ShownMenuItem> UserHand::menuItems()
{
    std::vector<ShownMenuItem> items;
    for (auto* window : menuWindows())
        collectItems(*window, items);
    return items;
}

juce::StringArray UserHand::menuTexts()
{
    juce::StringArray texts;
    for (const auto& item : menuItems())
        texts.add(item.text);
    return texts;
}

std::optional<ShownMenuItem> UserHand::menuItem(const juce::String& text)
{
    for (auto& item : menuItems())
        if (item.text == text)
            return item;
    return std::nullopt;
}

bool UserHand::waitForMenu(int timeoutMs)
{
    return pumpMessagesUntil([] { return menuIsOpen(); }, timeoutMs);
}

bool UserHand::choose(const juce::String& text)
{
    if (! waitForMenu())
        return false;
    wait(kMenuAgeMs);
    for (auto* window : menuWindows())
    {
        std::vector<ShownMenuItem> items;
        collectItems(*window, items);
        for (const auto& item : items)
            if (item.text == text)
            {
                // The menu closes on the click, and with it the window when it has one of its own.
                juce::Component::SafePointer<juce::Component> menu(window);
                auto* peer = window->getPeer();
                if (peer == nullptr)
                    return false;
                const auto at = item.screenBounds.getCentre().toFloat();
                send(*peer, at, {});
                wait(kStepMs * 3);
                if (menu == nullptr || (peer = menu->getPeer()) == nullptr)
                    return false;
                send(*peer, at, juce::ModifierKeys::leftButtonModifier);
                wait(kHoldMs);
                if (menu != nullptr)
                    if (auto* still = menu->getPeer())
                        send(*still, at, {});
                // The choice reaches its callback once the menu has gone.
                pumpMessagesUntil([] { return ! menuIsOpen(); }, 2000);
                wait(100);
                return true;
            }
    }
    return false;
}

void UserHand::dismissMenu()
{
    press(juce::KeyPress(juce::KeyPress::escapeKey));
    pumpMessagesUntil([] { return ! menuIsOpen(); }, 2000);
    wait(50);
}
} // namespace selvaneamp::test
