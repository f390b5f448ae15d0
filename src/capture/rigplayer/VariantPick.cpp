/*
 * Chooses the two model files that surround a gain position and how much of each to use.
 * pickVariants gathers files whose other settings match, sorts them by gain value and finds the
 * pair around x, and slotsOf then gives that pair to slots A and B. Its assignment goes by even
 * and odd index, so a step to the neighbouring pair changes one slot and leaves the other playing.
 */
#include "capture/rigplayer/VariantPick.h"

#include <algorithm>
#include <cctype>

namespace vantrel::rigplayer
{
namespace
{
// A missing key reads as empty text, so a control absent on both sides counts as equal. The static
// string keeps the returned reference valid after the call.
const std::string& settingOf(const std::map<std::string, std::string>& map, const std::string& key)
{
    static const std::string empty;
    const auto it = map.find(key);
    return it != map.end() ? it->second : empty;
}
} // namespace

long long nonNegativeValue(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return -1;
    const auto end = text.find_last_not_of(" \t\r\n");
    const std::string t = text.substr(begin, end - begin + 1);
    // Any 18-digit number fits a long long, so stoll cannot overflow.
    if (t.size() > 18 || ! std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); }))
        return -1;
    return std::stoll(t);
}

int findFile(const selvaneamp::device::ModelSet& models, const Positions& positions)
{
    // The whole maps must be equal, so one extra or missing setting rules a file out.
    for (std::size_t i = 0; i < models.files.size(); ++i)
        if (models.files[i].settings == positions)
            return static_cast<int>(i);
    return -1;
}

VariantPick pickVariants(const selvaneamp::device::ModelSet& models, const std::string& gainControl,
                         const Positions& positions, double x, double crossover, double width)
{
    VariantPick pick;
    pick.probe = x;
    for (std::size_t i = 0; i < models.files.size(); ++i)
    {
        const auto& settings = models.files[i].settings;
        const long long v = nonNegativeValue(settingOf(settings, gainControl));
        if (v < 0)
            continue;
        bool matches = true;
        // Only the listed controls are compared; other settings in a file do not matter.
        for (const auto& control : models.controls)
            if (control.name != gainControl && settingOf(settings, control.name) != settingOf(positions, control.name))
                matches = false;
        // The first matching file keeps a gain value and later ones are dropped, so the sorted
        // values strictly rise.
        const bool seen = std::any_of(pick.candidates.begin(), pick.candidates.end(),
                                      [&](const VariantCandidate& c) { return c.value == static_cast<double>(v); });
        if (matches && ! seen)
            pick.candidates.push_back({static_cast<int>(i), static_cast<double>(v)});
    }
    std::stable_sort(pick.candidates.begin(), pick.candidates.end(),
                     [](const VariantCandidate& a, const VariantCandidate& b) { return a.value < b.value; });
    const auto& c = pick.candidates;
    if (c.empty())
    {
        // With no candidate to interpolate, both files become the one exact match, or -1 if there
        // is none.
        pick.fileA = pick.fileB = findFile(models, positions);
        return pick;
    }
    const int last = static_cast<int>(c.size()) - 1;
    if (x <= c.front().value)
    {
        pick.lower = pick.upper = 0;
        // The distance past the end becomes a signed amount: negative below the first value,
        // positive above the last.
        pick.overshoot = (x - c.front().value) * kOvershootDbPerUnit;
    }
    else if (x >= c.back().value)
    {
        pick.lower = pick.upper = last;
        pick.overshoot = (x - c.back().value) * kOvershootDbPerUnit;
    }
    else
    {
        int f = 0;
        // Stopping short of last keeps f + 1 valid. An x equal to an inner value starts the pair
        // above it.
        while (f + 1 < last && c[static_cast<std::size_t>(f + 1)].value <= x)
            ++f;
        pick.lower = f;
        pick.upper = f + 1;
        const double gap = c[static_cast<std::size_t>(f + 1)].value - c[static_cast<std::size_t>(f)].value;
        const double u = gap > 0.0 ? (x - c[static_cast<std::size_t>(f)].value) / gap : 0.0;
        const double cross = std::clamp(crossover, 0.01, 0.99);
        const double k = std::clamp(width, 0.0, 1.0);
        // The weight is 0.5 at the crossover, and width sets how far the ramp reaches on each
        // side. Crossover 0.4 and width 0.5 give a ramp from u 0.2 to 0.7, so u 0.3 has weight
        // 0.25. Width 0 switches hard at the crossover.
        const double a = k * cross, b = k * (1.0 - cross);
        if (a == 0.0 && b == 0.0)
            pick.weight = u < cross ? 0.0 : 1.0;
        else if (u < cross)
            pick.weight = a == 0.0 ? 0.0 : std::clamp((u - (cross - a)) * 0.5 / a, 0.0, 0.5);
        else
            pick.weight = b == 0.0 ? 1.0 : std::clamp((u - cross) * 0.5 / b + 0.5, 0.5, 1.0);
    }
    pick.fileA = c[static_cast<std::size_t>(pick.lower)].file;
    pick.fileB = c[static_cast<std::size_t>(pick.upper)].file;
    pick.weightCopy = pick.weight;
    pick.overshootCopy = pick.overshoot;
    return pick;
}

SlotChoice slotsOf(const VariantPick& pick)
{
    SlotChoice s;
    // A negative index means there is no pair to look up, so the files pass straight through.
    if (pick.lower < 0)
    {
        s.fileA = pick.fileA;
        s.fileB = pick.fileB;
        s.weightB = pick.weight;
        return s;
    }
    const auto& lo = pick.candidates[static_cast<std::size_t>(pick.lower)];
    const auto& hi = pick.candidates[static_cast<std::size_t>(pick.upper)];
    // The even candidate goes to A: pair 0 and 1 puts 0 in A, and pair 1 and 2 puts 2 there while
    // 1 stays in B. The weight belongs to the upper candidate, so it is flipped when that one is
    // in A: 0.25 becomes 0.75.
    if (pick.lower % 2 == 0)
    {
        s.fileA = lo.file;
        s.fileB = hi.file;
        s.valueA = lo.value;
        s.valueB = hi.value;
        s.weightB = pick.weight;
    }
    else
    {
        s.fileA = hi.file;
        s.fileB = lo.file;
        s.valueA = hi.value;
        s.valueB = lo.value;
        s.weightB = 1.0 - pick.weight;
    }
    return s;
}
} // namespace vantrel::rigplayer
