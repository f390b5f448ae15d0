#pragma once

#include <nlohmann/json.hpp>
#include <vector>

namespace nam
{
// One activation function with its parameters, applied in place to frame-major signals.
class Activation
{
public:
    enum class Type
    {
        tanh,
        fastTanh,
        hardTanh,
        relu,
        leakyRelu,
        prelu,
        sigmoid,
        silu,
        hardSwish,
        leakyHardTanh,
        softsign
    };

    // A name ("Tanh") or an object {"type": name, parameters...}; throws on anything else.
    static Activation parse(const nlohmann::json& params);

    Type type() const { return kind; }
    // Frame-major: rows [firstRow, endRow) of n frames each, ld values apart; row r is channel r.
    void applyRows(float* data, int ld, int firstRow, int endRow, int n) const;
    // A contiguous run of channel values starting at channel firstRow.
    void applyRun(float* data, int count, int firstRow) const;

private:
    Type kind = Type::tanh;
    float a = 0.01f, b = 0.0f, c = 0.0f, d = 0.0f; // slope, or min, max, min slope, max slope
    std::vector<float> slopes;
};
} // namespace nam
