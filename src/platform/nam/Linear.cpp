/*
 * Parses the config of an FIR model and runs it as a direct convolution. The parser checks the
 * ranges, tallies the cost and returns a config object that later builds the filter from its
 * weights. The filter keeps its taps reversed and one history per filtered channel, all sharing
 * one write position. resizeBuffers has to size the histories before processBlock appends input to
 * them; each output is then a dot product over the newest samples.
 */
#include "platform/nam/Architectures.h"
#include "platform/nam/Blocks.h"
#include "platform/nam/JsonRead.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

namespace nam::detail
{
namespace
{
// About 1.4 s at 48 kHz: longer than any cabinet or room response a capture holds.
constexpr int kMaxLinearTaps = 65536;

struct LinearParams
{
    int taps = 0;
    bool bias = false;
    int inChannels = 1, outChannels = 1;
};

// FIR filter: y_t = bias + sum_m h[m] x_{t-m}, the same filter on each of the first
// min(in, out) channels; further outputs are silent.
class Linear : public DSP
{
public:
    Linear(const LinearParams& params_, const std::vector<float>& weights, double sampleRate)
        : DSP(params_.inChannels, params_.outChannels, sampleRate), params(params_)
    {
        // One weight per tap, plus one for the bias if there is one. The check comes first because
        // the lines below index from the end of the vector.
        const size_t expected = static_cast<size_t>(params.taps) + (params.bias ? 1 : 0);
        if (weights.size() != expected)
            throw std::runtime_error("Params vector does not match expected size based on architecture parameters");
        // Oldest tap first, so that each output is one forward dot product over the history.
        reversed.assign(weights.rbegin() + (params.bias ? 1 : 0), weights.rend());
        // The bias follows the taps in the file: weights {h0, h1, b} leave reversed = {h1, h0} and
        // bias = b.
        bias = params.bias ? weights.back() : 0.0f;
        channels.resize(static_cast<size_t>(std::min(params.inChannels, params.outChannels)));
    }

protected:
    void resizeBuffers(int frames) override
    {
        // Room for the past samples plus several blocks, so that they are moved to the front only
        // now and then. With 4 taps and 8 frames the capacity is 22: pos goes 3, 11, 19, and the
        // third block (19 + 8 > 22) first moves the last 3 samples down and restarts at 3.
        capacity = 2 * (params.taps - 1) + 2 * std::max(frames, 1);
        for (auto& history : channels)
            history.assign(static_cast<size_t>(capacity), 0.0f);
        // The zeros before pos stand for silence ahead of the first sample.
        pos = params.taps - 1;
    }

    void processBlock(const float* const* in, float* const* out, int n) override
    {
        const int span = params.taps - 1;
        if (pos + n > capacity)
        {
            for (auto& history : channels)
                std::copy(history.begin() + (pos - span), history.begin() + pos, history.begin());
            pos = span;
        }
        const size_t taps = reversed.size();
        for (size_t c = 0; c < channels.size(); ++c)
        {
            float* history = channels[c].data();
            // The input is stored before any output of this channel is written, so out[c] may be
            // the same memory as in[c].
            std::copy(in[c], in[c] + n, history + pos);
            for (int t = 0; t < n; ++t)
            {
                // x[0] is the oldest sample the filter reaches and x[span] is the current one,
                // which meets h[0] at the end of reversed.
                const float* x = history + pos + t - span;
                // Eight separate sums let the compiler vectorize without reordering float
                // additions. With 10 taps, the first 8 go one to each sum and the last 2 into
                // acc[0].
                float acc[8] = {0, 0, 0, 0, 0, 0, 0, 0};
                size_t i = 0;
                for (; i + 8 <= taps; i += 8)
                    for (int k = 0; k < 8; ++k)
                        acc[k] += reversed[i + static_cast<size_t>(k)] * x[i + static_cast<size_t>(k)];
                for (; i < taps; ++i)
                    acc[0] += reversed[i] * x[i];
                const float sum = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
                out[c][t] = bias + sum;
            }
        }
        for (int c = static_cast<int>(channels.size()); c < NumOutputChannels(); ++c)
            std::fill(out[c], out[c] + n, 0.0f);
        pos += n;
    }

private:
    LinearParams params;
    std::vector<float> reversed;
    float bias = 0.0f;
    std::vector<std::vector<float>> channels;
    int capacity = 0, pos = 0;
};

std::string lower(std::string s)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
} // namespace

std::unique_ptr<ModelConfig> parseLinearConfig(const nlohmann::json& config, double)
{
    LinearParams params;
    params.taps = intAt(config, "receptive_field");
    params.bias = config.at("bias").get<bool>();
    params.inChannels = intValue(config, "in_channels", 1);
    params.outChannels = intValue(config, "out_channels", 1);
    const auto implementation = config.value("implementation", std::string("auto"));
    static const char* const kEngines[] = {"auto", "direct",          "legacy",         "old",
                                           "fft",  "partitioned_fft", "partitioned-fft"};
    // The name is only checked, in any letter case, and not kept: each accepted value runs the
    // same direct loop.
    if (std::find(std::begin(kEngines), std::end(kEngines), lower(implementation)) == std::end(kEngines))
        throw std::runtime_error("Unsupported Linear implementation: " + implementation);
    // The lower bound keeps taps - 1 from going negative, here and in the buffer sizes.
    if (params.taps < 1 || params.taps > kMaxLinearTaps)
        throw std::runtime_error("Linear: receptive_field out of range");
    if (params.inChannels < 1 || params.outChannels < 1 || params.inChannels > kMaxChannels ||
        params.outChannels > kMaxChannels)
        throw std::runtime_error("Linear: channel counts must be between 1 and " + std::to_string(kMaxChannels));
    CostTally tally;
    const auto taps = static_cast<size_t>(params.taps);
    const auto filtered = static_cast<size_t>(std::min(params.inChannels, params.outChannels));
    tally.floats(taps + 1);
    // The same size as resizeBuffers gives each history, taken at the default block size.
    tally.floats(saturatingMul(filtered, 2 * (taps - 1) + 2 * DSP::kDefaultMaxBufferSize));
    tally.work(saturatingMul(filtered, taps));
    tally.io(params.inChannels, params.outChannels);
    return std::make_unique<ParamsConfig<Linear, LinearParams>>(params, tally.cost);
}
} // namespace nam::detail
