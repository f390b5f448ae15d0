/*
 * Finds the two grid points around a frequency and blends their levels by its logarithmic distance
 * between them.
 */
#include "capture/rigplayer/CurveLevels.h"

#include <algorithm>
#include <cmath>

namespace vantrel::rigplayer
{
double levelAt(const std::vector<double>& levels, const std::vector<double>& grid, double hz)
{
    if (levels.empty() || grid.empty())
        return 0.0;
    // A curve shorter than its grid repeats its last level.
    auto value = [&](std::size_t i) { return i < levels.size() ? levels[i] : levels.back(); };
    if (hz <= grid.front())
        return value(0);
    if (hz >= grid.back())
        return value(grid.size() - 1);
    // A frequency strictly inside an ascending grid gives k of at least 1, so j is valid.
    const auto k = static_cast<std::size_t>(std::lower_bound(grid.begin(), grid.end(), hz) - grid.begin());
    const std::size_t j = k - 1;
    if (! (grid[k] > grid[j]))
        return value(j);
    // Between 100 Hz at 0 dB and 1000 Hz at -6 dB, 316 Hz gives about -3 dB.
    return value(j) + (value(k) - value(j)) * std::log(hz / grid[j]) / std::log(grid[k] / grid[j]);
}
} // namespace vantrel::rigplayer
