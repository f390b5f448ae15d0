#pragma once

#include "processor/DemoRiff.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace selvaneamp
{
// The strip under the footer that plays a recorded riff through the chain in place of the input:
// a play/stop key, the riff's title (a click lists the riffs) and arrows to the neighbouring riffs.
class DemoStrip : public juce::Component
{
public:
    static constexpr int kKeyWidth = 26;
    static constexpr int kArrowWidth = 18;

    // load takes an index of the list and loads that riff into the processor.
    DemoStrip(DemoRiff& riff, const DemoRiffList& list, std::function<void(int)> load);

    bool isPlaying() const { return riff.armed.load() != 0; }
    // Starts the riff (loading the first one on the first start), or stops it and rewinds it.
    void togglePlayback();
    // Loads the riff delta places on in the list, wrapping around.
    void step(int delta);
    void choose(int index);
    int currentIndex() const;
    juce::String currentTitle() const;
    juce::PopupMenu buildMenu() const;

    juce::Rectangle<int> keyArea() const;
    juce::Rectangle<int> previousArea() const;
    juce::Rectangle<int> nextArea() const;
    juce::Rectangle<int> titleArea() const;

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;

private:
    DemoRiff& riff;
    const DemoRiffList& list;
    std::function<void(int)> load;
};
} // namespace selvaneamp
