#pragma once

#include <cstdint>
#include <vector>

namespace selvaneamp::device
{
// A complete mono 24-bit PCM WAV file with a 48000 Hz header, whatever the source rate.
// Samples are clamped to the 24-bit range; a NaN sample is written as silence. Empty
// only when the data would not fit the 32-bit RIFF size fields.
std::vector<std::uint8_t> encodeWav24(const std::vector<float>& samples);
} // namespace selvaneamp::device
