#pragma once

#include "panel/PanelTestSupport.h"
#include "panel/topbar/Chrome.h"
#include "processor/Workspace.h"

#include <functional>
#include <memory>
#include <vector>

namespace selvaneamp::test
{
// A top bar on a guitar processor whose warnings and replace questions are recorded, not shown.
class ChromeTest : public PanelTest
{
protected:
    std::unique_ptr<Chrome> chrome = makeChrome(*processor);
    std::vector<juce::String> warnings;
    std::vector<juce::String> replaceAsked;
    std::function<void()> pendingReplace;

    std::unique_ptr<Chrome> makeChrome(AmpProcessor& p)
    {
        auto c = std::make_unique<Chrome>(p);
        c->setBounds(0, 0, 1400, Chrome::kBarHeight);
        c->showWarning = [this](const juce::String& title, const juce::String& message)
        { warnings.push_back(title + "|" + message); };
        c->confirmReplace = [this](const juce::String& name, std::function<void()> onReplace)
        {
            replaceAsked.push_back(name);
            pendingReplace = std::move(onReplace);
        };
        c->openPage = [](const juce::URL&) {};
        return c;
    }

    Workspace& workspace() { return processor->getWorkspace(); }
    juce::File presetsFolder() { return chrome->getPresetStore().folder(); }
    // A preset file of the processor's current state under a name.
    void savePresetOf(AmpProcessor& p, const juce::String& name)
    {
        ASSERT_TRUE(chrome->getPresetStore().save(name, p.presetState()));
    }
    void settleLive()
    {
        workspace().commitLive();
        workspace().rebaseLive();
    }
};

// A built menu as one line per entry: "-" a separator, "#" a header, ">" a submenu, then the id,
// the text, "off" when disabled and "on" when ticked; children indented.
inline void listMenu(const juce::PopupMenu& menu, juce::StringArray& out, int depth = 0)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        juce::String line = juce::String::repeatedString("  ", depth);
        if (item.isSeparator)
            line << "-";
        else if (item.isSectionHeader)
            line << "# " << item.text;
        else
            line << (item.subMenu != nullptr ? "> " : "") << item.itemID << " " << item.text
                 << (item.isEnabled ? "" : " off") << (item.isTicked ? " on" : "");
        out.add(line);
        if (item.subMenu != nullptr)
            listMenu(*item.subMenu, out, depth + 1);
    }
}

inline juce::StringArray listMenu(const juce::PopupMenu& menu)
{
    juce::StringArray out;
    listMenu(menu, out);
    return out;
}
} // namespace selvaneamp::test
