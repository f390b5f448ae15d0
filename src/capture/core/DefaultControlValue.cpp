/*
 * Parses short whole numbers and uses them to pick a control's starting value, which is one of the
 * listed strings, returned unchanged. Gain controls go by numeric distance, boost controls by a
 * value that reads as off, and the rest take the first entry.
 */
#include "capture/core/DefaultControlValue.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>

namespace selvaneamp::params
{
namespace
{
constexpr std::size_t kMaxDigits = 6;

std::string trimmed(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t\r\n\f\v");
    if (begin == std::string::npos)
        return {};
    const auto end = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(begin, end - begin + 1);
}
} // namespace

std::optional<int> wholeNumber(const std::string& text)
{
    const std::string t = trimmed(text);
    // The digit limit keeps stoi, and the sum of two results, within a 32-bit int. Signs and
    // decimal points fail the digit test, so "-3" and "2.5" are not numbers.
    if (t.empty() || t.size() > kMaxDigits ||
        ! std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return std::nullopt;
    return std::stoi(t);
}

std::string defaultControlValue(const device::RigControl& control)
{
    if (control.values.empty())
        return {};
    if (control.role == device::RigControl::gain)
    {
        int smallest = std::numeric_limits<int>::max(), largest = -1;
        for (const auto& v : control.values)
            if (const auto n = wholeNumber(v))
            {
                smallest = std::min(smallest, *n);
                largest = std::max(largest, *n);
            }
        if (largest < 0)
            return control.values.front();
        // Halves the sweep if there is one, else the sum of the extremes: a sweep of 10 aims at 5,
        // and values 1 to 10 aim at 11 / 2 = 5.
        const int target = (control.sweep > 0 ? control.sweep : smallest + largest) / 2;
        const std::string* best = nullptr;
        int bestDistance = std::numeric_limits<int>::max();
        for (const auto& v : control.values)
            if (const auto n = wholeNumber(v); n && std::abs(*n - target) < bestDistance)
            {
                bestDistance = std::abs(*n - target);
                best = &v;
            }
        // best is set by now, because largest is 0 or more only if at least one value parsed.
        return *best;
    }
    if (control.role == device::RigControl::boost)
    {
        for (const auto& v : control.values)
        {
            std::string t = trimmed(v);
            std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
            // A blank value counts as off too, as does "0".
            if (t == "off" || t == "no" || t == "false" || t == "0" || t.empty())
                return v;
        }
    }
    return control.values.front();
}
} // namespace selvaneamp::params
