/*
 * Reads a binary model container laid out as a fixed header, optional metadata, length-prefixed
 * JSON text, a table of weight counts and the weight data. readHeader and readBody turn the bytes
 * into offsets for parseNamz and expandNamzToJson, which check the counts against the data size
 * before decoding. parseNamz keeps the tensors apart from the JSON, while expandNamzToJson writes
 * them back into it as text. Nesting is tested before parsing because the walks over the parsed
 * JSON recurse. Helpers may throw, since the readers that parse catch everything and return an
 * empty result.
 */
#include "modelfile/NamzContainer.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace vantrel::nam
{
namespace
{
constexpr std::size_t kFixedHeader = 8;
constexpr std::size_t kVersion2Header = 10;
constexpr std::uint8_t kEncodingFloat32 = 0;
constexpr std::uint8_t kEncodingFloat16 = 1;
constexpr std::uint8_t kFlagBytePlanes = 0x01;
constexpr std::size_t kExpandBodySlack = 4096;

// Assembles little-endian bytes one at a time, so p needs no alignment and the host's byte order
// does not matter: 01 02 00 00 gives 513. The caller must have checked that four bytes are there.
std::uint32_t readU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

std::uint16_t readU16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

bool hasMagic(const std::uint8_t* data)
{
    return std::memcmp(data, "NAMZ", 4) == 0;
}

struct Header
{
    std::size_t length = 0; // bytes before the JSON length field
    // 4 or 2 once readHeader has succeeded. Both readers divide by it, so a refused header must
    // not be used further.
    std::size_t weightBytes = 0;
    bool planes = false;
};

// The checks both container readers share; false when the header is refused.
bool readHeader(const std::uint8_t* data, std::size_t size, Header& header)
{
    if (data == nullptr || size < kFixedHeader || ! hasMagic(data))
        return false;
    const std::uint8_t version = data[4];
    if ((version != 1 && version != 2) || data[5] != 0)
        return false;
    const std::uint8_t encoding = data[6];
    if (encoding != kEncodingFloat32 && encoding != kEncodingFloat16)
        return false;
    header.weightBytes = encoding == kEncodingFloat32 ? 4 : 2;
    header.planes = (data[7] & kFlagBytePlanes) != 0;
    header.length = kFixedHeader;
    if (version == 2)
    {
        if (size < kVersion2Header)
            return false;
        // The metadata is only stepped over here: with 300 bytes of it the JSON length field
        // starts at offset 310. Keeping length within size lets readBody subtract without
        // wrapping.
        const std::size_t metadataLength = readU16(data + 8);
        if (kVersion2Header + metadataLength > size)
            return false;
        header.length = kVersion2Header + metadataLength;
    }
    return true;
}

// What follows the header: the model text and the weight count of each tensor, whose weights start at `weightsAt`.
struct Body
{
    // Points into the caller's buffer with no terminating null, so it is usable only together with
    // jsonLength and while that buffer lives.
    const char* json = nullptr;
    std::size_t jsonLength = 0;
    std::vector<std::uint32_t> counts;
    std::size_t weightsAt = 0;
};

// The length fields both container readers check alike; false when they run past the data.
bool readBody(const std::uint8_t* data, std::size_t size, const Header& header, Body& body)
{
    // Each check compares a length with size - at instead of adding it to `at`, so a huge length
    // field cannot overflow a sum. As `at` never passes size, the subtraction cannot wrap either.
    std::size_t at = header.length;
    if (size - at < 4)
        return false;
    body.jsonLength = readU32(data + at);
    at += 4;
    if (body.jsonLength > size - at)
        return false;
    body.json = reinterpret_cast<const char*>(data + at);
    at += body.jsonLength;
    if (size - at < 4)
        return false;
    const std::size_t tensorCount = readU32(data + at);
    at += 4;
    // Bounds the table by the bytes left before resize allocates it: with 14 bytes left, at most 3
    // counts are accepted.
    if (tensorCount > (size - at) / 4)
        return false;
    body.counts.resize(tensorCount);
    for (std::size_t t = 0; t < tensorCount; ++t)
        body.counts[t] = readU32(data + at + 4 * t);
    body.weightsAt = at + 4 * tensorCount;
    return true;
}

// Widens binary16 to binary32 without loss by moving the sign, adding 112 to the exponent and
// shifting the mantissa up 13 bits. 0x3C00 has exponent 15, which becomes 127 and gives 1.0.
float halfToFloat(std::uint16_t half)
{
    const std::uint32_t sign = std::uint32_t(half & 0x8000u) << 16;
    std::uint32_t exponent = (half >> 10) & 0x1Fu;
    std::uint32_t mantissa = half & 0x3FFu;
    std::uint32_t bits;
    if (exponent == 0)
    {
        if (mantissa == 0)
        {
            bits = sign;
        }
        else
        {
            exponent = 113; // 127 - 15 + 1, lowered once per normalising shift
            // A subnormal has no implied leading one, so the mantissa is shifted until bit 10 is
            // set. 0x0001 needs ten shifts, which lowers the exponent to 103 and gives 2^-24.
            while ((mantissa & 0x400u) == 0)
            {
                mantissa <<= 1;
                --exponent;
            }
            bits = sign | (exponent << 23) | ((mantissa & 0x3FFu) << 13);
        }
    }
    else if (exponent == 31)
    {
        // Infinities and NaNs keep an all-ones exponent, which is how allFinite recognises them
        // after decoding.
        bits = sign | 0x7F800000u | (mantissa << 13);
    }
    else
    {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Decodes weights [first, first + count) of a data area of total weights.
void decodeWeights(const std::uint8_t* data, std::size_t total, std::size_t first, std::size_t count,
                   const Header& header, float* out)
{
    // The data() of an empty tensor may be null, which memcpy must not be given even for zero
    // bytes.
    if (count == 0)
        return;
    if (header.weightBytes == 2)
    {
        decodeHalfWeights(data, total, first, count, header.planes, out);
        return;
    }
    if (! header.planes)
    {
        if constexpr (std::endian::native == std::endian::little)
        {
            std::memcpy(out, data + first * 4, count * 4);
        }
        else
        {
            for (std::size_t i = 0; i < count; ++i)
            {
                const std::uint32_t bits = readU32(data + (first + i) * 4);
                std::memcpy(out + i, &bits, 4);
            }
        }
        return;
    }
    // The planes hold the lowest bytes of all weights, then the second bytes, and so on. With a
    // total of 100, weight 5 is spread over bytes 5, 105, 205 and 305, so `total` must cover the
    // whole data area and not just this tensor.
    for (std::size_t i = 0; i < count; ++i)
    {
        const std::size_t at = first + i;
        const std::uint32_t bits = std::uint32_t(data[at]) | (std::uint32_t(data[total + at]) << 8) |
                                   (std::uint32_t(data[2 * total + at]) << 16) |
                                   (std::uint32_t(data[3 * total + at]) << 24);
        std::memcpy(out + i, &bits, 4);
    }
}

// Looks at the exponent bits directly, so the test still holds when the compiler is allowed to
// assume that NaN and infinity do not occur.
bool allFinite(const std::vector<float>& values)
{
    for (float v : values)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        if ((bits & 0x7F800000u) == 0x7F800000u)
            return false;
    }
    return true;
}

nlohmann::json parseStrict(const char* begin, const char* end)
{
    return nlohmann::json::parse(begin, end, nullptr, true, false);
}

bool isIndex(const nlohmann::json& value)
{
    return value.is_number_integer(); // signed or unsigned, no fraction
}

// Index of an integer weights value within [0, count), or -1.
std::int64_t tensorIndex(const nlohmann::json& value, std::size_t count)
{
    // The parser stores non-negative integers as unsigned. Comparing before the cast means that
    // only an index below count is turned into a signed value.
    if (value.is_number_unsigned())
    {
        const auto index = value.get<std::uint64_t>();
        return index < count ? std::int64_t(index) : -1;
    }
    const auto index = value.get<std::int64_t>();
    return index >= 0 && std::uint64_t(index) < count ? index : -1;
}

std::string numberText(const nlohmann::json& value)
{
    // The largest double prints 309 digits before the point and 6 after it, so the buffer is big
    // enough. 1.5 becomes "1.500000".
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%f", value.get<double>());
    return buffer;
}
} // namespace

// Scans without recursion or allocation and does not check that bracket kinds match; malformed
// text, such as an unterminated string, is left for the parser to reject. With maxDepth 128 the
// 129th open bracket fails.
bool jsonDepthWithin(const char* begin, const char* end, std::size_t maxDepth)
{
    std::size_t depth = 0;
    const char* p = begin;
    while (p < end)
    {
        const char c = *p;
        if (c == '"')
        {
            ++p;
            // An escape is stepped over as a pair, so an escaped quote does not end the string.
            while (p < end && *p != '"')
                p += (*p == '\\' && end - p >= 2) ? 2 : 1;
            if (p >= end)
                return true;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            --depth;
        }
        ++p;
    }
    return true;
}

// `first` and `total` count weights, not bytes. In plane form the low bytes fill the first `total`
// bytes and the high bytes follow; otherwise weight 3 occupies bytes 6 and 7.
void decodeHalfWeights(const std::uint8_t* data, std::size_t total, std::size_t first, std::size_t count, bool planes,
                       float* out)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        const std::size_t at = first + i;
        const std::uint16_t half = planes ? std::uint16_t(data[at] | (data[total + at] << 8))
                                          : std::uint16_t(data[2 * at] | (data[2 * at + 1] << 8));
        out[i] = halfToFloat(half);
    }
}

// Adds to `referenced` across the recursion, so the caller starts it at zero, and a tensor named
// twice counts twice. A "weights" value that is not an integer is walked like any other member.
bool checkTensorRefs(const nlohmann::json& value, const std::vector<std::uint32_t>& counts, std::size_t maxWeights,
                     std::size_t& referenced)
{
    if (value.is_object())
    {
        for (auto it = value.begin(); it != value.end(); ++it)
        {
            if (it.key() == "weights" && isIndex(it.value()))
            {
                const std::int64_t index = tensorIndex(it.value(), counts.size());
                if (index < 0)
                    return false;
                const std::size_t count = counts[std::size_t(index)];
                // Testing count first keeps the subtraction from wrapping. With a limit of 100 and
                // 60 already referenced, a tensor of 50 fails because 60 > 50.
                if (count > maxWeights || referenced > maxWeights - count)
                    return false;
                referenced += count;
            }
            else if (! checkTensorRefs(it.value(), counts, maxWeights, referenced))
            {
                return false;
            }
        }
    }
    else if (value.is_array())
    {
        for (const auto& element : value)
            if (! checkTensorRefs(element, counts, maxWeights, referenced))
                return false;
    }
    return true;
}

bool substituteTensors(nlohmann::json& value, const std::vector<std::vector<float>>& tensors, std::size_t maxWeightsOut)
{
    bool ok = true;
    // Never exceeds maxWeightsOut, so the subtraction below cannot wrap. A tensor used twice is
    // added twice, since each use gets its own array.
    std::size_t substituted = 0;
    // Depth first; a bad index fails the result but the walk goes on.
    auto walk = [&](auto& self, nlohmann::json& node) -> void
    {
        if (node.is_object())
        {
            for (auto it = node.begin(); it != node.end(); ++it)
            {
                if (it.key() == "weights" && isIndex(it.value()))
                {
                    const std::int64_t index = tensorIndex(it.value(), tensors.size());
                    if (index < 0)
                    {
                        ok = false;
                        continue;
                    }
                    const auto& tensor = tensors[std::size_t(index)];
                    // Every weight takes several characters of text, so this many can never fit.
                    if (tensor.size() > maxWeightsOut - substituted)
                    {
                        ok = false;
                        continue;
                    }
                    substituted += tensor.size();
                    if (! ok)
                        continue;
                    nlohmann::json array = nlohmann::json::array();
                    array.get_ref<nlohmann::json::array_t&>().reserve(tensor.size());
                    for (float w : tensor)
                        array.push_back(static_cast<double>(w));
                    it.value() = std::move(array);
                }
                else
                {
                    self(self, it.value());
                }
            }
        }
        else if (node.is_array())
        {
            for (auto& element : node)
                self(self, element);
        }
    };
    walk(walk, value);
    return ok;
}

NamzContainer parseNamz(const std::uint8_t* data, std::size_t size, std::size_t maxWeights)
{
    try
    {
        Header header;
        Body body;
        if (! readHeader(data, size, header) || ! readBody(data, size, header, body))
            return {};
        const auto& counts = body.counts;
        const std::size_t tensorCount = counts.size();
        const std::size_t at = body.weightsAt;

        const std::size_t dataBytes = size - at;
        if (dataBytes % header.weightBytes != 0)
            return {};
        const std::size_t totalWeights = dataBytes / header.weightBytes;
        if (totalWeights > maxWeights)
            return {};
        std::size_t sum = 0;
        // Each count is compared with what is left, so the sum cannot overflow. It must also end
        // exactly at the total, which leaves no weight data unclaimed.
        for (std::uint32_t count : counts)
        {
            if (count > totalWeights - sum)
                return {};
            sum += count;
        }
        if (sum != totalWeights)
            return {};

        const char* jsonBegin = body.json;
        const char* jsonEnd = jsonBegin + body.jsonLength;
        if (! jsonDepthWithin(jsonBegin, jsonEnd, kJsonMaxDepth))
            return {};
        NamzContainer result;
        result.modelJson = parseStrict(jsonBegin, jsonEnd);
        std::size_t referenced = 0;
        if (! checkTensorRefs(result.modelJson, counts, maxWeights, referenced))
            return {};

        const std::uint8_t* weightData = data + at;
        result.tensors.resize(tensorCount);
        std::size_t first = 0;
        for (std::size_t t = 0; t < tensorCount; ++t)
        {
            auto& tensor = result.tensors[t];
            tensor.resize(counts[t]);
            decodeWeights(weightData, totalWeights, first, counts[t], header, tensor.data());
            if (! allFinite(tensor))
                return {};
            first += counts[t];
        }
        // Set only here, so an early return or an exception leaves ok false.
        result.ok = true;
        return result;
    }
    catch (...)
    {
        return {};
    }
}

std::vector<std::uint8_t> expandNamzToJson(const std::uint8_t* data, std::size_t size, std::size_t maxBytes)
{
    try
    {
        Header header;
        if (! readHeader(data, size, header))
            return {};
        const std::size_t bodyBytes = size - header.length;
        // The first test keeps the addition in the second from overflowing.
        if (maxBytes > std::numeric_limits<std::size_t>::max() - kExpandBodySlack ||
            bodyBytes > maxBytes + kExpandBodySlack)
            return {};
        Body body;
        if (! readBody(data, size, header, body))
            return {};
        const std::string jsonText(body.json, body.jsonLength);
        const auto& counts = body.counts;
        const std::size_t tensorCount = counts.size();
        std::uint64_t sum = 0;
        for (const std::uint32_t count : counts)
        {
            if (count > std::numeric_limits<std::uint64_t>::max() - sum)
                return {};
            sum += count;
        }
        const std::size_t at = body.weightsAt;
        const std::size_t dataBytes = size - at;
        // The division bounds sum so that the multiplication cannot overflow, and the second test
        // refuses leftover bytes. With 21 bytes of binary16, a sum of 10 passes the first test but
        // fails the second, as 20 is not 21.
        if (sum > dataBytes / header.weightBytes || sum * header.weightBytes != dataBytes)
            return {};

        const std::size_t totalWeights = std::size_t(sum);
        std::vector<std::vector<float>> tensors(tensorCount);
        std::size_t first = 0;
        for (std::size_t t = 0; t < tensorCount; ++t)
        {
            tensors[t].resize(std::size_t(counts[t]));
            decodeWeights(data + at, totalWeights, first, tensors[t].size(), header, tensors[t].data());
            if (! allFinite(tensors[t]))
                return {};
            first += tensors[t].size();
        }

        const char* jsonBegin = jsonText.data();
        const char* jsonEnd = jsonBegin + jsonText.size();
        if (! jsonDepthWithin(jsonBegin, jsonEnd, kJsonMaxDepth))
            return {};
        nlohmann::json model = parseStrict(jsonBegin, jsonEnd);
        // The shortest weight prints as "0.0", three characters, so more than maxBytes / 3 weights
        // cannot fit. The real size is tested after the dump.
        if (! substituteTensors(model, tensors, maxBytes / 3))
            return {};
        // The model now holds its own doubles, so the floats are released before the text is
        // built.
        tensors = {};
        const std::string text = model.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        if (text.size() > maxBytes)
            return {};
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }
    catch (...)
    {
        return {};
    }
}

std::map<std::string, std::string> readNamzMetadata(const std::uint8_t* data, std::size_t size)
{
    try
    {
        // Looks only at size, magic and version, so metadata can be read even from a container
        // whose encoding parseNamz refuses.
        if (data == nullptr || size < kVersion2Header || ! hasMagic(data) || data[4] < 2)
            return {};
        const std::size_t metadataLength = readU16(data + 8);
        if (metadataLength == 0 || kVersion2Header + metadataLength > size)
            return {};
        const char* begin = reinterpret_cast<const char*>(data + kVersion2Header);
        const char* end = begin + metadataLength;
        if (! jsonDepthWithin(begin, end, kJsonMaxDepth))
            return {};
        const nlohmann::json metadata = parseStrict(begin, end);
        if (! metadata.is_object())
            return {};
        std::map<std::string, std::string> fields;
        for (auto it = metadata.begin(); it != metadata.end(); ++it)
        {
            const auto& value = it.value();
            std::string text;
            // Strings are taken raw, as dump would add quotes. Unsigned is tested before integer
            // because is_number_integer is true for both, and a value above the int64 range would
            // come out negative. Null, arrays and objects fall through to compact JSON.
            if (value.is_string())
                text = value.get<std::string>();
            else if (value.is_boolean())
                text = value.get<bool>() ? "true" : "false";
            else if (value.is_number_unsigned())
                text = std::to_string(value.get<std::uint64_t>());
            else if (value.is_number_integer())
                text = std::to_string(value.get<std::int64_t>());
            else if (value.is_number_float())
                text = numberText(value);
            else
                text = value.dump();
            fields.emplace(it.key(), std::move(text));
        }
        return fields;
    }
    catch (...)
    {
        return {};
    }
}
} // namespace vantrel::nam
