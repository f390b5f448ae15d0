/*
 * Runs the drive pedal model against tabulated circuit values and against rules of behaviour such
 * as latency, output limit, fades and allocation. The static functions for the diode solve and the
 * volume taper are called directly; the rest goes through a pedal that setUp prepares, gives its
 * targets and brings to the wanted voicing. Audio then passes in place, through the block helpers
 * or, where pieces are counted, through updateControls, process and sanitize in that order. Tests
 * share no pedal, so state left by one cannot reach another.
 */
#include "dsp/DrivePedal.h"

#include "DynamicsReference.h"
#include "support/AllocationCounter.h"
#include "support/BiquadResponse.h"
#include "support/DriveBlocks.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <vector>

using selvaneamp::core::DrivePedal;
namespace test = selvaneamp::test;
namespace reference = selvaneamp::test::reference;

namespace
{
using Knobs = std::array<float, DrivePedal::kKnobs>;

// The processor keeps its dry path this many samples late for the pedal.
constexpr int kDryPathDelay = 63;

// A prepared pedal starts in voicing 0; another voicing is reached through its switch fade, which
// ends with a reset, so the pedal is then as fresh as after prepare.
void setUp(DrivePedal& pedal, double rate, int voicing, const Knobs& knobs, float volumeDb)
{
    // prepare comes first and the targets follow before the first block, because that block takes
    // the knobs at once. Set any later, they would glide and a measurement would catch them
    // halfway.
    pedal.prepare(rate);
    pedal.setTargets(voicing, knobs, volumeDb);
    // For voicing 0 the loop may have nothing to wait for, and the targets are then still pending
    // on return. Tests that read the controls therefore call updateControls themselves first.
    std::vector<float> silence(DrivePedal::kPiece, 0.0f);
    while (pedal.controls().voicing != voicing || pedal.controls().switchState != DrivePedal::idle)
        test::runDriveBlock(pedal, silence.data(), DrivePedal::kPiece);
}

// The pedal's response to a small impulse, small enough that the diodes stay linear.
std::vector<float> impulseResponse(double rate, int voicing, const Knobs& knobs, float volumeDb, float size)
{
    // Half a second is kept, 24000 samples at 48 kHz, so that the tail has room to die away before
    // the response is evaluated.
    DrivePedal pedal;
    setUp(pedal, rate, voicing, knobs, volumeDb);
    std::vector<float> h(static_cast<std::size_t>(rate / 2), 0.0f);
    h[0] = size;
    test::runDrive(pedal, h, 256);
    // Scaling back by the impulse size gives the response to a unit impulse, so 0 dB means unity
    // gain. This holds only while the pedal acts linearly at that size.
    for (auto& x : h)
        x /= size;
    return h;
}

double wrapped(double phase)
{
    return std::remainder(phase, 2.0 * std::numbers::pi);
}
} // namespace

TEST(DrivePedal, DiodeSolveAgreesWithBisection)
{
    // From a cold start at 0 V, from 10 % off the root and from the root of the opposite current
    // (the largest swing between two oversampled values).
    double worst = 0.0;
    for (const auto& c : reference::kDiodeCases)
        for (double guess : {0.0, 0.9 * c.volts, -c.volts})
        {
            int steps = 0;
            const double v = DrivePedal::solveDiodes(c.current, c.rf, guess, c.asymmetric, &steps);
            // The error is relative to the reference voltage, so a table row must not have 0 V as
            // its root. Zero current is checked apart from the table, below.
            const double error = std::fabs(v - c.volts) / std::fabs(c.volts);
            worst = std::max(worst, error);
            EXPECT_LE(error, 2e-4) << (c.asymmetric ? "asymmetric" : "symmetric") << " Rf " << c.rf << " i "
                                   << c.current << " from " << guess;
            EXPECT_GE(steps, 1);
            // The solver runs once per oversampled value, so its step count bounds the cost of the
            // audio loop. Even the start from the opposite root has to converge within four.
            EXPECT_LE(steps, 4);
        }
    RecordProperty("worstRelativeError", std::to_string(worst));
    // Without current the answer must be exactly 0, not a small residue of the 0.3 V guess.
    EXPECT_EQ(DrivePedal::solveDiodes(0.0, 34846.0, 0.3, false), 0.0);
}

TEST(DrivePedal, GainStageAndTaperConstants)
{
    // The last two cases lie outside the knob's range and expect the end values: -4 acts like 0
    // and 20 like 10.
    struct Case
    {
        float gain;
        double rf;
    } cases[] = {{0.0f, 34846.0}, {10.0f, 368634.0}, {-4.0f, 34846.0}, {20.0f, 368634.0}};
    for (const auto& c : cases)
    {
        DrivePedal pedal;
        setUp(pedal, 48000.0, 0, {c.gain, 5.0f, 5.0f, 5.0f, 5.0f}, 0.0f);
        // The resistance follows the running knobs, not the targets, so a control update has to
        // come before it is read.
        pedal.updateControls(1.0f);
        // (10^(18.5/20) - 1) * 4700 and (10^(38/20) - 1) * 4700
        EXPECT_NEAR(pedal.feedbackResistance(), c.rf, 1.0) << c.gain;
    }
    for (const auto& c : reference::kTaperCases)
        EXPECT_NEAR(DrivePedal::taperDb(c.voicing, c.knob), c.expectedDb, 1e-12) << c.voicing << " " << c.knob;
    // A NaN knob must still give a finite level, or the NaN would pass into the output gain.
    EXPECT_DOUBLE_EQ(DrivePedal::taperDb(0, std::numeric_limits<double>::quiet_NaN()), -16.33);
    // Voicing 7 lies beyond the four that these tests use, 0 to 3, and must still give a defined
    // level.
    EXPECT_DOUBLE_EQ(DrivePedal::taperDb(7, 0.0), -0.87);

    DrivePedal pedal;
    setUp(pedal, 48000.0, 0, {5.0f, 5.0f, 5.0f, 5.0f, 5.0f}, 20.0f);
    pedal.updateControls(1.0f);
    // The requested 20 dB is held to 12 dB. The comparison is exact because a limit returns its
    // own bound without rounding.
    EXPECT_EQ(pedal.controls().volumeDb, 12.0f);
}

TEST(DrivePedal, OversamplingFactorFollowsTheRate)
{
    // A configured factor of 0 lets the rate decide: 8 up to 50 kHz, 4 up to 100 kHz, 2 above. The
    // circuit thus runs at 384 kHz for hosts at 48, 96 and 192 kHz alike. Rates of 0 or below fall
    // back to 48 kHz. A configured 3 or 8 is taken as given, while 9 yields 8 and 1 yields 2.
    struct Case
    {
        double rate;
        int configured, factor;
        double runRate;
    } cases[] = {
        {44100.0, 0, 8, 44100.0}, {48000.0, 0, 8, 48000.0},   {50000.0, 0, 8, 50000.0},   {50001.0, 0, 4, 50001.0},
        {96000.0, 0, 4, 96000.0}, {100000.0, 0, 4, 100000.0}, {100001.0, 0, 2, 100001.0}, {192000.0, 0, 2, 192000.0},
        {0.0, 0, 8, 48000.0},     {-1.0, 0, 8, 48000.0},      {48000.0, 3, 3, 48000.0},   {192000.0, 8, 8, 192000.0},
        {48000.0, 9, 8, 48000.0}, {192000.0, 1, 2, 192000.0},
    };
    for (const auto& c : cases)
    {
        DrivePedal pedal;
        pedal.prepare(c.rate, c.configured);
        EXPECT_EQ(pedal.getFactor(), c.factor) << c.rate << " " << c.configured;
        EXPECT_EQ(pedal.getSampleRate(), c.runRate) << c.rate;
    }
}

TEST(DrivePedal, SmallSignalResponseMatchesTheCircuit)
{
    // Each setting's impulse response against the circuit's transfer function delayed by 63
    // samples: gain, tone and voicing constants in the magnitude, the dry path's alignment in the
    // phase (a sample early or late is 0.003 rad at 100 Hz and 192 kHz).
    for (std::size_t first = 0; first < std::size(reference::kResponseCases);)
    {
        // Neighbouring rows that share a setting also share one impulse response, and the inner
        // loop walks over them. Rows of one setting that are not adjacent would still be checked
        // correctly, but at the cost of another run.
        const auto& setting = reference::kResponseCases[first];
        const Knobs knobs{setting.knobs[0], setting.knobs[1], setting.knobs[2], setting.knobs[3], setting.knobs[4]};
        const auto h =
            impulseResponse(setting.rate, setting.voicing, knobs, static_cast<float>(setting.volumeDb), 1e-6f);
        std::size_t last = first;
        for (; last < std::size(reference::kResponseCases); ++last)
        {
            // The first row is compared with itself and matches, so last moves on by at least one
            // and the outer loop ends. A NaN in a row's setting would break that.
            const auto& c = reference::kResponseCases[last];
            if (c.rate != setting.rate || c.voicing != setting.voicing || c.volumeDb != setting.volumeDb ||
                ! std::equal(std::begin(c.knobs), std::end(c.knobs), std::begin(setting.knobs)))
                break;
            const auto measured = test::impulseResponseAt(h, c.hz, c.rate);
            // A delay of 63 samples turns the phase by 2 pi f / rate * 63: at 100 Hz and 48 kHz
            // that is about 0.825 rad.
            const double delay = 2.0 * std::numbers::pi * c.hz / c.rate * kDryPathDelay;
            EXPECT_NEAR(20.0 * std::log10(std::abs(measured)), c.db, 0.01)
                << c.rate << " Hz, voicing " << c.voicing << ", knobs " << c.knobs[0] << " " << c.knobs[1] << ", at "
                << c.hz << " Hz";
            // arg returns a phase within one turn while the reference minus the delay can run over
            // many, hence the wrapping. The 1e-3 rad limit is tighter than one sample of
            // misalignment at 100 Hz and 192 kHz.
            EXPECT_NEAR(wrapped(std::arg(measured) - (c.phase - delay)), 0.0, 1e-3)
                << c.rate << " Hz, voicing " << c.voicing << ", at " << c.hz << " Hz";
        }
        first = last;
    }
}

TEST(DrivePedal, CleanPathIsSixtyThreeSamplesLate)
{
    // Voicing 2 at gain 0 boosts by 0 dB; a volume of -0.49 dB cancels its taper: an impulse comes
    // out whole, 63 samples later, at every host rate.
    for (double rate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
    {
        const auto h = impulseResponse(rate, 2, {0.0f, 5.0f, 5.0f, 5.0f, 0.0f}, -0.49f, 0.25f);
        // The search goes by magnitude, so an inverted impulse is found at its place too and then
        // fails the check of its signed height.
        const auto peak =
            std::max_element(h.begin(), h.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        EXPECT_EQ(peak - h.begin(), kDryPathDelay) << rate;
        EXPECT_EQ(DrivePedal::kLatency, kDryPathDelay);
        EXPECT_NEAR(*peak, 1.0, 0.01) << rate;
    }
}

TEST(DrivePedal, OutputNeverExceedsTheHardClip)
{
    for (int voicing = 0; voicing < 4; ++voicing)
        for (double hz : {80.0, 2500.0})
        {
            DrivePedal pedal;
            // Knobs at the top and the volume at its 12 dB limit drive the output as hard as the
            // controls allow.
            setUp(pedal, 48000.0, voicing, {10.0f, 10.0f, 10.0f, 10.0f, 10.0f}, 12.0f);
            auto x = test::sine(hz, 48000.0, 24000, 1.0f);
            test::runDrive(pedal, x, 256);
            float peak = 0.0f;
            for (float y : x)
            {
                // This check has to come before max, which keeps the old peak when it is handed a
                // NaN and would hide it.
                ASSERT_TRUE(std::isfinite(y));
                peak = std::max(peak, std::fabs(y));
            }
            EXPECT_LE(peak, DrivePedal::kHardClip) << "voicing " << voicing << " at " << hz << " Hz";
            // The lower bound keeps a silent pedal from passing the limit test.
            EXPECT_GT(peak, 0.3f) << "voicing " << voicing << " at " << hz << " Hz";
        }
}

TEST(DrivePedal, VoicingChangeFadesOutAndInWithoutAClick)
{
    // 48 kHz: a fade step of 1/15 per piece of 64 samples, 20 ms each way.
    DrivePedal pedal;
    setUp(pedal, 48000.0, 0, {6.0f, 5.0f, 5.0f, 5.0f, 5.0f}, 0.0f);
    const auto x = test::sine(150.0, 48000.0, 48000, 0.3f);
    std::vector<float> y = x;
    const auto largestStep = [&](int from, int to)
    {
        float step = 0.0f;
        // Starts at sample 1 at the earliest, since the loop reads the sample before.
        for (int i = std::max(from, 1); i < to; ++i)
            step = std::max(step, std::fabs(y[static_cast<std::size_t>(i)] - y[static_cast<std::size_t>(i) - 1]));
        return step;
    };
    int piece = 0, fadedOutAt = -1, switchedAt = -1, fadedInAt = -1;
    for (int pos = 0; pos < 48000; pos += DrivePedal::kPiece, ++piece)
    {
        if (piece == 200)
            pedal.setTargets(3, {6.0f, 5.0f, 5.0f, 5.0f, 5.0f}, 0.0f);
        pedal.updateControls(1.0f);
        pedal.process(y.data() + pos, DrivePedal::kPiece);
        pedal.sanitize();
        const auto& c = pedal.controls();
        // The old voicing must still be in place when the gain reaches 0, because changing the
        // circuit at a higher gain would be heard.
        if (fadedOutAt < 0 && c.fadeGain == 0.0f && c.voicing == 0)
            fadedOutAt = piece;
        if (switchedAt < 0 && c.voicing == 3)
            switchedAt = piece;
        if (switchedAt >= 0 && fadedInAt < 0 && c.switchState == DrivePedal::idle)
            fadedInAt = piece;
    }
    // 20 ms is 960 samples or 15 pieces. Requested before piece 200, the fade reaches 0 in piece
    // 214, the new voicing starts in 215 and the pedal is idle again in 230.
    EXPECT_EQ(fadedOutAt - 200, 14); // the 15th piece from the request ends at 0
    EXPECT_EQ(switchedAt, fadedOutAt + 1);
    EXPECT_EQ(fadedInAt - switchedAt, 15);
    // No sample-to-sample step across the switch is larger than in either voicing's steady tone.
    const float steady = std::max(largestStep(100 * 64, 200 * 64), largestStep(300 * 64, 400 * 64));
    // Pieces 200 to 259 span the whole switch. The reference windows lie well before and after it,
    // one in each voicing.
    EXPECT_LE(largestStep(200 * 64, 260 * 64), steady);
}

TEST(DrivePedal, KnobsGlideAndTheFirstBlockTakesThemAtOnce)
{
    DrivePedal pedal;
    setUp(pedal, 48000.0, 0, {2.0f, 5.0f, 5.0f, 5.0f, 5.0f}, 0.0f);
    pedal.updateControls(1.0f);
    EXPECT_EQ(pedal.controls().knobs[0], 2.0f);
    pedal.setTargets(0, {10.0f, 0.0f, 5.0f, 5.0f, 5.0f}, 0.0f);
    int pieces = 0;
    // The glide has to land exactly on its target for this loop to end by itself; the limit of 100
    // turns an endless glide into a failed count.
    while (pedal.controls().knobs[0] != 10.0f && pieces < 100)
    {
        pedal.updateControls(1.0f);
        ++pieces;
    }
    EXPECT_EQ(pieces, 12); // 8 of a full sweep of 10 in 15 pieces (20 ms)
    // At the same rate, knob 1 needs 7.5 pieces for its travel of 5, so it has arrived well before
    // the twelfth.
    EXPECT_LT(std::fabs(pedal.controls().knobs[1]), 1e-5f);
}

TEST(DrivePedal, NonFiniteStatesClearWithinOneBlock)
{
    for (int voicing : {0, 2, 3})
    {
        DrivePedal pedal;
        setUp(pedal, 48000.0, voicing, {5.0f, 5.0f, 5.0f, 5.0f, 5.0f}, 0.0f);
        auto x = test::sine(440.0, 48000.0, 256, 0.5f);
        x[30] = std::numeric_limits<float>::max(); // doubles past the largest float inside the circuit
        x[31] = std::numeric_limits<float>::quiet_NaN();
        // The output of the poisoned block itself is not checked. What counts is that the next
        // block, fed with a plain tone, comes out finite.
        test::runDriveBlock(pedal, x.data(), 256);
        auto next = test::sine(440.0, 48000.0, 256, 0.5f);
        test::runDriveBlock(pedal, next.data(), 256);
        for (float y : next)
            ASSERT_TRUE(std::isfinite(y)) << "voicing " << voicing;
    }
}

TEST(DrivePedal, ProcessRefusesOversizedPiecesAndNeverAllocates)
{
    DrivePedal pedal;
    setUp(pedal, 48000.0, 0, {5.0f, 5.0f, 5.0f, 5.0f, 5.0f}, 0.0f);
    auto x = test::noise(128, 1, 0.5f);
    const auto before = x;
    // 65 is one sample over the piece size. A refused call must leave the buffer as it was, which
    // the comparison below confirms.
    EXPECT_FALSE(pedal.process(x.data(), 65));
    EXPECT_FALSE(pedal.process(nullptr, 64));
    EXPECT_EQ(x, before);

    // Counting starts after the setup and the test's own buffers, which do allocate.
    const test::AllocationScope scope;
    // The voicing changes every 40 blocks, 5120 samples or about 107 ms, so a 40 ms switch
    // completes before the next one. The buffer is processed in place and fed back as the next
    // input.
    for (int block = 0; block < 300; ++block)
    {
        // Voicing and knob changes while it plays.
        pedal.setTargets((block / 40) % 4, {static_cast<float>(block % 11), 3.0f, 7.0f, 2.0f, 9.0f},
                         static_cast<float>(block % 7) - 3.0f);
        test::runDriveBlock(pedal, x.data(), 128);
    }
    EXPECT_TRUE(scope.counts().none());
}
