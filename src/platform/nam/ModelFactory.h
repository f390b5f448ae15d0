#pragma once

#include "platform/nam/Dsp.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace nam
{
enum class VersionSupport
{
    unsupported,
    partial,
    supported
};

// "MAJOR.MINOR.PATCH", digits only: 0.5.0 .. 0.7.0 supported, 0.7.p (p >= 1) partially supported.
VersionSupport checkConfigVersion(const std::string& version);
// Throws "Model config is an unsupported version <v>." for unsupported versions; for a partially
// supported one prints a note on standard error and returns.
void verifyConfigVersion(const std::string& version);

// A loudness (dB) or level (dBu) further from zero than this, or not a number, is no real
// capture's: it is ignored, so that the model plays at unity instead of at an absurd gain.
constexpr double kMaxLevelMagnitude = 100.0;
bool usableLevel(double value);

// Expected sample rate of a parsed model: "sample_rate", or -1 when absent.
double expectedSampleRate(const nlohmann::json& model);

// Builds a model from a parsed .nam object: version check, "weights", "sample_rate", registry
// parse of "architecture"/"config", create, then the "metadata" loudness and levels.
// options: 0 for the defaults. Throws on any fault (std::runtime_error, nlohmann::json exceptions).
std::unique_ptr<DSP> createDsp(const nlohmann::json& model, int options = 0);
} // namespace nam
