#include "dsp/StringAnalyser.h"

#include "dsp/TunerTap.h"
#include "support/AllocationCounter.h"
#include "support/ModalString.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <random>

using selvaneamp::core::StringAnalyser;
using selvaneamp::core::StringResults;
using selvaneamp::core::TunerTap;
namespace test = selvaneamp::test;

namespace
{
constexpr int kFloorDb = -60;

struct StringTone
{
    double detuneCents;
    double inharmonicity;
    double amplitude;
    double decaySeconds;
};

// Plays a signal through a tap into the analyser in 30 ms ticks, as the processor's timer does.
struct Rig
{
    double rate;
    std::unique_ptr<TunerTap> tap = std::make_unique<TunerTap>();
    StringAnalyser analyser;
    std::size_t played = 0;

    explicit Rig(double r, const selvaneamp::Tuning& tuning = selvaneamp::tunings[0]) : rate(r)
    {
        analyser.setTuning(tuning, 440.0);
    }

    void play(const std::vector<float>& x, std::size_t until)
    {
        const auto tick = static_cast<std::size_t>(std::lround(0.03 * rate));
        while (played < until)
        {
            const std::size_t n = std::min(tick, until - played);
            tap->push(x.data() + played, static_cast<int>(n));
            played += n;
            analyser.feed(*tap, rate, kFloorDb);
        }
    }
};

double targetOf(const selvaneamp::Tuning& t, int s)
{
    return 440.0 * std::exp2((t.notes[s] - 69) / 12.0);
}

test::PluckedString stringOf(const selvaneamp::Tuning& tuning, int s, const StringTone& tone, double start)
{
    test::PluckedString p;
    const double f1 = targetOf(tuning, s) * std::exp2(tone.detuneCents / 1200.0);
    p.inharmonicity = tone.inharmonicity;
    p.fundamentalHz = f1 / std::sqrt(1.0 + p.inharmonicity);
    p.amplitude = tone.amplitude;
    p.decaySeconds = tone.decaySeconds;
    p.partials = 16;
    p.startSeconds = start + 0.008 * s;
    return p;
}

std::vector<float> strum(const selvaneamp::Tuning& tuning, const std::vector<StringTone>& tones, double rate,
                         double seconds, double start, float noiseLevel = 3e-4f)
{
    std::vector<float> x = test::noise(static_cast<int>(seconds * rate), 11, noiseLevel);
    for (std::size_t s = 0; s < tones.size(); ++s)
        if (tones[s].amplitude > 0.0)
            test::addPluckedString(x, rate, stringOf(tuning, static_cast<int>(s), tones[s], start));
    return x;
}

// What a reading of the string should be: the series' pitch seen through its partials, each
// partial k read as f_k / k and weighted by (amplitude at the window centre times k)^2, over the
// partials the analyser uses (up to 1.02 times its highest frequency).
template <typename String>
double expectedCents(const StringAnalyser& a, const String& p, double target, double centreSeconds)
{
    double sumW = 0.0, sumWL = 0.0;
    const double t = centreSeconds - p.startSeconds;
    for (int k = 1; k <= p.partials; ++k)
    {
        const double f = p.partialHz(k);
        if (f > 1.02 * a.highestFrequency() || f > a.upperFrequency())
            break;
        const double w = std::pow(p.partialAmplitude(k) * std::exp(-t / p.partialDecaySeconds(k)) * k, 2.0);
        sumW += w;
        sumWL += w * std::log(f / k);
    }
    return 1200.0 * std::log2(std::exp(sumWL / sumW) / target);
}

std::vector<double> humLevels(double db, int harmonics)
{
    std::vector<double> levels;
    for (int k = 1; k <= harmonics; ++k)
        levels.push_back(std::pow(10.0, db / 20.0) / std::sqrt(static_cast<double>(k)));
    return levels;
}

bool reads(const selvaneamp::core::StringReading& r)
{
    return r.state == StringAnalyser::reading || r.state == StringAnalyser::farOff;
}

const std::vector<StringTone> kGuitarStrum{{-2.0, 5e-5, 0.10, 3.0}, {3.0, 6e-5, 0.09, 3.0},   {-5.0, 8e-5, 0.08, 2.5},
                                           {4.0, 1e-4, 0.07, 2.5},  {-20.0, 6e-5, 0.06, 2.0}, {-15.0, 5e-5, 0.05, 2.0}};
const std::vector<StringTone> kBassStrum{
    {-3.0, 2e-5, 0.15, 4.0}, {4.0, 3e-5, 0.12, 4.0}, {-6.0, 4e-5, 0.10, 3.5}, {2.0, 5e-5, 0.10, 3.0}};
constexpr StringTone kSilent{0.0, 0.0, 0.0, 1.0};

// A strum of a roughly tuned guitar by the modal string model: every string detuned at random
// within maxCents, with its own stiffness, level, pluck position and decay, one pickup for all,
// the strings plucked one after another (down or up) within 30 ms.
std::array<test::ModalString, 6> roughlyTunedStrum(std::mt19937& gen, double startSeconds, double maxCents = 15.0)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto between = [&](double lo, double hi) { return lo + (hi - lo) * unit(gen); };
    std::array<double, 6> offsets{};
    for (auto& o : offsets)
        o = between(0.0, 0.03);
    std::sort(offsets.begin(), offsets.end());
    if (unit(gen) < 0.5)
        std::reverse(offsets.begin(), offsets.end());
    const double pickup = between(0.06, 0.25);
    std::array<test::ModalString, 6> strum;
    for (std::size_t s = 0; s < strum.size(); ++s)
    {
        auto& m = strum[s];
        m.fundamentalHz =
            targetOf(selvaneamp::tunings[0], static_cast<int>(s)) * std::exp2(between(-maxCents, maxCents) / 1200.0);
        m.inharmonicity = between(2e-5, 8e-5);
        m.amplitude = between(0.02, 0.08);
        m.pluckPosition = between(0.1, 0.3);
        m.pickupPosition = pickup;
        m.decaySeconds = between(2.0, 5.0);
        m.highDecaySeconds = between(0.5, 1.5);
        m.startSeconds = startSeconds + offsets[s];
        m.pickSeed = static_cast<unsigned>(gen());
    }
    return strum;
}

struct StrumReading
{
    StringResults results;
    std::array<double, 6> expectedCents{}; // of each sounding string, at the window's centre
};

// Plays the strings whose bits are set in noise at -76 dB through the analyser at 48 kHz and
// returns the block published 2.4 s after the strum: a full window of the ringing strings.
StrumReading playModalStrum(const std::array<test::ModalString, 6>& strum, unsigned sounding, unsigned noiseSeed,
                            double strumSeconds)
{
    constexpr double kRate = 48000.0;
    Rig rig(kRate);
    auto x = test::noise(static_cast<int>((strumSeconds + 2.4) * kRate), noiseSeed, 3e-4f);
    for (std::size_t s = 0; s < strum.size(); ++s)
        if ((sounding >> s & 1u) != 0)
            test::addModalString(x, kRate, strum[s]);
    rig.play(x, x.size());
    StrumReading out{rig.analyser.results(), {}};
    const double centre = out.results.endSeconds - out.results.windowMs / 2000.0;
    for (std::size_t s = 0; s < strum.size(); ++s)
        out.expectedCents[s] =
            expectedCents(rig.analyser, strum[s], targetOf(selvaneamp::tunings[0], static_cast<int>(s)), centre);
    return out;
}

// A strum written out: {Hz, B, amplitude, pluck, pickup, decay s, decay at 1 kHz s, start s} and
// the pick's noise seed of each string, the noise's seed, and the strings that must read.
struct WrittenStrum
{
    const char* what;
    double p[6][8];
    unsigned seeds[6];
    unsigned noiseSeed;
    unsigned mustRead;
};

// Plays the strum with all six strings sounding: each string in mustRead reads within a cent of
// what its partials say.
void expectWrittenStrumReads(const WrittenStrum& written)
{
    SCOPED_TRACE(written.what);
    std::array<test::ModalString, 6> strum;
    for (std::size_t s = 0; s < 6; ++s)
    {
        auto& m = strum[s];
        m.fundamentalHz = written.p[s][0];
        m.inharmonicity = written.p[s][1];
        m.amplitude = written.p[s][2];
        m.pluckPosition = written.p[s][3];
        m.pickupPosition = written.p[s][4];
        m.decaySeconds = written.p[s][5];
        m.highDecaySeconds = written.p[s][6];
        m.startSeconds = written.p[s][7];
        m.pickSeed = written.seeds[s];
    }
    const auto played = playModalStrum(strum, 0b111111u, written.noiseSeed, 0.3);
    for (std::size_t s = 0; s < 6; ++s)
    {
        if ((written.mustRead >> s & 1u) == 0)
            continue;
        SCOPED_TRACE(s);
        ASSERT_TRUE(reads(played.results.strings[s]));
        EXPECT_NEAR(played.results.strings[s].cents, played.expectedCents[s], 1.0);
    }
}
} // namespace

TEST(StringAnalyserTest, RatesTuningAndTargets)
{
    const struct
    {
        double rate;
        int decimation;
        double fa;
    } rates[] = {{48000.0, 20, 2400.0}, {44100.0, 18, 2450.0},     {192000.0, 80, 2400.0},
                 {96000.0, 40, 2400.0}, {8000.0, 3, 8000.0 / 3.0}, {4000.0, 3, 8000.0 / 3.0}};
    for (const auto& r : rates)
    {
        StringAnalyser a;
        a.prepare(r.rate);
        EXPECT_EQ(a.decimationFactor(), r.decimation) << r.rate;
        EXPECT_DOUBLE_EQ(a.analysisRate(), r.fa) << r.rate;
        // The second partial of the highest string plus 220 cents, and what the stages examine.
        EXPECT_NEAR(a.highestFrequency(), 2.0 * 329.6275569 * std::exp2(11.0 / 60.0), 1e-6);
        EXPECT_NEAR(a.upperFrequency(), std::min(0.36 * r.fa, a.highestFrequency() * 1.15 + 20.0), 1e-9);
    }

    StringAnalyser a;
    a.setTuning(selvaneamp::tunings[4], 0.0); // bass, 4 strings; a reference of 0 means 440
    EXPECT_EQ(a.stringCount(), 4);
    EXPECT_EQ(a.results().stringCount, 4);
    const double expected[] = {41.203444614, 55.0, 73.416191979, 97.998858995};
    for (int s = 0; s < 4; ++s)
    {
        EXPECT_NEAR(a.targetHz(s), expected[s], 1e-6);
        EXPECT_NEAR(a.results().strings[static_cast<std::size_t>(s)].targetHz, expected[s], 1e-4);
    }
    selvaneamp::Tuning nine = selvaneamp::tunings[0];
    nine.stringCount = 9;
    a.setTuning(nine, 442.0);
    EXPECT_EQ(a.stringCount(), 6);
    EXPECT_NEAR(a.targetHz(5), 442.0 * std::exp2(-5.0 / 12.0), 1e-9);
}

TEST(StringAnalyserTest, StrumsAreReadWithinTheirTolerance)
{
    // Strummed strings with known detunes, stiffness and decay, in noise at -70 dB, with and without
    // mains hum (harmonics 1 to 16) measured before the strum. Each sounding string must be
    // confirmed and read within half a cent of what its partials say (the half-cent whole-window
    // tolerance); the confirmed uncertainty is at most 1 cent (half the 2 cents allowed where
    // partials were replaced by the model).
    const auto& guitar = selvaneamp::tunings[0];
    const auto& bass = selvaneamp::tunings[4];
    auto someStrings = kGuitarStrum;
    someStrings[1] = someStrings[3] = someStrings[5] = kSilent;
    const struct
    {
        const char* name;
        double rate;
        const selvaneamp::Tuning& tuning;
        std::vector<StringTone> tones;
        double humHz, humDb;
    } cases[] = {
        {"guitar 48 kHz", 48000.0, guitar, kGuitarStrum, 0.0, 0.0},
        {"guitar 44.1 kHz, 50 Hz hum", 44100.0, guitar, kGuitarStrum, 50.0, -30.0},
        {"guitar 192 kHz, 60 Hz hum", 192000.0, guitar, kGuitarStrum, 60.0, -30.0},
        {"three strings of six", 48000.0, guitar, someStrings, 0.0, 0.0},
        {"bass", 48000.0, bass, kBassStrum, 0.0, 0.0},
        {"bass, 60 Hz hum", 48000.0, bass, kBassStrum, 60.0, -35.0},
    };
    double worst = 0.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        constexpr double kStart = 1.5;
        Rig rig(c.rate, c.tuning);
        auto x = strum(c.tuning, c.tones, c.rate, 4.0, kStart);
        if (c.humHz > 0.0)
            test::addHum(x, c.rate, c.humHz, humLevels(c.humDb, 16));
        rig.play(x, x.size());
        if (c.humHz > 0.0)
            EXPECT_NEAR(rig.analyser.humFrequency(), c.humHz, 0.01);
        const auto& r = rig.analyser.results();
        ASSERT_GT(r.windowMs, 1000.0f);
        EXPECT_EQ(r.stringCount, c.tuning.stringCount);
        const double centre = r.endSeconds - r.windowMs / 2000.0;
        int sounding = 0;
        for (int s = 0; s < r.stringCount; ++s)
        {
            const auto& reading = r.strings[static_cast<std::size_t>(s)];
            SCOPED_TRACE(testing::Message() << "string " << s);
            EXPECT_NEAR(reading.targetHz, targetOf(c.tuning, s), 1e-3);
            if (c.tones[static_cast<std::size_t>(s)].amplitude <= 0.0)
            {
                EXPECT_FALSE(reads(reading));
                continue;
            }
            ++sounding;
            const double expected =
                expectedCents(rig.analyser, stringOf(c.tuning, s, c.tones[static_cast<std::size_t>(s)], kStart),
                              targetOf(c.tuning, s), centre);
            EXPECT_EQ(reading.state, StringAnalyser::reading);
            EXPECT_NEAR(reading.cents, expected, 0.5);
            EXPECT_LE(reading.uncertaintyCents, 1.0f);
            EXPECT_NEAR(reading.frequencyHz, targetOf(c.tuning, s) * std::exp2(reading.cents / 1200.0), 1e-3);
            EXPECT_GT(reading.levelDb, -40.0f);
            if (reads(reading))
                worst = std::max(worst, std::abs(reading.cents - expected));
        }
        EXPECT_EQ(r.singleString, sounding == 1 ? 1 : 0);
    }
    RecordProperty("worstCents", std::to_string(worst));
}

TEST(StringAnalyserTest, StringsWithoutPartialsOfOthersNearbyReportNothing)
{
    // Only the low E and the D ring: A and G have no partial of them near their targets.
    auto tones = kGuitarStrum;
    tones[1] = tones[3] = tones[4] = tones[5] = kSilent;
    Rig rig(48000.0);
    const auto x = strum(selvaneamp::tunings[0], tones, 48000.0, 4.0, 1.5);
    rig.play(x, x.size());
    const auto& r = rig.analyser.results();
    for (const int s : {1, 3})
    {
        EXPECT_EQ(r.strings[static_cast<std::size_t>(s)].state, StringAnalyser::none) << s;
        EXPECT_EQ(r.strings[static_cast<std::size_t>(s)].cents, 0.0f) << s;
    }
    EXPECT_TRUE(reads(r.strings[0]));
    EXPECT_TRUE(reads(r.strings[2]));
    // B and high E sit on the third and fourth partials of the low E: at most unsure, never read.
    EXPECT_FALSE(reads(r.strings[4]));
    EXPECT_FALSE(reads(r.strings[5]));
}

TEST(StringAnalyserTest, RoughlyTunedStrumsAreReadAndLoneStringsReadOnlyThemselves)
{
    // Strums of another string model than the tests above use, every string off by up to 15
    // cents: in many of them B and high E lie within a few cents of a partial of the low E or the
    // A; in a guitar tuned exactly, every time. The block published 2.4 s after each strum is
    // checked. Every string must read within a cent of what its partials say in nearly every
    // strum; the high E, whose only two partials in the analysis band may both lie a fraction of
    // a bin from the low E's and the A's, in most. A string plucked alone reads, and leaves every
    // other string without a reading.
    constexpr double kStrumAt = 0.3;
    const char* const names[] = {"E2", "A2", "D3", "G3", "B3", "E4"};
    struct Group
    {
        const char* name;
        double maxCents;
        int strums;
        std::mt19937& gen;
        std::array<int, 6> leastReads; // of strums, within a cent
    };
    std::mt19937 gen(20240611u), inTuneGen(20240612u);
    const Group groups[] = {{"roughly tuned", 15.0, 200, gen, {198, 198, 198, 198, 196, 190}},
                            {"in tune", 0.0, 20, inTuneGen, {19, 19, 19, 19, 19, 18}}};
    for (const auto& group : groups)
    {
        SCOPED_TRACE(group.name);
        std::array<int, 6> readCount{}, withinACent{};
        std::array<double, 6> worst{};
        for (int n = 0; n < group.strums; ++n)
        {
            const auto strum = roughlyTunedStrum(group.gen, kStrumAt, group.maxCents);
            const auto played = playModalStrum(strum, 0b111111u, 100u + static_cast<unsigned>(n), kStrumAt);
            ASSERT_GT(played.results.windowMs, 1700.0f);
            for (std::size_t s = 0; s < 6; ++s)
            {
                const auto& reading = played.results.strings[s];
                if (! reads(reading))
                    continue;
                const double error = std::abs(reading.cents - played.expectedCents[s]);
                ++readCount[s];
                worst[s] = std::max(worst[s], error);
                withinACent[s] += error <= 1.0 ? 1 : 0;
            }
        }
        for (std::size_t s = 0; s < 6; ++s)
        {
            SCOPED_TRACE(names[s]);
            EXPECT_GE(withinACent[s], group.leastReads[s]);
            // No string is ever read more than a cent away from what its partials say.
            EXPECT_LE(worst[s], 1.0);
            const std::string key = std::string(group.maxCents > 0.0 ? "" : "inTune") + names[s];
            RecordProperty("reads" + key, readCount[s]);
            RecordProperty("withinACent" + key, withinACent[s]);
            RecordProperty("worstCents" + key, std::to_string(worst[s]));
        }
    }

    // Lone strings, five plucks of each.
    int phantoms = 0;
    for (int n = 0; n < 30; ++n)
    {
        const auto strum = roughlyTunedStrum(gen, kStrumAt);
        const auto alone = static_cast<std::size_t>(n % 6);
        const auto played = playModalStrum(strum, 1u << alone, 500u + static_cast<unsigned>(n), kStrumAt);
        SCOPED_TRACE(testing::Message() << names[alone] << " alone, pluck " << n / 6);
        for (std::size_t s = 0; s < 6; ++s)
        {
            const auto& reading = played.results.strings[s];
            if (s == alone)
            {
                EXPECT_TRUE(reads(reading));
                EXPECT_NEAR(reading.cents, played.expectedCents[s], 1.0);
            }
            else
                phantoms += reads(reading) ? 1 : 0;
        }
    }
    EXPECT_EQ(phantoms, 0);
}

TEST(StringAnalyserTest, ALowEDoesNotTakeTheHighEsToneIntoItsPitch)
{
    const WrittenStrum strums[] = {
        // The high E 7 cents sharp lies half a bin from the low E's fourth partial and is seeded
        // on the A's third, 12 cents away: the low E's fourth and eighth partials then carry the
        // high E's tones, and before they were bounded they pulled the low E 1.6 cents sharp.
        {"high E seeded on the A's third",
         {{82.626832659028, 6.3229697779584e-05, 0.043709373067196, 0.26553534298692, 0.21070595863701, 2.1519409236680,
           1.1725707242302, 0.30259739014689},
          {109.11901851822, 3.1718120030574e-05, 0.063658448964145, 0.12572628690656, 0.21070595863701, 2.8032987752834,
           0.96611996286696, 0.31002655556246},
          {145.82911340849, 2.0929396328014e-05, 0.060433936235156, 0.17094706072464, 0.21070595863701, 2.2228169258179,
           1.0930721364942, 0.31265494489247},
          {194.31455013328, 4.0428861979048e-05, 0.056466215090843, 0.25316341435817, 0.21070595863701, 3.0876007780732,
           1.1382737667823, 0.31270258246976},
          {247.89892709956, 4.7794885477417e-05, 0.066386425822788, 0.17058000780962, 0.21070595863701, 4.7001488373441,
           0.72538778961568, 0.32053643301565},
          {330.96992791325, 3.9289498023355e-05, 0.055119356016950, 0.17383699523517, 0.21070595863701, 2.3465789605810,
           0.92257131535488, 0.32860535226175}},
         {516401292u, 91194037u, 325359777u, 2885363687u, 258473959u, 4206592592u},
         215u,
         0b000001u},
        // The high E's second partial on the low E's eighth, whose neighbours are weak: bounded by
        // twice its clear seventh it still carried half the low E's pitch weight (1.23 cents sharp).
        {"high E's second on the low E's eighth",
         {{82.452198595463, 7.8164573589487e-05, 0.020929640933396, 0.20401802920345, 0.20219815402338, 2.991808841915,
           1.1515071176127, 0.32808354813726},
          {110.8333648131, 5.3978374917679e-05, 0.04231833311513, 0.15442606416836, 0.20219815402338, 2.6008137413609,
           0.71592132218097, 0.32729944539737},
          {146.87404467458, 3.470867706261e-05, 0.076715851323272, 0.13754098565725, 0.20219815402338, 3.7888895103167,
           1.2546091486186, 0.31566181127055},
          {197.32658559951, 3.791122347524e-05, 0.049937700802343, 0.15309308256909, 0.20219815402338, 2.8996731691508,
           1.3881203383577, 0.31492743761345},
          {248.90253500093, 7.2795833126392e-05, 0.022469703011678, 0.10402029454777, 0.20219815402338, 3.1335988462859,
           0.93410030571718, 0.31377489192089},
          {330.89147243562, 7.5539207845328e-05, 0.075797114801696, 0.29423177827863, 0.20219815402338, 3.3649110835675,
           1.4096041802615, 0.3010268507683}},
         {1208858272u, 771388755u, 2916395438u, 3128200381u, 1380201498u, 4087604355u},
         241u,
         0b000001u},
        // The B's third partial on the low E's ninth, the highest it reads, whose neighbour below
        // collides too: bounded by twice that neighbour it pulled the low E 1.01 cents sharp.
        {"B's third on the low E's ninth",
         {{82.387403989817, 6.8642504967231e-05, 0.07978169841137, 0.1829639861079, 0.21426982015881, 4.3814298818052,
           1.4163298416547, 0.3253783298121},
          {110.35659874829, 3.9702275978326e-05, 0.032109701909115, 0.25397703485725, 0.21426982015881, 2.272747934972,
           0.91612724966202, 0.32229186757379},
          {147.14595233802, 6.3043118228769e-05, 0.059713628330101, 0.29640790453218, 0.21426982015881, 4.0367128996925,
           1.3846773597206, 0.31939127761548},
          {196.84699448352, 2.5119258943353e-05, 0.043691141128621, 0.27652385752181, 0.21426982015881, 4.8544618710131,
           0.81180893558819, 0.31246153053538},
          {247.96718466478, 6.9631692199324e-05, 0.077615291029669, 0.13400480747561, 0.21426982015881, 2.2935763688273,
           1.0925305390964, 0.30548361406552},
          {330.90790863441, 4.4746128393944e-05, 0.039292517903581, 0.23419928662322, 0.21426982015881, 4.7916842814615,
           0.76706046035547, 0.30420246462338}},
         {2596782664u, 2855835606u, 883376583u, 1412812304u, 4134655682u, 2494030173u},
         6u,
         0b000001u},
    };
    for (const auto& strum : strums)
        expectWrittenStrumReads(strum);
}

TEST(StringAnalyserTest, AHalfFitsTheHighEWithAnotherStringsPartialBesideIt)
{
    // The high E 13 cents flat: its first partial half a bin from the low E's fourth and 4.3 Hz
    // below the A's third, 3.6 bins in a half. Fitted apart from the A's third, it leaned into
    // that partial's leakage, 16 cents from where its second partial puts it, and the first half
    // refused the string.
    expectWrittenStrumReads({"high E 13 cents flat beside the A's third",
                             {{81.903214994961, 4.6609625838683e-05, 0.02474044282062, 0.26434140985845,
                               0.11724193855971, 3.4288830170742, 1.007418521194, 0.32059277050654},
                              {110.4511806237, 2.2985321789995e-05, 0.027155448708899, 0.22326074662085,
                               0.11724193855971, 2.1159752639256, 0.82781641882691, 0.31980370162038},
                              {145.89778814699, 3.2681035284967e-05, 0.025384266543558, 0.27040715174511,
                               0.11724193855971, 3.78860519077, 1.2360897542978, 0.31274839238689},
                              {196.61412653202, 2.1645438211358e-05, 0.054443891117776, 0.22856256771678,
                               0.11724193855971, 2.8063132613243, 1.1455896481812, 0.3123375361312},
                              {246.18357522747, 4.1207200086701e-05, 0.024404874219158, 0.21670302668868,
                               0.11724193855971, 3.3237884796967, 1.1308519196168, 0.30531698788186},
                              {327.12745703261, 7.0918925964049e-05, 0.030782840209824, 0.17948932793175,
                               0.11724193855971, 2.6109043069179, 0.91407431906143, 0.30387930732113}},
                             {1331557964u, 849542275u, 2874581289u, 580168918u, 1859721059u, 1049011012u},
                             144u,
                             0b100000u});
}

TEST(StringAnalyserTest, PartialsOfTwoStringsThatTheFitExchangedArePutBack)
{
    // The A 12 cents flat puts its sixth partial 2.5 Hz below the high E's second: the fit gave
    // each string the other's, and the A read 4.7 cents sharp and the high E 6.8 flat in the whole
    // window; the halves refused both. Put back, both read.
    expectWrittenStrumReads({"the A's sixth and the high E's second exchanged",
                             {{82.664939613583, 5.9637638887835e-05, 0.036418560149896, 0.28782330628498,
                               0.084926639025948, 3.1327718287557, 0.81384733127769, 0.32518290625497},
                              {109.16175488542, 7.7104316918538e-05, 0.044478695634989, 0.28764050174772,
                               0.084926639025948, 3.2736329084668, 0.80937721515841, 0.32296511607365},
                              {145.96155635223, 4.3212193276717e-05, 0.026684448143187, 0.10886929607738,
                               0.084926639025948, 4.1724574850088, 0.91439433363859, 0.32038141406972},
                              {195.26846564697, 7.0209872868412e-05, 0.064790407753366, 0.28068559149548,
                               0.084926639025948, 2.448646705279, 0.67817877118382, 0.31379475590783},
                              {244.88085027606, 6.6102599967054e-05, 0.029771425078856, 0.24622824610691,
                               0.084926639025948, 3.0979330862636, 0.99006118506756, 0.30381654116619},
                              {329.15140260358, 6.0594181284631e-05, 0.050246822057156, 0.23623655180565,
                               0.084926639025948, 2.8725765704966, 1.1090145609606, 0.30380467131154}},
                             {3727530553u, 2197486718u, 1991777012u, 2001252532u, 3572167991u, 3713215429u},
                             296u,
                             0b111111u});
}

TEST(StringAnalyserTest, AHalfThatLosesThePartialsTheWholeWindowSeparatedStartsFromThem)
{
    // The high E 8.7 cents flat: its first partial 1.0 Hz above the low E's fourth and 0.43 Hz
    // below the A's third, a third of a bin in a half. The second half's fit, from its own state
    // and from the priors, gave the high E the A's tone (1.3 cents sharp, decay 2.6 per second
    // against 1.0) at 30 times the cost of the fit that starts where the whole window put the
    // three partials; the halves disagreed and the string went unread.
    expectWrittenStrumReads({"high E a third of a half's bin below the A's third",
                             {{81.702018820736, 6.5579243584147e-05, 0.031518108794347, 0.10664002868922,
                               0.21688301797946, 2.1624268593211, 1.4986383639813, 0.32692938282096},
                              {109.45252549217, 2.2691179967839e-05, 0.034609620817049, 0.20751492029407,
                               0.21688301797946, 4.7853261305936, 1.2799829821564, 0.32068818705307},
                              {145.84022693482, 2.5049463224914e-05, 0.077606100225585, 0.20998016774659,
                               0.21688301797946, 2.4496365505728, 1.4908601814069, 0.31815049936369},
                              {197.30415955883, 5.710746832921e-05, 0.043395238472776, 0.22466744708172,
                               0.21688301797946, 2.684191869005, 0.90701648507008, 0.3106584754458},
                              {247.04963592947, 3.0529701937343e-05, 0.076151267549406, 0.24874216143397,
                               0.21688301797946, 2.9906495278496, 0.57353010019551, 0.30725679388311},
                              {327.96169055624, 7.5214167176928e-05, 0.029153716010366, 0.24493377070817,
                               0.21688301797946, 4.1200420957548, 0.57391079984178, 0.30096710912643}},
                             {3601171683u, 2382680955u, 921057201u, 2421460122u, 3150858022u, 1328085018u},
                             129u,
                             0b111111u});
}

TEST(StringAnalyserTest, SteadyTonesHumAndOctavesAreNotRead)
{
    constexpr double kRate = 48000.0;
    constexpr double kStart = 1.5;
    const auto steadyTone = [](double hz, int harmonics)
    {
        return [hz, harmonics](std::vector<float>& x)
        {
            for (int k = 1; k <= harmonics; ++k)
                for (std::size_t i = static_cast<std::size_t>(kStart * kRate); i < x.size(); ++i)
                    x[i] += static_cast<float>(0.05 / k * std::sin(2.0 * std::numbers::pi * hz * k * i / kRate + k));
        };
    };
    const auto humFrom = [](double hz, double db, double start)
    {
        return [=](std::vector<float>& x)
        {
            std::vector<float> hum(x.size() - static_cast<std::size_t>(start * kRate), 0.0f);
            test::addHum(hum, kRate, hz, humLevels(db, 12));
            for (std::size_t i = 0; i < hum.size(); ++i)
                x[i + static_cast<std::size_t>(start * kRate)] += hum[i];
        };
    };
    const auto pluckAt = [](double hz, double firstPartialScale = 1.0)
    {
        return [hz, firstPartialScale](std::vector<float>& x)
        {
            test::PluckedString p;
            p.fundamentalHz = hz;
            p.firstPartialScale = firstPartialScale;
            p.inharmonicity = 5e-5;
            p.amplitude = 0.1;
            p.decaySeconds = 3.0;
            p.partials = 16;
            p.startSeconds = kStart;
            test::addPluckedString(x, kRate, p);
        };
    };
    auto lowStrings = kGuitarStrum;
    lowStrings[2] = lowStrings[3] = lowStrings[4] = lowStrings[5] = kSilent;
    const auto lowStrum = [lowStrings](std::vector<float>& x)
    {
        const auto s = strum(selvaneamp::tunings[0], lowStrings, kRate, 4.0, kStart, 0.0f);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] += s[i];
    };
    selvaneamp::Tuning lowEOnly = selvaneamp::tunings[0];
    lowEOnly.stringCount = 1;

    const struct
    {
        const char* name;
        const selvaneamp::Tuning& tuning;
        std::vector<std::function<void(std::vector<float>&)>> parts;
        std::vector<int> quiet; // strings that must not read; -1 for all
        std::vector<int> heard; // strings that must read
    } cases[] = {
        {"steady electronic tone on A", selvaneamp::tunings[0], {steadyTone(110.0, 6)}, {-1}, {}},
        {"steady electronic tone on D", selvaneamp::tunings[0], {steadyTone(146.832, 4)}, {-1}, {}},
        {"50 Hz hum alone", selvaneamp::tunings[0], {humFrom(50.0, -30.0, 0.0)}, {-1}, {}},
        {"60 Hz hum alone, bass", selvaneamp::tunings[4], {humFrom(60.0, -30.0, 0.0)}, {-1}, {}},
        // Harmonics 3, 4 and 5 of the hum lie within the ranges of D, G and B.
        {"hum measured before a strum",
         selvaneamp::tunings[0],
         {humFrom(50.0, -30.0, 0.0), lowStrum},
         {2, 3, 4},
         {0, 1}},
        {"hum starting with the strum",
         selvaneamp::tunings[0],
         {humFrom(50.0, -30.0, kStart), lowStrum},
         {2, 3, 4},
         {0, 1}},
        // The low E alone hears the second partial of a note an octave below it.
        {"octave below the only string", lowEOnly, {pluckAt(41.2034)}, {0}, {}},
        {"the only string", lowEOnly, {pluckAt(82.4069)}, {}, {0}},
        // Without its fundamental the string is found from its second partial.
        {"the only string, no fundamental", lowEOnly, {pluckAt(82.4069, 0.0)}, {}, {0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig(kRate, c.tuning);
        auto x = test::noise(static_cast<int>(4.0 * kRate), 11, 3e-4f);
        for (const auto& part : c.parts)
            part(x);
        rig.play(x, x.size());
        const auto& r = rig.analyser.results();
        ASSERT_GT(r.windowMs, 1000.0f);
        for (int s = 0; s < r.stringCount; ++s)
        {
            const bool mustBeQuiet = std::find(c.quiet.begin(), c.quiet.end(), s) != c.quiet.end() ||
                                     (! c.quiet.empty() && c.quiet[0] == -1);
            if (mustBeQuiet)
                EXPECT_FALSE(reads(r.strings[static_cast<std::size_t>(s)])) << "string " << s;
        }
        for (const int s : c.heard)
            EXPECT_TRUE(reads(r.strings[static_cast<std::size_t>(s)])) << "string " << s;
    }
}

TEST(StringAnalyserTest, HumIsMeasuredOnlyWellBelowTheLastNote)
{
    // A note, then steady 50 Hz hum with harmonics 1 to 5: 40 dB under the note's power it is
    // measured at the next check, 30 dB under it is not.
    constexpr double kRate = 48000.0;
    constexpr double kNoteEnd = 1.5;
    for (const double below : {40.0, 30.0})
    {
        Rig rig(kRate);
        std::vector<float> x(static_cast<std::size_t>(5.0 * kRate), 0.0f);
        const double noteAmplitude = 0.3;
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            const double t = static_cast<double>(i) / kRate;
            const double envelope = t < 0.5 ? 0.0 : (t < kNoteEnd ? 1.0 : std::max(0.0, 1.0 - (t - kNoteEnd) / 0.02));
            x[i] = static_cast<float>(noteAmplitude * envelope * std::sin(2.0 * std::numbers::pi * 220.0 * t));
        }
        // Hum power (five equal harmonics) = note power / 10^(below / 10), from the note's end on.
        const double notePower = noteAmplitude * noteAmplitude / 2.0;
        const double harmonic = std::sqrt(2.0 * notePower * std::pow(10.0, -below / 10.0) / 5.0);
        std::vector<float> hum(x.size() - static_cast<std::size_t>(kNoteEnd * kRate), 0.0f);
        test::addHum(hum, kRate, 50.0, std::vector<double>(5, harmonic));
        for (std::size_t i = 0; i < hum.size(); ++i)
            x[i + static_cast<std::size_t>(kNoteEnd * kRate)] += hum[i];
        rig.play(x, x.size());
        if (below == 40.0)
        {
            EXPECT_NEAR(rig.analyser.humFrequency(), 50.0, 0.01);
            EXPECT_EQ(rig.analyser.humHarmonics(), 0b111110u);
        }
        else
        {
            EXPECT_EQ(rig.analyser.humFrequency(), 0.0);
            EXPECT_EQ(rig.analyser.humHarmonics(), 0u);
        }
    }
}

TEST(StringAnalyserTest, OnsetsScheduleAndCancelTheAnalysis)
{
    constexpr double kRate = 48000.0;
    Rig rig(kRate);
    // A soft strum and a full one 100 ms later: one note, with the later onset.
    auto x = strum(selvaneamp::tunings[0], kGuitarStrum, kRate, 6.0, 0.5, 3e-4f);
    for (auto& v : x)
        v *= 0.1f;
    const auto full = strum(selvaneamp::tunings[0], kGuitarStrum, kRate, 6.0, 0.6, 0.0f);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += full[i];
    const auto tick = static_cast<std::size_t>(0.03 * kRate);

    rig.play(x, static_cast<std::size_t>(0.45 * kRate));
    const int before = rig.analyser.noteGeneration();
    rig.play(x, static_cast<std::size_t>(0.8 * kRate));
    EXPECT_EQ(rig.analyser.noteGeneration(), before + 1); // one note

    // Nothing is analysed until a quarter second plus one second after the (moved) onset.
    rig.play(x, static_cast<std::size_t>((0.6 + 1.2) * kRate));
    EXPECT_FALSE(rig.analyser.analysing());
    EXPECT_EQ(rig.analyser.results().generation, 0);

    // The first analysis spreads over several feeds within the budget; later ones of the same
    // note start at most every 0.2 s.
    int feedsAnalysing = 0, published = 0;
    double lastEnd = 0.0;
    while (rig.played < static_cast<std::size_t>(2.6 * kRate))
    {
        rig.play(x, rig.played + tick);
        EXPECT_LE(rig.analyser.lastFeedWork(), StringAnalyser::kWorkPerFeed + rig.analyser.largestStepWork());
        feedsAnalysing += rig.analyser.analysing() ? 1 : 0;
        if (rig.analyser.results().endSeconds != lastEnd)
        {
            EXPECT_GE(rig.analyser.results().endSeconds - lastEnd, 0.2 - 1e-9);
            lastEnd = rig.analyser.results().endSeconds;
            ++published;
        }
    }
    EXPECT_GE(feedsAnalysing, 2);
    EXPECT_GE(published, 2);
    EXPECT_LE(rig.analyser.largestStepWork(), StringAnalyser::kWorkPerFeed);
    const int firstNote = rig.analyser.results().generation;
    EXPECT_EQ(firstNote, before + 1);

    // A new strum while an analysis is under way cancels it; the published block stays as it was
    // until the new note has rung long enough.
    while (! rig.analyser.analysing())
        rig.play(x, rig.played + tick);
    const double end = rig.analyser.results().endSeconds;
    const double strumSeconds = static_cast<double>(rig.played) / kRate + 0.005;
    const auto next = strum(selvaneamp::tunings[0], kGuitarStrum, kRate, 6.0, strumSeconds, 0.0f);
    for (std::size_t i = rig.played; i < x.size(); ++i)
        x[i] += next[i];
    rig.play(x, rig.played + tick);
    EXPECT_EQ(rig.analyser.noteGeneration(), firstNote + 1);
    EXPECT_FALSE(rig.analyser.analysing());
    EXPECT_EQ(rig.analyser.results().endSeconds, end);
    rig.play(x, static_cast<std::size_t>((strumSeconds + 1.2) * kRate));
    EXPECT_EQ(rig.analyser.results().endSeconds, end);
    rig.play(x, static_cast<std::size_t>((strumSeconds + 2.0) * kRate));
    EXPECT_EQ(rig.analyser.results().generation, firstNote + 1);
    EXPECT_TRUE(reads(rig.analyser.results().strings[0]));
}

TEST(StringAnalyserTest, LostTapSamplesAndNewTuningsCancelTheAnalysis)
{
    constexpr double kRate = 48000.0;
    Rig rig(kRate);
    const auto x = strum(selvaneamp::tunings[0], kGuitarStrum, kRate, 5.0, 0.5);
    rig.play(x, static_cast<std::size_t>(1.8 * kRate));
    const auto tick = static_cast<std::size_t>(0.03 * kRate);
    while (! rig.analyser.analysing())
        rig.play(x, rig.played + tick);
    const int generation = rig.analyser.noteGeneration();
    // The timer stalled for 0.6 s: more than a read can take, so samples are lost.
    rig.tap->push(x.data() + rig.played, static_cast<int>(0.6 * kRate));
    rig.played += static_cast<std::size_t>(0.6 * kRate);
    rig.analyser.feed(*rig.tap, kRate, kFloorDb);
    EXPECT_FALSE(rig.analyser.analysing());
    EXPECT_EQ(rig.analyser.noteGeneration(), generation); // an onset without a new note

    rig.play(x, static_cast<std::size_t>(4.0 * kRate));
    while (! rig.analyser.analysing())
        rig.play(x, rig.played + tick);
    rig.analyser.setTuning(selvaneamp::tunings[1], 440.0);
    EXPECT_FALSE(rig.analyser.analysing());
    EXPECT_EQ(rig.analyser.results().strings[0].state, StringAnalyser::none);
    EXPECT_NEAR(rig.analyser.results().strings[0].targetHz, 73.416, 1e-3);
}

TEST(StringAnalyserTest, FeedingDoesNotAllocateOncePrepared)
{
    constexpr double kRate = 48000.0;
    std::vector<float> x = strum(selvaneamp::tunings[0], kGuitarStrum, kRate, 3.5, 0.3);
    test::addHum(x, kRate, 60.0, humLevels(-40.0, 8));
    Rig rig(kRate);
    rig.play(x, static_cast<std::size_t>(0.03 * kRate)); // the first feed prepares
    test::AllocationScope scope;
    rig.play(x, x.size());
    EXPECT_TRUE(scope.counts().none());
    EXPECT_GT(rig.analyser.results().generation, 0);
}

TEST(StringAnalyserTest, InharmonicityFit)
{
    // Partials of a series ln(w_k / k) = a + 0.5 ln(1 + B k^2), each known to 0.01 cent.
    const auto series = [](double B, int count)
    {
        std::vector<StringAnalyser::Observation> obs;
        for (int k = 1; k <= count; ++k)
        {
            StringAnalyser::Observation o;
            o.x = static_cast<double>(k) * k;
            o.y = std::log(0.2) + 0.5 * std::log1p(B * k * k);
            o.variance = std::pow(0.01 * std::numbers::ln2 / 1200.0, 2.0);
            obs.push_back(o);
        }
        return obs;
    };
    const auto fit = StringAnalyser::fitInharmonicity(series(3e-4, 8).data(), 8);
    ASSERT_TRUE(fit.ok);
    EXPECT_NEAR(fit.B, 3e-4, 1e-6);
    EXPECT_NEAR(fit.a, std::log(0.2), 1e-7);
    EXPECT_GT(fit.varB, 0.0);
    EXPECT_NEAR(fit.predict(3) / 3.0, 0.2 * std::sqrt(1.0 + 9 * 3e-4), 1e-8);

    // Stiffer than the model allows: B is clamped to 0.003 and its variance dropped.
    auto stiff = series(0.02, 6);
    const auto clamped = StringAnalyser::fitInharmonicity(stiff.data(), 6);
    ASSERT_TRUE(clamped.ok);
    EXPECT_EQ(clamped.B, 0.003);
    EXPECT_EQ(clamped.varB, 0.0);
    EXPECT_EQ(clamped.covAB, 0.0);
    double sw = 0.0;
    for (const auto& o : stiff)
        sw += 1.0 / o.variance;
    EXPECT_DOUBLE_EQ(clamped.varA, 1.0 / sw);

    // One observation leans on the prior; none gives no fit; inactive ones are left out.
    const auto one = StringAnalyser::fitInharmonicity(series(3e-4, 1).data(), 1);
    ASSERT_TRUE(one.ok);
    EXPECT_NEAR(one.B, 1e-4, 1e-9);
    EXPECT_FALSE(StringAnalyser::fitInharmonicity(nullptr, 0).ok);
    auto off = series(3e-4, 3);
    for (auto& o : off)
        o.active = false;
    EXPECT_FALSE(StringAnalyser::fitInharmonicity(off.data(), 3).ok);
}
