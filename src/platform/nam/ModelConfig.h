#pragma once

#include "platform/nam/Dsp.h"

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace nam
{
// A parsed architecture config; create consumes the flat weight array (checking its length)
// and builds the model.
class ModelConfig
{
public:
    virtual ~ModelConfig() = default;
    virtual std::unique_ptr<DSP> create(std::vector<float> weights, double sampleRate) const = 0;
};

// The usual config: parsed parameters kept until create builds the model from them.
template <typename Model, typename Params>
class ParamsConfig : public ModelConfig
{
public:
    explicit ParamsConfig(Params p) : params(std::move(p)) {}
    std::unique_ptr<DSP> create(std::vector<float> weights, double sampleRate) const override
    {
        return std::make_unique<Model>(params, weights, sampleRate);
    }

private:
    Params params;
};

using ConfigParser = std::function<std::unique_ptr<ModelConfig>(const nlohmann::json& config, double sampleRate)>;

// Config parsers by architecture name. The built-in architectures ("Linear", "ConvNet", "LSTM",
// "WaveNet", "SlimmableContainer") are registered when the registry is first used; fill it at
// start-up, read it from any thread afterwards.
class ConfigParserRegistry
{
public:
    static ConfigParserRegistry& instance();

    void registerParser(const std::string& architecture, ConfigParser parser);
    bool has(const std::string& architecture) const;
    // Throws std::runtime_error "No config parser registered for architecture: <name>".
    std::unique_ptr<ModelConfig> parse(const std::string& architecture, const nlohmann::json& config,
                                       double sampleRate) const;

private:
    ConfigParserRegistry();
    std::map<std::string, ConfigParser> parsers;
};
} // namespace nam
