/*
 * Checks how `DelayTable` turns the lag facts of a model set into per-file delays, and how these
 * become sample counts at the host rate. Construction chooses one kind of lag for the whole set
 * and filters the clean-match settings. The later tests also write to the table's public fields
 * directly, since the queries read them at call time.
 */
#include "capture/rigplayer/DelayTable.h"

#include <cmath>
#include <gtest/gtest.h>

using selvaneamp::device::CaptureFile;
using selvaneamp::device::CleanMatchSettings;
using selvaneamp::device::ModelSet;
using vantrel::rigplayer::DelayTable;

namespace
{
CaptureFile file(const std::string& name, std::optional<int> lag, std::optional<int> inputLag)
{
    CaptureFile f;
    f.file = name;
    f.lag_samples = lag;
    f.input_lag_samples = inputLag;
    return f;
}
} // namespace

TEST(DelayTable, LagsOrInputLagsRelativeToTheFirstFile)
{
    ModelSet set;
    set.files = {file("a.nam", 10, 100), file("b.nam", 12, 103), file("c.nam", 15, 96)};
    const DelayTable all(set);
    EXPECT_TRUE(all.valid);
    EXPECT_FALSE(all.fromInputLags);
    EXPECT_EQ(all.reference, "a.nam");
    EXPECT_EQ(all.delays, (std::map<std::string, int>{{"a.nam", 10}, {"b.nam", 12}, {"c.nam", 15}}));
    // The largest lag sets the pace: "a.nam" waits 15 - 10 = 5 samples, and "c.nam", the latest,
    // waits none.
    EXPECT_EQ(all.lagDelay("a.nam"), 5);
    EXPECT_EQ(all.lagDelay("c.nam"), 0);

    // A single missing lag moves the whole set to input lags, now counted from the first file: 103
    // - 100 = 3 and 96 - 100 = -4.
    set.files[1].lag_samples.reset();
    const DelayTable fromInput(set);
    EXPECT_TRUE(fromInput.fromInputLags);
    EXPECT_EQ(fromInput.delays, (std::map<std::string, int>{{"a.nam", 0}, {"b.nam", 3}, {"c.nam", -4}}));

    set.files[2].input_lag_samples.reset();
    const DelayTable neither(set);
    EXPECT_TRUE(neither.delays.empty());
    EXPECT_TRUE(neither.valid); // input lags are still known
}

TEST(DelayTable, EmptyWithoutFacts)
{
    ModelSet set;
    // The second entry has both lags but no name to key them by, so it adds nothing.
    set.files = {file("a.nam", std::nullopt, std::nullopt), file("", 3, 3)};
    const DelayTable t(set);
    EXPECT_FALSE(t.valid);
    EXPECT_TRUE(t.reference.empty());
}

TEST(DelayTable, CleanMatchesNeedSaneValues)
{
    // A match is kept or dropped as a whole: one bad lag, polarity or allpass frequency discards
    // it. A lag of 48000 is still accepted, 48001 is not.
    struct Case
    {
        int lag, polarity;
        std::vector<double> allpass;
        bool kept;
    } cases[] = {
        {48000, -1, {100.0, 2000.0}, true},    {48001, 1, {}, false}, {10, 0, {}, false},
        {10, 1, {100.0, 200.0, 300.0}, false}, {10, 1, {0.5}, false}, {10, 1, {NAN}, false},
    };
    for (const auto& c : cases)
    {
        ModelSet set;
        set.files = {file("a.nam", std::nullopt, std::nullopt)};
        set.files[0].clean_match = CleanMatchSettings{c.lag, c.polarity, c.allpass};
        const DelayTable t(set);
        ASSERT_EQ(t.matches.count("a.nam"), c.kept ? 1u : 0u) << c.lag << " " << c.polarity;
        if (c.kept)
        {
            // These literals fit because just one row is kept; its polarity of -1 becomes
            // `inverted` = 1.
            EXPECT_EQ(t.matches.at("a.nam").lag, 48000u);
            EXPECT_EQ(t.matches.at("a.nam").inverted, 1u);
            EXPECT_EQ(t.matches.at("a.nam").allpassHz[1], 2000.0);
        }
    }
}

TEST(DelayTable, CompensationSamples)
{
    ModelSet set;
    set.files = {file("a.nam", 10, std::nullopt), file("b.nam", 20, std::nullopt)};
    set.files[1].clean_match = CleanMatchSettings{30, 1, {}};
    DelayTable t(set);
    t.inputLags["c.nam"] = 7;
    // A clean match replaces the file's own lag and ignores `plain`: (30 + 2) x 2 = 64 for
    // "b.nam". A plain lag adds both extras, 10 + 3 + 2 = 15. A host rate of 0 leaves the count
    // unscaled, and a result too large for an int stops at the int limit.
    struct Case
    {
        const char* name;
        double host, fallback;
        int plain, common;
        int expected;
    } cases[] = {
        {"a.nam", 48000, 48000, 0, 0, 10}, {"a.nam", 96000, 48000, 0, 0, 20},  // doubled at twice the rate
        {"a.nam", 48000, 48000, 3, 2, 15}, {"x.nam", 96000, 48000, 3, 2, 10},  // absent: (common + plain) x ratio
        {"b.nam", 96000, 48000, 5, 2, 64}, {"c.nam", 48000, 48000, 100, 1, 8}, // match; input lag ignores plain
        {"a.nam", 0, 48000, 0, 0, 10},     {"x.nam", 48000, 1, 0, 2147483647, 2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(t.compensationSamples(c.name, c.host, c.fallback, c.plain, c.common), c.expected) << c.name;

    // The table's own rate takes precedence over the fallback: 10 x 88200 / 44100 = 20.
    t.rate = 44100.0;
    EXPECT_EQ(t.compensationSamples("a.nam", 88200, 48000, 0, 0), 20);
    // A match's own rate goes before the table's: 30 x 48000 / 24000 = 60.
    t.matches["b.nam"].rate = 24000.0;
    EXPECT_EQ(t.compensationSamples("b.nam", 48000, 48000, 0, 0), 60);
    EXPECT_EQ(t.compensationSamples("x.nam", 1e12, 1.0, 0, -1000), -2147483648);
}

TEST(DelayTable, InputLagDelayInSeconds)
{
    DelayTable t;
    t.inputLags = {{"a.nam", 48}, {"b.nam", 96}};
    auto rates = [](const std::string& name) { return name == "b.nam" ? 96000.0 : 48000.0; };
    // Both lag 1 ms at their own rates: nothing to wait for.
    EXPECT_DOUBLE_EQ(t.inputLagDelay("a.nam", 48000, rates), 0.0);
    // Without a rate lookup both lags count at the same rate, so "a.nam" waits 96 - 48 = 48
    // samples.
    EXPECT_DOUBLE_EQ(t.inputLagDelay("a.nam", 48000, nullptr), 48.0);
    // An unknown name or a zero host rate gives no delay.
    EXPECT_DOUBLE_EQ(t.inputLagDelay("x.nam", 48000, nullptr), 0.0);
    EXPECT_DOUBLE_EQ(t.inputLagDelay("a.nam", 0.0, nullptr), 0.0);
}
