/*
 * Runs the preset functions from end to end on real files: presets are saved, loaded, stepped
 * through, reverted and deleted, with menu ids passed in as if they had been picked. The tests
 * compare what has to stay in step: the in_trim parameter, the name and kind the chrome shows, the
 * workspace's undo steps and the files in the store. Warnings and replace questions are collected
 * in lists, so a test can read them and give the answer itself.
 */
#include "TopBarTestSupport.h"
#include "panel/topbar/PresetMenu.h"

using namespace selvaneamp;
using namespace selvaneamp::test;
namespace presetmenu = vantrel::appkit::presetmenu;

namespace
{
class ChromePresetTest : public ChromeTest
{
protected:
    // Presets "a", "b" and "c" whose in_trim is 1, 2 and 3 dB; the live state back at 0.
    void threePresets()
    {
        for (int i = 1; i <= 3; ++i)
        {
            setPlain("in_trim", static_cast<float>(i));
            // The save takes the processor's present state, so the value is set first; i = 1 gives
            // the name a.
            savePresetOf(*processor, juce::String::charToString(static_cast<juce::juce_wchar>('a' + i - 1)));
        }
        setPlain("in_trim", 0.0f);
        settleLive();
        // The files were written past the chrome's own save, so it has to look again before it
        // knows them.
        chrome->refresh();
    }
    void typeIntoPrompt(const juce::String& text)
    {
        auto* prompt = chrome->getPrompt();
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_NE(prompt, nullptr);
        prompt->getTextEditor("v")->setText(text);
        // The modal result is delivered later, through the message queue, so the wait below runs
        // until the prompt is gone, up to its limit.
        prompt->exitModalState(1);
        pumpMessagesUntil([this] { return chrome->getPrompt() == nullptr; }, 2000);
    }
};
} // namespace

TEST_F(ChromePresetTest, LoadingMakesOneStepOfTheRegisterAndAFileOfAnotherKindChangesNothing)
{
    setPlain("in_trim", 5.0f);
    savePresetOf(*processor, "Loud");
    // Back to 0 after the save, so the 5 seen below can only come from the load.
    setPlain("in_trim", 0.0f);
    settleLive();

    chrome->loadPreset("Loud");
    EXPECT_FLOAT_EQ(plain("in_trim"), 5.0f);
    EXPECT_EQ(chrome->getPresetKind(), presetmenu::userPreset);
    EXPECT_EQ(chrome->getPresetName(), "Loud");
    // However many parameters a load writes, it must be one undo step. An assert, because back()
    // on an empty list is undefined.
    ASSERT_EQ(workspace().currentHistory().undoSteps.size(), 1u);
    EXPECT_EQ(workspace().currentHistory().undoSteps.back().label, "Load Loud");
    EXPECT_EQ(workspace().currentHistory().undoSteps.back().kind, Workspace::storedSnapshot);
    EXPECT_FALSE(chrome->presetModified());
    EXPECT_TRUE(warnings.empty());

    const auto folder = presetsFolder();
    // A complete preset of this amp with only its chain changed, so nothing but the kind can be
    // the reason for the refusal.
    auto bass = processor->presetState();
    bass.setProperty("chain", "bass", nullptr);
    folder.getChildFile("Bass.selvaneamp").replaceWithText(bass.toXmlString());
    // Three ways to fail: sound XML with another root, the right root with an unknown parameter,
    // and no XML at all. Gone, in the table below, has no file.
    folder.getChildFile("Host.selvaneamp").replaceWithText("<Workspace><Live><state/></Live></Workspace>");
    folder.getChildFile("Strange.selvaneamp").replaceWithText("<state><PARAM id=\"no_such\" value=\"1\"/></state>");
    folder.getChildFile("Text.selvaneamp").replaceWithText("just words");
    const struct
    {
        const char* name;
        const char* says;
    } refusals[] = {{"Bass", "This preset is another amp's: a bass amp's."},
                    {"Host", "holds no settings of this amp"},
                    {"Strange", "holds no settings of this amp"},
                    {"Text", "not a preset file"},
                    {"Gone", "gone"}};
    for (const auto& r : refusals)
    {
        warnings.clear();
        // The counter shows more than the parameter does: a refused load must not touch the
        // workspace in any way it counts.
        const auto counter = workspace().getChangeCounter();
        chrome->loadPreset(r.name);
        ASSERT_EQ(warnings.size(), 1u) << r.name;
        EXPECT_TRUE(warnings[0].startsWith(juce::String("Not loaded|") + r.name)) << warnings[0];
        EXPECT_TRUE(warnings[0].contains(r.says)) << warnings[0];
        EXPECT_EQ(chrome->getPresetName(), "Loud") << r.name;
        EXPECT_EQ(workspace().getChangeCounter(), counter) << r.name;
        EXPECT_FLOAT_EQ(plain("in_trim"), 5.0f) << r.name;
    }
}

TEST_F(ChromePresetTest, ABusyWorkspaceTakesNoPresetButTheNameStillChanges)
{
    setPlain("in_trim", 3.0f);
    savePresetOf(*processor, "Three");
    setPlain("in_trim", 0.0f);
    settleLive();
    {
        // Busy until the closing brace, so only the load falls inside. It makes no undo step and
        // leaves in_trim at 0.
        Workspace::BusyScope busy(workspace());
        chrome->loadPreset("Three");
    }
    EXPECT_FLOAT_EQ(plain("in_trim"), 0.0f);
    EXPECT_TRUE(workspace().currentHistory().undoSteps.empty());
    EXPECT_EQ(chrome->getPresetName(), "Three");
}

TEST_F(ChromePresetTest, DeleteRevertAndSaveKeepNameModifiedMarkAndFilesInStep)
{
    threePresets();
    chrome->loadPreset("b");
    setPlain("in_trim", 9.0f);
    settleLive();
    EXPECT_TRUE(chrome->presetModified());
    EXPECT_TRUE(chrome->getPresetCell().model.modified) << "the cell's dot follows the workspace";

    // Revert goes back to the preset's stored value: b was saved with 2, so the 9 is dropped.
    chrome->handlePresetMenuResult(presetmenu::kRevertId);
    EXPECT_FLOAT_EQ(plain("in_trim"), 2.0f);
    EXPECT_FALSE(chrome->presetModified());

    setPlain("in_trim", 7.0f);
    settleLive();
    chrome->handlePresetMenuResult(presetmenu::kSaveId);
    EXPECT_FALSE(chrome->presetModified());
    EXPECT_TRUE(replaceAsked.empty()) << "saving over the current preset asks nothing";
    // A second processor and chrome read the preset, so the 7 has to come from the file and not
    // from what the first pair holds in memory.
    AmpProcessor fresh(guitarProduct);
    auto other = makeChrome(fresh);
    other->loadPreset("b");
    // getValue() is normalised to 0..1, so it is turned back into dB before it is compared.
    EXPECT_FLOAT_EQ(fresh.getParameterTree().getParameter("in_trim")->convertFrom0to1(
                        fresh.getParameterTree().getParameter("in_trim")->getValue()),
                    7.0f);

    chrome->handlePresetMenuResult(presetmenu::kDeleteId);
    EXPECT_FALSE(chrome->getPresetStore().fileFor("b").exists());
    EXPECT_EQ(chrome->getPresetName(), "Default");
    EXPECT_EQ(chrome->getPresetKind(), presetmenu::defaultPreset);
    EXPECT_FLOAT_EQ(plain("in_trim"), 7.0f) << "deleting leaves the sound";
    EXPECT_EQ(chrome->getPresetStore().list(), juce::StringArray({"a", "c"}));

    // The same menu id as before, but with b gone the current preset is Default, so the parameters
    // are reset and the undo step has its own label.
    chrome->handlePresetMenuResult(presetmenu::kRevertId);
    EXPECT_FLOAT_EQ(plain("in_trim"), 0.0f) << "revert of Default resets";
    EXPECT_EQ(workspace().currentHistory().undoSteps.back().label, "Reset to default");
}

TEST_F(ChromePresetTest, SaveAsTakesTheLegalNameAndAsksBeforeReplacingAnotherPreset)
{
    threePresets();
    chrome->savePreset(false);
    ASSERT_NE(chrome->getPrompt(), nullptr) << "Default is no user preset: Save asks for a name";
    EXPECT_EQ(chrome->getPrompt()->getTextEditorContents("v"), "Default");
    typeIntoPrompt("  AC/DC: live?  ");
    // The chrome must show the name as stored, not as typed. The blanks around the text are left
    // out here, so they must not change the result.
    const auto legal = PresetStore::storedName("AC/DC: live?");
    EXPECT_EQ(chrome->getPresetName(), legal);
    EXPECT_EQ(chrome->getPresetKind(), presetmenu::userPreset);
    EXPECT_TRUE(chrome->getPresetStore().list().contains(legal));
    const auto menu = listMenu(chrome->buildPresetMenu());
    // User items are numbered from 100000 by their place in the list, so 100001 means the new name
    // sorts second, between a and b.
    EXPECT_TRUE(menu.contains("  100001 " + legal + " on")) << menu.joinIntoString("\n");

    setPlain("in_trim", 11.0f);
    chrome->savePreset(true);
    // The name a belongs to another preset, so the save stops at a question; pendingReplace()
    // below gives the answer that lets it go on.
    typeIntoPrompt("a");
    ASSERT_EQ(replaceAsked, std::vector<juce::String>{"a"});
    EXPECT_EQ(chrome->getPresetName(), legal) << "nothing written before the answer";
    pendingReplace();
    EXPECT_EQ(chrome->getPresetName(), "a");
    EXPECT_FALSE(chrome->presetModified());
    // c is loaded in between, so the 11 must come back from a's file.
    chrome->loadPreset("c");
    chrome->loadPreset("a");
    EXPECT_FLOAT_EQ(plain("in_trim"), 11.0f);

    chrome->savePreset(true);
    typeIntoPrompt("   ");
    EXPECT_EQ(chrome->getPresetName(), "a") << "an empty name does nothing";
}

TEST_F(ChromePresetTest, StepsWrapAndAnUnlistedPresetStepsToDefault)
{
    threePresets();
    auto& cell = chrome->getPresetCell();
    // Default, a, b and c form a ring, so forward from c and back from a both reach Default. Each
    // row goes on from where the row before ended.
    const struct
    {
        bool forward;
        const char* name;
        float trim;
    } walk[] = {{true, "a", 1},  {true, "b", 2},  {true, "c", 3},  {true, "Default", 0},
                {false, "c", 3}, {false, "b", 2}, {false, "a", 1}, {false, "Default", 0}};
    for (const auto& w : walk)
    {
        (w.forward ? cell.next : cell.previous).triggerClick();
        // triggerClick() only posts the click, so nothing has happened until the messages are
        // pumped.
        pumpPendingMessages();
        EXPECT_EQ(chrome->getPresetName(), w.name);
        EXPECT_FLOAT_EQ(plain("in_trim"), w.trim) << w.name;
    }
    chrome->loadPreset("b");
    // The chrome still has b as its current preset, but the refreshed list has no place for it to
    // step from. Before the deletion, this step would have led to a.
    chrome->getPresetStore().fileFor("b").deleteFile();
    chrome->refresh();
    cell.previous.triggerClick();
    pumpPendingMessages();
    EXPECT_EQ(chrome->getPresetName(), "Default");
}

TEST_F(ChromePresetTest, TheMenuOffersSaveOnlyForAListedUserPreset)
{
    const auto text = [this] { return listMenu(chrome->buildPresetMenu()).joinIntoString("\n"); };
    // The whole menu for an untouched Default, with ids in front. A trailing off marks an item
    // that cannot be picked, and on marks the current choice.
    EXPECT_EQ(text(), juce::StringArray({"1 Default on", "-", "# Factory", "-1 (none yet) off", "-", "> 0 User",
                                         "  -1 (none saved yet) off", "-", "5 Revert to \"Default\" off", "6 Save off",
                                         "2 Save as...", "3 Delete \"Default\" off", "4 Show the presets folder"})
                          .joinIntoString("\n"));
    threePresets();
    chrome->loadPreset("c");
    // A user preset with a change: Revert, Save and Delete must now be listed without their off.
    setPlain("in_trim", -4.0f);
    settleLive();
    const auto menu = listMenu(chrome->buildPresetMenu());
    for (const char* line : {"> 0 User on", "  100002 c on", "5 Revert to \"c\"", "6 Save", "3 Delete \"c\""})
        EXPECT_TRUE(menu.contains(line)) << line << "\n" << menu.joinIntoString("\n");

    chrome->handlePresetMenuResult(presetmenu::kUserBase + 0);
    EXPECT_EQ(chrome->getPresetName(), "a");
    // With three presets the last valid id is kUserBase + 2. No factory presets exist here, and 0
    // is what JUCE returns for a menu closed without a choice.
    chrome->handlePresetMenuResult(presetmenu::kUserBase + 7);
    chrome->handlePresetMenuResult(presetmenu::kFactoryBase);
    chrome->handlePresetMenuResult(0);
    EXPECT_EQ(chrome->getPresetName(), "a") << "out of range, factory and dismissed do nothing";
}
