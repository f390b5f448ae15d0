/*
 * Chooses a starting value for a rig control from its list of value strings: the number nearest an
 * aim for gain, a word meaning off for boost, and the first value otherwise. The chosen string is
 * returned as listed, with its white space and case kept.
 */
#include "capture/core/DefaultCaptureFile.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>

namespace selvaneamp::params
{
namespace
{
std::string trimmed(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t\r\n\f\v");
    if (begin == std::string::npos)
        return {};
    const auto end = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(begin, end - begin + 1);
}

std::optional<std::int64_t> nonNegativeInteger(const std::string& text)
{
    const std::string t = trimmed(text);
    // Eighteen digits fit a 64-bit integer, so stoll cannot overflow, and the sum of two such
    // numbers fits as well.
    if (t.empty() || t.size() > 18 ||
        ! std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    return std::stoll(t);
}
} // namespace

std::string defaultCaptureFile(const device::RigControl& control)
{
    if (control.values.empty())
        return {};
    if (control.role == device::RigControl::gain)
    {
        std::int64_t lo = std::numeric_limits<std::int64_t>::max(), hi = -1;
        for (const auto& v : control.values)
            if (const auto n = nonNegativeInteger(v))
            {
                lo = std::min(lo, *n);
                hi = std::max(hi, *n);
            }
        // Parsed numbers are never negative, so hi is still -1 only when no value was a number.
        if (hi < 0)
            return control.values.front();
        const std::int64_t aim = control.sweep > 0 ? control.sweep : (lo + hi) / 2;
        const std::string* best = nullptr;
        std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
        // Without a sweep, values 2, 4 and 9 give the aim 5, and 4 wins at distance 1. On a tie
        // the strict comparison keeps the earlier value.
        for (const auto& v : control.values)
            if (const auto n = nonNegativeInteger(v); n && std::llabs(*n - aim) < bestDistance)
            {
                bestDistance = std::llabs(*n - aim);
                best = &v;
            }
        return *best;
    }
    if (control.role == device::RigControl::boost)
    {
        for (const auto& v : control.values)
        {
            std::string t = trimmed(v);
            std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
            if (t == "off" || t == "no" || t == "false")
                return v;
        }
    }
    return control.values.front();
}
} // namespace selvaneamp::params
