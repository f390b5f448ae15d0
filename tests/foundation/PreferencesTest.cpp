/*
 * Checks the cached preference getters against the per-product settings store: what a stored value
 * reads back as, when a cell is loaded and what changes it afterwards. The table test writes
 * through the store first and calls the getter second, because a product's first read fills its
 * cell and later changes to the file go unseen. For that reason each case gets a fresh product
 * from TestProducts, which also deletes the settings folders and locks at the end. User folders
 * are redirected before a store is looked up, so that the files land in a test folder.
 */
#include "foundation/Preferences.h"

#include "foundation/Product.h"
#include "foundation/SettingsStore.h"
#include "support/TempUserFolders.h"

#include <deque>
#include <gtest/gtest.h>
#include <string>

using namespace selvaneamp;
namespace keys = prefs::keys;

namespace
{
// Products of ids unknown to the product table, so each keeps its own settings file
// and its own cache cells.
struct TestProducts
{
    // A deque leaves its elements in place on push_back. Each Product is given the c_str() pointer
    // of its id, and tests hold references to products, so a vector that grew could leave both
    // dangling.
    std::deque<std::string> ids;
    std::deque<Product> products;

    const Product& make(bool bass, bool litDefault = false)
    {
        // The running number keeps ids apart within one test; the random part keeps them apart
        // from other tests and runs, whose cells or files could otherwise be picked up.
        ids.push_back("PrefsTest" + std::to_string(ids.size()) + "-" +
                      std::to_string(juce::Random::getSystemRandom().nextInt(1 << 30)));
        products.push_back(Product{ids.back().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, false,
                                   bass ? Product::kBassKind : 0, true, false, true, false, false, 40.0, litDefault,
                                   nullptr, "1.0.0"});
        return products.back();
    }

    // Runs even when a failed ASSERT returns early from the test. The ids are still alive here,
    // since members are destroyed after this body.
    ~TestProducts()
    {
        for (const auto& p : products)
        {
            const auto file = vantrel::appkit::SettingsStore::forProduct(p).file();
            selvaneamp::test::removeSettingsLock(file);
            file.getParentDirectory().deleteRecursively();
        }
    }
};

// Turns each preference into an int so that one table can cover them all: flags become 0 or 1, a
// tuning becomes its row number. A key without a branch fails the test rather than passing as 0.
int readBack(const Product& product, const juce::Identifier& key)
{
    if (key == keys::tunerDisplay)
        return prefs::tunerDisplay(product);
    // The getter returns a reference into the tunings table, so subtracting the table's start
    // gives the row; "bass-5" comes out as 5. This would not work on a copy of the row.
    if (key == keys::tunerTuning)
        return static_cast<int>(&prefs::tunerTuning(product) - tunings.data());
    if (key == keys::tunerFloorDb)
        return prefs::tunerFloorDb(product);
    if (key == keys::tunerReferenceHz)
        return prefs::tunerReferenceHz(product);
    if (key == keys::viewLitByGuitar)
        return prefs::viewLitByGuitar(product).load() ? 1 : 0;
    if (key == keys::showSpectra)
        return prefs::showSpectra(product).load() ? 1 : 0;
    ADD_FAILURE() << "no getter for " << key.toString();
    return 0;
}
} // namespace

TEST(Preferences, TablesAndKeys)
{
    // Row order matters, because the tuning cell holds a row number: guitars take rows 0 to 3 and
    // basses rows 4 to 8.
    const char* const ids[] = {"guitar", "guitar-drop-d", "guitar-half-down", "guitar-whole-down", "bass-4",
                               "bass-5", "bass-6",        "bass-drop-d",      "bass-half-down"};
    const int strings[] = {6, 6, 6, 6, 4, 5, 6, 4, 4};
    const int lowest[] = {40, 38, 39, 38, 28, 23, 23, 26, 27};
    // Ends the test on any other size, since the arrays above have nine entries and are indexed by
    // row.
    ASSERT_EQ(tunings.size(), 9u);
    for (std::size_t row = 0; row < tunings.size(); ++row)
    {
        EXPECT_STREQ(tunings[row].id, ids[row]);
        EXPECT_EQ(tunings[row].stringCount, strings[row]);
        EXPECT_EQ(tunings[row].notes[0], lowest[row]);
        // Places past the last string must be zero; a four-string row has indexes 4, 5 and 6
        // checked.
        for (int s = tunings[row].stringCount; s < 7; ++s)
            EXPECT_EQ(tunings[row].notes[s], 0) << ids[row];
    }
    EXPECT_EQ(keys::showDemoPlayer.toString(), "show_demo_player");
    EXPECT_EQ(keys::eqRowOnTop.toString(), "eq_row_on_top");
    EXPECT_EQ(keys::tunerReferenceHz.toString(), "tuner_reference_hz");
    // Lock-free atomics let a thread read or write a cell without waiting for a lock held by
    // another.
    static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
}

TEST(Preferences, StoredValuesReadBackNormalised)
{
    selvaneamp::test::redirectUserFolders();
    const juce::var unset;
    // Choices that do not match exactly fall back to the default: display 4, -1 and 2.5 give 0,
    // and a tuning id must match in letter case and belong to the product's own rows. Floor and
    // reference go to the nearest allowed value instead, so -51.2 gives -50 and 470 gives 445; 434
    // lies midway between 432 and 436 and gives 432. For viewLitByGuitar the default comes from
    // the product's litDefault.
    const struct
    {
        juce::Identifier key;
        juce::var stored; // void: the file lacks the key
        bool bass;
        bool litDefault;
        int expected;
    } cases[] = {
        {keys::tunerDisplay, unset, false, false, 0},
        {keys::tunerDisplay, 1, false, false, 1},
        {keys::tunerDisplay, 2, false, false, 2},
        {keys::tunerDisplay, 3, false, false, 3},
        {keys::tunerDisplay, 4, false, false, 0},
        {keys::tunerDisplay, -1, false, false, 0},
        {keys::tunerDisplay, 2.5, false, false, 0},
        {keys::tunerTuning, unset, false, false, 0},
        {keys::tunerTuning, "guitar-drop-d", false, false, 1},
        {keys::tunerTuning, "guitar-whole-down", false, false, 3},
        {keys::tunerTuning, "bass-5", false, false, 0}, // bass rows are not searched
        {keys::tunerTuning, "Guitar-Drop-D", false, false, 0},
        {keys::tunerTuning, unset, true, false, 4},
        {keys::tunerTuning, "bass-5", true, false, 5},
        {keys::tunerTuning, "bass-half-down", true, false, 8},
        {keys::tunerTuning, "guitar-drop-d", true, false, 4},
        {keys::tunerFloorDb, unset, false, false, -60},
        {keys::tunerFloorDb, -70, false, false, -70},
        {keys::tunerFloorDb, -75, false, false, -80}, // ties keep the earlier value
        {keys::tunerFloorDb, -65, false, false, -70},
        {keys::tunerFloorDb, -55, false, false, -60},
        {keys::tunerFloorDb, -500, false, false, -80},
        {keys::tunerFloorDb, 0, false, false, -50},
        {keys::tunerFloorDb, -51.2, false, false, -50},
        {keys::tunerReferenceHz, unset, false, false, 440},
        {keys::tunerReferenceHz, 442, false, false, 442},
        {keys::tunerReferenceHz, 434, false, false, 432},
        {keys::tunerReferenceHz, 435, false, false, 436},
        {keys::tunerReferenceHz, 470, false, false, 445},
        {keys::tunerReferenceHz, 400, false, false, 432},
        {keys::viewLitByGuitar, unset, false, false, 0},
        {keys::viewLitByGuitar, unset, false, true, 1},
        {keys::viewLitByGuitar, true, false, false, 1},
        {keys::showSpectra, unset, false, false, 1},
        {keys::showSpectra, false, false, false, 0},
    };
    TestProducts products;
    for (const auto& c : cases)
    {
        const auto& product = products.make(c.bass, c.litDefault);
        // A void value is not written, so the getter finds no settings file for this new product
        // and has to give the default.
        if (! c.stored.isVoid())
            ASSERT_TRUE(vantrel::appkit::SettingsStore::forProduct(product).set(c.key, c.stored));
        EXPECT_EQ(readBack(product, c.key), c.expected)
            << c.key.toString() << " = " << c.stored.toString() << (c.bass ? " (bass)" : "");
    }
}

TEST(Preferences, CellsCarryWritesWithoutRereadingTheFile)
{
    selvaneamp::test::redirectUserFolders();
    TestProducts products;
    const auto& product = products.make(false);
    const auto& other = products.make(false);
    auto& store = vantrel::appkit::SettingsStore::forProduct(product);
    // Has to come before the first slot access, which loads the cell from the file.
    ASSERT_TRUE(store.set(keys::tunerFloorDb, -70));

    auto& floor = prefs::tunerFloorDbSlot(product);
    // The cell belongs to the product: asking again gives the same address, another product a
    // different one.
    EXPECT_EQ(&floor, &prefs::tunerFloorDbSlot(product));
    EXPECT_NE(&floor, &prefs::tunerFloorDbSlot(other));
    EXPECT_EQ(prefs::tunerFloorDb(product), -70);
    EXPECT_EQ(prefs::showSpectra(product).load(), true);

    // A writer stores the key, then the cell; the file is not read again.
    ASSERT_TRUE(store.set(keys::tunerFloorDb, -50));
    EXPECT_EQ(prefs::tunerFloorDb(product), -70);
    floor = -50;
    prefs::showSpectra(product) = false;
    // With unreadable text in the file, a reread would give the defaults -60 and true instead of
    // the values just put in the cells.
    ASSERT_TRUE(store.file().replaceWithText("garbage"));
    EXPECT_EQ(prefs::tunerFloorDb(product), -50);
    EXPECT_FALSE(prefs::showSpectra(product).load());

    // A tuning index stored by a writer outside the product's rows never reads outside the table.
    prefs::tunerTuningSlot(product) = 99;
    EXPECT_STREQ(prefs::tunerTuning(product).id, "guitar");

    // Flags that are not cached follow the file.
    EXPECT_TRUE(prefs::readFlag(product, keys::eqRowOnTop, true));
    // Until this write the file still holds the garbage text, so the read above used its fallback.
    // Now the same fallback of true must lose to the stored false.
    ASSERT_TRUE(store.set(keys::eqRowOnTop, false));
    EXPECT_FALSE(prefs::readFlag(product, keys::eqRowOnTop, true));
}
