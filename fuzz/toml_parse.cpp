// Whatever the parser accepts must write back, and the written text must parse to the same table and
// write to the same text again.
#include "../tests/support/TomlEquality.h"
#include "foundation/TomlParser.h"
#include "foundation/TomlWriter.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto first = cabir::toml::parse(input);
    if (! first.ok())
    {
        const auto& error = first.error();
        if (error.code < 0 || error.code > 31 || error.line < 1 || error.column < 1)
            std::abort();
        return 0;
    }

    const auto text = cabir::toml::format(first.table());
    if (! text)
        std::abort();
    const auto second = cabir::toml::parse(*text);
    if (! second.ok() || ! cabir::toml::test::sameTable(first.table(), second.table()))
        std::abort();
    if (cabir::toml::format(second.table()) != text)
        std::abort();
    return 0;
}
