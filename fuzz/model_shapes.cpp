// Model files of extreme but well-formed shapes: the input picks an architecture and its sizes
// from tables reaching far past real captures (grouped convolutions, thousands of channels, huge
// dilations and kernels, deep stacks, nested models), with the weight count the shape needs (or
// one off), as plain JSON or as a container. A model that is accepted must stay within the
// runner's limits and hold no more memory than its config stated.
#include "FuzzInput.h"
#include "RunBuiltModels.h"
#include "modelfile/ModelFile.h"
#include "platform/nam/ModelConfig.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <nlohmann/json.hpp>
#include <sanitizer/allocator_interface.h>
#include <string>
#include <vector>

namespace
{
using nlohmann::json;

const int kChannels[] = {1, 2, 3, 4, 8, 16, 32, 64, 256, 2048, 4096, 65536};
const int kKernels[] = {1, 2, 3, 4, 7, 16, 1024, 65537};
const int kDilations[] = {1, 2, 3, 8, 512, 4096, 65536, 1 << 20, 1 << 30};
const int kLayers[] = {1, 2, 3, 10, 20, 64, 300};
const int kTaps[] = {1, 2, 32, 4096, 65536, 65537, 1 << 20};
const double kRates[] = {48000.0, 44100.0, 768000.0, 1e9};
constexpr std::size_t kFullWeights = std::size_t{1} << 18;

// Weight counts follow the layouts of the runner; a wrong count is simply refused.
struct Shape
{
    json model;
    std::size_t weights = 0;
};

json head(const char* architecture, json config)
{
    return {{"version", "0.5.4"}, {"architecture", architecture}, {"config", std::move(config)}};
}

Shape linear(FuzzInput& p)
{
    const int taps = p.from(kTaps);
    const bool bias = p.flag();
    return {head("Linear", {{"receptive_field", taps}, {"bias", bias}}), std::size_t(taps) + (bias ? 1 : 0)};
}

Shape convNet(FuzzInput& p)
{
    const int c = p.from(kChannels), groups = p.flag() ? c : 1, in = groups > 1 ? c : 1;
    const bool bn = p.flag();
    std::vector<int> dilations(static_cast<std::size_t>(p.from(kLayers)));
    for (auto& d : dilations)
        d = p.from(kDilations);
    std::size_t n = 0;
    int cin = in;
    for (std::size_t i = 0; i < dilations.size(); ++i, cin = c)
        n += 2 * std::size_t(cin) * std::size_t(c) / std::size_t(groups) +
             (bn ? 4 * std::size_t(c) + 1 : std::size_t(c));
    n += std::size_t(c) + 1;
    return {head("ConvNet", {{"channels", c},
                             {"dilations", dilations},
                             {"batchnorm", bn},
                             {"activation", "Tanh"},
                             {"groups", groups},
                             {"in_channels", in}}),
            n};
}

Shape lstm(FuzzInput& p)
{
    const int layers = p.from(kLayers) % 8, h = p.from(kChannels) % 1024 + 1;
    std::size_t n = 0;
    for (int l = 0; l < layers; ++l)
        n += 4 * std::size_t(h) * (std::size_t(l == 0 ? 1 : h) + std::size_t(h)) + 6 * std::size_t(h);
    n += std::size_t(h) + 1;
    Shape s{head("LSTM", {{"num_layers", layers}, {"input_size", 1}, {"hidden_size", h}}), n};
    s.model["sample_rate"] = p.from(kRates);
    if (p.flag()) // a member the LSTM ignores but the model stage reads as a receptive field
        s.model["config"]["dilations"] = {p.from(kDilations)};
    return s;
}

// One or two layer arrays with grouped convolutions, gating, bottlenecks and 1x1s.
Shape waveNet(FuzzInput& p)
{
    json arrays = json::array();
    std::size_t n = 1; // head scale
    int input = 1, previousHead = 0;
    const int count = p.pick(2) + 1;
    for (int a = 0; a < count; ++a)
    {
        const int c = a == 0 ? p.from(kChannels) : previousHead;
        const bool l1 = a > 0 || p.flag();
        const int b = l1 && p.flag() ? std::max(1, c / 2) : c;
        const int gating = p.pick(3);
        const int g = gating == 0 ? b : 2 * b;
        const int groupsIn = p.flag() ? c : (p.flag() ? 2 : 1);
        const int groupsL1 = l1 && p.flag() ? b : 1;
        const bool h1 = a + 1 == count && p.flag();
        const int h1Out = h1 ? p.from(kChannels) : 0;
        const int k = p.from(kKernels), layers = p.from(kLayers);
        const int headOut = a + 1 == count ? 1 : p.from(kChannels);
        const int headKernel = p.from(kKernels) % 4 + 1;
        std::vector<int> dilations(static_cast<std::size_t>(layers));
        for (auto& d : dilations)
            d = p.from(kDilations);
        const auto C = std::size_t(c), B = std::size_t(b), G = std::size_t(g), K = std::size_t(k);
        std::size_t per = K * C * G / std::size_t(groupsIn) + G + G;
        if (l1)
            per += B * C / std::size_t(groupsL1) + C;
        if (h1)
            per += B * std::size_t(h1Out) + std::size_t(h1Out);
        const std::size_t skip = h1 ? std::size_t(h1Out) : B;
        n += std::size_t(input) * C + std::size_t(layers) * per + std::size_t(headKernel) * skip * std::size_t(headOut);
        json array = {{"input_size", input},
                      {"condition_size", 1},
                      {"channels", c},
                      {"bottleneck", b},
                      {"kernel_size", k},
                      {"dilations", dilations},
                      {"activation", "Tanh"},
                      {"gating_mode", gating == 0   ? "none"
                                      : gating == 1 ? "gated"
                                                    : "blended"},
                      {"groups_input", groupsIn},
                      {"layer1x1", {{"active", l1}, {"groups", groupsL1}}},
                      {"head", {{"out_channels", headOut}, {"kernel_size", headKernel}, {"bias", false}}}};
        if (h1)
            array["head1x1"] = {{"active", true}, {"out_channels", h1Out}, {"groups", 1}};
        arrays.push_back(std::move(array));
        input = c;
        previousHead = headOut;
    }
    return {head("WaveNet", {{"layers", arrays}, {"head_scale", 0.5}}), n};
}

Shape plainShape(FuzzInput& p)
{
    switch (p.pick(4))
    {
    case 0:
        return linear(p);
    case 1:
        return convNet(p);
    case 2:
        return lstm(p);
    default:
        return waveNet(p);
    }
}

// Gives every model object its weights as a tensor index and records how many it takes.
void weigh(Shape& shape, FuzzInput& p, std::vector<std::uint32_t>& counts)
{
    const int off = p.pick(8) == 7 ? p.pick(3) - 1 : 0;
    shape.model["weights"] = counts.size();
    std::size_t count = off < 0 && shape.weights == 0 ? 0 : shape.weights + std::size_t(off);
    // A shape beyond the limits is refused before its weights are counted: a few stand in for
    // millions, and only now and then does the file carry them all.
    if (count > kFullWeights && p.pick(8) != 7)
        count = std::size_t(p.pick(16));
    counts.push_back(std::uint32_t(std::min(count, vantrel::nam::kMaxModelWeights + 1)));
}

json makeModel(FuzzInput& p, std::vector<std::uint32_t>& counts)
{
    if (p.pick(5) != 0)
    {
        Shape s = plainShape(p);
        weigh(s, p, counts);
        return s.model;
    }
    // Several submodels, every one of which is built.
    json submodels = json::array();
    const int count = p.pick(3) + 1;
    for (int i = 0; i < count; ++i)
    {
        Shape s = plainShape(p);
        s.model["sample_rate"] = 48000;
        weigh(s, p, counts);
        submodels.push_back({{"max_value", i + 1 == count ? 1.0 : 0.1 * (i + 1)}, {"model", s.model}});
    }
    json container = head("SlimmableContainer", {{"submodels", submodels}});
    container["version"] = "0.7.0";
    container["weights"] = counts.size();
    counts.push_back(0);
    return container;
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

std::vector<std::uint8_t> containerFile(const json& model, const std::vector<std::uint32_t>& counts)
{
    const std::string text = model.dump();
    std::vector<std::uint8_t> file{'N', 'A', 'M', 'Z', 1, 0, 0, 0};
    putU32(file, std::uint32_t(text.size()));
    file.insert(file.end(), text.begin(), text.end());
    putU32(file, std::uint32_t(counts.size()));
    std::size_t total = 0;
    for (const auto count : counts)
    {
        putU32(file, count);
        total += count;
    }
    const std::size_t at = file.size();
    file.resize(at + total * sizeof(float));
    for (std::size_t i = 0; i < total; ++i)
    {
        const float w = 0.01f * float(int(i % 7) - 3);
        std::memcpy(file.data() + at + i * sizeof(float), &w, sizeof w);
    }
    return file;
}

std::vector<std::uint8_t> plainFile(json model, const std::vector<std::uint32_t>& counts)
{
    std::vector<std::vector<float>> tensors;
    for (const auto count : counts)
        tensors.emplace_back(count, 0.01f);
    if (! vantrel::nam::substituteTensors(model, tensors, std::size_t(1) << 26))
        return {};
    const std::string text = model.dump();
    return {text.begin(), text.end()};
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput picks(data, size);
    std::vector<std::uint32_t> counts;
    const json model = makeModel(picks, counts);
    std::size_t total = 0;
    for (const auto count : counts)
        total += count;
    if (total > vantrel::nam::kMaxModelWeights + 1)
        return 0; // refused by its count alone; one tensor over the count is tried
    // Text of millions of weights costs seconds to make under the sanitizers.
    const bool plain = picks.flag() && total <= 200000;
    const auto bytes = plain ? plainFile(model, counts) : containerFile(model, counts);

    const std::size_t before = __sanitizer_get_current_allocated_bytes();
    vantrel::nam::ModelInstances models;
    vantrel::nam::ModelFileInfo info;
    int built = 0;
    try
    {
        built = vantrel::nam::readModelFile(bytes.data(), bytes.size(), 1, models, info);
    }
    catch (const std::exception&)
    {
        return 0;
    }
    const auto cost = nam::costOfModel(model);
    if (! cost || cost->floats > nam::kMaxModelFloats || cost->prewarm > nam::kMaxReceptiveField ||
        double(cost->prewarm) * double(cost->perSample) > double(nam::kMaxPrewarmWork))
        __builtin_trap(); // accepted beyond the limits
    for (int i = 0; i < built; ++i)
    {
        auto& dsp = *models[std::size_t(i)];
        dsp.SetPrewarmOnReset(false);
        dsp.Reset(48000.0, nam::DSP::kDefaultMaxBufferSize);
    }
    const std::size_t held = __sanitizer_get_current_allocated_bytes() - before;
    if (held > std::size_t(built) * cost->floats * sizeof(float))
        __builtin_trap(); // the stated cost missed what the model holds
    for (int i = 0; i < built; ++i)
        runBlock(*models[std::size_t(i)], 64);
    return 0;
}
