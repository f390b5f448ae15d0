#pragma once

#include "panel/PanelTestSupport.h"
#include "panel/effects/BlockMenus.h"
#include "panel/effects/EffectLink.h"
#include "support/ParameterLog.h"

namespace selvaneamp::test
{
// The effect panels' parent in tests: lends the counting workspace, takes the blocks' menu
// requests, and can show itself in a window so that "showing" holds.
class OpenerParent : public GestureParent, public bass::MenuOpener
{
public:
    using GestureParent::GestureParent;
    void openMenu(const juce::String& block) override { opened.add(block); }
    void show()
    {
        setBounds(0, 0, 1200, 700);
        addToDesktop(0);
        setVisible(true);
    }
    juce::StringArray opened;
};

// One line per item: indent by depth, the id, the text, "x" when ticked, "(off)" when disabled;
// "-" for separators, "# text" for headers, "text >" for submenus.
inline void render(const juce::PopupMenu& menu, juce::StringArray& out, int depth = 0)
{
    const auto indent = juce::String::repeatedString("  ", depth);
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            out.add(indent + "-");
        else if (item.isSectionHeader)
            out.add(indent + "# " + item.text);
        else if (item.subMenu != nullptr)
        {
            out.add(indent + item.text + " >");
            render(*item.subMenu, out, depth + 1);
        }
        else
            out.add(indent + juce::String(item.itemID) + " " + item.text + (item.isTicked ? " x" : "") +
                    (item.isEnabled ? "" : " (off)"));
    }
}

// The id of the item at a path of texts ("PLACE>POST"), 0 when there is none.
inline int idAt(const juce::PopupMenu& menu, const juce::String& path)
{
    const auto head = path.upToFirstOccurrenceOf(">", false, false);
    const auto rest = path.fromFirstOccurrenceOf(">", false, false);
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.text != head)
            continue;
        if (rest.isEmpty())
            return item.itemID;
        if (item.subMenu != nullptr)
            return idAt(*item.subMenu, rest);
    }
    return 0;
}

inline juce::String rendered(const juce::PopupMenu& menu)
{
    juce::StringArray lines;
    render(menu, lines);
    return lines.joinIntoString("\n");
}

class EffectPanelTest : public PanelTest
{
protected:
    OpenerParent opener{gestures};
    ParameterLog heard{*processor};
    EffectLink effects;
};
} // namespace selvaneamp::test
