/*
 * Feeds raw bytes to the metadata reader and drops the result.
 */
#include "modelfile/NamzContainer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)vantrel::nam::readNamzMetadata(data, size);
    return 0;
}
