/*
 * Turns JSON input into a binary container and runs it through readAndRunModelFile. moveWeights
 * strips the weight arrays out of the parsed model, leaving a skeleton that refers to them by
 * index. The entry point then writes header, skeleton, tensor sizes and raw floats in that order,
 * each variable part preceded by its length or count.
 */
#include "RunBuiltModels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

// Takes the input as model JSON and packs it into a container first, so that the fuzzer
// reaches the direct tensor build with meaningful configs.
namespace
{
void moveWeights(nlohmann::json& node, std::vector<std::uint32_t>& counts, std::vector<float>& weights)
{
    if (node.is_object())
    {
        for (auto it = node.begin(); it != node.end(); ++it)
        {
            // {"weights":[1,"x",2]} becomes {"weights":0}, with 3 added to counts and 1, 0, 2 to
            // weights; a non-number still takes a place, so count and floats agree.
            if (it.key() == "weights" && it.value().is_array())
            {
                std::uint32_t count = 0;
                for (const auto& w : it.value())
                {
                    weights.push_back(w.is_number() ? w.get<float>() : 0.0f);
                    ++count;
                }
                // The index must be taken before the push, while counts.size() is still this
                // tensor's own position.
                it.value() = counts.size();
                counts.push_back(count);
            }
            else
            {
                moveWeights(it.value(), counts, weights);
            }
        }
    }
    else if (node.is_array())
    {
        for (auto& element : node)
            moveWeights(element, counts, weights);
    }
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    // Lowest byte first: 258 is written as 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // moveWeights recurses once per nesting level, so depth is bounded before anything walks the
    // tree.
    const char* text = reinterpret_cast<const char*>(data);
    if (! vantrel::nam::jsonDepthWithin(text, text + size, vantrel::nam::kJsonMaxDepth))
        return 0;
    nlohmann::json model = nlohmann::json::parse(text, text + size, nullptr, false, false);
    if (model.is_discarded())
        return 0;
    std::vector<std::uint32_t> counts;
    std::vector<float> weights;
    moveWeights(model, counts, weights);
    const std::string skeleton = model.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

    std::vector<std::uint8_t> file{'N', 'A', 'M', 'Z', 1, 0, 0, 0};
    putU32(file, static_cast<std::uint32_t>(skeleton.size()));
    file.insert(file.end(), skeleton.begin(), skeleton.end());
    putU32(file, static_cast<std::uint32_t>(counts.size()));
    for (std::uint32_t count : counts)
        putU32(file, count);
    const std::size_t at = file.size();
    file.resize(at + weights.size() * sizeof(float));
    // An empty vector may return a null data(), which memcpy must not be given.
    if (! weights.empty())
        std::memcpy(file.data() + at, weights.data(), weights.size() * sizeof(float));
    readAndRunModelFile(file.data(), file.size());
    return 0;
}
