/*
 * Loads a pack's picture in steps of rising cost. loadPackPicture checks the byte count, has
 * declaredPictureSize read the dimensions from the header, applies the pixel limit, and only then
 * decodes, first as WebP and otherwise with JUCE's loaders. Refusals come back as an invalid image
 * or an empty optional, so callers test the result instead of catching an error.
 */
#include "panel/amp/PackPicture.h"

#include <webp/decode.h>

namespace selvaneamp
{
namespace
{
std::uint32_t be16(const unsigned char* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 8) | p[1];
}

std::uint32_t be32(const unsigned char* p)
{
    return (be16(p) << 16) | be16(p + 2);
}

std::optional<PictureSize> jpegSize(const unsigned char* b, size_t n)
{
    // The walk starts after the two-byte start-of-image marker. The loop bound keeps the furthest
    // byte read, i + 8, inside the buffer.
    size_t i = 2;
    while (i + 9 < n)
    {
        if (b[i] != 0xff)
            return std::nullopt;
        const unsigned char marker = b[i + 1];
        // Fill bytes of 0xff may precede a marker, so move one byte and look again.
        if (marker == 0xff)
        {
            ++i;
            continue;
        }
        // These markers have no length field; reading one would throw the walk out of step.
        if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
        {
            i += 2;
            continue;
        }
        const auto length = be16(b + i + 2);
        // C4, C8 and CC lie inside the frame range but are not frame headers, so they are skipped
        // like other segments.
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame)
            return PictureSize{static_cast<int>(be16(b + i + 7)), static_cast<int>(be16(b + i + 5))};
        if (length < 2)
            return std::nullopt;
        // The length includes its own two bytes but not the marker: a segment at 2 with length 16
        // puts the next marker at 20.
        i += 2 + length;
    }
    return std::nullopt;
}

// The product is taken in 64 bits because two 16-bit JPEG sides, 65535 x 65535, already overflow
// an int.
bool withinPixelLimit(const PictureSize& s)
{
    return s.width > 0 && s.height > 0 &&
           static_cast<std::int64_t>(s.width) * static_cast<std::int64_t>(s.height) <= kMaxPicturePixels;
}
} // namespace

juce::Image decodeWebp(const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes, size, &features) != VP8_STATUS_OK || features.has_animation)
        return {};
    const int w = features.width, h = features.height;
    if (w <= 0 || h <= 0 || w > kMaxWebpSide || h > kMaxWebpSide)
        return {};

    // JUCE keeps ARGB pixels premultiplied as B, G, R, A bytes: decode straight into the image.
    juce::Image image(juce::Image::ARGB, w, h, false);
    {
        juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readWrite);
        // The decoder writes four-byte pixels by stride, so any other layout, including a negative
        // stride, is refused before it runs.
        if (pixels.pixelStride != 4 || pixels.lineStride < w * 4)
            return {};
        const auto stride = pixels.lineStride;
        const size_t total = static_cast<size_t>(stride) * static_cast<size_t>(h);
        if (WebPDecodeBGRAInto(bytes, size, pixels.data, total, stride) == nullptr)
            return {};
        // The decoder delivers straight alpha, so the colours are scaled here. A channel of 200 at
        // alpha 128 becomes (25600 + 127) >> 8 = 100, and no result exceeds its alpha.
        for (int y = 0; y < h; ++y)
        {
            auto* p = pixels.getLinePointer(y);
            for (int x = 0; x < w; ++x, p += 4)
            {
                const unsigned a = p[3];
                if (a == 255)
                    continue;
                if (a == 0)
                {
                    p[0] = p[1] = p[2] = 0;
                    continue;
                }
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<std::uint8_t>((p[c] * a + 127u) >> 8);
            }
        }
    }
    return image;
}

std::optional<PictureSize> declaredPictureSize(const void* data, size_t size)
{
    if (data == nullptr)
        return std::nullopt;
    const auto* b = static_cast<const unsigned char*>(data);
    static constexpr unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    // The 24 bytes cover the signature, the chunk's length and type, and the width and height at
    // 16 and 20.
    if (size >= 24 && std::memcmp(b, png, sizeof(png)) == 0 && std::memcmp(b + 12, "IHDR", 4) == 0)
    {
        const auto w = be32(b + 16), h = be32(b + 20);
        if (w > 0x7fffffffu || h > 0x7fffffffu)
            return std::nullopt;
        return PictureSize{static_cast<int>(w), static_cast<int>(h)};
    }
    if (size >= 4 && b[0] == 0xff && b[1] == 0xd8)
        return jpegSize(b, size);
    // GIF stores its sides low byte first: 0x80 0x02 reads as 640.
    if (size >= 10 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0))
        return PictureSize{static_cast<int>(b[6] | (b[7] << 8)), static_cast<int>(b[8] | (b[9] << 8))};
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(b, size, &features) == VP8_STATUS_OK)
        return PictureSize{features.width, features.height};
    return std::nullopt;
}

juce::Image loadPackPicture(const device::DeviceLibrary::Pack& pack, const juce::String& memberName)
{
    if (memberName.isEmpty())
        return {};
    const auto bytes = device::DeviceLibrary::readMember(pack, memberName);
    if (bytes.isEmpty() || bytes.getSize() > kMaxPictureBytes)
        return {};
    // This must stay ahead of both decoders, since they allocate for the full picture.
    const auto declared = declaredPictureSize(bytes.getData(), bytes.getSize());
    if (! declared || ! withinPixelLimit(*declared))
        return {};
    if (auto image = decodeWebp(bytes.getData(), bytes.getSize()); image.isValid())
        return image;
    auto image = juce::ImageFileFormat::loadFrom(bytes.getData(), bytes.getSize());
    // A header that said one size and a body that decoded to another is not trusted either.
    if (! image.isValid() || image.getWidth() != declared->width || image.getHeight() != declared->height)
        return {};
    return image;
}
} // namespace selvaneamp
