/*
 * Turns a WaveNet JSON config into checked parameter structs, estimates what the model will cost,
 * and builds the object that plays audio through it. parseParams rejects bad shapes before a
 * weight is read; the WaveNet constructor then builds the optional nested condition model, checks
 * the widths against it and reads the weights in one fixed order. At play time a block is cut into
 * chunks, and each chunk passes through the arrays in turn, carrying a residual signal and a skip
 * signal, then through the optional post-stack head. State between chunks lives in the histories,
 * which are prepared before a chunk and advanced after it. Weight order, buffer sizes and the cost
 * tally describe the same layout, so a change to one usually needs the others changed too.
 */
#include "platform/nam/Activation.h"
#include "platform/nam/Architectures.h"
#include "platform/nam/Blocks.h"
#include "platform/nam/JsonRead.h"
#include "platform/nam/ModelFactory.h"

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace nam::detail
{
namespace
{
using kernels::FrameTerm;
using nlohmann::json;

// Opens the error messages of one array; the index counts from zero, as in the JSON list.
std::string arrayPrefix(size_t i)
{
    return "Layer array " + std::to_string(i) + ": ";
}

// Decides how many rows the convolution yields and how runLayer turns them into the activation
// output: none uses B rows as they are, the other two use 2B rows, split into a top half and a
// bottom half.
enum class Gating
{
    none,
    gated,
    blended
};

// The eight places a layer can modulate a signal by the condition, in weight order.
enum FilmSite
{
    convPre,
    convPost,
    inputMixinPre,
    inputMixinPost,
    activationPre,
    activationPost,
    layer1x1Post,
    head1x1Post,
    // Not a site but their count; it sizes the per-site tables, so it has to stay last.
    kFilmSites
};

// Indexed by FilmSite, so the order must match the enum; a swapped pair would attach one site's
// settings to another without an error.
constexpr const char* kFilmKeys[kFilmSites] = {"conv_pre_film",         "conv_post_film",      "input_mixin_pre_film",
                                               "input_mixin_post_film", "activation_pre_film", "activation_post_film",
                                               "layer1x1_post_film",    "head1x1_post_film"};

// As read from JSON; the defaults describe a site that is absent, which takes no weights and
// leaves its signal alone.
struct FilmParams
{
    // With shift the modulation has an added offset as well as a gain, which doubles the rows of
    // its projection.
    bool active = false, shift = true;
    int groups = 1;
};

// Settings of one layer. An array has one of these for each entry of "dilations".
struct LayerParams
{
    int kernel = 1, dilation = 1;
    // The secondary activation is applied to the bottom half of the rows, so it matters only when
    // gating is not none.
    Activation activation, secondary;
    Gating gating = Gating::none;
};

// One layer array after parsing: scalar settings are already spread over the layers and the widths
// are range-checked, so later code indexes by layer without further tests.
struct ArrayParams
{
    int inputSize = 0, conditionSize = 0, channels = 0, bottleneck = 0;
    std::vector<LayerParams> layers;
    // The kernel and dilation of 1 are what the "head_size" form of the config gets, since it has
    // no keys for them.
    int headOut = 0, headKernel = 1, headDilation = 1;
    bool headBias = false;
    int groupsInput = 1, groupsMixin = 1;
    bool layer1x1Active = true;
    int layer1x1Groups = 1;
    bool head1x1Active = false;
    int head1x1Out = 0, head1x1Groups = 1;
    FilmParams films[kFilmSites];
    bool slimmable = false;

    // Rows that each layer adds to the skip accumulator, and so also the input width of the
    // array's head convolution.
    int skipWidth() const { return head1x1Active ? head1x1Out : bottleneck; }
    // Past frames that can still affect the current output. The convolutions run in series, so
    // their reaches add up: kernel 3 with dilations 1, 2 and 4 gives 2 + 4 + 8 = 14, and a head
    // kernel of 1 adds nothing. The sum is 64-bit because a product of two ints can exceed an int.
    long long receptiveField() const
    {
        long long r = static_cast<long long>(headDilation) * (headKernel - 1);
        for (const auto& l : layers)
            r += static_cast<long long>(l.dilation) * (l.kernel - 1);
        return r;
    }
};

// Activation and convolution stages after the last array. "channels" is the width between stages;
// the last stage yields outChannels.
struct PostHeadParams
{
    int channels = 0, outChannels = 0;
    std::vector<int> kernelSizes;
    Activation activation;
};

struct WaveNetParams
{
    std::vector<ArrayParams> arrays;
    std::optional<PostHeadParams> postHead;
    int inChannels = 1;
    // Shared, so copying the parameters from the config into a model does not copy the nested JSON
    // with its weights.
    std::shared_ptr<const json> conditionModel; // full nested model object, or null
    bool slimmable = false;
};

int getInt(const json& j, const char* key)
{
    return intAt(j, key);
}

// The match is exact and case-sensitive; an unknown word throws, and so does a value that is not a
// string.
Gating parseGating(const json& j)
{
    const auto s = j.get<std::string>();
    if (s == "none")
        return Gating::none;
    if (s == "gated")
        return Gating::gated;
    if (s == "blended")
        return Gating::blended;
    throw std::runtime_error("Invalid gating_mode: " + s);
}

// A missing key and false both mean an inactive site. An object is active unless it says "active":
// false, so an empty object switches the site on with shift and one group. true, null and other
// types throw.
FilmParams parseFilm(const json& array, const char* key)
{
    FilmParams film;
    const auto it = array.find(key);
    if (it == array.end() || (it->is_boolean() && ! it->get<bool>()))
        return film;
    if (! it->is_object())
        throw std::runtime_error(std::string(key) + " must be false or an object");
    film.active = it->value("active", true);
    film.shift = it->value("shift", true);
    film.groups = intValue(*it, "groups", 1);
    return film;
}

// The length n of "dilations" fixes the number of layers. Kernel size, activation and gating may
// each be one value, repeated n times, or an array, which must then have n entries.
ArrayParams parseArray(const json& j, size_t index)
{
    const std::string prefix = arrayPrefix(index);
    ArrayParams a;
    a.inputSize = getInt(j, "input_size");
    a.conditionSize = getInt(j, "condition_size");
    a.channels = getInt(j, "channels");
    // Without a bottleneck the layer works at its full channel width.
    a.bottleneck = intValue(j, "bottleneck", a.channels);
    const auto dilations = intsAt(j, "dilations");
    const size_t n = dilations.size();

    const bool hasKernel = j.contains("kernel_size"), hasKernels = j.contains("kernel_sizes");
    if (hasKernel && hasKernels)
        throw std::runtime_error(prefix + "only one of kernel_size (int) or kernel_sizes (array) may be provided");
    if (! hasKernel && ! hasKernels)
        throw std::runtime_error(prefix + "either kernel_size (int) or kernel_sizes (array) must be provided");
    std::vector<int> kernelSizes;
    if (hasKernels)
    {
        if (! j["kernel_sizes"].is_array())
            throw std::runtime_error(prefix + "kernel_sizes must be an array");
        kernelSizes = intsAt(j, "kernel_sizes");
        if (kernelSizes.size() != n)
            throw std::runtime_error(prefix + "kernel_sizes array size (" + std::to_string(kernelSizes.size()) +
                                     ") must match dilations size (" + std::to_string(n) + ")");
    }
    else
        kernelSizes.assign(n, getInt(j, "kernel_size"));
    // At least one layer is required because runArray writes the rechannelled input straight into
    // layers[0].
    if (n == 0)
        throw std::runtime_error("LayerArrayParams: kernel_sizes must not be empty");

    std::vector<Activation> activations;
    const auto& act = j.at("activation");
    if (act.is_array())
    {
        if (act.size() != n)
            throw std::runtime_error(prefix + "activation array size (" + std::to_string(act.size()) +
                                     ") must match dilations size (" + std::to_string(n) + ")");
        for (const auto& params : act)
            activations.push_back(Activation::parse(params));
    }
    else
        activations.assign(n, Activation::parse(act));

    std::vector<Gating> gating(n, Gating::none);
    // Layers start with Sigmoid as their secondary activation and keep it unless they are gated or
    // blended and the config names another.
    std::vector<Activation> secondary(n, Activation::parse("Sigmoid"));
    const auto sec = j.find("secondary_activation");
    // When "gating_mode" is present the boolean "gated" is not looked at; it is read only in the
    // branch where the mode is missing.
    if (const auto gm = j.find("gating_mode"); gm != j.end())
    {
        if (gm->is_array())
        {
            if (gm->size() != n)
                throw std::runtime_error(prefix + "gating_mode array size (" + std::to_string(gm->size()) +
                                         ") must match dilations size (" + std::to_string(n) + ")");
            if (sec != j.end() && sec->is_array() && sec->size() != n)
                throw std::runtime_error(prefix + "secondary_activation array size (" + std::to_string(sec->size()) +
                                         ") must match dilations size (" + std::to_string(n) + ")");
            for (size_t l = 0; l < n; ++l)
            {
                gating[l] = parseGating((*gm)[l]);
                // An ungated layer skips its secondary entry without parsing it, so a placeholder
                // may stand there.
                if (gating[l] == Gating::none || sec == j.end())
                    continue;
                if (sec->is_array())
                {
                    if (sec->size() <= l)
                        throw std::runtime_error(prefix + "secondary_activation array size must be at least " +
                                                 std::to_string(l + 1));
                    secondary[l] = Activation::parse((*sec)[l]);
                }
                else
                    secondary[l] = Activation::parse(*sec);
            }
        }
        else
        {
            const Gating mode = parseGating(*gm);
            gating.assign(n, mode);
            // One mode for the whole array goes with one secondary activation value, parsed once
            // and copied to the layers.
            if (mode != Gating::none && sec != j.end())
                secondary.assign(n, Activation::parse(*sec));
        }
    }
    else if (j.value("gated", false))
        gating.assign(n, Gating::gated);

    for (size_t l = 0; l < n; ++l)
    {
        LayerParams layer;
        layer.kernel = kernelSizes[l];
        layer.dilation = dilations[l];
        layer.activation = activations[l];
        layer.secondary = secondary[l];
        layer.gating = gating[l];
        // runLayer computes delays as dilation * (kernel - 1 - k), and these must not be negative;
        // receptiveField relies on the same lower bound.
        if (layer.kernel < 1 || layer.dilation < 1)
            throw std::runtime_error(prefix + "kernel sizes and dilations must be >= 1");
        a.layers.push_back(layer);
    }

    // A null "head" counts as absent and falls through to "head_size". In the object form the bias
    // flag is required and only "head_dilation" has a default.
    if (const auto head = j.find("head"); head != j.end() && ! head->is_null())
    {
        if (! head->is_object())
            throw std::runtime_error(prefix + "'head' must be a JSON object");
        a.headOut = getInt(*head, "out_channels");
        a.headKernel = getInt(*head, "kernel_size");
        a.headBias = head->at("bias").get<bool>();
        a.headDilation = intValue(*head, "head_dilation", 1);
        if (a.headKernel < 1)
            throw std::runtime_error(prefix + "head.kernel_size must be >= 1");
        if (a.headDilation < 1)
            throw std::runtime_error(prefix + "head.head_dilation must be >= 1");
    }
    else if (j.contains("head_size"))
    {
        a.headOut = getInt(j, "head_size");
        a.headBias = j.at("head_bias").get<bool>();
    }
    else
        throw std::runtime_error(prefix + "expected 'head' object with out_channels, kernel_size, and bias, or "
                                          "legacy 'head_size' and 'head_bias'");

    a.groupsInput = intValue(j, "groups_input", 1);
    a.groupsMixin = intValue(j, "groups_input_mixin", 1);
    // If the object is present it must hold both "active" and "groups", even when it switches the
    // 1x1 off.
    if (const auto l1 = j.find("layer1x1"); l1 != j.end())
    {
        a.layer1x1Active = l1->at("active").get<bool>();
        a.layer1x1Groups = getInt(*l1, "groups");
    }
    if (const auto h1 = j.find("head1x1"); h1 != j.end())
    {
        a.head1x1Active = h1->at("active").get<bool>();
        a.head1x1Out = getInt(*h1, "out_channels");
        a.head1x1Groups = getInt(*h1, "groups");
    }
    for (int s = 0; s < kFilmSites; ++s)
        a.films[s] = parseFilm(j, kFilmKeys[s]);

    // Without this 1x1 a layer hands its input on unchanged, and the activation output reaches
    // only the skip path. A bottleneck of another width is refused here.
    if (! a.layer1x1Active)
    {
        if (a.bottleneck != a.channels)
            throw std::runtime_error("When layer1x1.active is false, bottleneck (" + std::to_string(a.bottleneck) +
                                     ") must equal channels (" + std::to_string(a.channels) + ")");
        if (a.films[layer1x1Post].active)
            throw std::runtime_error(prefix + "layer1x1_post_film cannot be active when layer1x1.active is false");
    }
    // The site modulates the output of the head 1x1, so without that 1x1 there is no signal for it
    // and its width in the dims table would be 0.
    if (a.films[head1x1Post].active && ! a.head1x1Active)
        throw std::runtime_error("Do not use post-head 1x1 FiLM if there is no head 1x1");

    // Anything but an object here is ignored, and so is an object without a method; a method with
    // another name throws.
    if (const auto slim = j.find("slimmable"); slim != j.end() && slim->is_object())
    {
        const auto method = slim->value("method", std::string());
        if (method == "slice_channels_uniform")
        {
            a.slimmable = true;
            std::vector<int> allowed;
            if (const auto kw = slim->find("kwargs");
                kw != slim->end() && kw->is_object() && kw->contains("allowed_channels"))
                allowed = intsAt(*kw, "allowed_channels");
            // The order is strict: with 16 channels, 4, 8, 16 passes, 4, 4, 16 fails on the
            // repeat, and 4, 8 fails the next test because it does not end at 16. The list is only
            // checked, not stored, as the model plays at full size.
            for (size_t i = 1; i < allowed.size(); ++i)
                if (! (allowed[i] > allowed[i - 1]))
                    throw std::runtime_error("SlimmableWavenet: allowed_channels must be sorted ascending");
            if (! allowed.empty() && allowed.back() != a.channels)
                throw std::runtime_error("SlimmableWavenet: last allowed_channels entry must equal the full channel "
                                         "count for that array");
        }
        else if (! method.empty())
            throw std::runtime_error("SlimmableWavenet: unsupported slimmable method '" + method + "'");
    }
    // Checked once, after the bottleneck default has been filled in, so both parsed and defaulted
    // widths are covered. Buffer sizes and the doubled row count for gating are computed from
    // these values later.
    for (const int v : {a.inputSize, a.conditionSize, a.channels, a.bottleneck, a.headOut})
        if (v < 1 || v > kMaxChannels)
            throw std::runtime_error(prefix + "channel counts must be between 1 and " + std::to_string(kMaxChannels));
    // Tested apart from the others because the width stays 0, or has no effect, when the head 1x1
    // is off.
    if (a.head1x1Active && (a.head1x1Out < 1 || a.head1x1Out > kMaxChannels))
        throw std::runtime_error(prefix + "head1x1.out_channels must be between 1 and " + std::to_string(kMaxChannels));
    return a;
}

// Checks each array alone first, then the rules between arrays. Rules that need the condition
// model are left to the WaveNet constructor, since its output width is known only once it is
// built.
WaveNetParams parseParams(const json& config)
{
    WaveNetParams params;
    const auto& layers = config.at("layers");
    if (! layers.is_array() || layers.empty())
        throw std::runtime_error("WaveNet config requires at least one layer array");
    config.at("head_scale").get<double>(); // required, though the last weight is what scales
    params.inChannels = intValue(config, "in_channels", 1);
    for (size_t i = 0; i < layers.size(); ++i)
        params.arrays.push_back(parseArray(layers[i], i));

    bool anySlimmable = false;
    for (size_t i = 0; i < layers.size(); ++i)
        anySlimmable = anySlimmable || params.arrays[i].slimmable;
    // Once one array is slimmable, another array whose "slimmable" object names no method is an
    // error too. Arrays without such an object are still accepted.
    if (anySlimmable)
        for (size_t i = 0; i < layers.size(); ++i)
            if (const auto slim = layers[i].find("slimmable");
                slim != layers[i].end() && slim->is_object() && ! params.arrays[i].slimmable)
                throw std::runtime_error("SlimmableWavenet: unsupported slimmable method '" +
                                         slim->value("method", std::string()) + "'");
    params.slimmable = anySlimmable;

    // Compares neighbours only, so the loop starts at 1 and a single array passes. The constructor
    // adds the matching test on skip width.
    for (size_t a = 1; a < params.arrays.size(); ++a)
        if (params.arrays[a].channels != params.arrays[a - 1].headOut)
            throw std::runtime_error("channels of layer " + std::to_string(a) + " (" +
                                     std::to_string(params.arrays[a].channels) +
                                     ") doesn't match head_size of preceding layer (" +
                                     std::to_string(params.arrays[a - 1].headOut) + "!\n");

    if (const auto head = config.find("head"); head != config.end() && ! head->is_null())
    {
        if (anySlimmable)
            throw std::runtime_error("SlimmableWavenet: post-stack head is not supported");
        PostHeadParams post;
        post.channels = getInt(*head, "channels");
        post.outChannels = getInt(*head, "out_channels");
        post.kernelSizes = intsAt(*head, "kernel_sizes");
        post.activation = Activation::parse(head->at("activation"));
        // With no kernel sizes there would be no head stage, while outputsOf would still report
        // the head's out_channels; processChunk would then read rows the last array may not have.
        if (post.kernelSizes.empty())
            throw std::runtime_error("WaveNet config: head.kernel_sizes must be non-empty");
        for (const int k : post.kernelSizes)
            if (k < 1)
                throw std::runtime_error("WaveNet Head: kernel_sizes entries must be >= 1");
        // The key is optional and its value is not stored; it is only compared with the width that
        // the last array really delivers.
        if (head->contains("in_channels") && getInt(*head, "in_channels") != params.arrays.back().headOut)
            throw std::runtime_error(
                "WaveNet config: head.in_channels (" + std::to_string(getInt(*head, "in_channels")) +
                ") must equal last layer's head_size (" + std::to_string(params.arrays.back().headOut) + ")");
        params.postHead = post;
    }
    // The nested model is kept as JSON here. It is built in the WaveNet constructor, and costOf
    // reads the same JSON without building it.
    if (const auto cond = config.find("condition_dsp"); cond != config.end() && ! cond->is_null())
        params.conditionModel = std::make_shared<const json>(*cond);
    return params;
}

// Modulation of a signal by the condition: v * gamma (+ beta), gamma/beta = A c + b.
struct Film
{
    // Inactive until load says otherwise, so apply can be called at any site without a test by the
    // caller.
    bool active = false, shift = false;
    int dim = 0;
    ConvWeights proj;

    // An inactive site returns before touching the reader. That keeps the weight order right,
    // because the weights hold nothing for it.
    void load(WeightReader& reader, const FilmParams& params, int conditionSize, int dim_)
    {
        active = params.active;
        if (! active)
            return;
        shift = params.shift;
        dim = dim_;
        // A 1x1 projection from the condition to the modulation rows, with a bias. For a signal of
        // 8 rows it has 16 rows with shift and 8 without.
        proj.load(reader, conditionSize, (shift ? 2 : 1) * dim, 1, 1, true, params.groups);
    }

    // Frame-major; scratch: proj.out rows of n frames.
    void apply(float* v, int ldv, const float* cond, int ldc, int n, float* scratch) const
    {
        if (! active)
            return;
        // Gains and offsets are computed for the whole chunk first and then applied to v in place,
        // so cond must not be the same memory as v.
        const FrameTerm term{proj.w.data(), proj.rows, cond, proj.in, ldc};
        kernels::gemmFrames(scratch, n, proj.out, nullptr, 0, proj.biasOrNull(), &term, 1, n);
        for (int r = 0; r < dim; ++r)
        {
            float* row = v + static_cast<size_t>(r) * static_cast<size_t>(ldv);
            const float* gamma = scratch + static_cast<size_t>(r) * static_cast<size_t>(n);
            if (shift)
            {
                // The beta rows follow all the gamma rows: with dim 4, rows 0 to 3 hold gamma and
                // rows 4 to 7 hold beta.
                const float* beta = gamma + static_cast<size_t>(dim) * static_cast<size_t>(n);
                for (int t = 0; t < n; ++t)
                    row[t] = row[t] * gamma[t] + beta[t];
            }
            else
                for (int t = 0; t < n; ++t)
                    row[t] = row[t] * gamma[t];
        }
    }
};

// Signals are frame-major (one row of frames per channel); a chunk of n frames is computed
// over alignFrames(n) frames.
struct Layer
{
    LayerParams params;
    int gateRows = 0; // G: 2B when gated or blended
    // In order: the dilated convolution, the condition mixin, the 1x1 into the residual path and
    // the 1x1 into the skip path. The last two stay unloaded when the config turns them off.
    ConvWeights conv, mix, l1, h1;
    Film films[kFilmSites];
    History history;    // conv input
    bool fused = false; // input mixin joins the conv's product
    // Has kernel + 1 entries: one per tap and a last one for the condition mixin, used only when
    // the layer is fused.
    std::vector<FrameTerm> terms;
    // Valid for the current chunk only; runArray sets it again after each prepare, because the
    // place in the history moves.
    float* input = nullptr; // where this chunk's layer input goes (history or scratch)
    int inputStride = 0;
    std::vector<float> inputScratch; // when the history holds the modulated input
};

// A stack of layers that share one condition signal and one skip accumulator, closed by a head
// convolution over that accumulator.
struct Array
{
    ArrayParams params;
    ConvWeights rechannel, head;
    std::vector<Layer> layers;
    History skip; // skip accumulator, the head's input
    std::vector<FrameTerm> headTerms;
    // Work rows for one chunk. The layers run one after another, so they share these; z, mix and
    // filmScratch are sized for the most demanding layer. layerOut and headOut outlive the array's
    // run, because the next array reads them.
    std::vector<float> z, mix, gate, residual, filmScratch, condScratch, skipScratch, layerOut, headOut;
};

// One post-stack stage. Its history holds the input after the activation, so older frames need no
// second activation.
struct PostHeadBlock
{
    ConvWeights conv;
    History history;
    std::vector<FrameTerm> terms;
    std::vector<float> out;
};

// The playing model. Its buffers and pointers are set by resizeBuffers, and processBlock relies on
// them; per-chunk work only fills memory that is already sized.
class WaveNet : public DSP
{
public:
    WaveNet(const WaveNetParams& params_, std::vector<float> weights, double sampleRate)
        : DSP(params_.inChannels, outputsOf(params_), sampleRate), params(params_)
    {
        if (params.conditionModel)
        {
            // Built before the weights are read, because its output width sets the shape of the
            // mixin and FiLM weights. The nested model can have a condition model of its own, in
            // which case this recurses.
            condition = createDsp(*params.conditionModel);
            params.conditionModel.reset(); // its text, weights included, is not needed again
            // Both models process the same frames in step, so the rates must be exactly equal; -1
            // for an absent rate matches only another -1.
            if (condition->GetExpectedSampleRate() != sampleRate)
                throw std::runtime_error(
                    "Condition DSP expected sample rate (" + std::to_string(condition->GetExpectedSampleRate()) +
                    ") doesn't match WaveNet expected sample rate (" + std::to_string(sampleRate) + "!\n");
            if (condition->NumInputChannels() != params.inChannels)
                throw std::runtime_error("input channels of WaveNet (" + std::to_string(params.inChannels) +
                                         ") don't match input channels of condition DSP (" +
                                         std::to_string(condition->NumInputChannels()) + "!\n");
        }
        // Without a condition model the raw input is the condition, so its width is the number of
        // input channels.
        conditionSize = condition ? condition->NumOutputChannels() : params.inChannels;
        for (size_t a = 0; a < params.arrays.size(); ++a)
        {
            const auto& s = params.arrays[a];
            if (s.conditionSize != conditionSize)
            {
                if (condition)
                    throw std::runtime_error(
                        "condition_size of layer " + std::to_string(a) + " (" + std::to_string(s.conditionSize) +
                        ") doesn't match output channels of condition DSP (" + std::to_string(conditionSize) + "!\n");
                throw std::runtime_error("condition_size of layer " + std::to_string(a) + " (" +
                                         std::to_string(s.conditionSize) + ") must equal in_channels (" +
                                         std::to_string(params.inChannels) + ")");
            }
            // The first array reads the model input, and later ones read the residual output of
            // the array before. With channels 16 and then 8, the second array needs input_size 16
            // while its own width is 8.
            const int expectedInput = a == 0 ? params.inChannels : params.arrays[a - 1].channels;
            if (s.inputSize != expectedInput)
                throw std::runtime_error("input_size of layer " + std::to_string(a) + " (" +
                                         std::to_string(s.inputSize) + ") must be " + std::to_string(expectedInput));
            // An array's head output becomes the starting value of the next array's skip
            // accumulator, copied row by row, so the two widths must agree.
            if (a > 0 && params.arrays[a - 1].headOut != s.skipWidth())
                throw std::runtime_error("head_size of layer " + std::to_string(a - 1) + " (" +
                                         std::to_string(params.arrays[a - 1].headOut) +
                                         ") must equal the skip width of layer " + std::to_string(a) + " (" +
                                         std::to_string(s.skipWidth()) + ")");
        }
        load(weights);
        if (condition)
            prewarmLength = condition->GetPrewarmSamples();
        else
            prewarmLength = 1;
        // Starts from the condition's settling time, or 1, and adds each reach in series. Without
        // a condition, one array with a reach of 14 and a post-stack kernel of 3 give 1 + 14 + 2 =
        // 17.
        long long total = prewarmLength;
        for (const auto& s : params.arrays)
            total += s.receptiveField();
        if (params.postHead)
            for (const int k : params.postHead->kernelSizes)
                total += k - 1;
        // The sum is kept in 64 bits until this limit is passed, which makes the cast to int below
        // lossless.
        if (total > (1LL << 30))
            throw std::runtime_error("Receptive field too large");
        prewarmLength = static_cast<int>(total);
    }

    int GetPrewarmSamples() const override { return prewarmLength; }

    // Passed on so that the nested condition model follows the same setting as the model that owns
    // it.
    void SetPrewarmOnReset(bool on) override
    {
        DSP::SetPrewarmOnReset(on);
        if (condition)
            condition->SetPrewarmOnReset(on);
    }

protected:
    // Sizes the work buffers for one chunk rather than the whole block, and clears them. Rows are
    // padded to the aligned frame count because the kernels also write the frames between n and
    // that count.
    void resizeBuffers(int frames) override
    {
        chunks.resize(NumInputChannels(), NumOutputChannels());
        // A request of 512 frames is held to 64 and one of 0 is raised to 1, so the buffers are
        // never empty.
        const int maxBlock = std::min(std::max(frames, 1), kChunk);
        const auto m = static_cast<size_t>(kernels::alignFrames(maxBlock));
        frameStride = static_cast<int>(m);
        input.assign(static_cast<size_t>(params.inChannels) * m, 0.0f);
        if (condition)
        {
            // Gets the full block size and does its own chunking; the calls it receives from
            // processChunk are no longer than one chunk.
            condition->SetMaxBufferSize(frames);
            conditionOut.assign(static_cast<size_t>(conditionSize) * m, 0.0f);
            conditionPtrs.resize(static_cast<size_t>(conditionSize));
            // Rebuilt here because assigning conditionOut may move its memory, which would leave
            // the old row pointers dangling.
            for (int c = 0; c < conditionSize; ++c)
                conditionPtrs[static_cast<size_t>(c)] = conditionOut.data() + static_cast<size_t>(c) * m;
        }
        for (auto& array : arrays)
        {
            const auto& s = array.params;
            size_t zRows = 0, filmRows = 0;
            for (auto& layer : array.layers)
            {
                layer.history.resize(maxBlock);
                // Gated and ungated layers can be mixed in one array, so z and mix take the
                // largest row count among them.
                zRows = std::max(zRows, static_cast<size_t>(layer.gateRows));
                if (layer.films[convPre].active)
                    layer.inputScratch.assign(static_cast<size_t>(s.channels) * m, 0.0f);
                // The scratch holds gamma and beta together, hence the projection's output rows
                // and not the width of the modulated signal.
                for (const auto& f : layer.films)
                    if (f.active)
                        filmRows = std::max(filmRows, static_cast<size_t>(f.proj.out));
            }
            array.skip.resize(maxBlock);
            array.z.assign(zRows * m, 0.0f);
            array.mix.assign(zRows * m, 0.0f);
            array.gate.assign(static_cast<size_t>(s.bottleneck) * m, 0.0f);
            array.residual.assign(static_cast<size_t>(s.channels) * m, 0.0f);
            array.filmScratch.assign(filmRows * m, 0.0f);
            array.condScratch.assign(static_cast<size_t>(conditionSize) * m, 0.0f);
            array.skipScratch.assign(static_cast<size_t>(s.skipWidth()) * m, 0.0f);
            array.layerOut.assign(static_cast<size_t>(s.channels) * m, 0.0f);
            array.headOut.assign(static_cast<size_t>(s.headOut) * m, 0.0f);
        }
        for (auto& block : postHead)
        {
            block.history.resize(maxBlock);
            block.out.assign(static_cast<size_t>(block.conv.out) * m, 0.0f);
        }
    }

    // Blocks are run in short chunks so that a layer's signals stay in the first-level cache.
    void processBlock(const float* const* in, float* const* out, int n) override
    {
        chunks.run(in, out, n, kChunk,
                   [this](const float* const* i, float* const* o, int m) { processChunk(i, o, m); });
    }

    void processChunk(const float* const* in, float* const* out, int n)
    {
        // Frames from n to the aligned count are computed too (from silent input) and dropped.
        const int aligned = kernels::alignFrames(n);
        const int ldIn = frameStride;
        for (int c = 0; c < params.inChannels; ++c)
        {
            float* row = input.data() + static_cast<size_t>(c) * static_cast<size_t>(ldIn);
            std::copy(in[c], in[c] + n, row);
            // Clears what a longer earlier chunk may have left in the padding.
            std::fill(row + n, row + aligned, 0.0f);
        }
        const float* cond = input.data();
        if (condition)
        {
            // Runs on the n real frames only. Padding frames in conditionOut are not set here,
            // which can affect only results that are dropped.
            condition->process(in, conditionPtrs.data(), n);
            cond = conditionOut.data();
        }

        const float* arrayIn = input.data();
        int ldArrayIn = ldIn;
        // Null tells the first array to start its skip accumulator from zero.
        const float* skipInit = nullptr;
        for (auto& array : arrays)
        {
            runArray(array, arrayIn, ldArrayIn, cond, frameStride, skipInit, n, aligned);
            arrayIn = array.layerOut.data();
            // Only the input and condition rows use the fixed frameStride; signals made within the
            // chunk are packed at the aligned count, so the stride changes after the first array.
            ldArrayIn = aligned;
            skipInit = array.headOut.data();
        }

        const Array& last = arrays.back();
        if (postHead.empty())
        {
            // Without a post-stack head the last array's head rows are the outputs, and the scale
            // is applied while copying.
            for (int c = 0; c < NumOutputChannels(); ++c)
            {
                const float* row = last.headOut.data() + static_cast<size_t>(c) * static_cast<size_t>(aligned);
                for (int t = 0; t < n; ++t)
                    out[c][t] = headScale * row[t];
            }
            return;
        }
        const float* w = last.headOut.data();
        int ldw = aligned;
        int rowsW = last.params.headOut;
        // The head scale goes in once, ahead of the first activation. Applying it after the stages
        // would give another result, as the activations need not be linear.
        bool scaled = false;
        for (auto& block : postHead)
        {
            float* x = block.history.prepare(aligned);
            const int ldx = block.history.stride();
            for (int r = 0; r < rowsW; ++r)
                for (int t = 0; t < aligned; ++t)
                    x[r * ldx + t] = scaled ? w[r * ldw + t] : headScale * w[r * ldw + t];
            scaled = true;
            // Works in place on the history slot, so the taps below read activated samples for
            // both new and older frames.
            params.postHead->activation.applyRows(x, ldx, 0, rowsW, aligned);
            const auto& conv = block.conv;
            // Tap 0 meets the oldest frame: a kernel of 3 reads delays 2, 1 and 0.
            for (int k = 0; k < conv.kernel; ++k)
                block.terms[static_cast<size_t>(k)] =
                    FrameTerm{conv.tap(k), conv.rows, block.history.delayed(conv.kernel - 1 - k), conv.in, ldx};
            kernels::gemmFrames(block.out.data(), aligned, conv.out, nullptr, 0, conv.biasOrNull(), block.terms.data(),
                                conv.kernel, aligned);
            // Moves on by the real frames only, so the next chunk overwrites the padding instead
            // of treating it as past signal.
            block.history.advance(n);
            w = block.out.data();
            ldw = aligned;
            rowsW = conv.out;
        }
        for (int c = 0; c < NumOutputChannels(); ++c)
            std::copy(w + static_cast<size_t>(c) * static_cast<size_t>(ldw),
                      w + static_cast<size_t>(c) * static_cast<size_t>(ldw) + n, out[c]);
    }

private:
    // Static because it is called while the DSP base is being initialised, before any member of
    // WaveNet exists.
    static int outputsOf(const WaveNetParams& s)
    {
        return s.postHead ? s.postHead->outChannels : s.arrays.back().headOut;
    }

    // The order of the reads is the weight layout: for each array the rechannel, then per layer
    // conv, mixin, layer 1x1, head 1x1 and FiLM sites, then the array head; after the arrays come
    // the post-stack stages and one scale. A read moved or skipped would shift all later weights.
    void load(const std::vector<float>& weights)
    {
        WeightReader reader(weights);
        size_t historyFloats = 0;
        for (const auto& s : params.arrays)
        {
            Array array;
            array.params = s;
            const int c = s.channels, b = s.bottleneck, cond = conditionSize;
            array.rechannel.load(reader, s.inputSize, c, 1, 1, false, 1);
            for (const auto& ls : s.layers)
            {
                Layer layer;
                layer.params = ls;
                layer.gateRows = ls.gating == Gating::none ? b : 2 * b;
                const int g = layer.gateRows;
                layer.conv.load(reader, c, g, ls.kernel, ls.dilation, true, s.groupsInput);
                layer.mix.load(reader, cond, g, 1, 1, false, s.groupsMixin);
                if (s.layer1x1Active)
                    layer.l1.load(reader, b, c, 1, 1, true, s.layer1x1Groups);
                if (s.head1x1Active)
                    layer.h1.load(reader, b, s.head1x1Out, 1, 1, true, s.head1x1Groups);
                // Width of the signal at each site, in FilmSite order. With 8 channels, a gated
                // bottleneck of 4 and one condition row, the widths are 8, 8, 1, 8, 8, 4, 8. The
                // final entry is 0 without a head 1x1, where parseArray has already ruled out an
                // active site.
                const int dims[kFilmSites] = {c, g, cond, g, g, b, c, s.head1x1Active ? s.head1x1Out : 0};
                for (int f = 0; f < kFilmSites; ++f)
                    layer.films[f].load(reader, s.films[f], cond, dims[f]);
                layer.history.configure(c, layer.conv.span());
                historyFloats += layer.history.spanFloats();
                // If no FiLM acts on the convolution or the mixin alone, only their sum matters
                // and one kernel call can form it. A FiLM before the activation does not prevent
                // this, as it works on the sum.
                layer.fused = ! layer.films[convPost].active && ! layer.films[inputMixinPre].active &&
                              ! layer.films[inputMixinPost].active;
                layer.terms.resize(static_cast<size_t>(ls.kernel) + 1);
                array.layers.push_back(std::move(layer));
            }
            array.head.load(reader, s.skipWidth(), s.headOut, s.headKernel, s.headDilation, s.headBias, 1);
            array.skip.configure(s.skipWidth(), array.head.span());
            historyFloats += array.skip.spanFloats();
            array.headTerms.resize(static_cast<size_t>(s.headKernel));
            arrays.push_back(std::move(array));
        }
        if (params.postHead)
        {
            const auto& ph = *params.postHead;
            int cin = params.arrays.back().headOut;
            for (size_t i = 0; i < ph.kernelSizes.size(); ++i)
            {
                PostHeadBlock block;
                // Three kernel sizes with 8 channels in, "channels" 16 and one output give stages
                // of 8 to 16, 16 to 16 and 16 to 1.
                const int cout = i + 1 < ph.kernelSizes.size() ? ph.channels : ph.outChannels;
                block.conv.load(reader, cin, cout, ph.kernelSizes[i], 1, true, 1);
                block.history.configure(cin, block.conv.span());
                historyFloats += block.history.spanFloats();
                block.terms.resize(static_cast<size_t>(ph.kernelSizes[i]));
                postHead.push_back(std::move(block));
                cin = cout;
            }
        }
        // The scale is the last weight, so the count can be checked right after it; a surplus
        // means that the config and weights describe different models.
        headScale = reader.next();
        if (reader.remaining() != 0)
            throw std::runtime_error("Weight mismatch: assigned " + std::to_string(reader.consumed()) +
                                     " weights, but " + std::to_string(weights.size()) + " were provided.");
        // Limits the sum over this model's own histories, so many moderate layers can be refused
        // as well as one huge one.
        if (historyFloats > kMaxHistoryFloats)
            throw std::runtime_error("Receptive field too large");
    }

    // n frames of the chunk, computed over `aligned` frames; histories advance by n.
    void runArray(Array& array, const float* x, int ldx, const float* cond, int ldc, const float* skipInit, int n,
                  int aligned)
    {
        const auto& s = array.params;
        const int ho = s.skipWidth();

        // All slots are prepared before any layer runs, because each layer writes its result
        // straight into the input of the following one.
        for (auto& layer : array.layers)
        {
            float* slot = layer.history.prepare(aligned);
            const bool scratch = layer.films[convPre].active;
            // With a FiLM ahead of the convolution the history must hold the modulated signal, so
            // the plain input, still needed for the residual, goes to scratch.
            layer.input = scratch ? layer.inputScratch.data() : slot;
            layer.inputStride = scratch ? aligned : layer.history.stride();
        }
        float* skip = array.skip.prepare(aligned);
        const int lds = array.skip.stride();
        // Needed for each chunk: the layers only add to the accumulator, so it must start from the
        // previous array's head output or from zero.
        if (skipInit)
            copyFrames(skip, lds, skipInit, aligned, ho, aligned);
        else
            for (int r = 0; r < ho; ++r)
                std::fill(skip + r * lds, skip + r * lds + aligned, 0.0f);

        {
            // The rechannel has no bias and writes directly where the first layer expects its
            // input, which saves a copy.
            const FrameTerm term{array.rechannel.w.data(), array.rechannel.rows, x, s.inputSize, ldx};
            kernels::gemmFrames(array.layers[0].input, array.layers[0].inputStride, s.channels, nullptr, 0, nullptr,
                                &term, 1, aligned);
        }

        for (size_t l = 0; l < array.layers.size(); ++l)
        {
            Layer& layer = array.layers[l];
            const bool last = l + 1 == array.layers.size();
            // The last layer has no successor, so its residual goes to layerOut, the input of the
            // next array.
            float* next = last ? array.layerOut.data() : array.layers[l + 1].input;
            const int ldNext = last ? aligned : array.layers[l + 1].inputStride;
            runLayer(array, layer, next, ldNext, skip, cond, ldc, aligned);
        }

        const auto& head = array.head;
        // A dilated convolution over the finished skip sum: kernel 3 with dilation 2 reads delays
        // 4, 2 and 0. It must wait until the last layer has added its share.
        for (int k = 0; k < head.kernel; ++k)
            array.headTerms[static_cast<size_t>(k)] = FrameTerm{
                head.tap(k), head.rows, array.skip.delayed(head.dilation * (head.kernel - 1 - k)), head.in, lds};
        kernels::gemmFrames(array.headOut.data(), aligned, head.out, nullptr, 0, head.biasOrNull(),
                            array.headTerms.data(), head.kernel, aligned);

        // Advanced last, since the taps above are addressed from the current slot, and by n rather
        // than the aligned count, so padding never becomes history.
        for (auto& layer : array.layers)
            layer.history.advance(n);
        array.skip.advance(n);
    }

    // Here n is the aligned count, not the number of real frames. Writes the residual result to
    // next, adds to skip, and leaves the layer input h intact.
    void runLayer(Array& array, Layer& layer, float* next, int ldNext, float* skip, const float* cond, int ldc, int n)
    {
        const auto& s = array.params;
        const float* h = layer.input;
        const int ldh = layer.inputStride;
        const int b = s.bottleneck;
        const int ldz = n;
        float* film = array.filmScratch.data();

        // Convolution input: the layer input, or its modulated copy.
        History& hist = layer.history;
        const int ldx = hist.stride();
        // The slot gets a copy of the input and only that copy is modulated; h is added again in
        // the residual path and has to stay as it was.
        if (layer.films[convPre].active)
        {
            float* slot = hist.current();
            copyFrames(slot, ldx, h, ldh, s.channels, n);
            layer.films[convPre].apply(slot, ldx, cond, ldc, n, film);
        }

        const auto& conv = layer.conv;
        // Weights run from the oldest frame to the newest: kernel 3 with dilation 4 reads delays
        // 8, 4 and 0.
        for (int k = 0; k < conv.kernel; ++k)
            layer.terms[static_cast<size_t>(k)] =
                FrameTerm{conv.tap(k), conv.rows, hist.delayed(conv.dilation * (conv.kernel - 1 - k)), conv.in, ldx};
        float* z = array.z.data();
        if (layer.fused)
        {
            // The condition joins as one extra tap without delay, so a single call produces conv +
            // bias + mixin.
            layer.terms[static_cast<size_t>(conv.kernel)] =
                FrameTerm{layer.mix.w.data(), layer.mix.rows, cond, layer.mix.in, ldc};
            kernels::gemmFrames(z, ldz, conv.out, nullptr, 0, conv.biasOrNull(), layer.terms.data(), conv.kernel + 1,
                                n);
        }
        else
        {
            kernels::gemmFrames(z, ldz, conv.out, nullptr, 0, conv.biasOrNull(), layer.terms.data(), conv.kernel, n);
            layer.films[convPost].apply(z, ldz, cond, ldc, n, film);
            const float* c = cond;
            int ldcc = ldc;
            // The condition is shared by all layers and is also the FiLM's own control signal, so
            // it is modulated in a copy.
            if (layer.films[inputMixinPre].active)
            {
                ldcc = n;
                copyFrames(array.condScratch.data(), ldcc, cond, ldc, conditionSize, n);
                layer.films[inputMixinPre].apply(array.condScratch.data(), ldcc, cond, ldc, n, film);
                c = array.condScratch.data();
            }
            float* m = array.mix.data();
            const FrameTerm term{layer.mix.w.data(), layer.mix.rows, c, layer.mix.in, ldcc};
            kernels::gemmFrames(m, ldz, layer.mix.out, nullptr, 0, nullptr, &term, 1, n);
            layer.films[inputMixinPost].apply(m, ldz, cond, ldc, n, film);
            // The sum is formed only after each part has had its own FiLM; from here on both paths
            // hold the same kind of signal in z.
            addFrames(z, ldz, m, ldz, layer.gateRows, n);
        }
        layer.films[activationPre].apply(z, ldz, cond, ldc, n, film);

        // For an ungated layer the activation works in place and a stays equal to z; otherwise a
        // is moved to the gate buffer.
        float* a = z;
        const int lda = n;
        const auto& ls = layer.params;
        if (ls.gating == Gating::none)
            ls.activation.applyRows(z, ldz, 0, b, n);
        else
        {
            a = array.gate.data();
            float* top = z;
            // The rows of z are packed with stride n, so the bottom half starts b * n floats in
            // and each half can be treated as one run of b * n values.
            float* bottom = z + static_cast<size_t>(b) * static_cast<size_t>(ldz);
            const size_t count = static_cast<size_t>(b) * static_cast<size_t>(n);
            // Blending needs the top half as it was before its activation, which overwrites it in
            // place, so it is saved in a first.
            if (ls.gating == Gating::blended)
                std::copy(top, top + count, a);
            ls.activation.applyRows(top, ldz, 0, b, n);
            ls.secondary.applyRows(bottom, ldz, 0, b, n);
            // Gated multiplies the halves. Blended fades between raw and activated signal: with
            // raw 0.8, activated 0.4 and a bottom value of 0.25 the result is 0.25 * 0.4 + 0.75 *
            // 0.8 = 0.7.
            if (ls.gating == Gating::gated)
                for (size_t i = 0; i < count; ++i)
                    a[i] = top[i] * bottom[i];
            else
                for (size_t i = 0; i < count; ++i)
                    a[i] = bottom[i] * top[i] + (1.0f - bottom[i]) * a[i];
        }
        // Acts before the paths split, so both the residual and the skip signal carry this
        // modulation.
        layer.films[activationPost].apply(a, lda, cond, ldc, n, film);

        // Residual path.
        if (s.layer1x1Active)
        {
            const FrameTerm term{layer.l1.w.data(), layer.l1.rows, a, b, lda};
            if (ls.gating == Gating::blended && layer.films[layer1x1Post].active)
            {
                // The 1x1 result is kept apart from the layer input here, because the FiLM must
                // scale it before the two are added.
                float* r = array.residual.data();
                kernels::gemmFrames(r, n, s.channels, nullptr, 0, layer.l1.biasOrNull(), &term, 1, n);
                layer.films[layer1x1Post].apply(r, n, cond, ldc, n, film);
                for (int row = 0; row < s.channels; ++row)
                    for (int t = 0; t < n; ++t)
                        next[row * ldNext + t] = h[row * ldh + t] + r[row * n + t];
            }
            else
                kernels::gemmFrames(next, ldNext, s.channels, h, ldh, layer.l1.biasOrNull(), &term, 1, n);
        }
        else if (next != h)
            copyFrames(next, ldNext, h, ldh, s.channels, n);

        // Skip path.
        const int lds = array.skip.stride();
        // The head 1x1 changes the bottleneck width to the skip width; without it the activation
        // output is added as it is. A FiLM on the 1x1 needs its own buffer, or it would also scale
        // what earlier layers had added to skip.
        if (s.head1x1Active)
        {
            const FrameTerm term{layer.h1.w.data(), layer.h1.rows, a, b, lda};
            if (layer.films[head1x1Post].active)
            {
                float* sk = array.skipScratch.data();
                kernels::gemmFrames(sk, n, s.head1x1Out, nullptr, 0, layer.h1.biasOrNull(), &term, 1, n);
                layer.films[head1x1Post].apply(sk, n, cond, ldc, n, film);
                addFrames(skip, lds, sk, n, s.head1x1Out, n);
            }
            else
                kernels::gemmFrames(skip, lds, s.head1x1Out, skip, lds, layer.h1.biasOrNull(), &term, 1, n);
        }
        else
            addFrames(skip, lds, a, lda, b, n);
    }

    // Longest chunk in frames. resizeBuffers sizes the work rows from it, so processChunk must not
    // be given more.
    static constexpr int kChunk = 64;

    WaveNetParams params;
    ChunkedBlock chunks;
    // Null when the input itself serves as the condition.
    std::unique_ptr<DSP> condition;
    int conditionSize = 1;
    std::vector<Array> arrays;
    std::vector<PostHeadBlock> postHead;
    float headScale = 1.0f;
    int prewarmLength = 1;
    int frameStride = kernels::kFrameAlign; // row stride of the input and condition signals
    std::vector<float> input, conditionOut;
    std::vector<float*> conditionPtrs;
};

// A WaveNet that can be slimmed; it plays at full size and, unlike the inner model, reports no
// prewarm length of its own, though its prewarm settles the inner model.
class SlimmableWaveNet : public DSP
{
public:
    // The base is initialised before the member, so inner_ is still set when its channel counts
    // are read and is moved only afterwards.
    SlimmableWaveNet(std::unique_ptr<WaveNet> inner_, double sampleRate)
        : DSP(inner_->NumInputChannels(), inner_->NumOutputChannels(), sampleRate), inner(std::move(inner_))
    {
    }

    void prewarm() override { inner->prewarm(); }
    int GetPrewarmSamples() const override { return 0; }
    // Goes straight to the inner model, which does its own chunking and keeps all the signal
    // state.
    void process(const float* const* in, float* const* out, int n) override { inner->process(in, out, n); }
    // Set on both objects, so that the wrapper and the inner model agree on what a reset does.
    void SetPrewarmOnReset(bool on) override
    {
        DSP::SetPrewarmOnReset(on);
        inner->SetPrewarmOnReset(on);
    }
    void SetMaxBufferSize(int frames) override
    {
        DSP::SetMaxBufferSize(frames);
        inner->SetMaxBufferSize(frames);
    }

protected:
    void processBlock(const float* const* in, float* const* out, int n) override { inner->process(in, out, n); }

private:
    std::unique_ptr<WaveNet> inner;
};

// Mirrors what WaveNet::load and resizeBuffers allocate.
ModelCost costOf(const WaveNetParams& params)
{
    CostTally tally;
    // Same start as in the WaveNet constructor: 1 unless a condition model supplies its own
    // figure.
    long long prewarm = 1;
    if (params.conditionModel)
        if (const auto condition = costOfModel(*params.conditionModel))
        {
            tally.nested(*condition);
            prewarm = condition->prewarm;
        }
    for (const auto& s : params.arrays)
    {
        // The condition width is taken from the config because nothing is built yet; the
        // constructor later insists that it equals the real one.
        const int c = s.channels, b = s.bottleneck, cond = s.conditionSize;
        tally.part();
        tally.conv(s.inputSize, c, 1, false);
        int widest = b;
        size_t filmRows = 0;
        for (const auto& ls : s.layers)
        {
            const int g = ls.gating == Gating::none ? b : 2 * b;
            widest = std::max(widest, g);
            tally.part();
            tally.conv(c, g, ls.kernel, true);
            // One more than the kernel, for the mixin slot that load reserves even if the layer is
            // not fused.
            tally.terms(ls.kernel + 1);
            tally.conv(cond, g, 1, false);
            if (s.layer1x1Active)
                tally.conv(b, c, 1, true);
            if (s.head1x1Active)
                tally.conv(b, s.head1x1Out, 1, true);
            // Must stay equal to the dims table in load, entry for entry, or the estimate drifts
            // from what is allocated.
            const int dims[kFilmSites] = {c, g, cond, g, g, b, c, s.head1x1Active ? s.head1x1Out : 0};
            for (int f = 0; f < kFilmSites; ++f)
                if (s.films[f].active)
                {
                    const int rows = (s.films[f].shift ? 2 : 1) * dims[f];
                    tally.conv(cond, rows, 1, true);
                    filmRows = std::max(filmRows, padded(rows));
                }
            if (s.films[convPre].active)
                tally.buffer(c, kCostChunk);
            tally.history(c, static_cast<long long>(ls.kernel - 1) * ls.dilation, kCostChunk);
        }
        tally.conv(s.skipWidth(), s.headOut, s.headKernel, s.headBias);
        tally.terms(s.headKernel);
        tally.history(s.skipWidth(), static_cast<long long>(s.headKernel - 1) * s.headDilation, kCostChunk);
        // The rows stand for z, mix, gate, residual, condScratch, skipScratch, layerOut and
        // headOut; filmScratch is added separately below.
        for (const int rows : {widest, widest, b, c, cond, s.skipWidth(), c, s.headOut})
            tally.buffer(rows, kCostChunk);
        tally.floats(saturatingMul(filmRows, kCostChunk));
        // The cap keeps the running sum far from 64-bit overflow. It lies well above the 2^30 that
        // the constructor accepts, so it hides no usable value.
        prewarm = std::min(prewarm + s.receptiveField(), 1LL << 40);
    }
    if (params.postHead)
    {
        const auto& ph = *params.postHead;
        int cin = params.arrays.back().headOut;
        for (size_t i = 0; i < ph.kernelSizes.size(); ++i)
        {
            const int cout = i + 1 < ph.kernelSizes.size() ? ph.channels : ph.outChannels;
            tally.part();
            tally.conv(cin, cout, ph.kernelSizes[i], true);
            tally.terms(ph.kernelSizes[i]);
            tally.history(cin, ph.kernelSizes[i] - 1, kCostChunk);
            tally.buffer(cout, kCostChunk);
            prewarm = std::min(prewarm + ph.kernelSizes[i] - 1, 1LL << 40);
            cin = cout;
        }
    }
    tally.floats(1); // head scale
    tally.buffer(params.inChannels, kCostChunk);
    tally.io(params.inChannels, params.postHead ? params.postHead->outChannels : params.arrays.back().headOut);
    tally.cost.prewarm = prewarm;
    return tally.cost;
}

// Holds a parsed config until the weights arrive, so the cost can be asked for before a model is
// allocated.
class WaveNetConfig : public ModelConfig
{
public:
    // costOf reads the member, not the moved-from argument, so params has to stay declared ahead
    // of modelCost.
    explicit WaveNetConfig(WaveNetParams params_) : params(std::move(params_)), modelCost(costOf(params)) {}

    ModelCost cost() const override { return modelCost; }

    // The model gets its own copy of the parameters. Resetting the condition JSON there drops only
    // the model's reference, so this object can create another model.
    std::unique_ptr<DSP> create(std::vector<float> weights, double sampleRate) const override
    {
        auto model = std::make_unique<WaveNet>(params, std::move(weights), sampleRate);
        if (params.slimmable)
            return std::make_unique<SlimmableWaveNet>(std::move(model), sampleRate);
        return model;
    }

private:
    WaveNetParams params;
    ModelCost modelCost;
};
} // namespace

// The second argument is not used; parsing depends on the config alone, and the sample rate
// reaches the model through create.
std::unique_ptr<ModelConfig> parseWaveNetConfig(const nlohmann::json& config, double)
{
    return std::make_unique<WaveNetConfig>(parseParams(config));
}
} // namespace nam::detail
