#include <stdexcept>

#include "platform/nam/Architectures.h"

namespace nam::detail
{
std::unique_ptr<ModelConfig> parseLstmConfig(const nlohmann::json&, double)
{
    throw std::runtime_error("Lstm: not available yet");
}
} // namespace nam::detail
