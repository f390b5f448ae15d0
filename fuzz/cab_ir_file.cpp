// Hostile impulse-response files: decoding, derivation at several host rates with every kind of
// shaping, and playing the result never crash, hang or grow without bound, and the output stays
// finite. Input: a control byte (host rate, weighting, fallback), a shaping byte and a value byte,
// then the file. With the top two control bits set, the bytes after the shaping describe a valid file
// of an extreme shape instead (rates from 8 to 768 kHz, up to exactly five seconds or one sample
// more), built here.
#include "cabinet/impulse/CabIr.h"
#include "support/ImpulseFiles.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

using selvaneamp::core::CabIr;
using selvaneamp::core::CabShaping;
using selvaneamp::test::SampleFormat;

namespace
{
constexpr std::array<double, 4> kHostRates{44100.0, 48000.0, 96000.0, 192000.0};
constexpr std::array<std::uint32_t, 11> kFileRates{8000,  11025,  22050,  44100,  48000, 88200,
                                                   96000, 192000, 384000, 705600, 768000};
constexpr std::array<int, 8> kSlopes{6, 12, 18, 24, 48, 7, 0, -1};
constexpr std::uint32_t kLongestFullRate = 96000;
constexpr int kBlock = 256;
constexpr int kBlocks = 8;

CabIr& slot(std::size_t index)
{
    static std::array<CabIr, kHostRates.size()> slots;
    return slots[index];
}

CabShaping shapingOf(std::uint8_t bits, std::uint8_t value)
{
    CabShaping s;
    s.trimOn = (bits & 0x01) != 0;
    s.trim = static_cast<float>(value) / 255.0f;
    s.hpfOn = (bits & 0x02) != 0;
    s.hpfHz = static_cast<float>(value) * 40.0f;
    s.hpfSlope = kSlopes[(bits >> 2) & 7];
    s.lpfOn = (bits & 0x20) != 0;
    s.lpfHz = 500.0f + static_cast<float>(value) * 400.0f;
    s.lpfSlope = kSlopes[(bits >> 4) & 7];
    s.invert = (bits & 0x80) != 0;
    return s;
}

// d[0] rate, d[1] length, d[2] channels, d[3] sample format and container; the rest are samples.
std::vector<std::uint8_t> extremeFile(const std::uint8_t* d, std::size_t n)
{
    const auto rate = kFileRates[d[0] % kFileRates.size()];
    // Five seconds above 96 kHz derive for longer than a fuzz run may take under instrumentation:
    // those run as half a second (the unit tests play the full length).
    const std::size_t longest = rate > kLongestFullRate ? rate / 2 : std::size_t(rate) * 5;
    const std::size_t frames = d[1] % 8 == 0   ? longest
                               : d[1] % 8 == 1 ? std::size_t(rate) * 5 + 1
                               : d[1] % 8 == 2 ? 1
                                               : 64 + std::size_t(d[1]) * 97;
    const std::size_t channels = 1 + d[2] % 3;
    const auto format = static_cast<SampleFormat>(d[3] % 6);
    const int container = (d[3] / 6) % 3;
    std::vector<std::vector<float>> samples(channels, std::vector<float>(frames));
    const std::size_t body = n > 4 ? n - 4 : 0;
    const float decay = std::exp(-8.0f / static_cast<float>(frames));
    for (std::size_t c = 0; c < channels; ++c)
    {
        float envelope = 1.0f / 128.0f;
        for (std::size_t i = 0; i < frames; ++i, envelope *= decay)
        {
            const auto byte = body > 0 ? d[4 + (i * channels + c) % body] : std::uint8_t(0x40);
            samples[c][i] = static_cast<float>(static_cast<std::int8_t>(byte)) * envelope;
        }
    }
    if (container == 0 || format == SampleFormat::float64)
        return selvaneamp::test::wavFile(samples, rate, format);
    const bool aifc = container == 2 || format == SampleFormat::float32;
    return selvaneamp::test::aiffFile(samples, rate, format, aifc);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const std::uint8_t control = data[0];
    CabIr& cab = slot(control % kHostRates.size());
    // The shaping goes in while the slot is empty, so it derives only this input's impulse.
    cab.prepare(kHostRates[control % kHostRates.size()], kBlock, 2);
    cab.setBassWeighting((control & 0x04) != 0);
    cab.setShaping(shapingOf(data[1], data[2]));

    const std::uint8_t* file = data + 3;
    std::size_t fileSize = size - 3;
    std::vector<std::uint8_t> built;
    if ((control & 0xc0) == 0xc0 && fileSize >= 4)
    {
        built = extremeFile(file, fileSize);
        file = built.data();
        fileSize = built.size();
    }

    if (auto reader = CabIr::decodeFile(file, fileSize))
    {
        std::vector<float> first(static_cast<std::size_t>(std::min<long long>(reader->lengthInSamples, 4096)));
        float* channel[1] = {first.data()};
        reader->read(channel, 1, 0, static_cast<int>(first.size()));
    }
    if (! cab.loadFromMemory(file, fileSize) && (control & 0x08) != 0)
        cab.useDefault();
    if (! cab.waitUntilInstalled(60.0))
        __builtin_trap();

    std::vector<float> left(kBlock), right(kBlock);
    float* p[2] = {left.data(), right.data()};
    for (int b = 0; b < kBlocks; ++b)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            left[static_cast<std::size_t>(i)] = static_cast<float>(data[static_cast<std::size_t>(i) % size]) / 512.0f;
            right[static_cast<std::size_t>(i)] = -left[static_cast<std::size_t>(i)];
        }
        if ((control & 0x10) != 0 && b >= kBlocks / 2)
            cab.flush(kBlock);
        else
            cab.process(p, (control & 0x20) != 0 ? 1 : 2, kBlock, true);
        for (const float y : left)
            if (! std::isfinite(y))
                __builtin_trap();
    }
    return 0;
}
