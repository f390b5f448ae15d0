#include "ProcessorTestSupport.h"
#include "processor/GuitarProduct.h"
#include "support/LinearModel.h"
#include "support/MessagePump.h"
#include "support/NamReference.h"
#include "support/RigPackWriter.h"

#include <cmath>
#include <functional>
#include <numbers>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kBlocksPerTick = 3; // about the processor's 33 ms timer at 48 kHz

// A stepped level curve, flat at each position's level in dB.
std::string steppedCurve(const std::string& name, const std::string& reference, const std::string& defaultValue,
                         std::initializer_list<std::pair<const char*, int>> positions)
{
    std::string list;
    for (const auto& [value, db] : positions)
        list += std::string(list.empty() ? "" : ",") + R"({"value":")" + value + R"(","db":[)" + std::to_string(db) +
                "," + std::to_string(db) + "," + std::to_string(db) + "]}";
    return R"({"name":")" + name + R"(","placement":"post","reference":")" + reference + R"(","default":")" +
           defaultValue + R"(","grid":{"points":3},"positions":[)" + list + "]}";
}

// Five steps from 0 to 8 dB, flat at each step.
std::string sweptCurve()
{
    std::string list;
    for (int step = 0; step <= 4; ++step)
        list += std::string(step > 0 ? "," : "") + R"({"value":")" + std::to_string(step) + R"(","norm":)" +
                std::to_string(step / 4.0) + R"(,"db":[)" + std::to_string(2 * step) + "," + std::to_string(2 * step) +
                "," + std::to_string(2 * step) + "]}";
    return R"({"name":"Tone","placement":"post","sweep":4,"reference":"0","grid":{"points":3},"positions":[)" + list +
           "]}";
}

void addBlendParameters(const Product&, juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    layout.add(
        std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{"amp_blend_wet", 1}, "Blend", 0.0f, 1.0f, 1.0f));
    layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{"amp_blend_hz", 1}, "Blend Hz", 20.0f,
                                                           2000.0f, 150.0f));
}

// A bass product with the amp blend and its full-band crossover.
const Product kBlendBass = []
{
    Product p = kTestBass;
    p.addParameters = addBlendParameters;
    p.fullBandBlend = true;
    return p;
}();

// The processor as a host drives it: blocks of a steady 1 kHz tone, a timer tick about every
// 33 ms, and the messages the worker pool posted.
class DevicePump : public ProcessorTest
{
protected:
    void SetUp() override
    {
        if (sharedModelText("wavenet.nam").empty())
            GTEST_SKIP() << "no public models";
    }

    // A rig pack of the public WaveNet model; files and tone are the stage's JSON members.
    void writeRig(const std::string& name, const std::string& files, const std::string& tone = {})
    {
        const auto folder = folders.devicesFolder().getChildFile(name);
        writeBytes(folder.getChildFile("amp.nam"), sharedModelText("wavenet.nam"));
        writeBytes(
            folder.getChildFile("rig.json"),
            rigJson(juce::String(name).toLowerCase().removeCharacters(" ").toStdString(), name, "",
                    R"({"kind":"nam","files":)" + files + (tone.empty() ? "" : R"(,"tone":[)" + tone + "]") + "}"));
    }

    static void choose(AmpProcessor& p, const juce::String& name)
    {
        const int index = p.capturedBlock().findDevice(name);
        ASSERT_GE(index, 0) << name;
        setParameter(p, "preamp_device", static_cast<float>(index));
    }

    std::unique_ptr<AmpProcessor> playing(const juce::String& device,
                                          std::initializer_list<std::pair<const char*, float>> settings = {},
                                          const Product& product = guitarProduct)
    {
        auto p = make(product);
        choose(*p, device);
        setParameter(*p, "reverb_mix", 0.0f);
        setParameter(*p, "limiter_on", 0.0f);
        for (int i = 1; i <= 6; ++i) // every curve at its first position
            setParameter(*p, ("preamp_meas" + std::to_string(i)).c_str(), 0.0f);
        for (const auto& [id, value] : settings)
            setParameter(*p, id, value);
        prepareProcessor(*p, kRate, kBlock);
        EXPECT_TRUE(waitUntilPlaying(*p, device));
        return p;
    }

    // Runs host periods until the device's model plays, then a second more for the fades.
    bool waitUntilPlaying(AmpProcessor& p, const juce::String& device)
    {
        auto& block = p.capturedBlock();
        // Two periods first: the tick that selects, then the audio that lets the old rig go.
        periods(p, 2);
        const auto end = juce::Time::getMillisecondCounter() + 20000;
        while (
            ! (block.selectedKey == device && block.player.slotModel[0].load() != 0 && block.player.audible.load()) &&
            juce::Time::getMillisecondCounter() < end)
            period(p);
        periods(p, 30);
        return block.selectedKey == device && block.player.audible.load();
    }

    void period(AmpProcessor& p)
    {
        play(p);
        p.timerCallback();
        pumpPendingMessages();
    }

    void play(AmpProcessor& p)
    {
        juce::AudioBuffer<float> buffer(2, kBlock);
        juce::MidiBuffer midi;
        for (int b = 0; b < kBlocksPerTick; ++b)
        {
            for (int i = 0; i < kBlock; ++i, ++phase)
            {
                const auto v = static_cast<float>(0.05 * std::sin(2.0 * std::numbers::pi * 1000.0 * phase / kRate));
                buffer.setSample(0, i, v);
                buffer.setSample(1, i, v);
            }
            p.processBlock(buffer, midi);
            heard.insert(heard.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + kBlock);
        }
    }

    void periods(AmpProcessor& p, int n)
    {
        for (int i = 0; i < n; ++i)
            period(p);
    }

    // The level played over the next third of a second, in dB; with ticks false no timer runs.
    double levelDb(AmpProcessor& p, bool ticks = true)
    {
        heard.clear();
        for (int i = 0; i < 10; ++i)
            ticks ? period(p) : play(p);
        return 20.0 * std::log10(rms(heard));
    }

    long long phase = 0;
    std::vector<float> heard;
};
} // namespace

// A tone change that meets its curve stage still fading to the previous impulse is played once
// the fade is over, however many changes came in between.
TEST_F(DevicePump, PlaysTheToneTheControlsStandAt)
{
    const std::string files = R"([{"file":"amp.nam"}])";
    const auto tone = steppedCurve("Tone", "flat", "a", {{"flat", 0}, {"a", 3}, {"b", 9}});
    writeRig("Amp One", files, tone);
    writeRig("Amp Two", files, tone);
    writeRig("Sweep Amp", files, sweptCurve());
    // Universal EQ sets every curve to its reference in one pass.
    writeRig("Two Curve Amp", files,
             steppedCurve("Tone", "a", "flat", {{"flat", 0}, {"a", 3}, {"b", 9}}) + "," +
                 steppedCurve("Body", "y", "flat", {{"flat", 0}, {"y", 2}}));

    struct Case
    {
        const char* name;
        const char* device;
        std::function<void(AmpProcessor&)> move;
        double expectedDb;
    };
    const Case cases[] = {
        {"a device switch while Tone stands at b", "Amp One",
         [](AmpProcessor& p)
         {
             setParameter(p, "preamp_meas1", 1.0f);
             choose(p, "Amp Two");
         },
         9.0},
        {"a drag from step 0 to 4 over four ticks", "Sweep Amp",
         [this](AmpProcessor& p)
         {
             for (int step = 1; step <= 4; ++step)
             {
                 setParameter(p, "preamp_meas1", step / 4.0f);
                 period(p);
             }
         },
         8.0},
        {"universal EQ", "Two Curve Amp", [](AmpProcessor& p) { setParameter(p, "preamp_eq_mode", 1.0f); }, 5.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto p = playing(c.device);
        const double flat = levelDb(*p);
        ASSERT_TRUE(p->capturedBlock().player.stageBypassed(1)) << "flat curves leave the stage out";
        c.move(*p);
        ASSERT_TRUE(waitUntilPlaying(*p, p->capturedBlock().selectedKey));
        // Measured before the fix: +3.00, +6.00 and +3.00 dB.
        EXPECT_NEAR(levelDb(*p) - flat, c.expectedDb, 0.05);
    }
}

// Each file's stated output level applies to the slot that plays it.
TEST_F(DevicePump, PlaysEachFileAtItsStatedLevel)
{
    writeRig("Plain Amp", R"([{"file":"amp.nam"}])");
    writeRig("Quiet Amp", R"([{"file":"amp.nam","output_db":-6}])");
    auto p = playing("Plain Amp");
    const double plain = levelDb(*p);
    choose(*p, "Quiet Amp");
    ASSERT_TRUE(waitUntilPlaying(*p, "Quiet Amp"));
    // Measured before the fix: 0.00 dB, slot gain 1.000.
    EXPECT_NEAR(levelDb(*p) - plain, -6.0, 0.05);
    EXPECT_NEAR(p->capturedBlock().slotGainShown.load(), 0.501f, 0.001f);
}

// A model whose rig states no clean match is fitted on the model pool and its alignment follows:
// here a pure delay of 20 samples, inverted.
TEST_F(DevicePump, FitsModelsTheRigStatesNoMatchFor)
{
    std::vector<float> taps(21, 0.0f);
    taps[20] = -1.0f;
    const auto model = linearModel(taps);
    const auto folder = folders.devicesFolder().getChildFile("Late Amp");
    writeBytes(folder.getChildFile("late.nam"), std::string(model.begin(), model.end()));
    writeBytes(folder.getChildFile("rig.json"),
               rigJson("late", "Late Amp", "", R"({"kind":"nam","files":[{"file":"late.nam"}]})"));

    auto p = make(guitarProduct);
    choose(*p, "Late Amp");
    prepareProcessor(*p, kRate, kBlock);
    auto& block = p->capturedBlock();
    ASSERT_TRUE(pumpMessagesUntil(
        [&]
        {
            period(*p);
            return block.fits.fitCache.count(block.fits.fitKey) > 0;
        },
        20000));
    const auto aligned = block.player.alignmentOf(1);
    // Before the fix: no fit ran, delay 0, not inverted.
    EXPECT_EQ(aligned.delay, 20);
    EXPECT_TRUE(aligned.invert);
}

// The same rig selected again after its lags moved all together keeps its alignment to the first
// model; any other change starts again from the stated lags.
TEST_F(DevicePump, UniformLagShiftOfTheSameRigIsCarried)
{
    const auto rig = [this](int lagA, int lagB)
    {
        const auto folder = folders.devicesFolder().getChildFile("Shift Amp");
        writeBytes(folder.getChildFile("a.nam"), sharedModelText("wavenet.nam"));
        writeBytes(folder.getChildFile("b.nam"), sharedModelText("lstm.nam"));
        writeBytes(folder.getChildFile("rig.json"),
                   rigJson("shift", "Shift Amp", "",
                           R"({"kind":"nam","controls":[{"name":"Channel","role":"channel","values":["A","B"]}],)"
                           R"("files":[{"file":"a.nam","settings":{"Channel":"A"},"lag_samples":)" +
                               std::to_string(lagA) + R"(},{"file":"b.nam","settings":{"Channel":"B"},"lag_samples":)" +
                               std::to_string(lagB) + "}]}"));
    };
    rig(0, 4);
    auto p = make(guitarProduct);
    choose(*p, "Shift Amp");
    p->timerCallback();
    auto& player = p->capturedBlock().player;
    ASSERT_TRUE(player.rigLoaded);

    const struct
    {
        int lagA, lagB, offset, alignedA, alignedB;
    } steps[] = {
        {10, 14, -10, 0, 4}, // shifted by 10: carried (before the fix: 10 and 14)
        {10, 20, 0, 10, 20}, // no longer uniform: the stated lags
    };
    for (const auto& s : steps)
    {
        rig(s.lagA, s.lagB);
        p->refreshDeviceList(); // the rescan selects the same rig again
        EXPECT_EQ(player.lagOffset, s.offset) << s.lagA << ", " << s.lagB;
        EXPECT_EQ(player.alignmentOf(1).delay, s.alignedA) << s.lagA << ", " << s.lagB;
        EXPECT_EQ(player.alignmentOf(2).delay, s.alignedB) << s.lagA << ", " << s.lagB;
    }
}

// A model that a slot's stage had to leave pending while 64 replaced ones still waited is
// published by a later tick, once the audio has moved on.
TEST_F(DevicePump, PublishesAModelLeftPendingOnASlotStage)
{
    writeRig("Plain Amp", R"([{"file":"amp.nam"}])");
    auto p = playing("Plain Amp");
    auto* stage = p->capturedBlock().player.currentStage(0);
    const auto identity = linearModel({1.0f});
    for (int k = 0; k <= vantrel::nam::NamStage::kRetireSlots; ++k)
        ASSERT_TRUE(stage->load(identity.data(), identity.size(), -0.1f * static_cast<float>(k)));
    ASSERT_TRUE(stage->load(identity.data(), identity.size(), -20.0f)) << "accepted, left pending";
    for (int i = 0; i < 10; ++i)
        play(*p);
    const double before = levelDb(*p, false);
    periods(*p, 3);
    // Measured before the fix: 0.00 dB, the model stayed pending.
    EXPECT_NEAR(levelDb(*p) - before, -20.0 + 6.3, 0.05);
}

// The amp blend hands its dry share to the captured amplifier's output stage: at 0 % amp with the
// full-band crossover the clean signal plays in place of a model 12 dB down.
TEST_F(DevicePump, AmpBlendSetsTheOutputStagesCleanShare)
{
    const auto quiet = linearModel({0.25f});
    TempProductFolders bassFolders(kBlendBass.projectId);
    const auto folder = bassFolders.devicesFolder().getChildFile("Quiet Bass");
    writeBytes(folder.getChildFile("quiet.nam"), std::string(quiet.begin(), quiet.end()));
    writeBytes(folder.getChildFile("rig.json"),
               rigJson("quiet-bass", "Quiet Bass", "", R"({"kind":"nam","files":[{"file":"quiet.nam"}]})"));
    const auto amp = playing("Quiet Bass", {{"amp_blend_wet", 1.0f}}, kBlendBass);
    const auto clean = playing("Quiet Bass", {{"amp_blend_wet", 0.0f}}, kBlendBass);
    // Measured before the fix: 0.00 dB, the stage never ran.
    EXPECT_NEAR(levelDb(*clean) - levelDb(*amp), 12.04, 0.05);
}
