/*
 * Plays a recorded input through real NAM models and compares the player with a bare NamStage that
 * runs the same bytes. throughStage produces that reference, and playAndPump produces the player's
 * output while servicing its loads. Comparisons skip the start of the signal, where the player is
 * still loading and fading in. Each test is skipped when the shared model data cannot be opened.
 */
#include "capture/rigplayer/RigPlayer.h"
#include "support/RigFixture.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

using namespace vantrel::rigplayer;
using selvaneamp::test::playAndPump;
using selvaneamp::test::RigFixture;

namespace
{
std::string sharedNam(const std::string& relative)
{
    return std::string(SELVANE_SHARED_DATA) + "/nam/" + relative;
}

// A file that cannot be opened yields an empty vector, not an error, which is why the tests ask
// haveData first. Stream buffer iterators and binary mode keep each byte as stored, whitespace and
// line ends included.
std::vector<std::uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<float> guitarInput()
{
    const auto bytes = readBytes(sharedNam("input.f32"));
    // The file is plain 32-bit floats in the machine's own byte order. Bytes that do not fill a
    // whole float are dropped: 10 bytes would give 2 samples.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

bool haveData()
{
    // Being able to open this one model stands for the whole data set being there.
    return std::ifstream(sharedNam("models/wavenet.nam")).good();
}

// Output of a model through its own stage, as the player's slots run it.
std::vector<float> throughStage(const std::vector<std::uint8_t>& bytes, const std::vector<float>& input, int block)
{
    vantrel::nam::NamStage stage;
    stage.prepare(48000.0, block, 1);
    // The model is prepared for the same rate and block size as the stage that adopts it.
    stage.adopt(vantrel::nam::prepareModel(std::make_shared<const std::vector<std::uint8_t>>(bytes), 48000.0, block,
                                           0.0f, 1, true));
    std::vector<float> out = input;
    for (std::size_t o = 0; o < out.size(); o += static_cast<std::size_t>(block))
    {
        float* ch[1]{out.data() + o};
        // The stage overwrites the copy in place, and the last block is cut to what remains: 300
        // samples in blocks of 128 run as 128, 128 and 44.
        stage.process(ch, 1, static_cast<int>(std::min<std::size_t>(block, out.size() - o)), true);
    }
    return out;
}

// A click is a jump between neighbouring samples, so the largest jump measures it. The index
// starts at 1 or later because x[i - 1] is read, and an empty or one-sample signal gives 0.
float largestStep(const std::vector<float>& x, std::size_t from)
{
    float step = 0.0f;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < x.size(); ++i)
        step = std::max(step, std::abs(x[i] - x[i - 1]));
    return step;
}

// Two measured gain positions: 0 plays the small WaveNet, 10 the standard one.
RigFixture twoPositionRig()
{
    RigFixture rig;
    rig.addControl("gain", selvaneamp::device::RigControl::gain, {"0", "10"}, 10);
    rig.addFile("wavenet.nam", {{"gain", "0"}}, readBytes(sharedNam("models/wavenet.nam")));
    rig.addFile("wavenet_a1_standard.nam", {{"gain", "10"}}, readBytes(sharedNam("models/wavenet_a1_standard.nam")));
    return rig;
}
} // namespace

TEST(RigPlayerData, OneModelRigPlaysTheModel)
{
    if (! haveData())
        GTEST_SKIP() << "no shared NAM data";
    RigFixture rig;
    rig.addFile("wavenet.nam", {}, readBytes(sharedNam("models/wavenet.nam")));
    RigPlayer player;
    // This player keeps its default preload budget, so the result must not depend on a particular
    // one.
    player.prepare(48000.0, 128, 1);
    player.loadRig(rig.stage, rig.loader(), "");
    const auto input = guitarInput();
    // The reference stage hears the same stream from its start; once the player has settled its slot has heard
    // far more than the model's receptive field of it.
    const auto expected = throughStage(rig.files["wavenet.nam"], input, 128);
    const auto out = playAndPump(player, input, 128, 1);
    ASSERT_TRUE(player.audible.load());
    // The first second is left out, which covers loading and the ramp-in.
    for (std::size_t i = 48000; i < out.size(); ++i)
        ASSERT_NEAR(out[i], expected[i], 1e-5) << i;
}

TEST(RigPlayerData, PositionChangeCrossfadesWithoutAClick)
{
    if (! haveData())
        GTEST_SKIP() << "no shared NAM data";
    for (int budget : {0, 8})
    {
        RigFixture rig = twoPositionRig();
        RigPlayer player;
        player.setPreloadBudget(budget);
        player.prepare(48000.0, 128, 1);
        player.loadRig(rig.stage, rig.loader(), "");
        const auto input = guitarInput();
        // The recording has to be longer than 48000 samples for this split. The second part
        // continues where the first stops, so the cut itself adds no jump.
        const std::vector<float> first(input.begin(), input.begin() + 48000);
        const std::vector<float> second(input.begin() + 48000, input.end());
        std::vector<float> out = playAndPump(player, first, 128, 1);
        // More than 0.49 away from the middle means within 0.01 of an end or beyond it. Which slot
        // holds the model does not matter.
        EXPECT_GT(std::abs(player.mixPosition.load() - 0.5f), 0.49f); // one position, one model heard
        player.setControlValue("gain", 0.0);
        const auto after = playAndPump(player, second, 128, 1);
        out.insert(out.end(), after.begin(), after.end());
        EXPECT_TRUE(player.audible.load());

        // A crossfade is a weighted average, so its steps hardly exceed the larger step of the two
        // models. The 5 percent on top leaves room for the moving weight: if the models step by
        // 0.20 at most, 0.21 is allowed.
        const float own = std::max(largestStep(throughStage(rig.files["wavenet.nam"], input, 128), 24000),
                                   largestStep(throughStage(rig.files["wavenet_a1_standard.nam"], input, 128), 24000));
        EXPECT_LE(largestStep(out, 24000), 1.05f * own) << budget;
        // The new position is what plays at the end.
        const auto small = throughStage(rig.files["wavenet.nam"], input, 128);
        // Only the last 100 ms are compared, long after the fade, so the old model must be gone
        // entirely.
        for (std::size_t i = out.size() - 4800; i < out.size(); ++i)
            ASSERT_NEAR(out[i], small[i], 1e-4) << budget << " " << i;
    }
}

TEST(RigPlayerData, HalfwayBetweenPositionsBlendsBothModels)
{
    if (! haveData())
        GTEST_SKIP() << "no shared NAM data";
    RigFixture rig = twoPositionRig();
    RigPlayer player;
    player.setPreloadBudget(0);
    player.prepare(48000.0, 128, 2);
    player.loadRig(rig.stage, rig.loader(), "");
    // 5 lies midway between the measured 0 and 10, so both slots play, each with a different
    // model.
    player.setControlValue("gain", 5.0);
    const auto input = guitarInput();
    const auto out = playAndPump(player, input, 128, 2);
    EXPECT_NEAR(player.mixPosition.load(), 0.5f, 1e-6);
    const auto a = throughStage(rig.files["wavenet.nam"], input, 128);
    const auto b = throughStage(rig.files["wavenet_a1_standard.nam"], input, 128);
    // At a mix of 0.5 the weights are equal, so the expected sum is the same whichever slot holds
    // which model. The check begins after 1.5 s because with a budget of 0 both models load only
    // once audio is running.
    for (std::size_t i = 72000; i < out.size(); ++i)
        ASSERT_NEAR(out[i], 0.5f * (a[i] + b[i]), 1e-4) << i;
}
