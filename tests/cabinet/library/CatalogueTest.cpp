/*
 * Compares the built-in bass and guitar catalogues with a golden text table, field by field and in
 * order. The helpers at the top split the table's lines into boxes and word lists, and the first
 * test walks both catalogues against the result. The remaining tests cover the back that each box
 * has by default and the process-wide pointer to the active catalogue.
 */
#include "cabinet/library/Catalogue.h"

#include "support/ParameterGolden.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>

namespace
{
using cabir::Back;
using cabir::Catalogue;

// Keeps empty fields, so the field count still tells the two kinds of row apart. The word splitter
// below drops empty words instead, which makes repeated blanks harmless.
juce::StringArray fieldsOf(const juce::String& line)
{
    juce::StringArray fields;
    fields.addTokens(line, "|", "");
    fields.trim();
    return fields;
}

juce::StringArray wordsOf(const juce::String& text)
{
    juce::StringArray words;
    words.addTokens(text, " ", "");
    words.removeEmptyStrings();
    return words;
}

float number(const juce::String& text)
{
    // Parsed straight to float, without a detour through double that could round twice, because
    // the values are later compared for exact equality. Text that is no number gives 0.
    return std::strtof(text.toRawUTF8(), nullptr);
}

// "x/y", or "-" for none.
bool spot(const juce::String& text, float& x, float& y)
{
    if (text == "-")
    {
        // Zeroed so that a box without a horn or port still compares equal in its coordinates. The
        // return value doubles as the flag for having one.
        x = y = 0.0f;
        return false;
    }
    x = number(text.upToFirstOccurrenceOf("/", false, false));
    y = number(text.fromFirstOccurrenceOf("/", false, false));
    return true;
}

// Both maps are keyed by catalogue name first; the lists then by list name, such as micIds.
struct Golden
{
    std::map<juce::String, std::vector<Catalogue::Box>> boxes;
    std::map<juce::String, std::map<juce::String, juce::StringArray>> lists;
};

Golden loadGolden()
{
    const auto file =
        selvaneamp::test::goldenFolder(juce::File(SELVANE_SOURCE_DIR)).getChildFile("cabinet-catalogues.txt");
    juce::StringArray lines;
    file.readLines(lines);
    Golden golden;
    for (const auto& line : lines)
    {
        if (line.trim().isEmpty() || line.startsWithChar('#'))
            continue;
        const auto f = fieldsOf(line);
        // Three fields are a word list (catalogue, list name, words) and eleven are a box.
        if (f.size() == 3)
        {
            golden.lists[f[0]][f[1]] = wordsOf(f[2]);
            continue;
        }
        EXPECT_EQ(f.size(), 11) << line;
        // ASSERT cannot be used in a function that returns a value, so a malformed row is reported
        // above and then skipped by hand, before its fields are read.
        if (f.size() != 11)
            continue;
        Catalogue::Box b;
        b.id = f[1].toStdString();
        b.style = f[2].getIntValue();
        const auto size = wordsOf(f[3]);
        b.width = number(size[0]);
        b.height = number(size[1]);
        for (const auto& d : wordsOf(f[4]))
        {
            // A driver is written as x/y, so "0.1/-0.2" gives x 0.1 and y -0.2.
            float x = 0.0f, y = 0.0f;
            spot(d, x, y);
            b.drivers.emplace_back(x, y);
        }
        b.effectiveRadius = number(f[5]);
        b.hasHorn = spot(f[6], b.hornX, b.hornY);
        b.hasPort = spot(f[7], b.portX, b.portY);
        b.mic = f[8].toStdString();
        b.hornOn = f[9] == "yes";
        b.voice = f[10].toStdString();
        golden.boxes[f[0]].push_back(b);
    }
    return golden;
}

std::vector<std::string> toStd(const juce::StringArray& words)
{
    std::vector<std::string> out;
    for (const auto& w : words)
        out.push_back(w.toStdString());
    return out;
}

// Compares each field on its own so that a failure names the one that differs, with the box id in
// the trace.
void expectSameBox(const Catalogue::Box& actual, const Catalogue::Box& expected)
{
    SCOPED_TRACE(expected.id);
    EXPECT_EQ(actual.id, expected.id);
    EXPECT_EQ(actual.style, expected.style);
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
    EXPECT_EQ(actual.drivers, expected.drivers);
    EXPECT_EQ(actual.effectiveRadius, expected.effectiveRadius);
    EXPECT_EQ(actual.hasHorn, expected.hasHorn);
    EXPECT_EQ(actual.hornX, expected.hornX);
    EXPECT_EQ(actual.hornY, expected.hornY);
    EXPECT_EQ(actual.hasPort, expected.hasPort);
    EXPECT_EQ(actual.portX, expected.portX);
    EXPECT_EQ(actual.portY, expected.portY);
    EXPECT_EQ(actual.mic, expected.mic);
    EXPECT_EQ(actual.hornOn, expected.hornOn);
    EXPECT_EQ(actual.voice, expected.voice);
}
} // namespace

TEST(Catalogue, BothCataloguesMatchTheGoldenTables)
{
    const auto golden = loadGolden();
    const std::pair<const char*, const Catalogue*> catalogues[] = {{"bass", &cabir::bassCatalogue()},
                                                                   {"guitar", &cabir::guitarCatalogue()}};
    for (const auto& [name, catalogue] : catalogues)
    {
        SCOPED_TRACE(name);
        // If the table could not be read, at() throws and the test fails, where operator[] would
        // quietly supply an empty list.
        const auto& boxes = golden.boxes.at(name);
        // Has to stop here on a mismatch, because the loop below indexes both lists with one
        // counter.
        ASSERT_EQ(catalogue->boxes.size(), boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i)
            expectSameBox(catalogue->boxes[i], boxes[i]);

        const auto& lists = golden.lists.at(name);
        EXPECT_EQ(catalogue->micIds, toStd(lists.at("micIds")));
        EXPECT_EQ(catalogue->closedBoxes, toStd(lists.at("closedBoxes")));
        EXPECT_EQ(catalogue->openBoxes, toStd(lists.at("openBoxes")));
        EXPECT_EQ(catalogue->halfBoxes, toStd(lists.at("halfBoxes")));
        EXPECT_EQ(catalogue->voiceIds, toStd(lists.at("voiceIds")));
        EXPECT_EQ(catalogue->voiceLabels, toStd(lists.at("voiceLabels")));
        EXPECT_EQ(catalogue->roomIds, toStd(lists.at("roomIds")));
        EXPECT_EQ(catalogue->roomLabels, toStd(lists.at("roomLabels")));
        EXPECT_EQ(catalogue->distanceScaleCm, number(lists.at("distanceScaleCm")[0]));
    }
    // Fixes the sizes of the table itself, so removing a box from both catalogue and table is
    // still noticed.
    EXPECT_EQ(golden.boxes.at("bass").size(), 28u);
    EXPECT_EQ(golden.boxes.at("guitar").size(), 7u);
}

TEST(Catalogue, OwnBacksFollowTheThreeLists)
{
    const struct
    {
        const Catalogue& catalogue;
        const char* box;
        Back back;
    } cases[] = {
        // Its port faces the rear, so the front shows none.
        {cabir::bassCatalogue(), "2x10-classic", Back::ported}, {cabir::bassCatalogue(), "8x10-classic", Back::closed},
        {cabir::bassCatalogue(), "2x15-light", Back::ported},   {cabir::guitarCatalogue(), "2x12-vertical", Back::half},
        {cabir::guitarCatalogue(), "1x10-open", Back::open},    {cabir::guitarCatalogue(), "4x12-closed", Back::closed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.catalogue.ownBackOf(c.box), c.back) << c.box;

    // Ported is what remains when a box is in none of the closed, open and half lists, so a
    // misspelt id in a list would show up as a change in this count.
    int ported = 0;
    for (const auto& b : cabir::bassCatalogue().boxes)
        ported += cabir::bassCatalogue().ownBackOf(b.id) == Back::ported ? 1 : 0;
    EXPECT_EQ(ported, 21);
}

TEST(Catalogue, ActiveCatalogueStartsAsBassAndKeepsItsReplacement)
{
    // A process of its own, so no earlier test has read or replaced the pointer.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in a child process, where a failed EXPECT would not reach this one, so the
    // result travels as the exit code: 0 only if bass came first and guitar was kept after the
    // swap. The replaced pointer ends with the child and does not affect other tests.
    EXPECT_EXIT(
        {
            const bool bassFirst = cabir::activeCatalogue() == &cabir::bassCatalogue();
            cabir::activeCatalogueSlot() = &cabir::guitarCatalogue();
            const bool guitarAfter = cabir::activeCatalogue() == &cabir::guitarCatalogue() &&
                                     cabir::activeCatalogue()->boxes.front().id == "4x12-closed";
            std::exit(bassFirst && guitarAfter ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
