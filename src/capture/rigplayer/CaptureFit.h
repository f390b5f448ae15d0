#pragma once

#include "capture/rigplayer/DelayTable.h"
#include "library/Rig.h"

#include <array>
#include <complex>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::nam
{
class NamStage;
}

namespace vantrel::rigplayer
{
// Low test tones at which a model's response is compared with the dry signal.
inline constexpr std::array<double, 15> kFitFrequencies{30.0, 35.0,  41.2,  46.0,  55.0,  62.0,  73.4, 82.4,
                                                        98.0, 110.0, 130.0, 150.0, 180.0, 220.0, 260.0};

// Bytes of a pack member by name; empty when absent.
using FitLoader = std::function<std::vector<std::byte>(const std::string&)>;

// Drives a prepared stage with one tone per frequency (each settled before it is measured) and
// returns the complex response at each, in order; empty when the stage fails on any block.
std::vector<std::complex<double>> fitPrepareSignal(nam::NamStage& stage, const std::vector<double>& frequencies,
                                                   double amplitude, double rate);

// Finds the lag, polarity and all-pass corners that best align the responses with the dry tones;
// empty when the responses are void or the best alignment does not beat the stated one.
std::optional<CleanMatch> fitCleanMatch(const std::vector<double>& frequencies,
                                        const std::vector<std::complex<double>>& responses, int alignment,
                                        bool knownInverted, double rate);

// Fits every distinct model of a set against the table's stated delays and polarities (worker
// thread; builds its own stages). Models that cannot be read, loaded or measured, or that need no
// correction, are absent from the result.
std::map<std::string, CleanMatch> fitModels(const selvaneamp::device::ModelSet& models, const FitLoader& loader,
                                            const DelayTable& table, double trimDb, double rate);
} // namespace vantrel::rigplayer
