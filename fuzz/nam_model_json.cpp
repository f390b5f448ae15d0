#include "platform/nam/ModelConfig.h"
#include "platform/nam/ModelFactory.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <vector>

// Builds a model from arbitrary JSON text; a model that builds must also run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto doc = nlohmann::json::parse(data, data + size, nullptr, false);
    if (doc.is_discarded())
        return 0;
    std::unique_ptr<nam::DSP> model;
    try
    {
        model = nam::createDsp(doc);
    }
    catch (const std::exception&)
    {
        return 0;
    }
    // A prewarm may take up to the runner's limit of work, far too long under the sanitizers.
    const auto cost = nam::costOfModel(doc);
    model->SetPrewarmOnReset(cost && double(cost->prewarm) * double(cost->perSample) < 1e8);
    model->Reset(48000.0, 64);
    std::vector<std::vector<float>> in(static_cast<size_t>(model->NumInputChannels()), std::vector<float>(100, 0.25f));
    std::vector<std::vector<float>> out(static_cast<size_t>(model->NumOutputChannels()), std::vector<float>(100));
    std::vector<const float*> inPtrs;
    std::vector<float*> outPtrs;
    for (auto& c : in)
        inPtrs.push_back(c.data());
    for (auto& c : out)
        outPtrs.push_back(c.data());
    model->process(inPtrs.data(), outPtrs.data(), 100);
    return 0;
}
