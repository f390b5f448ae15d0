/*
 * Gives panel tests a processor, a parent component and counters for two kinds of gesture:
 * workspace gestures, which reach CountingGestures through the parent or the panel link, and host
 * parameter gestures, which HostGestureCounter hears as a listener. Free functions supply the
 * rest: synthetic mouse events to feed into a component, the colour of a painted pixel, and a
 * popup menu flattened into a list that can be searched by id.
 */
#pragma once

#include "panel/shell/PanelLink.h"
#include "panel/shell/WorkspaceGestures.h"
#include "processor/AmpProcessor.h"
#include "processor/GuitarProduct.h"
#include "support/MessagePump.h"
#include "support/TempProductFolders.h"

#include <gtest/gtest.h>
#include <memory>

namespace selvaneamp::test
{
// Counts workspace gestures; depth returns to 0 when every opened gesture was closed.
class CountingGestures : public WorkspaceGestures
{
public:
    void beginGesture(const juce::String& label) override
    {
        ++begun;
        ++depth;
        lastLabel = label;
    }
    void endGesture() override
    {
        ++ended;
        --depth;
    }
    int begun = 0, ended = 0, depth = 0;
    juce::String lastLabel;
};

// Counts the host gestures of every parameter of a processor.
class HostGestureCounter : private juce::AudioProcessorParameter::Listener
{
public:
    // Registers with every parameter, so the processor has to outlive the counter; the destructor
    // goes through the same parameters to unregister.
    explicit HostGestureCounter(juce::AudioProcessor& p) : processor(p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener(this);
    }
    ~HostGestureCounter() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener(this);
    }
    int begun = 0, ended = 0;
    int depth() const { return begun - ended; }

private:
    void parameterValueChanged(int, float) override {}
    // The conditional picks the counter itself, not a copy, so the increment lands in begun or
    // ended.
    void parameterGestureChanged(int, bool starting) override { (starting ? begun : ended)++; }
    juce::AudioProcessor& processor;
};

// A parent that lends its children the counting workspace.
class GestureParent : public juce::Component, public WorkspaceGestureHost
{
public:
    explicit GestureParent(WorkspaceGestures& g) : gestures(g) { setBounds(0, 0, 2000, 2000); }
    WorkspaceGestures* workspaceGestures() override { return &gestures; }
    WorkspaceGestures& gestures;
};

// Every panel test runs with redirected folders, a message manager and a guitar processor.
class PanelTest : public ::testing::Test
{
protected:
    // Members are built in this order and destroyed in reverse. The redirected folders and the
    // message manager therefore exist before the processor and outlast it, and gestures exists
    // before the parent that refers to it.
    TempProductFolders folders;
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<AmpProcessor> processor = std::make_unique<AmpProcessor>(guitarProduct);
    CountingGestures gestures;
    GestureParent parent{gestures};
    PanelLinkStorage storage;

    juce::AudioProcessorValueTreeState& tree() { return processor->getParameterTree(); }
    juce::RangedAudioParameter& param(const char* id)
    {
        auto* p = tree().getParameter(id);
        EXPECT_NE(p, nullptr) << id;
        return *p;
    }
    // Parameters store values normalised to 0..1. This and setPlain convert through the
    // parameter's own range, so tests can work in its real units.
    float plain(const char* id) { return param(id).convertFrom0to1(param(id).getValue()); }
    void setPlain(const char* id, float v) { param(id).setValueNotifyingHost(param(id).convertTo0to1(v)); }
    PanelLink link()
    {
        // Points the link at the same counter that the parent lends out, so gestures are counted
        // together whichever way a panel reaches them.
        auto l = storage.link();
        l.gestures = &gestures;
        return l;
    }
};

// A synthetic mouse event on a component, at local (x, y), pressed at down.
inline juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> at, juce::Point<float> down,
                                juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    // The last argument marks the mouse as moved since the press, so an event at its press point
    // counts as a click and one elsewhere as a drag.
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                            &c, &c, now, down, now, clicks, at != down);
}

inline juce::MouseEvent mouseAt(juce::Component& c, float x, float y,
                                juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
{
    return mouseAt(c, {x, y}, {x, y}, mods, clicks);
}

inline const juce::ModifierKeys rightButton{juce::ModifierKeys::rightButtonModifier};

// Pixel of a component painted alone at scale 1.
inline juce::Colour pixelOf(juce::Component& c, int x, int y)
{
    const auto image = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
    return image.getPixelAt(x, y);
}

// Items of a built menu, in order, with sub-menus walked.
struct MenuEntry
{
    int id;
    juce::String text;
    bool ticked;
    bool header;
    bool separator;
    int depth;
};

// Adds an item before the contents of its sub-menu, which get a depth one higher; entries of a
// nested menu therefore follow their parent directly.
inline void walkMenu(const juce::PopupMenu& menu, std::vector<MenuEntry>& out, int depth = 0)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        out.push_back({item.itemID, item.text, item.isTicked, item.isSectionHeader, item.isSeparator, depth});
        if (item.subMenu != nullptr)
            walkMenu(*item.subMenu, out, depth + 1);
    }
}

inline std::vector<MenuEntry> entriesOf(const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> out;
    walkMenu(menu, out);
    return out;
}

// Returns the first selectable entry with this id, or null. Headers and separators are passed over
// so that a shared id cannot match them. The pointer refers into the given vector, so keep that
// vector alive and unchanged while using it.
inline const MenuEntry* findEntry(const std::vector<MenuEntry>& entries, int id)
{
    for (const auto& e : entries)
        if (e.id == id && ! e.header && ! e.separator)
            return &e;
    return nullptr;
}
} // namespace selvaneamp::test
