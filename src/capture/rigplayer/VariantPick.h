#pragma once

#include "library/Rig.h"

#include <map>
#include <string>
#include <vector>

namespace vantrel::rigplayer
{
using Positions = std::map<std::string, std::string>;

struct VariantCandidate
{
    int file = -1;
    double value = 0.0;
};

struct VariantPick
{
    std::vector<VariantCandidate> candidates; // ascending by value
    int lower = -1, upper = -1;
    double weight = 0.0; // towards the upper candidate
    double overshoot = 0.0;
    int fileA = -1, fileB = -1;
    double weightCopy = 0.0, overshootCopy = 0.0;
    double probe = 0.0;
};

// What the two model slots play for a pick: candidate parity keeps a file in the same slot
// while the swept control moves across measured values.
struct SlotChoice
{
    int fileA = -1, fileB = -1;
    double weightB = 0.0;
    double valueA = 0.0, valueB = 0.0;
};

constexpr double kOvershootDbPerUnit = 0.05;

// A setting text that reads as an integer of at least 0, else -1.
long long nonNegativeValue(const std::string& text);
// The first measured file whose settings equal the positions exactly; -1 when none.
int findFile(const selvaneamp::device::ModelSet& models, const Positions& positions);

VariantPick pickVariants(const selvaneamp::device::ModelSet& models, const std::string& gainControl,
                         const Positions& positions, double x, double crossover, double width);
SlotChoice slotsOf(const VariantPick& pick);
} // namespace vantrel::rigplayer
