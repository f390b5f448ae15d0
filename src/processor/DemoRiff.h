#pragma once

#include <atomic>
#include <cstdint>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace selvaneamp
{
// The riffs a product offers for previewing the chain without an instrument.
struct DemoRiffList
{
    juce::StringArray titles;
    juce::StringArray fileNames;
    juce::String loopFolder; // relative to the user's home folder
};

// The riff list of a product kind; the editor's demo strip shows the same list.
const DemoRiffList& demoRiffs(bool bass);
// Whether any riff of the list is on this computer.
bool demoRiffsAvailable(bool bass);

// A recorded riff that replaces the live input while armed. The message thread loads it; the
// audio thread plays it under a try-lock, so it never waits and skips a chunk while a load runs.
class DemoRiff
{
public:
    // Message thread. Reads the whole file; a missing, unreadable or empty file changes nothing.
    bool load(const juce::File& file);
    // Message thread: the next start plays the riff from its beginning.
    void rewind();
    // Audio stopped.
    void setHostRate(double rate) { hostRate = rate; }
    // Audio thread: while armed, the riff replaces every channel of the chunk.
    void mixIn(juce::AudioBuffer<float>& chunk) noexcept;

    // Toggled by the demo strip.
    std::atomic<std::uint8_t> armed{0};
    // Index in the list of the loaded riff; -1 before the first load. Message thread.
    int index = -1;

    double playPosition() const { return position; }

private:
    juce::AudioBuffer<float> riff; // guarded by busy
    double riffRate = 0.0;
    double position = 0.0;
    double hostRate = 48000.0;
    std::atomic<std::int32_t> busy{0};
};
} // namespace selvaneamp
