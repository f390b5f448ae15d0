#pragma once

#include "foundation/Product.h"

namespace selvaneamp::test
{
// A bass-kind descriptor of the tests: its own parameters and, when given, an editor; of the block
// flags only the octave's may be set.
constexpr Product bassKindProduct(const char* projectId, Product::ParametersHook addParameters,
                                  Product::EditorHook createEditor = nullptr, bool hasOctave = false)
{
    return {projectId, createEditor, addParameters, nullptr, nullptr, nullptr, true,  Product::kBassKind,
            false,     hasOctave,    false,         false,   false,   40.0,    false, nullptr,
            "1.0.0"};
}

// The bass kind with the editor and the bass-only parameters that its panels bind to: the amp
// blend and the bass pass filters with their string and style corners. No product of this build
// creates them.
extern const Product testBassProduct;
} // namespace selvaneamp::test
