#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vantrel::nam
{
// A model file in the binary NAMZ form: the model JSON with every "weights" array replaced
// by the index of its tensor, and the tensors decoded to binary32.
struct NamzContainer
{
    nlohmann::json modelJson;
    std::vector<std::vector<float>> tensors;
    bool ok = false;
};

// Limits the model-file reader applies.
constexpr std::size_t kNamzMaxWeights = 16777216;
constexpr std::size_t kNamzMaxJsonBytes = 67108864;
constexpr std::size_t kJsonMaxDepth = 128;

// Whether the bracket nesting of a JSON text stays within maxDepth (strings are skipped).
bool jsonDepthWithin(const char* begin, const char* end, std::size_t maxDepth);

// Container parser for the direct build path. Never throws; ok is false on any fault.
NamzContainer parseNamz(const std::uint8_t* data, std::size_t size, std::size_t maxWeights);

// Container expanded back to compact model JSON text; empty on any fault. Never throws.
std::vector<std::uint8_t> expandNamzToJson(const std::uint8_t* data, std::size_t size, std::size_t maxBytes);

// Members of a version-2 metadata header as text; empty when there is none. Never throws.
std::map<std::string, std::string> readNamzMetadata(const std::uint8_t* data, std::size_t size);

// Checks every integer "weights" member against the tensor table and the total limit.
bool checkTensorRefs(const nlohmann::json& value, const std::vector<std::uint32_t>& counts, std::size_t maxWeights,
                     std::size_t& referenced);

// Decodes count binary16 weights starting at weight first of a data area holding total weights,
// plain (little-endian pairs) or as two byte planes.
void decodeHalfWeights(const std::uint8_t* data, std::size_t total, std::size_t first, std::size_t count, bool planes,
                       float* out);

// Replaces every integer "weights" member by its tensor as an array of doubles. False when an
// index is out of range or the substituted weights alone would overrun maxWeightsOut.
bool substituteTensors(nlohmann::json& value, const std::vector<std::vector<float>>& tensors,
                       std::size_t maxWeightsOut);
} // namespace vantrel::nam
