/*
 * Traps when a refused container still carries tensors or an accepted one holds a non-finite
 * weight.
 */
#include "modelfile/NamzContainer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto container = vantrel::nam::parseNamz(data, size, vantrel::nam::kNamzMaxWeights);
    // For infinity and NaN, w - w is NaN, so the comparison fails.
    if (container.ok)
    {
        // A usable container has finite weights only.
        for (const auto& tensor : container.tensors)
            for (float w : tensor)
                if (! (w - w == 0.0f))
                    __builtin_trap();
    }
    else if (! container.tensors.empty())
    {
        __builtin_trap();
    }
    return 0;
}
