/*
 * Builds the right-click menus of the effect blocks and turns a chosen row into parameter changes.
 * The builders read the tree while the menu is put together, tick the rows that match and store
 * one closure per clickable row, so ticks and toggle targets are a snapshot of that moment.
 * Menu::addAction hands out the ids by which resultHandler later finds the closure. openBlockMenu
 * passes a request to the nearest MenuOpener, or else builds with menuFor and calls show. The
 * closures hold the tree by reference, so it must outlive an open menu.
 */
#include "panel/effects/BlockMenus.h"

#include "panel/shell/BlockFrame.h"
#include "panel/shell/WorkspaceGestures.h"
#include "panel/widgets/GuardRail.h"
#include "panel/widgets/MenuHelpers.h"
#include "processor/ChainStages.h"

#include <cmath>

namespace selvaneamp::bass
{
namespace
{
constexpr float kMatchTolerance = 0.005f;
constexpr float kWholeTolerance = 0.0001f;
// An absolute distance in Hz, unlike kMatchTolerance, which is a share of the step.
constexpr float kKeepHzTolerance = 0.5f;

bool isWhole(float x)
{
    return std::abs(x - std::round(x)) <= kWholeTolerance;
}

juce::String plain(float x)
{
    return juce::String(x, 0);
}

// The tolerance grows with the step but never falls below that of a step of 1. For step 250 it is
// 1.25, so 249 matches and 248 does not; for step 0 it is 0.005 instead of zero, so a tiny
// rounding error still matches.
bool matches(float current, float step)
{
    return std::abs(current - step) <= juce::jmax(std::abs(step), 1.0f) * kMatchTolerance;
}

// Compares the normalised value, where a switch is 0 or 1. A missing parameter counts as off.
bool isOn(Tree& tree, const char* id)
{
    auto* p = tree.getParameter(id);
    return p != nullptr && p->getValue() > 0.5f;
}

// The new state is fixed here, when the menu is built, not when the row is clicked. If the switch
// changes while the menu is open, the click still applies the opposite of the state the row
// showed. The id is kept as a bare pointer, so it has to be a string literal or live as long.
std::function<void()> toggleAction(Tree& tree, const char* id)
{
    const float next = isOn(tree, id) ? 0.0f : 1.0f;
    return [&tree, id, next] { setPlain(tree, id, next); };
}

juce::AudioParameterChoice* choiceParameter(Tree& tree, const char* id)
{
    return dynamic_cast<juce::AudioParameterChoice*>(tree.getParameter(id));
}

// Falls back to 0 when the parameter is missing or is not a choice, so a filter section then
// treats its first list as the active one.
int choiceIndex(Tree& tree, const char* id)
{
    return choiceParameter(tree, id) != nullptr ? juce::roundToInt(plainValue(tree, id)) : 0;
}

void addSubMenu(Menu& m, const juce::String& title, juce::PopupMenu sub)
{
    m.menu.addSubMenu(title, std::move(sub), true, nullptr, false);
}

// Two step lists share one choice parameter: index 0 makes the first list active and index 1 the
// second. Only the active list gets a tick or a custom row, since the other list's frequency is
// not the selected one. Both lists stay clickable.
void addFilterSection(Menu& m, juce::PopupMenu& target, Tree& tree, const char* choiceId, const char* switchId,
                      const char* firstHeader, const char* firstId, std::initializer_list<float> firstSteps,
                      const char* secondHeader, const char* secondId, std::initializer_list<float> secondSteps)
{
    const int k = choiceIndex(tree, choiceId);
    // Runs after the frequency has been written. Picking a step from the inactive list therefore
    // also selects that list and turns the filter on, so a click takes full effect even from the
    // off state.
    auto after = [&tree, choiceId, switchId](int index)
    {
        return [&tree, choiceId, switchId, index]
        {
            setPlain(tree, choiceId, static_cast<float>(index));
            setPlain(tree, switchId, 1.0f);
        };
    };
    target.addSectionHeader(firstHeader);
    addSteps(m, target, tree, firstId, firstSteps, text::frequency, k == 0, after(0));
    target.addSectionHeader(secondHeader);
    addSteps(m, target, tree, secondId, secondSteps, text::frequency, k == 1, after(1));
}

struct ResetPrefixes
{
    const char* block;
    std::initializer_list<const char*> prefixes;
};

// A block owns the parameters whose ids start with one of its prefixes. Rows may overlap: AMP also
// covers both pass filters, so its reset includes what the HPF and LPF rows reset. A new parameter
// with a listed prefix joins the reset without a change here.
const ResetPrefixes kResetPrefixes[] = {
    {"COMP", {"comp"}},
    {"OCTAVE", {"octave"}},
    {"ENVELOPE", {"filter"}},
    {"CHORUS", {"chorus"}},
    {"DELAY", {"delay"}},
    {"REVERB", {"reverb"}},
    {"AMP", {"preamp_", "amp_blend", "bass_hpf", "bass_lpf"}},
    {"CAB IR", {"di_mix", "cab_trim"}},
    {"HPF", {"bass_hpf"}},
    {"LPF", {"bass_lpf"}},
};
} // namespace

// The id is the list size after the push, so ids start at 1 and action n sits at index n - 1. Zero
// stays free because JUCE reports it for a menu closed without a choice. Entries must not be
// removed or reordered once their ids are in a menu.
int Menu::addAction(std::function<void()> action)
{
    actions.push_back(std::move(action));
    return static_cast<int>(actions.size());
}

namespace text
{
// From 1000 up the text switches to kHz with one decimal, so 9500 reads "9.5 kHz". Below 10 Hz one
// decimal is kept.
juce::String frequency(float x)
{
    if (x >= 1000.0f)
        return juce::String(x / 1000.0f, 1) + " kHz";
    return (x < 10.0f ? juce::String(x, 1) : plain(x)) + " Hz";
}

// Only a fractional value below 10 shows a decimal: 7.5 gives "7.5 ms". Negative offsets all fall
// under that limit, so -12.5 keeps its decimal too.
juce::String time(float x)
{
    return (x < 10.0f && ! isWhole(x) ? juce::String(x, 1) : plain(x)) + " ms";
}

juce::String percent(float x)
{
    return juce::String(juce::roundToInt(x)) + " %";
}

juce::String decay(float x)
{
    return juce::String(x, 2) + " x";
}

juce::String tempo(float x)
{
    return (isWhole(x) ? plain(x) : juce::String(x, 1)) + " BPM";
}

juce::String resonance(float x)
{
    return "Q " + (isWhole(x) ? plain(x) : juce::String(x, 1));
}

juce::String cabinetMix(float x)
{
    return juce::String(juce::roundToInt(x)) + " % CAB";
}

// Takes a share from 0 to 1, whereas percent and cabinetMix take numbers already on a 0 to 100
// scale.
juce::String trimShare(float x)
{
    return juce::String(juce::roundToInt(x * 100.0f)) + " % of the IR";
}

juce::String amount(float x)
{
    return juce::String(juce::roundToInt(x * 100.0f)) + "%";
}

juce::String bareAmount(float x)
{
    return juce::String(juce::roundToInt(x * 100.0f));
}
} // namespace text

// Takes the value in the parameter's own units, such as Hz or a choice index, not the normalised 0
// to 1 range. An unknown id is ignored.
void setPlain(Tree& tree, const char* id, float value)
{
    if (auto* p = tree.getParameter(id))
        setParameterAsGesture(*p, value);
}

float plainValue(Tree& tree, const char* id, float fallback)
{
    auto* p = tree.getParameter(id);
    return p != nullptr ? p->convertFrom0to1(p->getValue()) : fallback;
}

// Adds no submenu at all when the id is missing or is not a choice parameter. The loop index
// doubles as the plain value to write, so the rows must keep the order of the parameter's choices.
void addChoices(Menu& m, Tree& tree, const char* id, const juce::String& title)
{
    auto* choice = choiceParameter(tree, id);
    if (choice == nullptr)
        return;
    const int current = choiceIndex(tree, id);
    juce::PopupMenu sub;
    for (int i = 0; i < choice->choices.size(); ++i)
    {
        const int itemId = m.addAction([&tree, id, i] { setPlain(tree, id, static_cast<float>(i)); });
        sub.addItem(itemId, choice->choices[i], true, i == current);
    }
    addSubMenu(m, title, std::move(sub));
}

// Lists the preset steps and, if the current value fits none of them, a ticked "(custom)" row that
// shows it. The steps must ascend for that row to land in its sorted place. With steps 100 and
// 120, a value of 110 appears between them, while 119.5 is within the 0.6 tolerance and ticks 120.
// With markCurrent false there is neither tick nor custom row.
void addSteps(Menu& m, juce::PopupMenu& target, Tree& tree, const char* id, std::initializer_list<float> steps,
              const std::function<juce::String(float)>& label, bool markCurrent, std::function<void()> after)
{
    const float b = plainValue(tree, id);
    bool customAdded = false, matched = false;
    auto addCustom = [&]
    {
        // The row is disabled, but it still takes an id through an empty action so that ids and
        // the action list stay in step.
        target.addItem(m.addAction({}), label(b) + " (custom)", false, true);
        customAdded = true;
    };
    for (auto it = steps.begin(); it != steps.end(); ++it)
    {
        const float s = *it;
        // The none_of test stops a value just below a step, such as 119.5 before 120, from getting
        // a custom row ahead of the step it matches. The matched flag covers the other side: 100.4
        // has already ticked 100 and must not be listed again before 120.
        if (markCurrent && ! customAdded && ! matched && b < s &&
            std::none_of(it, steps.end(), [b](float later) { return matches(b, later); }))
            addCustom();
        const bool ticked = markCurrent && matches(b, s);
        matched = matched || ticked;
        const int itemId = m.addAction(
            [&tree, id, s, after]
            {
                // Leaving here also skips the follow-up, so a missing frequency parameter cannot
                // switch its filter on or change its choice.
                if (tree.getParameter(id) == nullptr)
                    return;
                setPlain(tree, id, s);
                if (after)
                    after();
            });
        target.addItem(itemId, label(s), true, ticked);
    }
    // Reached without a row when the value lies above the last step, for example 260 in a list
    // that ends at 250.
    if (markCurrent && ! customAdded && ! matched)
        addCustom();
}

void addToggle(Menu& m, juce::PopupMenu& target, Tree& tree, const char* id, const juce::String& itemText)
{
    target.addItem(m.addAction(toggleAction(tree, id)), itemText, true, isOn(tree, id));
}

void addPlaceSection(Menu& m, Tree& tree, const char* id)
{
    const int place = juce::roundToInt(plainValue(tree, id));
    m.menu.addSectionHeader("PLACE");
    m.menu.addItem(m.addAction([&tree, id] { setPlain(tree, id, 0.0f); }), "PRE, before the cabinet", true, place == 0);
    m.menu.addItem(m.addAction([&tree, id] { setPlain(tree, id, 1.0f); }), "POST, after the cabinet", true, place == 1);
}

void addHpf(Menu& m, juce::PopupMenu& target, Tree& tree)
{
    addFilterSection(m, target, tree, "bass_hpf", "bass_hpf_on", "5 STR", "bass_hpf_hz_5", {18, 20, 22, 25, 28},
                     "4 STR", "bass_hpf_hz_4", {28, 30, 32, 35, 40});
}

void addLpf(Menu& m, juce::PopupMenu& target, Tree& tree)
{
    addFilterSection(m, target, tree, "bass_lpf", "bass_lpf_on", "FINGERS", "bass_lpf_hz_fingers",
                     {3500, 4000, 4500, 5000, 6000}, "SLAP", "bass_lpf_hz_slap", {8000, 9000, 9500, 10500, 12000});
}

Menu compMenu(Tree& tree, Menu m)
{
    addChoices(m, tree, "comp_attack", "ATTACK");
    addChoices(m, tree, "comp_release", "RELEASE");
    return m;
}

Menu filterMenu(Tree& tree, Menu m)
{
    addChoices(m, tree, "filter_mode", "MODE");
    addChoices(m, tree, "filter_direction", "DIRECTION");
    juce::PopupMenu resonance;
    addSteps(m, resonance, tree, "filter_resonance", {1, 2, 4, 6, 8, 12}, text::resonance, true, nullptr);
    addSubMenu(m, "RESONANCE", std::move(resonance));

    juce::PopupMenu lows;
    // A frequency is ticked only while the switch is on; otherwise OFF carries the tick and the
    // stored frequency stays unmarked. This list has no custom row, so a value off the list leaves
    // every row unticked while the switch is on.
    const bool keeping = plainValue(tree, "filter_keep_lows") > 0.5f;
    lows.addItem(m.addAction([&tree] { setPlain(tree, "filter_keep_lows", 0.0f); }), "OFF", true, ! keeping);
    const float keepHz = plainValue(tree, "filter_keep_hz");
    for (const float hz : {80.0f, 120.0f, 150.0f, 200.0f, 300.0f})
        lows.addItem(m.addAction(
                         [&tree, hz]
                         {
                             // The frequency is written before the switch, so the lows do not come
                             // on at the previous setting first.
                             setPlain(tree, "filter_keep_hz", hz);
                             setPlain(tree, "filter_keep_lows", 1.0f);
                         }),
                     text::frequency(hz), true, keeping && std::abs(keepHz - hz) <= kKeepHzTolerance);
    addSubMenu(m, "CLEAN LOWS", std::move(lows));
    return m;
}

Menu delayMenu(Tree& tree, Menu m)
{
    addToggle(m, m.menu, tree, "delay_sync", "SYNC");
    addChoices(m, tree, "delay_div", "DIVISION");
    juce::PopupMenu time;
    addSteps(m, time, tree, "delay_time_ms", {60, 120, 250, 350, 375, 500, 750, 1000, 1500}, text::time, true, nullptr);
    addSubMenu(m, "TIME (FREE)", std::move(time));
    addToggle(m, m.menu, tree, "delay_host_tempo", "HOST TEMPO");
    juce::PopupMenu bpm, repeats, dark, offset;
    addSteps(m, bpm, tree, "delay_bpm", {60, 80, 90, 100, 120, 140, 160}, text::tempo, true, nullptr);
    addSubMenu(m, "BPM", std::move(bpm));
    addSteps(m, repeats, tree, "delay_repeats", {0, 15, 25, 35, 50, 65, 80}, text::percent, true, nullptr);
    addSubMenu(m, "REPEATS", std::move(repeats));
    addSteps(m, dark, tree, "delay_dark", {0, 15, 30, 45, 60, 80}, text::percent, true, nullptr);
    addSubMenu(m, "DARK", std::move(dark));
    addSteps(m, offset, tree, "delay_offset", {-20, -10, -5, 0, 5, 10, 20}, text::time, true, nullptr);
    addSubMenu(m, "OFFSET", std::move(offset));
    addChoices(m, tree, "delay_place", "PLACE");
    return m;
}

Menu reverbMenu(Tree& tree, Menu m)
{
    addChoices(m, tree, "reverb_type", "TYPE");
    juce::PopupMenu decay, predelay;
    addSteps(m, decay, tree, "reverb_decay", {0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f}, text::decay, true, nullptr);
    addSubMenu(m, "DECAY", std::move(decay));
    addSteps(m, predelay, tree, "reverb_predelay", {0, 10, 20, 40, 60, 100}, text::time, true, nullptr);
    addSubMenu(m, "PRE-DELAY", std::move(predelay));
    addChoices(m, tree, "reverb_place", "PLACE");
    return m;
}

Menu ampMenu(Tree& tree, Menu m)
{
    juce::PopupMenu blend, hpf, lpf;
    addSteps(m, blend, tree, "amp_blend_hz", {80, 100, 120, 150, 180, 200, 250}, text::frequency, true, nullptr);
    addSubMenu(m, "BLEND CROSSOVER", std::move(blend));
    addToggle(m, hpf, tree, "bass_hpf_on", "HPF ON");
    addHpf(m, hpf, tree);
    addSubMenu(m, "HPF", std::move(hpf));
    addToggle(m, lpf, tree, "bass_lpf_on", "LPF ON");
    addLpf(m, lpf, tree);
    addSubMenu(m, "LPF", std::move(lpf));
    return m;
}

Menu cabMenu(Tree& tree, Menu m)
{
    juce::PopupMenu mix, keeps;
    addSteps(m, mix, tree, "cab_mix", {0, 30, 50, 70, 80, 90, 100}, text::cabinetMix, true, nullptr);
    addSubMenu(m, "MIX", std::move(mix));
    addToggle(m, m.menu, tree, "cab_trim_on", "TRIM");
    addSteps(m, keeps, tree, "cab_trim", {0.1f, 0.25f, 0.5f, 0.75f, 1.0f}, text::trimShare, true, nullptr);
    addSubMenu(m, "TRIM KEEPS", std::move(keeps));
    return m;
}

// Unlike the block menus that menuFor fills in, this one adds its own switch and reset, so a
// caller gets a finished menu.
Menu passMenu(Tree& tree, bool lowPass)
{
    Menu m;
    addToggle(m, m.menu, tree, lowPass ? "bass_lpf_on" : "bass_hpf_on", "ON");
    m.menu.addSeparator();
    if (lowPass)
        addLpf(m, m.menu, tree);
    else
        addHpf(m, m.menu, tree);
    addReset(m, tree, lowPass ? "LPF" : "HPF");
    return m;
}

// Returns the ids that a reset touches, or an empty list for an unknown block. For "LPF" this
// gives bass_lpf and its two frequencies, but not bass_lpf_on.
juce::StringArray resetItems(Tree& tree, const juce::String& block)
{
    juce::StringArray ids;
    const ResetPrefixes* row = nullptr;
    for (const auto& r : kResetPrefixes)
        if (block == r.block)
            row = &r;
    if (row == nullptr)
        return ids;
    for (auto* parameter : tree.processor.getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter);
        if (withId == nullptr)
            continue;
        const juce::String id = withId->paramID;
        // These suffixes are left out so that a reset restores settings without switching the
        // block on or off.
        if (id.endsWith("_on") || id.endsWith("_present") || id.endsWith("_device"))
            continue;
        for (const char* prefix : row->prefixes)
            if (id.startsWith(prefix))
            {
                // One hit is enough, so the remaining prefixes are not tried.
                ids.addIfNotAlreadyThere(id);
                break;
            }
    }
    return ids;
}

// Adds neither separator nor row when there is nothing to reset. The id list is copied into the
// closure and each parameter is looked up again on the click.
void addReset(Menu& m, Tree& tree, const juce::String& block)
{
    const auto ids = resetItems(tree, block);
    if (ids.isEmpty())
        return;
    m.menu.addSeparator();
    m.menu.addItem(m.addAction(
                       [&tree, ids]
                       {
                           for (const auto& id : ids)
                               if (auto* p = tree.getParameter(id))
                               {
                                   p->beginChangeGesture();
                                   // The default is already normalised, so it goes to the host
                                   // directly rather than through setPlain, which expects plain
                                   // units. Each parameter gets its own begin and end of a change
                                   // gesture.
                                   p->setValueNotifyingHost(p->getDefaultValue());
                                   p->endChangeGesture();
                               }
                       }),
                   "RESET", true, false);
}

// The switch comes first, the block's own rows next and the reset last. A label without a branch
// below, such as CHORUS, still gets the switch if its chain stage has one, plus the reset.
Menu menuFor(Tree& tree, const juce::String& block)
{
    Menu m;
    for (const auto& row : chainStages)
    {
        if (block != row.label)
            continue;
        if (row.enableId != nullptr)
        {
            addToggle(m, m.menu, tree, row.enableId, "ON");
            m.menu.addSeparator();
        }
        break;
    }
    if (block == "COMP")
        m = compMenu(tree, std::move(m));
    else if (block == "ENVELOPE")
        m = filterMenu(tree, std::move(m));
    else if (block == "DELAY")
        m = delayMenu(tree, std::move(m));
    else if (block == "REVERB")
        m = reverbMenu(tree, std::move(m));
    else if (block == "AMP")
        m = ampMenu(tree, std::move(m));
    else if (block == "CAB IR")
        m = cabMenu(tree, std::move(m));
    addReset(m, tree, block);
    return m;
}

// The menu answers asynchronously, so the target may be gone by then; the weak reference turns
// that case into a no-op. Results outside 1 to the action count, including 0 for a dismissed menu,
// are dropped, as is a row with an empty action.
std::function<void(int)> resultHandler(Menu menu, juce::Component* target)
{
    juce::WeakReference<juce::Component> weak(target);
    return [weak, actions = std::move(menu.actions)](int r)
    {
        auto* component = weak.get();
        if (component == nullptr || r < 1 || r > static_cast<int>(actions.size()))
            return;
        const auto& action = actions[static_cast<size_t>(r - 1)];
        if (! action)
            return;
        OpenGesture gesture;
        // The local object lives until the action returns, so an action with several writes, such
        // as frequency, choice and switch, runs entirely within its scope.
        gesture.begin(findWorkspaceGestures(component), {});
        action();
    };
}

void show(Menu menu, juce::Component* target)
{
    if (target == nullptr)
        return;
    auto options = juce::PopupMenu::Options().withTargetComponent(target);
    // Parenting the popup to the top-level component keeps it inside that window. A target that is
    // itself top level gets no parent.
    if (auto* top = target->getTopLevelComponent(); top != nullptr && top != target)
        options = options.withParentComponent(top);
    // The popup is taken out first because the next line moves the whole Menu into the handler,
    // which keeps only the actions.
    auto popup = std::move(menu.menu);
    popup.showMenuAsync(options, resultHandler(std::move(menu), target));
}

// The formatter receives the raw 0 to 1 value and scales it itself, so 0.35 reads "35%".
void asBassAmount(GuardRail& rail, const juce::String& label)
{
    rail.label = label;
    rail.formatter = text::amount;
    rail.displayScale = 100.0f;
    rail.decimals = 0;
    rail.setReadout(true);
}

void asBassRail(GuardRail& rail)
{
    rail.formatter = text::bareAmount;
    rail.displayScale = 100.0f;
    rail.repaint();
}

// The search starts at the block itself and climbs, so the nearest opener wins and decides what to
// show. Only without one is the default menu built here.
void openBlockMenu(juce::Component& block, Tree& tree, const juce::String& label)
{
    for (auto* c = &block; c != nullptr; c = c->getParentComponent())
        if (auto* opener = dynamic_cast<MenuOpener*>(c))
        {
            opener->openMenu(label);
            return;
        }
    show(menuFor(tree, label), &block);
}

// Components in ownMenus keep their own right-click menu, so clicks on them are passed over. The
// test compares the exact component clicked, so a child of a listed component must be listed too.
// The pointers are only compared, never dereferenced. The handler refers to the tree, which must
// outlive it.
void listenForBlockMenu(BlockFrame& block, Tree& tree, const juce::String& label,
                        std::vector<const juce::Component*> ownMenus)
{
    block.setRightClickHandler(
        [&block, &tree, label, ownMenus = std::move(ownMenus)](const juce::MouseEvent& e)
        {
            if (std::find(ownMenus.begin(), ownMenus.end(), e.eventComponent) == ownMenus.end())
                openBlockMenu(block, tree, label);
        });
    block.listenToNestedRightClicks();
}
} // namespace selvaneamp::bass
