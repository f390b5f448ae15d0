/*
 * Checks the search for a model's delay, polarity and all-pass corners against signals built to
 * have known ones. idealResponses gives exact frequency responses that go straight into
 * fitCleanMatch, while impulseResponse gives the same filters as taps, which are wrapped into
 * model files and measured with tones by fitModels. Both describe the same bilinear all-pass, so
 * one set of expected values, built by match and compared by expectMatch, serves either road. The
 * corners used come from the grid the search itself walks, which is why they can be expected back
 * almost exactly.
 */
#include "capture/rigplayer/CaptureFit.h"

#include "capture/nam/NamStage.h"
#include "support/LinearModel.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <numbers>

using vantrel::rigplayer::CleanMatch;
using vantrel::rigplayer::fitCleanMatch;
using Complex = std::complex<double>;

namespace
{
const std::vector<double> kFrequencies(vantrel::rigplayer::kFitFrequencies.begin(),
                                       vantrel::rigplayer::kFitFrequencies.end());

// Corner i (1-based, as in the search's list) of the geometric grid from 10 Hz to the rate's top.
double gridCorner(int i, double rate)
{
    // Corner 1 is 10 Hz and corner 40 is the top, 39 equal ratios apart. At 48 kHz the top is 2000
    // Hz, since 0.45 * 48000 = 21600 is higher, and corner 12 lies near 44.6 Hz. At 4 kHz the top
    // is 1800 Hz.
    const double top = std::min(0.45 * rate, 2000.0);
    return 10.0 * std::pow(top / 10.0, (i - 1) / 39.0);
}

// Impulse response of a delay, a sign and digital first-order all-passes (bilinear, prewarped),
// run sample by sample and cut where the tail has died away.
std::vector<float> impulseResponse(int delay, bool inverted, const std::vector<double>& corners, double rate)
{
    constexpr int kMaxLength = 4000;
    std::vector<double> h(kMaxLength, 0.0);
    // A unit impulse at the delay; the filters below then run over the array in place, so each
    // corner filters the output of the one before it.
    h[static_cast<std::size_t>(delay)] = inverted ? -1.0 : 1.0;
    for (const double c : corners)
    {
        const double k = std::tan(std::numbers::pi * c / rate);
        // This coefficient gives the section (a + z^-1) / (1 + a z^-1): gain 1 at every frequency,
        // no phase shift at 0 Hz and a quarter turn of lag at the corner c.
        const double a = (k - 1.0) / (k + 1.0);
        double previousIn = 0.0, previousOut = 0.0;
        for (double& v : h)
        {
            const double out = a * v + previousIn - a * previousOut;
            previousIn = v;
            previousOut = out;
            v = out;
        }
    }
    std::size_t length = h.size();
    // Stops at one tap, so the result is never empty, even for an impulse at sample 0.
    while (length > 1 && std::abs(h[length - 1]) < 1e-7)
        --length;
    // If the last of the 4000 samples is still at 1e-7 or above, nothing is cut and this fails: a
    // tail chopped off while it still rings would no longer have the response the test expects.
    EXPECT_LT(length, static_cast<std::size_t>(kMaxLength)) << "tail not died away";
    return {h.begin(), h.begin() + static_cast<std::ptrdiff_t>(length)};
}

// Exact responses of a delay and all-passes at the test frequencies.
std::vector<Complex> idealResponses(int delay, bool inverted, const std::vector<double>& corners, double rate)
{
    std::vector<Complex> out;
    for (const double f : kFrequencies)
    {
        Complex h = std::polar(inverted ? -1.0 : 1.0, -2.0 * std::numbers::pi * f * delay / rate);
        for (const double c : corners)
        {
            // t is the prewarped frequency relative to the corner. The factor below is (1 - jt) /
            // (1 + jt) multiplied out: its magnitude stays 1, and at f = c, where t = 1, it is -j,
            // a quarter turn late.
            const double t = std::tan(std::numbers::pi * f / rate) / std::tan(std::numbers::pi * c / rate);
            h *= Complex(1.0 - t * t, -2.0 * t) / (1.0 + t * t);
        }
        out.push_back(h);
    }
    return out;
}

void expectMatch(const std::optional<CleanMatch>& got, const std::optional<CleanMatch>& want, const std::string& name)
{
    // A fatal failure leaves just this helper, not the calling test, so the remaining cases still
    // run. It also guards the dereferences below: past the next check both sides hold a value.
    ASSERT_EQ(got.has_value(), want.has_value()) << name;
    if (! want)
        return;
    EXPECT_EQ(got->lag, want->lag) << name;
    EXPECT_EQ(got->inverted, want->inverted) << name;
    // The tolerance is relative, so an unused corner, expected as 0, has to come back as exactly
    // 0.
    EXPECT_NEAR(got->allpassHz[0], want->allpassHz[0], want->allpassHz[0] * 1e-9) << name;
    EXPECT_NEAR(got->allpassHz[1], want->allpassHz[1], want->allpassHz[1] * 1e-9) << name;
    EXPECT_EQ(got->rate, want->rate) << name;
}

// Corners are given in the order the fit reports them: the lower one first, and 0 in the second
// place when there is one corner or none.
CleanMatch match(int lag, bool inverted, double first, double second, double rate)
{
    CleanMatch m;
    m.lag = static_cast<std::uint32_t>(lag);
    m.inverted = inverted ? 1u : 0u;
    m.allpassHz[0] = first;
    m.allpassHz[1] = second;
    m.rate = rate;
    return m;
}
} // namespace

TEST(CaptureFitTest, ExactResponsesGiveTheirLagPolarityAndCorners)
{
    struct Case
    {
        std::string name;
        int delay;
        bool inverted;
        std::vector<double> corners;
        int alignment;
        // Stated polarity. A fit that merely confirms the stated delay and polarity is expected to
        // give no match, while a difference in either one gives a full match, with the lag counted
        // from 0 and not from the alignment.
        bool knownInverted;
        double rate;
        std::optional<CleanMatch> expected;
    };
    const double c12 = gridCorner(12, 48000.0), c30 = gridCorner(30, 48000.0);
    // At 48 kHz 5 ms is 240 samples and 1.25 ms is 60. With a stated alignment of 280 the range
    // therefore reaches 340, and a delay of 330 is found although it lies past 240.
    const std::vector<Case> cases{
        {"delay", 37, false, {}, 0, false, 48000.0, match(37, false, 0, 0, 48000.0)},
        {"inverted delay", 37, true, {}, 0, false, 48000.0, match(37, true, 0, 0, 48000.0)},
        {"stated delay", 25, false, {}, 25, false, 48000.0, std::nullopt},
        {"stated inverted delay", 25, true, {}, 25, true, 48000.0, std::nullopt},
        {"inverted but stated upright", 25, true, {}, 25, false, 48000.0, match(25, true, 0, 0, 48000.0)},
        {"one corner", 12, false, {c30}, 0, false, 48000.0, match(12, false, c30, 0, 48000.0)},
        {"two corners", 5, true, {c30, c12}, 0, false, 48000.0, match(5, true, c12, c30, 48000.0)},
        {"same corner twice", 9, false, {c12, c12}, 0, false, 48000.0, match(9, false, c12, c12, 48000.0)},
        // The lag range reaches 5 ms, or 1.25 ms past the stated alignment.
        {"top of the lag range", 240, false, {}, 0, false, 48000.0, match(240, false, 0, 0, 48000.0)},
        {"past a late alignment", 330, false, {}, 280, false, 48000.0, match(330, false, 0, 0, 48000.0)},
        // The corner grid tops out at 2000 Hz, or 0.45 of a low rate.
        {"top corner", 3, false, {2000.0}, 0, false, 48000.0, match(3, false, 2000.0, 0, 48000.0)},
        {"top corner at 4 kHz", 2, false, {1800.0}, 0, false, 4000.0, match(2, false, 1800.0, 0, 4000.0)},
        {"negative alignment starts at 0", 0, false, {}, -20, false, 48000.0, std::nullopt},
    };
    for (const auto& c : cases)
    {
        const auto responses = idealResponses(c.delay, c.inverted, c.corners, c.rate);
        expectMatch(fitCleanMatch(kFrequencies, responses, c.alignment, c.knownInverted, c.rate), c.expected, c.name);
    }
}

TEST(CaptureFitTest, VoidOrOutOfRangeResponsesGiveNoMatchOrAnotherLag)
{
    EXPECT_FALSE(fitCleanMatch(kFrequencies, {}, 0, false, 48000.0));
    EXPECT_FALSE(fitCleanMatch({}, idealResponses(4, false, {}, 48000.0), 0, false, 48000.0));
    EXPECT_FALSE(fitCleanMatch(kFrequencies, std::vector<Complex>(15, 1e-10), 0, false, 48000.0));
    // A single non-finite response, here the fourth, voids the whole fit, although the other pairs
    // still describe a clean delay of 30.
    auto overflowed = idealResponses(30, false, {}, 48000.0);
    overflowed[3] = Complex(std::numeric_limits<double>::quiet_NaN(), 0.0);
    EXPECT_FALSE(fitCleanMatch(kFrequencies, overflowed, 0, false, 48000.0));
    overflowed[3] = Complex(std::numeric_limits<double>::infinity(), 0.0);
    EXPECT_FALSE(fitCleanMatch(kFrequencies, overflowed, 0, false, 48000.0));

    // 241 is one sample past the range for an alignment of 0. Giving no match or settling on some
    // lag inside the range are both accepted; reporting 241 is not.
    const auto beyond = fitCleanMatch(kFrequencies, idealResponses(241, false, {}, 48000.0), 0, false, 48000.0);
    EXPECT_TRUE(! beyond || beyond->lag <= 240);

    // Fewer responses than frequencies: only the pairs count.
    auto partial = idealResponses(17, false, {}, 48000.0);
    // Nine responses against the full frequency list. The call below also passes a rate of 0,
    // which is taken as 48000, as the expected match shows.
    partial.resize(9);
    expectMatch(fitCleanMatch(kFrequencies, partial, 0, false, 0.0), match(17, false, 0, 0, 48000.0), "partial");
}

TEST(CaptureFitTest, TonesMeasureTheModelsResponse)
{
    struct Case
    {
        std::vector<float> taps;
        int delay;
        double gain;
    };
    // Each model is one tap, so its response is known in closed form: a tap of 0.5 at index 3 is a
    // gain of 0.5 and a delay of 3 samples.
    for (const Case& c : {Case{{1.0f}, 0, 1.0}, Case{{0.0f, 0.0f, 0.0f, 0.5f}, 3, 0.5}, Case{{0.0f, -1.0f}, 1, -1.0}})
    {
        vantrel::nam::NamStage stage;
        stage.prepareStereo(48000.0, 512);
        const auto bytes = selvaneamp::test::linearModel(c.taps);
        ASSERT_TRUE(stage.load(bytes.data(), bytes.size(), 0.0f));
        const auto responses = vantrel::rigplayer::fitPrepareSignal(stage, kFrequencies, 0.1, 48000.0);
        ASSERT_EQ(responses.size(), kFrequencies.size());
        for (std::size_t k = 0; k < responses.size(); ++k)
        {
            // A delay of d samples turns a tone of f Hz by -2 pi f d / rate, so a wrong delay
            // shows as a phase error even where the level is right.
            const Complex want = std::polar(c.gain, -2.0 * std::numbers::pi * kFrequencies[k] * c.delay / 48000.0);
            EXPECT_NEAR(std::abs(responses[k] - want), 0.0, 1e-4) << kFrequencies[k] << " Hz, delay " << c.delay;
        }
    }

    vantrel::nam::NamStage refused;
    refused.prepare(500.0, 512, 1);
    EXPECT_TRUE(vantrel::rigplayer::fitPrepareSignal(refused, kFrequencies, 0.1, 500.0).empty())
        << "a stage that fails a block gives no responses";
}

TEST(CaptureFitTest, ModelsOfASetAreFittedFromTheirFiles)
{
    struct Model
    {
        std::string file;
        std::vector<float> taps; // empty: the loader has no bytes
        int alignment;
        bool knownInverted;
        std::optional<CleanMatch> expected;
    };
    constexpr double kRate = 48000.0;
    const double c20 = gridCorner(20, kRate), c28 = gridCorner(28, kRate), c24 = gridCorner(24, kRate);
    const std::vector<Model> models{
        {"delay.nam", impulseResponse(37, false, {}, kRate), 0, false, match(37, false, 0, 0, kRate)},
        {"stated.nam", impulseResponse(25, true, {}, kRate), 25, true, std::nullopt},
        {"corner.nam", impulseResponse(12, false, {c24}, kRate), 4, false, match(12, false, c24, 0, kRate)},
        {"corners.nam", impulseResponse(5, true, {c28, c20}, kRate), 0, false, match(5, true, c20, c28, kRate)},
        {"silent.nam", {0.0f, 0.0f}, 0, false, std::nullopt},
        {"absent.nam", {}, 0, false, std::nullopt},
    };

    selvaneamp::device::ModelSet set;
    std::map<std::string, std::vector<std::byte>> files;
    for (const auto& m : models)
    {
        selvaneamp::device::CaptureFile entry;
        entry.file = m.file;
        entry.input_db = -6.0;
        entry.lag_samples = m.alignment;
        if (m.knownInverted)
            entry.polarity = -1;
        // A stated match takes no part: fits align with the stated delays alone.
        entry.clean_match = selvaneamp::device::CleanMatchSettings{999, 1, {}};
        set.files.push_back(entry);
        set.files.push_back(entry); // a repeated file is fitted once
        // The absent model gets no entry in files, so the loader below answers its name with an
        // empty vector.
        if (! m.taps.empty())
        {
            const auto bytes = selvaneamp::test::linearModel(m.taps);
            files[m.file].resize(bytes.size());
            std::memcpy(files[m.file].data(), bytes.data(), bytes.size());
        }
    }
    int reads = 0;
    const vantrel::rigplayer::FitLoader loader = [&](const std::string& name)
    {
        ++reads;
        const auto found = files.find(name);
        return found == files.end() ? std::vector<std::byte>{} : found->second;
    };
    const vantrel::rigplayer::DelayTable table(set);
    // Twelve entries name six files, and the table keeps one match slot per file.
    ASSERT_EQ(table.matches.size(), models.size());

    const auto matches = vantrel::rigplayer::fitModels(set, loader, table, 3.0, kRate);
    // Each file is read once despite its two entries, and the silent and absent ones are read too
    // before they are given up.
    EXPECT_EQ(reads, static_cast<int>(models.size()));
    for (const auto& m : models)
    {
        // A file without a match is left out of the map, which is turned into an empty optional
        // here so that expectMatch can compare it.
        const auto found = matches.find(m.file);
        expectMatch(found == matches.end() ? std::nullopt : std::optional<CleanMatch>(found->second), m.expected,
                    m.file);
    }
    EXPECT_TRUE(vantrel::rigplayer::fitModels(set, {}, table, 0.0, kRate).empty()) << "no loader";
}
