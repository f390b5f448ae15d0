#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

namespace vantrel::nam
{
// What the model stage needs to know about a model to size its history and settle time.
struct ModelFileInfo
{
    std::int32_t receptiveField = 0;
    std::int32_t extraSettle = 0;
    bool recurrent = false;
    std::int32_t identityHash = 0;
};

// Extra settle samples when a Linear model is involved or the receptive field is a guess.
constexpr std::int32_t kUncertainSettle = 2048;
// Added to a receptive field that could not be read with certainty.
constexpr std::int32_t kUncertainReceptiveField = 48000;

// Facts of a parsed model JSON (plain or with tensor indexes in place of weights).
ModelFileInfo describeModel(const nlohmann::json& model);

// FNV-1a over the model's structure: architecture, config and sample rate, without weights,
// metadata or the values of floating-point settings. Never 0.
std::int32_t hashModelIdentity(const nlohmann::json& model);
} // namespace vantrel::nam
