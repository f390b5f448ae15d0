#include "ProcessorTestSupport.h"
#include "dsp/PassFilter.h"
#include "foundation/RealFft.h"
#include "processor/GuitarProduct.h"
#include "support/LinearModel.h"
#include "support/MessagePump.h"
#include "support/NamReference.h"
#include "support/RigPackWriter.h"
#include "support/Signals.h"

#include <cmath>
#include <numbers>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Power per third-octave band from 80 Hz to 12.5 kHz, Welch-averaged over Hann frames, in dB.
std::vector<double> thirdOctaveBandsDb(const std::vector<float>& x)
{
    constexpr int kSize = 4096;
    vantrel::dsp::RealFft fft;
    fft.prepare(kSize);
    std::vector<float> frame(kSize), spectrum(kSize);
    std::vector<double> power(kSize / 2 + 1, 0.0);
    for (std::size_t start = 0; start + kSize <= x.size(); start += kSize / 2)
    {
        for (int i = 0; i < kSize; ++i)
            frame[static_cast<std::size_t>(i)] =
                x[start + static_cast<std::size_t>(i)] *
                static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kSize));
        fft.forward(frame.data(), spectrum.data());
        for (int k = 1; k < kSize / 2; ++k)
            power[static_cast<std::size_t>(k)] +=
                double(spectrum[2 * k]) * spectrum[2 * k] + double(spectrum[2 * k + 1]) * spectrum[2 * k + 1];
    }
    std::vector<double> bands;
    for (double centre = 80.0; centre <= 12600.0; centre *= std::cbrt(2.0))
    {
        const double lo = centre / std::pow(2.0, 1.0 / 6.0), hi = centre * std::pow(2.0, 1.0 / 6.0);
        double sum = 0.0;
        for (int k = 1; k < kSize / 2; ++k)
        {
            const double hz = k * kRate / kSize;
            if (hz >= lo && hz < hi)
                sum += power[static_cast<std::size_t>(k)];
        }
        bands.push_back(10.0 * std::log10(sum + 1e-30));
    }
    return bands;
}

class ModelThroughChain : public ProcessorTest
{
protected:
    // A capture library of one rig pack holding the model; the processor plays it once loaded.
    std::unique_ptr<AmpProcessor> playing(const std::string& model,
                                          std::initializer_list<std::pair<const char*, float>> settings)
    {
        const auto pack = folders.devicesFolder().getChildFile("Test Amp");
        writeBytes(pack.getChildFile("amp.nam"), model);
        writeBytes(pack.getChildFile("rig.json"),
                   rigJson("test-amp", "Test Amp", "", R"({"kind":"nam","files":[{"file":"amp.nam"}]})"));
        auto processor = make(guitarProduct);
        const int index = processor->capturedBlock().findDevice("Test Amp");
        EXPECT_GE(index, 0);
        setParameter(*processor, "preamp_device", static_cast<float>(index));
        for (const auto& [id, value] : settings)
            setParameter(*processor, id, value);
        prepareProcessor(*processor, kRate, kBlock);
        // The model loads on the processor's pool and lands through the message loop.
        auto& block = processor->capturedBlock();
        EXPECT_TRUE(pumpMessagesUntil(
            [&]
            {
                processor->applyDeviceControls();
                render(*processor, {std::vector<float>(4800, 0.0f), std::vector<float>(4800, 0.0f)}, kBlock);
                return block.player.slotModel[0].load() + block.player.slotModel[1].load() != 0;
            }));
        render(*processor, {std::vector<float>(48000, 0.0f), std::vector<float>(48000, 0.0f)}, kBlock);
        return processor;
    }
};
} // namespace

// The shared input through the chain with every other stage neutral is the model alone (after the
// chain's fixed 50 Hz pre-filter) through the cabinet, delayed by the limiter row.
TEST_F(ModelThroughChain, PlaysTheModelThroughTheCabinet)
{
    const auto input = readSharedInput();
    if (input.empty())
        GTEST_SKIP() << "no shared input";
    const auto model = sharedModelText("wavenet.nam");
    auto processor = playing(model, {{"reverb_mix", 0.0f}, {"limiter_on", 0.0f}});
    const int latency = processor->getLatencySamples();
    ASSERT_EQ(latency, processor->limiterRow().latency()); // no model latency at 48 kHz
    const auto out = render(*processor, {input, input}, kBlock)[0];

    auto filtered = input;
    core::PassFilter preFilter;
    preFilter.prepare(kRate);
    for (std::size_t s = 0; s < filtered.size(); s += kBlock)
    {
        float* block[1] = {filtered.data() + s};
        preFilter.process(block, 1, static_cast<int>(std::min<std::size_t>(kBlock, filtered.size() - s)),
                          {true, 50.0, false, 4500.0});
    }
    const auto alone = modelAlone(model, filtered, kBlock);
    const auto cabinet = processor->cabinet().runningImpulse();
    const auto wet = directConvolution(alone, cabinet);

    std::vector<float> expected(input.size(), 0.0f), got(input.size() - static_cast<std::size_t>(latency));
    for (std::size_t i = 0; i < got.size(); ++i)
    {
        got[i] = out[i + static_cast<std::size_t>(latency)];
        expected[i] = static_cast<float>(wet[i]);
    }
    expected.resize(got.size());
    double error = 0.0, energy = 0.0;
    for (std::size_t i = 0; i < got.size(); ++i)
    {
        error += (double(got[i]) - expected[i]) * (double(got[i]) - expected[i]);
        energy += double(expected[i]) * expected[i];
    }
    ASSERT_GT(energy, 0.0);
    // Stated tolerance: the difference is 70 dB below the signal, and no third-octave band from
    // 80 Hz to 12.5 kHz differs by more than 0.02 dB (measured: -74.5 dB and 0.005 dB).
    EXPECT_LT(10.0 * std::log10(error / energy), -70.0);
    const auto a = thirdOctaveBandsDb(got), b = thirdOctaveBandsDb(expected);
    for (std::size_t k = 0; k < a.size(); ++k)
        EXPECT_NEAR(a[k], b[k], 0.02) << "band " << k;
}

// At the default settings the shared input comes out finite and within the limiter's ceiling.
TEST_F(ModelThroughChain, DefaultSettingsStayUnderTheCeiling)
{
    const auto input = readSharedInput();
    if (input.empty())
        GTEST_SKIP() << "no shared input";
    auto processor = playing(sharedModelText("wavenet_a1_standard.nam"), {});
    const auto out = render(*processor, {input, input}, kBlock);
    const float ceiling = juce::Decibels::decibelsToGain(-0.3f);
    float peak = 0.0f;
    for (const auto& channel : out)
        for (const float v : channel)
        {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::abs(v));
        }
    EXPECT_LE(peak, ceiling);
    EXPECT_GT(peak, 0.01f);
}

// The setup page's "pack_level_comp" switch: on, a model that states its loudness is levelled to
// -18 dB; off, it plays at its own level. A pass-through model of loudness -10 dB is 8 dB louder
// with the switch off, and a model that states no loudness is the same either way.
TEST_F(ModelThroughChain, PackLevelCompLevelsModelsThatStateTheirLoudness)
{
    const struct
    {
        std::optional<double> loudness;
        double offMinusOnDb;
    } cases[] = {{-10.0, 8.0}, {std::nullopt, 0.0}};
    for (const auto& c : cases)
    {
        const auto bytes = linearModel({1.0f}, 48000.0, c.loudness);
        auto processor = playing(std::string(bytes.begin(), bytes.end()), {{"reverb_mix", 0.0f}, {"limiter_on", 0.0f}});
        const auto input = sine(440.0, kRate, 48000, 0.05f);
        const auto levelDb = [&](bool on)
        {
            setParameter(*processor, "pack_level_comp", on ? 1.0f : 0.0f);
            render(*processor, {input, input}, kBlock); // settles the gate and the cabinet
            const auto out = render(*processor, {input, input}, kBlock)[0];
            return 20.0 * std::log10(rms(out, 4800));
        };
        const double on = levelDb(true), off = levelDb(false);
        EXPECT_NEAR(off - on, c.offMinusOnDb, 0.01) << (c.loudness ? "loudness -10 dB" : "no loudness");
        EXPECT_NEAR(levelDb(true), on, 0.01) << "switched back on";
    }
}
