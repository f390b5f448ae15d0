#pragma once

#include <cstdint>

namespace selvaneamp::shared
{
// Item ids of the IR library tree start with this.
inline constexpr const char* irItemPrefix = "selvaneamp-ir:";

// Help texts of the bass filter controls; the runs of blanks belong to the texts.
inline constexpr const char* bassStringsHelp =
    "STR:   4 or 5 strings, where the low cut sits   (right click: its frequencies)";
inline constexpr const char* bassStyleHelp =
    "STYL:   F fingers, S slap, where the high cut sits   (right click: its frequencies)";

// Painted by the compressor graph, the filter curve and the octave scope.
inline constexpr std::uint32_t graphBackground = 0xff121218;
// Compressor graph only.
inline constexpr std::uint32_t compGraphGrid = 0xff8e8e9c;
} // namespace selvaneamp::shared
