/*
 * Checks that float samples become a complete 24-bit mono WAV file at 48 kHz, held in memory.
 * Expected files are put together byte by byte from a header and sample bytes, so sizes, padding,
 * clamping and rounding are pinned exactly. A last test has JUCE decode the result, as an
 * independent reader of the same format.
 */
#include "foundation/WavEncoder.h"

#include "support/Signals.h"

#include <cmath>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <limits>

using selvaneamp::device::encodeWav24;

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Builds the 44 bytes before the samples. riffSize counts all that follows its own field, so it is
// 36 plus the data and any pad byte; dataSize leaves the pad out.
Bytes header(std::uint32_t riffSize, std::uint32_t dataSize)
{
    const auto le = [](std::uint32_t v) -> Bytes
    {
        return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                static_cast<std::uint8_t>(v >> 24)};
    };
    Bytes h{'R', 'I', 'F', 'F'};
    // The format block in order: PCM (1), one channel, 0xbb80 = 48000 Hz, 0x023280 = 144000 bytes
    // per second, 3 bytes per frame, 24 bits.
    for (const auto& part :
         {le(riffSize), Bytes{'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}, le(16),
          Bytes{1, 0, 1, 0, 0x80, 0xbb, 0, 0, 0x80, 0x32, 0x02, 0, 3, 0, 24, 0, 'd', 'a', 't', 'a'}, le(dataSize)})
        h.insert(h.end(), part.begin(), part.end());
    return h;
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
} // namespace

TEST(WavEncoder, HeaderLengthsAndPadByte)
{
    EXPECT_EQ(encodeWav24({}), header(36, 0));
    // One sample is 3 bytes, so a zero byte follows: the RIFF size is 36 + 3 + 1 = 40 while the
    // data size stays 3. 0.5 scales to 4194304 = 0x400000, low byte first.
    EXPECT_EQ(encodeWav24({0.5f}), concat(header(40, 3), {0x00, 0x00, 0x40, 0x00})); // pad to even
    EXPECT_EQ(encodeWav24({0.5f, -0.5f}), concat(header(42, 6), {0x00, 0x00, 0x40, 0x00, 0x00, 0xc0}));
}

TEST(WavEncoder, SamplesClampAndRound)
{
    constexpr float lsb = 1.0f / 8388608.0f;
    // The range is lopsided: -1.0 scales to -8388608, which fits, but 1.0 scales to 8388608, one
    // above the maximum, and must clamp to 0x7fffff.
    const struct
    {
        float sample;
        std::uint8_t bytes[3];
    } cases[] = {
        {2.0f, {0xff, 0xff, 0x7f}},
        {1.0f, {0xff, 0xff, 0x7f}},
        {1.0f - lsb, {0xff, 0xff, 0x7f}},
        {std::numeric_limits<float>::infinity(), {0xff, 0xff, 0x7f}},
        {-1.0f, {0x00, 0x00, 0x80}},
        {-2.0f, {0x00, 0x00, 0x80}},
        {-std::numeric_limits<float>::infinity(), {0x00, 0x00, 0x80}},
        {0.5f, {0x00, 0x00, 0x40}},
        {-0.5f, {0x00, 0x00, 0xc0}},
        {0.0f, {0x00, 0x00, 0x00}},
        {lsb, {0x01, 0x00, 0x00}},
        {0.5f * lsb, {0x01, 0x00, 0x00}},  // halves round away from zero
        {-0.5f * lsb, {0xff, 0xff, 0xff}}, // -1
        {0.49f * lsb, {0x00, 0x00, 0x00}},
        {2.5f * lsb, {0x03, 0x00, 0x00}},
        {std::numeric_limits<float>::quiet_NaN(), {0x00, 0x00, 0x00}}, // silence
    };
    for (const auto& c : cases)
    {
        const auto file = encodeWav24({c.sample});
        // 44 header bytes, 3 sample bytes and 1 pad byte.
        ASSERT_EQ(file.size(), 48u);
        EXPECT_EQ(Bytes(file.begin() + 44, file.begin() + 47), Bytes(c.bytes, c.bytes + 3)) << c.sample;
    }
}

TEST(WavEncoder, JuceReadsTheFileBack)
{
    // 1001 samples take 3003 bytes and need the pad byte; 1000 take 3000 and do not.
    for (const int count : {1001, 1000})
    {
        const auto samples = selvaneamp::test::noise(count, static_cast<unsigned>(count));
        const auto bytes = encodeWav24(samples);

        juce::WavAudioFormat format;
        // The stream refers to bytes without copying them, so bytes must outlive the reader. The
        // reader owns the stream, and the final true deletes it if no reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader(
            format.createReaderFor(new juce::MemoryInputStream(bytes.data(), bytes.size(), false), true));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->sampleRate, 48000.0);
        EXPECT_EQ(reader->numChannels, 1u);
        EXPECT_EQ(reader->bitsPerSample, 24u);
        EXPECT_FALSE(reader->usesFloatingPointData);
        ASSERT_EQ(reader->lengthInSamples, count);

        juce::AudioBuffer<float> decoded(1, count);
        ASSERT_TRUE(reader->read(&decoded, 0, count, 0, true, false));
        // Rounding to the nearest step is off by at most half a step of 1/8388608; the 1e-9 allows
        // for float arithmetic.
        for (int i = 0; i < count; ++i)
            ASSERT_NEAR(decoded.getSample(0, i), samples[static_cast<std::size_t>(i)], 0.5 / 8388608.0 + 1e-9) << i;
    }
}
