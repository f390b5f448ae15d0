#pragma once

#include "foundation/Product.h"

namespace selvaneamp::test
{
// The bass kind with the editor and the bass-only parameters that its panels bind to: the amp
// blend and the bass pass filters with their string and style corners. No product of this build
// creates them.
extern const Product testBassProduct;
} // namespace selvaneamp::test
