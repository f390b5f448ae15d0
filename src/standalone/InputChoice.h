#pragma once

#include <cstdint>
#include <juce_core/juce_core.h>
#include <optional>

namespace selvaneamp::standaloneInputs
{
constexpr int kMaxInputs = 64;

// Which device inputs feed the amps: one input, two summed, or a pair (left amp, right amp).
struct InputChoice
{
    enum Mode : std::uint8_t
    {
        single = 0,
        summed = 1,
        pair = 2
    };

    std::uint8_t mode = single;
    std::int32_t first = 0;  // 0-based device channel
    std::int32_t second = 0; // meaningful when summed or a pair
};

// Equal choices; the second channel counts only when it is used.
bool sameChoice(const InputChoice& a, const InputChoice& b);

// Stored form, 1-based: "3", "3+4", "3/4". Anything else is no stored choice.
std::optional<InputChoice> parseChoice(const juce::String& text);
juce::String textOf(const InputChoice& choice);

// Shown form: "IN 3", "IN 3 + IN 4", "IN 3, IN 4".
juce::String label(const InputChoice& choice);

// The choice when its channels are active, else the first active channels in its mode.
InputChoice validated(const InputChoice& choice, std::uint64_t activeMask);

// The routing word the audio thread reads: mode, first and second channel, each channel clamped to 0..63.
std::uint32_t choiceWord(const InputChoice& choice);
InputChoice choiceOfWord(std::uint32_t word);
} // namespace selvaneamp::standaloneInputs
