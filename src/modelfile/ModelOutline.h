#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>

namespace vantrel::nam
{
// A plain JSON model file read without its weights: every "weights" array is left empty and its
// numbers only counted, so that a file can be judged by its size and declared shape before the
// weights cost any memory.
struct ModelOutline
{
    nlohmann::json model;
    std::size_t weights = 0; // numbers inside "weights" arrays, at any depth
};

// Values outside the weights a model file may hold (its config and metadata need a few hundred).
constexpr std::size_t kMaxOutlineValues = std::size_t{1} << 20;

// Reads the outline of a plain JSON model file with the bounds of the model reader: at most
// kMaxModelJsonBytes, nesting within kJsonMaxDepth, strict JSON, at most kMaxModelWeights weights
// and kMaxOutlineValues other values. Throws std::runtime_error (nam::ModelLimitError for the
// weights) or the JSON library's parse error.
ModelOutline readModelOutline(const char* begin, const char* end);
} // namespace vantrel::nam
