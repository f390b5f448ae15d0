/*
 * Assembles a narrow block from a level rail and a lamp, with an optional second rail and picture,
 * and draws the scale of marks. The presence of a picture decides between two layouts. Layout also
 * sets scaleArea, which painting then relies on: an empty one means no scale. Adding a picture or
 * a rail therefore lays the block out again.
 */
#include "panel/effects/GuardBlock.h"

namespace selvaneamp
{
namespace
{
constexpr int kLampHeight = 30;
constexpr int kScaleWidth = 22;
constexpr int kPictureRailWidth = 40;
constexpr int kRailGap = 4;
} // namespace

GuardBlock::GuardBlock(const juce::String& label, juce::AudioProcessorValueTreeState& state, const char* levelId,
                       const char* switchId, float minimum, float maximum, std::vector<Mark> markList, int places)
    : BlockFrame(label, 1), lamp(state.getParameter(switchId), "GR"), marks(std::move(markList)), decimals(places)
{
    auto* level = state.getParameter(levelId);
    auto* onParameter = state.getParameter(switchId);
    if (onParameter != nullptr)
        attachPower(*onParameter);
    // Without the level parameter there is no rail, so layout and painting test for null.
    if (level != nullptr)
    {
        rail = std::make_unique<GuardRail>(*level, onParameter, minimum, maximum, true);
        rail->decimals = decimals;
        // Captures the number of places by value, so it needs nothing from the block.
        rail->formatter = [places](float v)
        { return places > 0 ? juce::String(v, places) : juce::String(juce::roundToInt(v)); };
        rail->onMenu = [this](juce::Point<int> screen)
        {
            juce::PopupMenu menu;
            menu.addSectionHeader(getTitle());
            onfirst::show(menu, this, juce::PopupMenu::Options().withTargetScreenArea({screen.x, screen.y, 1, 1}),
                          nullptr);
        };
        addAndMakeVisible(*rail);
        // The rail switches the block off at its bottom, so it stays usable while the block is off.
        keepLit.add(rail.get());
    }
    // The source is looked up at each call, so it may be set after construction. Until then the
    // level is 0 and the text is IDLE.
    lamp.levelSource = [this] { return meterSource ? meterSource() : 0.0f; };
    lamp.textSource = [this]
    {
        const float activity = meterSource ? meterSource() : 0.0f;
        return activity > 0.005f ? juce::String("ACTIVE") : juce::String("IDLE");
    };
    addAndMakeVisible(lamp);
    setShowPowerSwitch(false);
}

void GuardBlock::setPicture(std::unique_ptr<juce::Component> newPicture)
{
    // The old picture leaves the child list before it is destroyed. Passing null removes the
    // picture and brings the scale back.
    if (picture != nullptr)
        removeChildComponent(picture.get());
    picture = std::move(newPicture);
    if (picture != nullptr)
        addAndMakeVisible(*picture);
    resized();
}

// A second call destroys the earlier rail, so a reference returned before must not be used again.
// The rail receives bounds in the picture layout.
GuardRail& GuardBlock::addSecondRail(juce::RangedAudioParameter& value, float minimum, float maximum)
{
    secondRail = std::make_unique<GuardRail>(value, minimum, maximum);
    addAndMakeVisible(*secondRail);
    resized();
    return *secondRail;
}

void GuardBlock::layoutBody(juce::Rectangle<int> body)
{
    // Each strip is cut to what is left, so a small body gives empty areas, not negative ones. A
    // body of 120 by 200 with two rails and a picture leaves 164 above the lamp and gap; the rails
    // take 40 each with 4 after each, and the picture gets the last 32.
    auto b = body;
    lamp.setBounds(b.removeFromBottom(juce::jmin(kLampHeight, b.getHeight())));
    b.removeFromBottom(juce::jmin(6, b.getHeight()));
    if (picture == nullptr)
    {
        scaleArea = b.removeFromLeft(juce::jmin(kScaleWidth, b.getWidth()));
        if (rail != nullptr)
            rail->setBounds(b);
        return;
    }
    // Readout rails carry their own ticks: the scale gives its room to the picture.
    scaleArea = {};
    for (auto* r : {rail.get(), secondRail.get()})
        if (r != nullptr)
        {
            r->setBounds(b.removeFromLeft(juce::jmin(kPictureRailWidth, b.getWidth())));
            b.removeFromLeft(juce::jmin(kRailGap, b.getWidth()));
        }
    picture->setBounds(b);
}

void GuardBlock::paintBody(juce::Graphics& g)
{
    if (rail == nullptr || scaleArea.isEmpty())
        return;
    const auto f = theme::font(9.0f);
    for (const auto& mark : marks)
    {
        // The rail gives a position within itself, so its own top is added to reach the block's
        // coordinates.
        const float y = static_cast<float>(rail->getY()) + rail->yOfValue(mark.value);
        g.setColour(palette::hair2);
        g.fillRect(static_cast<float>(scaleArea.getRight()) - 4.0f, y - 0.5f, 4.0f, 1.0f);
        if (! mark.labelled)
            continue;
        g.setColour(palette::txFaint);
        // Uses the same decimals as the rail's readout, so the two agree.
        const auto text =
            decimals > 0 ? juce::String(mark.value, decimals) : juce::String(juce::roundToInt(mark.value));
        theme::drawTracked(g, text,
                           juce::Rectangle<float>(static_cast<float>(scaleArea.getX()) - 4.0f, y - 5.0f,
                                                  static_cast<float>(scaleArea.getWidth()), 10.0f),
                           f, 0.0f, juce::Justification::centredRight);
    }
}
} // namespace selvaneamp
