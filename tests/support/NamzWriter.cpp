/*
 * Turns a JSON model into a binary container and converts weights between float and half. makeNamz
 * takes the weights out of the JSON, leaving tensor numbers in their place, and gathers them into
 * one encoded block; NamzImage::bytes then writes header, JSON, counts and data in order.
 * withStoredWeights instead keeps the model's shape and rounds its weights as the chosen encoding
 * would. Both walk the tree the same way and share floatToHalf.
 */
#include "support/NamzWriter.h"

#include <cmath>
#include <cstring>

namespace selvaneamp::test
{
namespace
{
void putU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

// Depth first over the model; every "weights" array becomes the index of its tensor.
void splitWeights(nlohmann::json& node, std::vector<std::vector<float>>& tensors)
{
    if (node.is_object())
    {
        for (auto it = node.begin(); it != node.end(); ++it)
        {
            if (it.key() == "weights" && it.value().is_array())
            {
                std::vector<float> tensor;
                for (const auto& w : it.value())
                    tensor.push_back(w.get<float>());
                // The index is taken before the push: the first array found becomes 0, the next 1,
                // matching the order of counts.
                it.value() = tensors.size();
                tensors.push_back(std::move(tensor));
            }
            else
            {
                splitWeights(it.value(), tensors);
            }
        }
    }
    else if (node.is_array())
    {
        for (auto& element : node)
            splitWeights(element, tensors);
    }
}

void storeWeights(nlohmann::json& node, NamzEncoding encoding)
{
    if (node.is_object())
    {
        for (auto it = node.begin(); it != node.end(); ++it)
        {
            if (it.key() == "weights" && it.value().is_array())
            {
                for (auto& w : it.value())
                {
                    const float f = w.get<float>();
                    // Narrowing to float comes first for either encoding: 0.1 becomes about
                    // 0.1000000015 as float32 and 0.0999755859375 as float16.
                    w = double(encoding == NamzEncoding::float16 ? halfToFloat(floatToHalf(f)) : f);
                }
            }
            else
            {
                storeWeights(it.value(), encoding);
            }
        }
    }
    else if (node.is_array())
    {
        for (auto& element : node)
            storeWeights(element, encoding);
    }
}

// Words 0x0102 and 0x0304 at width 2 come out as 02 01 04 03, or as 02 04 01 03 in byte planes,
// where the low bytes of all words precede the high ones.
std::vector<std::uint8_t> layOut(const std::vector<std::uint32_t>& words, int width, bool bytePlanes)
{
    std::vector<std::uint8_t> out(words.size() * std::size_t(width));
    const std::size_t n = words.size();
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 0; k < width; ++k)
        {
            const std::uint8_t byte = std::uint8_t(words[i] >> (8 * k));
            if (bytePlanes)
                out[std::size_t(k) * n + i] = byte;
            else
                out[i * std::size_t(width) + std::size_t(k)] = byte;
        }
    return out;
}
} // namespace

std::vector<std::uint8_t> NamzImage::bytes() const
{
    std::vector<std::uint8_t> out{'N', 'A', 'M', 'Z', version, reserved, encoding, flags};
    if (version >= 2)
    {
        // Two bytes hold the length, low one first, so metadata may be at most 65535 bytes long.
        out.push_back(std::uint8_t(metadata.size()));
        out.push_back(std::uint8_t(metadata.size() >> 8));
        out.insert(out.end(), metadata.begin(), metadata.end());
    }
    putU32(out, std::uint32_t(json.size()));
    out.insert(out.end(), json.begin(), json.end());
    // counts and data are written as they stand, with no check that they agree.
    putU32(out, std::uint32_t(counts.size()));
    for (std::uint32_t count : counts)
        putU32(out, count);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

NamzImage makeNamz(const nlohmann::json& model, const NamzOptions& options)
{
    nlohmann::json skeleton = model;
    std::vector<std::vector<float>> tensors;
    splitWeights(skeleton, tensors);

    NamzImage image;
    image.version = std::uint8_t(options.version);
    image.encoding = std::uint8_t(options.encoding);
    image.flags = options.bytePlanes ? 1 : 0;
    image.metadata = options.metadata;
    image.json = skeleton.dump();
    std::vector<float> all;
    for (const auto& tensor : tensors)
    {
        image.counts.push_back(std::uint32_t(tensor.size()));
        all.insert(all.end(), tensor.begin(), tensor.end());
    }
    // The tensors are joined before encoding, so byte planes run over all weights together and not
    // tensor by tensor.
    image.data = encodeWeights(all, options.encoding, options.bytePlanes);
    return image;
}

std::vector<std::uint8_t> encodeWeights(const std::vector<float>& weights, NamzEncoding encoding, bool bytePlanes)
{
    std::vector<std::uint32_t> words;
    words.reserve(weights.size());
    for (float w : weights)
    {
        if (encoding == NamzEncoding::float16)
        {
            words.push_back(floatToHalf(w));
        }
        else
        {
            std::uint32_t bits;
            std::memcpy(&bits, &w, 4);
            words.push_back(bits);
        }
    }
    return layOut(words, encoding == NamzEncoding::float16 ? 2 : 4, bytePlanes);
}

std::vector<std::uint8_t> encodeHalfBits(const std::vector<std::uint16_t>& halves, bool bytePlanes)
{
    return layOut(std::vector<std::uint32_t>(halves.begin(), halves.end()), 2, bytePlanes);
}

std::uint16_t floatToHalf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const std::uint16_t sign = std::uint16_t((bits >> 16) & 0x8000u);
    const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
    // Infinity keeps a zero mantissa; a NaN gets bit 0x200 so that it does not turn into infinity.
    if (magnitude >= 0x7F800000u)
        return std::uint16_t(sign | 0x7C00u | (magnitude > 0x7F800000u ? 0x200u : 0u));
    if (magnitude >= 0x477FF000u) // 65520 and above round to infinity
        return std::uint16_t(sign | 0x7C00u);
    if (magnitude < 0x38800000u) // below 2^-14: subnormal, steps of 2^-24
    {
        // Multiplying by 2^24 counts the steps. A result of 1024 is 0x0400, the smallest normal
        // half, so rounding up across the border needs no special case.
        float m;
        std::memcpy(&m, &magnitude, 4);
        return std::uint16_t(sign | std::uint16_t(std::nearbyint(m * 16777216.0f)));
    }
    // 112 is the difference of the exponent biases, 127 - 15: 1.0 (0x3f800000) gives 15 << 10 =
    // 0x3c00.
    std::uint32_t half = ((magnitude >> 23) - 112) << 10 | ((magnitude >> 13) & 0x3FFu);
    const std::uint32_t rest = magnitude & 0x1FFFu;
    // Rounds to nearest, ties to even. The carry may run into the exponent and still be right:
    // 0x3fffffff, just below 2, goes from 0x3fff to 0x4000, which is 2.0.
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
        ++half;
    return std::uint16_t(sign | half);
}

float halfToFloat(std::uint16_t half)
{
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    double magnitude;
    // Exponent 0 has no implicit 1024. For normal values 25 is the bias 15 plus 10 mantissa bits,
    // so 0x3c00 is 1024 * 2^-10 = 1.
    if (exponent == 0)
        magnitude = std::ldexp(double(mantissa), -24);
    else if (exponent == 31)
        magnitude = mantissa == 0 ? INFINITY : NAN;
    else
        magnitude = std::ldexp(double(1024 + mantissa), exponent - 25);
    return float((half & 0x8000) ? -magnitude : magnitude);
}

nlohmann::json withStoredWeights(const nlohmann::json& model, NamzEncoding encoding)
{
    nlohmann::json result = model;
    storeWeights(result, encoding);
    return result;
}
} // namespace selvaneamp::test
