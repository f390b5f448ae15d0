#include <stdexcept>

#include "platform/nam/Architectures.h"

namespace nam::detail
{
std::unique_ptr<ModelConfig> parseConvNetConfig(const nlohmann::json&, double)
{
    throw std::runtime_error("ConvNet: not available yet");
}
} // namespace nam::detail
