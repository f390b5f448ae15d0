/*
 * Checks which impulse files CabIr::decodeFile accepts and which samples come out, using stored
 * fixtures and WAV or AIFF bytes built in memory. decodeFile returns a reader, or null for a
 * refusal: accepted() reduces a file to that one answer, while firstChannel() reads the samples
 * out for comparison. The last test goes through a prepared CabIr instead. Loading is asynchronous
 * there, so waitUntilInstalled must succeed before runningImpulse shows the new impulse.
 */
#include "cabinet/impulse/CabIr.h"
#include "support/CabIrFixture.h"

#include <gtest/gtest.h>

using selvaneamp::core::CabIr;
using selvaneamp::test::aiffFile;
using selvaneamp::test::SampleFormat;
using selvaneamp::test::wavFile;

namespace
{
// bytes is a whole file image of size bytes. left is the expected first channel and must hold at
// least kFixtureFrames values, since the comparison indexes it that far.
struct ImpulseFixture
{
    const char* name;
    const unsigned char* bytes;
    std::size_t size;
    int channels;
    double rate;
    const float* left;
};
#include "ImpulseFixtures.inc"
constexpr int kFixtureFrames = 24;

std::vector<float> firstChannel(juce::AudioFormatReader& reader)
{
    // Prefilled with 123, far outside the usual sample range, so frames the reader leaves
    // unwritten show up as mismatches instead of passing for silence.
    std::vector<float> samples(static_cast<std::size_t>(reader.lengthInSamples), 123.0f);
    float* channel[1] = {samples.data()};
    EXPECT_TRUE(reader.read(channel, 1, 0, static_cast<int>(samples.size())));
    return samples;
}

// A sine of amplitude 0.5 that advances 0.01 radian per sample: it starts at 0, sample 1 is about
// 0.005, and a full cycle takes about 628 samples.
std::vector<float> ramp(std::size_t length)
{
    std::vector<float> v(length);
    for (std::size_t i = 0; i < length; ++i)
        v[i] = 0.5f * static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    return v;
}

bool accepted(const std::vector<std::uint8_t>& file)
{
    return CabIr::decodeFile(file.data(), file.size()) != nullptr;
}

// A chunk inserted at a byte offset (36: just before the sample data of a plain WAV).
std::vector<std::uint8_t> withChunk(std::vector<std::uint8_t> file, std::size_t at, const char* id,
                                    std::uint32_t declaredLength, std::size_t actualLength)
{
    // The header is the four characters of id and a little-endian length, so 10 becomes 0A 00 00
    // 00. Declared and actual length are separate so that a chunk can claim more bytes than it
    // brings. No pad byte is added, so actualLength should be even to keep later chunks aligned.
    std::vector<std::uint8_t> chunk(id, id + 4);
    for (int i = 0; i < 4; ++i)
        chunk.push_back(static_cast<std::uint8_t>(declaredLength >> (8 * i)));
    chunk.resize(chunk.size() + actualLength, 0);
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
    return file;
}
// 12 bytes of RIFF header plus a 24-byte format chunk: 8 of chunk header and 16 of fields.
constexpr std::size_t kBeforeData = 36;
} // namespace

TEST(CabIrDecode, EveryFormatDecodesAsPythonsReadersDo)
{
    for (const auto& f : kImpulseFixtures)
    {
        SCOPED_TRACE(f.name);
        auto reader = CabIr::decodeFile(f.bytes, f.size);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(static_cast<int>(reader->numChannels), f.channels);
        EXPECT_EQ(reader->sampleRate, f.rate);
        // Fatal on a mismatch, because the loop below indexes decoded up to kFixtureFrames.
        ASSERT_EQ(reader->lengthInSamples, kFixtureFrames);
        const auto decoded = firstChannel(*reader);
        for (int i = 0; i < kFixtureFrames; ++i)
            EXPECT_NEAR(decoded[static_cast<std::size_t>(i)], f.left[i], 1.2e-7) << i; // float rounding only
    }
}

TEST(CabIrDecode, RatesAndLengthsAtTheLimits)
{
    struct Case
    {
        const char* name;
        std::uint32_t rate;
        std::size_t frames;
        bool accepted;
    };
    // Both ends of each range are accepted. The frame limit follows the file's own rate: 5 * 8000
    // = 40000 and 5 * 768000 = 3840000.
    const Case cases[] = {
        {"lowest rate", 8000, 16, true},
        {"below the lowest rate", 7999, 16, false},
        {"highest rate", 768000, 16, true},
        {"above the highest rate", 768001, 16, false},
        {"five seconds at 8 kHz", 8000, 40000, true},
        {"five seconds and a sample at 8 kHz", 8000, 40001, false},
        {"five seconds at 768 kHz", 768000, 3840000, true},
        {"five seconds and a sample at 768 kHz", 768000, 3840001, false},
        {"one sample", 44100, 1, true},
        {"no samples", 44100, 0, false},
    };
    for (const auto& c : cases)
    {
        const auto samples = ramp(c.frames);
        EXPECT_EQ(accepted(wavFile({samples}, c.rate, SampleFormat::pcm16)), c.accepted) << c.name << " (WAV)";
        EXPECT_EQ(accepted(aiffFile({samples}, c.rate, SampleFormat::pcm16, false)), c.accepted) << c.name << " (AIFF)";
    }
}

TEST(CabIrDecode, MalformedFilesAreRefused)
{
    const auto good = wavFile({ramp(64)}, 48000, SampleFormat::pcm16);
    ASSERT_TRUE(accepted(good));
    auto floatOf16Bits = good;
    floatOf16Bits[20] = 3; // format tag: float samples of 16 bits
    auto noChannels = good;
    // Byte 22 is the low byte of the 16-bit channel count. The file is mono, so the high byte is
    // already 0 and the count becomes 0.
    noChannels[22] = 0;
    auto truncatedData = good;
    // 64 frames of 2 bytes make 128 bytes of sample data; 88 remain, which is 44 frames.
    truncatedData.resize(good.size() - 40); // the sample data may be cut short: the rest reads as silence
    // 300 has to stay above CabIr::kMaxFileChannels for the refusal to test that limit; the next
    // vector sits exactly on it and is accepted.
    const std::vector<std::vector<float>> manyChannels(300, ramp(8));
    const std::vector<std::vector<float>> mostChannels(CabIr::kMaxFileChannels, ramp(8));

    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"empty", {}, false},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'c', 'a', 'b', 'i', 'n', 'e', 't'}, false},
        {"cut inside the format chunk", std::vector<std::uint8_t>(good.begin(), good.begin() + 30), false},
        {"float samples of 16 bits", floatOf16Bits, false},
        {"no channels", noChannels, false},
        {"truncated sample data", truncatedData, true},
        {"metadata chunk that fits", withChunk(good, kBeforeData, "bext", 10, 10), true},
        // The decoder would allocate what the chunk declares: the file ends before it.
        {"metadata chunk longer than the file before the samples",
         withChunk(good, kBeforeData, "bext", 0x7ffffff0u, 10), false},
        {"metadata chunk longer than the file after the samples", withChunk(good, good.size(), "bext", 0x7ffffff0u, 10),
         true},
        {"unknown chunk longer than the file", withChunk(good, kBeforeData, "junk", 0xfffffff0u, 10), false},
        {"300 channels", wavFile(manyChannels, 48000, SampleFormat::pcm32), false},
        {"most channels", wavFile(mostChannels, 48000, SampleFormat::float64), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accepted(c.bytes), c.accepted) << c.name;
    // A null pointer is refused even when the size beside it is not zero.
    EXPECT_EQ(CabIr::decodeFile(nullptr, 10), nullptr);

    // Five seconds declared, a thousand bytes held: the impulse is what the bytes can hold.
    auto cut = wavFile({ramp(40000)}, 8000, SampleFormat::pcm16);
    cut.resize(1000);
    const auto reader = CabIr::decodeFile(cut.data(), cut.size());
    ASSERT_NE(reader, nullptr);
    // 1000 bytes at 2 bytes per frame give 500, with the header bytes counted in; the data after a
    // 44-byte header alone would give 478.
    EXPECT_EQ(reader->lengthInSamples, 500);
}

TEST(CabIrDecode, TheImpulseIsTheFirstChannelAndARefusalChangesNothing)
{
    CabIr cab;
    ASSERT_TRUE(cab.prepare(48000.0, 256, 2));
    // Left: one pulse; right: a long ramp that would give a long impulse.
    std::vector<float> left(4800, 0.0f);
    left[100] = 0.5f;
    const auto stereo = wavFile({left, ramp(4800)}, 48000, SampleFormat::float32);
    ASSERT_TRUE(cab.loadFromMemory(stereo.data(), stereo.size()));
    ASSERT_TRUE(cab.waitUntilInstalled(selvaneamp::test::kInstallTimeoutSeconds));
    const auto running = cab.runningImpulse();
    // Only sample 100 of the left channel is non-zero, so stripping the silence on both sides
    // leaves one sample. A longer impulse would mean that the right channel had been used.
    ASSERT_EQ(running.size(), 1u);
    EXPECT_NEAR(running[0], 1.0f, 1e-6f); // a single pulse has a flat spectrum: brought to 1

    const std::vector<float> silence(16, 0.0f);
    // One file for each kind of refusal: no bytes, too low a rate, one frame over five seconds,
    // and a chunk that claims more than the file holds. The data() of the empty vector may be
    // null.
    const std::vector<std::uint8_t> refused[] = {
        {},
        wavFile({silence}, 7999, SampleFormat::pcm16),
        wavFile({ramp(40001)}, 8000, SampleFormat::pcm16),
        withChunk(wavFile({silence}, 48000, SampleFormat::pcm16), kBeforeData, "LIST", 0x7ffffff0u, 4),
    };
    for (const auto& file : refused)
    {
        EXPECT_FALSE(cab.loadFromMemory(file.data(), file.size()));
        EXPECT_TRUE(cab.waitUntilInstalled(0.0)); // nothing was asked of the worker
        EXPECT_EQ(cab.runningImpulse(), running);
    }
}
