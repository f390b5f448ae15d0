#pragma once

#include <filesystem>
#include <juce_core/juce_core.h>
#include <string>

namespace selvaneamp
{
// A file's path for std::filesystem, and back. JUCE's names are UTF-8: handed over as narrow text
// they would be read in the system's code page where that is not UTF-8, and a name outside ASCII
// would name another file or none.
inline std::filesystem::path filesystemPath(const juce::File& file)
{
    const auto utf8 = file.getFullPathName().toStdString();
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline juce::String pathText(const std::filesystem::path& path)
{
    const auto text = path.u8string();
    return juce::String::fromUTF8(reinterpret_cast<const char*>(text.data()), static_cast<int>(text.size()));
}
} // namespace selvaneamp
