#pragma once

#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>

namespace selvaneamp
{
// Shows a menu asynchronously; the chosen id (0 when dismissed) goes to the callback.
void showMenuAsync(juce::PopupMenu menu, const juce::PopupMenu::Options& options, std::function<void(int)> onChosen);

namespace onfirst
{
constexpr int kPowerItemId = 0x3f000001;

// A component that switches one parameter; menus shown from inside it lead with its "ON" item.
class Owner
{
public:
    virtual ~Owner() = default;
    virtual juce::RangedAudioParameter* owner() = 0;
};

// The parameter of the first Owner among the target and its parents, or null.
juce::RangedAudioParameter* ownerParameterOf(juce::Component* target);
// The menu with the power item and a separator in front.
juce::PopupMenu withPowerItem(const juce::PopupMenu& menu, const juce::RangedAudioParameter& power);
// What a chosen id does: the power item flips the parameter as one gesture; the rest go to onChosen.
void handleResult(int id, juce::RangedAudioParameter* power, juce::Component* target,
                  const std::function<void(int)>& onChosen);

// The menu call of every block: as showMenuAsync, with the owner's power item added.
void show(const juce::PopupMenu& menu, juce::Component* target, const juce::PopupMenu::Options& options,
          std::function<void(int)> onChosen);
} // namespace onfirst

// The small X button of panels and rows.
class MiniClose : public juce::Button
{
public:
    MiniClose();
    ~MiniClose() override;
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    juce::Colour colour;
};

// The add button of library rows: the same button with a plus.
class MiniPlus : public MiniClose
{
public:
    MiniPlus();
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
};
} // namespace selvaneamp
