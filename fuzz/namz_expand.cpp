#include "modelfile/NamzContainer.h"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = vantrel::nam::expandNamzToJson(data, size, vantrel::nam::kNamzMaxJsonBytes);
    // Whatever the expander writes must read back as JSON.
    if (! text.empty() && ! nlohmann::json::accept(text.begin(), text.end()))
        __builtin_trap();
    return 0;
}
