#pragma once

#include <cstdint>
#include <cstring>

namespace selvaneamp::embedded
{
// One built-in data file, as the generated tables of a data folder list it.
struct Resource
{
    const char* name;     // the file name made into an identifier
    const char* fileName; // the data file's own name
    const char* data;
    int size;
};

// h = 31*h + b over the name's bytes, each taken as a signed byte, wrapping in 32 bits.
inline std::int32_t nameHash(const char* name)
{
    std::uint32_t h = 0;
    for (const char* p = name; *p != 0; ++p)
        h = 31u * h + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*p)));
    return static_cast<std::int32_t>(h);
}

// The resource of exactly this name, or null for a null, empty or unknown name. The hash
// picks the candidates and the name itself decides, so two names of equal hash stay apart.
inline const Resource* find(const Resource* table, int count, const char* name)
{
    if (name == nullptr || *name == 0)
        return nullptr;
    const std::int32_t h = nameHash(name);
    for (int i = 0; i < count; ++i)
        if (table[i].name != nullptr && nameHash(table[i].name) == h && std::strcmp(table[i].name, name) == 0)
            return &table[i];
    return nullptr;
}
} // namespace selvaneamp::embedded
