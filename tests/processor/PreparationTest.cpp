#include "ProcessorTestSupport.h"
#include "processor/GuitarProduct.h"
#include "support/Signals.h"

#include <cmath>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
class Preparation : public ProcessorTest
{
};
} // namespace

// What a preparation leaves for the block driver, over rates, block sizes and layouts; every
// row then processes blocks of several sizes to finite output.
TEST_F(Preparation, RatesBlockSizesAndChannels)
{
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    const struct
    {
        double rate;
        int block;
        juce::AudioChannelSet layout;
        float drivePresent;
        int preparedBlock, engineChannels;
        bool limiter;
        int latency; // reported
    } cases[] = {
        {48000.0, 512, stereo, 0, 512, 2, true, 63},
        {48000.0, 512, stereo, 1, 512, 2, true, 126}, // the pedal's 63 with it in the strip
        {44100.0, 0, stereo, 0, 1, 2, true, 59},      // no block size counts as 1
        {96000.0, -5, mono, 0, 1, 1, true, 111},
        {22050.0, 64, mono, 1, 64, 1, true, 37 + 63},
        {192000.0, 4096, stereo, 0, 4096, 2, true, 207},
        {0.0, 256, stereo, 0, 256, 2, false, 0}, // the limiter refuses; the rest plays at 48 kHz
        {-48000.0, 256, stereo, 0, 256, 2, false, 0},
        {3000001.0, 256, stereo, 0, 256, 2, false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.rate) + " Hz, block " + juce::String(c.block));
        auto processor = make(guitarProduct);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.layout);
        layout.outputBuses.add(c.layout);
        ASSERT_TRUE(processor->setBusesLayout(layout));
        setParameter(*processor, "drive_present", c.drivePresent);
        processor->setRateAndBufferSizeDetails(c.rate, c.block);
        processor->prepareToPlay(c.rate, c.block);
        EXPECT_EQ(processor->preparedBlockSize(), c.preparedBlock);
        EXPECT_EQ(processor->engineChannelCount(), c.engineChannels);
        EXPECT_EQ(processor->limiterRow().isPrepared(), c.limiter);
        EXPECT_EQ(processor->getLatencySamples(), c.latency);
        EXPECT_EQ(processor->reportedLatency(), c.latency);

        const int channels = c.layout.size();
        for (const int n : {1, 17, c.preparedBlock, 3 * c.preparedBlock + 1})
        {
            Channels x(static_cast<std::size_t>(channels), noise(n, 3, 0.5f));
            for (const auto& channel : render(*processor, x, n))
                for (const float v : channel)
                    ASSERT_TRUE(std::isfinite(v)) << n;
        }
    }
}
