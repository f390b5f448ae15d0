/*
 * Checks a fixed table of 31 IR rows, the loading of their files through a per-project allow list,
 * and the list kept for each project id. The table tests need no disk. The fixture tests work in a
 * temporary factory folder: they write small WAV files and an allow list, load, and compare every
 * row with what the list named. Loading goes through loadFactoryIrs where each call must look at
 * the disk afresh, and through factoryIrs where one result per id must be shared.
 */
#include "foundation/BuiltInIrs.h"

#include "foundation/ProductFolders.h"
#include "foundation/WavEncoder.h"

#include "support/TempUserFolders.h"

#include <gtest/gtest.h>
#include <set>
#include <thread>

using namespace selvaneamp::device;

namespace
{
// A factory folder below a temporary machine-wide root, with small generated IRs.
class FactoryFolder : public ::testing::Test
{
protected:
    // The root is redirected before factoryFolder is asked, so that the path it returns lies below
    // the temporary root.
    void SetUp() override
    {
        root = selvaneamp::test::makeTempFolder("factory-");
        ASSERT_TRUE(root.createDirectory());
        selvaneamp::folders::setCommonDataRootForTesting(root);
        // A fresh id for each test, from 0 to 2^30 - 1, because factoryIrs keeps its list per id
        // for as long as the process runs.
        projectId = "IrTest" + juce::String(juce::Random::getSystemRandom().nextInt(1 << 30));
        factory = selvaneamp::folders::factoryFolder(projectId);
    }

    void TearDown() override
    {
        // The override is dropped first, so that it does not go on naming a folder that is deleted
        // on the next line.
        selvaneamp::folders::setCommonDataRootForTesting({});
        root.deleteRecursively();
    }

    // The list is named after the project id. Each call replaces the whole text, so nothing from
    // an earlier case stays listed.
    void writeAllowList(const juce::String& text)
    {
        const auto file = factory.getChildFile("sets/" + projectId + ".txt");
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        ASSERT_TRUE(file.replaceWithText(text));
    }

    // Every row's file, each with its row index as first sample so rows can be told apart.
    void writeAllIrs()
    {
        for (std::size_t row = 0; row < builtInIrs.size(); ++row)
        {
            // Dividing by 64 keeps the 31 first samples distinct, exact in 24 bits and below full
            // scale: row 29 gives 0.453125.
            const auto bytes = encodeWav24({static_cast<float>(row) / 64.0f, 0.25f, -0.25f});
            const auto file = factory.getChildFile(relativePath(builtInIrs[row]));
            ASSERT_TRUE(file.getParentDirectory().createDirectory());
            ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
        }
    }

    juce::File root, factory;
    juce::String projectId;
};

// Copies the bytes, so the result can still be compared after the source has changed.
juce::MemoryBlock bytesOf(const FactoryIr& ir)
{
    return juce::MemoryBlock(ir.data, static_cast<std::size_t>(ir.size));
}

juce::MemoryBlock bytesOf(const juce::File& file)
{
    juce::MemoryBlock block;
    // A file that cannot be read leaves the block empty, so comparing it with loaded data fails.
    file.loadFileAsData(block);
    return block;
}
} // namespace

TEST(BuiltInIrTable, RowsAndNames)
{
    // An ASSERT, because the lines below index up to row 30.
    ASSERT_EQ(builtInIrs.size(), 31u);
    EXPECT_EQ(relativePath(builtInIrs[0]), "IRs/Other/01-cookie-monster.wav");
    EXPECT_EQ(relativePath(builtInIrs[20]), "IRs/Other/21-kill-dill.wav");
    // File numbers do not follow from the row: these ten rows run from 02 to 12 with one number
    // left out, so row 21 is 02 and row 29 is 11.
    EXPECT_EQ(relativePath(builtInIrs[21]), "IRs/Orange PPC212V/02-dark-matter.wav");
    EXPECT_EQ(relativePath(builtInIrs[30]), "IRs/Orange PPC212V/12-pulsar-beam.wav");

    std::set<juce::String> names, paths;
    for (std::size_t row = 0; row < builtInIrs.size(); ++row)
    {
        EXPECT_STREQ(builtInIrs[row].category, row < 21 ? "Other" : "Orange PPC212V");
        names.insert(builtInIrs[row].name);
        paths.insert(relativePath(builtInIrs[row]));
    }
    // A set drops duplicates, so full size means that no two rows share a name or a path.
    EXPECT_EQ(names.size(), 31u);
    EXPECT_EQ(paths.size(), 31u);

    const auto& list = builtInIrNames();
    ASSERT_EQ(list.size(), 31);
    EXPECT_EQ(list[29], "RED GIANT");
    for (int row = 0; row < list.size(); ++row)
        EXPECT_EQ(list[row], builtInIrs[static_cast<std::size_t>(row)].name);
}

TEST(BuiltInIrTable, NamesAreOneListForAllThreads)
{
    // A slot stays null unless its thread has read the right name, so a list seen half built fails
    // the comparison below. Each thread writes just its own slot, and the slots are read after the
    // joins.
    std::vector<const juce::StringArray*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back(
            [t, &seen]
            {
                for (int i = 0; i < 200; ++i)
                    if (builtInIrNames()[29] == "RED GIANT")
                        seen[t] = &builtInIrNames();
            });
    for (auto& th : threads)
        th.join();
    for (const auto* list : seen)
        EXPECT_EQ(list, &builtInIrNames());
}

TEST_F(FactoryFolder, AllowListDecidesWhatLoads)
{
    // With all files on disk, a row without data can only be the work of the allow list.
    writeAllIrs();
    const struct
    {
        const char* allowList; // nullptr: no file
        std::set<int> loaded;
        // A list that is absent or names nothing marks every row as allowed, yet loads no data.
        // The flag and the data are therefore checked apart.
        bool allAllowed;
    } cases[] = {
        {nullptr, {}, true},
        {"# only comments\n\n   \n", {}, true},
        {"IRs/Other/01-cookie-monster.wav\n", {0}, false},
        {"  IRs/Other/01-cookie-monster.wav  \r\n# IRs/Other/02-darth-genocider.wav\nIRs/Orange "
         "PPC212V/11-red-giant.wav",
         {0, 29},
         false},
        {"irs/other/01-cookie-monster.wav\n", {}, false}, // case-sensitive
    };
    for (const auto& c : cases)
    {
        // Removes the folder of lists too, so the case holds wherever it stands in the table.
        if (c.allowList == nullptr)
            factory.getChildFile("sets").deleteRecursively();
        else
            writeAllowList(c.allowList);
        const auto loaded = loadFactoryIrs(factory, projectId);
        ASSERT_EQ(loaded.size(), builtInIrs.size());
        for (std::size_t row = 0; row < loaded.size(); ++row)
        {
            const auto& ir = loaded[row];
            const bool expectLoaded = c.loaded.count(static_cast<int>(row)) != 0;
            EXPECT_STREQ(ir.category, builtInIrs[row].category);
            EXPECT_EQ(ir.allowed, (c.allAllowed || expectLoaded) ? 1 : 0) << row;
            EXPECT_EQ(ir.data != nullptr, expectLoaded) << row;
            if (expectLoaded)
            {
                EXPECT_EQ(ir.name, builtInIrs[row].file);
                EXPECT_EQ(bytesOf(ir), bytesOf(factory.getChildFile(relativePath(builtInIrs[row]))));
                // The data pointer points into the block that the owner holds, so the bytes live
                // as long as an owner does.
                EXPECT_EQ(ir.owner->getData(), ir.data);
            }
            else
            {
                EXPECT_TRUE(ir.name.isEmpty());
                EXPECT_EQ(ir.size, 0u);
                EXPECT_EQ(ir.owner, nullptr);
            }
        }
    }
}

TEST_F(FactoryFolder, ListedButMissingOrEmptyFilesStayWithoutData)
{
    writeAllowList("IRs/Other/01-cookie-monster.wav\nIRs/Other/02-darth-genocider.wav\n");
    // Row 1 gets a file of zero bytes and row 0 none at all. Both stay allowed, since that flag
    // follows the list and not the disk.
    const auto empty = factory.getChildFile(relativePath(builtInIrs[1]));
    ASSERT_TRUE(empty.getParentDirectory().createDirectory());
    ASSERT_TRUE(empty.create());
    const auto loaded = loadFactoryIrs(factory, projectId);
    EXPECT_EQ(loaded[0].data, nullptr); // no file
    EXPECT_EQ(loaded[1].data, nullptr); // zero bytes
    EXPECT_EQ(loaded[0].allowed, 1);
    EXPECT_EQ(loaded[1].allowed, 1);
    EXPECT_EQ(loaded[2].allowed, 0);
}

TEST_F(FactoryFolder, ProductListLoadsOncePerId)
{
    writeAllIrs();
    writeAllowList("IRs/Orange PPC212V/11-red-giant.wav\n");

    std::vector<const std::vector<FactoryIr>*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // Eight first requests for the same id at once must all end up with one list.
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([t, &seen, this] { seen[t] = &factoryIrs(projectId); });
    for (auto& th : threads)
        th.join();
    for (const auto* list : seen)
        EXPECT_EQ(list, seen.front());

    const auto& first = *seen.front();
    // An ASSERT, since the snapshot below reads through this pointer.
    ASSERT_NE(first[29].data, nullptr);
    const auto before = bytesOf(first[29]);

    // Later requests do not go back to the disk, and copies share the bytes.
    factory.deleteRecursively();
    const auto& again = factoryIrs(projectId);
    EXPECT_EQ(&again, &first);
    const FactoryIr copy = again[29];
    EXPECT_EQ(copy.data, first[29].data);
    EXPECT_EQ(bytesOf(copy), before);
    EXPECT_EQ(factoryIrs(projectId + "-other")[29].data, nullptr); // another id, another list
}
