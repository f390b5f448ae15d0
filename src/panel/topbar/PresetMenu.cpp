/*
 * Turns a Model into the menu's items and into the circular order of the step arrows. build() and
 * steps() both walk the groups first and the factory presets within each, so the arrows follow the
 * order the menu shows. Factory and user ids are a base plus the index in the model's list, so a
 * chosen id has to be resolved against the same lists that built the menu.
 */
#include "panel/topbar/PresetMenu.h"

#include <algorithm>

namespace vantrel::appkit::presetmenu
{
namespace
{
Item entry(std::string text, int id, bool enabled = true, bool ticked = false, int kind = Item::item)
{
    Item i;
    i.kind = kind;
    i.text = std::move(text);
    i.id = id;
    i.enabled = enabled;
    i.ticked = ticked;
    return i;
}

Item separatorItem()
{
    return entry({}, 0, true, false, Item::separator);
}

Item headerItem(std::string text)
{
    return entry(std::move(text), 0, true, false, Item::header);
}

Item disabledItem(std::string text, int id)
{
    return entry(std::move(text), id, false);
}

Item submenuOf(std::string text, std::vector<Item> children)
{
    auto sub = entry(std::move(text), 0, true, false, Item::submenu);
    // A ticked child ticks its submenu, so the current preset can be traced from the top level.
    // This has to be worked out before the children are moved away below.
    sub.ticked = std::any_of(children.begin(), children.end(), [](const Item& i) { return i.ticked; });
    sub.children = std::move(children);
    return sub;
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}
} // namespace

std::vector<Item> build(const Model& model)
{
    std::vector<Item> items;
    if (! model.title.empty())
        items.push_back(headerItem(model.title));
    items.push_back(entry(model.defaultText, kDefaultId, true, model.kind == defaultPreset));

    items.push_back(separatorItem());
    items.push_back(headerItem("Factory"));
    for (int g = 0; g < static_cast<int>(model.groups.size()); ++g)
    {
        std::vector<Item> children;
        // The index runs over the whole factory list, not within the group: with groups 0, 1, 0
        // the first submenu holds ids 100 and 102 and the second holds 101. A preset whose group
        // number has no entry in groups appears neither here nor in steps().
        for (int i = 0; i < static_cast<int>(model.factory.size()); ++i)
            if (model.factory[static_cast<size_t>(i)].group == g)
                children.push_back(entry(model.factory[static_cast<size_t>(i)].name, kFactoryBase + i, true,
                                         model.kind == factoryPreset && i == model.factoryIndex));
        items.push_back(submenuOf(model.groups[static_cast<size_t>(g)], std::move(children)));
    }
    // The placeholder is disabled and has id -1, which matches none of the menu ids.
    if (model.groups.empty())
        items.push_back(disabledItem("(none yet)", -1));

    items.push_back(separatorItem());
    std::vector<Item> user;
    // A user preset is recognised by its name, a factory preset by its index.
    for (int i = 0; i < static_cast<int>(model.user.size()); ++i)
        user.push_back(entry(model.user[static_cast<size_t>(i)], kUserBase + i, true,
                             model.kind == userPreset && model.user[static_cast<size_t>(i)] == model.current));
    if (user.empty())
        user.push_back(disabledItem("(none saved yet)", -1));
    items.push_back(submenuOf("User", std::move(user)));

    items.push_back(separatorItem());
    // With a preset loaded, Revert names it and is enabled only once it has been modified.
    if (model.kind != none)
        items.push_back(entry("Revert to " + quoted(model.current), kRevertId, model.modified));
    else
        items.push_back(disabledItem("Revert", kRevertId));
    items.push_back(entry("Save as...", kSaveAsId));
    if (model.kind != none)
    {
        // Delete needs a user preset that is still in the list: if "Lead" is current but no longer
        // listed, the entry shows its name and stays disabled.
        const bool listed = std::find(model.user.begin(), model.user.end(), model.current) != model.user.end();
        items.push_back(entry("Delete " + quoted(model.current), kDeleteId, model.kind == userPreset && listed));
    }
    else
        items.push_back(disabledItem("Delete", kDeleteId));
    items.push_back(entry("Show the presets folder", kRevealId));
    return items;
}

std::vector<Step> steps(const Model& model)
{
    // The default preset is there even with empty lists, so the order has at least one step and
    // neighbour() can rely on front() and on a divisor above zero.
    std::vector<Step> order{{defaultPreset, -1}};
    for (int g = 0; g < static_cast<int>(model.groups.size()); ++g)
        for (int i = 0; i < static_cast<int>(model.factory.size()); ++i)
            if (model.factory[static_cast<size_t>(i)].group == g)
                order.push_back({factoryPreset, i});
    for (int i = 0; i < static_cast<int>(model.user.size()); ++i)
        order.push_back({userPreset, i});
    return order;
}

Step neighbour(const Model& model, bool forward)
{
    const auto order = steps(model);
    const auto matches = [&model](const Step& s)
    {
        if (s.kind != model.kind)
            return false;
        if (s.kind == factoryPreset)
            return s.index == model.factoryIndex;
        if (s.kind == userPreset)
            return model.user[static_cast<size_t>(s.index)] == model.current;
        // Only the default step gets this far, and it needs no index. A model of kind none matches
        // no step, so both arrows lead to the default preset.
        return true;
    };
    const auto found = std::find_if(order.begin(), order.end(), matches);
    if (found == order.end())
        return order.front();
    const auto n = static_cast<std::ptrdiff_t>(order.size());
    const auto at = found - order.begin();
    // Going back adds n - 1 rather than subtracting 1, because % keeps the sign of a negative left
    // side. With five steps, back from 0 gives 4 % 5 = 4 and forward from 4 gives 5 % 5 = 0.
    return order[static_cast<size_t>((at + (forward ? 1 : n - 1)) % n)];
}
} // namespace vantrel::appkit::presetmenu
