#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <juce_core/juce_core.h>

namespace selvaneamp
{
struct Product;

// One string set of the tuner.
struct Tuning
{
    const char* id;   // stored value of "tuner_tuning"
    const char* name; // shown in the TUNING list
    std::int32_t stringCount;
    std::int32_t notes[7]; // MIDI notes, lowest string first; 0 beyond stringCount
};

// Guitar rows 0 to 3, then bass rows 4 to 8.
extern const std::array<Tuning, 9> tunings;

namespace prefs
{
namespace keys
{
extern const juce::Identifier showDemoPlayer;
extern const juce::Identifier eqRowOnTop;
extern const juce::Identifier showSpectra;
extern const juce::Identifier viewLitByGuitar;
extern const juce::Identifier tunerFloorDb;
extern const juce::Identifier tunerReferenceHz;
extern const juce::Identifier tunerDisplay;
extern const juce::Identifier tunerTuning;
} // namespace keys

inline constexpr std::array<int, 11> referencePitchesHz{432, 436, 437, 438, 439, 440, 441, 442, 443, 444, 445};
inline constexpr std::array<int, 4> tunerFloorsDb{-80, -70, -60, -50};

// Not cached: reads the settings file on every call.
bool readFlag(const Product& product, const juce::Identifier& key, bool fallback);

// Cached preferences: the file is read once per key and project id. The cells stay
// valid until the process ends; whoever writes a key through the settings store
// stores the new value into its cell too, so later reads see it. The audio thread
// reads some cells directly, hence the atomics.
std::atomic<int>& tunerDisplaySlot(const Product& product);
int tunerDisplay(const Product& product);

std::atomic<int>& tunerTuningSlot(const Product& product); // index into tunings
const Tuning& tunerTuning(const Product& product);

std::atomic<bool>& viewLitByGuitar(const Product& product);

std::atomic<int>& tunerFloorDbSlot(const Product& product);
int tunerFloorDb(const Product& product);

int tunerReferenceHz(const Product& product);

std::atomic<bool>& showSpectra(const Product& product);
} // namespace prefs
} // namespace selvaneamp
