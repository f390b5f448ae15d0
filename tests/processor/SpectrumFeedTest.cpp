#include "processor/SpectrumFeed.h"

#include "ProcessorTestSupport.h"
#include "processor/GuitarProduct.h"
#include "support/Signals.h"

#include <numeric>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
std::vector<float> counting(int from, int count)
{
    std::vector<float> x(static_cast<std::size_t>(count));
    std::iota(x.begin(), x.end(), static_cast<float>(from));
    return x;
}
} // namespace

// A frame holds the newest 2^order samples, oldest first, across the ring's wrap; none is offered
// before enough samples were written, while the reader holds one, or within the hop of the last
// one at the same order.
TEST(SpectrumFeed, OffersFramesByOrderAndHop)
{
    core::SpectrumFeed feed;
    feed.reset();
    std::vector<float> frame(core::SpectrumFeed::kSize);
    int order = 0, hop = 0;

    feed.write(counting(0, 1000).data(), 1000);
    feed.offerFrame(10, 100);
    EXPECT_FALSE(feed.frameReady()) << "1000 samples do not fill 1024";
    feed.write(counting(1000, 24).data(), 24);
    feed.offerFrame(10, 100);
    ASSERT_EQ(feed.takeFrame(frame.data(), static_cast<int>(frame.size()), &order, &hop), 1024);
    EXPECT_EQ(frame[0], 0.0f);
    EXPECT_EQ(frame[1023], 1023.0f);
    EXPECT_EQ(order, 10);
    EXPECT_EQ(hop, 1024);

    feed.write(counting(1024, 1100).data(), 1100);
    feed.offerFrame(10, 2000);
    EXPECT_FALSE(feed.frameReady()) << "within the hop";
    feed.offerFrame(11, 2000);
    ASSERT_TRUE(feed.frameReady()) << "a new order is offered at once";
    feed.write(counting(2124, 500).data(), 500);
    feed.offerFrame(11, 100);
    ASSERT_EQ(feed.takeFrame(frame.data(), static_cast<int>(frame.size()), &order, &hop), 2048);
    EXPECT_EQ(frame[2047], 2123.0f) << "the waiting frame was not overwritten";
    EXPECT_EQ(hop, 1100);

    // Across the wrap of the ring.
    feed.write(counting(2624, 20000).data(), 20000);
    feed.offerFrame(14, 1);
    ASSERT_EQ(feed.takeFrame(frame.data(), static_cast<int>(frame.size()), &order, &hop), 16384);
    EXPECT_EQ(frame[0], 22624.0f - 16384.0f);
    EXPECT_EQ(frame[16383], 22623.0f);
    EXPECT_EQ(hop, 16384) << "the hop is at most the ring";
}

// The delay placed before the cabinet is heard by the pre-cabinet spectrum; placed after, not:
// the first frame there holds the click alone, or the click and its echo.
TEST_F(ProcessorTest, DelayPlacementIsSeenBeforeTheCabinet)
{
    double energy[2] = {};
    for (const int place : {0, 1})
    {
        auto processor = make(guitarProduct);
        setParameter(*processor, "delay_sync", 0.0f);
        setParameter(*processor, "delay_time_ms", 20.0f);
        setParameter(*processor, "delay_repeats", 0.0f);
        setParameter(*processor, "delay_mix", 100.0f);
        setParameter(*processor, "reverb_mix", 0.0f);
        setParameter(*processor, "delay_place", static_cast<float>(place));
        prepareProcessor(*processor, 48000.0, 256);
        auto x = std::vector<float>(2048, 0.0f);
        x[200] = 0.5f;
        render(*processor, {x, x}, 256);
        std::vector<float> frame(core::SpectrumFeed::kSize);
        ASSERT_EQ(
            processor->spectrum(AmpProcessor::preCabSpectrum).takeFrame(frame.data(), static_cast<int>(frame.size())),
            2048);
        for (const float v : frame)
            energy[place] += v * v;
    }
    EXPECT_NEAR(energy[1], 0.25, 0.01) << "POST: the click alone";
    EXPECT_GT(energy[0] - energy[1], 0.03) << "PRE: the click and its echo";
}
