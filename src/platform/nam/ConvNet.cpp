/*
 * Runs a stack of two-tap dilated convolutions and a linear head over short chunks of audio.
 * Parsing validates the shape and computes its cost; the constructor then consumes the flat weight
 * vector in a fixed order, and resizeBuffers must run before any audio. During processing each
 * block writes its result straight into the input history of the next, so signals pass along the
 * stack without copies. The cost function mirrors what the constructor and resizeBuffers allocate,
 * so a change to one needs the same change in the other.
 */
#include "platform/nam/Activation.h"
#include "platform/nam/Architectures.h"
#include "platform/nam/Blocks.h"
#include "platform/nam/JsonRead.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace nam::detail
{
namespace
{
using kernels::FrameTerm;

struct ConvNetParams
{
    int channels = 0;
    std::vector<int> dilations;
    bool batchnorm = false;
    Activation activation;
    int groups = 1, inChannels = 1, outChannels = 1;
};

// Kernel-2 dilated convolutions, each followed by an optional folded batch norm and the
// activation, then a linear head.
class ConvNet : public DSP
{
public:
    // Weights are read strictly in sequence: for each block the convolution, then its batch norm
    // values if used, and the head last. Changing the order of the reads would assign weights to
    // the wrong places without an error, since only the total count is checked.
    ConvNet(const ConvNetParams& params_, const std::vector<float>& weights, double sampleRate)
        : DSP(params_.inChannels, params_.outChannels, sampleRate), params(params_)
    {
        WeightReader reader(weights);
        size_t historyFloats = 0;
        int cin = params.inChannels;
        for (const int d : params.dilations)
        {
            Block block;
            // With batch norm the convolution has no bias, because the normalization's offset
            // takes that role.
            block.conv.load(reader, cin, params.channels, 2, d, ! params.batchnorm, params.groups);
            if (params.batchnorm)
            {
                // Stored as four runs of one value per channel, followed by a single epsilon
                // shared by the whole block.
                const auto c = static_cast<size_t>(params.channels);
                const float* mean = reader.take(c);
                const float* var = reader.take(c);
                const float* w = reader.take(c);
                const float* beta = reader.take(c);
                const float eps = reader.next();
                block.scale.assign(c, 0.0f);
                block.loc.assign(c, 0.0f);
                for (size_t i = 0; i < c; ++i)
                {
                    // Folds (x - mean) / sqrt(eps + var) * w + beta into x * scale + loc. With
                    // mean 3, var 3.75, eps 0.25, w 2 and beta 5, scale is 1 and loc is 2; x = 4
                    // gives 6 either way.
                    block.scale[i] = w[i] / std::sqrt(eps + var[i]);
                    block.loc[i] = beta[i] - block.scale[i] * mean[i];
                }
            }
            // The history keeps the block's input, so it has the incoming channel count: the
            // model's inputs for the first block, the hidden channels afterwards.
            block.history.configure(cin, block.conv.span());
            historyFloats += block.history.spanFloats();
            blocks.push_back(std::move(block));
            cin = params.channels;
        }
        head.load(reader, cin, params.outChannels, 1, 1, true, 1);
        if (reader.remaining() != 0)
            throw std::runtime_error("Didn't touch all the weights when initializing ConvNet");
        // configure limits each history alone; this limits their sum, before resizeBuffers
        // allocates any of them.
        if (historyFloats > kMaxHistoryFloats)
            throw std::runtime_error("Receptive field too large");
        // The receptive field: the current frame plus one dilation per block, as each has two
        // taps. Dilations 1, 2 and 4 give 8. Summed in 64 bits and capped at 2^30 to fit the int.
        long long total = 1;
        for (const int d : params.dilations)
            total += d;
        prewarmLength = static_cast<int>(std::min<long long>(total, 1LL << 30));
    }

    int GetPrewarmSamples() const override { return prewarmLength; }

protected:
    void resizeBuffers(int frames) override
    {
        chunks.resize(NumInputChannels(), NumOutputChannels());
        // Chunks never exceed kChunk frames, so larger host blocks need no larger buffers.
        const int m = std::min(std::max(frames, 1), kChunk);
        for (auto& block : blocks)
            block.history.resize(m);
        // Columns are rounded up because the kernels compute whole aligned groups of frames.
        const auto cols = static_cast<size_t>(kernels::alignFrames(m));
        input.assign(static_cast<size_t>(params.inChannels) * cols, 0.0f);
        last.assign(static_cast<size_t>(params.channels) * cols, 0.0f);
        output.assign(static_cast<size_t>(params.outChannels) * cols, 0.0f);
    }

    // Short chunks keep every block's signals in the first-level cache.
    void processBlock(const float* const* in, float* const* out, int n) override
    {
        chunks.run(in, out, n, kChunk,
                   [this](const float* const* i, float* const* o, int m) { processChunk(i, o, m); });
    }

    // Frame-major signals over the chunk's frames rounded up; the frames past n are dropped.
    void processChunk(const float* const* in, float* const* out, int n)
    {
        // Rows are computed for the rounded-up count, but only the first n frames are real.
        const int aligned = kernels::alignFrames(n);
        // The input goes directly into the first block's history; the separate input buffer serves
        // only a model without blocks. The stride has to be read along with the pointer, as it
        // differs between the two.
        float* x = blocks.empty() ? input.data() : blocks[0].history.prepare(aligned);
        int ldx = blocks.empty() ? aligned : blocks[0].history.stride();
        for (int c = 0; c < params.inChannels; ++c)
        {
            std::copy(in[c], in[c] + n, x + c * ldx);
            // Fills the tail with zeros so that the kernels read defined values there. The
            // convolutions are causal, so the tail cannot affect the first n frames.
            std::fill(x + c * ldx + n, x + c * ldx + aligned, 0.0f);
        }
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            Block& block = blocks[i];
            const bool lastBlock = i + 1 == blocks.size();
            // The output lands where the next block expects its current input. Each history is
            // prepared once a chunk, before it is written, since prepare may move the past frames
            // to the front.
            float* u = lastBlock ? last.data() : blocks[i + 1].history.prepare(aligned);
            const int ldu = lastBlock ? aligned : blocks[i + 1].history.stride();
            const auto& conv = block.conv;
            // Tap 0 reads the frame one dilation back and tap 1 the current frame. With dilation
            // 4, output frame 10 combines input frames 6 and 10.
            const FrameTerm terms[2] = {{conv.tap(0), conv.rows, block.history.delayed(conv.dilation), conv.in, ldx},
                                        {conv.tap(1), conv.rows, block.history.delayed(0), conv.in, ldx}};
            kernels::gemmFrames(u, ldu, params.channels, nullptr, 0, conv.biasOrNull(), terms, 2, aligned);
            if (params.batchnorm)
                for (int r = 0; r < params.channels; ++r)
                {
                    const float scale = block.scale[static_cast<size_t>(r)], loc = block.loc[static_cast<size_t>(r)];
                    for (int t = 0; t < aligned; ++t)
                        u[r * ldu + t] = u[r * ldu + t] * scale + loc;
                }
            params.activation.applyRows(u, ldu, 0, params.channels, aligned);
            // Advances by the real frames, not the aligned count, so the next chunk overwrites the
            // tail. It must come after the convolution, whose delayed pointers are relative to the
            // current position.
            block.history.advance(n);
            x = u;
            ldx = ldu;
        }
        // The head has one tap, so it needs no history and reads the last block's output, or the
        // input itself when there are no blocks.
        const FrameTerm term{head.w.data(), head.rows, x, head.in, ldx};
        kernels::gemmFrames(output.data(), aligned, params.outChannels, nullptr, 0, head.biasOrNull(), &term, 1,
                            aligned);
        for (int c = 0; c < params.outChannels; ++c)
            std::copy(output.data() + c * aligned, output.data() + c * aligned + n, out[c]);
    }

private:
    struct Block
    {
        ConvWeights conv;
        // One value per channel, empty without batch norm.
        std::vector<float> scale, loc;
        History history;
    };

    // Equal to kCostChunk, which the cost function uses for the same buffers.
    static constexpr int kChunk = 64;

    ConvNetParams params;
    ChunkedBlock chunks;
    std::vector<Block> blocks;
    ConvWeights head;
    int prewarmLength = 1;
    std::vector<float> input, last, output;
};

// Works from the shape alone and allocates no signal or weight storage. Expects channel counts
// already validated, as the batch norm term converts the count to an unsigned size directly.
ModelCost costOf(const ConvNetParams& params)
{
    CostTally tally;
    const int c = params.channels;
    int cin = params.inChannels;
    long long prewarm = 1;
    for (const int d : params.dilations)
    {
        tally.part();
        tally.conv(cin, c, 2, ! params.batchnorm);
        if (params.batchnorm)
            tally.floats(4 * static_cast<size_t>(c) + 1); // read from the weights, folded into two rows
        // The dilation is the whole span here, because a kernel of 2 reaches back (2 - 1) * d
        // frames.
        tally.history(cin, d, kCostChunk);
        // Capped at each step so that a long list of large dilations cannot overflow the sum.
        prewarm = std::min(prewarm + d, 1LL << 40);
        cin = c;
    }
    tally.conv(cin, params.outChannels, 1, true);
    tally.buffer(params.inChannels, kCostChunk);
    tally.buffer(c, kCostChunk);
    tally.buffer(params.outChannels, kCostChunk);
    tally.io(params.inChannels, params.outChannels);
    tally.cost.prewarm = prewarm;
    return tally.cost;
}
} // namespace

std::unique_ptr<ModelConfig> parseConvNetConfig(const nlohmann::json& config, double)
{
    ConvNetParams params;
    params.channels = intAt(config, "channels");
    params.dilations = intsAt(config, "dilations");
    params.batchnorm = config.at("batchnorm").get<bool>();
    params.activation = Activation::parse(config.at("activation"));
    // Groups and the outer channel counts default to 1; the keys read above are required and throw
    // when absent. Whether the channels divide by the groups is checked only when the weights are
    // loaded.
    params.groups = intValue(config, "groups", 1);
    params.inChannels = intValue(config, "in_channels", 1);
    params.outChannels = intValue(config, "out_channels", 1);
    for (const int d : params.dilations)
        if (d < 1)
            throw std::runtime_error("ConvNet: dilations must be >= 1");
    for (const int v : {params.channels, params.inChannels, params.outChannels})
        if (v < 1 || v > kMaxChannels)
            throw std::runtime_error("ConvNet: channel counts must be between 1 and " + std::to_string(kMaxChannels));
    // Computed before the parameters are moved into the config object.
    const ModelCost cost = costOf(params);
    return std::make_unique<ParamsConfig<ConvNet, ConvNetParams>>(std::move(params), cost);
}
} // namespace nam::detail
