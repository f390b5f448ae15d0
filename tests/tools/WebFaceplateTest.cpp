/*
 * Tests the export of the amp editor to pictures and JSON records, from its small text and image
 * helpers up to whole exports read back from disk. The fixtures build on each other: the first
 * owns a processor, an editor and a temporary folder, the second adds a device library, the third
 * a second device, and each of the later two builds processor and editor anew after writing its
 * files. The export tests take a snapshot of the state, run exportAll, compare the state with the
 * snapshot and then parse places.json. Records are mostly checked by their key lists, order
 * included, so a renamed, added or moved key fails. The live shot tests hand in their input
 * through environment variables.
 */
#include "tools/faceplate-export/WebFaceplate.h"

#include "foundation/Preferences.h"
#include "panel/shell/AmpEditor.h"
#include "panel/shell/Theme.h"
#include "processor/AmpProcessor.h"
#include "processor/GuitarProduct.h"
#include "support/AmpLibraryFixture.h"
#include "support/RigPackWriter.h"
#include "support/TempProductFolders.h"
#include "support/TempUserFolders.h"
#include "tools/faceplate-export/ExportFiles.h"
#include "tools/faceplate-export/LookRecord.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace selvaneamp;

namespace
{
// Lists the property names in the order the object holds them, so comparing the result with a
// StringArray checks the order as well as the names. A value that is no object gives an empty
// list, which makes a missing record fail the comparison instead of crashing the test.
juce::StringArray keysOf(const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add(p.name.toString());
    return keys;
}

// Walks arrays and objects depth first and visits each string that starts with '#'. Numbers and
// other strings are passed over, so a colour written without its '#' would not be visited; the
// count in the calling test guards against losing many that way.
void forEachColourText(const juce::var& v, const std::function<void(const juce::String&)>& visit)
{
    if (v.isString() && v.toString().startsWithChar('#'))
        visit(v.toString());
    else if (auto* a = v.getArray())
        for (const auto& item : *a)
            forEachColourText(item, visit);
    else if (auto* o = v.getDynamicObject())
        for (const auto& p : o->getProperties())
            forEachColourText(p.value, visit);
}

// The order of the members matters: the product folders and JUCE's GUI set-up come before the
// processor, and the processor before the editor that is built on it. Destruction runs the other
// way round.
class ExportTest : public ::testing::Test
{
protected:
    test::TempProductFolders folders;
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<AmpProcessor> processor = std::make_unique<AmpProcessor>(guitarProduct);
    std::unique_ptr<AmpEditor> editor = std::make_unique<AmpEditor>(*processor);
    juce::File folder = test::makeTempFolder("selvane-export-");

    // As in its window: poster patches are only the widgets that show.
    ExportTest() { editor->setVisible(true); }
    ~ExportTest() override
    {
        // The editor closes while its processor and JUCE are still up, and before the export
        // folder is deleted.
        editor = nullptr;
        folder.deleteRecursively();
    }

    // Takes the normalised 0 to 1 value of each parameter by its ID. Two such maps are compared
    // with exact float equality, so a value put back only roughly shows as a difference.
    std::map<juce::String, float> parameterValues() const
    {
        std::map<juce::String, float> values;
        for (auto* p : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
                values[ranged->getParameterID()] = ranged->getValue();
        return values;
    }
    // Takes the value in the parameter's own units, such as 7.5 for the gain, and normalises it,
    // because setValueNotifyingHost expects 0 to 1. An unknown ID is reported as a failure, but
    // the assertion leaves only this helper: the calling test goes on.
    void setReal(const char* id, float value)
    {
        auto* p = processor->getParameterTree().getParameter(id);
        ASSERT_NE(p, nullptr) << id;
        p->setValueNotifyingHost(p->convertTo0to1(value));
    }
};
} // namespace

// The table fixes the rule for file names: letters and digits stay with their case, a run of other
// characters becomes one hyphen, and none is left at either end. In "4x12 V30 (Open)" the blank
// and the bracket before "Open" fold into one hyphen and the closing bracket disappears. Text
// without a letter or digit gives an empty slug.
TEST(WebFaceplate, SlugTable)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Plate", "Plate"},
        {"1/4", "1-4"},
        {"  Hall  ", "Hall"},
        {"Cab--IR", "Cab-IR"},
        {"--a--b--", "a-b"},
        {"4x12 V30 (Open)", "4x12-V30-Open"},
        {"", ""},
        {"///", ""},
        {"Crunch 2", "Crunch-2"},
        {"x.y_z", "x-y-z"},
    };
    for (const auto& [text, slug] : cases)
        EXPECT_EQ(WebFaceplate::slug(text), slug) << text;
}

// Empty text gives the default of 2, and a number is held to the range 1 to 8: 0.5 and -4 rise to
// 1, 20 drops to 8. Text that is no number, such as "abc", ends at the lower limit and not at the
// default.
TEST(WebFaceplate, LiveShotScaleIsANumberFromOneToEight)
{
    const std::pair<const char*, float> cases[] = {{"", 2.0f},    {"0.5", 1.0f}, {"20", 8.0f}, {"3", 3.0f},
                                                   {"1.5", 1.5f}, {"abc", 1.0f}, {"-4", 1.0f}};
    for (const auto& [text, scale] : cases)
        EXPECT_EQ(WebFaceplate::shotScale(text), scale) << text;
}

TEST(WebFaceplate, OpaqueBoxHoldsThePixelsAboveHalfAlpha)
{
    juce::Image image(juce::Image::ARGB, 20, 10, true);
    EXPECT_EQ(WebFaceplate::opaqueBox(image), juce::Rectangle<int>());
    image.setPixelAt(3, 2, juce::Colours::white.withAlpha(0.5f)); // 128: not above
    EXPECT_EQ(WebFaceplate::opaqueBox(image), juce::Rectangle<int>());
    image.setPixelAt(4, 5, juce::Colours::red);
    image.setPixelAt(6, 6, juce::Colours::red.withAlpha(0.6f));
    // The box takes in both the first and the last pixel: columns 4 to 6 make a width of 3 and
    // rows 5 to 6 a height of 2. The half-transparent pixel at (3, 2) would have pulled the corner
    // up and to the left had it counted.
    EXPECT_EQ(WebFaceplate::opaqueBox(image), juce::Rectangle<int>(4, 5, 3, 2));
}

TEST(LookRecord, KeysColoursAndConstants)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto look = lookRecord();
    EXPECT_EQ(keysOf(look), juce::StringArray({"theme", "fonts", "knob", "eqCurve", "column", "shape", "tuner"}));

    int colours = 0;
    forEachColourText(look,
                      [&](const juce::String& text)
                      {
                          ++colours;
                          // A colour is '#' and eight lower-case hex digits, red, green, blue and
                          // then alpha: "#9778ff1f" has the alpha 1f. JUCE's own colour text puts
                          // alpha first, so the order is worth watching when a colour is added.
                          EXPECT_EQ(text.length(), 9) << text;
                          EXPECT_TRUE(text.substring(1).containsOnly("0123456789abcdef")) << text;
                      });
    // The checks above run only for colours that are found. This lower bound keeps the test from
    // passing when the walk finds few or none.
    EXPECT_GT(colours, 60);

    const auto theme = look["theme"];
    EXPECT_EQ(keysOf(theme),
              juce::StringArray({"orange", "violet", "lilac", "tx", "txDim", "txFaint", "panel", "panel2", "bezel",
                                 "ground", "hair", "hair2", "capTop", "capBottom", "spectrum", "eqNode", "offAlpha"}));
    // Comparing two truth values checks both directions: hair and hair2 must not end in a full
    // alpha, and each other colour must. The eqNode array and the numeric offAlpha are no strings
    // and are skipped.
    for (const auto& key : keysOf(theme))
        if (theme[juce::Identifier(key)].isString())
            EXPECT_EQ(theme[juce::Identifier(key)].toString().endsWith("ff"), key != "hair" && key != "hair2") << key;
    EXPECT_EQ(theme["orange"].toString(), "#ff8a3dff");
    EXPECT_EQ(theme["hair"].toString(), "#9778ff1f");
    EXPECT_EQ(theme["hair2"].toString(), "#9778ff3d");
    EXPECT_EQ(theme["eqNode"][4].toString(), "#4dd0e1ff");

    const auto knob = look["knob"];
    // The angles are in radians: 1.25 pi and 2.75 pi, a sweep of 1.5 pi or 270 degrees. The end
    // lies beyond 2 pi so that it stays greater than the start.
    EXPECT_NEAR(static_cast<double>(knob["startAngle"]), 3.9269910, 1e-6);
    EXPECT_NEAR(static_cast<double>(knob["endAngle"]), 8.6393805, 1e-6);
    // As a double, 0.42f is about 0.41999999, so a comparison with the plain literal 0.42 would
    // fail.
    EXPECT_EQ(static_cast<double>(knob["ring"]), static_cast<double>(0.42f)); // the float, widened
    // A count has to be an integer in the record; a double of the same value would not pass isInt.
    EXPECT_TRUE(knob["heatPieces"].isInt());
    ASSERT_EQ(knob["heatRamp"].size(), 9);
    EXPECT_EQ(knob["heatRamp"][0].toString(), "#4d7cf0ff");
    EXPECT_EQ(knob["heatRamp"][8].toString(), "#ff3b30ff");

    const auto column = look["column"];
    const struct
    {
        double at;
        const char* colour;
    } stops[] = {{0.0, "#443a7d8c"}, {0.4, "#9778ff99"},  {0.52, "#5fc97abf"}, {0.7, "#5fc97ac7"},
                 {0.8, "#e9c94cd9"}, {0.88, "#ff8a3dff"}, {1.0, "#ff4646ff"}};
    ASSERT_EQ(column["fillStops"].size(), 7);
    // The stops are compared in order, from 0 at one end to 1 at the other. The stops at 0.52 and
    // 0.7 share their colour and differ only in alpha, bf against c7, so the alpha digits matter
    // here.
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_NEAR(static_cast<double>(column["fillStops"][i]["at"]), stops[i].at, 1e-9) << i;
        EXPECT_EQ(column["fillStops"][i]["colour"].toString(), stops[i].colour) << i;
    }
    for (const char* key : {"ticksPerSecond", "holdTicks"})
        EXPECT_TRUE(column[key].isInt()) << key;
    EXPECT_TRUE(look["shape"]["samples"].isInt());
    EXPECT_EQ(look["eqCurve"]["curve"].size(), 3);
    EXPECT_TRUE(look["fonts"]["face"].toString().isNotEmpty());
}

// The export folder may hold files and links that belong to someone else. Each case tries one way
// to overwrite them or to leave the folder, and the checks afterwards look at the disk itself as
// well as at the returned flags.
TEST(ExportFiles, WritesOnlyNewFilesInsideItsFolder)
{
    const auto folder = test::makeTempFolder("selvane-files-");
    const auto outside = test::makeTempFolder("selvane-outside-");
    folder.getChildFile("theirs.png").replaceWithText("keep");
    // A link that points outside, dangling, and a sprites folder that is a link to elsewhere.
    ASSERT_TRUE(outside.getChildFile("target.png").createSymbolicLink(folder.getChildFile("link.png"), true));
    // This target exists, so the sprites link resolves to a real folder, while the link above
    // points at a file that was never made. The two need separate cases because an existence check
    // sees only the first.
    outside.getChildFile("elsewhere").createDirectory();
    ASSERT_TRUE(outside.getChildFile("elsewhere").createSymbolicLink(folder.getChildFile("sprites"), true));

    ExportFiles files(folder);
    ASSERT_TRUE(files.isUsable());
    juce::Image pixel(juce::Image::ARGB, 1, 1, true);
    // Only the first name is new and inside the folder. The others are a file that was there
    // before, the dangling link, paths that climb out with ".." or start at the root, a path
    // through the linked folder, a backslash and an empty name.
    const struct
    {
        const char* name;
        bool written;
    } cases[] = {
        {"mine.png", true},       {"theirs.png", false},    {"link.png", false},
        {"../escape.png", false}, {"a/../../b.png", false}, {"/tmp/absolute.png", false},
        {"sprites/x.png", false}, {"sub\\x.png", false},    {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(files.writeImage(c.name, pixel), c.written) << c.name;
    EXPECT_EQ(folder.getChildFile("theirs.png").loadFileAsString(), "keep");
    // Writing through the dangling link would have created its target, so the missing file shows
    // that the link was not followed.
    EXPECT_FALSE(outside.getChildFile("target.png").exists());
    EXPECT_FALSE(outside.getChildFile("elsewhere").getChildFile("x.png").exists());
    EXPECT_FALSE(folder.getSiblingFile("escape.png").exists());

    // Its own files it may write again and remove; others it may not remove.
    EXPECT_TRUE(files.writeText("mine.png", "again"));
    EXPECT_EQ(folder.getChildFile("mine.png").loadFileAsString(), "again");
    EXPECT_FALSE(files.remove("theirs.png"));
    EXPECT_TRUE(folder.getChildFile("theirs.png").exists());
    EXPECT_TRUE(files.remove("mine.png"));
    EXPECT_FALSE(folder.getChildFile("mine.png").exists());

    // Neither a folder that does not exist nor a link that leads nowhere can serve as an export
    // folder.
    EXPECT_FALSE(ExportFiles(folder.getChildFile("missing")).isUsable());
    EXPECT_FALSE(ExportFiles(folder.getChildFile("link.png")).isUsable());
    // By default deleteRecursively removes links without following them, so the outside folder
    // needs a delete of its own.
    folder.deleteRecursively();
    outside.deleteRecursively();
}

// The export changes the live editor and processor while it takes its pictures. The test therefore
// gives them a distinctive state first, compares it afterwards, and only then reads the files.
TEST_F(ExportTest, WritesTheFilesAndPutsEverythingBack)
{
    // These values differ from those the export freezes for its pictures. The mix of the reverb is
    // 12 here, for instance, while the record below must say 30; a value that is not put back then
    // shows up in the comparison.
    setReal("preamp_gain", 7.5f);
    setReal("reverb_mix", 12.0f);
    setReal("delay_mix", 44.0f);
    setReal("cab_ir", 3.0f);
    setReal("gate_on", 1.0f);
    editor->getFaceplate().eqRowOnTop = true;
    // A hand-made channel memory with a property and a child, so that a change at either level
    // alters its XML text.
    auto channels = juce::ValueTree("AmpChannels");
    channels.setProperty("turn", 7, nullptr);
    channels.appendChild(juce::ValueTree("Channel").setProperty("id", "a", nullptr), nullptr);
    processor->getParameterTree().state.appendChild(channels, nullptr);
    // The reference leads to the setting itself and not to a copy, so the load after the export
    // reads what the export left there.
    auto& spectra = prefs::showSpectra(guitarProduct);
    spectra = true;
    editor->getSetupPanel().setVisible(false);
    editor->getFaceplate().ampPanel().setViz(3);

    const auto values = parameterValues();
    const auto size = editor->getBounds();
    // A ValueTree is a handle to shared data, and this one now sits inside the processor's state.
    // Only the text is a true snapshot; comparing the tree with itself later would prove nothing.
    const auto memory = channels.toXmlString();

    WebFaceplate faceplate(*editor, folder);
    ASSERT_TRUE(faceplate.exportAll());

    EXPECT_EQ(parameterValues(), values);
    EXPECT_EQ(editor->getBounds(), size);
    EXPECT_TRUE(editor->getFaceplate().eqRowOnTop);
    EXPECT_EQ(editor->getFaceplate().ampPanel().getViz(), 3);
    // The page is kept in two places, in the panel and as a property of the state, and both must
    // come back.
    EXPECT_EQ(static_cast<int>(processor->getParameterTree().state.getProperty("preamp_viz")), 3);
    EXPECT_TRUE(spectra.load());
    EXPECT_EQ(processor->getParameterTree().state.getChildWithName("AmpChannels").toXmlString(), memory);
    // Widgets with sprites are shown again; one hidden before stays hidden.
    EXPECT_TRUE(editor->getInputColumn().isVisible());
    EXPECT_TRUE(editor->getTunerStrip().isVisible());
    EXPECT_FALSE(editor->getSetupPanel().isVisible());

    // The order of writing is a promise to whoever reads the folder: done.txt comes last and
    // places.json just before it, so once done.txt exists the pictures and the records are
    // complete.
    const auto& order = faceplate.files().writtenOrder();
    ASSERT_FALSE(order.isEmpty());
    EXPECT_EQ(order[order.size() - 1], "done.txt");
    EXPECT_EQ(order[order.size() - 2], "places.json");
    for (const char* name : {"cabin.png", "cabin@1x.png", "sprites/open-in-column.png", "sprites/ref-out-column-0.png"})
        EXPECT_TRUE(order.contains(name)) << name;
    EXPECT_EQ(folder.getChildFile("done.txt").loadFileAsString(), "done\r\n");

    const auto text = folder.getChildFile("places.json").loadFileAsString();
    EXPECT_FALSE(text.startsWith(juce::String(juce::CharPointer_UTF8("\xef\xbb\xbf"))));
    // With the CR LF pairs taken out, a line feed that remains would be a bare one.
    EXPECT_EQ(text.replace("\r\n", "").containsChar('\n'), false); // CR LF throughout
    const auto places = juce::JSON::parse(text);
    EXPECT_EQ(keysOf(places), juce::StringArray({"format", "schema", "stage", "scale", "places", "cabin", "cabin1x",
                                                 "posters", "device", "lineup", "look", "posterPatches", "sprites"}));
    EXPECT_EQ(places["format"].toString(), "selvaneamp-web-faceplate");
    EXPECT_TRUE(places["schema"].isInt());
    // The stage is four units wider than the editor's content. A content width of 1000 would give
    // a stage of 1004 and, at scale 2, a cabin picture 2008 pixels wide.
    EXPECT_EQ(static_cast<int>(places["stage"]["w"]), editor->getContentWidth() + 4);
    EXPECT_EQ(static_cast<int>(places["stage"]["h"]), editor->baseHeight());
    EXPECT_EQ(keysOf(places["places"]), juce::StringArray({"amp", "delay", "reverb", "cab", "inColumn", "outColumn",
                                                           "tuner", "emblem", "chrome", "layoutStrip", "footer"}));
    EXPECT_EQ(keysOf(places["places"]["inColumn"]),
              juce::StringArray({"x", "y", "w", "h", "param", "name", "fader", "grip", "meter", "live"}));
    // No device, so no channel group.
    EXPECT_EQ(places["posters"].size(), 0);
    EXPECT_TRUE(places["posters"].isArray());
    // The key list above still contains "device"; only its value is empty. A reader can rely on
    // the key and has to test the value.
    EXPECT_TRUE(places["device"].isVoid() || places["device"].isUndefined());
    // Without a group the lineup starts at "memory". With one, "device" and "channels" come first,
    // as the group test below expects.
    EXPECT_EQ(keysOf(places["lineup"]), juce::StringArray({"memory", "reverb", "delay", "cab", "cuts", "turbo"}));
    EXPECT_EQ(keysOf(places["lineup"]["memory"]),
              juce::StringArray({"kind", "keptPerChannel", "firstVisitCarries", "firstVisitOpens", "global"}));
    // The lineup tells the frozen state: the plate at 30 %, a quarter note at 120 BPM.
    EXPECT_EQ(places["lineup"]["reverb"]["type"].toString(), "Plate");
    EXPECT_EQ(static_cast<double>(places["lineup"]["reverb"]["mix"]), 30.0);
    EXPECT_EQ(places["lineup"]["delay"]["division"].toString(), "1/4");
    EXPECT_TRUE(keysOf(places["look"]).contains("references"));

    // The effect panels: knob records with their eleven texts, the room switch over every type.
    const auto mix = places["places"]["delay"]["mix"];
    EXPECT_EQ(keysOf(mix),
              juce::StringArray({"x",       "y",      "w",       "h",          "param",    "knob", "label",
                                 "labelPx", "accent", "notches", "startAngle", "endAngle", "heat", "min",
                                 "max",     "units",  "value",   "default",    "texts",    "text", "live"}));
    // The size is checked apart from the key list because the list shows only that "texts" is
    // there, not how many entries it has.
    EXPECT_EQ(mix["texts"].size(), 11);
    EXPECT_EQ(keysOf(mix["knob"]), juce::StringArray({"cx", "cy", "d", "labelRow"}));
    EXPECT_EQ(keysOf(places["places"]["delay"]),
              juce::StringArray({"block", "time", "field", "mix", "repeats", "dark", "offset", "comb"}));
    EXPECT_EQ(keysOf(places["places"]["delay"]["comb"]["byMix"]), juce::StringArray({"0", "25", "50", "75", "100"}));
    EXPECT_EQ(places["places"]["delay"]["repeats"]["param"].toString(), "delay_repeats");
    const auto character = places["places"]["reverb"]["character"];
    EXPECT_EQ(character["param"].toString(), "reverb_type");
    const auto rooms = keysOf(character["live"]["states"]);
    EXPECT_EQ(rooms, juce::StringArray({"Ambience", "Room", "Hall", "Plate", "Spring", "Modulated"}));
    // The switch opens on the type the lineup names, so the page starts with the same room in the
    // picture and in the text.
    EXPECT_EQ(character["live"]["opens"].toString(), "sprites/room-Plate.png");
    // The picture needs an entry for each room the switch offers. Comparing with the switch's own
    // list keeps the two in step when a room is added.
    EXPECT_EQ(keysOf(places["places"]["reverb"]["picture"]["byRoom"]), rooms);
    EXPECT_EQ(keysOf(places["look"]["references"]["reverb-mix"]), juce::StringArray({"min", "default", "max"}));
    // The amplifier and cabinet panels.
    const auto amp = places["places"]["amp"];
    for (const char* key : {"block", "device", "gain", "gainKnob", "smooth", "tones", "eqCurve", "loudnessTag"})
        EXPECT_TRUE(keysOf(amp).contains(key)) << key;
    EXPECT_EQ(amp["gain"]["param"].toString(), "preamp_gain");
    EXPECT_EQ(amp["smooth"]["param"].toString(), "preamp_smooth");
    ASSERT_GT(amp["tones"].size(), 0);
    for (const char* key : {"name", "marker", "anchorHz"})
        EXPECT_TRUE(keysOf(amp["tones"][0]).contains(key)) << key;
    const auto cab = places["places"]["cab"];
    EXPECT_EQ(keysOf(cab), juce::StringArray({"block", "ir", "hpf", "lpf", "trim", "picture"}));
    EXPECT_EQ(keysOf(cab["hpf"]["live"]["states"]), juce::StringArray({"off", "on"}));
    EXPECT_EQ(cab["lpf"]["live"]["states"]["on"].toString(), "sprites/switch-on-violet.png");
    const auto irs = keysOf(cab["ir"]["live"]["states"]);
    EXPECT_EQ(irs.size(), 10);
    EXPECT_EQ(keysOf(cab["picture"]["byIr"]), irs);
    // The cabinet picture depends on the file and on both filters, so each file has four variants:
    // neither filter, one of them, or both. Ten files make forty entries; the variant keys are
    // checked on the first file.
    EXPECT_EQ(keysOf(cab["picture"]["byIr"][juce::Identifier(irs[0])]),
              juce::StringArray({"none", "hpf", "lpf", "both"}));
    const auto catalog = places["lineup"]["cab"]["catalog"];
    ASSERT_EQ(catalog.size(), 10);
    // The index is stored in the entry because the catalog has an order of its own: the first
    // entry carries 21, so a position in the list cannot stand in for it.
    EXPECT_EQ(static_cast<int>(catalog[0]["index"]), 21);
    // The file name is built from the shown name through slug, so a cabinet called "4x12 V30
    // (Open)" would have sprites/ir-4x12-V30-Open.png. Two names with the same slug would share
    // one file.
    EXPECT_EQ(catalog[0]["sprite"].toString(),
              "sprites/ir-" + WebFaceplate::slug(catalog[0]["name"].toString()) + ".png");
    EXPECT_TRUE(folder.getChildFile(catalog[0]["sprite"].toString()).existsAsFile());

    // The patches are a list with a name in each entry. Only a few names are required here, so
    // further patches do not fail the test.
    juce::StringArray patches;
    for (const auto& patch : *places["posterPatches"].getArray())
        patches.add(patch["name"].toString());
    for (const char* name : {"delayTime", "delayField", "delayRepeats", "reverbDecay", "layoutStrip", "footer"})
        EXPECT_TRUE(patches.contains(name)) << name;
    EXPECT_EQ(keysOf(places["look"]["references"]["inColumn"]), juce::StringArray({"floor", "-12", "0"}));

    // Every sprite named in the records has its opaque box; the cabin is twice the stage.
    const auto sprites = places["sprites"];
    // The keys are paths relative to the export folder, so the same text finds the file on disk
    // and its box in the record.
    for (const auto& key : keysOf(sprites))
    {
        EXPECT_TRUE(folder.getChildFile(key).existsAsFile()) << key;
        EXPECT_EQ(keysOf(sprites[juce::Identifier(key)]), juce::StringArray({"x", "y", "w", "h"})) << key;
    }
    const auto cabin = juce::ImageFileFormat::loadFrom(folder.getChildFile("cabin.png"));
    EXPECT_EQ(cabin.getWidth(), 2 * (editor->getContentWidth() + 4));
    EXPECT_EQ(cabin.getHeight(), 2 * editor->baseHeight());
}

// An existing done.txt marks a finished export, and a second one must not mix its files with it.
// The refusal has to come before the first write: the old file must still be the only entry, with
// its old text. The second half shows that a missing folder is refused and not created.
TEST_F(ExportTest, AFolderThatHoldsADoneFileOrIsMissingGetsNothing)
{
    folder.getChildFile("done.txt").replaceWithText("old");
    WebFaceplate faceplate(*editor, folder);
    EXPECT_FALSE(faceplate.exportAll());
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
    EXPECT_EQ(folder.getChildFile("done.txt").loadFileAsString(), "old");

    WebFaceplate nowhere(*editor, folder.getChildFile("missing"));
    EXPECT_FALSE(nowhere.exportAll());
    EXPECT_FALSE(folder.getChildFile("missing").exists());
}

namespace
{
// The export over a two-channel device group ("Test Amp": Clean with Bass and Treble, Lead).
class GroupExportTest : public ExportTest
{
protected:
    // The base class has already built a processor and an editor by the time the library is
    // written, so both are built again over the new files. The old editor goes first because it
    // refers to the processor that is about to be replaced.
    GroupExportTest()
    {
        haveLibrary = test::writeAmpLibrary(folders.devicesFolder(), test::sharedModelsFolder());
        editor = nullptr;
        processor = std::make_unique<AmpProcessor>(guitarProduct);
        editor = std::make_unique<AmpEditor>(*processor);
        editor->setVisible(true);
    }
    // A skip in SetUp also keeps the test body from running, so the tests may take the library for
    // granted.
    void SetUp() override
    {
        if (! haveLibrary)
            GTEST_SKIP() << "no public models";
    }
    CapturedBlockPanel& panel() { return editor->getFaceplate().ampPanel(); }
    bool haveLibrary = false;
};
} // namespace

TEST_F(GroupExportTest, PostersDeviceLineupAndChannelRowOfTheGroup)
{
    // Devices are addressed by their index in the processor's list, which the test does not
    // assume: it looks the channel up by its shown name.
    int selected = -1;
    for (int i = 0; i < processor->capturedBlock().devices.size(); ++i)
        if (processor->capturedBlock().devices.getReference(i).shownName() == "Test Amp Clean")
            selected = i;
    panel().switchChannel(selected);
    ASSERT_EQ(panel().selectedDeviceIndex(), selected);
    ASSERT_NE(panel().channelGroupOf(selected), nullptr);
    // The group is copied, and the names below are taken now, because the export switches channels
    // while it works. The expected values then do not depend on what the panel does with its own
    // list.
    const auto group = std::make_unique<device::DeviceLibrary::List>(*panel().channelGroupOf(selected));
    ASSERT_EQ(group->packs.size(), 2);
    const juce::StringArray packs{panel().channelDisplayName(group->packs[0]),
                                  panel().channelDisplayName(group->packs[1])};
    const auto labels = group->labels;
    const auto groupName = group->name;
    // The gain is set after the channel switch, so that the switch cannot replace it, and differs
    // from the frozen 5.0 that the lineup must report.
    setReal("preamp_gain", 3.5f);
    const auto values = parameterValues();
    auto& state = processor->getParameterTree().state;
    const auto memory = state.getChildWithName("AmpChannels").toXmlString();

    WebFaceplate faceplate(*editor, folder);
    ASSERT_TRUE(faceplate.exportAll());
    EXPECT_EQ(parameterValues(), values);
    EXPECT_EQ(panel().selectedDeviceIndex(), selected);
    EXPECT_EQ(state.getChildWithName("AmpChannels").toXmlString(), memory) << "the posters' switches leave no trace";
    const auto places = juce::JSON::parse(folder.getChildFile("places.json"));
    const auto exists = [this](const juce::String& path) { return folder.getChildFile(path).existsAsFile(); };

    // One poster per channel, in the group's order, at scale 2 and 1.
    const auto posters = places["posters"];
    ASSERT_EQ(posters.size(), 2);
    // The position i ties the lists together: poster, pack name and label at the same place all
    // belong to the same channel of the group.
    for (int i = 0; i < 2; ++i)
    {
        const auto poster = posters[i];
        EXPECT_EQ(keysOf(poster), juce::StringArray({"pack", "key", "poster", "poster1x"}));
        EXPECT_EQ(poster["pack"].toString(), packs[i]);
        EXPECT_EQ(poster["key"].toString(), labels[i]);
        EXPECT_EQ(poster["poster"].toString(), "poster-" + WebFaceplate::slug(packs[i]) + ".png");
        const auto picture = juce::ImageFileFormat::loadFrom(folder.getChildFile(poster["poster"].toString()));
        EXPECT_EQ(picture.getWidth(), 2 * (editor->getContentWidth() + 4));
        EXPECT_TRUE(exists(poster["poster1x"].toString()));
    }

    const auto device = places["device"];
    EXPECT_EQ(keysOf(device), juce::StringArray({"name", "channels"}));
    EXPECT_EQ(device["name"].toString(), groupName);
    ASSERT_EQ(device["channels"].size(), 2);
    // These are the full shown names. The record holds them beside the shorter "key" and the
    // "pack" text, which come from the group's labels and the panel's display names.
    const juce::StringArray names{"Test Amp Clean", "Test Amp Lead"};
    for (int i = 0; i < 2; ++i)
    {
        const auto channel = device["channels"][i];
        EXPECT_EQ(keysOf(channel), juce::StringArray({"pack", "key", "toneType", "name", "device"}));
        EXPECT_EQ(channel["toneType"].toString(), "clean"); // "clean", and "high" which is no tone class
        EXPECT_EQ(channel["name"].toString(), names[i]);
        const auto sprite = channel["device"].toString();
        EXPECT_EQ(sprite, "sprites/device-" + WebFaceplate::slug(packs[i]) + ".png");
        EXPECT_TRUE(exists(sprite)) << sprite;
        // Being on disk is not enough: the sprite must also be listed with its box, under exactly
        // the path the channel record uses.
        EXPECT_TRUE(places["sprites"].hasProperty(juce::Identifier(sprite))) << sprite;
    }

    const auto lineup = places["lineup"];
    EXPECT_EQ(keysOf(lineup),
              juce::StringArray({"device", "channels", "memory", "reverb", "delay", "cab", "cuts", "turbo"}));
    EXPECT_EQ(lineup["device"].toString(), groupName);
    ASSERT_EQ(lineup["channels"].size(), 2);
    // The clean channel has the two tone controls Bass and Treble and the lead channel has none.
    // An empty list is a valid opening, so a reader must not count on a first tone.
    const std::size_t toneCounts[] = {2, 0};
    for (int i = 0; i < 2; ++i)
    {
        const auto channel = lineup["channels"][i];
        EXPECT_EQ(keysOf(channel), juce::StringArray({"pack", "key", "toneType", "opening"}));
        EXPECT_EQ(keysOf(channel["opening"]), juce::StringArray({"gain", "smooth", "tones"}));
        EXPECT_EQ(static_cast<double>(channel["opening"]["gain"]), 5.0); // the frozen gain
        EXPECT_TRUE(static_cast<bool>(channel["opening"]["smooth"]));
        EXPECT_EQ(static_cast<std::size_t>(channel["opening"]["tones"].size()), toneCounts[i]) << i;
    }
    juce::StringArray kept;
    for (const auto& id : *lineup["memory"]["keptPerChannel"].getArray())
        kept.add(id.toString());
    // The record has to repeat the panel's own list, ID for ID and in the same order, so a
    // parameter the panel starts to keep per channel must reach the export too.
    EXPECT_EQ(kept, panel().channelParameterIds());
    EXPECT_TRUE(kept.contains("preamp_gain"));

    // The channel row: a key per channel with its lit and unlit sprites; the selected one opens lit.
    const auto row = places["places"]["amp"]["channelRow"];
    EXPECT_EQ(keysOf(row), juce::StringArray({"x", "y", "w", "h", "keys", "live"}));
    EXPECT_TRUE(static_cast<bool>(row["live"]));
    ASSERT_EQ(row["keys"].size(), 2);
    for (int i = 0; i < 2; ++i)
    {
        const auto key = row["keys"][i];
        EXPECT_EQ(keysOf(key), juce::StringArray({"x", "y", "w", "h", "key", "pack", "lit", "unlit", "opens"}));
        EXPECT_EQ(key["key"].toString(), labels[i]);
        EXPECT_EQ(key["pack"].toString(), packs[i]);
        // The entries of packs are device indices, the same numbering as selected, so they can be
        // compared directly and just the selected channel's key opens lit.
        EXPECT_EQ(key["opens"].toString(), group->packs[i] == selected ? "lit" : "unlit");
        for (const char* state : {"lit", "unlit"})
            EXPECT_TRUE(exists(key[state].toString())) << key[state].toString();
        // The two sprites are compared byte by byte as files. If neither could be loaded, both
        // blocks would be empty and equal, and the check would fail as well.
        juce::MemoryBlock lit, unlit;
        folder.getChildFile(key["lit"].toString()).loadFileAsData(lit);
        folder.getChildFile(key["unlit"].toString()).loadFileAsData(unlit);
        EXPECT_NE(lit, unlit) << "a lit key looks lit";
    }

    // The tone knobs get their reference sprites, and the EQ curve its three.
    const auto references = places["look"]["references"];
    for (const char* tone : {"BASS", "TREBLE"})
        EXPECT_EQ(keysOf(references[tone]), juce::StringArray({"min", "default", "max"})) << tone;
    EXPECT_EQ(keysOf(references["eqCurve"]), juce::StringArray({"min", "mid", "max"}));
    EXPECT_EQ(places["places"]["amp"]["tones"].size(), 2);
    // Patch names need not be unique: the same name stands for each glyph that shows, so the
    // entries are counted here and not looked up by name.
    int glyphs = 0;
    for (const auto& patch : *places["posterPatches"].getArray())
        glyphs += patch["name"].toString() == "pictureGlyph" ? 1 : 0;
    EXPECT_EQ(glyphs, 2); // the page and expand tags: the half tag shows only on the WAVE page
}

namespace
{
// Sets the live shot's variables for one case and clears them again.
struct ShotVariables
{
    static constexpr const char* names[] = {"SELVANEAMP_LIVE_SHOT_PACK", "SELVANEAMP_LIVE_SHOT_GLYPHS",
                                            "SELVANEAMP_LIVE_SHOT_PICTURE"};
    // The order of the arguments matches the names array. An empty text sets the variable to empty
    // and does not remove it. The environment belongs to the whole process, so two of these
    // objects must not be alive at the same time.
    ShotVariables(const char* pack, const char* glyphs, const char* picture)
    {
        const char* values[] = {pack, glyphs, picture};
        for (std::size_t i = 0; i < std::size(names); ++i)
            ::setenv(names[i], values[i], 1);
    }
    // Clearing in the destructor also covers an assertion that leaves the test early, so later
    // tests do not inherit the values.
    ~ShotVariables()
    {
        for (const char* name : names)
            ::unsetenv(name);
    }
};

// The group fixture with a second device, "Twin", whose channels are labelled Clean and Crunch.
class ShotSetUpTest : public GroupExportTest
{
protected:
    // By now the base has written the first library and built an editor over it. Each channel of
    // the second device gets its own folder, "Twin Clean" and "Twin Crunch", holding a model and a
    // rig.json; the shared name "Twin" is what both have in common. Processor and editor are then
    // built once more to read the new folders.
    ShotSetUpTest()
    {
        // Without the models there is nothing to copy, and SetUp skips the test in that case.
        if (! haveLibrary)
            return;
        const auto models = test::sharedModelsFolder();
        for (const char* channel : {"Clean", "Crunch"})
        {
            const auto pack = folders.devicesFolder().getChildFile(juce::String("Twin ") + channel);
            test::writeBytes(pack.getChildFile("a.nam"),
                             models.getChildFile("lstm.nam").loadFileAsString().toStdString());
            test::writeBytes(pack.getChildFile("rig.json"),
                             test::rigJson("twin-" + juce::String(channel).toLowerCase().toStdString(), channel, "Twin",
                                           test::namChain("amp", juce::String(channel).toLowerCase().toStdString())));
        }
        editor = nullptr;
        processor = std::make_unique<AmpProcessor>(guitarProduct);
        editor = std::make_unique<AmpEditor>(*processor);
        editor->setVisible(true);
    }
    // Returns the index of the first device whose shown name or rig name equals the text, or -1.
    // Names are compared whole, so part of a name finds nothing. An index is good only for the
    // current processor, as another one may list its devices differently.
    int packNamed(const juce::String& name) const
    {
        const auto& devices = processor->capturedBlock().devices;
        for (int i = 0; i < devices.size(); ++i)
            if (devices.getReference(i).shownName() == name || devices.getReference(i).rigName == name)
                return i;
        return -1;
    }
};
} // namespace

// What the live shot sets before the riff plays: the channel a pack value names, the glyph flag,
// the picture page, and the gain, tones and delay mix it plays with.
TEST_F(ShotSetUpTest, PackGlyphsPictureAndTones)
{
    const int clean = packNamed("Test Amp Clean"), lead = packNamed("Test Amp Lead");
    const int twinClean = packNamed("Clean"), twinCrunch = packNamed("Crunch");
    ASSERT_TRUE(clean >= 0 && lead >= 0 && twinClean >= 0 && twinCrunch >= 0);
    const auto* twin = panel().channelGroupOf(twinClean);
    ASSERT_NE(twin, nullptr);
    ASSERT_EQ(twin->packs.size(), 2);
    const auto twinName = twin->name;

    // A pack value is a group's name followed by a channel's. An empty value looks for Crunch in
    // the group that is up and otherwise leaves the channel alone; a name that fits nothing does
    // the same and leaves a note in the folder. Only "1" turns the glyphs on. Blanks around a page
    // word do no harm, "  EQ " gives page 7, while an unknown or empty word ends on page 0, where
    // each case starts.
    const struct
    {
        juce::String pack;
        int from, selects;
        const char *glyphs, *picture;
        bool glyphsShown;
        int page;
        bool noPack;
    } cases[] = {
        {"Test Amp Test Amp Lead", clean, lead, "1", "wave", true, 4, false},
        {twinName + " Crunch", clean, twinCrunch, "0", "  EQ ", false, 7, false},
        {"", twinClean, twinCrunch, "", "Photo", false, 6, false}, // the group's Crunch
        {"", clean, clean, "1", "nonsense", true, 0, false},       // no Crunch: what was up
        {"No Such Amp", lead, lead, "", "", false, 0, true},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        const auto context = "case " + std::to_string(n);
        // All cases share one editor, so each puts the channel and the page back to a known start.
        // Otherwise a case would begin where the last one ended.
        panel().switchChannel(c.from);
        panel().setViz(0);
        // Each case has a folder of its own, so a no-pack.txt left by one cannot count for
        // another. The counter moves on here, after the context text was made, so "case 4" belongs
        // to "shot4".
        const auto shotFolder = folder.getChildFile("shot" + juce::String(n++));
        ASSERT_TRUE(shotFolder.createDirectory());
        // The variables are set before the shot is built and stay set until the end of this round,
        // so they cover both its constructor and setUpShot.
        ShotVariables variables(c.pack.toRawUTF8(), c.glyphs, c.picture);
        WebFaceplate shot(*editor, shotFolder);
        shot.setUpShot();

        EXPECT_EQ(panel().selectedDeviceIndex(), c.selects) << context;
        EXPECT_EQ(panel().glyphsShown(), c.glyphsShown) << context;
        EXPECT_EQ(panel().getViz(), c.page) << context;
        EXPECT_TRUE(panel().bodyOverlayShown()) << context;
        EXPECT_EQ(shotFolder.getChildFile("no-pack.txt").existsAsFile(), c.noPack) << context;
        if (c.noPack)
            EXPECT_EQ(shotFolder.getChildFile("no-pack.txt").loadFileAsString(),
                      "no channel named No Such Amp; played what was up\r\n");
    }

    // A group's name alone opens the channel its memory opens.
    panel().switchChannel(twinClean);
    const auto* group = panel().channelGroupOf(clean);
    ASSERT_NE(group, nullptr);
    // The expected channel is asked for before the shot runs, while the memory is as the shot will
    // find it. Starting from the other device means the shot has to change groups to get there.
    const int opens = panel().channelToOpen(*group);
    {
        ShotVariables variables("Test Amp", "", "");
        WebFaceplate shot(*editor, folder);
        shot.setUpShot();
    }
    EXPECT_EQ(panel().selectedDeviceIndex(), opens);

    // Clean's two tone knobs take the first two of the shot's three tone values.
    panel().switchChannel(clean);
    {
        // An empty pack value keeps Clean up, as its group has no Crunch, so the tone values land
        // on Clean's two knobs.
        ShotVariables variables("", "", "");
        WebFaceplate shot(*editor, folder);
        shot.setUpShot();
    }
    const auto normalised = [this](const char* id)
    { return processor->getParameterTree().getParameter(id)->getValue(); };
    const auto tones = panel().toneRecords();
    ASSERT_EQ(tones.size(), 2u);
    // The tones are compared as normalised values, 0.78 and 0.28 of the knob's travel, while gain
    // and mix are converted back to their own units first.
    EXPECT_FLOAT_EQ(processor->getParameterTree().getParameter(tones[0].paramId)->getValue(), 0.78f);
    EXPECT_FLOAT_EQ(processor->getParameterTree().getParameter(tones[1].paramId)->getValue(), 0.28f);
    auto* gain = processor->getParameterTree().getParameter("preamp_gain");
    EXPECT_FLOAT_EQ(gain->convertFrom0to1(normalised("preamp_gain")), 6.0f);
    auto* mix = processor->getParameterTree().getParameter("delay_mix");
    // The mix passes through the 0 to 1 range and back, which can cost a little float precision,
    // so it gets a small tolerance.
    EXPECT_NEAR(mix->convertFrom0to1(normalised("delay_mix")), 22.0f, 1e-4f);
    EXPECT_TRUE(prefs::showSpectra(guitarProduct).load());
}
