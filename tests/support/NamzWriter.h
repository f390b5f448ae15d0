#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace selvaneamp::test
{
// Writes NAMZ containers for tests. A NamzImage holds every field separately so that a test can
// break one of them before laying the file out.
enum class NamzEncoding : std::uint8_t
{
    float32 = 0,
    float16 = 1,
};

struct NamzImage
{
    std::uint8_t version = 1;
    std::uint8_t reserved = 0;
    std::uint8_t encoding = 0;
    std::uint8_t flags = 0;
    std::string metadata; // written only for version 2 and later
    std::string json;
    std::vector<std::uint32_t> counts;
    std::vector<std::uint8_t> data; // the weight data exactly as stored

    std::vector<std::uint8_t> bytes() const;
};

struct NamzOptions
{
    int version = 1;
    NamzEncoding encoding = NamzEncoding::float32;
    bool bytePlanes = false;
    std::string metadata;
};

// Moves every "weights" array of the model (at any depth, depth first) into a tensor and lays
// out the container.
NamzImage makeNamz(const nlohmann::json& model, const NamzOptions& options = {});

// Weight data as a container stores it.
std::vector<std::uint8_t> encodeWeights(const std::vector<float>& weights, NamzEncoding encoding, bool bytePlanes);
std::vector<std::uint8_t> encodeHalfBits(const std::vector<std::uint16_t>& halves, bool bytePlanes);

// Round to nearest even; values beyond the range become infinity.
std::uint16_t floatToHalf(float value);
float halfToFloat(std::uint16_t half);

// The model with every weight replaced by what the given encoding stores (binary32 or binary16
// rounding, widened back to double).
nlohmann::json withStoredWeights(const nlohmann::json& model, NamzEncoding encoding);
} // namespace selvaneamp::test
