/*
 * Builds and answers the popup menus of the blocks, and draws two small icon buttons.
 * onfirst::show looks up the power parameter around the target, puts its item in front of a copy
 * of the menu and opens it; the chosen id then comes back through handleResult, which either flips
 * that parameter or passes the id on. Both routes open a workspace gesture, except when the menu
 * was dismissed. The buttons share one stroke width, one size rule and one colour rule.
 */
#include "panel/widgets/MenuHelpers.h"

#include "panel/shell/Theme.h"
#include "panel/shell/WorkspaceGestures.h"

namespace selvaneamp
{
void showMenuAsync(juce::PopupMenu menu, const juce::PopupMenu::Options& options, std::function<void(int)> onChosen)
{
    menu.showMenuAsync(options,
                       [callback = std::move(onChosen)](int id)
                       {
                           if (callback)
                               callback(id);
                       });
}

namespace onfirst
{
juce::RangedAudioParameter* ownerParameterOf(juce::Component* target)
{
    // The search starts at the target itself and stops at the nearest Owner, even if that one
    // returns null.
    for (auto* c = target; c != nullptr; c = c->getParentComponent())
        if (auto* o = dynamic_cast<Owner*>(c))
            return o->owner();
    return nullptr;
}

juce::PopupMenu withPowerItem(const juce::PopupMenu& menu, const juce::RangedAudioParameter& power)
{
    juce::PopupMenu out;
    out.addItem(kPowerItemId, "ON", true, power.getValue() > 0.5f);
    out.addSeparator();
    // The iterator stays on the top level; a submenu comes along inside its item.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        out.addItem(it.getItem());
    return out;
}

void handleResult(int id, juce::RangedAudioParameter* power, juce::Component* target,
                  const std::function<void(int)>& onChosen)
{
    // Without a power parameter this id is treated like any other and goes to onChosen.
    if (id == kPowerItemId && power != nullptr)
    {
        OpenGesture gesture;
        gesture.begin(findWorkspaceGestures(target), {});
        power->beginChangeGesture();
        power->setValueNotifyingHost(power->getValue() > 0.5f ? 0.0f : 1.0f);
        power->endChangeGesture();
        return;
    }
    if (! onChosen)
        return;
    // Whatever the choice sets is one undo step, however many parameters it touches.
    OpenGesture gesture;
    // Id 0 means dismissed: onChosen still hears of it, but no gesture is begun for it.
    if (id != 0)
        gesture.begin(findWorkspaceGestures(target), {});
    onChosen(id);
}

void show(const juce::PopupMenu& menu, juce::Component* target, const juce::PopupMenu::Options& options,
          std::function<void(int)> onChosen)
{
    // The raw pointer is kept until the menu closes, so the parameter must live that long; the
    // target may go earlier and then arrives as null.
    auto* power = ownerParameterOf(target);
    const auto shown = power != nullptr ? withPowerItem(menu, *power) : menu;
    juce::Component::SafePointer<juce::Component> safeTarget(target);
    showMenuAsync(shown, options,
                  [power, safeTarget, callback = std::move(onChosen)](int id)
                  { handleResult(id, power, safeTarget.getComponent(), callback); });
}
} // namespace onfirst

MiniClose::MiniClose() : juce::Button("close"), colour(palette::txDim)
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

MiniClose::~MiniClose() = default;

namespace
{
juce::Colour strokeColour(juce::Colour c, bool highlighted, bool down)
{
    return highlighted || down ? c : c.withMultipliedAlpha(0.6f);
}

constexpr float kMiniStroke = 1.6f;
constexpr float kMiniHalfSize = 0.24f;
} // namespace

void MiniClose::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto b = getLocalBounds().toFloat();
    // The arms follow the shorter side: a 30 by 20 button gives 0.24 * 20 = 4.8 pixels each way
    // from the centre.
    const float r = kMiniHalfSize * juce::jmin(b.getWidth(), b.getHeight());
    const auto c = b.getCentre();
    juce::Path x;
    x.startNewSubPath(c.x - r, c.y - r);
    x.lineTo(c.x + r, c.y + r);
    x.startNewSubPath(c.x + r, c.y - r);
    x.lineTo(c.x - r, c.y + r);
    g.setColour(strokeColour(colour, highlighted, down));
    g.strokePath(x, juce::PathStrokeType(kMiniStroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

MiniPlus::MiniPlus()
{
    // The base constructor has already named the button "close".
    setName("add");
}

void MiniPlus::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto b = getLocalBounds().toFloat();
    const float r = kMiniHalfSize * juce::jmin(b.getWidth(), b.getHeight());
    const auto c = b.getCentre();
    juce::Path plus;
    plus.startNewSubPath(c.x - r, c.y);
    plus.lineTo(c.x + r, c.y);
    plus.startNewSubPath(c.x, c.y - r);
    plus.lineTo(c.x, c.y + r);
    g.setColour(strokeColour(colour, highlighted, down));
    g.strokePath(plus, juce::PathStrokeType(kMiniStroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace selvaneamp
