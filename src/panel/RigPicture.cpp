/*
 * Turns the picture bytes of a rig pack into an image. read() fetches the member, and decode()
 * takes the declared size from the header, applies the caps before any pixel memory is allocated,
 * then tries JUCE's readers and falls back to libwebp. Every rejected input comes back as a null
 * image.
 */
#include "panel/RigPicture.h"

#include <webp/decode.h>

namespace selvaneamp
{
namespace
{
int be16(const juce::uint8* p)
{
    return (p[0] << 8) | p[1];
}

juce::uint32 be32(const juce::uint8* p)
{
    return (juce::uint32(p[0]) << 24) | (juce::uint32(p[1]) << 16) | (juce::uint32(p[2]) << 8) | p[3];
}

// Walks the segments after the two-byte start marker until a start-of-frame gives the size. A
// segment is 0xff, a marker byte and a big-endian length that counts its own two bytes, so a
// length of 16 at offset 2 puts the next marker at 20.
bool jpegSize(const juce::uint8* p, size_t size, int& w, int& h)
{
    size_t i = 2;
    // The furthest read below is the width's low byte at i + 8, which this bound keeps inside the
    // buffer.
    while (i + 9 < size)
    {
        if (p[i] != 0xff)
            return false;
        const int marker = p[i + 1];
        if (marker == 0xff)
        {
            ++i;
            continue;
        }
        const size_t length = static_cast<size_t>(be16(p + i + 2));
        // Start-of-frame markers carry the size; DHT, JPG and DAC share the range but do not.
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)
        {
            h = be16(p + i + 5);
            w = be16(p + i + 7);
            return true;
        }
        if (length < 2)
            return false;
        i += 2 + length;
    }
    return false;
}
} // namespace

bool RigPicture::declaredSize(const void* data, size_t size, int& w, int& h)
{
    const auto* p = static_cast<const juce::uint8*>(data);
    w = h = 0;
    if (size >= 24 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(p + 12, "IHDR", 4) == 0)
    {
        // Read unsigned, because a value above 0x7fffffff would not fit the int results.
        const auto pw = be32(p + 16), ph = be32(p + 20);
        if (pw > 0x7fffffffu || ph > 0x7fffffffu)
            return false;
        w = static_cast<int>(pw);
        h = static_cast<int>(ph);
        return true;
    }
    if (size >= 4 && p[0] == 0xff && p[1] == 0xd8)
        return jpegSize(p, size, w, h);
    if (size >= 10 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0))
    {
        // GIF stores its sizes low byte first: 0x40 0x01 is 320.
        w = p[6] | (p[7] << 8);
        h = p[8] | (p[9] << 8);
        return true;
    }
    if (size >= 16 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WEBP", 4) == 0)
        return WebPGetInfo(p, size, &w, &h) != 0;
    return false;
}

juce::Image RigPicture::decode(const void* data, size_t size)
{
    int w = 0, h = 0;
    if (data == nullptr || size == 0 || size > kMaxBytes || ! declaredSize(data, size, w, h))
        return {};
    // Two sides within kMaxSide can still break the pixel cap: 8192 x 4096 is twice kMaxPixels.
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || static_cast<juce::int64>(w) * h > kMaxPixels)
        return {};

    auto image = juce::ImageFileFormat::loadFrom(data, size);
    // The decoded size must equal the declared one, as only the declared one was held against the
    // caps.
    if (image.isValid() && image.getWidth() == w && image.getHeight() == h)
        return image;

    // JUCE's own readers do not take WebP.
    int ww = 0, wh = 0;
    if (WebPGetInfo(static_cast<const uint8_t*>(data), size, &ww, &wh) == 0 || ww != w || wh != h)
        return {};
    juce::Image decoded(juce::Image::ARGB, w, h, false);
    {
        juce::Image::BitmapData bitmap(decoded, juce::Image::BitmapData::writeOnly);
        const auto stride = bitmap.lineStride;
        // libwebp writes B, G, R, A in that order, which is why alpha is read from px[3] below.
        if (WebPDecodeBGRAInto(static_cast<const uint8_t*>(data), size, bitmap.data,
                               static_cast<size_t>(stride) * static_cast<size_t>(h), stride) == nullptr)
            return {};
        // JUCE keeps ARGB premultiplied.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                auto* px = bitmap.getPixelPointer(x, y);
                const int a = px[3];
                // Opaque pixels need no change. Otherwise the scaling rounds: 200 at alpha 128
                // becomes (25600 + 127) / 255 = 100.
                if (a < 255)
                    for (int c = 0; c < 3; ++c)
                        px[c] = static_cast<juce::uint8>((px[c] * a + 127) / 255);
            }
    }
    return decoded;
}

juce::Image RigPicture::read(const device::DeviceLibrary::Pack& pack)
{
    // A loose capture is its own model file and has no picture member.
    if (pack.loose || pack.rig.picture.empty())
        return {};
    const auto name = juce::String::fromUTF8(pack.rig.picture.data(), static_cast<int>(pack.rig.picture.size()));
    const auto bytes = device::DeviceLibrary::readMember(pack, name);
    if (bytes.getSize() > kMaxBytes)
        return {};
    return decode(bytes.getData(), bytes.getSize());
}
} // namespace selvaneamp
