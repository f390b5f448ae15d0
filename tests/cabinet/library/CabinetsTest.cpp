/*
 * Exercises Cabinets, which turns TOML documents into named cabinet records. The first tests take
 * the embedded documents through the built-in and builder lists and check titles, order, canonical
 * text and rendered sound; the next ones feed hand-written documents to the parsing helpers. The
 * fixture tests then put files on disk and check which of them are listed, in what order, and that
 * looking creates no sibling folders. Kind 1 is bass and kind 2 guitar throughout, the same
 * numbers that State::catalogueOf returns.
 */
#include "cabinet/library/Cabinets.h"

#include "cabinet/library/Catalogue.h"
#include "cabinet/synth/DefinitionText.h"
#include "cabinet/synth/PairRenderer.h"
#include "foundation/ProductFolders.h"
#include "support/StatePrinter.h"
#include "support/TempProductFolders.h"
#include "support/TempUserFolders.h"

#include <BassCabinetData.h>
#include <GuitarCabinetData.h>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#ifdef __unix__
#include <sys/stat.h>
#endif

using cabir::State;
using selvaneamp::device::Cabinets;

namespace
{
// Puts the given lines ahead of the state's own TOML, so nameLine must bring its own line end and
// may hold a style line too. With a bass box id such as 4x10-classic the result is a bass document
// despite the function's name.
std::string guitarDocument(const std::string& nameLine, const char* box = "2x12-open")
{
    State s;
    s.box = box;
    return nameLine + s.toToml();
}

using Names = std::vector<std::string>;

// Reduces a list to its names, so that one comparison checks count, order and spelling together.
Names namesOf(const Cabinets::List& list)
{
    Names names;
    for (const auto& c : list)
        names.push_back(c.name.toStdString());
    return names;
}

// Every embedded cabinet document of one resource set, as (file name, text).
std::vector<std::pair<std::string, std::string>> embeddedDocuments(bool guitar)
{
    std::vector<std::pair<std::string, std::string>> documents;
    const int count = guitar ? GuitarCabinetData::namedResourceListSize : BassCabinetData::namedResourceListSize;
    for (int i = 0; i < count; ++i)
    {
        const std::string file =
            guitar ? GuitarCabinetData::originalFilenames[i] : BassCabinetData::originalFilenames[i];
        if (! juce::String(file).endsWith(".toml"))
            continue;
        // Cuts the five characters of .toml, because resourceText is asked by base name: a
        // 12-character file name leaves 7.
        const auto base = file.substr(0, file.size() - 5);
        documents.emplace_back(file, Cabinets::resourceText(guitar ? Cabinets::kGuitar : Cabinets::kBass, base));
    }
    return documents;
}

// The embedded documents end their lines with CR LF while toToml writes a bare LF, so the CRs must
// go before the two can be compared.
std::string withoutCr(const std::string& text)
{
    std::string out;
    for (const char c : text)
        if (c != '\r')
            out += c;
    return out;
}

juce::String upper(const std::string& text)
{
    return juce::String(text).toUpperCase();
}
} // namespace

TEST(Cabinets, BuiltInListsCarryTheirNumberedTitles)
{
    const char* guitar[] = {"1: 4x12 SELFISH GENE", "2: 4x12 ANCESTOR'S TALE", "3: 4x12 GREEN MARS",
                            "4: 4x12 MOONBOW",      "5: 4x12 NEPTUNE'S ARCS",  "6: 2x12 RED SPOT",
                            "7: 1x12 TIKTAALIK",    "8: 1x10 BEAGLE 2",        "9: 4x12 TITAN LAKES",
                            "10: 4x12 KUIPER BELT", "11: 4x12 QUANTUM LEAP",   "12: 4x12 SUPERSTRING"};
    const char* bass[] = {"1: 8x10 STACK",  "2: 6x10 WALL",   "3: 4x10 CRUNCH", "4: 4x10 SHEEN",
                          "5: 2x12 TORQUE", "6: 2x10 GUTTER", "7: 1x15 THUMP",  "8: 1x15 EXTENDED",
                          "9: 1x12 SQUAT",  "10: 1x12 CLUB",  "11: 4x6 BOX",    "12: 4x6 NEO"};
    // An empty product id is enough here, since the built-in cabinets come from embedded data and
    // not from a user folder.
    EXPECT_EQ(namesOf(Cabinets::forProduct(2, {}).builtIn()), Names(std::begin(guitar), std::end(guitar)));
    EXPECT_EQ(namesOf(Cabinets::forProduct(1, {}).builtIn()), Names(std::begin(bass), std::end(bass)));

    for (const int kind : {1, 2})
    {
        const auto& cabinets = Cabinets::forProduct(kind, {});
        for (const auto& c : cabinets.builtIn())
        {
            EXPECT_EQ(c.state.catalogueOf(), kind) << c.name;
            // A default File marks a record that was not read from disk.
            EXPECT_EQ(c.file, juce::File());
            EXPECT_TRUE(c.style.isEmpty());
            // Every built-in cabinet is also a builder preset.
            EXPECT_GE(cabinets.indexOfBuilderPreset(c.state), 0) << c.name;
        }
    }
    // The twelve top-list cabinets follow the forty genre presets.
    const auto& guitarCabinets = Cabinets::forProduct(2, {});
    // Four genres of ten presets take indices 0 to 39, so the first Top 12 entry sits at 40.
    EXPECT_EQ(guitarCabinets.indexOfBuilderPreset(guitarCabinets.builtIn().front().state), 40);
}

TEST(Cabinets, BuilderListsKeepTheirOrderNamesAndStyles)
{
    const struct
    {
        int kind;
        std::size_t size;
        // The runs add up to the list size: 40 + 12 + 17 = 69 for guitar and 40 + 30 = 70 for
        // bass.
        std::vector<std::pair<const char*, std::size_t>> styles; // style and how many in a row
        // The text between genre and box in a name: a colon for guitar, a middle dot written as
        // its two UTF-8 bytes for bass.
        const char* genreJoin;
    } cases[] = {
        {2, 69, {{"Blues", 10}, {"Metal", 10}, {"Punk", 10}, {"Rock", 10}, {"Top 12", 12}, {"Typical", 17}}, ": "},
        {1, 70, {{"Blues", 10}, {"Metal", 10}, {"Punk", 10}, {"Rock", 10}, {"Typical", 30}}, " \xC2\xB7 "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.kind);
        const auto& list = Cabinets::forProduct(c.kind, {}).builderPresets();
        // Must stop the test on a mismatch, because the loops below index the list by the expected
        // counts.
        ASSERT_EQ(list.size(), c.size);
        // Runs on across the styles and is not reset, so Metal covers positions 10 to 19 and Punk
        // 20 to 29.
        std::size_t at = 0;
        for (const auto& [style, count] : c.styles)
            for (std::size_t i = 0; i < count; ++i, ++at)
            {
                const auto& record = list[at];
                EXPECT_EQ(record.style, style) << record.name;
                EXPECT_EQ(record.state.catalogueOf(), c.kind) << record.name;
                // The part of the id before the first dash is the size: 4x12-closed gives 4x12,
                // which the name must contain.
                const auto box = juce::String(record.state.box).upToFirstOccurrenceOf("-", false, false);
                EXPECT_TRUE(record.name.contains(box)) << record.name << " holds a " << record.state.box;
                // Typical presets carry no genre prefix. For the other styles the name starts with
                // the style in capitals, as in BLUES, or with METAL, which is accepted under each
                // of them.
                if (juce::String(style) != "Typical")
                    EXPECT_TRUE(record.name.startsWith(juce::String(style).toUpperCase() +
                                                       juce::String::fromUTF8(c.genreJoin)) ||
                                record.name.startsWith("METAL" + juce::String::fromUTF8(c.genreJoin)))
                        << record.name;
            }
        // Names are unique.
        std::set<juce::String> names;
        // The set drops duplicates, so a repeated name makes it smaller than the list.
        for (const auto& record : list)
            names.insert(record.name);
        EXPECT_EQ(names.size(), list.size());
    }
    EXPECT_EQ(Cabinets::forProduct(1, {}).builderPresets().front().name,
              juce::String::fromUTF8("BLUES \xC2\xB7 1x15 FLIPTOP"));
    EXPECT_EQ(Cabinets::forProduct(2, {}).builderPresets().back().name, "4x12 HALF: SM57+RIBBON");
}

// Reads the resources directly and not through the lists, so a document that does not parse fails
// here by file name, where a list would silently leave it out.
TEST(Cabinets, EveryEmbeddedDocumentIsACanonicalCabinetOfItsSet)
{
    for (const bool guitar : {true, false})
    {
        SCOPED_TRACE(guitar ? "guitar" : "bass");
        const auto documents = embeddedDocuments(guitar);
        EXPECT_EQ(documents.size(), guitar ? 69u : 70u);
        const auto& catalogue = guitar ? cabir::guitarCatalogue() : cabir::bassCatalogue();
        for (const auto& [file, text] : documents)
        {
            SCOPED_TRACE(file);
            ASSERT_FALSE(text.empty());
            // CR LF line ends throughout, the name and style lines first.
            for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
                ASSERT_TRUE(i > 0 && text[i - 1] == '\r');
            juce::StringArray lines;
            lines.addLines(juce::String::fromUTF8(text.data(), int(text.size())));
            // Guards the reads of the first three lines below.
            ASSERT_GT(lines.size(), 3);
            EXPECT_TRUE(lines[0].startsWith("name = \"")) << lines[0];
            EXPECT_TRUE(lines[1].startsWith("style = \"")) << lines[1];
            EXPECT_EQ(lines[2], "cabir = 1");

            // The whole text goes in, name and style lines and CRs included, so the parser has to
            // accept those as well.
            const auto state = State::fromToml(text);
            ASSERT_TRUE(state.has_value());
            EXPECT_EQ(state->catalogueOf(), guitar ? 2 : 1);
            // Written back, the cabinet is the document below its two name lines, byte for byte.
            const auto body = withoutCr(text).substr(withoutCr(text).find("cabir = 1"));
            EXPECT_EQ(state->toToml(), body);

            // Sensible for a recording engineer: mic a on and close, models named, voices of the catalogue.
            EXPECT_TRUE(state->micA.on);
            EXPECT_FALSE(state->micA.model.empty());
            EXPECT_LE(state->micA.distance, 0.2);
            // The second microphone is on exactly when it is mixed in. A blend above zero with
            // micB off fails, and so does micB on with a blend of zero.
            EXPECT_EQ(state->micB.on, state->blend > 0.0);
            if (state->micB.on)
                EXPECT_LE(state->blend, 0.5);
            // An empty speaker is allowed. A named one must occur in the catalogue's voices
            // exactly once.
            EXPECT_TRUE(state->speaker.empty() ||
                        std::count(catalogue.voiceIds.begin(), catalogue.voiceIds.end(), state->speaker) == 1);
            EXPECT_EQ(state->cone, guitar ? "paper" : "");
            EXPECT_TRUE(state->room.empty());
            const auto* box = catalogue.findBox(state->box);
            ASSERT_NE(box, nullptr);
            // A box without a horn may keep the horn switch on, which is the default, as long as
            // the level stays at 0 dB.
            if (! box->hasHorn)
                EXPECT_FALSE(state->horn && state->hornDb != 0.0);
            // A back equal to the box's own must be written as own, so that each choice has a
            // single spelling.
            EXPECT_TRUE(state->back == cabir::Back::own || state->back != catalogue.ownBackOf(state->box))
                << "an explicit back that is the box's own";
            if (guitar)
                EXPECT_NE(state->speaker, box->voice) << "a voice that is the box's own";
        }
    }
}

TEST(Cabinets, EveryEmbeddedCabinetRendersToAFiniteImpulse)
{
    // 8192 samples at 48 kHz are about 171 ms of impulse response.
    constexpr std::size_t kLength = 8192;
    constexpr double kRate = 48000.0;
    for (const int kind : {1, 2})
    {
        // One renderer serves all records of a kind, so anything it keeps from one render must not
        // spoil the next.
        cabir::synth::PairRenderer renderer;
        const auto& sections = cabir::synth::definitionSections(kind);
        // The builder lists hold every embedded document, the built-in ones among them.
        for (const auto& record : Cabinets::forProduct(kind, {}).builderPresets())
        {
            SCOPED_TRACE(record.name);
            const auto parts = renderer.renderPair(sections, record.state.box,
                                                   cabir::synth::Pair::fromState(record.state), kLength, kRate);
            ASSERT_FALSE(parts.mix.empty());
            float peak = 0.0f;
            // Gathered over the whole impulse so that a bad render gives one failure and not
            // thousands. The peak alone would miss a NaN, since std::max keeps its first argument
            // when the comparison with NaN is false.
            bool finite = true;
            for (const float x : parts.mix)
            {
                finite = finite && std::isfinite(x);
                peak = std::max(peak, std::fabs(x));
            }
            EXPECT_TRUE(finite);
            // Normalised to half scale, so silence would show as a peak of 0.
            EXPECT_NEAR(peak, 0.5f, 1e-3f);
            // The separate part is filled exactly when the second microphone is on.
            EXPECT_EQ(parts.a.empty(), ! record.state.micB.on);
        }
    }
}

TEST(Cabinets, PlainBoxPresetsSayWhatTheyHold)
{
    for (const int kind : {1, 2})
    {
        const auto& catalogue = kind == 2 ? cabir::guitarCatalogue() : cabir::bassCatalogue();
        for (const auto& record : Cabinets::forProduct(kind, {}).builderPresets())
        {
            if (record.style != "Typical")
                continue;
            SCOPED_TRACE(record.name);
            const auto& s = record.state;
            // The name states the real back, so own is first resolved through the catalogue.
            const auto back = s.back == cabir::Back::own ? catalogue.ownBackOf(s.box) : s.back;
            EXPECT_TRUE(record.name.contains(upper(cabir::backText(back)))) << cabir::backText(back);
            // Both models appear in the name, whether or not micB is on, as in SM57+RIBBON.
            const auto mics = upper(s.micA.model) + "+" + upper(s.micB.model);
            EXPECT_TRUE(record.name.endsWith(mics)) << mics;
            // The horn level is cut to a whole number, so -6.0 has to appear as HORN -6.
            if (kind == 1)
                EXPECT_TRUE(record.name.contains(s.horn ? "HORN " + juce::String(int(s.hornDb)) : "NO HORN"));
            else
                EXPECT_EQ(record.name.contains("VERTICAL"), s.box == "2x12-vertical");
        }
    }
}

TEST(Cabinets, DisplayNamesAndLineValues)
{
    // The middle dot U+00B7 as its two UTF-8 bytes.
    const std::string dot = "\xC2\xB7";
    const std::vector<std::string> documents = {
        guitarDocument("name = \"TOP 12: 4x12 SELFISH GENE\"\n"),
        "",                                        // a name without a document uses no number
        "name = \"BROKEN\"\ncabir = 1\nbox = [\n", // nor does one that does not parse
        guitarDocument("name = \"ROCK " + dot + " 8x10 STACK\"\n"),
        guitarDocument("name = \"PLAIN\"\n"),
        guitarDocument("name = \"GENRE: FALLBACK " + dot + "   \"\n"),
        guitarDocument("name = \"ROCK " + dot + "   \"\n"),
        guitarDocument(""),
        guitarDocument("name = \"A: B " + dot + " C\"\n"),
    };
    // Nine documents give seven records, numbered only as they are accepted. Text after the middle
    // dot wins over text after the colon, so "A: B · C" becomes C. If only blanks follow the dot,
    // the part after the colon is used and trimmed, which gives "FALLBACK ·". With no colon
    // either, the name stays as it is, trailing blanks included. A missing name still takes a
    // number.
    const char* expected[] = {"1: 4x12 SELFISH GENE", "2: 8x10 STACK", "3: PLAIN", "4: FALLBACK \xC2\xB7",
                              "5: ROCK \xC2\xB7   ",  "6: ",           "7: C"};
    EXPECT_EQ(namesOf(Cabinets::builtInFrom(documents)), Names(std::begin(expected), std::end(expected)));

    // Builder presets keep the full name and get no number, so "TOP 12: X" is not shortened. The
    // empty document is dropped, while one that only lacks a name stays with an empty one.
    const auto presets = Cabinets::builderPresetsFrom(
        {guitarDocument("name = \"TOP 12: X\"\nstyle = \"Top 12\"\n"), "", guitarDocument("style = \"Metal\"\n")});
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets[0].name, "TOP 12: X");
    EXPECT_EQ(presets[0].style, "Top 12");
    EXPECT_EQ(presets[1].name, "");
    EXPECT_EQ(presets[1].style, "Metal");

    // The lookup behaves like a plain text search for the key, a space, an equals sign, a space
    // and a quote, case included. That is why surname matches through its tail and the tight
    // spelling does not. The value runs to the next quote or, if there is none, to the end of the
    // text.
    const struct
    {
        const char* text;
        const char* value;
    } lines[] = {
        {"name = \"a\"\nname = \"b\"\n", "a"},
        {"surname = \"x\"\nname = \"y\"\n", "x"}, // the first occurrence anywhere
        {"name = \"open to the end\nbox = 1\n", "open to the end\nbox = 1\n"},
        {"name =\"tight\"\n", ""},
        {"Name = \"case\"\n", ""},
        {"", ""},
    };
    for (const auto& l : lines)
        EXPECT_EQ(Cabinets::lineValue(l.text, "name"), l.value) << l.text;
}

TEST(Cabinets, InstancesIndexLookupsAndMatching)
{
    auto& bass = Cabinets::forProduct(1, "SelvaneAmp");
    auto& guitar = Cabinets::forProduct(2, "SelvaneAmp");
    EXPECT_NE(&bass, &guitar);
    EXPECT_EQ(&Cabinets::forProduct(2, "SelvaneAmp"), &guitar);
    EXPECT_EQ(&Cabinets::forProduct(0, "SelvaneAmp"), &bass); // every kind but 2 is bass
    EXPECT_EQ(bass.kind(), 1);
    // The same address and not merely equal content: instances of different products share the
    // embedded lists.
    EXPECT_EQ(&Cabinets::forProduct(2, "Other").builtIn(), &guitar.builtIn());
    EXPECT_EQ(&Cabinets::forProduct(1, "").builderPresets(), &bass.builderPresets());

    const auto& list = guitar.builtIn();
    ASSERT_EQ(list.size(), 12u);
    // Each state leads back to its own index, which also shows that no two built-in cabinets hold
    // equal states.
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(guitar.indexOfBuiltIn(list[i].state), int(i));

    State nudged = list[4].state;
    // One representable step is enough to lose the match, so an edited cabinet is no longer
    // recognised as built in.
    nudged.micA.distance = std::nextafter(nudged.micA.distance, 1.0);
    EXPECT_FALSE(list[4].matches(nudged));
    EXPECT_EQ(guitar.indexOfBuiltIn(nudged), -1);
    State withNan = list[4].state;
    withNan.eq.bells[2].q = std::nan("");
    EXPECT_EQ(guitar.indexOfBuiltIn(withNan), -1);
    EXPECT_EQ(bass.indexOfBuiltIn(list[0].state), -1);
    EXPECT_EQ(bass.indexOfBuilderPreset(bass.builderPresets()[69].state), 69);
}

// Gives each test a user cabinet folder and a second folder outside it that serves as a target for
// links.
class CabinetFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        outside = selvaneamp::test::makeTempFolder("cab-outside-");
        // The product member is built together with the fixture and thus before this call, so the
        // folder is asked for only once the temporary product folders exist.
        folder = cabinets().userCabinetFolder();
    }
    void TearDown() override { outside.deleteRecursively(); }

    // forProduct returns the same instance each time, so this object outlives a single test and
    // the folder has to be asked for again in SetUp.
    static Cabinets& cabinets() { return Cabinets::forProduct(2, "SelvaneAmp"); }

    // A failed ASSERT in here leaves only this helper. It is recorded as a failure, but the
    // calling test goes on.
    void write(const juce::File& file, const std::string& text)
    {
        ASSERT_TRUE(file.replaceWithData(text.data(), text.size()));
    }

    // A valid document padded with a comment to exactly the given size.
    std::string padded(const std::string& nameLine, std::size_t size)
    {
        auto text = guitarDocument(nameLine);
        text += "#";
        // The last byte is kept for the line end. If the text holds 300 bytes after the # and 1000
        // are wanted, 699 fillers and the newline make it exact. The size must exceed the text so
        // far, or the unsigned subtraction wraps round.
        text.append(size - text.size() - 1, 'x');
        text += "\n";
        return text;
    }

    selvaneamp::test::TempProductFolders product;
    juce::File folder;
    juce::File outside;
};

TEST_F(CabinetFolders, UserFolderListsOnlyReadableCabinetsOfTheKindInNaturalOrder)
{
    ASSERT_TRUE(folder.isDirectory()) << "created on first use";
    EXPECT_EQ(folder, product.userFolder().getChildFile("Cabinets"));

    // Plain character order would put "Cab 10" before "cab 2", both for the capital C and for 1
    // before 2. Natural order ignores case and compares the numbers as numbers.
    write(folder.getChildFile("b.toml"), guitarDocument("name = \"Cab 10\"\n"));
    write(folder.getChildFile("a.toml"), guitarDocument("name = \"cab 2\"\n"));
    write(folder.getChildFile("zeta.toml"), guitarDocument(""));                  // listed by file name
    write(folder.getChildFile("same.toml"), guitarDocument("name = \"zeta\"\n")); // duplicates stay
    // Left out of the guitar list because of its box id, then found by the bass instance at the
    // end, which reads the same folder.
    write(folder.getChildFile("bass.toml"), guitarDocument("name = \"bass box\"\n", "4x10-classic"));
    write(folder.getChildFile("broken.toml"), "name = \"broken\"\ncabir = 1\n");
    write(folder.getChildFile("notes.txt"), guitarDocument("name = \"not a toml file\"\n"));
    // The cap is inclusive: a file of exactly kMaxFileBytes is listed, and one byte more drops it.
    write(folder.getChildFile("exact.toml"), padded("name = \"exactly the cap\"\n", Cabinets::kMaxFileBytes));
    write(folder.getChildFile("over.toml"), padded("name = \"over the cap\"\n", Cabinets::kMaxFileBytes + 1));
    ASSERT_TRUE(folder.getChildFile("sub").createDirectory());
    write(folder.getChildFile("sub/inner.toml"), guitarDocument("name = \"in a sub-folder\"\n"));
    // A directory whose name ends in .toml must not be taken for a file, just as the sub-folder
    // above must not be searched.
    ASSERT_TRUE(folder.getChildFile("sub.toml").createDirectory());
    write(outside.getChildFile("target.toml"), guitarDocument("name = \"linked\"\n"));
    // Of the three links only this one, to a readable file, may appear. The others lead to a
    // directory and to nothing.
    ASSERT_TRUE(outside.getChildFile("target.toml").createSymbolicLink(folder.getChildFile("link.toml"), true));
    ASSERT_TRUE(outside.createSymbolicLink(folder.getChildFile("dirlink.toml"), true));
    ASSERT_TRUE(outside.getChildFile("gone.toml").createSymbolicLink(folder.getChildFile("dangling.toml"), true));

    // A sparse file far beyond the cap: it must be skipped by its size, not read.
    const auto huge = folder.getChildFile("huge.toml");
    write(huge, guitarDocument("name = \"huge\"\n"));
    const auto hugePath = huge.getFullPathName().toStdString();
    // 8 << 30 is 8 GiB. The operand is a uintmax_t because the shift would overflow an int.
    std::filesystem::resize_file(hugePath, std::uintmax_t{8} << 30);
#ifdef __unix__
    // A pipe nobody writes to would block a reader that opens it.
    ASSERT_EQ(::mkfifo(folder.getChildFile("pipe.toml").getFullPathName().toRawUTF8(), 0600), 0);
#endif

    const auto started = std::chrono::steady_clock::now();
    const auto list = cabinets().userFiles();
    // Catches a scan that reads the huge file. A reader stuck on the pipe would hang in the call
    // above and never get here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // One zeta comes from the file name of the document without a name, the other from a name
    // line. Neither replaces the other.
    EXPECT_EQ(namesOf(list), Names({"cab 2", "Cab 10", "exactly the cap", "linked", "zeta", "zeta"}));
    for (const auto& record : list)
    {
        EXPECT_TRUE(record.style.isEmpty());
        // Holds for the linked cabinet too: its record names the link inside the folder and not
        // the target outside.
        EXPECT_EQ(record.file.getParentDirectory(), folder) << record.file.getFullPathName();
        EXPECT_EQ(record.state.catalogueOf(), 2);
    }

    const auto bassList = Cabinets::forProduct(1, "SelvaneAmp").userFiles();
    EXPECT_EQ(namesOf(bassList), Names({"bass box"}));
}

TEST_F(CabinetFolders, ManyFilesAllListedInOrder)
{
    constexpr int kFiles = 600;
    // Written from the highest number down, with names that sort differently as text (Cab 10
    // before Cab 2), so neither creation order nor plain text order gives the expected list. The
    // two boxes alternate, and both belong to guitar.
    for (int i = kFiles; i > 0; --i)
        write(folder.getChildFile("f" + juce::String(i) + ".toml"),
              guitarDocument("name = \"Cab " + std::to_string(i) + "\"\n", i % 2 ? "1x10-open" : "4x12-closed"));
    const auto list = cabinets().userFiles();
    ASSERT_EQ(list.size(), std::size_t(kFiles));
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(list[std::size_t(i)].name, "Cab " + juce::String(i + 1));
}

TEST_F(CabinetFolders, SiblingPresetsAreReadButTheirFolderIsNeverCreated)
{
    const auto documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    const auto vendor = documents.getChildFile("Vashmoor");
    // Must stay ahead of the delete below: unless the documents folder is the redirected one, the
    // test stops before it can remove anything from the user's real documents.
    ASSERT_TRUE(documents.isAChildOf(selvaneamp::test::redirectUserFolders()));
    vendor.deleteRecursively();

    // Asked while the folders do not exist yet. The answer is an empty list, and looking must not
    // create them, unlike the user cabinet folder, which is created on first use.
    EXPECT_TRUE(cabinets().siblingPresetFiles().empty());
    EXPECT_TRUE(Cabinets::forProduct(1, "SelvaneAmp").siblingPresetFiles().empty());
    EXPECT_FALSE(vendor.exists());

    const auto guitarFolder = vendor.getChildFile("Quarnel/Presets/Guitar");
    const auto bassFolder = vendor.getChildFile("Quarnel/Presets/Bass");
    ASSERT_TRUE(guitarFolder.createDirectory());
    ASSERT_TRUE(bassFolder.createDirectory());
    write(guitarFolder.getChildFile("g.toml"), guitarDocument("name = \"sibling guitar\"\n"));
    write(bassFolder.getChildFile("b.toml"), guitarDocument("name = \"sibling bass\"\n", "8x10-plain"));
    // Each kind reads its own sub-folder, so neither list shows the other's preset.
    EXPECT_EQ(namesOf(cabinets().siblingPresetFiles()), Names({"sibling guitar"}));
    EXPECT_EQ(namesOf(Cabinets::forProduct(1, "SelvaneAmp").siblingPresetFiles()), Names({"sibling bass"}));
    // TearDown removes only the outside folder, so this tree is cleared here, and again at the
    // start in case an earlier run stopped halfway.
    vendor.deleteRecursively();
}

TEST_F(CabinetFolders, NoProductIdMeansNoUserFolder)
{
    const auto& anonymous = Cabinets::forProduct(2, {});
    // Without a product id there is no folder to fall back on, and the check below makes sure that
    // asking did not create one.
    EXPECT_EQ(anonymous.userCabinetFolder(), juce::File());
    EXPECT_TRUE(anonymous.userFiles().empty());
    EXPECT_FALSE(selvaneamp::folders::userFolder({}).getChildFile("Cabinets").exists());
}
