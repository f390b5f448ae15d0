/*
 * Draws the demo strip and turns a click on each of its four areas into a change of the shared
 * riff. The arrows and the menu both end in choose(), which clamps the index and hands it to the
 * loader; riff.index is only read here, so the strip shows whatever the loader leaves there.
 * Playback is the atomic armed flag, and painting and hit testing share the same area methods.
 */
#include "panel/shell/DemoStrip.h"

#include "panel/shell/Theme.h"
#include "panel/widgets/MenuHelpers.h"

namespace selvaneamp
{
namespace
{
constexpr float kTracking = 0.08f;

void paintChevron(juce::Graphics& g, juce::Rectangle<float> area, bool forward)
{
    const float e = forward ? 2.5f : -2.5f;
    const auto c = area.getCentre();
    juce::Path p;
    p.addTriangle(c.x + e, c.y, c.x - e, c.y - 4.5f, c.x - e, c.y + 4.5f);
    g.fillPath(p);
}
} // namespace

DemoStrip::DemoStrip(DemoRiff& r, const DemoRiffList& l, std::function<void(int)> loader)
    : riff(r), list(l), load(std::move(loader))
{
    setName("DemoStrip");
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

// A negative riff.index, which means nothing is loaded yet, clamps to 0, so the first title shows
// before any load. An empty list also gives 0.
int DemoStrip::currentIndex() const
{
    return juce::jlimit(0, juce::jmax(0, list.titles.size() - 1), riff.index);
}

juce::String DemoStrip::currentTitle() const
{
    return list.titles[currentIndex()];
}

void DemoStrip::choose(int index)
{
    if (list.fileNames.isEmpty() || load == nullptr)
        return;
    load(juce::jlimit(0, list.fileNames.size() - 1, index));
    repaint();
}

void DemoStrip::togglePlayback()
{
    if (isPlaying())
    {
        // Disarms before rewinding, so the riff is no longer armed while its position goes back.
        riff.armed.exchange(0);
        riff.rewind();
    }
    else
    {
        if (riff.index < 0)
            choose(0);
        riff.armed.exchange(1);
    }
    repaint();
}

void DemoStrip::step(int delta)
{
    const int n = list.fileNames.size();
    if (n == 0)
        return;
    // Adding n lifts a negative remainder: with 3 riffs, stepping -1 from index 0 gives -1 % 3 =
    // -1, then 2.
    choose(((currentIndex() + delta) % n + n) % n);
}

juce::PopupMenu DemoStrip::buildMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader("DEMO RIFFS");
    // Ids start at 1 because a dismissed menu returns 0. The tick compares the raw index, so
    // nothing is ticked before a load.
    for (int i = 0; i < list.titles.size(); ++i)
        menu.addItem(i + 1, list.titles[i], true, riff.index == i);
    return menu;
}

juce::Rectangle<int> DemoStrip::keyArea() const
{
    return getLocalBounds().withWidth(kKeyWidth).withX(8);
}

// The 60 pixels after the key hold the word DEMO: the key spans 8 to 34, so this arrow starts at
// 94.
juce::Rectangle<int> DemoStrip::previousArea() const
{
    return getLocalBounds().withWidth(kArrowWidth).withX(keyArea().getRight() + 60);
}

juce::Rectangle<int> DemoStrip::nextArea() const
{
    return getLocalBounds().withWidth(kArrowWidth).withRightX(getWidth() - 8);
}

juce::Rectangle<int> DemoStrip::titleArea() const
{
    return getLocalBounds().withLeft(previousArea().getRight() + 4).withRight(nextArea().getX() - 4);
}

void DemoStrip::paint(juce::Graphics& g)
{
    g.setColour(palette::panel);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 9.0f);
    const bool playing = isPlaying();

    const auto key = keyArea().toFloat().reduced(4.0f, 5.0f);
    g.setColour(playing ? palette::orange : palette::txDim);
    if (playing)
        g.fillRoundedRectangle(key.withSizeKeepingCentre(9.0f, 9.0f), 1.5f);
    else
    {
        const auto c = key.getCentre();
        juce::Path p;
        p.addTriangle(c.x - 4.0f, c.y - 5.5f, c.x - 4.0f, c.y + 5.5f, c.x + 6.0f, c.y);
        g.fillPath(p);
    }

    const auto font = theme::font(13.0f);
    g.setColour(palette::txDim);
    theme::drawTracked(g, "DEMO", getLocalBounds().toFloat().withLeft(static_cast<float>(keyArea().getRight()) + 6.0f),
                       font, 0.1f, juce::Justification::centredLeft);
    paintChevron(g, previousArea().toFloat(), false);
    paintChevron(g, nextArea().toFloat(), true);

    // The clip keeps a long title off the arrows.
    juce::Graphics::ScopedSaveState clip(g);
    g.reduceClipRegion(titleArea());
    g.setColour(playing ? palette::tx : palette::txDim);
    theme::drawTracked(g, currentTitle(), titleArea().toFloat(), font, kTracking, juce::Justification::centred);
}

void DemoStrip::mouseDown(const juce::MouseEvent& e)
{
    const auto at = e.getPosition();
    if (keyArea().contains(at))
        togglePlayback();
    else if (previousArea().contains(at))
        step(-1);
    else if (nextArea().contains(at))
        step(1);
    else if (titleArea().contains(at) && ! list.titles.isEmpty())
    {
        // The menu answers later, when the strip may be gone, so the callback holds a SafePointer.
        juce::Component::SafePointer<DemoStrip> safe(this);
        showMenuAsync(buildMenu(), juce::PopupMenu::Options().withTargetComponent(this),
                      [safe](int id)
                      {
                          if (auto* strip = safe.getComponent(); strip != nullptr && id > 0)
                              strip->choose(id - 1);
                      });
    }
}
} // namespace selvaneamp
