/*
 * Turns the bytes of a model file into one or two built DSP instances plus a description of the
 * model. The leading bytes decide the path: plain JSON is first reduced to an outline, while a
 * container is split into its model JSON and weight tensors. Both then pass the same stages in the
 * same order: cost limits, shape check, description, settle limit, build. A container made of
 * simple models is built straight from its tensors; another is expanded to JSON text and joins the
 * plain path. The order matters, since description and build rely on the shape check and the
 * limits are meant to stop a file before the expensive work. JSON type errors that still get
 * through are reworded at the outermost call.
 */
#include "modelfile/ModelFile.h"

#include "modelfile/ModelOutline.h"
#include "platform/nam/ContainerModel.h"
#include "platform/nam/ModelConfig.h"
#include "platform/nam/ModelFactory.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace vantrel::nam
{
namespace
{
using json = nlohmann::json;

constexpr const char* kNotACapture = "namz: not a capture";
constexpr const char* kMissingWeights = "Corrupted model file is missing weights.";
// Valid JSON that is no model at all, and a model with a fault in it.
constexpr const char* kNotAModel = "Not a model file: ";
constexpr const char* kDamaged = "Damaged model file: ";

bool isString(const json& object, const char* name, const char* text)
{
    if (! object.is_object())
        return false;
    const auto it = object.find(name);
    return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == text;
}

// Depth-first search through objects and arrays for a key named "weights", whatever its value. A
// hit at any depth counts, so weights inside a condition model in a config are found too.
bool containsWeightsMember(const json& value)
{
    if (value.is_object())
    {
        for (auto it = value.begin(); it != value.end(); ++it)
            if (it.key() == "weights" || containsWeightsMember(it.value()))
                return true;
    }
    else if (value.is_array())
    {
        for (const auto& element : value)
            if (containsWeightsMember(element))
                return true;
    }
    return false;
}

void applyLevels(::nam::DSP& dsp, const ModelHeader& header)
{
    // Levels missing from the header are not set at all, so the DSP can keep telling "not stated"
    // from a real value such as 0.
    if (header.loudness)
        dsp.SetLoudness(*header.loudness);
    if (header.inputLevelDbu)
        dsp.SetInputLevel(*header.inputLevelDbu);
    if (header.outputLevelDbu)
        dsp.SetOutputLevel(*header.outputLevelDbu);
}

// Who a message is about: the file's own model (name empty) or one nested in it.
struct Subject
{
    // Names grow from the inside out, because each level appends its parent's of(). The condition
    // model of the second submodel is called "the condition model of submodel 2".
    std::string name;

    bool nested() const { return ! name.empty(); }
    std::string who() const { return nested() ? name : "it"; }
    std::string of() const { return nested() ? " of " + name : ""; }
};

[[noreturn]] void refuse(const char* prefix, const std::string& what)
{
    throw std::runtime_error(prefix + what);
}

bool allNumbers(const json& array)
{
    // An empty array passes. Callers test is_array() first, as iterating an object would check its
    // member values instead.
    return std::all_of(array.begin(), array.end(), [](const json& v) { return v.is_number(); });
}

// Refuses, with texts a player can act on, what the builders would otherwise meet as a JSON
// type error: missing or mistyped members of the model and of the models nested in it.
// Weights are checked only where they are inline (not tensor indexes).
void checkModelShape(const json& model, bool inlineWeights, const Subject& subject)
{
    // A fault in the top-level object suggests the file is no model, while one in a nested object
    // means a model that is broken. Weight and sample rate faults further down use the damaged
    // text at both levels, because the required members have been found by then.
    const char* prefix = subject.nested() ? kDamaged : kNotAModel;
    if (! model.is_object())
        refuse(prefix, subject.who() + " is not a JSON object.");
    struct Required
    {
        const char* key;
        bool (*kindOk)(const json&);
        const char* kind;
    };
    // Table order decides which fault is reported first: for {} the text is "Not a model file: it
    // has no "version"."
    static const Required required[] = {
        {"version", [](const json& v) { return v.is_string(); }, "text"},
        {"architecture", [](const json& v) { return v.is_string(); }, "text"},
        {"config", [](const json& v) { return v.is_object(); }, "an object"},
    };
    for (const auto& r : required)
    {
        const auto it = model.find(r.key);
        if (it == model.end())
            refuse(prefix, subject.who() + " has no \"" + r.key + "\".");
        if (! r.kindOk(*it))
            refuse(prefix, std::string("\"") + r.key + "\"" + subject.of() + " is not " + r.kind + ".");
    }
    if (inlineWeights)
    {
        // Applies at each level visited, so with inline weights a SlimmableContainer needs a
        // "weights" list of its own besides those of its submodels.
        const auto weights = model.find("weights");
        if (weights == model.end())
            throw std::runtime_error(kMissingWeights);
        if (! weights->is_array() || ! allNumbers(*weights))
            refuse(kDamaged, "\"weights\"" + subject.of() + " is not a list of numbers.");
    }
    if (const auto rate = model.find("sample_rate"); rate != model.end() && ! rate->is_number())
        refuse(kDamaged, "\"sample_rate\"" + subject.of() + " is not a number.");

    // The loop above has refused a model whose "config" is absent or not an object, so this find
    // cannot return end().
    const json& config = *model.find("config");
    if (isString(model, "architecture", "SlimmableContainer"))
    {
        // Elements without a "model" are passed over here; on the tensor path the at() calls in
        // buildFromTensors report them. Submodels are numbered from 1 in messages. For other
        // architectures a null "condition_dsp" counts as having no condition model.
        const auto submodels = config.find("submodels");
        if (submodels != config.end() && submodels->is_array())
            for (std::size_t i = 0; i < submodels->size(); ++i)
                if (const json& element = (*submodels)[i]; element.is_object() && element.contains("model"))
                    checkModelShape(element["model"], inlineWeights,
                                    {"submodel " + std::to_string(i + 1) + subject.of()});
    }
    else if (const auto condition = config.find("condition_dsp"); condition != config.end() && ! condition->is_null())
        checkModelShape(*condition, inlineWeights, {"the condition model" + subject.of()});
}

// The JSON library's own words without its "[json.exception.<kind>.<id>] " tag.
std::string withoutTag(const char* what)
{
    const std::string text = what;
    const auto end = text.find("] ");
    // rfind with position 0 is a starts-with test. "[json.exception.type_error.302] type must be
    // number" becomes "type must be number"; text without the tag is returned whole.
    return text.rfind("[json.exception.", 0) == 0 && end != std::string::npos ? text.substr(end + 2) : text;
}

// The cost of the model a file declares; throws when that, or the number of weights the file
// holds, is beyond the limits.
std::optional<::nam::ModelCost> declaredCost(const json& model, std::size_t weights)
{
    // Exactly kMaxModelWeights (4,194,304) is still accepted.
    if (weights > kMaxModelWeights)
        throw ::nam::ModelLimitError("Model file holds too many weights.");
    return ::nam::costOfModel(model);
}

// What the model stage runs through the model before it plays, on top of the prewarm: the
// receptive field (or the recurrent settle) and the extra allowance.
void checkSettle(const ModelFileInfo& info, const std::optional<::nam::ModelCost>& cost)
{
    // describeModel adds kUncertainReceptiveField when its walk is unsure, so the limit leaves
    // room for that surcharge.
    if (info.receptiveField > ::nam::kMaxReceptiveField + kUncertainReceptiveField)
        throw ::nam::ModelLimitError("Receptive field too large");
    // With no cost known, the receptive field limit above is the only one applied.
    if (! cost)
        return;
    // The larger of the two run-in lengths counts, not their sum: a field of 6,000, a prewarm of
    // 4,000 and an extra settle of 500 give 6,500 samples. The product is taken in double so that
    // large factors cannot overflow an integer.
    const double samples = double(std::max<long long>(info.receptiveField, cost->prewarm)) + info.extraSettle;
    if (samples * double(cost->perSample) > double(::nam::kMaxPrewarmWork))
        throw ::nam::ModelLimitError("Model too slow to settle");
}

// A plain file gets the same bounds as an expanded container, and is judged by its outline
// before the weights are parsed.
json parsePlainJson(const std::uint8_t* data, std::size_t size, std::optional<::nam::ModelCost>& cost)
{
    const char* begin = reinterpret_cast<const char*>(data);
    // A null pointer gives an empty range whatever size says, so no offset is ever applied to
    // null.
    const char* end = data == nullptr ? begin : begin + size;
    const ModelOutline outline = readModelOutline(begin, end);
    // Must stay ahead of the full parse: it throws for an oversized model while only the outline
    // has been read.
    cost = declaredCost(outline.model, outline.weights);
    // The last two arguments make the parser throw on bad input and treat comments as errors.
    return json::parse(begin, end, nullptr, true, false);
}

int buildFromJson(const json& model, const std::optional<::nam::ModelCost>& cost, int instances, ModelInstances& models,
                  ModelFileInfo& info)
{
    checkModelShape(model, true, {});
    info = describeModel(model);
    checkSettle(info, cost);
    // The count may exceed what the caller asked for; ModelInstances has exactly the two slots a
    // recurrent model needs. Slots from count upward are left as they were.
    const int count = info.recurrent ? 2 : instances;
    for (int i = 0; i < count; ++i)
        models[std::size_t(i)] = ::nam::createDsp(model, 0);
    return count;
}
} // namespace

bool isDirectModel(const nlohmann::json& model)
{
    if (! isString(model, "architecture", "Linear") && ! isString(model, "architecture", "WaveNet"))
        return false;
    const auto config = model.find("config");
    // buildOneFromTensors resolves just the model's own "weights" index and hands the config over
    // unchanged. Weights inside the config would reach the parser as bare tensor indexes, so such
    // a model has to take the expansion path.
    return config != model.end() && config->is_object() && ! containsWeightsMember(*config);
}

bool isDirectBuildable(const nlohmann::json& model)
{
    if (isDirectModel(model))
        return true;
    if (! isString(model, "architecture", "SlimmableContainer"))
        return false;
    const auto config = model.find("config");
    if (config == model.end() || ! config->is_object())
        return false;
    const auto submodels = config->find("submodels");
    if (submodels == config->end() || ! submodels->is_array() || submodels->empty())
        return false;
    // The inner test is isDirectModel, not this function, so a container within a container is
    // rejected. That matches buildFromTensors, which builds each submodel without recursing.
    return std::all_of(submodels->begin(), submodels->end(),
                       [](const json& submodel)
                       {
                           if (! submodel.is_object())
                               return false;
                           const auto inner = submodel.find("model");
                           return inner != submodel.end() && isDirectModel(*inner);
                       });
}

// The result points into container.tensors and is valid only while that vector lives unchanged.
// With three tensors, index 2 gives the last one, while 3, -1 and 1.0 all give nullptr.
const std::vector<float>* tensorOfModel(const NamzContainer& container, const nlohmann::json& model)
{
    if (! model.is_object())
        return nullptr;
    const auto weights = model.find("weights");
    if (weights == model.end())
        return nullptr;
    const std::size_t count = container.tensors.size();
    // Tested before the signed case because is_number_integer() is also true for unsigned values.
    if (weights->is_number_unsigned())
    {
        const auto index = weights->get<std::uint64_t>();
        return index < count ? &container.tensors[std::size_t(index)] : nullptr;
    }
    if (weights->is_number_integer())
    {
        const auto index = weights->get<std::int64_t>();
        return index >= 0 && std::uint64_t(index) < count ? &container.tensors[std::size_t(index)] : nullptr;
    }
    return nullptr;
}

ModelHeader readModelHeader(const nlohmann::json& model)
{
    ModelHeader header;
    header.version = model.at("version").get<std::string>();
    if (model.contains("sample_rate"))
        header.sampleRate = model.at("sample_rate").get<double>();
    // Metadata that is missing or not an object is ignored, unlike "version" and "sample_rate",
    // which throw when mistyped.
    const json metadata = model.value("metadata", json(nullptr));
    if (metadata.is_object())
    {
        auto read = [&](const char* name, std::optional<double>& into)
        {
            // A null level counts as absent, and a number that usableLevel rejects leaves the
            // field empty. A string still throws.
            const auto it = metadata.find(name);
            if (it != metadata.end() && ! it->is_null())
                if (const double value = it->get<double>(); ::nam::usableLevel(value))
                    into = value;
        };
        read("loudness", header.loudness);
        read("input_level_dbu", header.inputLevelDbu);
        read("output_level_dbu", header.outputLevelDbu);
    }
    return header;
}

std::unique_ptr<::nam::DSP> buildOneFromTensors(const nlohmann::json& model, const NamzContainer& container)
{
    ::nam::verifyConfigVersion(model.at("version").get<std::string>());
    const ModelHeader header = readModelHeader(model);
    const std::vector<float>* tensor = tensorOfModel(container, model);
    if (tensor == nullptr)
        throw std::runtime_error(kMissingWeights);
    const auto config = ::nam::ConfigParserRegistry::instance().parse(model.at("architecture").get<std::string>(),
                                                                      model.at("config"), header.sampleRate);
    // The tensor is copied because create takes its own vector and the const container is read
    // again for a second instance.
    auto dsp = config->create(std::vector<float>(*tensor), header.sampleRate);
    applyLevels(*dsp, header);
    return dsp;
}

std::unique_ptr<::nam::DSP> buildFromTensors(const NamzContainer& container)
{
    const json& model = container.modelJson;
    const std::string architecture = model.at("architecture").get<std::string>();
    if (architecture != "SlimmableContainer")
        return buildOneFromTensors(model, container);

    ::nam::verifyConfigVersion(model.at("version").get<std::string>());
    // The container's own index must resolve even though its tensor is not used below; the
    // submodels bring their own.
    if (tensorOfModel(container, model) == nullptr)
        throw std::runtime_error(kMissingWeights);
    const ModelHeader header = readModelHeader(model);
    std::vector<::nam::container::Submodel> submodels;
    for (const auto& element : model.at("config").at("submodels"))
    {
        const json& maxValue = element.at("max_value"); // throws for a non-object element
        // Raised as the library's own exception type so that readModelFile catches it, strips the
        // tag and adds the "Damaged model file: " prefix.
        if (! maxValue.is_number())
            throw json::type_error::create(302, "type must be number, but is " + std::string(maxValue.type_name()),
                                           &maxValue);
        submodels.push_back({maxValue.get<double>(), buildOneFromTensors(element.at("model"), container)});
    }
    auto dsp = std::make_unique<::nam::container::ContainerModel>(std::move(submodels), header.sampleRate);
    applyLevels(*dsp, header);
    return dsp;
}

namespace
{
int readModel(const std::uint8_t* bytes, std::size_t size, int instances, ModelInstances& models, ModelFileInfo& info)
{
    // The size test comes before memcmp so that a shorter buffer is not read past its end. Such
    // input is handled as JSON.
    const bool isContainer = bytes != nullptr && size >= 4 && std::memcmp(bytes, "NAMZ", 4) == 0;
    std::optional<::nam::ModelCost> cost;
    if (! isContainer)
    {
        const json model = parsePlainJson(bytes, size, cost);
        return buildFromJson(model, cost, instances, models, info);
    }

    {
        // The enclosing block frees the tensors before the expansion below allocates its text. The
        // cost is declared outside it because both build paths need it.
        const NamzContainer container = parseNamz(bytes, size, kNamzMaxWeights);
        if (! container.ok)
            throw std::runtime_error(kNotACapture);
        std::size_t weights = 0;
        for (const auto& tensor : container.tensors)
            weights += tensor.size();
        cost = declaredCost(container.modelJson, weights);
        if (isDirectBuildable(container.modelJson))
        {
            // Here "weights" holds tensor indexes, so the inline list check is switched off;
            // buildOneFromTensors verifies the indexes instead.
            checkModelShape(container.modelJson, false, {});
            info = describeModel(container.modelJson);
            checkSettle(info, cost);
            const int count = info.recurrent ? 2 : instances;
            for (int i = 0; i < count; ++i)
                models[std::size_t(i)] = buildFromTensors(container);
            return count;
        }
    }
    // Reached by containers that cannot be built directly. The cost limits have already been
    // applied to the same model JSON, so buildFromJson reuses that cost.
    const std::vector<std::uint8_t> text = expandNamzToJson(bytes, size, kNamzMaxJsonBytes);
    if (text.empty())
        throw std::runtime_error(kNotACapture);
    return buildFromJson(json::parse(text.begin(), text.end(), nullptr, true, false), cost, instances, models, info);
}
} // namespace

int readModelFile(const void* data, std::size_t size, int instances, ModelInstances& models, ModelFileInfo& info)
{
    // Two slots exist; anything else asked for is a caller's slip.
    instances = std::clamp(instances, 1, int(models.size()));
    // parse_error derives from json::exception, so its handler has to come first or syntax errors
    // would be reworded as damage. The runtime_error texts thrown by refuse match neither handler
    // and leave unchanged.
    try
    {
        return readModel(static_cast<const std::uint8_t*>(data), size, instances, models, info);
    }
    catch (const json::parse_error&)
    {
        throw; // not JSON at all: the parser's report says where
    }
    catch (const json::exception& e)
    {
        // A member of the wrong kind deeper in the model.
        throw std::runtime_error(kDamaged + withoutTag(e.what()));
    }
}
} // namespace vantrel::nam
