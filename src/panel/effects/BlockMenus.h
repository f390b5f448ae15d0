#pragma once

#include <functional>
#include <initializer_list>
#include <juce_audio_processors/juce_audio_processors.h>
#include <vector>

namespace selvaneamp
{
class BlockFrame;
class GuardRail;
} // namespace selvaneamp

// The option menus of the pedal and effect blocks. A menu is built afresh from the current values
// each time it opens; every item that does something carries its own action.
namespace selvaneamp::bass
{
using Tree = juce::AudioProcessorValueTreeState;

// One menu and the actions of its items: item id n runs actions[n - 1], across all submenus.
struct Menu
{
    Menu() = default;
    Menu(Menu&&) = default;
    Menu& operator=(Menu&&) = default;
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    // Appends an action and returns the id of the item that runs it.
    int addAction(std::function<void()> action);

    juce::PopupMenu menu;
    std::vector<std::function<void()>> actions;
};

// Value texts of the menu items (x in the parameter's own units).
namespace text
{
juce::String frequency(float x);
juce::String time(float x);
juce::String percent(float x);
juce::String decay(float x);
juce::String tempo(float x);
juce::String resonance(float x);
juce::String cabinetMix(float x);
juce::String trimShare(float x);
juce::String amount(float x);
juce::String bareAmount(float x);
} // namespace text

// One host gesture setting a parameter to a value in its own units; nothing when the id is absent.
void setPlain(Tree& tree, const char* id, float value);
// The parameter's value in its own units, or fallback when the id is absent.
float plainValue(Tree& tree, const char* id, float fallback = 0.0f);

void addChoices(Menu& m, Tree& tree, const char* id, const juce::String& title);
void addSteps(Menu& m, juce::PopupMenu& target, Tree& tree, const char* id, std::initializer_list<float> steps,
              const std::function<juce::String(float)>& label, bool markCurrent, std::function<void()> after);
void addToggle(Menu& m, juce::PopupMenu& target, Tree& tree, const char* id, const juce::String& text);
// A "PLACE" section with the before- and after-the-cabinet items of a place choice.
void addPlaceSection(Menu& m, Tree& tree, const char* id);
void addHpf(Menu& m, juce::PopupMenu& target, Tree& tree);
void addLpf(Menu& m, juce::PopupMenu& target, Tree& tree);

Menu compMenu(Tree& tree, Menu m);
Menu filterMenu(Tree& tree, Menu m);
Menu delayMenu(Tree& tree, Menu m);
Menu reverbMenu(Tree& tree, Menu m);
Menu ampMenu(Tree& tree, Menu m);
Menu cabMenu(Tree& tree, Menu m);
// The bass high-pass or low-pass section on its own: its switch, its string or style steps, RESET.
Menu passMenu(Tree& tree, bool lowPass);

// Ids that RESET returns to their defaults: never a block's switch, presence or capture.
juce::StringArray resetItems(Tree& tree, const juce::String& block);
void addReset(Menu& m, Tree& tree, const juce::String& block);
// The whole option menu of a block by its strip label.
Menu menuFor(Tree& tree, const juce::String& block);

// What a chosen item does once the menu closes: nothing when the target is gone, the menu was
// dismissed or the item has no action; else the action, inside one workspace gesture.
std::function<void(int)> resultHandler(Menu menu, juce::Component* target);
// Shows the menu at the target and runs the chosen action.
void show(Menu menu, juce::Component* target);

// Readouts of amount rails: "MIX" style percent text, and the bare number.
void asBassAmount(GuardRail& rail, const juce::String& label);
void asBassRail(GuardRail& rail);

// Implemented by the view that owns the blocks: opens a block's option menu at the block.
class MenuOpener
{
public:
    virtual ~MenuOpener() = default;
    virtual void openMenu(const juce::String& block) = 0;
};

// How a block opens its menu: through the first MenuOpener among it and its parents, else itself.
void openBlockMenu(juce::Component& block, Tree& tree, const juce::String& label);
// Opens the block's menu on a right click anywhere on it, nested controls included, but on the
// controls that open menus of their own.
void listenForBlockMenu(BlockFrame& block, Tree& tree, const juce::String& label,
                        std::vector<const juce::Component*> ownMenus);
} // namespace selvaneamp::bass
