/*
 * Walks the chunks of a RIFF WAVE image in memory and, if it holds 64-bit float samples, wraps the
 * sample data in a reader that converts to 32-bit float on demand. The factory does all the
 * parsing and bounds checks once; the constructor and the read method rely on the frame and
 * channel counts it worked out.
 */
#include "cabinet/impulse/WavFloat64Reader.h"

#include <cstring>

namespace selvaneamp::core
{
namespace
{
constexpr int kFormatFloat = 3;
constexpr int kFormatExtensible = 0xfffe;
constexpr unsigned int kBitsPerSample = 64;
constexpr std::size_t kBytesPerSample = 8;

// Built byte by byte, so neither the alignment of the pointer nor the host's byte order matters.
std::uint32_t le32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

unsigned int le16(const unsigned char* p)
{
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}

bool isId(const unsigned char* p, const char* id)
{
    return std::memcmp(p, id, 4) == 0;
}

double readDouble(const unsigned char* p)
{
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | p[i];
    double value;
    // Copying the bits avoids reading an integer object through a double pointer.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
} // namespace

WavFloat64Reader::WavFloat64Reader(const unsigned char* data, std::size_t frames, unsigned int numChans, double rate)
    : juce::AudioFormatReader(nullptr, "WAV file"), samples(data)
{
    sampleRate = rate;
    bitsPerSample = kBitsPerSample;
    lengthInSamples = static_cast<juce::int64>(frames);
    numChannels = numChans;
    usesFloatingPointData = true;
}

std::unique_ptr<juce::AudioFormatReader> WavFloat64Reader::create(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (bytes == nullptr || size < 12 || ! isId(bytes, "RIFF") || ! isId(bytes + 8, "WAVE"))
        return nullptr;

    unsigned int channels = 0;
    double rate = 0.0;
    bool isFloat64 = false;
    std::size_t pos = 12;
    while (pos + 8 <= size)
    {
        const unsigned char* header = bytes + pos;
        const std::size_t length = le32(header + 4);
        const std::size_t body = pos + 8;
        // The loop condition guarantees that the chunk header fits, so this cannot wrap below
        // zero.
        const std::size_t available = size - body;
        if (isId(header, "fmt "))
        {
            // Fields up to offset 15 are read below, hence the 16-byte minimum.
            if (length < 16 || length > available)
                return nullptr;
            const unsigned char* fmt = bytes + body;
            auto format = le16(fmt);
            if (format == kFormatExtensible && length >= 40)
                format = le16(fmt + 24); // the first two bytes of the sub-format id
            channels = le16(fmt + 2);
            rate = static_cast<double>(le32(fmt + 4));
            isFloat64 = format == kFormatFloat && le16(fmt + 14) == kBitsPerSample;
        }
        else if (isId(header, "data"))
        {
            // The format chunk must come before the data, because the frame size depends on it.
            if (! isFloat64 || channels == 0)
                return nullptr;
            // A data chunk cut short by the end of the file still yields its whole frames: 100
            // available bytes in stereo give 100 / 16 = 6 frames.
            const std::size_t frames = std::min(length, available) / (kBytesPerSample * channels);
            return std::unique_ptr<juce::AudioFormatReader>(new WavFloat64Reader(bytes + body, frames, channels, rate));
        }
        if (length > available)
            return nullptr;
        // Chunks are padded to an even length: a 5-byte body moves the position on by 8 + 5 + 1 =
        // 14.
        pos = body + length + (length & 1);
    }
    return nullptr;
}

bool WavFloat64Reader::readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                   juce::int64 startSampleInFile, int numSamples)
{
    const auto frameBytes = kBytesPerSample * numChannels;
    for (int c = 0; c < numDestChannels; ++c)
    {
        // The base class passes int pointers, but with usesFloatingPointData set the buffers hold
        // floats.
        auto* dest = reinterpret_cast<float*>(destChannels[c]);
        if (dest == nullptr)
            continue;
        dest += startOffsetInDestBuffer;
        for (int i = 0; i < numSamples; ++i)
        {
            const auto frame = startSampleInFile + i;
            // Frames past the end and channels the file lacks are filled with silence, so the
            // caller's buffer is written in full.
            dest[i] = frame < lengthInSamples && static_cast<unsigned int>(c) < numChannels
                          ? static_cast<float>(readDouble(samples + static_cast<std::size_t>(frame) * frameBytes +
                                                          static_cast<std::size_t>(c) * kBytesPerSample))
                          : 0.0f;
        }
    }
    return true;
}
} // namespace selvaneamp::core
