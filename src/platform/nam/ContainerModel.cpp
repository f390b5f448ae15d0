/*
 * Presents several complete models as one mono model and forwards audio, prewarming and buffer
 * sizing to the active one, the last in the list. On the way in from JSON, the config class first
 * estimates the cost without building anything, then its create builds each submodel and hands the
 * list to the container. The list is validated before the container stores it, so the forwarding
 * methods index and dereference without checks of their own.
 */
#include "platform/nam/ContainerModel.h"

#include "platform/nam/Architectures.h"
#include "platform/nam/Blocks.h"
#include "platform/nam/ModelFactory.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace nam::container
{
namespace
{
// Takes the list by value and returns it by move, since the submodels own their models through
// unique_ptr and cannot be copied. This lets the constructor validate inside its initializer list.
std::vector<Submodel> checked(std::vector<Submodel> submodels, double sampleRate)
{
    if (submodels.empty())
        throw std::runtime_error("ContainerModel: no submodels");
    for (size_t i = 0; i < submodels.size(); ++i)
    {
        const auto& sub = submodels[i];
        if (! sub.model)
            throw std::runtime_error("ContainerModel: submodel is missing");
        // Written as a negated greater-than so that a NaN max value is refused too, as are equal
        // neighbours: 0.5, 0.5, 1.0 throws at the second entry.
        if (i > 0 && ! (sub.maxValue > submodels[i - 1].maxValue))
            throw std::runtime_error("ContainerModel: submodels must be sorted by ascending max_value");
        // The container plays every submodel on its one channel.
        if (sub.model->NumInputChannels() != 1 || sub.model->NumOutputChannels() != 1)
            throw std::runtime_error("ContainerModel: submodels must have one input and one output channel");
        const double rate = sub.model->GetExpectedSampleRate();
        // Either side being -1 means the rate is not stated, which matches anything.
        if (sampleRate != -1.0 && rate != -1.0 && rate != sampleRate)
        {
            std::ostringstream text;
            text << "ContainerModel: submodel sample rate mismatch (expected " << sampleRate << ", got " << rate << ")";
            throw std::runtime_error(text.str());
        }
    }
    if (! (submodels.back().maxValue >= 1.0))
        throw std::runtime_error("ContainerModel: last submodel max_value must be >= 1.0");
    return submodels;
}
} // namespace

ContainerModel::ContainerModel(std::vector<Submodel> submodels_, double sampleRate)
    : DSP(1, 1, sampleRate), submodels(checked(std::move(submodels_), sampleRate))
{
    // The list is known to be non-empty here, so the index is valid from construction on.
    active = static_cast<int>(submodels.size()) - 1;
}

void ContainerModel::prewarm()
{
    submodels[static_cast<size_t>(active)].model->prewarm();
}

int ContainerModel::GetPrewarmSamples() const
{
    return submodels[static_cast<size_t>(active)].model->GetPrewarmSamples();
}

// Bypasses the base class's splitting: the submodel's own process cuts blocks that exceed its
// buffers.
void ContainerModel::process(const float* const* input, float* const* output, int numFrames)
{
    submodels[static_cast<size_t>(active)].model->process(input, output, numFrames);
}

void ContainerModel::processBlock(const float* const* input, float* const* output, int numFrames)
{
    submodels[static_cast<size_t>(active)].model->process(input, output, numFrames);
}

void ContainerModel::SetPrewarmOnReset(bool on)
{
    DSP::SetPrewarmOnReset(on);
    for (auto& sub : submodels)
        sub.model->SetPrewarmOnReset(on);
}

// The base's Reset reaches the active submodel through this override and then through prewarm.
// Only the active submodel is resized here.
void ContainerModel::SetMaxBufferSize(int frames)
{
    DSP::SetMaxBufferSize(frames);
    submodels[static_cast<size_t>(active)].model->SetMaxBufferSize(frames);
}
} // namespace nam::container

namespace nam::detail
{
namespace
{
class ContainerConfig : public ModelConfig
{
public:
    explicit ContainerConfig(const nlohmann::json& config) : submodels(config.at("submodels"))
    {
        if (! submodels.is_array() || submodels.empty())
            throw std::runtime_error("SlimmableContainer: 'submodels' must be a non-empty array");
        // Every submodel is built; one plays.
        CostTally own;
        // The container's own silence and discard buffers are counted besides those of the
        // submodels.
        own.io(1, 1);
        modelCost = own.cost;
        for (const auto& entry : submodels)
        {
            // An entry without a model adds no cost and is not refused here; create throws on it
            // through at().
            const auto it = entry.is_object() ? entry.find("model") : entry.end();
            if (it == entry.end())
                continue;
            if (const auto sub = costOfModel(*it))
            {
                // Memory adds up because all submodels exist at once, while work and prewarm take
                // the maximum because one runs. Submodels of 1000 and 3000 floats costing 50 and
                // 200 a sample add 4000 floats but cost 200 a sample.
                modelCost.floats = saturatingAdd(modelCost.floats, sub->floats);
                modelCost.perSample = std::max(modelCost.perSample, sub->perSample);
                modelCost.prewarm = std::max(modelCost.prewarm, sub->prewarm);
            }
        }
    }

    ModelCost cost() const override { return modelCost; }

    // The weight vector is ignored, as each submodel is built from its own "model" entry.
    std::unique_ptr<DSP> create(std::vector<float>, double sampleRate) const override
    {
        std::vector<container::Submodel> list;
        for (const auto& entry : submodels)
        {
            container::Submodel sub;
            sub.maxValue = entry.at("max_value").get<double>();
            sub.model = createDsp(entry.at("model"));
            list.push_back(std::move(sub));
        }
        return std::make_unique<container::ContainerModel>(std::move(list), sampleRate);
    }

private:
    nlohmann::json submodels;
    ModelCost modelCost;
};
} // namespace

// Checks for the key first because the config's constructor reads it with at() in its initializer
// list, before its body can test anything.
std::unique_ptr<ModelConfig> parseContainerConfig(const nlohmann::json& config, double)
{
    if (! config.is_object() || ! config.contains("submodels"))
        throw std::runtime_error("SlimmableContainer: 'submodels' must be a non-empty array");
    return std::make_unique<ContainerConfig>(config);
}
} // namespace nam::detail
