#pragma once

#include "foundation/FilesystemPath.h"

#include <filesystem>
#include <juce_core/juce_core.h>
#include <system_error>

namespace selvaneamp
{
// A FIFO, device or socket would block or never end when opened: only regular files are read,
// links followed.
inline bool isRegularFile(const juce::File& file)
{
    std::error_code error;
    return std::filesystem::is_regular_file(filesystemPath(file), error) && ! error;
}
} // namespace selvaneamp
