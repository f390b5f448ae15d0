/*
 * Pins which of a control's values `defaultCaptureFile` picks for each role, returned exactly as
 * listed, with spaces and case kept.
 */
#include "capture/core/DefaultCaptureFile.h"

#include <gtest/gtest.h>

using selvaneamp::device::RigControl;
using selvaneamp::params::defaultCaptureFile;

TEST(DefaultCaptureFile, ByRole)
{
    // In the row with " 9 ", the target is 5 and both 9 and 1 lie 4 away, so the earlier entry
    // wins. With no number in the list the sweep has no effect and the first value is taken.
    struct Case
    {
        RigControl::Role role;
        std::vector<std::string> values;
        int sweep;
        std::string expected;
    } cases[] = {
        {RigControl::gain, {}, 0, ""},
        {RigControl::gain, {"0", "2", "4", "10"}, 0, "4"}, // nearest to (0 + 10) / 2, first on a tie
        {RigControl::gain, {"0", "6", "4", "10"}, 0, "6"},
        {RigControl::gain, {"0", "3", "7"}, 8, "7"},             // nearest to the sweep
        {RigControl::gain, {"low", " 9 ", "-3", "1"}, 0, " 9 "}, // only non-negative integers count; mean (1+9)/2
        {RigControl::gain, {"low", "high"}, 5, "low"},
        {RigControl::boost, {"On", " OFF ", "no"}, 0, " OFF "},
        {RigControl::boost, {"on", "hot"}, 0, "on"},
        {RigControl::channel, {"off", "crunch"}, 0, "off"},
        {RigControl::generic, {"b", "a"}, 3, "b"},
    };
    for (const auto& c : cases)
    {
        RigControl control;
        control.role = c.role;
        control.values = c.values;
        control.sweep = c.sweep;
        EXPECT_EQ(defaultCaptureFile(control), c.expected) << c.role << " " << c.values.size();
    }
}
