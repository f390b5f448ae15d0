#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <vector>

namespace selvaneamp::test
{
// The model with `count` small weights of no particular meaning, for tests of shapes and counts.
inline nlohmann::json withWeights(nlohmann::json model, std::size_t count)
{
    std::vector<double> weights(count);
    for (std::size_t i = 0; i < count; ++i)
        weights[i] = 0.01 * static_cast<double>((i * 7) % 13) - 0.05;
    model["weights"] = weights;
    return model;
}
} // namespace selvaneamp::test
