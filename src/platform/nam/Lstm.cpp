/*
 * Builds and runs stacked LSTM layers with a linear head. The constructor turns the file's
 * row-by-row weights into padded columns and gives the kernels raw views of them. Each block is
 * cut into chunks that pass through an input product, the recurrence and the head product, using
 * scratch buffers sized by resizeBuffers. The recurrent state lives in the cells and carries over
 * between chunks and calls. costOf repeats the sizing from the config alone, so that a model can
 * be judged before it is built.
 */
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

// Stacked LSTM cells, then a linear head. A block runs layer by layer: the input terms of all
// its frames in one product, then the recurrence frame by frame. The state carries across
// Reset: only construction sets it from the file.
class Lstm : public DSP
{
public:
    Lstm(const LstmParams& params_, const std::vector<float>& weights, double sampleRate)
        : DSP(params_.inChannels, params_.outChannels, sampleRate), params(params_)
    {
        const int h = params.hiddenSize;
        paddedHidden = kernels::padRows(h);
        // With 3 hidden units, paddedHidden is 8 and gateRows 32, of which 12 carry weights.
        gateRows = 4 * paddedHidden;
        // The order of the take calls is the file format: for each layer the matrix, bias, initial
        // h and initial c, then the head's matrix and bias.
        WeightReader reader(weights);
        for (int l = 0; l < params.numLayers; ++l)
        {
            Cell cell;
            cell.inputs = l == 0 ? params.inputSize : h;
            const int cols = cell.inputs + h;
            if (static_cast<size_t>(gateRows) * static_cast<size_t>(cols) > kMaxMatrixFloats)
                throw std::runtime_error("LSTM too large");
            // Rows are gate rows i, f, g, o; each row holds input then recurrent weights. Each
            // gate gets its own padded run of rows so that the kernels see whole vectors.
            const float* w = reader.take(static_cast<size_t>(4 * h) * static_cast<size_t>(cols));
            // Zero-filled first, because the copy below skips the padding rows and those must
            // contribute nothing.
            cell.w.assign(static_cast<size_t>(gateRows) * static_cast<size_t>(cols), 0.0f);
            // Transposes rows into columns. With 3 hidden units and 1 input (4 columns), the
            // weight at r = 4, c = 2 moves from index 4 * 4 + 2 = 18 to 2 * 32 + gateRow(4) = 64 +
            // 9 = 73.
            for (int r = 0; r < 4 * h; ++r)
                for (int c = 0; c < cols; ++c)
                    cell.w[static_cast<size_t>(c) * gateRows + gateRow(r)] = w[static_cast<size_t>(r) * cols + c];
            const float* b = reader.take(static_cast<size_t>(4 * h));
            cell.bias.assign(static_cast<size_t>(gateRows), 0.0f);
            for (int r = 0; r < 4 * h; ++r)
                cell.bias[static_cast<size_t>(gateRow(r))] = b[r];
            // The starting state comes from the model file rather than from zeros.
            const float* h0 = reader.take(static_cast<size_t>(h));
            cell.h.assign(static_cast<size_t>(paddedHidden), 0.0f);
            std::copy(h0, h0 + h, cell.h.begin());
            const float* c0 = reader.take(static_cast<size_t>(h));
            cell.c.assign(static_cast<size_t>(paddedHidden), 0.0f);
            std::copy(c0, c0 + h, cell.c.begin());
            cells.push_back(std::move(cell));
        }
        // The views point into the cells' vectors, so w, bias, h and c must not be resized from
        // here on. The recurrent columns start right after the input ones, inputs * gateRows
        // floats in.
        for (auto& cell : cells)
            layers.push_back({cell.w.data(), cell.w.data() + static_cast<size_t>(cell.inputs) * gateRows,
                              cell.bias.data(), cell.inputs, h, paddedHidden, cell.h.data(), cell.c.data()});
        headRows = kernels::padRows(params.outChannels);
        const float* hw = reader.take(static_cast<size_t>(params.outChannels) * static_cast<size_t>(h));
        head.assign(static_cast<size_t>(headRows) * static_cast<size_t>(h), 0.0f);
        for (int o = 0; o < params.outChannels; ++o)
            for (int c = 0; c < h; ++c)
                head[static_cast<size_t>(c) * headRows + o] = hw[static_cast<size_t>(o) * h + c];
        const float* hb = reader.take(static_cast<size_t>(params.outChannels));
        headBias.assign(static_cast<size_t>(headRows), 0.0f);
        std::copy(hb, hb + params.outChannels, headBias.begin());
        // Leftover weights mean that the config and the weight array describe different models.
        if (reader.remaining() != 0)
            throw std::runtime_error("Weight mismatch: assigned " + std::to_string(reader.consumed()) +
                                     " weights, but " + std::to_string(weights.size()) + " were provided.");
        prewarmLength = prewarmSamples(sampleRate);
    }

    // Half a second at the model's rate; a nonsensical rate must not make Reset run for ever.
    static int prewarmSamples(double sampleRate)
    {
        constexpr double kMaxPrewarmRate = 768000.0;
        // 48000 Hz gives 24000 samples. Zero, negative and NaN rates fail the comparison and end
        // up as 1. The cap is applied before the cast, so the result fits an int.
        const int length = sampleRate > 0.0 ? static_cast<int>(0.5 * std::min(sampleRate, kMaxPrewarmRate)) : 0;
        return length <= 0 ? 1 : length;
    }

    int GetPrewarmSamples() const override { return prewarmLength; }

protected:
    void resizeBuffers(int frames) override
    {
        chunks.resize(NumInputChannels(), NumOutputChannels());
        // A chunk has at most kChunk frames, so larger blocks need no larger buffers: 512 frames
        // give m = 64, 16 give m = 16.
        const auto m = static_cast<size_t>(std::min(std::max(frames, 1), kChunk));
        if (cells.empty())
            return;
        input.assign(padded(cells[0].inputs) * m, 0.0f);
        gates.assign(static_cast<size_t>(gateRows) * m, 0.0f);
        for (auto& hidden : hiddenOut)
            hidden.assign(static_cast<size_t>(paddedHidden) * m, 0.0f);
        headOut.assign(static_cast<size_t>(headRows) * m, 0.0f);
    }

    void processBlock(const float* const* in, float* const* out, int n) override
    {
        // A model without layers passes its input through and silences the extra outputs. Its head
        // weights are still read and counted by the constructor, but not applied.
        if (cells.empty())
        {
            for (int c = 0; c < NumOutputChannels(); ++c)
                for (int t = 0; t < n; ++t)
                    out[c][t] = c < std::min(NumInputChannels(), NumOutputChannels()) ? in[c][t] : 0.0f;
            return;
        }
        chunks.run(in, out, n, kChunk,
                   [this](const float* const* i, float* const* o, int m) { processChunk(i, o, m); });
    }

private:
    struct Cell
    {
        int inputs = 0;
        std::vector<float> w, bias, h, c; // w: input then recurrent columns of gateRows values
    };

    static constexpr int kChunk = 64;

    // Maps a row of the file to its padded row: the quotient picks the gate, the remainder the
    // unit. With 3 hidden units, row 7 is unit 1 of the third gate and lands at 2 * 8 + 1 = 17.
    int gateRow(int r) const { return r / params.hiddenSize * paddedHidden + r % params.hiddenSize; }

    void processChunk(const float* const* in, float* const* out, int n)
    {
        const int ldIn = kernels::padRows(cells[0].inputs);
        // Interleaves the channels into one padded column per frame. If the first layer expects
        // more inputs than there are channels, the rest keep the zeros from resizeBuffers; surplus
        // channels are ignored.
        for (int c = 0; c < std::min(params.inChannels, cells[0].inputs); ++c)
            for (int t = 0; t < n; ++t)
                input[static_cast<size_t>(t * ldIn + c)] = in[c][t];
        const Term inputTerm{cells[0].w.data(), input.data(), cells[0].inputs, ldIn};
        // Fills gates with the bias and input terms of the first layer for the whole chunk. This
        // has to be redone for each chunk and before lstmRun, which uses gates as scratch.
        kernels::gemm(gates.data(), gateRows, gateRows, nullptr, 0, cells[0].bias.data(), &inputTerm, 1, n);
        // hiddenOut[0] receives the last layer's output and feeds the head; hiddenOut[1] is only
        // scratch.
        kernels::lstmRun(layers.data(), static_cast<int>(layers.size()), gates.data(), hiddenOut[0].data(),
                         hiddenOut[1].data(), n);
        const float* x = hiddenOut[0].data();
        const int ldx = paddedHidden;
        const Term term{head.data(), x, params.hiddenSize, ldx};
        kernels::gemm(headOut.data(), headRows, headRows, nullptr, 0, headBias.data(), &term, 1, n);
        // Frames lie headRows apart in headOut, and the padding rows after the last channel are
        // left out.
        for (int c = 0; c < NumOutputChannels(); ++c)
            for (int t = 0; t < n; ++t)
                out[c][t] = headOut[static_cast<size_t>(t * headRows + c)];
    }

    LstmParams params;
    int paddedHidden = 8, gateRows = 32, headRows = 0, prewarmLength = 1;
    ChunkedBlock chunks;
    std::vector<Cell> cells;
    std::vector<kernels::LstmLayer> layers; // views of cells
    std::vector<float> head, headBias, input, gates, headOut;
    std::vector<float> hiddenOut[2];
};

// Mirrors what the constructor and resizeBuffers allocate: each gate in its own padded run of rows.
ModelCost costOf(const LstmParams& params, double sampleRate)
{
    CostTally tally;
    const int h = params.hiddenSize;
    const size_t hidden = padded(h), gateRows = 4 * hidden;
    for (int l = 0; l < params.numLayers; ++l)
    {
        const size_t cols = static_cast<size_t>(l == 0 ? params.inputSize : h) + static_cast<size_t>(h);
        const size_t matrix = saturatingMul(gateRows, cols);
        tally.part();
        // The matrix, then gateRows floats of bias and hidden floats each for h and c.
        tally.floats(saturatingAdd(matrix, gateRows + 2 * hidden));
        tally.work(saturatingAdd(matrix, 4 * gateRows)); // and the gate functions
    }
    tally.conv(h, params.outChannels, 1, true);
    tally.buffer(params.inputSize, kCostChunk);
    tally.floats(saturatingMul(gateRows + 2 * hidden, kCostChunk)); // gates and the two hidden runs
    tally.buffer(params.outChannels, kCostChunk);
    tally.io(params.inChannels, params.outChannels);
    // Shares the constructor's function, so the prewarm that is checked against the limits is the
    // one the model asks for.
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
    // Zero layers is allowed: processBlock then copies input to output.
    if (params.numLayers < 0 || params.numLayers > 1024)
        throw std::runtime_error("LSTM: num_layers out of range");
    // hiddenSize must be at least 1 because gateRow divides by it.
    for (const int v : {params.inputSize, params.hiddenSize, params.inChannels, params.outChannels})
        if (v < 1 || v > kMaxChannels)
            throw std::runtime_error("LSTM: sizes must be between 1 and " + std::to_string(kMaxChannels));
    return std::make_unique<ParamsConfig<Lstm, LstmParams>>(params, costOf(params, sampleRate));
}
} // namespace nam::detail
