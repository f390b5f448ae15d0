#include "dsp/Reverb.h"

#include "support/Signals.h"
#include "support/StereoSignal.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using selvaneamp::core::Reverb;

namespace
{
constexpr double kRate = 48000.0;

using Stereo = selvaneamp::test::StereoSignal;

void setUp(Reverb& r, int type = Reverb::room, float mix = 0.2f, int channels = 2, int block = 8192)
{
    EXPECT_TRUE(r.prepare(kRate, block, channels));
    r.setType(type);
    r.setMix(mix);
}

// Runs the whole buffer through in blocks of `block` samples.
void run(Reverb& r, Stereo& s, int channels, int block, bool feed = true, int from = 0)
{
    const auto n = static_cast<int>(s.left.size());
    for (int at = from; at < n; at += block)
        ASSERT_TRUE(r.process(s.at(static_cast<std::size_t>(at)), channels, std::min(block, n - at), feed));
}

int firstNonZero(const std::vector<float>& v, std::size_t from = 0)
{
    for (std::size_t i = from; i < v.size(); ++i)
        if (v[i] != 0.0f)
            return static_cast<int>(i);
    return -1;
}

// Reverberation time from the energy decay curve (backward integration), by a line fitted between
// -5 and -35 dB and extrapolated to -60 dB.
double t30(const std::vector<float>& h, double rate)
{
    std::vector<double> energy(h.size() + 1, 0.0);
    for (std::size_t i = h.size(); i-- > 0;)
        energy[i] = energy[i + 1] + static_cast<double>(h[i]) * h[i];
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    int m = 0;
    for (std::size_t i = 0; i < h.size(); ++i)
    {
        const double db = 10.0 * std::log10(energy[i] / energy[0]);
        if (db > -5.0 || db < -35.0)
            continue;
        const double t = static_cast<double>(i) / rate;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++m;
    }
    const double slope = (m * sxy - sx * sy) / (m * sxx - sx * sx);
    return -60.0 / slope;
}
} // namespace

TEST(Reverb, TailEstimateOfEveryTypeAndDecay)
{
    // (log(0.001) / log(0.28 room + 0.7) + 1) * 1640 / 44100 with room = clamp(base + log2(decay) / 4,
    // 0.05, 0.98) in float, evaluated offline in numpy; the rounded figures are the published ones
    // (Plate 1 -> 1.852, Hall 1 -> 4.051, Hall 2 -> 9.943, Ambience 0.5 -> 0.800, Spring 1 -> 1.020,
    // Modulated 2 -> 7.464, Room 1 -> 1.176).
    constexpr float decays[3] = {0.5f, 1.0f, 2.0f};
    constexpr double expected[Reverb::kTypes][3] = {
        {0.799753, 0.898052, 1.270710}, {0.846398, 1.175636, 1.851829}, {1.851829, 4.050714, 9.942842},
        {1.175636, 1.851829, 4.050714}, {0.799753, 1.020056, 1.510558}, {1.381017, 2.376462, 7.463505},
    };
    for (int type = 0; type < Reverb::kTypes; ++type)
        for (int d = 0; d < 3; ++d)
        {
            Reverb r;
            r.setType(type);
            r.setDecay(decays[d]);
            EXPECT_NEAR(r.tail(), expected[type][d], 2e-5) << "type " << type << " decay " << decays[d];
            r.setPredelayMs(100.0f);
            EXPECT_NEAR(r.tail(), expected[type][d] + 0.1, 2e-5) << "type " << type << " decay " << decays[d];
        }
}

TEST(Reverb, SettingsClampAndIgnore)
{
    Reverb r;
    r.setType(Reverb::hall);
    r.setDecay(5.0f); // taken as 2: room 1.1 clamped to 0.98
    EXPECT_FLOAT_EQ(r.roomSizeForType(), 0.98f);
    r.setDecay(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(r.currentDecay(), 2.0f);
    r.setType(6);
    r.setType(-1);
    EXPECT_EQ(r.currentType(), Reverb::hall);
    r.setMix(3.0f);
    EXPECT_EQ(r.currentMix(), 1.0f);
    r.setMix(std::numeric_limits<float>::infinity());
    EXPECT_EQ(r.currentMix(), 1.0f);
    r.setPredelayMs(500.0f); // taken as 100 ms
    EXPECT_NEAR(r.tail(), 9.942842 + 0.1, 2e-5);

    // A held tail never ends; the tail follows the room size the combs were given.
    selvaneamp::core::ReverbParameters frozen;
    frozen.freezeMode = 1.0f;
    r.setParameters(frozen);
    EXPECT_EQ(r.tail(), std::numeric_limits<float>::infinity());
    r.setPredelayMs(0.0f);
    EXPECT_EQ(r.tail(), std::numeric_limits<float>::infinity());
    selvaneamp::core::ReverbParameters large;
    large.roomSize = 0.98f;
    r.setParameters(large);
    EXPECT_NEAR(r.tail(), 9.942842, 2e-5);
}

TEST(Reverb, Refusals)
{
    struct Case
    {
        double rate;
        int block, channels;
        bool ok;
    };
    const Case cases[] = {{999.0, 64, 2, false},     {768001.0, 64, 2, false}, {48000.0, 0, 2, false},
                          {48000.0, 64, 0, false},   {48000.0, 64, 3, false},  {1000.0, 1, 1, true},
                          {768000.0, 20000, 2, true}};
    for (const Case& c : cases)
    {
        Reverb r;
        EXPECT_EQ(r.prepare(c.rate, c.block, c.channels), c.ok) << c.rate << " " << c.block << " " << c.channels;
        Stereo s(16);
        s.left[0] = 1.0f;
        EXPECT_EQ(r.process(s.at(0), 1, 16, true), c.ok);
        if (! c.ok)
            EXPECT_EQ(s.left[0], 1.0f);
    }
    Reverb mono;
    setUp(mono, Reverb::room, 0.2f, 1);
    Stereo s(16);
    EXPECT_FALSE(mono.process(s.at(0), 2, 16, true));
    EXPECT_FALSE(mono.process(nullptr, 1, 16, true));
    EXPECT_FALSE(mono.process(s.at(0), 1, -1, true));
    EXPECT_TRUE(mono.process(s.at(0), 1, 0, true));
    EXPECT_TRUE(mono.process(nullptr, 0, 16, true));
}

TEST(Reverb, SizesFollowTheRate)
{
    Reverb r;
    setUp(r);
    const int combs[8] = {1214, 1293, 1389, 1475, 1547, 1622, 1694, 1760};
    const int allPasses[4] = {605, 480, 371, 244};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(r.combLength(0, i), combs[i]);
        // (tuning + 23) * 48000 / 44100 in integers.
        EXPECT_EQ(r.combLength(1, i), (Reverb::kCombTunings[i] + 23) * 48000 / 44100);
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r.allPassLength(0, i), allPasses[i]);
}

TEST(Reverb, ImpulseTiming)
{
    struct Case
    {
        const char* name;
        int type;
        float predelayMs;
        int firstLeft, firstRight;
    };
    // Hall and Modulated have width 1: each side hears only its own combs (right 23 tuning samples
    // longer). Modulated: the first comb pulse (1214 left, 1239 right) read through 576 + 144 sin(2 pi (0.45 t +
    // phase)) samples of delay, the right a quarter cycle ahead; the first sample whose read reaches the pulse, solved
    // offline in python.
    const Case cases[] = {
        {"shortest comb", Reverb::hall, 0.0f, 1214, 1239},
        {"pre-delay 100 ms", Reverb::hall, 100.0f, 1214 + 4800, 1239 + 4800},
        {"crossfeed below full width", Reverb::room, 0.0f, 1214, 1214},
        {"modulated", Reverb::modulated, 0.0f, 1805, 1958},
    };
    for (const Case& c : cases)
    {
        Reverb r;
        setUp(r, c.type);
        r.setPredelayMs(c.predelayMs);
        Stereo s(8000);
        s.left[0] = s.right[0] = 1.0f;
        run(r, s, 2, 512);
        EXPECT_EQ(s.left[0], 1.0f) << c.name;
        s.left[0] = s.right[0] = 0.0f;
        EXPECT_EQ(firstNonZero(s.left), c.firstLeft) << c.name;
        EXPECT_EQ(firstNonZero(s.right), c.firstRight) << c.name;
    }
    // The defaults: Room, decay 1.
    Reverb defaults;
    setUp(defaults);
    EXPECT_NEAR(defaults.tail(), 1.175636, 2e-5);
}

TEST(Reverb, PredelayShiftsTheWholeWetResponse)
{
    Reverb plain;
    setUp(plain, Reverb::plate, 1.0f);
    Reverb delayed;
    setUp(delayed, Reverb::plate, 1.0f);
    delayed.setPredelayMs(100.0f);
    Stereo a(30000), b(30000);
    a.left[0] = a.right[0] = b.left[0] = b.right[0] = 1.0f;
    run(plain, a, 2, 300);
    run(delayed, b, 2, 300);
    a.left[0] = a.right[0] = b.left[0] = b.right[0] = 0.0f;
    for (std::size_t i = 0; i < 4800; ++i)
        ASSERT_EQ(b.left[i], 0.0f) << i;
    for (std::size_t i = 0; i + 4800 < a.left.size(); ++i)
    {
        ASSERT_EQ(b.left[i + 4800], a.left[i]) << i;
        ASSERT_EQ(b.right[i + 4800], a.right[i]) << i;
    }
}

TEST(Reverb, DecayMatchesTheTailEstimate)
{
    // The estimate counts passes through the longest comb (plus one), so it is an upper bound of the
    // measured decay: T30 by backward integration comes to 0.69 .. 0.76 of it for every type.
    for (int type = 0; type < Reverb::kTypes; ++type)
    {
        Reverb r;
        setUp(r, type, 1.0f);
        const float tail = r.tail();
        Stereo s(static_cast<std::size_t>(2.0 * tail * kRate));
        s.left[0] = s.right[0] = 1.0f;
        run(r, s, 2, 8192);
        s.left[0] = s.right[0] = 0.0f;
        const double measured = t30(s.left, kRate);
        EXPECT_LT(measured, tail) << "type " << type;
        EXPECT_GT(measured, 0.65 * tail) << "type " << type;
    }
}

TEST(Reverb, FeedOff)
{
    // Off from the first block: no wet signal at all.
    {
        Reverb r;
        setUp(r, Reverb::hall, 1.0f);
        const auto noise = selvaneamp::test::noise(9000, 3);
        Stereo s(noise, noise);
        run(r, s, 2, 256, false);
        EXPECT_EQ(s.left, noise);
        EXPECT_EQ(s.right, noise);
    }
    // Off mid-stream: the input fades out over 240 samples and the tail rings on. The same as
    // feeding the input faded by hand.
    {
        const int switchAt = 4096;
        const auto noise = selvaneamp::test::noise(20000, 4);
        std::vector<float> faded = noise;
        for (int j = 0; j < 20000 - switchAt; ++j)
        {
            auto& v = faded[static_cast<std::size_t>(switchAt + j)];
            v = j < 239 ? v * static_cast<float>(239 - j) * (1.0f / 240.0f) : 0.0f;
        }
        Reverb a;
        setUp(a, Reverb::hall, 1.0f);
        Reverb b;
        setUp(b, Reverb::hall, 1.0f);
        Stereo sa(noise, noise), sb(faded, faded);
        ASSERT_TRUE(a.process(sa.at(0), 2, switchAt, true));
        ASSERT_TRUE(a.process(sa.at(switchAt), 2, 20000 - switchAt, false));
        run(b, sb, 2, 20000);
        for (std::size_t i = 0; i < noise.size(); ++i)
            ASSERT_NEAR(sa.left[i] - noise[i], sb.left[i] - faded[i], 1e-6f) << i;
        EXPECT_GT(selvaneamp::test::rms(sa.left, 19000), 1e-3);
    }
}

TEST(Reverb, OneBigBlockEqualsSmallBlocks)
{
    const auto left = selvaneamp::test::noise(20000, 5);
    const auto right = selvaneamp::test::noise(20000, 6);
    for (int type : {Reverb::hall, Reverb::modulated})
    {
        Reverb big;
        setUp(big, type, 0.7f, 2, 20000);
        Reverb small;
        setUp(small, type, 0.7f, 2, 20000);
        big.setPredelayMs(37.0f);
        small.setPredelayMs(37.0f);
        Stereo a(left, right), b(left, right);
        ASSERT_TRUE(big.process(a.at(0), 2, 20000, true));
        run(small, b, 2, 77);
        EXPECT_EQ(a.left, b.left) << type;
        EXPECT_EQ(a.right, b.right) << type;
    }
}

TEST(Reverb, DroppedChannelIsCleared)
{
    // Hall has width 1: channel 1's output is its own combs only, so once they are cleared and
    // fed silence it stays exactly 0 while channel 0 rings on.
    Reverb r;
    setUp(r, Reverb::hall, 1.0f);
    Stereo loud(selvaneamp::test::noise(4800, 7), selvaneamp::test::noise(4800, 8));
    run(r, loud, 2, 480);
    Stereo mono(selvaneamp::test::noise(480, 9), std::vector<float>(480, 0.0f));
    run(r, mono, 1, 480);
    Stereo quiet(9600);
    run(r, quiet, 2, 480);
    EXPECT_EQ(firstNonZero(quiet.right), -1);
    EXPECT_GT(selvaneamp::test::rms(quiet.left), 1e-3);

    // Without the drop, channel 1 keeps ringing.
    Reverb kept;
    setUp(kept, Reverb::hall, 1.0f);
    Stereo loud2(selvaneamp::test::noise(4800, 7), selvaneamp::test::noise(4800, 8));
    run(kept, loud2, 2, 480);
    Stereo quiet2(9600);
    run(kept, quiet2, 2, 480);
    EXPECT_GT(selvaneamp::test::rms(quiet2.right), 1e-3);
}

TEST(Reverb, TimePassesWithoutChannels)
{
    // 100 samples with an impulse, 2000 without channels, then silence: the combs kept time, so the
    // stored pulse comes out at a multiple of a comb length of the stream (2 x 1214), not 1214
    // samples after the signal returned.
    Reverb r;
    setUp(r, Reverb::room, 1.0f);
    Stereo s(6000);
    s.left[0] = s.right[0] = 1.0f;
    ASSERT_TRUE(r.process(s.at(0), 2, 100, true));
    ASSERT_TRUE(r.process(nullptr, 0, 2000, true));
    ASSERT_TRUE(r.process(s.at(2100), 2, 3900, true));
    EXPECT_EQ(firstNonZero(s.left, 1), 2428);
}

TEST(Reverb, NonFiniteInputPassesAndFeedsNothing)
{
    Reverb r;
    setUp(r, Reverb::room, 1.0f);
    Stereo s(3000);
    s.left[10] = std::numeric_limits<float>::quiet_NaN();
    s.right[10] = std::numeric_limits<float>::infinity();
    run(r, s, 2, 512);
    EXPECT_TRUE(std::isnan(s.left[10]));
    EXPECT_EQ(s.right[10], std::numeric_limits<float>::infinity());
    s.left[10] = s.right[10] = 0.0f;
    EXPECT_EQ(firstNonZero(s.left), -1);
    EXPECT_EQ(firstNonZero(s.right), -1);
}

TEST(Reverb, FreezeHoldsTheTailAndShutsTheInput)
{
    selvaneamp::core::ReverbParameters frozen;
    frozen.roomSize = 0.85f;
    frozen.damping = 0.3f;
    frozen.freezeMode = 1.0f;
    Reverb a, b;
    setUp(a, Reverb::hall, 1.0f);
    setUp(b, Reverb::hall, 1.0f);
    Stereo sa(240000), sb(240000);
    sa.left[0] = sa.right[0] = sb.left[0] = sb.right[0] = 1.0f;
    ASSERT_TRUE(a.process(sa.at(0), 2, 2400, true));
    ASSERT_TRUE(b.process(sb.at(0), 2, 2400, true));
    a.setParameters(frozen);
    b.setParameters(frozen);
    sb.left[50000] = sb.right[50000] = 1.0f; // knocks at a closed door
    run(a, sa, 2, 480, true, 2400);
    run(b, sb, 2, 480, true, 2400);
    for (std::size_t i = 2400; i < sa.left.size(); ++i)
        if (i != 50000)
            ASSERT_EQ(sa.left[i], sb.left[i]) << i;
    const double early = selvaneamp::test::rms(sa.left, 48000, 96000);
    const double late = selvaneamp::test::rms(sa.left, 192000, 240000);
    EXPECT_NEAR(late / early, 1.0, 0.1);
}
