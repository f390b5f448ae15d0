/*
 * Finds the parser for an architecture name and turns away models whose estimated cost is over the
 * limits. parse checks the cost before it hands the config back, so a config that is too expensive
 * never reaches create through it. costOfModel takes the same path but keeps only the cost.
 */
#include "platform/nam/ModelConfig.h"

#include "platform/nam/Architectures.h"
#include "platform/nam/ModelFactory.h"

#include <stdexcept>
#include <string>

namespace nam
{
void checkModelCost(const ModelCost& cost)
{
    // Floats take 4 bytes, so shifting by 18 converts a count to MiB: 2^23 >> 18 = 32.
    if (cost.floats > kMaxModelFloats)
        throw ModelLimitError("Model too large: it needs more than " + std::to_string(kMaxModelFloats >> 18) + " MiB");
    if (cost.prewarm > kMaxReceptiveField)
        throw ModelLimitError("Receptive field too large");
    // Multiplied as doubles, because the integer product could overflow and pass as small. At the
    // longest allowed prewarm of 2^20 samples, the limit leaves 2^14 = 16384 multiply-adds per
    // sample.
    const auto work = static_cast<double>(cost.prewarm) * static_cast<double>(cost.perSample);
    if (work > static_cast<double>(kMaxPrewarmWork))
        throw ModelLimitError("Model too slow to prewarm");
}

std::optional<ModelCost> costOfModel(const nlohmann::json& model)
{
    try
    {
        const auto& registry = ConfigParserRegistry::instance();
        return registry
            .parse(model.at("architecture").get<std::string>(), model.at("config"), expectedSampleRate(model))
            ->cost();
    }
    catch (const ModelLimitError&)
    {
        // This handler must come first: ModelLimitError is also a std::exception, and the next one
        // would turn it into nullopt.
        throw;
    }
    catch (const std::exception&)
    {
        return std::nullopt; // building the model reports it
    }
}

ConfigParserRegistry::ConfigParserRegistry()
{
    parsers["Linear"] = detail::parseLinearConfig;
    parsers["ConvNet"] = detail::parseConvNetConfig;
    parsers["LSTM"] = detail::parseLstmConfig;
    parsers["WaveNet"] = detail::parseWaveNetConfig;
    parsers["SlimmableContainer"] = detail::parseContainerConfig;
}

ConfigParserRegistry& ConfigParserRegistry::instance()
{
    // Built on first use; the language makes that initialization thread-safe, but not later
    // changes to the map.
    static ConfigParserRegistry registry;
    return registry;
}

void ConfigParserRegistry::registerParser(const std::string& architecture, ConfigParser parser)
{
    // Replaces a parser already registered under the same name, built-in ones included.
    parsers[architecture] = std::move(parser);
}

bool ConfigParserRegistry::has(const std::string& architecture) const
{
    return parsers.count(architecture) != 0;
}

std::unique_ptr<ModelConfig> ConfigParserRegistry::parse(const std::string& architecture, const nlohmann::json& config,
                                                         double sampleRate) const
{
    const auto it = parsers.find(architecture);
    if (it == parsers.end())
        throw std::runtime_error("No config parser registered for architecture: " + architecture);
    auto parsed = it->second(config, sampleRate);
    // A registered parser may return null, which the cost check below would dereference.
    if (! parsed)
        throw std::runtime_error("Config parser for " + architecture + " returned nothing");
    checkModelCost(parsed->cost());
    return parsed;
}
} // namespace nam
