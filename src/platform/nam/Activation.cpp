/*
 * Turns a JSON activation setting into a small value object and applies that function in place to
 * float samples. parse resolves the name to a kind and fills the scalar parameters or the slope
 * list; the apply methods only read them. applyRows walks a channel-by-frame block and hands
 * contiguous stretches to applyRun, which switches on the kind once per stretch rather than per
 * sample. PReLU with a slope list is the exception, because there the result depends on the
 * channel as well as the value.
 */
#include "platform/nam/Activation.h"

#include "platform/nam/Kernels.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace nam
{
namespace
{
struct Named
{
    const char* name;
    Activation::Type type;
};

// Matching is exact and case-sensitive. The two LeakyHardtanh spellings select the same kind.
constexpr Named kNames[] = {
    {"Tanh", Activation::Type::tanh},
    {"Fasttanh", Activation::Type::fastTanh},
    {"Hardtanh", Activation::Type::hardTanh},
    {"ReLU", Activation::Type::relu},
    {"LeakyReLU", Activation::Type::leakyRelu},
    {"PReLU", Activation::Type::prelu},
    {"Sigmoid", Activation::Type::sigmoid},
    {"SiLU", Activation::Type::silu},
    {"Hardswish", Activation::Type::hardSwish},
    {"LeakyHardtanh", Activation::Type::leakyHardTanh},
    {"LeakyHardTanh", Activation::Type::leakyHardTanh},
    {"Softsign", Activation::Type::softsign},
};

// A missing key yields the fallback, but a key holding a non-numeric value, null included, throws
// from the JSON library.
float floatParam(const nlohmann::json& params, const char* key, float fallback)
{
    const auto it = params.find(key);
    return it == params.end() ? fallback : static_cast<float>(it->get<double>());
}

// Rational approximation of tanh. The numerator is x times a positive factor, so the sign follows
// x, and the denominator never drops below about 2.445, so it cannot be zero.
inline float fastTanh(float x)
{
    const float ax = std::fabs(x);
    const float x2 = x * x;
    const float num =
        x * (2.45550750702956f + 2.45550750702956f * ax + (0.893229853513558f + 0.821226666969744f * ax) * x2);
    const float den = 2.44506634652299f + (2.44506634652299f + x2) * std::fabs(x + 0.814642734961073f * x * ax);
    return num / den;
}
} // namespace

Activation Activation::parse(const nlohmann::json& params)
{
    std::string name;
    if (params.is_string())
        name = params.get<std::string>();
    else if (params.is_object())
        name = params.at("type").get<std::string>();
    else
        throw std::runtime_error("Invalid activation config: expected string or object");

    Activation act;
    const auto found =
        std::find_if(std::begin(kNames), std::end(kNames), [&](const Named& n) { return name == n.name; });
    if (found == std::end(kNames))
        throw std::runtime_error("Unknown activation type: " + name);
    act.kind = found->type;
    if (! params.is_object())
    {
        // The member defaults (a = 0.01, the rest 0) suit the leaky slopes but would clamp to a
        // wrong range here, so the bare name needs all four set.
        if (act.kind == Type::leakyHardTanh)
        {
            act.a = -1.0f, act.b = 1.0f, act.c = 0.01f, act.d = 0.01f;
        }
        return act;
    }
    switch (act.kind)
    {
    case Type::leakyRelu:
        act.a = floatParam(params, "negative_slope", 0.01f);
        break;
    // A scalar negative_slope wins over a list. With neither key, a stays 0.01 and the function
    // acts as a leaky ReLU.
    case Type::prelu:
        if (params.contains("negative_slope"))
            act.a = floatParam(params, "negative_slope", 0.01f);
        else if (const auto it = params.find("negative_slopes"); it != params.end())
        {
            for (const auto& s : it->get<std::vector<double>>())
                act.slopes.push_back(static_cast<float>(s));
            // An empty slopes vector means "use the scalar a" to the apply methods, so an empty
            // list cannot be stored as a list.
            if (act.slopes.empty())
                throw std::runtime_error("PReLU: negative_slopes must not be empty");
        }
        break;
    case Type::leakyHardTanh:
        act.a = floatParam(params, "min_val", -1.0f);
        act.b = floatParam(params, "max_val", 1.0f);
        act.c = floatParam(params, "min_slope", 0.01f);
        act.d = floatParam(params, "max_slope", 0.01f);
        break;
    default:
        break;
    }
    return act;
}

// The count must not be negative, since the cast to size_t would make it huge. Only PReLU with a
// slope list uses firstRow.
void Activation::applyRun(float* x, int count, int firstRow) const
{
    const auto n = static_cast<size_t>(count);
    switch (kind)
    {
    case Type::tanh:
        kernels::tanhInPlace(x, n);
        break;
    case Type::fastTanh:
        for (size_t i = 0; i < n; ++i)
            x[i] = fastTanh(x[i]);
        break;
    case Type::hardTanh:
        kernels::clampInPlace(x, n, -1.0f, 1.0f);
        break;
    case Type::relu:
        kernels::reluInPlace(x, n);
        break;
    case Type::leakyRelu:
        kernels::leakyReluInPlace(x, n, a);
        break;
    case Type::prelu:
        if (slopes.empty())
            kernels::leakyReluInPlace(x, n, a);
        else
            for (size_t i = 0; i < n; ++i)
            {
                // One slope per channel; a shorter list repeats.
                const float s = slopes[(static_cast<size_t>(firstRow) + i) % slopes.size()];
                x[i] = x[i] > 0.0f ? x[i] : s * x[i];
            }
        break;
    case Type::sigmoid:
        kernels::sigmoidInPlace(x, n);
        break;
    case Type::silu:
        for (size_t i = 0; i < n;)
        {
            // The sigmoid overwrites its input while x is still needed for the product, so it runs
            // on a stack copy in blocks of up to 64; 150 values go as 64, 64 and 22.
            float sig[64];
            const size_t run = std::min<size_t>(64, n - i);
            std::copy(x + i, x + i + run, sig);
            kernels::sigmoidInPlace(sig, run);
            for (size_t k = 0; k < run; ++k)
                x[i + k] = x[i + k] * sig[k];
            i += run;
        }
        break;
    case Type::hardSwish:
        for (size_t i = 0; i < n; ++i)
        {
            // Zero up to -3 and x itself from 3 upwards; between them x = 1 gives t = 4 and a
            // result of 0.667.
            const float t = std::min(std::max(x[i] + 3.0f, 0.0f), 6.0f);
            x[i] = (x[i] * t) * (1.0f / 6.0f);
        }
        break;
    case Type::leakyHardTanh:
        kernels::leakyClampInPlace(x, n, a, b, c, d);
        break;
    case Type::softsign:
        for (size_t i = 0; i < n; ++i)
            x[i] = x[i] / (1.0f + std::fabs(x[i]));
        break;
    }
}

void Activation::applyRows(float* data, int ld, int firstRow, int endRow, int n) const
{
    if (endRow <= firstRow || n <= 0)
        return;
    // applyRun advances the slope with every element, but along a row the elements are frames of
    // one channel. The slope is therefore fixed per row here: with three slopes, row 4 uses
    // slopes[1].
    if (kind == Type::prelu && ! slopes.empty())
    {
        for (int r = firstRow; r < endRow; ++r)
        {
            // One slope per channel; a shorter list repeats.
            const float s = slopes[static_cast<size_t>(r) % slopes.size()];
            float* x = data + static_cast<size_t>(r) * static_cast<size_t>(ld);
            for (int t = 0; t < n; ++t)
                x[t] = x[t] > 0.0f ? x[t] : s * x[t];
        }
        return;
    }
    // Without padding between rows the block is one contiguous run. Otherwise each row goes
    // separately, leaving the values between n and ld untouched.
    if (ld == n)
    {
        applyRun(data + static_cast<size_t>(firstRow) * static_cast<size_t>(ld), (endRow - firstRow) * n, firstRow);
        return;
    }
    for (int r = firstRow; r < endRow; ++r)
        applyRun(data + static_cast<size_t>(r) * static_cast<size_t>(ld), n, r);
}
} // namespace nam
