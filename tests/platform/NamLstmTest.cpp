/*
 * Checks LSTM models against a slow double-precision evaluation written as plain loops. For each
 * shape the test makes up one flat weight list, hands it both to the plain evaluator and, inside a
 * JSON document, to the model factory, and compares the two outputs frame by frame. The model side
 * is repeated for several block sizes and for both kernel sets, with allocations counted while it
 * processes. The kernel set is chosen through a free function rather than on a model, so the test
 * sets it before building each model and switches AVX2 back on at the end.
 */
#include "platform/nam/Kernels.h"
#include "platform/nam/ModelFactory.h"
#include "support/AllocationCounter.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <vector>

namespace
{
using nlohmann::json;

struct Shape
{
    int layers, hidden, inputs, outputs;
};

// The recurrence as the format defines it, per sample in double precision: for each layer
// a = W [x; h] + b, c = sigma(f) c + sigma(i) tanh(g), h = sigma(o) tanh(c); then a linear head.
class NaiveLstm
{
public:
    // Cuts the flat list from front to back: for each layer the matrix, the biases, the initial h
    // and the initial c, then the head matrix and head biases. With one layer, one input and three
    // hidden units that is 48 + 12 + 3 + 3, then 3 + 1, so 70 values. A different order would
    // still run but compute another model.
    NaiveLstm(const Shape& s, const std::vector<double>& w) : shape(s)
    {
        size_t at = 0;
        auto take = [&](size_t n)
        {
            const auto first = w.begin() + static_cast<std::ptrdiff_t>(at);
            at += n;
            return std::vector<double>(first, first + static_cast<std::ptrdiff_t>(n));
        };
        const auto h = static_cast<size_t>(s.hidden);
        for (int l = 0; l < s.layers; ++l)
        {
            const size_t cols = (l == 0 ? static_cast<size_t>(s.inputs) : h) + h;
            // Braced initialisers are evaluated left to right, and the running offset in take()
            // depends on that. Passing the same calls as ordinary function arguments would leave
            // their order open.
            Layer layer{cols, take(4 * h * cols), take(4 * h), take(h), take(h)};
            layers.push_back(std::move(layer));
        }
        head = take(static_cast<size_t>(s.outputs) * h);
        headBias = take(static_cast<size_t>(s.outputs));
    }

    // Advances the model by one frame and keeps h and c for the next, so frames must come in
    // order. The argument is a copy because it is extended with h and then reused as the signal
    // between layers.
    std::vector<double> step(std::vector<double> x)
    {
        const auto h = static_cast<size_t>(shape.hidden);
        auto sigma = [](double v) { return 1.0 / (1.0 + std::exp(-v)); };
        for (auto& layer : layers)
        {
            x.insert(x.end(), layer.h.begin(), layer.h.end());
            std::vector<double> a(layer.b);
            for (size_t r = 0; r < 4 * h; ++r)
                for (size_t c = 0; c < layer.cols; ++c)
                    a[r] += layer.w[r * layer.cols + c] * x[c];
            // The rows of a come in four groups of h: input gate, forget gate, candidate, output
            // gate. The cell is updated in full before h, which reads the new c.
            for (size_t u = 0; u < h; ++u)
                layer.c[u] = sigma(a[h + u]) * layer.c[u] + sigma(a[u]) * std::tanh(a[2 * h + u]);
            for (size_t u = 0; u < h; ++u)
                layer.h[u] = sigma(a[3 * h + u]) * std::tanh(layer.c[u]);
            x = layer.h;
        }
        std::vector<double> y(headBias);
        for (size_t o = 0; o < y.size(); ++o)
            for (size_t u = 0; u < h; ++u)
                y[o] += head[o * h + u] * x[u];
        return y;
    }

private:
    struct Layer
    {
        size_t cols;
        // w holds 4h rows of cols values, row after row. h and c start with values from the weight
        // list, not with zeros.
        std::vector<double> w, b, h, c;
    };
    Shape shape;
    std::vector<Layer> layers;
    std::vector<double> head, headBias;
};

// Every hidden size the kernels treat on their own (one to three vectors per gate on either
// instruction set, and the general path beyond), sizes that leave padding, stacked layers
// (which run overlapped), two inputs and two outputs.
TEST(NamLstm, EveryShapeMatchesAPlainEvaluationOnBothKernelSetsWithoutAllocating)
{
    const Shape shapes[] = {{1, 3, 1, 1},  {1, 8, 1, 1}, {1, 12, 1, 1}, {1, 16, 1, 1}, {1, 24, 1, 1}, {1, 32, 1, 1},
                            {1, 40, 1, 1}, {2, 8, 1, 1}, {2, 16, 1, 1}, {3, 5, 1, 2},  {2, 24, 2, 1}, {2, 40, 1, 1}};
    constexpr int kFrames = 1500;
    std::vector<std::vector<float>> input(2, std::vector<float>(kFrames));
    for (int t = 0; t < kFrames; ++t)
    {
        input[0][static_cast<size_t>(t)] =
            static_cast<float>(0.6 * std::sin(0.05 * t) + 0.3 * std::sin(0.31 * t + 1.0));
        input[1][static_cast<size_t>(t)] = static_cast<float>(0.5 * std::sin(0.013 * t + 2.0));
    }
    for (const auto& s : shapes)
    {
        size_t count = 0;
        // Adds up what the NaiveLstm constructor takes. Two layers of 8 with one input need 336 +
        // 560, and the head 9 more: 905.
        for (int l = 0; l < s.layers; ++l)
            count += static_cast<size_t>(4 * s.hidden * ((l == 0 ? s.inputs : s.hidden) + s.hidden) + 6 * s.hidden);
        count += static_cast<size_t>(s.outputs * (s.hidden + 1));
        std::vector<double> weights(count);
        for (size_t i = 0; i < count; ++i)
            weights[i] = 1.5 / std::sqrt(s.hidden) * std::sin(1.7 * static_cast<double>(i) + 0.3);
        const json doc = {{"version", "0.5.4"},
                          {"architecture", "LSTM"},
                          {"config",
                           {{"num_layers", s.layers},
                            {"input_size", s.inputs},
                            {"hidden_size", s.hidden},
                            {"in_channels", s.inputs},
                            {"out_channels", s.outputs}}},
                          {"weights", weights}};

        NaiveLstm naive(s, weights);
        std::vector<std::vector<double>> expected(static_cast<size_t>(s.outputs), std::vector<double>(kFrames));
        // Starting from 1 keeps the error bound at 2e-6 or above even for a quiet output.
        double peak = 1.0;
        for (size_t t = 0; t < kFrames; ++t)
        {
            std::vector<double> x;
            for (int c = 0; c < s.inputs; ++c)
                x.push_back(input[static_cast<size_t>(c)][t]);
            const auto y = naive.step(x);
            for (size_t o = 0; o < y.size(); ++o)
            {
                expected[o][t] = y[o];
                peak = std::max(peak, std::fabs(y[o]));
            }
        }

        // 1500 frames do not divide by 7 or 64, so those runs end on short blocks of 2 and 28
        // frames. Blocks of 100 are longer than the maximum of 64 given to Reset.
        for (const auto& [avx2, block] : {std::pair{true, 1}, {true, 7}, {true, 64}, {false, 100}})
        {
            nam::kernels::setAvx2Enabled(avx2);
            // A fresh model each time: the state carries across Reset.
            auto model = nam::createDsp(doc);
            // Prewarming would advance the recurrent state on silence before frame 0, while the
            // plain evaluation starts straight from the state in the weights.
            model->SetPrewarmOnReset(false);
            model->Reset(48000.0, 64);
            std::vector<std::vector<float>> out(static_cast<size_t>(s.outputs), std::vector<float>(kFrames));
            // Opened after the model, its Reset and the output buffers are done, so that only the
            // process calls are counted.
            selvaneamp::test::AllocationScope scope;
            for (int start = 0; start < kFrames; start += block)
            {
                const float* in[2] = {input[0].data() + start, input[1].data() + start};
                float* o[2] = {out[0].data() + start, s.outputs > 1 ? out[1].data() + start : nullptr};
                model->process(in, o, std::min(block, kFrames - start));
            }
            EXPECT_TRUE(scope.counts().none());
            double worst = 0.0;
            for (size_t o = 0; o < out.size(); ++o)
                for (size_t t = 0; t < kFrames; ++t)
                    worst = std::max(worst, std::fabs(out[o][t] - expected[o][t]));
            // Float rounding stays near 3e-7 here; a gate activation off by 1e-5 shows as 6e-6.
            EXPECT_LT(worst, 2e-6 * peak)
                << s.layers << "x" << s.hidden << " block " << block << (avx2 ? "" : " baseline");
        }
    }
    nam::kernels::setAvx2Enabled(true);
}
} // namespace
