#pragma once

#include <cstddef>

// Hot loops of the model runner. Weight matrices are stored column by column (one column per
// input channel) with their output row count padded to a multiple of kRowPad. Signals are
// channel-major (one column of padded rows per frame: the LSTM's per-frame vectors) or
// frame-major (one row of frames per channel: the convolutions, so that narrow layers still
// fill whole vectors).
namespace nam::kernels
{
constexpr int kRowPad = 8;
constexpr int padRows(int rows)
{
    return (rows + kRowPad - 1) / kRowPad * kRowPad;
}

// One matrix-times-signal term: column j of w (rows values apart) times row j of x.
struct Term
{
    const float* w;
    const float* x;
    int cin;
    int ldx;
};

// out[:, t] = base[:, t] (or 0) + bias (or 0) + sum over terms of w * x[:, t], for t < n and the
// padded row count rows. base may be out itself.
void gemm(float* out, int ldo, int rows, const float* base, int ldb, const float* bias, const Term* terms, int numTerms,
          int n);

// Frame-major signals: one row per channel holding consecutive frames, rows ldx values apart.
// The weights are laid out as for Term: weight (o, j) at w[j * ldw + o].
constexpr int kFrameAlign = 8;
constexpr int alignFrames(int frames)
{
    return (frames + kFrameAlign - 1) / kFrameAlign * kFrameAlign;
}

struct FrameTerm
{
    const float* w;
    int ldw;
    const float* x;
    int cin;
    int ldx;
};

// out[r][t] = base[r][t] (or 0) + bias[r] (or 0) + sum over terms of w * x[:][t], for r < rows and
// t < n, n a multiple of kFrameAlign. The sums run in the same order as gemm's, so the two give
// the same values. base may be out itself.
void gemmFrames(float* out, int ldo, int rows, const float* base, int ldb, const float* bias, const FrameTerm* terms,
                int numTerms, int n);

// Elementwise, accurate to a few float ulps.
void tanhInPlace(float* x, std::size_t n);
void sigmoidInPlace(float* x, std::size_t n);

// One LSTM layer: weights and state. Each gate (i, f, g, o) has paddedHidden rows
// (padRows(hidden)), zero beyond hidden; column j of `input` and `recurrent` (4 * paddedHidden
// values each) is input j's and hidden unit j's contribution to every gate row.
struct LstmLayer
{
    const float* input;
    const float* recurrent;
    const float* bias;
    int inputs;
    int hidden;
    int paddedHidden;
    float* h; // paddedHidden values, zero beyond hidden
    float* c;
};

// Runs stacked layers (the same hidden size, layers after the first fed by the one below) over
// n frames. gates: 4 * paddedHidden rows per frame holding the first layer's bias and input
// terms, used as scratch; hidden receives the last layer's h (paddedHidden values per frame);
// scratch: paddedHidden * n floats.
void lstmRun(const LstmLayer* layers, int numLayers, float* gates, float* hidden, float* scratch, int n);

// Elementwise, with the same operations as their scalar definitions (NaN and signed zeros
// included): x > 0 ? x : 0; x > 0 ? x : slope x; std::min(std::max(x, lo), hi); x < lo ?
// (x - lo) loSlope + lo : x > hi ? (x - hi) hiSlope + hi : x.
void reluInPlace(float* x, std::size_t n);
void leakyReluInPlace(float* x, std::size_t n, float slope);
void clampInPlace(float* x, std::size_t n, float lo, float hi);
void leakyClampInPlace(float* x, std::size_t n, float lo, float hi, float loSlope, float hiSlope);

bool usesAvx2();
// Chooses the baseline kernels even where AVX2 is available (for tests and benchmarks); enabling
// has no effect on machines without AVX2. Not for use while models run on other threads.
void setAvx2Enabled(bool enabled);
} // namespace nam::kernels
