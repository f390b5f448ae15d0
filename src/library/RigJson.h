#pragma once

#include "library/Rig.h"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// Typed lookups shared by the rig readers: a missing key or a wrong type gives the default.
namespace selvaneamp::device::rigjson
{
using Json = nlohmann::json;

// The member of an object, or null when the value is no object or lacks the key.
inline const Json* member(const Json& object, const char* key)
{
    if (! object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

inline bool has(const Json& object, const char* key)
{
    return member(object, key) != nullptr;
}

inline std::string text(const Json& object, const char* key, const std::string& fallback = {})
{
    const auto* m = member(object, key);
    return m != nullptr && m->is_string() ? m->get_ref<const std::string&>() : fallback;
}

inline double number(const Json& object, const char* key, double fallback)
{
    const auto* m = member(object, key);
    return m != nullptr && m->is_number() ? m->get<double>() : fallback;
}

// Only JSON integers; larger values keep their low 32 bits.
inline std::int32_t integer(const Json& object, const char* key, std::int32_t fallback)
{
    const auto* m = member(object, key);
    if (m == nullptr)
        return fallback;
    if (m->is_number_unsigned())
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(m->get<std::uint64_t>()));
    if (m->is_number_integer())
        return static_cast<std::int32_t>(
            static_cast<std::uint32_t>(static_cast<std::uint64_t>(m->get<std::int64_t>())));
    return fallback;
}

inline bool flag(const Json& object, const char* key, bool fallback)
{
    const auto* m = member(object, key);
    return m != nullptr && m->is_boolean() ? m->get<bool>() : fallback;
}

// A JSON integer within [lo, hi]; floats never qualify.
inline bool boundedInteger(const Json* value, std::int64_t lo, std::int64_t hi, std::int32_t& out)
{
    if (value == nullptr || ! value->is_number_integer())
        return false;
    std::int64_t v = 0;
    if (value->is_number_unsigned())
    {
        const auto u = value->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(hi))
            return false;
        v = static_cast<std::int64_t>(u);
    }
    else
        v = value->get<std::int64_t>();
    if (v < lo || v > hi)
        return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

// Scalars as text: strings as they are, null, booleans and numbers in compact JSON form.
inline bool scalarText(const Json& value, std::string& out)
{
    if (value.is_string())
        out = value.get_ref<const std::string&>();
    else if (value.is_null() || value.is_boolean() || value.is_number())
        out = value.dump();
    else
        return false;
    return true;
}

inline std::map<std::string, std::string> textMap(const Json& value)
{
    std::map<std::string, std::string> out;
    if (! value.is_object())
        return out;
    for (const auto& [key, v] : value.items())
    {
        std::string s;
        if (scalarText(v, s))
            out[key] = std::move(s);
    }
    return out;
}

inline std::vector<std::string> textList(const Json& value)
{
    std::vector<std::string> out;
    if (value.is_array())
        for (const auto& v : value)
            if (v.is_string())
                out.push_back(v.get<std::string>());
    return out;
}

inline std::vector<double> numberList(const Json& value)
{
    std::vector<double> out;
    if (value.is_array())
        for (const auto& v : value)
            if (v.is_number())
                out.push_back(v.get<double>());
    return out;
}

inline bool isHttpsLink(const std::string& s)
{
    return s.rfind("https://", 0) == 0;
}

// The "tone" curves and "blend" list of a nam stage; false when the whole rig must be rejected.
bool readTone(const Json& stageObject, RigStage& stage);
bool readBlends(const Json& stageObject, RigStage& stage);
} // namespace selvaneamp::device::rigjson
