#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

// Reads a fuzz input as a stream of choices; once it is used up every choice is the first one.
class FuzzInput
{
public:
    FuzzInput(const std::uint8_t* d, std::size_t n) : data(d), size(n) {}

    bool more() const { return at < size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    // One of count choices (0 when there is only one).
    int pick(int count) { return count <= 1 ? 0 : byte() % count; }
    bool flag() { return pick(2) == 1; }
    template <typename T, std::size_t N> T from(const T (&table)[N]) { return table[pick(int(N))]; }
    // The next n bytes, fewer at the end.
    std::string bytes(std::size_t n)
    {
        n = std::min(n, size - at);
        std::string s(reinterpret_cast<const char*>(data + at), n);
        at += n;
        return s;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};
