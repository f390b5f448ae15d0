/*
 * Builds a runnable model from its JSON object. createDsp checks the version, reads the weights,
 * architecture and sample rate, has the registry parse the config, creates the model and finally
 * applies the optional levels from the metadata. Errors on the way are thrown; a partially
 * supported version only prints a warning.
 */
#include "platform/nam/ModelFactory.h"

#include "platform/nam/ModelConfig.h"

#include <climits>
#include <cmath>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <vector>

namespace nam
{
namespace
{
struct Version
{
    int major = 0, minor = 0, patch = 0;
    // Compares major, then minor, then patch, in the order of declaration, so 0.5.10 sorts before
    // 0.6.0.
    auto operator<=>(const Version&) const = default;
};

constexpr Version kEarliestSupported{0, 5, 0};
constexpr Version kLatestSupported{0, 7, 0};

// Three dot-separated runs of ASCII digits, nothing else; nullopt when the shape is wrong.
std::optional<Version> parseVersion(const std::string& text)
{
    // The first pass checks only the shape, so a malformed string gives nullopt, while a
    // well-formed one with too large a number throws in the second. "0.5" fails with field at 1,
    // and "0..5" because no digit precedes the second dot.
    int fields[3] = {0, 0, 0};
    int field = 0;
    bool digitSeen = false;
    for (const char ch : text)
    {
        if (ch == '.' && digitSeen && field < 2)
        {
            ++field;
            digitSeen = false;
        }
        else if (ch >= '0' && ch <= '9')
            digitSeen = true;
        else
            return std::nullopt;
    }
    if (field != 2 || ! digitSeen)
        return std::nullopt;

    field = 0;
    long long value = 0;
    for (const char ch : text)
    {
        if (ch == '.')
        {
            fields[field++] = static_cast<int>(value);
            value = 0;
            continue;
        }
        value = value * 10 + (ch - '0');
        // Tested after each digit, so value stays far below the long long limit however long the
        // run of digits is.
        if (value > INT_MAX)
            throw std::runtime_error("Version string out of range: " + text);
    }
    // No dot follows the last number, so the loop has not stored it.
    fields[2] = static_cast<int>(value);
    return Version{fields[0], fields[1], fields[2]};
}

std::vector<float> readWeights(const nlohmann::json& model)
{
    const auto it = model.find("weights");
    if (it == model.end())
        throw std::runtime_error("Corrupted model file is missing weights.");
    if (! it->is_array())
        throw std::runtime_error("Model weights must be an array of numbers");
    std::vector<float> weights;
    weights.reserve(it->size());
    for (const auto& w : *it)
    {
        const auto weight = static_cast<float>(w.get<double>());
        // Tested after narrowing, to catch numbers that are finite as double but beyond float's
        // range, such as 1e39.
        if (! std::isfinite(weight))
            throw std::runtime_error("Model weights must be finite numbers");
        weights.push_back(weight);
    }
    return weights;
}

std::optional<double> optionalLevel(const nlohmann::json& metadata, const char* key)
{
    const auto it = metadata.find(key);
    // An explicit null counts as absent. A value of another type than number makes get throw,
    // while a number outside the usable range is silently dropped.
    if (it == metadata.end() || it->is_null())
        return std::nullopt;
    const double value = it->get<double>();
    return usableLevel(value) ? std::optional<double>(value) : std::nullopt;
}
} // namespace

VersionSupport checkConfigVersion(const std::string& version)
{
    const auto v = parseVersion(version);
    if (! v || *v < kEarliestSupported)
        return VersionSupport::unsupported;
    // Past this point only a later patch of the latest minor version can exceed kLatestSupported:
    // 0.8.0 is unsupported, 0.7.3 partial.
    if (v->major > kLatestSupported.major || v->minor > kLatestSupported.minor)
        return VersionSupport::unsupported;
    if (*v > kLatestSupported)
        return VersionSupport::partial;
    return VersionSupport::supported;
}

void verifyConfigVersion(const std::string& version)
{
    switch (checkConfigVersion(version))
    {
    case VersionSupport::unsupported:
        throw std::runtime_error("Model config is an unsupported version " + version + ".");
    case VersionSupport::partial:
        std::cerr << "Model config is a partially-supported version " << version << ". Continuing with partial support."
                  << std::endl;
        break;
    case VersionSupport::supported:
        break;
    }
}

bool usableLevel(double value)
{
    // NaN fails the comparison, so it counts as unusable.
    return std::abs(value) <= kMaxLevelMagnitude;
}

double expectedSampleRate(const nlohmann::json& model)
{
    const auto it = model.find("sample_rate");
    // -1 marks a missing rate; the LSTM's prewarm length, for one, treats it as unknown and falls
    // back to 1 sample.
    return it == model.end() ? -1.0 : it->get<double>();
}

std::unique_ptr<DSP> createDsp(const nlohmann::json& model, int options)
{
    (void)options;
    if (! model.is_object())
        throw std::runtime_error("Model must be a JSON object");
    // Checked before the weights, so that an unsupported file is refused without converting its
    // whole array.
    verifyConfigVersion(model.at("version").get<std::string>());
    auto weights = readWeights(model);
    const auto architecture = model.at("architecture").get<std::string>();
    const double sampleRate = expectedSampleRate(model);

    std::optional<double> loudness, inputLevel, outputLevel;
    // Metadata that is missing or not an object is ignored. The levels are read before the model
    // is built, so a wrongly typed one fails early.
    if (const auto it = model.find("metadata"); it != model.end() && it->is_object())
    {
        loudness = optionalLevel(*it, "loudness");
        inputLevel = optionalLevel(*it, "input_level_dbu");
        outputLevel = optionalLevel(*it, "output_level_dbu");
    }

    // Applies the cost limits before create allocates the model.
    const auto config = ConfigParserRegistry::instance().parse(architecture, model.at("config"), sampleRate);
    auto dsp = config->create(std::move(weights), sampleRate);
    // Each setter is called only for a level that was present and usable; otherwise the model is
    // left as create made it.
    if (loudness)
        dsp->SetLoudness(*loudness);
    if (inputLevel)
        dsp->SetInputLevel(*inputLevel);
    if (outputLevel)
        dsp->SetOutputLevel(*outputLevel);
    return dsp;
}
} // namespace nam
