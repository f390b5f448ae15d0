#pragma once

#include "library/DeviceLibrary.h"

#include <juce_graphics/juce_graphics.h>
#include <optional>

namespace selvaneamp
{
// A WebP still as a premultiplied ARGB image; invalid for anything else, animations and sides of 0 or above 16383.
juce::Image decodeWebp(const void* data, size_t size);

struct PictureSize
{
    int width = 0;
    int height = 0;
};

// The size a PNG, JPEG, GIF or WebP declares in its header, read before anything is decoded.
std::optional<PictureSize> declaredPictureSize(const void* data, size_t size);

// A pack's picture, read through the pack's member reader: WebP, else JUCE's loaders, within the byte
// and pixel limits below; invalid when it is missing, too large or unreadable.
juce::Image loadPackPicture(const device::DeviceLibrary::Pack& pack, const juce::String& memberName);

inline constexpr size_t kMaxPictureBytes = 16 * 1024 * 1024;
inline constexpr std::int64_t kMaxPicturePixels = 36'000'000; // a 6000 x 6000 photo
inline constexpr int kMaxWebpSide = 16383;
} // namespace selvaneamp
