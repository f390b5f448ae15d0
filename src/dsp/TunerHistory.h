#pragma once

#include <array>
#include <cstdint>

namespace selvaneamp::core
{
// Recent level and pitch readings of the tuner, newest at head. Times are milliseconds of a
// wrapping 32-bit clock, so ages are unsigned differences.
class TunerHistory
{
public:
    static constexpr int kSize = 256;

    struct Entry
    {
        std::uint32_t timeMs = 0;
        float levelDb = 0.0f;
        float pitchHz = 0.0f;
    };

    struct Spread
    {
        float range = 0.0f; // max - min; -2000 when no entry is covered
        float max = 0.0f;
    };

    // Levels of the entries no older than toMs - fromMs, seen from toMs.
    Spread spread(std::uint32_t fromMs, std::uint32_t toMs) const;

    // Least-squares dB per second over the entries younger than windowMs; -1e9 when there are
    // too few of them.
    double driftSlope(std::uint32_t windowMs, std::uint32_t nowMs) const;

    // i steps back from the newest; i < count().
    const Entry& back(int i) const { return entries[static_cast<std::size_t>((head - i + kSize) % kSize)]; }
    int count() const { return size; }

    void clear() { size = 0; }
    // Opens a new newest slot (the oldest falls out once the ring is full).
    void advance();
    Entry& newest() { return entries[static_cast<std::size_t>(head)]; }

private:
    std::array<Entry, kSize> entries{};
    int size = 0;
    int head = 0;
};
} // namespace selvaneamp::core
