#include <stdexcept>

#include "platform/nam/Architectures.h"

namespace nam::detail
{
std::unique_ptr<ModelConfig> parseWaveNetConfig(const nlohmann::json&, double)
{
    throw std::runtime_error("WaveNet: not available yet");
}
} // namespace nam::detail
