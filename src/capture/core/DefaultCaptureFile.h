#pragma once

#include "library/Rig.h"

#include <string>

namespace selvaneamp::params
{
// The default position of one control of a rig's model set; empty when it has no values.
std::string defaultCaptureFile(const device::RigControl& control);
} // namespace selvaneamp::params
