/*
 * Turns stored settings into checked values and keeps them in atomic cells for the whole process.
 * The first request for a project id reads the settings store, maps the raw value to an allowed
 * one and creates the cell; later requests find that cell and do not touch the store. Functions
 * that return a reference hand out the cell itself, so a writer can update it, while the plain
 * getters load its current value.
 */
#include "foundation/Preferences.h"

#include "foundation/Product.h"
#include "foundation/SettingsStore.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace selvaneamp
{
// The row order matters: cells hold row indices, and the guitar rows must all stand before the
// first bass row. The id is what gets stored, so a renamed id no longer matches a saved choice.
const std::array<Tuning, 9> tunings{{
    {"guitar", "Guitar standard", 6, {40, 45, 50, 55, 59, 64, 0}},
    {"guitar-drop-d", "Guitar drop D", 6, {38, 45, 50, 55, 59, 64, 0}},
    {"guitar-half-down", "Guitar half step down", 6, {39, 44, 49, 54, 58, 63, 0}},
    {"guitar-whole-down", "Guitar whole step down", 6, {38, 43, 48, 53, 57, 62, 0}},
    {"bass-4", "Bass 4 strings", 4, {28, 33, 38, 43, 0, 0, 0}},
    {"bass-5", "Bass 5 strings", 5, {23, 28, 33, 38, 43, 0, 0}},
    {"bass-6", "Bass 6 strings", 6, {23, 28, 33, 38, 43, 48, 0}},
    {"bass-drop-d", "Bass drop D", 4, {26, 33, 38, 43, 0, 0, 0}},
    {"bass-half-down", "Bass half step down", 4, {27, 32, 37, 42, 0, 0, 0}},
}};

namespace prefs
{
namespace keys
{
const juce::Identifier showDemoPlayer{"show_demo_player"};
const juce::Identifier eqRowOnTop{"eq_row_on_top"};
const juce::Identifier showSpectra{"show_spectra"};
const juce::Identifier viewLitByGuitar{"view_lit_by_guitar"};
const juce::Identifier tunerFloorDb{"tuner_floor_db"};
const juce::Identifier tunerReferenceHz{"tuner_reference_hz"};
const juce::Identifier tunerDisplay{"tuner_display"};
const juce::Identifier tunerTuning{"tuner_tuning"};
} // namespace keys

namespace
{
// Must equal the number of guitar rows in tunings; a guitar row added there moves this too.
constexpr int kFirstBassRow = 4;
constexpr int kDisplayModes = 4;
constexpr int kDefaultFloorDb = -60;
constexpr int kDefaultReferenceHz = 440;
// The result when the stored value is NaN. A missing key takes kDefaultFloorDb instead.
constexpr int kFloorSnapStart = -80;
constexpr int kReferenceSnapStart = 440;

// One cell per project id, created on first use and never moved or freed.
template <typename Value> struct CellCache
{
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<std::atomic<Value>>> cells;

    // The store is read under the lock, so two threads asking first cannot both create the cell.
    // Later calls lock as well and build a string key from projectId, which must not be null; a
    // thread that must not wait should keep the returned reference and use only that.
    template <typename ReadStored> std::atomic<Value>& get(const Product& product, ReadStored&& readStored)
    {
        std::lock_guard<std::mutex> guard(mutex);
        auto& cell = cells[product.projectId];
        // If reading the store throws, the entry stays null and the next call tries again.
        if (cell == nullptr)
            cell =
                std::make_unique<std::atomic<Value>>(readStored(vantrel::appkit::SettingsStore::forProduct(product)));
        return *cell;
    }
};

// Ties keep the earlier candidate; a value that is no number keeps the start value.
template <std::size_t N> int snapToNearest(double stored, const std::array<int, N>& candidates, int start)
{
    // With the floors and start -80, a stored -65 moves to -70, then stays there because -60 is
    // equally far away and the comparison is strict.
    int best = start;
    for (const int candidate : candidates)
        if (std::abs(stored - candidate) < std::abs(stored - best))
            best = candidate;
    return best;
}

int displayFromStored(const juce::var& stored)
{
    // Compared as a double, so 2.0 selects mode 2, while 2.5, 7 or NaN fall through to mode 0.
    const double value = stored;
    for (int mode = 0; mode < kDisplayModes; ++mode)
        if (value == mode)
            return mode;
    return 0;
}

int tuningRowFromStored(const juce::var& stored, bool bass)
{
    const auto id = stored.toString();
    const int first = bass ? kFirstBassRow : 0;
    const int last = bass ? static_cast<int>(tunings.size()) : kFirstBassRow;
    for (int row = first; row < last; ++row)
        if (id == tunings[static_cast<std::size_t>(row)].id)
            return row;
    // A missing or unknown id, or one of the other instrument kind, gives the first row of this
    // kind.
    return first;
}
} // namespace

bool readFlag(const Product& product, const juce::Identifier& key, bool fallback)
{
    return static_cast<bool>(vantrel::appkit::SettingsStore::forProduct(product).get(key, fallback));
}

std::atomic<int>& tunerDisplaySlot(const Product& product)
{
    static CellCache<int> cache;
    return cache.get(product, [](const auto& store) { return displayFromStored(store.get(keys::tunerDisplay, 0)); });
}

int tunerDisplay(const Product& product)
{
    return tunerDisplaySlot(product).load();
}

std::atomic<int>& tunerTuningSlot(const Product& product)
{
    static CellCache<int> cache;
    // Capturing product by reference is enough, because get calls the lambda before it returns and
    // does not keep it.
    return cache.get(product, [&product](const auto& store)
                     { return tuningRowFromStored(store.get(keys::tunerTuning, juce::String()), product.isBass()); });
}

const Tuning& tunerTuning(const Product& product)
{
    // Loaded once, so the row that is checked is the row that is used even if another thread
    // stores a new one meanwhile.
    const int row = tunerTuningSlot(product).load();
    const bool bass = product.isBass();
    const bool ofKind =
        bass ? (row >= kFirstBassRow && row < static_cast<int>(tunings.size())) : (row >= 0 && row < kFirstBassRow);
    // A writer may have stored any index; never read outside the table.
    return tunings[static_cast<std::size_t>(ofKind ? row : (bass ? kFirstBassRow : 0))];
}

std::atomic<bool>& viewLitByGuitar(const Product& product)
{
    static CellCache<bool> cache;
    return cache.get(product, [&product](const auto& store)
                     { return static_cast<bool>(store.get(keys::viewLitByGuitar, product.litByGuitarDefault)); });
}

std::atomic<int>& tunerFloorDbSlot(const Product& product)
{
    static CellCache<int> cache;
    return cache.get(product,
                     [](const auto& store)
                     {
                         return snapToNearest(static_cast<double>(store.get(keys::tunerFloorDb, kDefaultFloorDb)),
                                              tunerFloorsDb, kFloorSnapStart);
                     });
}

int tunerFloorDb(const Product& product)
{
    return tunerFloorDbSlot(product).load();
}

int tunerReferenceHz(const Product& product)
{
    static CellCache<int> cache;
    // Returns the number and not the cell, so the first value read for a project id holds until
    // the process ends.
    return cache
        .get(product,
             [](const auto& store)
             {
                 return snapToNearest(static_cast<double>(store.get(keys::tunerReferenceHz, kDefaultReferenceHz)),
                                      referencePitchesHz, kReferenceSnapStart);
             })
        .load();
}

std::atomic<bool>& showSpectra(const Product& product)
{
    static CellCache<bool> cache;
    return cache.get(product, [](const auto& store) { return static_cast<bool>(store.get(keys::showSpectra, true)); });
}
} // namespace prefs
} // namespace selvaneamp
