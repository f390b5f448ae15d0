/*
 * Hands the raw input to readAndRunModelFile as a complete model file.
 */
#include "RunBuiltModels.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    readAndRunModelFile(data, size);
    return 0;
}
