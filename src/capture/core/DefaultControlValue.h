#pragma once

#include "library/Rig.h"

#include <optional>
#include <string>

namespace selvaneamp::params
{
// One to six decimal digits after trimming white space; anything else is not a number.
std::optional<int> wholeNumber(const std::string& text);

// The value a control of a rig's model set starts at; empty when it has no values. The processor's
// defaults, the captured block and the rig player all start controls here, so they agree.
std::string defaultControlValue(const device::RigControl& control);
} // namespace selvaneamp::params
