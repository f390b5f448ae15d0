#include "support/PeerMouse.h"

#include "support/MessagePump.h"

namespace selvaneamp::test
{
namespace
{
constexpr int kStepMs = 40;
// A popup takes no release in its first quarter second.
constexpr int kMenuSettleMs = 320;

void wait(int ms)
{
    pumpMessagesUntil([] { return false; }, ms);
}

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

juce::String titleOf(juce::Component& item)
{
    auto* handler = item.getAccessibilityHandler();
    return handler != nullptr ? handler->getTitle() : juce::String();
}
} // namespace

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
    move(c, local);
    auto& mods = juce::ModifierKeys::currentModifiers;
    mods = mods.withFlags(right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier);
    send(c, local);
    wait(kStepMs);
}

void PeerMouse::release(juce::Component& c, juce::Point<float> local)
{
    auto& mods = juce::ModifierKeys::currentModifiers;
    mods = mods.withoutMouseButtons();
    send(c, local);
    wait(kStepMs);
}

void PeerMouse::click(juce::Component& c, juce::Point<float> local, bool right)
{
    juce::Component::SafePointer<juce::Component> alive(&c);
    press(c, local, right);
    if (alive != nullptr)
        release(c, local);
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
    auto* item = shownMenuItem(text);
    if (item == nullptr)
        return false;
    const auto centre = item->getLocalBounds().toFloat().getCentre();
    mouse.move(*item, centre);
    wait(kMenuSettleMs);
    mouse.move(*item, centre + juce::Point<float>(1.0f, 0.0f));
    if (shownMenuItem(text) != item)
        return false;
    mouse.press(*item, centre);
    // The release goes to the window that took the press, as the window system sends it.
    auto* peerComponent = item->getTopLevelComponent();
    const auto screen = item->localPointToGlobal(centre);
    mouse.release(*peerComponent, peerComponent->getLocalPoint(nullptr, screen));
    wait(kMenuSettleMs);
    return true;
}

void dismissMenus()
{
    juce::PopupMenu::dismissAllActiveMenus();
    wait(kMenuSettleMs);
}
} // namespace selvaneamp::test
