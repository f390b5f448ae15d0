/*
 * Works out, from a model's JSON alone, how long the model needs to settle, whether it contains a
 * recurrent part, and a hash of its structure. describeModel runs a recursive walk that sums
 * receptive fields, a recursive search for architecture names, and the hash. The walk passes one
 * uncertain flag by reference through its calls; it is set when something cannot be read or placed
 * and never cleared, and it must be final before the settle allowance is chosen. Spans saturate
 * instead of overflowing, which keeps the result within 32 bits.
 */
#include "modelfile/ModelFileInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string_view>

namespace vantrel::nam
{
namespace
{
using json = nlohmann::json;
using Span = std::int64_t;

// Upper bound of each span, chosen so that the narrowing cast in describeModel cannot lose bits.
constexpr Span kMaxSpan = std::numeric_limits<std::int32_t>::max();
// The nested-model search gives up below this many levels of unknown members.
constexpr int kMaxSearchDepth = 32;

Span clampSpan(Span v)
{
    return std::clamp<Span>(v, 0, kMaxSpan);
}

// Clamping both operands first keeps the sum below 2^32, well inside 64 bits. Negative operands
// count as 0 and a sum past the limit stays at kMaxSpan.
Span addSpan(Span a, Span b)
{
    return clampSpan(clampSpan(a) + clampSpan(b));
}

// Two operands of at most 2^31 - 1 have a product below 2^62, so it fits before the final clamp.
// Only the upper end is limited beforehand, so operands must not be negative; callers ensure this
// with std::max.
Span mulSpan(Span a, Span b)
{
    return clampSpan(std::min(a, kMaxSpan) * std::min(b, kMaxSpan));
}

// Returns nullptr for an absent member and also when the value is no object, which lets callers
// chain lookups. A member that is present but null gives a non-null pointer to a JSON null. The
// pointer refers into the given object.
const json* member(const json& object, std::string_view name)
{
    if (! object.is_object())
        return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

bool hasObject(const json& object, std::string_view name)
{
    const json* m = member(object, name);
    return m != nullptr && m->is_object();
}

bool hasArray(const json& object, std::string_view name)
{
    const json* m = member(object, name);
    return m != nullptr && m->is_array();
}

bool isOneOf(const std::string& name, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A receptive-field number; anything unreadable marks the walk uncertain.
std::optional<Span> readSpan(const json& value, bool& uncertain)
{
    constexpr double kLow = -2147483648.0;
    constexpr double kHigh = 2147483647.0;
    // Booleans read as 1 or 0 and floats are cut toward zero, so 2.9 gives 2. Strings, null and
    // numbers outside 32 bits, such as 2147483648, give nullopt and set the flag.
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    // Has to precede the signed test, which unsigned values pass as well; a huge one would
    // otherwise be converted to a signed type before its range check.
    if (value.is_number_unsigned())
    {
        const auto v = value.get<std::uint64_t>();
        if (v <= std::uint64_t(kMaxSpan))
            return Span(v);
    }
    else if (value.is_number_integer())
    {
        const auto v = value.get<std::int64_t>();
        if (v >= std::numeric_limits<std::int32_t>::min() && v <= kMaxSpan)
            return v;
    }
    else if (value.is_number_float())
    {
        const double v = value.get<double>();
        if (v >= kLow && v <= kHigh)
            return Span(std::trunc(v));
    }
    uncertain = true;
    return std::nullopt;
}

bool isModelLike(const json& value)
{
    // Judged by members, not by "architecture", so that a model under an unknown name is noticed.
    // For "receptive_field" mere presence is enough, whatever its kind.
    return value.is_object() && (hasObject(value, "config") || hasObject(value, "model") || hasArray(value, "layers") ||
                                 hasArray(value, "dilations") || hasArray(value, "submodels") ||
                                 hasObject(value, "condition_dsp") || member(value, "receptive_field") != nullptr);
}

// Hands f every model-like value (or nested "config" object) that sits outside the members
// whose meaning is known.
template <typename F> void visitNested(const json& config, F&& f)
{
    if (! config.is_object())
        return;
    // The value is handed over without going deeper; recursion is up to f. A "config" object is
    // passed on even when it does not look like a model, which lets containsModel get from a
    // nested model into its config. Arrays are searched one level down, so an array inside an
    // array is not.
    auto look = [&](const std::string& name, const json& value)
    {
        if (isModelLike(value))
        {
            f(value);
        }
        else if (name == "config" && value.is_object())
        {
            f(value);
        }
        else if (value.is_array())
        {
            for (const auto& element : value)
                if (isModelLike(element))
                    f(element);
        }
    };
    for (auto it = config.begin(); it != config.end(); ++it)
        if (! isOneOf(it.key(), {"layers", "dilations", "head", "receptive_field", "condition_dsp", "submodels"}))
            look(it.key(), it.value());
    if (const json* layers = member(config, "layers"); layers != nullptr && layers->is_array())
        for (const auto& layer : *layers)
            if (layer.is_object())
                for (auto it = layer.begin(); it != layer.end(); ++it)
                    if (! isOneOf(it.key(), {"dilations", "kernel_sizes", "kernel_size", "head"}))
                        look(it.key(), it.value());
    // "model" is left out because receptiveFieldOf and containsModel follow it themselves;
    // visiting it here would mark each ordinary container as uncertain.
    if (const json* submodels = member(config, "submodels"); submodels != nullptr && submodels->is_array())
        for (const auto& submodel : *submodels)
            if (submodel.is_object())
                for (auto it = submodel.begin(); it != submodel.end(); ++it)
                    if (it.key() != "model")
                        look(it.key(), it.value());
}

// The condition model of a WaveNet config, when there is one with a "config".
const json* conditionModel(const json& config)
{
    // A non-null result guarantees that "config" exists, of whatever kind, so callers can use
    // at("config") without it throwing.
    const json* condition = member(config, "condition_dsp");
    if (hasArray(config, "layers") && condition != nullptr && condition->is_object() &&
        member(*condition, "config") != nullptr)
        return condition;
    return nullptr;
}

// Each dilation adds dilation * (kernel - 1), each head kernel adds kernel - 1, and one is added
// at the end for the current sample. Kernel size 3 with dilations 1, 2, 4 gives 2 + 4 + 8 + 1 =
// 15.
Span layerArraySpan(const json& config, bool& uncertain)
{
    const json* layers = member(config, "layers");
    if (layers == nullptr || ! layers->is_array())
        return 0;
    Span total = 0;
    for (const auto& layer : *layers)
    {
        if (! layer.is_object())
            continue;
        if (const json* head = member(layer, "head"); head != nullptr && head->is_object())
            if (const json* k = member(*head, "kernel_size"))
                if (const auto kernel = readSpan(*k, uncertain); kernel && *kernel > 1)
                    total = addSpan(total, *kernel - 1);
        const json* dilations = member(layer, "dilations");
        if (dilations == nullptr || ! dilations->is_array())
            continue;
        // A per-dilation "kernel_sizes" list takes precedence over the single "kernel_size". Pairs
        // are formed up to the shorter list.
        if (const json* kernels = member(layer, "kernel_sizes"); kernels != nullptr && kernels->is_array())
        {
            const std::size_t n = std::min(dilations->size(), kernels->size());
            for (std::size_t i = 0; i < n; ++i)
            {
                const auto d = readSpan((*dilations)[i], uncertain);
                const auto k = readSpan((*kernels)[i], uncertain);
                if (d && k)
                    total = addSpan(total, mulSpan(std::max<Span>(*d, 0), std::max<Span>(*k - 1, 0)));
            }
        }
        else if (const json* kernelSize = member(layer, "kernel_size"))
        {
            // An unreadable kernel drops this layer's dilations from the sum, but readSpan has set
            // the flag, so the surcharge covers the gap.
            const auto k = readSpan(*kernelSize, uncertain);
            if (! k)
                continue;
            for (const auto& dilation : *dilations)
                if (const auto d = readSpan(dilation, uncertain))
                    total = addSpan(total, mulSpan(std::max<Span>(*d, 0), std::max<Span>(*k - 1, 0)));
        }
    }
    if (const json* head = member(config, "head"); head != nullptr && head->is_object())
        if (const json* kernels = member(*head, "kernel_sizes"); kernels != nullptr && kernels->is_array())
            for (const auto& kernel : *kernels)
                if (const auto k = readSpan(kernel, uncertain))
                    total = addSpan(total, std::max<Span>(*k - 1, 0));
    // Zero stays zero instead of becoming 1, because receptiveFieldOf takes a positive result to
    // mean that layers were found.
    return total == 0 ? 0 : addSpan(total, 1);
}

Span receptiveFieldOf(const json& config, bool& uncertain)
{
    if (! config.is_object())
        return 0;
    // Submodels are alternatives, so the widest one counts instead of their sum.
    Span sub = 0;
    if (const json* submodels = member(config, "submodels"); submodels != nullptr && submodels->is_array())
        for (const auto& submodel : *submodels)
            if (const json* model = member(submodel, "model"); model != nullptr && model->is_object())
                if (const json* subConfig = member(*model, "config"))
                    sub = std::max(sub, receptiveFieldOf(*subConfig, uncertain));

    const Span layers = layerArraySpan(config, uncertain);

    Span fir = 0;
    // A stated field of 64 counts as 63; values of 1 or less add nothing.
    if (const json* field = member(config, "receptive_field"))
        if (const auto r = readSpan(*field, uncertain); r && *r >= 2)
            fir = *r - 1;

    Span stack = 0;
    if (const json* dilations = member(config, "dilations"); dilations != nullptr && dilations->is_array())
    {
        Span sum = 0;
        for (const auto& dilation : *dilations)
            if (const auto d = readSpan(dilation, uncertain))
                sum = addSpan(sum, std::max<Span>(*d, 0));
        // Dilations directly in the config count as if the kernel were 2: 1, 2, 4 gives 8.
        stack = sum == 0 ? 0 : addSpan(sum, 1);
    }

    const Span other = std::max(fir, stack);
    // The layer figure wins over the other two. When both kinds are present the walk cannot tell
    // which holds, so it marks itself uncertain.
    const Span own = layers > 0 ? layers : other;
    if (layers > 0 && other > 0)
        uncertain = true;
    // A model found under an unknown member is not measured, only flagged; describeModel then adds
    // a flat allowance.
    visitNested(config, [&](const json&) { uncertain = true; });

    Span condition = 0;
    if (const json* model = conditionModel(config))
        condition = receptiveFieldOf(model->at("config"), uncertain);
    // The condition model's field adds to the model's own. With a condition of 15, an own span of
    // 100 and a widest submodel of 200, the result is 200, since 115 is smaller.
    return std::max(sub, addSpan(condition, own));
}

bool isArchitecture(const json& model, std::string_view name)
{
    const json* architecture = member(model, "architecture");
    return architecture != nullptr && architecture->is_string() && architecture->get_ref<const std::string&>() == name;
}

bool containsModel(const json& config, std::string_view name, int depth)
{
    if (! config.is_object())
        return false;
    // Known nesting through condition models and submodels keeps the same depth; only the search
    // through unknown members below uses up levels.
    if (const json* model = conditionModel(config))
        if (isArchitecture(*model, name) || containsModel(model->at("config"), name, depth))
            return true;
    if (const json* submodels = member(config, "submodels"); submodels != nullptr && submodels->is_array())
        for (const auto& submodel : *submodels)
            if (const json* model = member(submodel, "model"))
            {
                if (isArchitecture(*model, name))
                    return true;
                if (const json* subConfig = member(*model, "config");
                    subConfig && containsModel(*subConfig, name, depth))
                    return true;
            }
    bool found = false;
    visitNested(config,
                [&](const json& value)
                {
                    // The visitor cannot be stopped early, so found turns the remaining calls into
                    // no-ops. The whole value is searched as if it were a config, and its "config"
                    // member is reached one level further down, so a nested model costs two
                    // levels.
                    if (! found && depth < kMaxSearchDepth)
                        found = isArchitecture(value, name) || containsModel(value, name, depth + 1);
                });
    return found;
}

bool modelHas(const json& model, std::string_view name)
{
    if (isArchitecture(model, name))
        return true;
    const json* config = member(model, "config");
    return config != nullptr && containsModel(*config, name, 0);
}

// Order-dependent hash over a stream of tokens that describes a JSON value's structure. Two models
// that differ only in their weights, metadata or float values get the same result.
class IdentityHash
{
public:
    void token(std::string_view text)
    {
        for (char c : text)
            mix(std::uint8_t(c));
        // Ends each token with a byte that valid UTF-8 never contains, so "ab" then "c" hashes
        // differently from "a" then "bc".
        mix(0xFF);
    }

    void value(const json& v)
    {
        if (v.is_object())
        {
            token("{");
            // The default JSON object type iterates in sorted key order, so the order of members
            // in the file does not affect the hash. The two skipped names are left out at any
            // depth.
            for (auto it = v.begin(); it != v.end(); ++it)
            {
                if (it.key() == "weights" || it.key() == "metadata")
                    continue;
                token(it.key());
                value(it.value());
            }
            token("}");
        }
        else if (v.is_array())
        {
            token("[");
            for (const auto& element : v)
                value(element);
            token("]");
        }
        else if (v.is_number_float())
        {
            // Only the kind is recorded: 0.5 and 0.7 hash alike, while 1 and 1.0 differ.
            token("f");
        }
        else
        {
            // Strings are dumped with their quotes, which keeps the text "f" apart from the float
            // token. The replace handler stops invalid UTF-8 from throwing.
            token(v.dump(-1, ' ', false, json::error_handler_t::replace));
        }
    }

    std::int32_t result() const
    {
        // Zero is mapped to 1, so callers never receive 0 as an identity. The bits are then copied
        // unchanged, and a hash of 2^31 or more comes out negative.
        const std::uint32_t h = hash == 0 ? 1u : hash;
        std::int32_t out;
        std::memcpy(&out, &h, sizeof out);
        return out;
    }

private:
    void mix(std::uint8_t byte) { hash = (hash ^ byte) * 16777619u; }

    std::uint32_t hash = 2166136261u;
};
} // namespace

std::int32_t hashModelIdentity(const nlohmann::json& model)
{
    IdentityHash hash;
    // The order is part of the hash and an absent member adds nothing. A sample rate written as
    // 48000 is hashed by value, but 48000.0 counts only as a float.
    for (std::string_view name : {"architecture", "config", "sample_rate"})
    {
        if (const json* v = member(model, name))
        {
            std::string quoted(1, '"');
            quoted.append(name);
            quoted.push_back('"');
            hash.token(quoted);
            hash.value(*v);
        }
    }
    return hash.result();
}

ModelFileInfo describeModel(const nlohmann::json& model)
{
    ModelFileInfo info;
    bool uncertain = false;
    if (const json* config = member(model, "config"))
    {
        Span span = receptiveFieldOf(*config, uncertain);
        // The flag is complete only after the whole walk, so the allowance is added once here,
        // however many doubts arose.
        if (uncertain)
            span = addSpan(span, kUncertainReceptiveField);
        info.receptiveField = std::int32_t(span);
    }
    // modelHas also looks into condition models and submodels, so a nested Linear model is enough
    // to earn the extra settle. The same holds for LSTM below, where one recurrent part makes the
    // whole model recurrent.
    info.extraSettle = modelHas(model, "Linear") || uncertain ? kUncertainSettle : 0;
    info.recurrent = modelHas(model, "LSTM");
    info.identityHash = hashModelIdentity(model);
    return info;
}
} // namespace vantrel::nam
