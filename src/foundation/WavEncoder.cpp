/*
 * Builds a WAV file in one byte vector: a size check, the header, the packed samples, a pad byte
 * if needed, and last the RIFF length, patched in once the end is known. The put helpers append,
 * so the order of the calls is the file layout. Bytes are taken out by shifts, which makes the
 * output little-endian on any host.
 */
#include "foundation/WavEncoder.h"

#include <cmath>
#include <limits>

namespace selvaneamp::device
{
namespace
{
constexpr std::uint32_t kSampleRate = 48000;
constexpr std::uint16_t kBytesPerFrame = 3;
constexpr std::uint16_t kBitsPerSample = 24;
constexpr std::size_t kHeaderBytes = 44;
constexpr double kFullScale = 8388608.0;              // 2^23
constexpr double kHighestSample = 0.9999998807907104; // (2^23 - 1) / 2^23

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void putTag(std::vector<std::uint8_t>& out, const char (&tag)[5])
{
    out.insert(out.end(), tag, tag + 4);
}

std::int32_t toPcm24(float sample)
{
    // NaN fails both range comparisons below, so it has to be caught before them.
    double x = sample;
    if (std::isnan(x))
        return 0;
    if (x < -1.0)
        x = -1.0;
    else if (x > kHighestSample)
        x = kHighestSample;
    // 1.0 was clamped first and gives 8388607, 0.5 gives 4194304 and -1.0 gives -8388608.
    return static_cast<std::int32_t>(std::lround(x * kFullScale));
}
} // namespace

std::vector<std::uint8_t> encodeWav24(const std::vector<float>& samples)
{
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(samples.size()) * kBytesPerFrame;
    // RIFF chunks start at even offsets. One sample makes 3 data bytes and 1 pad byte: 48 bytes in
    // all, with 3 in the data field and 40 in the RIFF field.
    const std::uint64_t pad = dataBytes & 1;
    const std::uint64_t fileBytes = kHeaderBytes + dataBytes + pad;
    if (fileBytes - 8 > std::numeric_limits<std::uint32_t>::max())
        return {};

    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(fileBytes));
    putTag(out, "RIFF");
    put32(out, 0); // file length - 8, patched below
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, kSampleRate);
    put32(out, kSampleRate * kBytesPerFrame);
    put16(out, kBytesPerFrame);
    put16(out, kBitsPerSample);
    putTag(out, "data");
    put32(out, static_cast<std::uint32_t>(dataBytes));
    for (const float s : samples)
    {
        // The unsigned cast keeps the two's complement bits, so -1 is written as FF FF FF.
        const auto v = static_cast<std::uint32_t>(toPcm24(s));
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v >> 16));
    }
    if (pad != 0)
        out.push_back(0);

    const auto riffSize = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(riffSize >> (8 * i));
    return out;
}
} // namespace selvaneamp::device
