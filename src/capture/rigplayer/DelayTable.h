#pragma once

#include "library/Rig.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace vantrel::rigplayer
{
// How one model lines up with the clean signal.
struct CleanMatch
{
    std::uint32_t lag = 0;
    std::uint32_t inverted = 0;
    double allpassHz[2]{0.0, 0.0};
    double rate = 0.0; // 0: stated by the rig, valid at the table's rate
};

// Per model file of a rig: how late it is against the dry signal and whether it is inverted.
struct DelayTable
{
    std::map<std::string, int> delays;
    double rate = 0.0;
    bool valid = false;
    std::string reference;
    std::map<std::string, int> inputLags;
    std::map<std::string, bool> inverted;
    bool fromInputLags = false;
    std::map<std::string, CleanMatch> matches;

    DelayTable() = default;
    explicit DelayTable(const selvaneamp::device::ModelSet& models);

    int compensationSamples(const std::string& model, double hostRate, double fallbackRate, int plainOffset,
                            int commonOffset) const;

    // Samples this model must wait to line up with the latest one in `delays`; 0 when absent.
    int lagDelay(const std::string& model) const;
    // The same from input lags, in host samples, unrounded; rateOf gives a model's own rate.
    double inputLagDelay(const std::string& model, double hostRate,
                         const std::function<double(const std::string&)>& rateOf) const;
};
} // namespace vantrel::rigplayer
