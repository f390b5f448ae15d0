#include "platform/nam/ModelConfig.h"

#include "platform/nam/Architectures.h"

#include <stdexcept>

namespace nam
{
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
    static ConfigParserRegistry registry;
    return registry;
}

void ConfigParserRegistry::registerParser(const std::string& architecture, ConfigParser parser)
{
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
    if (! parsed)
        throw std::runtime_error("Config parser for " + architecture + " returned nothing");
    return parsed;
}
} // namespace nam
