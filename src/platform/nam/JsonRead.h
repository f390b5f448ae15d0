#pragma once

#include <climits>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

// Integer reads of config members that refuse values an int cannot hold instead of converting
// them with undefined results.
namespace nam::detail
{
inline int toInt(const nlohmann::json& j)
{
    if (j.is_number_unsigned())
    {
        const auto v = j.get<unsigned long long>();
        if (v <= static_cast<unsigned long long>(INT_MAX))
            return static_cast<int>(v);
    }
    else if (j.is_number_integer())
    {
        const auto v = j.get<long long>();
        if (v >= INT_MIN && v <= INT_MAX)
            return static_cast<int>(v);
    }
    else if (j.is_number_float())
    {
        const double v = j.get<double>();
        if (std::isfinite(v) && v >= INT_MIN && v <= INT_MAX)
            return static_cast<int>(v);
    }
    else
        return j.get<int>(); // the JSON library's type error
    throw std::runtime_error("Integer out of range: " + j.dump());
}

inline int intAt(const nlohmann::json& j, const char* key)
{
    return toInt(j.at(key));
}

inline int intValue(const nlohmann::json& j, const char* key, int fallback)
{
    const auto it = j.find(key);
    return it == j.end() ? fallback : toInt(*it);
}

inline std::vector<int> intsAt(const nlohmann::json& j, const char* key)
{
    const auto& array = j.at(key);
    if (! array.is_array())
        return array.get<std::vector<int>>(); // the JSON library's type error
    std::vector<int> values;
    for (const auto& v : array)
        values.push_back(toInt(v));
    return values;
}
} // namespace nam::detail
