#include <BassCabinetData.h>
#include <GuitarCabinetData.h>
#include <foundation/EmbeddedResource.h>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <string>

namespace
{
using Lookup = const char* (*)(const char*, int&);

struct DataSet
{
    const char* folder;
    Lookup lookup;
    const char* const* names;
    const char* const* files;
    int count;
};

const DataSet sets[] = {
    {"guitar", GuitarCabinetData::getNamedResource, GuitarCabinetData::namedResourceList,
     GuitarCabinetData::originalFilenames, GuitarCabinetData::namedResourceListSize},
    {"bass", BassCabinetData::getNamedResource, BassCabinetData::namedResourceList, BassCabinetData::originalFilenames,
     BassCabinetData::namedResourceListSize},
};

juce::File dataFolder(const char* set)
{
    return juce::File(SELVANE_SOURCE_DIR).getChildFile("data/cabinets").getChildFile(set);
}
} // namespace

// Every file of each data folder is listed, in parallel tables, and found under its name with
// its exact bytes.
TEST(EmbeddedResource, EveryDataFileIsEmbeddedWithItsBytes)
{
    for (const auto& set : sets)
    {
        SCOPED_TRACE(set.folder);
        const auto files = dataFolder(set.folder).findChildFiles(juce::File::findFiles, false);
        int visible = 0;
        for (const auto& f : files)
            visible += f.getFileName().startsWithChar('.') ? 0 : 1;
        ASSERT_EQ(set.count, visible);
        for (int i = 0; i < set.count; ++i)
        {
            SCOPED_TRACE(set.names[i]);
            juce::MemoryBlock expected;
            ASSERT_TRUE(dataFolder(set.folder).getChildFile(set.files[i]).loadFileAsData(expected));
            int size = -1;
            const char* data = set.lookup(set.names[i], size);
            ASSERT_NE(data, nullptr);
            ASSERT_EQ(static_cast<size_t>(size), expected.getSize());
            EXPECT_EQ(std::string(data, static_cast<size_t>(size)),
                      std::string(static_cast<const char*>(expected.getData()), expected.getSize()));
            EXPECT_EQ(data[size], 0) << "texts end in a zero byte after their data";
        }
    }
}

TEST(EmbeddedResource, UnknownNamesGiveNullAndSizeZero)
{
    struct Case
    {
        Lookup lookup;
        const char* name;
    };
    const Case cases[] = {
        {BassCabinetData::getNamedResource, "guitarcabinets_txt"}, // the other set's text
        {GuitarCabinetData::getNamedResource, "cabinets_txt"},
        {BassCabinetData::getNamedResource, ""},
        {BassCabinetData::getNamedResource, nullptr},
        {BassCabinetData::getNamedResource, "Cabinets_txt"},          // case differs
        {BassCabinetData::getNamedResource, "dBbinets_txt"},          // same hash as cabinets_txt
        {GuitarCabinetData::getNamedResource, "guitar-cabinets.txt"}, // a file name, not a name
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name == nullptr ? "(null)" : c.name);
        int size = 77;
        EXPECT_EQ(c.lookup(c.name, size), nullptr);
        EXPECT_EQ(size, 0);
    }
    EXPECT_EQ(GuitarCabinetData::getNamedResourceOriginalFilename("guitarcabinets_txt"),
              std::string("guitar-cabinets.txt"));
    EXPECT_EQ(GuitarCabinetData::getNamedResourceOriginalFilename("nothing"), nullptr);
}

TEST(EmbeddedResource, NameHashIsThirtyOneTimesPlusSignedByte)
{
    // Java String.hashCode of the same ASCII text (python: h = (31*h + b) mod 2^32, signed).
    EXPECT_EQ(selvaneamp::embedded::nameHash("cabinets_txt"), 110351692);
    EXPECT_EQ(selvaneamp::embedded::nameHash("dBbinets_txt"), 110351692);
    EXPECT_EQ(selvaneamp::embedded::nameHash("blues011x15fliptop_toml"), -1683397930);
    EXPECT_EQ(selvaneamp::embedded::nameHash(""), 0);
    // bytes above 0x7f count as negative: 31*0 + (-61) then 31*(-61) + (-87) for "é" in UTF-8
    EXPECT_EQ(selvaneamp::embedded::nameHash("\xc3\xa9"), 31 * -61 + -87);
}

// The main set carries, besides the bass cabinets, the logo and the notice and disclaimer texts;
// the guitar set only its renderer definitions and documents. No other set exists for them.
TEST(EmbeddedResource, SetsHoldTheirTextsAndTheLogo)
{
    const struct
    {
        Lookup lookup;
        const char* name;
        const char* startsWith; // the text or picture that opens the file
    } present[] = {
        {BassCabinetData::getNamedResource, "vashmoorlogo_svg", "<?xml"},
        {BassCabinetData::getNamedResource, "notice_txt", "Guitar Amp by Vashmoor"},
        {BassCabinetData::getNamedResource, "disclaimer_txt", "Vashmoor amps are independent freeware"},
        {BassCabinetData::getNamedResource, "cabinets_txt", ""},
        {GuitarCabinetData::getNamedResource, "guitarcabinets_txt", ""},
    };
    for (const auto& r : present)
    {
        SCOPED_TRACE(r.name);
        int size = 0;
        const char* data = r.lookup(r.name, size);
        ASSERT_NE(data, nullptr);
        EXPECT_GT(size, 0);
        EXPECT_EQ(std::string(data, static_cast<std::size_t>(size)).rfind(r.startsWith, 0), 0u);
    }
    for (const char* name : {"vashmoorlogo_svg", "notice_txt", "disclaimer_txt"})
    {
        int size = 77;
        EXPECT_EQ(GuitarCabinetData::getNamedResource(name, size), nullptr) << name;
        EXPECT_EQ(size, 0);
    }

    const auto documents = [](const DataSet& set)
    {
        int n = 0;
        for (int i = 0; i < set.count; ++i)
            n += juce::String(set.names[i]).endsWith("_toml") ? 1 : 0;
        return n;
    };
    EXPECT_EQ(sets[0].count, 70);
    EXPECT_EQ(documents(sets[0]), 69);
    EXPECT_EQ(sets[1].count, 74);
    EXPECT_EQ(documents(sets[1]), 70);

    // The disclaimer: six paragraphs with blank lines between them, CR LF.
    int size = 0;
    const char* bytes = BassCabinetData::getNamedResource("disclaimer_txt", size);
    const auto text = juce::String::fromUTF8(bytes, size);
    juce::StringArray paragraphs;
    paragraphs.addTokens(text.replace("\r\n\r\n", "\f"), "\f", {});
    EXPECT_EQ(paragraphs.size(), 6);
    EXPECT_FALSE(text.replace("\r\n", "").containsAnyOf("\r\n"));
}
