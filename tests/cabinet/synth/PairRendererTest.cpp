/*
 * Tests the path from a user state to finished impulse responses: Pair::fromState picks the
 * microphones, assembleCab lays the definitions over a box, and PairRenderer renders, aligns,
 * mixes, equalises and scales the result. Steps of that path are also tested alone, among them the
 * cache key, the first arrival, the equaliser sections and the fractional delay. PairRenderer
 * keeps impulses between calls, so its tests depend on the order of their calls and count renders
 * by differences. Two results recur: the loudest of mix, a and b peaks at 0.5, and the mix equals
 * a plus b.
 */
#include "cabinet/synth/PairRenderer.h"

#include "cabinet/library/Catalogue.h"
#include "cabinet/synth/Render.h"
#include "cabinet/synth/SynthFft.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <numeric>

namespace
{
using cabir::synth::Biquad;
using cabir::synth::Cab;
using cabir::synth::MicSpec;
using cabir::synth::Pair;
using cabir::synth::PairParts;
using cabir::synth::PairRenderer;

constexpr double kRate = 48000.0;
// Transform and impulse length used for the renders; at 48 kHz this is about 85 ms.
constexpr std::size_t kSmall = 4096;

const cabir::synth::Sections& guitar()
{
    return cabir::synth::definitionSections(2);
}

// Switches mic b on next to mic a, which keeps its default, and weights the two equally.
// Everything else stays at the defaults of State.
cabir::State twoMics(const char* box)
{
    cabir::State state;
    state.box = box;
    state.micB.on = true;
    state.blend = 0.5;
    return state;
}

float peakOf(const std::vector<float>& x)
{
    return std::accumulate(x.begin(), x.end(), 0.0f, [](float p, float v) { return std::max(p, std::fabs(v)); });
}

// Index of the first sample above a tenth of the signal's own peak, so scaling the signal does not
// move it. In silence the threshold is 0 and no sample exceeds it, so the size is returned.
std::size_t onset(const std::vector<float>& x)
{
    const float p = peakOf(x);
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > 0.1f * p)
            return i;
    return x.size();
}

// Sections run in series, so their complex responses multiply; an empty list gives 0 dB. The
// sections must have been designed for kRate, since the response is evaluated there.
double responseDb(const std::vector<Biquad>& sections, double f)
{
    std::complex<double> h(1.0, 0.0);
    for (const auto& s : sections)
        h *= s.response(f, kRate);
    return 20.0 * std::log10(std::abs(h));
}
} // namespace

TEST(PairFromState, MicrophonesOnAndOff)
{
    struct Case
    {
        bool aOn, bOn;
        double expectedBlend;
        double expectedAx; // x of the microphone rendered as mic a
    };
    for (const Case c : {Case{true, true, 0.7, -0.3}, Case{true, false, 0.0, -0.3}, Case{false, true, 0.0, 0.4},
                         Case{false, false, 0.0, -0.3}})
    {
        SCOPED_TRACE(std::to_string(c.aOn) + std::to_string(c.bOn));
        cabir::State state;
        state.box = "4x12-closed";
        state.micA.on = c.aOn;
        state.micB.on = c.bOn;
        state.blend = 0.7;
        state.shift = 1.5;
        state.speaker = "dark";
        state.back = cabir::Back::half;
        state.hornDb = -3.0;
        const Pair pair = Pair::fromState(state);
        EXPECT_EQ(pair.blend, c.expectedBlend);
        EXPECT_EQ(pair.a.x, c.expectedAx);
        EXPECT_EQ(pair.b.x, 0.4); // mic b keeps its own spot
        EXPECT_EQ(pair.b.model, "u87");
        EXPECT_EQ(pair.b.distance, 0.25);
        // The state holds the shift in milliseconds and the pair in seconds.
        EXPECT_EQ(pair.shift, 0.0015);
        EXPECT_EQ(pair.a.speaker, "dark");
        EXPECT_EQ(pair.b.back, 3);
        EXPECT_EQ(pair.a.hornDb, -3.0);
        EXPECT_TRUE(pair.align);
    }
}

// The spec is laid over the box's definition: the model selects the microphone, the speaker the
// voice, and the cone a variant of that voice. Position, distance and angle come from the spec
// directly. The values checked differ between the choices, so a layer that is left out shows up.
TEST(AssembleCab, LaysOverlaysAndSwitchesOverTheBox)
{
    MicSpec spec;
    spec.x = 0.5;
    spec.y = -0.2;
    spec.distance = 0.1;
    spec.angle = 20.0;
    spec.model = "ribbon";
    spec.speaker = "bright";
    spec.cone = "paper";
    spec.hornDb = -4.0;
    const Cab cab = cabir::synth::assembleCab(guitar(), "4x12-closed", spec, 44100.0);
    EXPECT_EQ(cab.sampleRate, 44100.0);
    EXPECT_TRUE(cab.figure8);                // the ribbon
    EXPECT_EQ(cab.tsFs, 95.0);               // the bright voice
    EXPECT_EQ(cab.cone_decouple_hz, 1500.0); // its paper cone
    EXPECT_EQ(cab.cone_decouple_floor, 0.8);
    EXPECT_EQ(cab.mic_radial_offset_fraction, 0.5);
    EXPECT_EQ(cab.micYOffsetFraction, -0.2);
    EXPECT_EQ(cab.mic_distance_m, 0.1);
    EXPECT_EQ(cab.mic_axis_tilt_deg, 20.0);
    EXPECT_EQ(cab.capMic.distance, 0.03); // the definition's own microphone stays
    EXPECT_EQ(cab.back_wall_m, 0.0);      // no wall
    EXPECT_EQ(cab.hornDb, -4.0);

    // the cone of the box's own voice, an unknown room and model add nothing
    MicSpec own;
    own.cone = "paper";
    own.room = "hall";
    own.model = "nothing";
    const Cab paper = cabir::synth::assembleCab(guitar(), "4x12-closed", own, kRate);
    EXPECT_EQ(paper.cone_decouple_hz, 1300.0); // speaker-mid-paper
    EXPECT_EQ(paper.proximity_strength, 0.6);  // still the sm57
    EXPECT_EQ(paper.room_width_m, 0.0);

    MicSpec wall;
    wall.wall = true;
    EXPECT_EQ(cabir::synth::assembleCab(guitar(), "4x12-closed", wall, kRate).back_wall_m, 0.4);
}

// Codes 0 to 3 mean closed, ported, open and half; other values, here -1 and 7, keep the box's own
// back, which is half for 2x12-vertical. Half sets openBack as well as halfBack, so code that asks
// for an open back covers both.
TEST(AssembleCab, BackChoicesOverrideTheBox)
{
    struct Case
    {
        const char* box;
        int back;
        bool ported, open, half;
    };
    for (const Case c : {Case{"2x12-open", 0, false, false, false}, Case{"4x12-closed", 2, false, true, false},
                         Case{"4x12-closed", 3, false, true, true}, Case{"2x12-vertical", -1, false, true, true},
                         Case{"2x12-vertical", 7, false, true, true}, Case{"1x12-open", 1, true, false, false}})
    {
        SCOPED_TRACE(std::string(c.box) + " " + std::to_string(c.back));
        MicSpec spec;
        spec.back = c.back;
        const Cab cab = cabir::synth::assembleCab(guitar(), c.box, spec, kRate);
        EXPECT_EQ(cab.ported, c.ported);
        EXPECT_EQ(cab.openBack, c.open);
        EXPECT_EQ(cab.halfBack, c.half);
    }
    // a port added to a box without one: 4.5 cm above the lower edge, tuned to 0.85 Fs within 35..55 Hz
    MicSpec ported;
    ported.back = 1;
    const Cab added = cabir::synth::assembleCab(guitar(), "1x12-open", ported, kRate);
    // Coordinates start at the centre of the baffle, so for a height of 0.48 m the lower edge is
    // at -0.24 and the port at -0.195. The tuning below would be 0.85 * 75 = 63.75 Hz and is held
    // at 55.
    EXPECT_DOUBLE_EQ(added.equivalent_port_xy.second, 0.045 - 0.48 / 2.0);
    EXPECT_EQ(added.equivalent_port_xy.first, 0.0);
    EXPECT_EQ(added.fb_hz, 55.0); // 0.85 * 75 clamped
    // a bass box keeps its own port
    const Cab own = cabir::synth::assembleCab(cabir::synth::definitionSections(1), "1x15-round", ported, kRate);
    EXPECT_EQ(own.fb_hz, 38.0);
    EXPECT_EQ(own.equivalent_port_xy, (std::pair<double, double>{0.0, -0.25}));
}

// Every box of both catalogues has its cap section, with the catalogue's geometry.
TEST(AssembleCab, DefinitionsAgreeWithTheCatalogues)
{
    for (const auto& [kind, catalogue] :
         {std::pair{2, &cabir::guitarCatalogue()}, std::pair{1, &cabir::bassCatalogue()}})
        for (const auto& box : catalogue->boxes)
        {
            SCOPED_TRACE(box.id);
            const Cab cab = cabir::synth::assembleCab(cabir::synth::definitionSections(kind), box.id, {}, kRate);
            // Guards the indexing below. Being in the test body, a failure here ends the whole
            // test, so the boxes after this one are not checked.
            ASSERT_EQ(cab.driver_xy.size(), box.drivers.size());
            for (std::size_t i = 0; i < box.drivers.size(); ++i)
            {
                EXPECT_FLOAT_EQ(float(cab.driver_xy[i].first), box.drivers[i].first);
                EXPECT_FLOAT_EQ(float(cab.driver_xy[i].second), box.drivers[i].second);
            }
            EXPECT_FLOAT_EQ(float(cab.effective_radius_m), box.effectiveRadius);
            EXPECT_FLOAT_EQ(float(cab.baffleWidth), box.width);
            EXPECT_FLOAT_EQ(float(cab.baffleHeight), box.height);
            EXPECT_EQ(cab.hasHorn, box.hasHorn);
            if (box.hasHorn)
            {
                EXPECT_FLOAT_EQ(float(cab.horn_xy.first), box.hornX);
                EXPECT_FLOAT_EQ(float(cab.horn_xy.second), box.hornY);
            }
            const auto own = catalogue->ownBackOf(box.id);
            EXPECT_EQ(cab.ported, own == cabir::Back::ported);
            EXPECT_EQ(cab.openBack, own == cabir::Back::open || own == cabir::Back::half);
            EXPECT_EQ(cab.halfBack, own == cabir::Back::half);
            if (box.hasPort)
            {
                EXPECT_FLOAT_EQ(float(cab.equivalent_port_xy.first), box.portX);
                EXPECT_FLOAT_EQ(float(cab.equivalent_port_xy.second), box.portY);
            }
            // A ported box for which the catalogue gives no port position must have its port at
            // the rear.
            EXPECT_EQ(cab.portRear, own == cabir::Back::ported && ! box.hasPort);
            const auto mic = cabir::synth::resolveSection(cabir::synth::definitionSections(kind), "mic-" + box.mic, 0);
            EXPECT_EQ(cab.proximity_strength, cabir::synth::readNumber(mic, "proximity_strength", -1.0));
            EXPECT_EQ(cab.mic_highpass_hz, cabir::synth::readNumber(mic, "mic_highpass_hz", -1.0));
        }
}

TEST(FirstArrival, IsTheNearestConePointOverTheSpeedOfSound)
{
    Cab cab;
    cab.driver_xy = {{0.0, 0.0}, {0.3, 0.0}};
    cab.effective_radius_m = 0.1;
    cab.cone_depth_fraction_of_radius = 0.3;
    cab.mic_distance_m = 0.05;
    // The offset counts in cone radii: 3.0 * 0.1 m is 0.3 m, where the second driver stands.
    cab.mic_radial_offset_fraction = 3.0; // over the second driver's centre
    // the mic stands over the second driver's centre: each ring is R t across and d + depth (1 - t) down
    double nearest = 1e9;
    // Seven rings at t = 1/14, 3/14 up to 13/14 stand for the cone. The nearest is neither the
    // innermost nor the outermost but t = 3/14, with 0.0214 m across and 0.0736 m down, about
    // 0.0766 m in all or 0.22 ms.
    for (int c = 0; c < 7; ++c)
    {
        const double t = (2.0 * c + 1.0) / 14.0;
        const double down = 0.05 + 0.03 * (1.0 - t);
        nearest = std::min(nearest, std::sqrt(0.1 * t * 0.1 * t + down * down));
    }
    EXPECT_NEAR(cabir::synth::firstArrival(cab), nearest / 343.0, 1e-15);
    EXPECT_EQ(cabir::synth::firstArrival(Cab{}), 0.0);
}

// The key joins box, names, numbers and switches with "|", and an empty name still keeps its
// place, as the "||" for the room shows. Positions are written with six decimals, angle and horn
// level with four, and the start time with fifteen. Values that agree to those digits therefore
// share one impulse.
TEST(CacheKey, IsExactAndNeverCut)
{
    MicSpec spec;
    spec.x = -0.3;
    spec.model = "sm57";
    spec.speaker = "dark";
    spec.wall = true;
    spec.cone = "paper";
    spec.room = "";
    spec.angle = 12.5;
    spec.hornDb = -3.0;
    spec.back = 2;
    EXPECT_EQ(*cabir::synth::cacheKey("4x12-closed", spec, 0.000123456789012345, 8192, 48000.0),
              "4x12-closed|sm57|dark|wall|paper||-0.300000|0.000000|0.050000|1|12.5000|-3.0000|2|0.000123456789012|"
              "8192|48000|");
    MicSpec a, b;
    // Both distances print as 0.100000 and give one key; 0.100001 further down differs in the last
    // printed digit.
    a.distance = 0.1000001;
    b.distance = 0.1000004; // the same with six decimals
    EXPECT_EQ(cabir::synth::cacheKey("x", a, -1.0, 4096, kRate), cabir::synth::cacheKey("x", b, -1.0, 4096, kRate));
    b.distance = 0.100001;
    EXPECT_NE(cabir::synth::cacheKey("x", a, -1.0, 4096, kRate), cabir::synth::cacheKey("x", b, -1.0, 4096, kRate));
    // a long name is kept whole; numbers too long for the key leave no key at all
    const std::string name(1000, 'n');
    EXPECT_EQ(cabir::synth::cacheKey(name, a, -1.0, 4096, kRate)->substr(0, 1000), name);
    MicSpec huge;
    // Written out with decimals, 1e300 has 301 digits before the point. The result is then empty
    // instead of a shortened key, which could match that of another microphone.
    huge.x = 1e300;
    EXPECT_FALSE(cabir::synth::cacheKey("x", huge, -1.0, 4096, kRate).has_value());
}

// Blend, shift, polarity and equaliser work on impulses that are already rendered, so changing
// them costs no render. Position, speaker and start time are part of the key and do. The steps
// share one state and one renderer, so each builds on those before it and their order decides the
// counts.
TEST(PairRenderer, RendersOnlyTheMicrophonesWhoseKeyChanged)
{
    PairRenderer renderer;
    auto state = twoMics("1x10-open");
    const auto run = [&] { return renderer.renderPair(guitar(), state.box, Pair::fromState(state), kSmall, kRate); };
    struct Step
    {
        const char* what;
        std::function<void()> change;
        // Renders expected from this step alone, taken as the difference of the running count.
        std::size_t renders;
    };
    const Step steps[] = {
        {"first pair", [] {}, 2},
        {"blend", [&] { state.blend = 0.8; }, 0},
        {"shift", [&] { state.shift = 0.5; }, 0},
        {"polarity", [&] { state.invert = true; }, 0},
        {"equaliser", [&] { state.eq.on = true, state.eq.bells[1].db = 4.0; }, 0},
        {"mic b moves", [&] { state.micB.x = 0.6; }, 1},
        {"mic a moves", [&] { state.micA.distance = 0.08; }, 1},
        // align on: each starts at its own arrival; off: both at the earlier one, which is mic a's
        {"align off", [&] { state.align = false; }, 1},
        {"speaker for both", [&] { state.speaker = "dark"; }, 2},
        {"single microphone", [&] { state.blend = 0.0; }, 1},
        {"single again", [] {}, 0},
        // the single microphone's impulse took mic a's place
        {"back to two", [&] { state.blend = 0.3; }, 1},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        const auto before = renderer.renderCount();
        step.change();
        const auto parts = run();
        EXPECT_EQ(renderer.renderCount() - before, step.renders);
        EXPECT_FALSE(parts.mix.empty());
    }
    // another definition set empties the cache
    const auto before = renderer.renderCount();
    state.box = "1x15-round";
    renderer.renderPair(cabir::synth::definitionSections(1), state.box, Pair::fromState(state), kSmall, kRate);
    EXPECT_EQ(renderer.renderCount() - before, 2u);
    // a key that cannot be formed renders every time, without caching (no horn hears the level)
    Pair far = Pair::fromState(twoMics("1x10-open"));
    far.blend = 0.0;
    // A number this long cannot be written into the key. With blend 0 each call renders one
    // microphone, so the two calls make two renders, and both must give identical samples.
    far.a.hornDb = -1e250;
    const auto uncached = renderer.renderCount();
    const auto bad1 = renderer.renderPair(guitar(), "1x10-open", far, kSmall, kRate);
    const auto bad2 = renderer.renderPair(guitar(), "1x10-open", far, kSmall, kRate);
    EXPECT_EQ(renderer.renderCount() - uncached, 2u);
    EXPECT_EQ(bad1.mix, bad2.mix);
}

TEST(PairRenderer, SingleMicrophoneIsNormalisedAlone)
{
    PairRenderer renderer;
    cabir::State state;
    state.box = "2x12-open";
    const auto parts = renderer.renderPair(guitar(), state.box, Pair::fromState(state), kSmall, kRate);
    EXPECT_FLOAT_EQ(peakOf(parts.mix), 0.5f);
    EXPECT_TRUE(parts.a.empty() && parts.b.empty());
    EXPECT_EQ(parts.mixGain, 1.0f);
    EXPECT_EQ(parts.mix.size(), 4096u); // 100 ms is longer than the small transform

    // with mic a off, mic b's spot and model are rendered alone
    state.micA.on = false;
    state.micB.on = true;
    // Repeats the default spot and model of mic b, so that the direct render below describes the
    // same microphone as the state.
    MicSpec b;
    b.x = 0.4;
    b.distance = 0.25;
    b.model = "u87";
    const auto alone = renderer.renderPair(guitar(), state.box, Pair::fromState(state), kSmall, kRate);
    const auto direct = cabir::synth::render(cabir::synth::assembleCab(guitar(), state.box, b, kRate), kSmall, 0);
    double p = 0.0;
    for (const double v : direct)
        p = std::max(p, std::fabs(v));
    // Compares exactly, which holds because the factor 0.5 / p is formed first in double and the
    // product is rounded to float once. Another order of these operations could change the last
    // bit.
    for (std::size_t i = 0; i < direct.size(); ++i)
        ASSERT_EQ(alone.mix[i], float(direct[i] * (0.5 / p))) << i;
}

TEST(PairRenderer, TwoMicrophonesMixAlignAndShift)
{
    PairRenderer renderer;
    auto state = twoMics("1x12-open");
    // Both microphones stand on the axis, so their paths differ by the distance alone: 0.30 - 0.03
    // = 0.27 m.
    state.micA.x = 0.0;
    state.micA.distance = 0.03;
    state.micB.x = 0.0;
    state.micB.model = "";
    state.micB.distance = 0.3;

    // aligned, both start together; unaligned, the far microphone keeps its 27 cm of delay
    auto parts = renderer.renderPair(guitar(), state.box, Pair::fromState(state), kSmall, kRate);
    EXPECT_LE(std::max(onset(parts.a), onset(parts.b)) - std::min(onset(parts.a), onset(parts.b)), 3u);
    for (std::size_t i = 0; i < parts.mix.size(); ++i)
        ASSERT_NEAR(parts.mix[i], parts.a[i] + parts.b[i], 1e-6f);
    // One common gain scales mix, a and b, set by the loudest of the three. Separate gains would
    // break the sum checked above.
    const float peak = std::max({peakOf(parts.mix), peakOf(parts.a), peakOf(parts.b)});
    EXPECT_FLOAT_EQ(peak, 0.5f);
    state.align = false;
    parts = renderer.renderPair(guitar(), state.box, Pair::fromState(state), kSmall, kRate);
    const double gap = double(onset(parts.b)) - double(onset(parts.a));
    // The expected gap is 0.27 / 343 * 48000, about 37.8 samples; the tolerance allows for onsets
    // that are found by a threshold.
    EXPECT_NEAR(gap, 0.27 / 343.0 * kRate, 4.0);

    // a shift of +1 ms is 48 samples of delay on mic b, lengths as rendered
    state.align = true;
    const auto still = renderer.renderPair(guitar(), state.box, Pair::fromState(state), kSmall, kRate);
    state.shift = 1.0;
    const auto shifted = renderer.renderPair(guitar(), state.box, Pair::fromState(state), kSmall, kRate);
    EXPECT_EQ(shifted.b.size(), still.b.size());
    EXPECT_EQ(onset(shifted.b), onset(still.b) + 48);
    EXPECT_EQ(onset(shifted.a), onset(still.a));

    // two equal microphones against each other cancel, and the silence stays finite and zero
    state.shift = 0.0;
    state.micB = state.micA;
    state.invert = true;
    state.blend = 0.5;
    const auto nothing = renderer.renderPair(guitar(), state.box, Pair::fromState(state), kSmall, kRate);
    EXPECT_EQ(peakOf(nothing.mix), 0.0f);
    // The mix is silent here, so the gain has to come from the parts; scaling by the peak of the
    // mix alone would divide by zero.
    EXPECT_FLOAT_EQ(peakOf(nothing.a), 0.5f);
    for (std::size_t i = 0; i < nothing.a.size(); ++i)
        ASSERT_EQ(nothing.b[i], -nothing.a[i]);
}

// With mic b only 0.1 mm further away and inverted, the mix nearly vanishes while the parts do
// not. A gain taken from the mix alone would lift the parts far above 0.5, so this case shows that
// they take part in the scaling.
TEST(PairRenderer, NearCancellingMicrophonesKeepTheirPartsInRange)
{
    PairRenderer renderer;
    auto state = twoMics("4x12-closed");
    state.micB = state.micA;
    state.micB.distance = state.micA.distance + 1e-4; // almost the same impulse
    state.invert = true;
    const auto parts = renderer.renderPair(guitar(), state.box, Pair::fromState(state), kSmall, kRate);
    EXPECT_LE(peakOf(parts.a), 0.5f);
    EXPECT_LE(peakOf(parts.b), 0.5f);
    EXPECT_GT(peakOf(parts.a), 0.4f);
    EXPECT_LT(peakOf(parts.mix), 0.1f);
    for (std::size_t i = 0; i < parts.mix.size(); ++i)
        ASSERT_NEAR(parts.mix[i], parts.a[i] + parts.b[i], 1e-6f);
}

TEST(PairEq, SectionsFollowTheBlock)
{
    cabir::Eq eq;
    EXPECT_TRUE(cabir::synth::pairEq(eq, kRate).empty()); // off
    eq.on = true;
    // Gains this close to 0 dB count as flat, so the block yields no sections although it is on.
    eq.bells[0].db = 0.04;
    eq.bells[1].db = -0.049;
    EXPECT_TRUE(cabir::synth::pairEq(eq, kRate).empty()); // on but flat

    struct Case
    {
        double highPass, lowPass;
        int hpSlope, lpSlope;
        // Sections the filter needs: two orders, or 12 dB per octave, fit in one, and an odd order
        // takes one more. 18 dB gives 2 and 48 dB gives 4.
        std::size_t sections;
        double at, expectedDb;
    };
    // At the corner each of these slopes is down by 3.0103 dB, which is a factor of 1 / sqrt(2).
    // For 18 dB the first-order section supplies all of it, since a second-order one with Q 1 has
    // unit gain there. 0.45 * 48000 is 21600 Hz, the limit used in the last two rows.
    const Case cases[] = {
        {100.0, 0.0, 6, 12, 1, 100.0, -3.0103},
        {100.0, 0.0, 12, 12, 1, 100.0, -3.0103},
        {100.0, 0.0, 18, 12, 2, 100.0, -3.0103}, // first order and Q 1
        {100.0, 0.0, 24, 12, 2, 100.0, -3.0103},
        {100.0, 0.0, 48, 12, 4, 100.0, -3.0103},
        {100.0, 0.0, 10, 12, 0, 100.0, 0.0},  // 7 to 11 adds nothing
        {100.0, 0.0, 18, 12, 2, 12.5, -54.2}, // three octaves down: 18 dB per octave
        {0.0, 5000.0, 12, 24, 2, 5000.0, -3.0103},
        {100.0, 0.0, 48, 12, 4, 50.0, -48.165},      // an octave down: 1 / sqrt(1 + 2^16)
        {0.0, 21600.0, 12, 12, 0, 1000.0, 0.0},      // at 0.45 fs the low-pass is left out
        {30000.0, 0.0, 12, 12, 1, 21600.0, -3.0103}, // a high-pass above 0.45 fs is held there
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.highPass) + "/" + std::to_string(c.lowPass) + " " + std::to_string(c.hpSlope) +
                     "/" + std::to_string(c.lpSlope));
        cabir::Eq e;
        e.on = true;
        e.highPass = c.highPass;
        e.lowPass = c.lowPass;
        e.highPassSlope = c.hpSlope;
        e.lowPassSlope = c.lpSlope;
        // A block without filters or bells would return early as flat. The bell adds one section,
        // which the count below allows for.
        if (c.sections == 0)
            e.bells[2].db = 3.0; // keeps the block from being flat
        const auto sections = cabir::synth::pairEq(e, kRate);
        EXPECT_EQ(sections.size(), c.sections + (c.sections == 0 ? 1 : 0));
        // The rows without filter sections are checked by count alone. Deep attenuations get a
        // wider tolerance, as their expected values are rounded more coarsely.
        if (c.sections > 0)
            EXPECT_NEAR(responseDb(sections, c.at), c.expectedDb, std::fabs(c.expectedDb) > 10 ? 0.05 : 1e-3);
    }
    // a bell at or above 0.45 fs is left out; one below it peaks at its gain
    cabir::Eq bells;
    bells.on = true;
    // Each bell is given as frequency, gain and Q. The second lies exactly at 0.45 fs and the
    // third has no gain, so one section remains.
    bells.bells = {cabir::Bell{1000.0, 6.0, 2.0}, cabir::Bell{21600.0, 6.0, 1.0}, cabir::Bell{3000.0, 0.0, 1.0}};
    const auto sections = cabir::synth::pairEq(bells, kRate);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_NEAR(responseDb(sections, 1000.0), 6.0, 1e-9);
}

// Cutting lows, highs and a bell takes power away, so the three gains fall below 1, yet the result
// is scaled to a peak of 0.5 again. The parts must still add up, which requires the same filters
// and scaling on mix, a and b.
TEST(PairRenderer, EqualiserChangesTheLevelAndKeepsTheSum)
{
    PairRenderer renderer;
    auto state = twoMics("2x12-open");
    state.eq.on = true;
    state.eq.highPass = 150.0;
    state.eq.lowPass = 4000.0;
    state.eq.bells[1].db = -6.0;
    const auto parts = renderer.renderPair(guitar(), state.box, Pair::fromState(state), kSmall, kRate);
    EXPECT_LT(parts.mixGain, 1.0f);
    EXPECT_LT(parts.aGain, 1.0f);
    EXPECT_LT(parts.bGain, 1.0f);
    EXPECT_FLOAT_EQ(std::max({peakOf(parts.mix), peakOf(parts.a), peakOf(parts.b)}), 0.5f);
    for (std::size_t i = 0; i < parts.mix.size(); ++i)
        ASSERT_NEAR(parts.mix[i], parts.a[i] + parts.b[i], 2e-6f);

    // the power through a 2 kHz weighting of a unit impulse: the mean of the weights
    std::vector<float> impulse(1000, 0.0f);
    impulse[0] = 1.0f;
    EXPECT_NEAR(cabir::synth::weightedPower(impulse, kRate), 1.0, 1e-12);
    // a flat block leaves the parts and gains alone
    PairRenderer flat;
    auto plain = twoMics("2x12-open");
    const auto before = flat.renderPair(guitar(), plain.box, Pair::fromState(plain), kSmall, kRate);
    plain.eq.on = true;
    const auto after = flat.renderPair(guitar(), plain.box, Pair::fromState(plain), kSmall, kRate);
    // Exact equality requires the flat block to skip filtering altogether, since even a neutral
    // filter pass could change the last bits.
    EXPECT_EQ(before.mix, after.mix);
    EXPECT_EQ(after.mixGain, 1.0f);
}

TEST(PairRenderer, DelayByMovesByFractionsOfASample)
{
    std::vector<double> impulse(512, 0.0);
    impulse[100] = 1.0;
    // 0.001 s at 48 kHz is 48 samples, which takes the impulse from index 100 to 148.
    const auto later = cabir::synth::delayBy(impulse, 0.001, kRate);
    ASSERT_EQ(later.size(), 512u);
    EXPECT_NEAR(later[148], 1.0, 1e-12);
    EXPECT_NEAR(later[100], 0.0, 1e-12);
    const auto half = cabir::synth::delayBy(impulse, 0.5 / kRate, kRate);
    EXPECT_NEAR(half[100], half[101], 1e-12); // halfway between two samples
    // Band-limited interpolation gives about 2 / pi = 0.637 on either side of a half-sample delay;
    // linear interpolation would give 0.5 and fail.
    EXPECT_GT(half[100], 0.6);
    // A delay this small returns the input untouched; a pass through the transform would leave
    // rounding errors and break the exact comparison.
    EXPECT_EQ(cabir::synth::delayBy(impulse, 1e-13, kRate), impulse);

    // the band level counts only the 500 Hz to 2 kHz bins of the transform
    std::vector<double> tone(4096), low(4096);
    for (std::size_t i = 0; i < tone.size(); ++i)
    {
        // A whole number of cycles fits the 4096 samples, so the tone falls into one bin and does
        // not leak into others. Bins are 48000 / 4096 = 11.72 Hz apart, which puts bin 85 inside
        // the band and bin 10 below it.
        tone[i] = std::cos(2.0 * M_PI * 85.0 * double(i) / 4096.0); // bin 85: 996 Hz
        low[i] = std::cos(2.0 * M_PI * 10.0 * double(i) / 4096.0);  // bin 10: 117 Hz
    }
    EXPECT_GT(cabir::synth::bandLevel(tone, 4096, kRate), 1000.0);
    EXPECT_LT(cabir::synth::bandLevel(low, 4096, kRate), 1e-6);
}
