/*
 * Pins down the small value type that says which device inputs are played, in its four forms:
 * stored text, label, choice checked against the active channels, and packed word. Channels count
 * from zero inside a choice and from one in text and labels, so most tables here show a shift by
 * one. The tests are pure functions of their tables and need neither a device nor JUCE's message
 * loop.
 */
#include "standalone/InputChoice.h"

#include <gtest/gtest.h>

using namespace selvaneamp::standaloneInputs;

namespace
{
constexpr auto kSingle = InputChoice::single, kSummed = InputChoice::summed, kPair = InputChoice::pair;

// Bit c stands for channel c, so channels 1 and 3 give binary 1010. The one is 64 bits wide
// because channel 63 must fit.
std::uint64_t maskOf(std::initializer_list<int> channels)
{
    std::uint64_t mask = 0;
    for (int c : channels)
        mask |= std::uint64_t{1} << c;
    return mask;
}

// Compares the second channel for a single input too, which is stricter than sameChoice.
void expectChoice(const InputChoice& actual, std::uint8_t mode, int first, int second, const std::string& context)
{
    EXPECT_EQ(actual.mode, mode) << context;
    EXPECT_EQ(actual.first, first) << context;
    EXPECT_EQ(actual.second, second) << context;
}
} // namespace

TEST(InputChoice, StoredTextReadsOnlyOneOrTwoDigitChannelsFromOneTo64)
{
    // Rows with valid false are checked for rejection alone; their last three numbers are not
    // read. "100" fails on its third digit, while "07/08" shows that a leading zero is accepted.
    const struct
    {
        const char* text;
        bool valid;
        std::uint8_t mode;
        int first, second;
    } cases[] = {
        {"1", true, kSingle, 0, 0}, {"64", true, kSingle, 63, 0}, {"12+3", true, kSummed, 11, 2},
        {"2/1", true, kPair, 1, 0}, {"3+3", true, kSummed, 2, 2}, {"07/08", true, kPair, 6, 7},
        {"", false, 0, 0, 0},       {"0", false, 0, 0, 0},        {"65", false, 0, 0, 0},
        {"100", false, 0, 0, 0},    {"-1", false, 0, 0, 0},       {"+3", false, 0, 0, 0},
        {" 3", false, 0, 0, 0},     {"3 ", false, 0, 0, 0},       {"3+", false, 0, 0, 0},
        {"1+2/3", false, 0, 0, 0},  {"1/2+3", false, 0, 0, 0},    {"a", false, 0, 0, 0},
        {"3+65", false, 0, 0, 0},   {"1:2", false, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        const auto parsed = parseChoice(c.text);
        ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
        if (parsed)
            expectChoice(*parsed, c.mode, c.first, c.second, c.text);
    }
}

TEST(InputChoice, TextAndLabelFormsAreOneBased)
{
    const struct
    {
        InputChoice choice;
        const char* text;
        const char* label;
    } cases[] = {
        {{kSingle, 0, 5}, "1", "IN 1"},
        {{kSummed, 11, 2}, "12+3", "IN 12 + IN 3"},
        {{kPair, 1, 0}, "2/1", "IN 2, IN 1"},
        {{kPair, 63, 63}, "64/64", "IN 64, IN 64"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(textOf(c.choice), c.text);
        EXPECT_EQ(label(c.choice), c.label);
        // The round trip is compared with sameChoice because text drops the unused channel of a
        // single input: {0, 5} is written "1" and reads back with second 0.
        const auto back = parseChoice(textOf(c.choice));
        ASSERT_TRUE(back.has_value()) << c.text;
        EXPECT_TRUE(sameChoice(*back, c.choice)) << c.text;
    }
}

TEST(InputChoice, ValidationFallsBackToTheFirstActiveChannels)
{
    // Two-channel modes stand when both channels are active. Otherwise the lowest two active ones
    // replace both, keeping the mode: {1, 3} against 1, 2 and 5 becomes {1, 2}.
    const struct
    {
        InputChoice choice;
        std::uint64_t mask;
        std::uint8_t mode;
        int first, second;
    } cases[] = {
        {{kSingle, 4, 9}, maskOf({4}), kSingle, 4, 9}, // stands: the unused second is kept
        {{kSummed, 1, 3}, maskOf({1, 3}), kSummed, 1, 3},
        {{kSummed, 1, 3}, maskOf({1, 2, 5}), kSummed, 1, 2}, // second inactive: first two active
        {{kPair, 7, 2}, maskOf({0, 6}), kPair, 0, 6},
        {{kPair, 7, 2}, maskOf({6}), kSingle, 6, 0}, // one active channel: a single input
        {{kSingle, 3, 0}, maskOf({5, 9}), kSingle, 5, 0},
        {{kSingle, 63, 0}, maskOf({63}), kSingle, 63, 0},
        {{kSingle, 64, 0}, ~std::uint64_t{0}, kSingle, 0, 0}, // beyond the 64 channels
        {{kPair, 0, 1}, 0, kSingle, 0, 0},                    // nothing active
    };
    for (const auto& c : cases)
        expectChoice(validated(c.choice, c.mask), c.mode, c.first, c.second, textOf(c.choice).toStdString());
}

TEST(InputChoice, WordPacksModeAndClampedChannels)
{
    // One byte each for mode, first and second: 11 is 0x0b, so the word reads 01, 0b, 02.
    EXPECT_EQ(choiceWord({kSummed, 11, 2}), 0x010b02u);
    // Channels are clamped to 0..63 before packing: 70 becomes 63, or 0x3f, and -3 becomes 0.
    // Unclamped, they would spill into the neighbouring bytes.
    EXPECT_EQ(choiceWord({kPair, 70, -3}), 0x023f00u);
    EXPECT_TRUE(sameChoice(choiceOfWord(choiceWord({kPair, 5, 9})), {kPair, 5, 9}));
    // The second channel of a single input is not part of the choice.
    EXPECT_TRUE(sameChoice({kSingle, 5, 1}, {kSingle, 5, 9}));
    EXPECT_FALSE(sameChoice({kSummed, 5, 1}, {kSummed, 5, 9}));
}
