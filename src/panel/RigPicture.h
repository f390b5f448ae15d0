#pragma once

#include "library/DeviceLibrary.h"

#include <juce_graphics/juce_graphics.h>

namespace selvaneamp
{
// The picture a rig pack names, read through the library's contained member reader. The bytes
// and the pixel size the header declares are checked before anything is decoded.
class RigPicture
{
public:
    static constexpr size_t kMaxBytes = 16u * 1024u * 1024u;
    static constexpr int kMaxSide = 8192;
    static constexpr juce::int64 kMaxPixels = 4096 * 4096;

    // Width and height an image header declares (PNG, JPEG, GIF, WebP); false for anything else.
    static bool declaredSize(const void* data, size_t size, int& width, int& height);
    // The decoded picture, or a null image when the bytes are over a cap or not an image.
    static juce::Image decode(const void* data, size_t size);
    static juce::Image read(const device::DeviceLibrary::Pack& pack);
};
} // namespace selvaneamp
