/*
 * Pins the start value `defaultControlValue` gives a control, by role. Gain takes the number
 * nearest a target, boost looks for an off word, a zero or a blank, and both fall back to the
 * first value when nothing matches. The chosen string comes back untrimmed and in its own case.
 */
#include "capture/core/DefaultControlValue.h"

#include "support/RigFixture.h"

#include <gtest/gtest.h>

using selvaneamp::device::RigControl;
using selvaneamp::params::defaultControlValue;

namespace
{
RigControl control(RigControl::Role role, std::vector<std::string> values, int sweep = 0)
{
    return selvaneamp::test::rigControl("c", role, std::move(values), sweep);
}
} // namespace

TEST(DefaultControlValue, StartValueOfAControl)
{
    // With no sweep the target is 5.5, so "5" and "6" tie and the earlier one wins. A sweep is
    // halved here, 8 giving 4, whereas `defaultCaptureFile` aims at the sweep itself.
    const std::vector<std::string> oneToTen{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    const struct
    {
        const char* what;
        RigControl control;
        std::string expected;
    } cases[] = {
        {"no values", control(RigControl::channel, {}), ""},
        {"gain without sweep aims at (1 + 10) / 2", control(RigControl::gain, oneToTen), "5"},
        {"gain with sweep 8 aims at 4", control(RigControl::gain, oneToTen, 8), "4"},
        {"gain nearest value", control(RigControl::gain, {"2", "6", "4"}), "4"},
        {"gain tie between neighbours", control(RigControl::gain, {"3", "5", "0", "8"}), "3"},
        {"gain without numbers", control(RigControl::gain, {"lo", "hi"}), "lo"},
        {"seven digits are no number", control(RigControl::gain, {"x", "1000000", " 12 "}), " 12 "},
        {"signed text is no number", control(RigControl::gain, {"-4", "+2", "2"}), "2"},
        {"boost off word in capitals", control(RigControl::boost, {" ON ", "  OFF "}), "  OFF "},
        {"boost zero", control(RigControl::boost, {"1", "0"}), "0"},
        {"boost blank", control(RigControl::boost, {"up", "  "}), "  "},
        {"boost without off words", control(RigControl::boost, {"high", "low"}), "high"},
        {"other roles take the first", control(RigControl::channel, {"lead", "off"}), "lead"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(defaultControlValue(c.control), c.expected) << c.what;
}
