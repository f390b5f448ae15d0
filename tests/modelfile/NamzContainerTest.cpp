/*
 * Exercises the two container readers, parseNamz and expandNamzToJson, together with
 * readNamzMetadata and jsonDepthWithin. A four-weight model that makeNamz turns into a NamzImage
 * is the base for the built files: helpers change the image's fields before bytes() serialises
 * them, or patch single bytes afterwards, and the result goes to the readers. One table states the
 * expected outcome of both readers side by side, so a file that one takes and the other refuses
 * fails unless its row says so. The remaining tests pin down decoded values, nesting limits,
 * metadata text and round trips of real models.
 */
#include "modelfile/NamzContainer.h"

#include "support/NamzWriter.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

using namespace vantrel::nam;
using selvaneamp::test::encodeHalfBits;
using selvaneamp::test::makeNamz;
using selvaneamp::test::NamzEncoding;
using selvaneamp::test::NamzImage;
using selvaneamp::test::NamzOptions;
using selvaneamp::test::withStoredWeights;

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Parsed once on first use and shared by reference afterwards. Its four weights fix the numbers
// used further down: 16 bytes of float32 data, or 8 bytes as halves.
const nlohmann::json& smallModel()
{
    static const nlohmann::json model = nlohmann::json::parse(R"({
        "version": "0.5.4", "architecture": "Linear",
        "config": {"receptive_field": 3, "bias": true},
        "weights": [0.5, -0.25, 0.125, 1.0]})");
    return model;
}

NamzImage smallImage(int version = 1)
{
    NamzOptions options;
    options.version = version;
    return makeNamz(smallModel(), options);
}

// Gives depth opening brackets followed by as many closing ones, so nested(2) is "[[]]" and
// nested(0) is an empty text. The result is valid JSON from depth 1 up, which leaves the depth as
// the sole reason for a refusal.
std::string nested(int depth)
{
    return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']');
}

// Base image with its JSON text replaced.
Bytes withJson(const std::string& json, std::vector<std::uint32_t> counts = {4})
{
    // The weight data stays that of the base model, so the counts have to add up to 4 for the file
    // to be accepted: {1, 3} and {0, 4} do, {3} and {5} do not.
    NamzImage image = smallImage();
    image.json = json;
    image.counts = std::move(counts);
    return image.bytes();
}

// Applies the change before serialising, so the length fields written by bytes() match the changed
// content. A case that needs a wrong length has to patch the finished bytes instead.
Bytes mutated(std::function<void(NamzImage&)> change)
{
    NamzImage image = smallImage();
    change(image);
    return image.bytes();
}

// Overwrites one stored float in place; index 1 replaces bytes 4 to 7, the -0.25. This relies on
// the base image holding plain float32 values, and index must stay below 4 or the copy runs past
// the data.
Bytes withFloatAt(std::size_t index, float value)
{
    return mutated([=](NamzImage& image) { std::memcpy(image.data.data() + 4 * index, &value, 4); });
}

// One row of the reader table. The rows are filled by position, so a new field belongs at the end
// with a default value; anywhere else it shifts the meaning of the existing rows.
struct ReaderCase
{
    const char* name;
    std::function<Bytes()> make;
    bool parses;
    bool expands;
    // This limit goes to parseNamz and maxBytes goes to expandNamzToJson, so a low value in one of
    // them can split the two results. The weight limit counts references, not just stored values:
    // four weights used in two places pass with a limit of 8 and fail with 7.
    std::size_t maxWeights = kNamzMaxWeights;
    std::size_t maxBytes = kNamzMaxJsonBytes;
};

// Measures the expander's own output, so the two limit rows keep to the exact boundary when the
// base model changes. A refused file would give 0, so this needs bytes that the expander accepts.
std::size_t expandedLength(const Bytes& bytes)
{
    return expandNamzToJson(bytes.data(), bytes.size(), kNamzMaxJsonBytes).size();
}

const std::vector<ReaderCase>& readerCases()
{
    // The files are built when a row's make runs, but the limits taken from expandedLength are
    // computed while the table itself is built. That already runs the expander, on the first call
    // of this function.
    static const std::vector<ReaderCase> cases = {
        {"version 1", [] { return smallImage(1).bytes(); }, true, true},
        {"version 2 without metadata", [] { return smallImage(2).bytes(); }, true, true},
        {"version 2 with metadata",
         []
         {
             auto image = smallImage(2);
             image.metadata = R"({"name":"x"})";
             return image.bytes();
         },
         true, true},
        {"no tensors and no weight data",
         []
         {
             return mutated(
                 [](NamzImage& i)
                 {
                     // The JSON is replaced as well because the base text refers to tensor 0,
                     // which would be out of range once the counts are empty.
                     i.json = R"({"a":1})";
                     i.counts.clear();
                     i.data.clear();
                 });
         },
         true, true},
        {"empty tensor",
         [] {
             return withJson(R"({"weights":0,"b":{"weights":1}})", {0, 4});
         },
         true, true},
        {"one byte after the weight data",
         []
         {
             // The weight data has to end exactly where the file ends; even a single zero byte
             // after it is refused by both readers.
             auto bytes = smallImage().bytes();
             bytes.push_back(0);
             return bytes;
         },
         false, false},
        {"counts sum below the data", [] { return withJson(R"({"weights":0})", {3}); }, false, false},
        {"counts sum above the data", [] { return withJson(R"({"weights":0})", {5}); }, false, false},
        {"counts split the data",
         [] {
             // Tensor 0 is not referenced by this JSON, and the file is still accepted: each index
             // has to name an existing tensor, but a tensor needs no reference.
             return withJson(R"({"weights":1})", {1, 3});
         },
         true, true},
        {"index -1", [] { return withJson(R"({"weights":-1})"); }, false, false},
        {"index equal to the tensor count", [] { return withJson(R"({"weights":1})"); }, false, false},
        {"nested index out of range", [] { return withJson(R"({"a":[{"b":{"weights":7}}]})"); }, false, false},
        {"weights as an array are left alone", [] { return withJson(R"({"weights":[1,2]})"); }, true, true},
        {"weights as a string are left alone", [] { return withJson(R"({"weights":"0"})"); }, true, true},
        {"weights with a fraction are left alone", [] { return withJson(R"({"weights":0.0})"); }, true, true},
        {"nesting 128", [] { return withJson(nested(128)); }, true, true},
        {"nesting 129", [] { return withJson(nested(129)); }, false, false},
        {"brackets in a string do not nest", [] { return withJson("[\"" + std::string(200, '[') + "\"]"); }, true,
         true},
        {"malformed JSON", [] { return withJson(R"({"weights":0)"); }, false, false},
        {"JSON with a comment", [] { return withJson("{\"weights\":0} // note"); }, false, false},
        {"JSON with trailing text", [] { return withJson("{\"weights\":0} x"); }, false, false},
        {"invalid UTF-8 in a string", [] { return withJson("{\"a\":\"\xff\"}"); }, false, false},
        {"empty file", [] { return Bytes{}; }, false, false},
        {"seven bytes", [] { return Bytes{'N', 'A', 'M', 'Z', 1, 0, 0}; }, false, false},
        {"wrong magic",
         []
         {
             auto bytes = smallImage().bytes();
             bytes[3] = 'X';
             return bytes;
         },
         false, false},
        {"version 0", [] { return mutated([](NamzImage& i) { i.version = 0; }); }, false, false},
        {"version 3", [] { return mutated([](NamzImage& i) { i.version = 3; }); }, false, false},
        {"reserved byte set", [] { return mutated([](NamzImage& i) { i.reserved = 1; }); }, false, false},
        {"encoding 2", [] { return mutated([](NamzImage& i) { i.encoding = 2; }); }, false, false},
        {"other flag bits are not read", [] { return mutated([](NamzImage& i) { i.flags = 0xFE; }); }, true, true},
        {"version 2 header longer than the file",
         []
         {
             // In version 2 the metadata length starts at offset 8. Setting its low byte to 255
             // makes the header claim more bytes than this small file holds.
             auto bytes = smallImage(2).bytes();
             bytes[8] = 0xFF;
             return bytes;
         },
         false, false},
        {"version 2 file of nine bytes", [] { return Bytes{'N', 'A', 'M', 'Z', 2, 0, 0, 0, 0}; }, false, false},
        {"no JSON length", [] { return Bytes{'N', 'A', 'M', 'Z', 1, 0, 0, 0, 0, 0}; }, false, false},
        {"JSON length past the end",
         []
         {
             // Offset 8 holds the low bytes of the version 1 JSON length, so this claims at least
             // 65535 bytes of text.
             auto bytes = smallImage().bytes();
             bytes[8] = 0xFF;
             bytes[9] = 0xFF;
             return bytes;
         },
         false, false},
        {"no tensor count",
         []
         {
             NamzImage image = smallImage();
             image.counts.clear();
             image.data.clear();
             auto bytes = image.bytes();
             // With no counts and no data, the last four bytes are the tensor count itself.
             // Cutting them leaves a file that ends right after its JSON.
             bytes.resize(bytes.size() - 4);
             return bytes;
         },
         false, false},
        {"tensor table past the end",
         []
         {
             NamzImage image = smallImage();
             auto bytes = image.bytes();
             bytes[8 + 4 + image.json.size()] = 6; // six counts need 24 bytes, 20 remain
             return bytes;
         },
         false, false},
        {"NaN weight", [] { return withFloatAt(1, std::nanf("")); }, false, false},
        {"negative infinity weight", [] { return withFloatAt(3, -INFINITY); }, false, false},
        {"half infinity weight",
         []
         {
             return mutated(
                 [](NamzImage& i)
                 {
                     // The count drops to 2 to match the four bytes of half data. 0x3C00 is 1.0
                     // and 0x7C00 is infinity, so the infinity is what gets the file refused, not
                     // a size mismatch.
                     i.encoding = 1;
                     i.data = encodeHalfBits({0x3C00, 0x7C00}, false);
                     i.counts = {2};
                 });
         },
         false, false},
        {"half NaN weight in planes",
         []
         {
             return mutated(
                 [](NamzImage& i)
                 {
                     i.encoding = 1;
                     // Bit 0 selects byte planes. The row with flags 0xFE leaves that bit clear,
                     // which is why its data still reads as the plain layout.
                     i.flags = 1;
                     i.data = encodeHalfBits({0xFE00, 0x3C00}, true);
                     i.counts = {2};
                 });
         },
         false, false},
        {"half data of an odd length",
         []
         {
             return mutated(
                 [](NamzImage& i)
                 {
                     i.encoding = 1;
                     // One half needs two bytes, so the third cannot belong to any weight.
                     i.data = {0, 0x3C, 0};
                     i.counts = {1};
                 });
         },
         false, false},
        {"more weights in the file than allowed", [] { return smallImage().bytes(); }, false, true, 3},
        {"exactly the allowed weights", [] { return smallImage().bytes(); }, true, true, 4},
        {"tensor referenced twice counts twice", [] { return withJson(R"({"weights":0,"m":{"weights":0}})"); }, false,
         true, 7},
        {"tensor referenced twice within the limit", [] { return withJson(R"({"weights":0,"m":{"weights":0}})"); },
         true, true, 8},
        {"body longer than the expansion limit",
         []
         {
             // The expander writes compact JSON, so these 5000 spaces would not reach its output,
             // and the expanded text alone would fit into 800 bytes. The refusal shows that the
             // limit also applies to the stored text.
             auto image = smallImage();
             image.json += std::string(5000, ' ');
             return image.bytes();
         },
         true, false, kNamzMaxWeights, 800},
        {"expanded text just over the limit", [] { return smallImage().bytes(); }, true, false, kNamzMaxWeights,
         expandedLength(smallImage().bytes()) - 1},
        {"expanded text exactly at the limit", [] { return smallImage().bytes(); }, true, true, kNamzMaxWeights,
         expandedLength(smallImage().bytes())},
        {"substituted weights that cannot fit the text",
         [] { return withJson(R"({"a":{"weights":0},"b":{"weights":0},"c":{"weights":0}})"); }, true, false,
         kNamzMaxWeights, 30},
    };
    return cases;
}
} // namespace

TEST(NamzContainer, ReadersAcceptAndRefuseTheSameFiles)
{
    for (const auto& c : readerCases())
    {
        SCOPED_TRACE(c.name);
        const Bytes bytes = c.make();
        const NamzContainer container = parseNamz(bytes.data(), bytes.size(), c.maxWeights);
        EXPECT_EQ(container.ok, c.parses);
        // A refused file must not hand out tensors that were decoded before the error was found.
        if (! container.ok)
            EXPECT_TRUE(container.tensors.empty());
        // The expander has no separate error result: an empty text means refusal. Accepted output
        // must also parse as JSON.
        const Bytes text = expandNamzToJson(bytes.data(), bytes.size(), c.maxBytes);
        EXPECT_EQ(! text.empty(), c.expands);
        if (c.expands)
            EXPECT_TRUE(nlohmann::json::accept(text.begin(), text.end()));
    }
}

TEST(NamzContainer, NullDataIsRefused)
{
    // The length of 100 claims that there is data, so a check for an empty size alone would not
    // catch the null pointer.
    EXPECT_FALSE(parseNamz(nullptr, 100, kNamzMaxWeights).ok);
    EXPECT_TRUE(expandNamzToJson(nullptr, 100, kNamzMaxJsonBytes).empty());
    EXPECT_TRUE(readNamzMetadata(nullptr, 100).empty());
}

TEST(NamzContainer, JsonLengthFieldFollowsTheHeader)
{
    // Version 1: length at offset 8; version 2 without metadata: at offset 10.
    const Bytes v1 = smallImage(1).bytes();
    const Bytes v2 = smallImage(2).bytes();
    const std::size_t jsonLength = smallImage().json.size();
    // Rebuilds the low 16 bits of a little-endian length: bytes 0x2C and 0x01 would give 44 + 256
    // = 300. Two bytes are enough because the small model's text is far shorter than 65536.
    EXPECT_EQ(v1[8] | (v1[9] << 8), int(jsonLength));
    EXPECT_EQ(v2[10] | (v2[11] << 8), int(jsonLength));
    EXPECT_EQ(parseNamz(v2.data(), v2.size(), kNamzMaxWeights).modelJson,
              parseNamz(v1.data(), v1.size(), kNamzMaxWeights).modelJson);
}

TEST(NamzContainer, ParserKeepsIndexesAndSplitsTensorsInTableOrder)
{
    const Bytes bytes = withJson(R"({"weights":1,"sub":{"weights":0}})", {1, 3});
    const NamzContainer container = parseNamz(bytes.data(), bytes.size(), kNamzMaxWeights);
    ASSERT_TRUE(container.ok);
    // The parser leaves the index in the JSON and returns the values separately, whereas the
    // expander writes the values into the text.
    EXPECT_EQ(container.modelJson.at("weights"), 1);
    // Fatal on purpose, since the next lines index into the vector. The tensors follow the count
    // table, not the order of the references: the JSON names tensor 1 first, yet tensor 0 still
    // takes the first value and tensor 1 the other three.
    ASSERT_EQ(container.tensors.size(), 2u);
    EXPECT_EQ(container.tensors[0], (std::vector<float>{0.5f}));
    EXPECT_EQ(container.tensors[1], (std::vector<float>{-0.25f, 0.125f, 1.0f}));
}

TEST(NamzContainer, ExpanderSubstitutesEveryIndexAndLeavesOtherWeightsAlone)
{
    const Bytes bytes =
        withJson(R"({"weights":1,"sub":[{"weights":0}],"keep":{"weights":[7]},"text":"\u00e9"})", {1, 3});
    const Bytes text = expandNamzToJson(bytes.data(), bytes.size(), kNamzMaxJsonBytes);
    const std::string s(text.begin(), text.end());
    EXPECT_EQ(s, "{\"keep\":{\"weights\":[7]},\"sub\":[{\"weights\":[0.5]}],\"text\":\"\xc3\xa9\","
                 "\"weights\":[-0.25,0.125,1.0]}");
}

TEST(NamzContainer, HalfWeightsDecodeExactly)
{
    // Expected values are exact powers of two times integers.
    const std::vector<std::uint16_t> halves = {0x0001, 0x03FF, 0x0400, 0x3C00, 0xC000, 0x7BFF, 0x8000, 0x3555};
    const std::vector<float> expected = {
        std::ldexp(1.0f, -24), 1023.0f * std::ldexp(1.0f, -24), std::ldexp(1.0f, -14), 1.0f, -2.0f, 65504.0f, -0.0f,
        1365.0f / 4096.0f};
    for (bool planes : {false, true})
    {
        SCOPED_TRACE(planes ? "planes" : "plain");
        const Bytes bytes = mutated(
            [&](NamzImage& image)
            {
                image.encoding = 1;
                image.flags = planes ? 1 : 0;
                image.data = encodeHalfBits(halves, planes);
                image.counts = {std::uint32_t(halves.size())};
            });
        const NamzContainer container = parseNamz(bytes.data(), bytes.size(), kNamzMaxWeights);
        ASSERT_TRUE(container.ok);
        ASSERT_EQ(container.tensors[0].size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ(container.tensors[0][i], expected[i]) << i;
            // Negative zero compares equal to zero, so the sign needs its own check.
            EXPECT_EQ(std::signbit(container.tensors[0][i]), std::signbit(expected[i])) << i;
        }
    }
}

TEST(NamzContainer, BytePlanesAreTheTransposedPlainLayout)
{
    NamzOptions plainOptions, planeOptions;
    planeOptions.bytePlanes = true;
    const NamzImage plain = makeNamz(smallModel(), plainOptions);
    const NamzImage planes = makeNamz(smallModel(), planeOptions);
    const std::size_t n = 4;
    // Planes hold byte 0 of every weight, then byte 1 of every weight, and so on. Byte 2 of weight
    // 1 sits at 1 * 4 + 2 = 6 in the plain layout and at 2 * 4 + 1 = 9 in planes.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < 4; ++k)
            ASSERT_EQ(planes.data[k * n + i], plain.data[i * 4 + k]);
    const Bytes a = plain.bytes(), b = planes.bytes();
    EXPECT_EQ(parseNamz(a.data(), a.size(), kNamzMaxWeights).tensors,
              parseNamz(b.data(), b.size(), kNamzMaxWeights).tensors);
}

TEST(NamzContainer, NestingCheck)
{
    struct DepthCase
    {
        std::string text;
        std::size_t maxDepth;
        bool within;
    };
    // The limit is inclusive, and objects count like arrays: an object around nested(127) makes
    // 128 levels. The check counts brackets outside strings and does not validate, so unbalanced
    // text can pass. If stray closing brackets lowered the depth below zero, "]]]]][[[" would end
    // at -2 and slip under a limit of 2.
    const std::vector<DepthCase> cases = {
        {nested(128), 128, true},
        {nested(129), 128, false},
        {"{\"a\":" + nested(127) + "}", 128, true},
        {"{\"a\":" + nested(128) + "}", 128, false},
        {"[\"[[[[\"]", 1, true},
        {"[\"\\\"[[[\"]", 1, true}, // an escaped quote does not end the string
        {"[\"\\\\\"[]]", 1, false}, // an escaped backslash does
        {"[\"[[[", 1, true},        // a string left open ends the scan
        {"[\"\\", 1, true},         // a backslash as the last byte
        {"]]]]][[", 2, true},       // closing brackets never go below zero
        {"]]]]][[[", 2, false},
        {"", 0, true},
        {"[", 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonDepthWithin(c.text.data(), c.text.data() + c.text.size(), c.maxDepth), c.within) << c.text;
}

TEST(NamzContainer, MetadataHeader)
{
    auto fileWith = [](std::uint8_t version, const std::string& metadata)
    {
        NamzImage image = smallImage(2);
        image.version = version;
        image.metadata = metadata;
        return image.bytes();
    };
    const std::string fields =
        R"({"text":"Amp \"A\"","half":1.5,"on":true,"off":false,"none":null,"neg":-3,"big":18446744073709551615,)"
        R"("list":[1,"a"],"obj":{"k":2.5},"exp":1e3})";
    // Strings lose their quotes, and floating-point numbers at the top level get six decimals, so
    // 1e3 becomes "1000.000000". Arrays and objects are kept as compact JSON, where 2.5 stays
    // "2.5". The value of "big" is 2^64 - 1, which would not survive a signed 64-bit conversion.
    const std::map<std::string, std::string> expected = {
        {"text", "Amp \"A\""},
        {"half", "1.500000"},
        {"on", "true"},
        {"off", "false"},
        {"none", "null"},
        {"neg", "-3"},
        {"big", "18446744073709551615"},
        {"list", "[1,\"a\"]"},
        {"obj", "{\"k\":2.5}"},
        {"exp", "1000.000000"},
    };
    const Bytes v2 = fileWith(2, fields);
    EXPECT_EQ(readNamzMetadata(v2.data(), v2.size()), expected);

    // Version 3 is read here although both container readers refuse it.
    const Bytes v3 = fileWith(3, R"({"a":"b"})");
    EXPECT_EQ(readNamzMetadata(v3.data(), v3.size()), (std::map<std::string, std::string>{{"a", "b"}}));
    EXPECT_FALSE(parseNamz(v3.data(), v3.size(), kNamzMaxWeights).ok);

    struct EmptyCase
    {
        const char* name;
        Bytes bytes;
    };
    Bytes truncated = fileWith(2, R"({"a":"b"})");
    // The fixed 8-byte header and the 9 bytes of metadata already need 17 bytes, so a cut at 15
    // leaves the metadata incomplete.
    truncated.resize(15);
    Bytes badMagic = fileWith(2, R"({"a":"b"})");
    badMagic[0] = 'M';
    // An empty map stands for absent metadata as well as for metadata that is damaged, too deeply
    // nested or not an object; callers cannot tell these apart.
    const std::vector<EmptyCase> empties = {
        {"version 1", smallImage(1).bytes()},
        {"no metadata", fileWith(2, "")},
        {"array", fileWith(2, "[1]")},
        {"string", fileWith(2, "\"a\"")},
        {"malformed", fileWith(2, "{\"a\":")},
        {"comment", fileWith(2, "{} /**/")},
        {"too deep", fileWith(2, "{\"a\":" + nested(128) + "}")},
        {"header past the end", truncated},
        {"wrong magic", badMagic},
        {"nine bytes", Bytes{'N', 'A', 'M', 'Z', 2, 0, 0, 0, 1}},
    };
    for (const auto& c : empties)
        EXPECT_TRUE(readNamzMetadata(c.bytes.data(), c.bytes.size()).empty()) << c.name;
}

TEST(NamzContainer, RealModelsSurviveEveryLayout)
{
    const juce::File folder = juce::File(SELVANE_SHARED_DATA).getChildFile("nam/models");
    const auto files = folder.findChildFiles(juce::File::findFiles, false, "*.nam");
    if (files.isEmpty())
        GTEST_SKIP() << "no shared models";
    for (const auto& file : files)
    {
        const nlohmann::json model = nlohmann::json::parse(file.loadFileAsString().toStdString());
        for (int version : {1, 2})
            for (auto encoding : {NamzEncoding::float32, NamzEncoding::float16})
                for (bool planes : {false, true})
                {
                    SCOPED_TRACE(file.getFileName().toStdString() + " v" + std::to_string(version) +
                                 (encoding == NamzEncoding::float16 ? " f16" : " f32") + (planes ? " planes" : ""));
                    // Metadata goes into version 2 alone, since version 1 has no place for it.
                    // Each model passes through eight layouts: two versions, two encodings, with
                    // and without planes.
                    NamzOptions options{version, encoding, planes, version == 2 ? R"({"name":"m"})" : ""};
                    const Bytes bytes = makeNamz(model, options).bytes();
                    const NamzContainer container = parseNamz(bytes.data(), bytes.size(), kNamzMaxWeights);
                    // A fatal failure leaves the whole test, so later layouts and models are not
                    // tried after it.
                    ASSERT_TRUE(container.ok);
                    const Bytes text = expandNamzToJson(bytes.data(), bytes.size(), kNamzMaxJsonBytes);
                    ASSERT_FALSE(text.empty());
                    // Compares with the weights as the encoding stores them, because a value such
                    // as 0.1 has no exact float32 or float16 form. The planes setting is not
                    // passed on: it may move bytes but must not change a value.
                    EXPECT_EQ(nlohmann::json::parse(text.begin(), text.end()), withStoredWeights(model, encoding));
                }
    }
}
