#pragma once

#include "modelfile/ModelFileInfo.h"
#include "modelfile/NamzContainer.h"
#include "platform/nam/Dsp.h"

#include <array>
#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::nam
{
// What a model object states about itself besides its network.
struct ModelHeader
{
    std::string version;
    double sampleRate = -1.0; // -1 when the model has no "sample_rate"
    std::optional<double> loudness;
    std::optional<double> inputLevelDbu;
    std::optional<double> outputLevelDbu;
};

using ModelInstances = std::array<std::unique_ptr<::nam::DSP>, 2>;

// Plain JSON model files larger than this are refused before parsing.
constexpr std::size_t kMaxModelJsonBytes = kNamzMaxJsonBytes;
// Model files holding more weights are refused before they are built (the standard WaveNet
// capture holds 13,802).
constexpr std::size_t kMaxModelWeights = std::size_t{1} << 22;

// Builds `instances` (1 or 2) ready models from the bytes of a .nam or .namz file and describes
// the model. A recurrent model always yields two instances. Returns the number built; throws
// on any fault: the JSON library's parse_error when the bytes are not JSON, otherwise an
// exception whose text a player can read ("Not a model file: ...", "Damaged model file: ...",
// the runner's own texts). A file is refused before its weights are parsed or built when its
// declared shape is beyond the runner's limits (nam::ModelLimitError), and so is a model whose
// settle would take too long.
int readModelFile(const void* data, std::size_t size, int instances, ModelInstances& models, ModelFileInfo& info);

// Linear or WaveNet whose config carries no weights of its own (no condition model).
bool isDirectModel(const nlohmann::json& model);
// A direct model, or a SlimmableContainer made only of direct models.
bool isDirectBuildable(const nlohmann::json& model);

// Builds the container's model straight from its tensors (container.ok must be true).
std::unique_ptr<::nam::DSP> buildFromTensors(const NamzContainer& container);
std::unique_ptr<::nam::DSP> buildOneFromTensors(const nlohmann::json& model, const NamzContainer& container);

// The tensor a model object's "weights" index names, or nullptr.
const std::vector<float>* tensorOfModel(const NamzContainer& container, const nlohmann::json& model);

// Throws the JSON library's exceptions on a missing or mistyped member.
ModelHeader readModelHeader(const nlohmann::json& model);
} // namespace vantrel::nam
