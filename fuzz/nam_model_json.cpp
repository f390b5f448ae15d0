#include "RunBuiltModels.h"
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
    runBlock(*model, 100); // longer than the buffers: run in pieces
    return 0;
}
