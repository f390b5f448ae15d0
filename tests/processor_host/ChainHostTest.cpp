#include "HostSupport.h"
#include "support/LinearModel.h"
#include "support/Signals.h"

#include <cmath>
#include <deque>
#include <random>

// The chain through the built VST3: latency, bypass and a long run of random automation.
namespace
{
using namespace selvaneamp::test::host;

using Settings = std::vector<std::pair<const char*, float>>; // id, normalised value

using selvaneamp::test::impulse;
using selvaneamp::test::peakIndex;

// Channel 0 of the output of a mono signal fed to both inputs in blocks.
std::vector<float> play(juce::AudioPluginInstance& plugin, const std::vector<float>& x, int block)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    for (std::size_t s = 0; s < x.size(); s += static_cast<std::size_t>(block))
    {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), x.size() - s));
        buffer.setSize(2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, x.data() + s, n);
        plugin.processBlock(buffer, midi);
        out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
    }
    return out;
}

// The capture library of the plug-in, below the scratch home that main points HOME at.
juce::File devicesFolder()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Vashmoor/Amps/Guitar Amp/Devices");
}

// An identity capture at 48 kHz: its stage adds only the rate conversion of other host rates.
struct IdentityDevice
{
    IdentityDevice()
    {
        const auto bytes = selvaneamp::test::linearModel({1.0f});
        file.getParentDirectory().createDirectory();
        file.replaceWithData(bytes.data(), bytes.size());
    }
    ~IdentityDevice() { file.deleteFile(); }
    juce::File file = devicesFolder().getChildFile("identity.nam");
};

// Runs blocks and the message loop until the amplifier plays its model (the output moves).
bool waitForModel(juce::AudioPluginInstance& plugin, int block)
{
    const auto probe = std::vector<float>(static_cast<std::size_t>(block), 0.1f);
    for (int i = 0; i < 200; ++i)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        const auto out = play(plugin, probe, block);
        if (std::any_of(out.begin(), out.end(), [](float v) { return v != 0.0f; }))
            return true;
    }
    return false;
}
} // namespace

// The filtering stages that move an impulse's peak (cabinet, reverb) are taken out; the peak then
// comes out exactly the reported latency late, with the limiter, drive and a captured device in
// any state, at three host rates.
TEST(ChainHost, ImpulseComesOutTheReportedLatencyLate)
{
    const Settings quiet{{"cab_on", 0.0f}, {"reverb_mix", 0.0f}};
    const struct
    {
        const char* what;
        Settings settings;
        bool device;
    } cases[] = {
        {"defaults", {}, false},
        {"limiter off", {{"limiter_on", 0.0f}}, false},
        {"drive in the strip, off", {{"drive_present", 1.0f}, {"drive_on", 0.0f}}, false},
        {"drive in the strip, off, limiter off",
         {{"drive_present", 1.0f}, {"drive_on", 0.0f}, {"limiter_on", 0.0f}},
         false},
        {"a captured device", {}, true},
        {"a captured device, amplifier off, drive in but off",
         {{"preamp_on", 0.0f}, {"drive_present", 1.0f}, {"drive_on", 0.0f}},
         true},
    };
    constexpr int kBlock = 256;
    constexpr int kAt = 3000;
    for (const double rate : {44100.0, 48000.0, 96000.0})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(juce::String(rate) + " " + c.what);
            std::unique_ptr<IdentityDevice> device;
            if (c.device)
                device = std::make_unique<IdentityDevice>();
            auto plugin = loadPlugin(rate, kBlock);
            ASSERT_NE(plugin, nullptr);
            plugin->prepareToPlay(rate, kBlock);
            for (const auto& [id, value] : quiet)
                setNormalised(*plugin, id, value);
            for (const auto& [id, value] : c.settings)
                setNormalised(*plugin, id, value);
            settle(*plugin, kBlock);
            if (c.device)
                ASSERT_TRUE(waitForModel(*plugin, kBlock));
            // The host learns latency changes through the message loop.
            juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
            play(*plugin, std::vector<float>(static_cast<std::size_t>(rate), 0.0f), kBlock); // let tails die out
            const int latency = plugin->getLatencySamples();
            EXPECT_GT(latency, 0);
            const auto out = play(*plugin, impulse(16384, kAt, 0.25f), kBlock);
            EXPECT_EQ(peakIndex(out), static_cast<std::size_t>(kAt + latency));
            plugin->releaseResources();
        }
}

// Bypassed, the output is the input delayed by the reported latency, bit for bit, once the
// 15 ms crossfade has run.
TEST(ChainHost, BypassIsTheDelayedDryInput)
{
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(kRate, kBlock);
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    bypass->setValueNotifyingHost(1.0f);
    settle(*plugin);
    const int latency = plugin->getLatencySamples();
    std::mt19937 random(3);
    std::uniform_real_distribution<float> level(-0.5f, 0.5f);
    std::vector<float> x(48000);
    for (auto& v : x)
        v = level(random);
    const auto out = play(*plugin, x, kBlock);
    for (std::size_t i = 4800; i < x.size(); ++i)
        ASSERT_EQ(out[i], x[i - static_cast<std::size_t>(latency)]) << i;
    plugin->releaseResources();
}

// A minute of random automation of every parameter at random block sizes: nothing that is not
// a number, and with the limiter on nothing above the highest ceiling in play.
TEST(ChainHost, RandomAutomationStaysFiniteAndUnderTheCeiling)
{
    constexpr int kMaxBlock = 4096;
    auto plugin = loadPlugin(kRate, kMaxBlock);
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(kRate, kMaxBlock);
    auto& parameters = plugin->getParameters();
    ASSERT_EQ(parameters.size(), 90);
    auto* limiterOn = parameter(*plugin, "limiter_on");
    auto* ceiling = parameter(*plugin, "limiter_ceiling");
    auto* bypass = plugin->getBypassParameter();
    ASSERT_TRUE(limiterOn != nullptr && ceiling != nullptr && bypass != nullptr);

    std::mt19937 random(11);
    std::uniform_int_distribution<int> blockSize(1, kMaxBlock), which(0, parameters.size() - 1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), sample(-0.5f, 0.5f);
    juce::AudioBuffer<float> buffer(2, kMaxBlock);
    juce::MidiBuffer midi;
    // Samples since the limiter was last switched on or off, or the bypass moved; the check waits
    // for the ramps and the latency after either.
    const auto settleSamples = static_cast<long>(kRate * 0.1);
    long sinceSwitch = 0;
    // The limiter glides down to a lower ceiling: what it must keep to is the highest one set
    // within the last second.
    std::deque<std::pair<long, float>> ceilings;
    long done = 0, checked = 0;
    while (done < static_cast<long>(kRate * 60.0))
    {
        for (int k = 0; k < 4; ++k)
        {
            auto* p = parameters[which(random)];
            const float before = p->getValue();
            p->setValueNotifyingHost(unit(random));
            if ((p == limiterOn || p == bypass) && (before > 0.5f) != (p->getValue() > 0.5f))
                sinceSwitch = 0;
        }
        ceilings.emplace_back(
            done, juce::Decibels::decibelsToGain(ceiling->getText(ceiling->getValue(), 16).getFloatValue()));
        while (ceilings.size() > 1 && ceilings[1].first <= done - static_cast<long>(kRate))
            ceilings.pop_front();
        float highestCeiling = 0.0f;
        for (const auto& entry : ceilings)
            highestCeiling = std::max(highestCeiling, entry.second);
        const int n = blockSize(random);
        buffer.setSize(2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample(c, i, sample(random));
        plugin->processBlock(buffer, midi);
        const bool limited = limiterOn->getValue() > 0.5f && bypass->getValue() < 0.5f && sinceSwitch > settleSamples;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                const float v = buffer.getSample(c, i);
                ASSERT_TRUE(std::isfinite(v)) << "at " << done + i;
                if (limited)
                    ASSERT_LE(std::abs(v), highestCeiling) << "at " << done + i;
            }
        checked += limited ? n : 0;
        done += n;
        sinceSwitch += n;
    }
    EXPECT_GT(checked, done / 10); // the check must have had work to do
    plugin->releaseResources();
}
