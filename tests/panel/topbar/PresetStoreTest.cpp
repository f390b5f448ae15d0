/*
 * Checks preset files from their bytes up to a full save and load between two processors, then the
 * preset menu built on top of them. The store tests write into the product's real preset folder
 * layout: they save or plant files there and read them back through the store or a second top bar.
 * The menu tests need neither files nor a processor, as they turn a plain model into items and
 * into the order in which the previous and next arrows step.
 */
#include "panel/topbar/PresetStore.h"

#include "TopBarTestSupport.h"
#include "foundation/ProductFolders.h"
#include "panel/topbar/PresetMenu.h"
#include "support/ImpulseFiles.h"

#include <filesystem>

using namespace selvaneamp;
using namespace selvaneamp::test;
namespace presetmenu = vantrel::appkit::presetmenu;

namespace
{
class PresetStoreTest : public ChromeTest
{
protected:
    // Made with the product name the top bar resolves too: the round trip saves through this store
    // and loads through a bar, so both must find the same folder.
    PresetStore store{"SelvaneAmp"};

    juce::MemoryBlock bytesOf(const juce::File& f)
    {
        juce::MemoryBlock b;
        f.loadFileAsData(b);
        return b;
    }
};

// Every parameter moved away from its default, to a value its range can hold exactly.
void moveEveryParameter(AmpProcessor& p)
{
    // A fixed seed, so a failing value comes back on the next run.
    juce::Random random(7);
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            ranged != nullptr && ranged->getParameterID() != "bypass")
        {
            const auto& range = ranged->getNormalisableRange();
            // Snapping comes before the value is normalised again. A value between two legal ones
            // would come back from the file slightly moved, and the round trip compares for exact
            // equality.
            const float plain = range.snapToLegalValue(range.convertFrom0to1(random.nextFloat()));
            ranged->setValueNotifyingHost(range.convertTo0to1(plain));
        }
}
} // namespace

TEST_F(PresetStoreTest, FilesAreXmlWithCrLfOnlyAndNoByteOrderMark)
{
    setPlain("in_trim", 4.5f);
    ASSERT_TRUE(store.save("Lead: \"solo\"/boost", processor->presetState()));
    const auto file = store.fileFor("Lead: \"solo\"/boost");
    EXPECT_EQ(file.getParentDirectory(), folders::userFolder("SelvaneAmp").getChildFile("Presets"));
    EXPECT_TRUE(file.getFileName().endsWith(".selvaneamp"));
    EXPECT_FALSE(file.getFileName().containsAnyOf("\"/:")) << file.getFileName();

    const auto bytes = bytesOf(file);
    const std::string text(static_cast<const char*>(bytes.getData()), bytes.getSize());
    // Searching backwards from position 0 can match only at the very start, so any byte before the
    // declaration makes this fail.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u) << "declaration first, no BOM";
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // Both directions are checked: an LF needs a CR before it, and a CR needs an LF after it.
        // The index tests come first, so nothing outside the text is read.
        if (text[i] == '\n')
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
        if (text[i] == '\r')
            ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at " << i;
    }
    const auto xml = juce::parseXML(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "state");
    EXPECT_EQ(xml->getStringAttribute("product"), "SelvaneAmp");
    EXPECT_EQ(xml->getStringAttribute("chain"), "guitar");

    EXPECT_FALSE(store.save("   ", processor->presetState())) << "no legal name";
    EXPECT_FALSE(store.save("Name", {})) << "no tree";
}

TEST_F(PresetStoreTest, ARoundTripRestoresEveryParameterAndTheEmbeddedImpulse)
{
    moveEveryParameter(*processor);
    processor->applyDeviceControls(); // a new built-in cabinet choice is taken before the user's impulse is named
    const auto wav = monoWav({1.0f, 0.5f, -0.25f, 0.125f, 0.0f, 0.03f}, 48000);
    const juce::MemoryBlock impulse(wav.data(), wav.size());
    const auto key = processor->irBank().add(impulse);
    ASSERT_TRUE(key.isNotEmpty());
    auto& state = processor->getParameterTree().state;
    // The tree names the impulse by its key only. The bytes lie in this processor's bank, so the
    // preset has to carry them for another processor to find them.
    state.setProperty("cab_ir_user", key, nullptr);
    state.setProperty("cab_ir_name", "tiny", nullptr);
    state.setProperty("cab_ir_from", "tiny.wav", nullptr);
    ASSERT_TRUE(store.save("Everything", processor->presetState()));

    AmpProcessor fresh(guitarProduct);
    auto freshChrome = makeChrome(fresh);
    EXPECT_EQ(fresh.irBank().find(key), nullptr);
    freshChrome->loadPreset("Everything");
    // The streamed part runs only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    for (auto* parameter : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            ranged != nullptr && ranged->getParameterID() != "bypass")
        {
            auto* other = fresh.getParameterTree().getParameter(ranged->getParameterID());
            ASSERT_NE(other, nullptr);
            EXPECT_EQ(other->getValue(), ranged->getValue()) << ranged->getParameterID();
        }
    const auto* restored = fresh.irBank().find(key);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(*restored, impulse);
    EXPECT_EQ(fresh.getParameterTree().state.getProperty("cab_ir_user").toString(), key);
    // The embedded bytes have gone to the bank, and the chain name belongs to the file; neither
    // may stay in the live state after loading.
    EXPECT_FALSE(fresh.getParameterTree().state.getChildWithName("EmbeddedIRs").isValid());
    EXPECT_FALSE(fresh.getParameterTree().state.hasProperty("chain"));
}

TEST_F(PresetStoreTest, ListsPresetFilesOfTheFolderOnlySortedWithoutCase)
{
    const auto folder = store.folder();
    for (const char* name : {"beta.selvaneamp", "Alpha.selvaneamp", "gamma.selvaneamp", "notes.txt", "x.xml"})
        folder.getChildFile(name).replaceWithText("<state/>");
    // Neither the file inside a subfolder nor the folder that bears the preset ending may show up:
    // the listing does not descend, and it takes files only.
    folder.getChildFile("Sub").createDirectory();
    folder.getChildFile("Sub/deep.selvaneamp").replaceWithText("<state/>");
    folder.getChildFile("dir.selvaneamp").createDirectory();
    EXPECT_EQ(store.list(), juce::StringArray({"Alpha", "beta", "gamma"}));
    EXPECT_EQ(PresetStore::storedName("  AC/DC: live?  "), juce::File::createLegalFileName("AC/DC: live?"));
}

TEST_F(PresetStoreTest, ReadingRefusesWhatIsNoBoundedRegularXmlFile)
{
    const auto folder = store.folder();
    folder.getChildFile("dir.selvaneamp").createDirectory();
    folder.getChildFile("text.selvaneamp").replaceWithText("not xml at all");
    juce::String deep;
    for (int i = 0; i < 200; ++i)
        deep << "<a>";
    folder.getChildFile("deep.selvaneamp").replaceWithText(deep);
    const auto big = folder.getChildFile("big.selvaneamp");
    big.replaceWithText("<state/>");
    // Grows a small well-formed file to exactly one byte over the limit; the added bytes read as
    // zero.
    std::filesystem::resize_file(big.getFullPathName().toStdString(),
                                 static_cast<std::uintmax_t>(PresetStore::kMaxPresetBytes) + 1);
    folder.getChildFile("link.selvaneamp").createSymbolicLink(folder.getChildFile("dir.selvaneamp"), true);

    for (const char* name : {"missing", "dir", "text", "deep", "big", "link"})
    {
        // A refusal has two signs that go together: an invalid tree and a text that says why.
        const auto loaded = store.read(name);
        EXPECT_FALSE(loaded.tree.isValid()) << name;
        EXPECT_TRUE(loaded.problem.isNotEmpty()) << name;
    }
    folder.getChildFile("good.selvaneamp").replaceWithText("<state a=\"1\"/>");
    EXPECT_TRUE(store.read("good").tree.hasType("state"));
}

TEST(PresetMenu, ItemsFollowTheModel)
{
    const auto flatten = [](const std::vector<presetmenu::Item>& items)
    {
        juce::StringArray out;
        // A lambda cannot call itself by name, hence the std::function that captures itself by
        // reference. It is used only while flatten runs, so the reference holds.
        std::function<void(const std::vector<presetmenu::Item>&, int)> walk =
            [&](const std::vector<presetmenu::Item>& list, int depth)
        {
            for (const auto& i : list)
            {
                juce::String line = juce::String::repeatedString("  ", depth);
                if (i.kind == presetmenu::Item::separator)
                    line << "-";
                else if (i.kind == presetmenu::Item::header)
                    line << "# " << juce::String(i.text);
                else
                    line << (i.kind == presetmenu::Item::submenu ? "> " : "") << i.id << " " << juce::String(i.text)
                         << (i.enabled ? "" : " off") << (i.ticked ? " on" : "");
                out.add(line);
                walk(i.children, depth + 1);
            }
        };
        walk(items, 0);
        return out;
    };

    presetmenu::Model none;
    none.defaultText = "Default";
    none.kind = presetmenu::none;

    auto user = none;
    user.kind = presetmenu::userPreset;
    user.user = {"Clean", "Crunch"};
    user.current = "Crunch";
    user.modified = true;
    user.title = "PRESETS";

    auto factory = none;
    factory.kind = presetmenu::factoryPreset;
    factory.groups = {"Amps", "Pedals"};
    // The number is the group, so Fuzz belongs to Pedals and the other two to Amps. Ids are 100
    // plus the place in this list and not in the menu: Plexi gets 101 although it is shown first,
    // and Fuzz gets 100.
    factory.factory = {{1, "Fuzz"}, {0, "Plexi"}, {0, "Twin"}};
    factory.factoryIndex = 2;
    factory.current = "Twin";

    // The rows show when an entry is enabled. Revert is on for the modified preset and off for the
    // unmodified ones, Delete is on for the user's preset and off for a factory one. A tick on a
    // preset also ticks the submenu around it.
    const struct
    {
        const char* what;
        presetmenu::Model model;
        juce::StringArray expected;
    } cases[] = {
        {"nothing current",
         none,
         {"1 Default", "-", "# Factory", "-1 (none yet) off", "-", "> 0 User", "  -1 (none saved yet) off", "-",
          "5 Revert off", "2 Save as...", "3 Delete off", "4 Show the presets folder"}},
        {"a modified user preset",
         user,
         {"# PRESETS", "1 Default", "-", "# Factory", "-1 (none yet) off", "-", "> 0 User on", "  100000 Clean",
          "  100001 Crunch on", "-", "5 Revert to \"Crunch\"", "2 Save as...", "3 Delete \"Crunch\"",
          "4 Show the presets folder"}},
        {"a factory preset",
         factory,
         {"1 Default", "-", "# Factory", "> 0 Amps on", "  101 Plexi", "  102 Twin on", "> 0 Pedals", "  100 Fuzz", "-",
          "> 0 User", "  -1 (none saved yet) off", "-", "5 Revert to \"Twin\" off", "2 Save as...",
          "3 Delete \"Twin\" off", "4 Show the presets folder"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(flatten(presetmenu::build(c.model)).joinIntoString("\n"), c.expected.joinIntoString("\n")) << c.what;
}

TEST(PresetMenu, StepsRunDefaultFactoryByGroupThenUserAndWrap)
{
    presetmenu::Model m;
    m.groups = {"A", "B"};
    m.factory = {{1, "b0"}, {0, "a0"}};
    m.user = {"u0", "u1"};
    using S = presetmenu::Step;
    // A step is a kind and an index: 1 is Default with index -1, 2 a factory preset, 3 a user
    // preset. a0 is second in the list but in the first group, so {2, 1} comes before {2, 0}.
    EXPECT_EQ(presetmenu::steps(m), (std::vector<S>{{1, -1}, {2, 1}, {2, 0}, {3, 0}, {3, 1}}));

    // From b0, the last factory preset, next enters the user's list and previous gives a0. u1 is
    // the end, so next wraps to Default. A user preset is found by its name; when that is gone, or
    // nothing is current, both directions lead to Default.
    const struct
    {
        int kind, factoryIndex;
        const char* current;
        S next, previous;
    } cases[] = {
        {presetmenu::defaultPreset, -1, "", {2, 1}, {3, 1}}, {presetmenu::factoryPreset, 0, "b0", {3, 0}, {2, 1}},
        {presetmenu::userPreset, -1, "u1", {1, -1}, {3, 0}}, {presetmenu::userPreset, -1, "gone", {1, -1}, {1, -1}},
        {presetmenu::none, -1, "", {1, -1}, {1, -1}},
    };
    for (const auto& c : cases)
    {
        m.kind = c.kind;
        m.factoryIndex = c.factoryIndex;
        m.current = c.current;
        EXPECT_EQ(presetmenu::neighbour(m, true), c.next) << c.kind << c.current;
        EXPECT_EQ(presetmenu::neighbour(m, false), c.previous) << c.kind << c.current;
    }
}
