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
using kernels::Term;

struct LstmParams
{
    int numLayers = 0, inputSize = 1, hiddenSize = 1, inChannels = 1, outChannels = 1;
};

// Stacked LSTM cells run sample by sample, then a linear head. The state carries across Reset:
// only construction sets it from the file.
class Lstm : public DSP
{
public:
    Lstm(const LstmParams& params_, const std::vector<float>& weights, double sampleRate)
        : DSP(params_.inChannels, params_.outChannels, sampleRate), params(params_)
    {
        const int h = params.hiddenSize;
        gateRows = kernels::padRows(4 * h);
        WeightReader reader(weights);
        for (int l = 0; l < params.numLayers; ++l)
        {
            Cell cell;
            cell.inputs = l == 0 ? params.inputSize : h;
            const int cols = cell.inputs + h;
            if (static_cast<size_t>(gateRows) * static_cast<size_t>(cols) > kMaxMatrixFloats)
                throw std::runtime_error("LSTM too large");
            // Rows are gate rows i, f, g, o; each row holds input then recurrent weights.
            const float* w = reader.take(static_cast<size_t>(4 * h) * static_cast<size_t>(cols));
            cell.w.assign(static_cast<size_t>(gateRows) * static_cast<size_t>(cols), 0.0f);
            for (int r = 0; r < 4 * h; ++r)
                for (int c = 0; c < cols; ++c)
                    cell.w[static_cast<size_t>(c) * gateRows + r] = w[static_cast<size_t>(r) * cols + c];
            const float* b = reader.take(static_cast<size_t>(4 * h));
            cell.bias.assign(static_cast<size_t>(gateRows), 0.0f);
            std::copy(b, b + 4 * h, cell.bias.begin());
            cell.xi.assign(static_cast<size_t>(cols), 0.0f);
            const float* h0 = reader.take(static_cast<size_t>(h));
            std::copy(h0, h0 + h, cell.xi.begin() + cell.inputs);
            const float* c0 = reader.take(static_cast<size_t>(h));
            cell.c.assign(c0, c0 + h);
            cells.push_back(std::move(cell));
        }
        headRows = kernels::padRows(params.outChannels);
        const float* hw = reader.take(static_cast<size_t>(params.outChannels) * static_cast<size_t>(h));
        head.assign(static_cast<size_t>(headRows) * static_cast<size_t>(h), 0.0f);
        for (int o = 0; o < params.outChannels; ++o)
            for (int c = 0; c < h; ++c)
                head[static_cast<size_t>(c) * headRows + o] = hw[static_cast<size_t>(o) * h + c];
        const float* hb = reader.take(static_cast<size_t>(params.outChannels));
        headBias.assign(static_cast<size_t>(headRows), 0.0f);
        std::copy(hb, hb + params.outChannels, headBias.begin());
        if (reader.remaining() != 0)
            throw std::runtime_error("Weight mismatch: assigned " + std::to_string(reader.consumed()) +
                                     " weights, but " + std::to_string(weights.size()) + " were provided.");
        gates.assign(static_cast<size_t>(gateRows), 0.0f);
        cellTanh.assign(static_cast<size_t>(h), 0.0f);
        headOut.assign(static_cast<size_t>(headRows), 0.0f);
        prewarmLength = prewarmSamples(sampleRate);
    }

    // Half a second at the model's rate; a nonsensical rate must not make Reset run for ever.
    static int prewarmSamples(double sampleRate)
    {
        constexpr double kMaxPrewarmRate = 768000.0;
        const int length = sampleRate > 0.0 ? static_cast<int>(0.5 * std::min(sampleRate, kMaxPrewarmRate)) : 0;
        return length <= 0 ? 1 : length;
    }

    int GetPrewarmSamples() const override { return prewarmLength; }

protected:
    void processBlock(const float* const* in, float* const* out, int n) override
    {
        const int h = params.hiddenSize;
        const auto hs = static_cast<size_t>(h);
        for (int t = 0; t < n; ++t)
        {
            if (cells.empty())
            {
                for (int c = 0; c < NumOutputChannels(); ++c)
                    out[c][t] = c < std::min(NumInputChannels(), NumOutputChannels()) ? in[c][t] : 0.0f;
                continue;
            }
            for (int c = 0; c < params.inChannels && c < cells[0].inputs; ++c)
                cells[0].xi[static_cast<size_t>(c)] = in[c][t];
            for (size_t l = 0; l < cells.size(); ++l)
            {
                Cell& cell = cells[l];
                if (l > 0)
                    std::copy(cells[l - 1].xi.end() - h, cells[l - 1].xi.end(), cell.xi.begin());
                const Term term{cell.w.data(), cell.xi.data(), static_cast<int>(cell.xi.size()), 0};
                kernels::gemm(gates.data(), gateRows, gateRows, nullptr, 0, cell.bias.data(), &term, 1, 1);
                float* g = gates.data();
                kernels::sigmoidInPlace(g, 2 * hs);
                kernels::tanhInPlace(g + 2 * hs, hs);
                kernels::sigmoidInPlace(g + 3 * hs, hs);
                for (size_t i = 0; i < hs; ++i)
                    cell.c[i] = g[hs + i] * cell.c[i] + g[i] * g[2 * hs + i];
                std::copy(cell.c.begin(), cell.c.end(), cellTanh.begin());
                kernels::tanhInPlace(cellTanh.data(), hs);
                float* hidden = cell.xi.data() + cell.inputs;
                for (size_t i = 0; i < hs; ++i)
                    hidden[i] = g[3 * hs + i] * cellTanh[i];
            }
            const Term term{head.data(), cells.back().xi.data() + cells.back().inputs, h, 0};
            kernels::gemm(headOut.data(), headRows, headRows, nullptr, 0, headBias.data(), &term, 1, 1);
            for (int c = 0; c < NumOutputChannels(); ++c)
                out[c][t] = headOut[static_cast<size_t>(c)];
        }
    }

private:
    struct Cell
    {
        int inputs = 0;
        std::vector<float> w, bias, xi, c; // xi = [input; hidden]
    };

    LstmParams params;
    int gateRows = 0, headRows = 0, prewarmLength = 1;
    std::vector<Cell> cells;
    std::vector<float> head, headBias, gates, cellTanh, headOut;
};

ModelCost costOf(const LstmParams& params, double sampleRate)
{
    CostTally tally;
    const int h = params.hiddenSize;
    const size_t gateRows = padded(4 * h);
    for (int l = 0; l < params.numLayers; ++l)
    {
        const size_t cols = static_cast<size_t>(l == 0 ? params.inputSize : h) + static_cast<size_t>(h);
        const size_t matrix = saturatingMul(gateRows, cols);
        tally.part();
        tally.floats(saturatingAdd(matrix, gateRows + cols + static_cast<size_t>(h)));
        tally.work(saturatingAdd(matrix, 4 * gateRows)); // and the gate functions
    }
    tally.conv(h, params.outChannels, 1, true);
    tally.floats(gateRows + 2 * static_cast<size_t>(h));
    tally.io(params.inChannels, params.outChannels);
    tally.cost.prewarm = Lstm::prewarmSamples(sampleRate);
    return tally.cost;
}
} // namespace

std::unique_ptr<ModelConfig> parseLstmConfig(const nlohmann::json& config, double sampleRate)
{
    LstmParams params;
    params.numLayers = intAt(config, "num_layers");
    params.inputSize = intAt(config, "input_size");
    params.hiddenSize = intAt(config, "hidden_size");
    params.inChannels = intValue(config, "in_channels", 1);
    params.outChannels = intValue(config, "out_channels", 1);
    if (params.numLayers < 0 || params.numLayers > 1024)
        throw std::runtime_error("LSTM: num_layers out of range");
    for (const int v : {params.inputSize, params.hiddenSize, params.inChannels, params.outChannels})
        if (v < 1 || v > kMaxChannels)
            throw std::runtime_error("LSTM: sizes must be between 1 and " + std::to_string(kMaxChannels));
    return std::make_unique<ParamsConfig<Lstm, LstmParams>>(params, costOf(params, sampleRate));
}
} // namespace nam::detail
