#pragma once

#include "platform/nam/Dsp.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace nam
{
// What a model will cost, known from its config before anything is allocated.
struct ModelCost
{
    std::size_t floats = 0;    // weight matrices as stored, biases, histories and I/O buffers
    std::size_t perSample = 0; // about the multiply-adds one sample takes
    long long prewarm = 0;     // samples its prewarm runs
};

// Limits on one model, nested models included; every real capture stays far below them (the
// standard WaveNet capture takes 0.19 M floats and 60 M multiply-adds of prewarm).
constexpr std::size_t kMaxModelFloats = std::size_t{1} << 23; // 32 MiB
constexpr long long kMaxReceptiveField = 1LL << 20;           // samples (about 22 s at 48 kHz)
constexpr long long kMaxPrewarmWork = 1LL << 34;              // multiply-adds of one prewarm

// A model beyond the limits above.
class ModelLimitError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Throws ModelLimitError when the cost is beyond the limits.
void checkModelCost(const ModelCost& cost);

// The cost of a parsed model object ("architecture", "config", "sample_rate"), or nullopt when its
// config does not parse; throws ModelLimitError when it is beyond the limits.
std::optional<ModelCost> costOfModel(const nlohmann::json& model);

// A parsed architecture config; create consumes the flat weight array (checking its length)
// and builds the model.
class ModelConfig
{
public:
    virtual ~ModelConfig() = default;
    virtual std::unique_ptr<DSP> create(std::vector<float> weights, double sampleRate) const = 0;
    // Zero unless the architecture knows it.
    virtual ModelCost cost() const { return {}; }
};

// The usual config: parsed parameters kept until create builds the model from them.
template <typename Model, typename Params>
class ParamsConfig : public ModelConfig
{
public:
    ParamsConfig(Params p, const ModelCost& c) : params(std::move(p)), modelCost(c) {}
    std::unique_ptr<DSP> create(std::vector<float> weights, double sampleRate) const override
    {
        return std::make_unique<Model>(params, weights, sampleRate);
    }
    ModelCost cost() const override { return modelCost; }

private:
    Params params;
    ModelCost modelCost;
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
    // Throws std::runtime_error "No config parser registered for architecture: <name>", and
    // ModelLimitError for a config whose cost is beyond the limits.
    std::unique_ptr<ModelConfig> parse(const std::string& architecture, const nlohmann::json& config,
                                       double sampleRate) const;

private:
    ConfigParserRegistry();
    std::map<std::string, ConfigParser> parsers;
};
} // namespace nam
