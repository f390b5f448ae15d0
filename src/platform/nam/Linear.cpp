#include <stdexcept>

#include "platform/nam/Architectures.h"

namespace nam::detail
{
std::unique_ptr<ModelConfig> parseLinearConfig(const nlohmann::json&, double)
{
    throw std::runtime_error("Linear: not available yet");
}
} // namespace nam::detail
