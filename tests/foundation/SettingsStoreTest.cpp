/*
 * Tests the JSON settings store: file location and format, recovery from damaged files, and
 * locking between threads and processes. A write changes one key but rewrites the whole file, so
 * writers that overlap without a lock would drop each other's keys; several tests count or look up
 * the keys to detect that. The fixture offers a private store below a temporary folder and access
 * to registry stores, and remembers their files for cleanup. The tests across processes drive a
 * helper program, which either writes numbered keys or holds a lock for a given time.
 */
#include "foundation/SettingsStore.h"

#include "support/StoreLocks.h"
#include "support/TempUserFolders.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using vantrel::appkit::SettingsStore;

namespace
{
const juce::File kPeer{SELVANE_SETTINGS_PEER};

class SettingsStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first so that registry stores resolve to the test's user folder.
        selvaneamp::test::redirectUserFolders();
        folder = selvaneamp::test::makeTempFolder("settings-");
        ASSERT_TRUE(folder.createDirectory());
    }

    void TearDown() override
    {
        // Locks are named after the settings file's path, so each file used is recorded and its
        // lock removed by that path.
        for (const auto& file : usedFiles)
            selvaneamp::test::removeSettingsLock(file);
        folder.deleteRecursively();
    }

    // A store of its own below the test folder, as the registry would build it.
    SettingsStore& store()
    {
        // Built on first use without any locking, so a test that shares the store between threads
        // must call this once before starting them.
        if (own == nullptr)
        {
            own = std::make_unique<SettingsStore>("Vashmoor", "Amps/Test Amp", folder);
            usedFiles.add(own->file());
        }
        return *own;
    }

    juce::var fileObject() { return juce::JSON::parse(store().file().loadFileAsString()); }

    // A store of the registry, its lock file removed after the test.
    const SettingsStore& registered(const juce::String& projectId)
    {
        const auto& store = SettingsStore::forProduct(projectId);
        // Tests may ask for the same id more than once; the file is listed a single time.
        usedFiles.addIfNotAlreadyThere(store.file());
        return store;
    }

    juce::File folder;
    std::unique_ptr<SettingsStore> own;
    juce::Array<juce::File> usedFiles;
};

bool startPeer(juce::ChildProcess& child, const juce::StringArray& args)
{
    juce::StringArray command{kPeer.getFullPathName()};
    command.addArray(args);
    // The flags of 0 leave the child's output uncaptured, so it cannot stall on a full pipe that
    // nobody reads.
    return child.start(command, 0);
}
} // namespace

TEST_F(SettingsStoreTest, FileLivesInMakerAndProductFolders)
{
    EXPECT_EQ(store().file(), folder.getChildFile("Vashmoor/Amps/Test Amp/settings.json"));

    const auto appData = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
    ASSERT_TRUE(appData.isAChildOf(selvaneamp::test::redirectUserFolders()));
    const auto& product = registered("SelvaneAmp");
    // The registry must hand out one object per id, whether asked with a literal or a
    // juce::String.
    EXPECT_EQ(&product, &SettingsStore::forProduct(juce::String("SelvaneAmp")));
    EXPECT_EQ(product.file(), appData.getChildFile("Vashmoor/Amps/Guitar Amp/settings.json"));
    EXPECT_EQ(registered("NoSuchAmp").file(), appData.getChildFile("Vashmoor/Amps/NoSuchAmp/settings.json"));
}

TEST_F(SettingsStoreTest, WritesWholeFileWithPlainLineEnds)
{
    EXPECT_EQ(store().get("tuner_floor_db", -60), juce::var(-60)); // no file yet
    ASSERT_TRUE(store().set("tuner_floor_db", -70));
    ASSERT_TRUE(store().set("ratio", 0.1));
    ASSERT_TRUE(store().set("name", "Crunch"));
    ASSERT_TRUE(store().set("tuner_floor_db", -50)); // overwritten in place

    EXPECT_EQ(store().get("tuner_floor_db", 0), juce::var(-50));
    EXPECT_EQ(store().get("name", ""), juce::var("Crunch"));
    EXPECT_EQ(store().get("missing", true), juce::var(true));

    const auto text = store().file().loadFileAsString();
    EXPECT_FALSE(text.containsChar('\r'));
    // The number must be written as 0.1, without extra digits; the comma depends on whether
    // another key follows.
    EXPECT_TRUE(text.contains("\"ratio\": 0.1\n") || text.contains("\"ratio\": 0.1,\n")) << text;
    EXPECT_LT(text.indexOf("tuner_floor_db"), text.indexOf("ratio")); // key order kept
    // Only the settings file may remain, so a write leaves no temporary file beside it.
    EXPECT_EQ(store().file().getParentDirectory().findChildFiles(juce::File::findFiles, false).size(), 1);
}

TEST_F(SettingsStoreTest, DamagedFileReadsAsFallbackAndIsReplacedWhole)
{
    // The samples cover an array, plain text, an object cut off inside a key, an empty file and a
    // bare number. The array and the number are valid JSON, so parsing alone is not enough: the
    // top level must be an object.
    const char* damaged[] = {"[1, 2, 3]", "not json at all", "{\"tuner_display\": 2, \"show_spec", "", "42"};
    for (const char* text : damaged)
    {
        // In the first round nothing has been written yet, so the folder has to be made here.
        ASSERT_TRUE(store().file().getParentDirectory().createDirectory());
        ASSERT_TRUE(store().file().replaceWithText(text));
        EXPECT_EQ(store().get("tuner_display", 7), juce::var(7)) << text;
        EXPECT_EQ(store().get("show_spec", 7), juce::var(7)) << text;

        ASSERT_TRUE(store().set("show_spectra", false)) << text;
        const auto object = fileObject();
        ASSERT_TRUE(object.isObject()) << text;
        // Exactly one key shows that nothing was salvaged from the damaged text.
        EXPECT_EQ(object.getDynamicObject()->getProperties().size(), 1) << text;
        EXPECT_EQ(object["show_spectra"], juce::var(false)) << text;
    }
}

TEST_F(SettingsStoreTest, LockNameIgnoresLetterCase)
{
    // Expected value: h = h * 101 + code point over "/tmp/a/settings.json", 64-bit wrap (python).
    EXPECT_EQ(SettingsStore::lockNameFor(juce::File("/tmp/a/settings.json")), "vantrel.settings.2f391c4672c8bdc");
    EXPECT_EQ(SettingsStore::lockNameFor(juce::File("/TMP/A/Settings.JSON")), "vantrel.settings.2f391c4672c8bdc");
    EXPECT_NE(SettingsStore::lockNameFor(juce::File("/tmp/b/settings.json")), "vantrel.settings.2f391c4672c8bdc");
    // The name the plug-in host tests clean up after.
    EXPECT_EQ(selvaneamp::test::storeLockName("settings", juce::File("/TMP/A/Settings.JSON")),
              "vantrel.settings.2f391c4672c8bdc");
}

TEST_F(SettingsStoreTest, TwoProcessesWritingAtOnceBothSurvive)
{
    ASSERT_TRUE(kPeer.existsAsFile());
    constexpr int kKeysEach = 100;
    // A random id gives both peers a settings file that no earlier run has filled.
    const juce::String id = "PeerAmp" + juce::String(juce::Random::getSystemRandom().nextInt(1 << 30));
    juce::ChildProcess first, second;
    ASSERT_TRUE(startPeer(first, {"write", id, "a", juce::String(kKeysEach)}));
    // The prefixes keep the keys apart: a0 to a99 and b0 to b99 make 200 in one file.
    ASSERT_TRUE(startPeer(second, {"write", id, "b", juce::String(kKeysEach)}));
    ASSERT_TRUE(first.waitForProcessToFinish(30000));
    ASSERT_TRUE(second.waitForProcessToFinish(30000));
    EXPECT_EQ(first.getExitCode(), 0u);
    EXPECT_EQ(second.getExitCode(), 0u);

    // Looked up only after both peers have finished, so it reads their final result. The fallback
    // of -1 cannot be mistaken for a stored value, which runs from 0 to 99.
    const auto& shared = registered(id);
    juce::StringArray lost;
    for (int i = 0; i < kKeysEach; ++i)
        for (const char* prefix : {"a", "b"})
            if (shared.get(juce::Identifier(prefix + juce::String(i)), -1) != juce::var(i))
                lost.add(prefix + juce::String(i));
    EXPECT_TRUE(lost.isEmpty()) << lost.joinIntoString(" ");
    shared.file().getParentDirectory().deleteRecursively();
}

TEST_F(SettingsStoreTest, ThreadsWritingAtOnceAllSurvive)
{
    // The inter-process lock does not exclude threads of one process; the critical section must.
    constexpr int kThreads = 4, kKeysEach = 25;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    auto& shared = store();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&shared, t, &failures]
            {
                for (int i = 0; i < kKeysEach; ++i)
                    if (! shared.set(juce::Identifier("t" + juce::String(t) + "_" + juce::String(i)), i))
                        ++failures;
            });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    // A lost update would leave fewer than 4 * 25 = 100 keys even though each set reported
    // success.
    EXPECT_EQ(fileObject().getDynamicObject()->getProperties().size(), kThreads * kKeysEach);
}

TEST_F(SettingsStoreTest, LockHeldElsewhereFailsWriteButNotRead)
{
    ASSERT_TRUE(kPeer.existsAsFile());
    ASSERT_TRUE(store().set("tuner_reference_hz", 442));

    const auto marker = folder.getChildFile("held");
    juce::ChildProcess holder;
    ASSERT_TRUE(
        startPeer(holder, {"hold", SettingsStore::lockNameFor(store().file()), "3000", marker.getFullPathName()}));
    // The marker tells that the peer has the lock; without this wait, of up to 500 * 5 ms = 2.5 s,
    // the write below could get in first.
    for (int i = 0; i < 500 && ! marker.exists(); ++i)
        juce::Thread::sleep(5);
    ASSERT_TRUE(marker.exists());

    // A read and a write at once: both give up on the locks after about 2 s, well before
    // the holder lets go; the read still returns the stored value.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    juce::var read;
    double readTook = 0.0;
    std::thread reader(
        [&]
        {
            read = store().get("tuner_reference_hz", 440);
            readTook = juce::Time::getMillisecondCounterHiRes() - start;
        });
    const bool written = store().set("tuner_reference_hz", 444);
    const auto writeTook = juce::Time::getMillisecondCounterHiRes() - start;
    reader.join();

    // The lower limit shows that the write waited for the lock instead of failing at once. The
    // upper limits show that the two waits overlap: if one queued behind the other, the later
    // would need about 4 s, beyond 2.9 s.
    EXPECT_FALSE(written);
    EXPECT_GT(writeTook, 1800.0);
    EXPECT_LT(writeTook, 2900.0);
    EXPECT_EQ(read, juce::var(442));
    EXPECT_LT(readTook, 2900.0);

    ASSERT_TRUE(holder.waitForProcessToFinish(10000));
    EXPECT_EQ(holder.getExitCode(), 0u);
    // The failed write must leave the store usable, so the same call succeeds once the lock is
    // free.
    EXPECT_TRUE(store().set("tuner_reference_hz", 444));
    EXPECT_EQ(store().get("tuner_reference_hz", 440), juce::var(444));
}
