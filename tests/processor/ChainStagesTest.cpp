/*
 * Checks the fixed table of chain rows and what a processor reports for each row. The first two
 * tests read the table alone: one pins its order and contents, the other the mapping between
 * timing slots and rows. The other two build processors, so they run on the fixture, and ask by
 * row index whether a block exists, is optional and is present. A row index means the same thing
 * in the table, the processor calls and the stage constants.
 */
#include "processor/ChainStages.h"

#include "ProcessorTestSupport.h"
#include "processor/GuitarProduct.h"

#include <set>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
// Turns a null id into a dash, so rows without a switch can be compared as text and a failure
// prints something readable.
juce::String text(const char* s)
{
    return s == nullptr ? juce::String("-") : juce::String(s);
}

class ChainStagesTest : public ProcessorTest
{
};
} // namespace

TEST(ChainStages, TableInChainOrder)
{
    // Slot 16 marks no timing slot: IN has none, and AMP alone fills both columns, with 7 and 8.
    const struct
    {
        const char* label;
        bool accent;
        const char* enableId;
        int slot, slot2;
        const char* presenceId;
    } expected[] = {
        {"IN", false, "-", 16, 16, "-"},
        {"TUNER", false, "tuner_on", 1, 16, "-"},
        {"GATE", false, "gate_on", 2, 16, "-"},
        {"COMP", false, "comp_on", 3, 16, "comp_present"},
        {"OCTAVE", false, "octave_on", 4, 16, "octave_present"},
        {"ENVELOPE", false, "filter_on", 5, 16, "filter_present"},
        {"DRIVE", false, "drive_on", 6, 16, "drive_present"},
        {"AMP", true, "preamp_on", 7, 8, "-"},
        {"CHORUS", false, "chorus_on", 9, 16, "chorus_present"},
        {"PHASER", false, "phaser_on", 10, 16, "-"},
        {"DELAY", false, "delay_on", 11, 16, "delay_present"},
        {"REVERB", false, "reverb_on", 12, 16, "reverb_present"},
        {"CAB IR", true, "cab_on", 13, 16, "-"},
        {"LIMIT", false, "limiter_on", 14, 16, "-"},
        {"OUT", false, "-", 15, 16, "-"},
    };
    // The sizes must agree before the loop, which indexes both arrays with one counter.
    ASSERT_EQ(chainStages.size(), std::size(expected));
    for (std::size_t i = 0; i < chainStages.size(); ++i)
    {
        const auto& row = chainStages[i];
        EXPECT_EQ(text(row.label), expected[i].label) << i;
        EXPECT_EQ(row.accent, expected[i].accent) << i;
        EXPECT_EQ(text(row.enableId), expected[i].enableId) << i;
        EXPECT_EQ(row.loadSlot, expected[i].slot) << i;
        EXPECT_EQ(row.loadSlot2, expected[i].slot2) << i;
        EXPECT_EQ(text(row.presenceId), expected[i].presenceId) << i;
    }
}

TEST(ChainStages, EveryTimingSlotMapsBackToOneRow)
{
    // A multiset keeps duplicates, so a slot claimed by two rows counts as 2 and fails; a plain
    // set would hide it.
    std::multiset<int> slots;
    std::set<juce::String> labels;
    for (const auto& row : chainStages)
    {
        labels.insert(row.label);
        for (int slot : {row.loadSlot, row.loadSlot2})
            if (slot != kNoLoadSlot)
                slots.insert(slot);
    }
    EXPECT_EQ(labels.size(), chainStages.size());
    // Slot 0 belongs to no row, while 1 to 15 must each appear exactly once, whether in the first
    // or the second column.
    EXPECT_EQ(slots.count(0), 0u);
    for (int slot = 1; slot < kNoLoadSlot; ++slot)
        EXPECT_EQ(slots.count(slot), 1u) << slot;
}

TEST_F(ChainStagesTest, AvailabilityByProduct)
{
    // Per row: exists, optional, present in a fresh processor.
    const struct
    {
        // Each string holds one character per row, in chain order. For the guitar, the 1s at
        // positions 3 and 6 of the optional string are COMP and DRIVE, which exist but are not
        // present at the start.
        const Product* product;
        const char* exists;
        const char* optional;
        const char* present;
    } cases[] = {
        {&guitarProduct, "111100110011111", "000100100000000", "111000010011111"},
        {&kTestBass, "111111011011111", "000000000000000", "111111011011111"},
    };
    for (const auto& c : cases)
    {
        auto processor = make(*c.product);
        for (int row = 0; row < kNumChainStages; ++row)
        {
            EXPECT_EQ(processor->blockExists(row), c.exists[row] == '1') << c.product->projectId << " row " << row;
            EXPECT_EQ(processor->blockIsOptional(row), c.optional[row] == '1')
                << c.product->projectId << " row " << row;
            EXPECT_EQ(processor->blockIsPresent(row), c.present[row] == '1') << c.product->projectId << " row " << row;
        }
    }
}

TEST_F(ChainStagesTest, PresenceFollowsTheStripSwitches)
{
    auto processor = make(guitarProduct);
    auto& tree = processor->getParameterTree();
    // These are the two rows the guitar has as optional. The values are normalised, so 1 and 0 are
    // the ends of the switch.
    for (const auto& [row, id] : {std::pair{stage::comp, "comp_present"}, std::pair{stage::drive, "drive_present"}})
    {
        tree.getParameter(id)->setValueNotifyingHost(1.0f);
        EXPECT_TRUE(processor->blockIsPresent(row)) << id;
        tree.getParameter(id)->setValueNotifyingHost(0.0f);
        EXPECT_FALSE(processor->blockIsPresent(row)) << id;
    }
}
