/*
 * Holds the choice lists to a stored golden copy and checks how a choice is looked up by its text.
 * Content, spelling and order all count, since a choice is addressed by its position in the list.
 */
#include "processor/ChoiceLists.h"

#include "foundation/BuiltInIrs.h"
#include "support/ParameterGolden.h"

#include <gtest/gtest.h>

using namespace selvaneamp;

TEST(ChoiceLists, MatchGoldenLists)
{
    const auto golden = test::loadGoldenChoiceLists(test::goldenFolder(juce::File(SELVANE_SOURCE_DIR)));
    const struct
    {
        // The name is the key into the golden map, so it must be spelled as it is there.
        const char* name;
        const juce::StringArray& list;
    } lists[] = {
        {"gatePositions", params::gatePositions},
        {"gateDecays", params::gateDecays},
        {"eqModes", params::eqModes},
        {"filterSlopes", params::filterSlopes},
        {"stereoModes", params::stereoModes},
        {"inputLabels", params::inputLabels},
        {"inputKeys", params::inputKeys},
        {"delayDivisions", params::delayDivisions},
        {"places", params::places},
        {"reverbTypes", params::reverbTypes},
        {"compAttacks", params::compAttacks},
        {"compReleases", params::compReleases},
        {"compCharacters", params::compCharacters},
        {"driveVoicings", params::driveVoicings},
        {"filterRanges", params::filterRanges},
        {"builtInIrNames", device::builtInIrNames()},
    };
    // With equal counts and every name below found, no golden list is left unchecked.
    EXPECT_EQ(golden.size(), std::size(lists));
    for (const auto& l : lists)
    {
        const auto expected = golden.find(l.name);
        // Stops here on a missing name, because the next line dereferences the iterator.
        ASSERT_NE(expected, golden.end()) << l.name;
        EXPECT_EQ(l.list, expected->second) << l.name;
    }
}

TEST(ChoiceLists, LookupIsExactAndCaseSensitive)
{
    // Positions count from zero, and text that is not in the list gives -1. Neither case nor
    // trailing spaces are forgiven.
    EXPECT_EQ(params::indexOfChoice(params::compCharacters, "Opto"), 2);
    EXPECT_EQ(params::indexOfChoice(params::compCharacters, "opto"), -1);
    EXPECT_EQ(params::indexOfChoice(params::reverbTypes, "Plate "), -1);
    EXPECT_EQ(params::indexOfChoice(params::delayDivisions, "1/16T"), 12);
}
