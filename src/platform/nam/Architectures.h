/*
 * Declares one config parser per built-in architecture, all with the same signature so that a
 * single function type can refer to any of them; each hands ownership of the resulting ModelConfig
 * to its caller.
 */
#pragma once

#include "platform/nam/ModelConfig.h"

#include <memory>
#include <nlohmann/json.hpp>

// Config parsers of the built-in architectures (registered by ConfigParserRegistry).
namespace nam::detail
{
std::unique_ptr<ModelConfig> parseLinearConfig(const nlohmann::json& config, double sampleRate);
std::unique_ptr<ModelConfig> parseConvNetConfig(const nlohmann::json& config, double sampleRate);
std::unique_ptr<ModelConfig> parseLstmConfig(const nlohmann::json& config, double sampleRate);
std::unique_ptr<ModelConfig> parseWaveNetConfig(const nlohmann::json& config, double sampleRate);
std::unique_ptr<ModelConfig> parseContainerConfig(const nlohmann::json& config, double sampleRate);
} // namespace nam::detail
