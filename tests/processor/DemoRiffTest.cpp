/*
 * Checks the riff player that stands in for the live input, first alone and then through the
 * processor. Riffs are written as WAV files, loaded, and played into chunks prefilled with a known
 * live value, so each output sample shows where it came from. The play position lives in the riff
 * object and carries over from one chunk to the next, which the expected values depend on.
 */
#include "processor/DemoRiff.h"

#include "ProcessorTestSupport.h"
#include "processor/GuitarProduct.h"
#include "support/ImpulseFiles.h"
#include "support/Signals.h"
#include "support/TempUserFolders.h"

#include <cmath>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
// A rising line from offset to just under offset + 1. No two samples are equal, so a value
// identifies its index.
std::vector<float> ramp(int length, float offset)
{
    std::vector<float> x(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
        x[static_cast<std::size_t>(i)] = offset + static_cast<float>(i) / static_cast<float>(length);
    return x;
}

juce::File writeRiff(const juce::File& file, const std::vector<std::vector<float>>& channels, std::uint32_t rate)
{
    // Float samples come back from the file bit for bit, which lets the tests compare for
    // equality.
    const auto bytes = wavFile(channels, rate, SampleFormat::float32);
    file.getParentDirectory().createDirectory();
    file.replaceWithData(bytes.data(), bytes.size());
    return file;
}

// What the riff puts into a chunk of the given channels.
juce::AudioBuffer<float> play(DemoRiff& riff, int channels, int length)
{
    juce::AudioBuffer<float> chunk(channels, length);
    // 9.0 lies outside both ramps used here, 0 to 1 and 10 to 11, so it cannot be mistaken for
    // riff audio.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            chunk.setSample(c, i, 9.0f); // the live input
    riff.mixIn(chunk);
    return chunk;
}

class DemoRiffPreview : public ProcessorTest
{
protected:
    juce::File folder = makeTempFolder("riffs");
    ~DemoRiffPreview() override { folder.deleteRecursively(); }
};
} // namespace

TEST_F(DemoRiffPreview, ReplacesTheInputWhileArmedAndLoops)
{
    DemoRiff riff;
    riff.setHostRate(48000.0);
    const auto x = ramp(1000, 0.0f);
    ASSERT_TRUE(riff.load(writeRiff(folder.getChildFile("a.wav"), {x}, 48000)));

    EXPECT_EQ(play(riff, 2, 64).getSample(0, 0), 9.0f) << "not armed: the live input stays";
    riff.armed = 1;
    // Two and a half passes of the 1000-sample riff, which leaves the position at 500. Starting at
    // sample 0 also shows that the unarmed chunk before did not move it.
    const auto out = play(riff, 2, 2500);
    for (int i = 0; i < 2500; ++i)
    {
        ASSERT_EQ(out.getSample(0, i), x[static_cast<std::size_t>(i % 1000)]) << i; // repeats every L samples
        ASSERT_EQ(out.getSample(1, i), out.getSample(0, i)) << "a mono riff feeds every channel";
    }
    riff.armed = 0;
    EXPECT_EQ(play(riff, 1, 16).getSample(0, 0), 9.0f);
    EXPECT_DOUBLE_EQ(riff.playPosition(), 500.0) << "the position waits for the next start";

    // A failed load keeps the riff that plays.
    EXPECT_FALSE(riff.load(folder.getChildFile("missing.wav")));
    riff.armed = 1;
    // Sample 500 shows that both the old audio and its position outlived the failed load.
    EXPECT_EQ(play(riff, 1, 1).getSample(0, 0), x[500]);
}

TEST_F(DemoRiffPreview, OtherRatesStepThroughTheRiffByTheirRatio)
{
    DemoRiff riff;
    riff.setHostRate(48000.0);
    // The offset of 10 keeps the right channel's values apart from the left's.
    const auto left = ramp(441, 0.0f), right = ramp(441, 10.0f);
    ASSERT_TRUE(riff.load(writeRiff(folder.getChildFile("b.wav"), {left, right}, 44100)));
    riff.armed = 1;
    const auto out = play(riff, 3, 1000);
    // Nearest lower sample of a position that moves 0.91875 riff samples per output sample.
    double position = 0.0;
    // 44100 / 48000 = 0.91875, so outputs 0 and 1 both take riff sample 0 and output 2, at 1.8375,
    // takes sample 1. The position is summed step by step because i * 0.91875 could round
    // differently near a whole number, such as 147 after 160 steps, and pick the neighbouring
    // sample. The 1000 outputs cross the riff's end twice.
    for (int i = 0; i < 1000; ++i)
    {
        const auto k = static_cast<std::size_t>(position);
        position += 0.91875;
        if (position >= 441.0)
            position -= 441.0;
        ASSERT_EQ(out.getSample(0, i), left[k]) << i;
        ASSERT_EQ(out.getSample(1, i), right[k]) << i;
        ASSERT_EQ(out.getSample(2, i), right[k]) << "further channels repeat the last one";
    }
}

// The processor picks a riff of the list, clamping the index into it.
TEST_F(DemoRiffPreview, TheProcessorLoadsARiffOfItsList)
{
    // The list gives only a folder name, which is looked up under the home directory. This folder
    // lies outside the fixture's own, so the test removes it itself at the end.
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    const auto loops = home.getChildFile("riff-test-loops");
    // Each riff is one constant value, so the sample heard names the file wherever the play
    // position stands.
    writeRiff(loops.getChildFile("one.wav"), {std::vector<float>(100, 0.25f)}, 48000);
    writeRiff(loops.getChildFile("two.wav"), {std::vector<float>(100, -0.5f)}, 48000);
    DemoRiffList list;
    list.titles = {"One", "Two"};
    list.fileNames = {"one.wav", "two.wav"};
    list.loopFolder = "riff-test-loops";

    auto processor = make(guitarProduct);
    processor->prepareToPlay(48000.0, 64);
    auto& riff = processor->demoRiff();
    riff.armed = 1;
    const struct
    {
        int index, loaded;
        // Index -3 becomes 0 and 7 becomes 1, the last of two. The final case goes back to the
        // first riff after the second has played.
        float sample;
    } cases[] = {{-3, 0, 0.25f}, {1, 1, -0.5f}, {7, 1, -0.5f}, {0, 0, 0.25f}};
    for (const auto& c : cases)
    {
        processor->loadDemoRiff(list, c.index);
        EXPECT_EQ(riff.index, c.loaded) << c.index;
        EXPECT_EQ(play(riff, 1, 1).getSample(0, 0), c.sample) << c.index;
    }
    loops.deleteRecursively();
}
