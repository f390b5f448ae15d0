/*
 * Encodes float samples as complete WAV or AIFF files in a byte vector that grows at its end.
 * Because no size is patched in afterwards, wavFile and aiffFile work out their chunk sizes before
 * the first tag, and the writes that follow must add up to them. The detail helpers are told the
 * byte order: little-endian for WAV, big-endian for AIFF. Channels are interleaved frame by frame,
 * and an odd data chunk gets a pad byte.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Impulse-response files made in memory (WAV and AIFF of any channel count, rate and sample format)
// for the tests, the fuzz seeds and the benchmarks.
namespace selvaneamp::test
{
enum class SampleFormat
{
    pcm8,
    pcm16,
    pcm24,
    pcm32,
    float32,
    float64
};

inline int bytesPerSample(SampleFormat f)
{
    switch (f)
    {
    case SampleFormat::pcm8:
        return 1;
    case SampleFormat::pcm16:
        return 2;
    case SampleFormat::pcm24:
        return 3;
    case SampleFormat::pcm32:
        return 4;
    case SampleFormat::float32:
        return 4;
    case SampleFormat::float64:
        return 8;
    }
    // Reached just for a value outside the enumeration.
    return 2;
}

namespace detail
{
inline void put(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes, bool bigEndian)
{
    // Emits the low bytes of v: 0x0102 in two bytes becomes 02 01, or 01 02 when bigEndian; higher
    // bits are dropped.
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * (bigEndian ? bytes - 1 - i : i))));
}

inline void tag(std::vector<std::uint8_t>& out, const char* id)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(id[i]));
}

// One sample in the file's byte order; integers are scaled by 2^(bits-1) and clamped.
inline void sample(std::vector<std::uint8_t>& out, float x, SampleFormat f, bool bigEndian)
{
    const int bytes = bytesPerSample(f);
    if (f == SampleFormat::float32)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &x, 4);
        put(out, bits, 4, bigEndian);
        return;
    }
    if (f == SampleFormat::float64)
    {
        const double d = x;
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        put(out, bits, 8, bigEndian);
        return;
    }
    const double full = std::ldexp(1.0, 8 * bytes - 1);
    // With pcm16, full is 32768: 0.5 gives 16384 and -1.0 gives -32768, while 1.0 would be 32768
    // and is held at 32767.
    const double code = std::clamp(std::round(static_cast<double>(x) * full), -full, full - 1.0);
    auto value = static_cast<std::int64_t>(code);
    if (f == SampleFormat::pcm8 && ! bigEndian)
        value += 128; // 8-bit WAV is unsigned
    // The unsigned cast keeps two's complement, so -1 in two bytes is ff ff.
    put(out, static_cast<std::uint64_t>(value), bytes, bigEndian);
}

// The 80-bit extended float of an AIFF rate.
inline void extended(std::vector<std::uint8_t>& out, double rate)
{
    int exponent = 0;
    const double mantissa = std::frexp(rate, &exponent); // rate = mantissa * 2^exponent, 0.5 <= m < 1
    // 48000 is 0.732421875 * 2^16, so the exponent field is 16383 + 16 - 1 = 16398 (0x400e). One
    // is taken off because the format counts its mantissa from 1 to 2, with the leading 1 stored
    // as the top bit: here bb 80 and six zero bytes.
    put(out, static_cast<std::uint64_t>(16383 + exponent - 1), 2, true);
    put(out, static_cast<std::uint64_t>(std::ldexp(mantissa, 64)), 8, true);
}
} // namespace detail

// channels[c][i]; every channel as long as the first. frames overrides the declared length (data
// is then padded with zeros or cut).
inline std::vector<std::uint8_t> wavFile(const std::vector<std::vector<float>>& channels, std::uint32_t rate,
                                         SampleFormat format, long long frames = -1)
{
    using namespace detail;
    const auto numChannels = static_cast<int>(channels.size());
    // frames 0 gives an empty data chunk; a negative value takes the first channel's length.
    const auto length = frames >= 0 ? static_cast<std::size_t>(frames) : channels.empty() ? 0 : channels[0].size();
    const int bytes = bytesPerSample(format);
    const bool isFloat = format == SampleFormat::float32 || format == SampleFormat::float64;
    const std::uint64_t dataBytes = std::uint64_t(length) * std::uint64_t(numChannels) * std::uint64_t(bytes);
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(dataBytes) + 64);
    tag(out, "RIFF");
    // 36 counts WAVE (4), the fmt chunk (24) and the data header (8). Three mono pcm24 samples are
    // 9 bytes, so 46 is stored with the pad byte, while the data chunk itself says 9.
    put(out, 36 + dataBytes + (dataBytes & 1), 4, false);
    tag(out, "WAVE");
    tag(out, "fmt ");
    put(out, 16, 4, false);
    // Format tag 3 is IEEE float, 1 is integer PCM.
    put(out, isFloat ? 3 : 1, 2, false);
    put(out, static_cast<std::uint64_t>(numChannels), 2, false);
    put(out, rate, 4, false);
    put(out, std::uint64_t(rate) * std::uint64_t(numChannels * bytes), 4, false);
    put(out, static_cast<std::uint64_t>(numChannels * bytes), 2, false);
    put(out, static_cast<std::uint64_t>(8 * bytes), 2, false);
    tag(out, "data");
    put(out, dataBytes, 4, false);
    for (std::size_t i = 0; i < length; ++i)
        for (const auto& ch : channels)
            sample(out, i < ch.size() ? ch[i] : 0.0f, format, false);
    if (dataBytes & 1)
        out.push_back(0);
    return out;
}

inline std::vector<std::uint8_t> monoWav(const std::vector<float>& samples, std::uint32_t rate,
                                         SampleFormat format = SampleFormat::float32)
{
    return wavFile({samples}, rate, format);
}

// AIFF with big-endian integers, or AIFF-C ("NONE" integers or "fl32" floats) when compressed is set.
inline std::vector<std::uint8_t> aiffFile(const std::vector<std::vector<float>>& channels, double rate,
                                          SampleFormat format, bool aifc)
{
    using namespace detail;
    const auto numChannels = static_cast<int>(channels.size());
    const auto length = channels.empty() ? 0 : channels[0].size();
    const int bytes = bytesPerSample(format);
    const std::uint64_t dataBytes = std::uint64_t(length) * std::uint64_t(numChannels) * std::uint64_t(bytes);
    const std::uint64_t commBytes = aifc ? 18 + 4 + 2 : 18; // compression id and an empty pascal name
    std::vector<std::uint8_t> out;
    tag(out, "FORM");
    const std::uint64_t fverBytes = aifc ? 12 : 0;
    // After the form type come FVER, COMM and SSND, whose 8 extra bytes are offset and block size.
    // Three mono pcm16 samples in plain AIFF give 4 + 8 + 18 + 8 + 8 + 6 = 52.
    put(out, 4 + fverBytes + 8 + commBytes + 8 + 8 + dataBytes + (dataBytes & 1), 4, true);
    tag(out, aifc ? "AIFC" : "AIFF");
    if (aifc)
    {
        tag(out, "FVER");
        put(out, 4, 4, true);
        put(out, 0xa2805140u, 4, true);
    }
    tag(out, "COMM");
    put(out, commBytes, 4, true);
    put(out, static_cast<std::uint64_t>(numChannels), 2, true);
    put(out, length, 4, true);
    put(out, static_cast<std::uint64_t>(8 * bytes), 2, true);
    extended(out, rate);
    if (aifc)
    {
        tag(out, format == SampleFormat::float32 ? "fl32" : "NONE");
        put(out, 0, 2, true);
    }
    tag(out, "SSND");
    put(out, 8 + dataBytes, 4, true);
    put(out, 0, 4, true);
    put(out, 0, 4, true);
    // No padding here, unlike wavFile: each channel must hold at least as many samples as the
    // first.
    for (std::size_t i = 0; i < length; ++i)
        for (const auto& ch : channels)
            sample(out, ch[i], format, true);
    if (dataBytes & 1)
        out.push_back(0);
    return out;
}
} // namespace selvaneamp::test
