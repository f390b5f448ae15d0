// Hostile rig descriptions: the reader must answer every text without crashing or throwing.
#include "library/Rig.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    bool chainSeen = true;
    const auto rig = selvaneamp::device::readRig(text, &chainSeen);
    if (! chainSeen && ! rig.chain.empty())
        __builtin_trap(); // a rejected text never carries stages
    return 0;
}
