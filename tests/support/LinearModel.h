/*
 * Puts the JSON text of a model together by hand and returns its characters as bytes, with no
 * terminating zero.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace selvaneamp::test
{
// Bytes of a Linear (FIR) model file: taps h[0..], no bias. sampleRate <= 0 leaves "sample_rate" out.
inline std::vector<std::uint8_t> linearModel(const std::vector<float>& taps, double sampleRate = 48000.0,
                                             std::optional<double> loudness = std::nullopt)
{
    std::string json = "{\"version\":\"0.5.4\",\"architecture\":\"Linear\",\"config\":{\"receptive_field\":" +
                       std::to_string(taps.size()) + ",\"bias\":false},\"weights\":[";
    // to_string keeps six decimals, so a tap of 0.1234567 is written as 0.123457 and one of
    // 0.0000001 as 0.000000; expected values have to allow for it.
    for (std::size_t i = 0; i < taps.size(); ++i)
        json += (i > 0 ? "," : "") + std::to_string(taps[i]);
    json += "]";
    if (sampleRate > 0.0)
        json += ",\"sample_rate\":" + std::to_string(sampleRate);
    if (loudness)
        json += ",\"metadata\":{\"loudness\":" + std::to_string(*loudness) + "}";
    json += "}";
    return {json.begin(), json.end()};
}
} // namespace selvaneamp::test
