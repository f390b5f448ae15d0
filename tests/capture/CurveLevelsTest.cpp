/*
 * Table-driven checks of `levelAt`, which reads a level off a curve at a given frequency.
 */
#include "capture/rigplayer/CurveLevels.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using vantrel::rigplayer::levelAt;

TEST(CurveLevels, InterpolatesInLogFrequencyAndHoldsTheEnds)
{
    const std::vector<double> grid{100.0, 1000.0, 10000.0};
    const std::vector<double> levels{0.0, 10.0, -10.0};
    // sqrt(1e5), about 316 Hz, lies halfway between 100 and 1000 on a log axis, hence (0 + 10) / 2
    // = 5.
    const struct
    {
        double hz, db;
    } cases[] = {{50.0, 0.0},    {100.0, 0.0},          {std::sqrt(1e5), 5.0},
                 {1000.0, 10.0}, {std::sqrt(1e7), 0.0}, {20000.0, -10.0}};
    for (const auto& c : cases)
        EXPECT_NEAR(levelAt(levels, grid, c.hz), c.db, 1e-12) << c.hz;
    EXPECT_EQ(levelAt({}, grid, 500.0), 0.0);
    EXPECT_EQ(levelAt({4.0, 8.0}, grid, 5000.0), 8.0) << "an index beyond the levels gives the last value";
}
