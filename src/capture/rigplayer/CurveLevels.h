#pragma once

#include <vector>

namespace vantrel::rigplayer
{
// Level in dB of a curve given on a frequency grid, interpolated in log frequency and held
// flat beyond the ends. 0 when the curve or the grid is empty.
double levelAt(const std::vector<double>& levels, const std::vector<double>& grid, double hz);
} // namespace vantrel::rigplayer
