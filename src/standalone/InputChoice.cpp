/*
 * Converts an input choice to stored text, a shown label and a routing word, and reads the text
 * and the word back. Channels are 0-based in the struct and 1-based in both text forms, so one is
 * added or subtracted at that border. Text that does not parse gives no choice, while a choice
 * naming an inactive channel is replaced from the active mask. Nothing here keeps state.
 */
#include "standalone/InputChoice.h"

#include "dsp/ChannelMeters.h"

#include <algorithm>

namespace selvaneamp::standaloneInputs
{
namespace
{
// Takes one or two digits from 1 to 64 and returns the 0-based channel: "3" gives 2, while "0",
// "65" and an empty part give nothing.
std::optional<std::int32_t> parseChannel(const juce::String& part)
{
    if (part.length() < 1 || part.length() > 2 || ! part.containsOnly("0123456789"))
        return std::nullopt;
    const int value = part.getIntValue();
    if (value < 1 || value > kMaxInputs)
        return std::nullopt;
    return value - 1;
}

bool isActive(std::uint64_t mask, std::int32_t channel)
{
    // The range is tested first because shifting a 64-bit value by a negative count or by 64 is
    // undefined.
    return channel >= 0 && channel < kMaxInputs && (mask & (std::uint64_t{1} << channel)) != 0;
}

std::uint32_t clampedChannel(std::int32_t channel)
{
    return static_cast<std::uint32_t>(std::clamp(channel, 0, kMaxInputs - 1));
}
} // namespace

bool sameChoice(const InputChoice& a, const InputChoice& b)
{
    return a.mode == b.mode && a.first == b.first && (a.mode == InputChoice::single || a.second == b.second);
}

std::optional<InputChoice> parseChoice(const juce::String& text)
{
    const int plus = text.indexOfChar('+');
    const int slash = text.indexOfChar('/');
    // The earlier separator splits the text, and a missing one (-1) must not win the minimum. A
    // second separator ends up in the right part and fails its check, so "3+4/5" is no choice.
    const int at = plus < 0 ? slash : (slash < 0 ? plus : std::min(plus, slash));
    if (at < 0)
    {
        if (const auto channel = parseChannel(text))
            return InputChoice{InputChoice::single, *channel, 0};
        return std::nullopt;
    }
    const auto first = parseChannel(text.substring(0, at));
    const auto second = parseChannel(text.substring(at + 1));
    if (! first || ! second)
        return std::nullopt;
    return InputChoice{text[at] == '+' ? InputChoice::summed : InputChoice::pair, *first, *second};
}

juce::String textOf(const InputChoice& choice)
{
    const juce::String first(choice.first + 1);
    switch (choice.mode)
    {
    case InputChoice::summed:
        return first + "+" + juce::String(choice.second + 1);
    case InputChoice::pair:
        return first + "/" + juce::String(choice.second + 1);
    default:
        return first;
    }
}

juce::String label(const InputChoice& choice)
{
    const auto first = "IN " + juce::String(choice.first + 1);
    const auto second = "IN " + juce::String(choice.second + 1);
    switch (choice.mode)
    {
    case InputChoice::summed:
        return first + " + " + second;
    case InputChoice::pair:
        return first + ", " + second;
    default:
        return first;
    }
}

InputChoice validated(const InputChoice& choice, std::uint64_t activeMask)
{
    const bool usesSecond = choice.mode != InputChoice::single;
    if (isActive(activeMask, choice.first) && (! usesSecond || isActive(activeMask, choice.second)))
        return choice;
    // Both channels are replaced even if one was active: with 1 and 3 active, the pair 3, 2
    // becomes 1, 3.
    std::int32_t found[2] = {-1, -1};
    int count = 0;
    for (std::int32_t c = 0; c < kMaxInputs && count < 2; ++c)
        if (isActive(activeMask, c))
            found[count++] = c;
    if (count == 0)
        return {};
    if (usesSecond && count == 2)
        return {choice.mode, found[0], found[1]};
    // With one active channel, a sum or a pair also falls back to single.
    return {InputChoice::single, found[0], 0};
}

std::uint32_t choiceWord(const InputChoice& choice)
{
    return core::ChannelMeters::routingWord(choice.mode, static_cast<int>(clampedChannel(choice.first)),
                                            static_cast<int>(clampedChannel(choice.second)));
}

InputChoice choiceOfWord(std::uint32_t word)
{
    // For example 0x010203 is summed (1) with channels 2 and 3.
    return {static_cast<std::uint8_t>((word >> 16) & 0xff), static_cast<std::int32_t>((word >> 8) & 0xff),
            static_cast<std::int32_t>(word & 0xff)};
}
} // namespace selvaneamp::standaloneInputs
