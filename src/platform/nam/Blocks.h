#pragma once

#include "platform/nam/Dsp.h"
#include "platform/nam/Kernels.h"
#include "platform/nam/ModelConfig.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

// Building blocks shared by the architectures: the weight cursor, dense weight matrices in the
// kernels' layout and the input history of a dilated convolution.
namespace nam::detail
{
// Bounds on what one file may make us allocate (a dilation costs no weights).
constexpr std::size_t kMaxMatrixFloats = std::size_t{1} << 24;
constexpr std::size_t kMaxHistoryFloats = std::size_t{1} << 25;
constexpr int kMaxChannels = 1 << 16;

inline std::size_t padded(int rows)
{
    return static_cast<std::size_t>(kernels::padRows(rows));
}

inline std::size_t saturatingAdd(std::size_t a, std::size_t b)
{
    return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

inline std::size_t saturatingMul(std::size_t a, std::size_t b)
{
    return b != 0 && a > std::numeric_limits<std::size_t>::max() / b ? std::numeric_limits<std::size_t>::max() : a * b;
}

inline std::size_t sizeOf(long long n)
{
    return n <= 0 ? 0 : static_cast<std::size_t>(n);
}

// Frames of the longest chunk an architecture runs at once (its scratch and history slack).
constexpr int kCostChunk = 64;

// Adds up what a model will allocate and how much one sample costs, from its shape alone, so that
// a config can be refused before anything is allocated. Counts as the blocks below store things.
struct CostTally
{
    static constexpr std::size_t kPartFloats = 1024; // 4 KiB
    static constexpr std::size_t kPartWork = 16;

    ModelCost cost;

    // Padded rows; a count the builder will refuse adds nothing here.
    static std::size_t rows(int count) { return count <= 0 ? 0 : padded(count); }

    void floats(std::size_t n) { cost.floats = saturatingAdd(cost.floats, n); }
    void work(std::size_t n) { cost.perSample = saturatingAdd(cost.perSample, n); }
    // A ConvWeights: dense taps (groups become zeros) and bias, each tap weight used once a sample.
    void conv(int in, int out, int kernel, bool bias)
    {
        const std::size_t taps = saturatingMul(saturatingMul(rows(out), sizeOf(in)), sizeOf(kernel));
        floats(saturatingAdd(taps, bias ? rows(out) : 0));
        work(saturatingAdd(taps, rows(out)));
    }
    // A History of chunks of up to `chunk` frames; about one frame of each channel is copied a frame.
    void history(int channels, long long span, int chunk)
    {
        const std::size_t frames =
            saturatingAdd(saturatingMul(2, sizeOf(span)), saturatingMul(2, sizeOf(kernels::alignFrames(chunk))));
        floats(saturatingMul(frames, sizeOf(channels)));
        work(sizeOf(channels));
    }
    // The product terms kept for a convolution of `count` taps.
    void terms(int count)
    {
        floats(saturatingMul(sizeOf(count), (sizeof(kernels::FrameTerm) + sizeof(float) - 1) / sizeof(float)));
    }
    // Scratch of height rows by columns.
    void buffer(int height, int columns) { floats(saturatingMul(rows(height), sizeOf(columns))); }
    // The objects and small vectors that make up one layer, block or cell.
    void part()
    {
        floats(kPartFloats);
        work(kPartWork);
    }
    // The base class's silence and discard buffers at the default block size, and the model's own
    // bookkeeping.
    void io(int inputs, int outputs)
    {
        floats(saturatingMul(sizeOf(inputs) + sizeOf(outputs), DSP::kDefaultMaxBufferSize));
        floats(2 * kPartFloats);
    }
    // A model built inside this one and run with it.
    void nested(const ModelCost& inner)
    {
        floats(inner.floats);
        work(inner.perSample);
    }
};

class WeightReader
{
public:
    explicit WeightReader(const std::vector<float>& weights_) : weights(weights_) {}

    const float* take(std::size_t count)
    {
        if (count > weights.size() - pos)
            throw std::runtime_error("Weight mismatch: provided " + std::to_string(weights.size()) +
                                     " weights, but the model expects more.");
        const float* p = weights.data() + pos;
        pos += count;
        return p;
    }
    float next() { return *take(1); }
    std::size_t consumed() const { return pos; }
    std::size_t remaining() const { return weights.size() - pos; }

private:
    const std::vector<float>& weights;
    std::size_t pos = 0;
};

inline void checkGroups(int in, int out, int groups)
{
    if (in < 1 || out < 1 || in > kMaxChannels || out > kMaxChannels)
        throw std::runtime_error("Channel counts must be between 1 and " + std::to_string(kMaxChannels));
    if (groups < 1)
        throw std::runtime_error("numGroups must be positive");
    if (in % groups != 0)
        throw std::runtime_error("in_channels (" + std::to_string(in) + ") must be divisible by numGroups (" +
                                 std::to_string(groups) + ")");
    if (out % groups != 0)
        throw std::runtime_error("out_channels (" + std::to_string(out) + ") must be divisible by numGroups (" +
                                 std::to_string(groups) + ")");
}

// Dilated causal convolution (kernel 1, dilation 1 for a 1x1), stored as K dense tap matrices of
// padded-rows x in, column-major; block-diagonal groups become zeros.
struct ConvWeights
{
    int in = 0, out = 0, rows = 0, kernel = 1, dilation = 1;
    std::vector<float> w;
    std::vector<float> bias; // rows values, or empty

    void load(WeightReader& reader, int in_, int out_, int kernel_, int dilation_, bool hasBias, int groups)
    {
        checkGroups(in_, out_, groups);
        if (kernel_ < 1 || dilation_ < 1)
            throw std::runtime_error("Kernel size and dilation must be positive");
        in = in_, out = out_, kernel = kernel_, dilation = dilation_;
        rows = kernels::padRows(out);
        const std::size_t perTap = static_cast<std::size_t>(rows) * static_cast<std::size_t>(in);
        if (perTap > kMaxMatrixFloats / static_cast<std::size_t>(kernel))
            throw std::runtime_error("Convolution too large");
        const int inPerGroup = in / groups, outPerGroup = out / groups;
        const float* src = reader.take(static_cast<std::size_t>(out) * static_cast<std::size_t>(inPerGroup) *
                                       static_cast<std::size_t>(kernel));
        w.assign(perTap * static_cast<std::size_t>(kernel), 0.0f);
        for (int o = 0; o < out; ++o)
        {
            const int g = o / outPerGroup;
            for (int j = 0; j < inPerGroup; ++j)
                for (int k = 0; k < kernel; ++k)
                {
                    const int col = g * inPerGroup + j;
                    w[static_cast<std::size_t>(k) * perTap + static_cast<std::size_t>(col) * rows + o] = *src++;
                }
        }
        bias.clear();
        if (hasBias)
        {
            const float* b = reader.take(static_cast<std::size_t>(out));
            bias.assign(static_cast<std::size_t>(rows), 0.0f);
            std::copy(b, b + out, bias.begin());
        }
    }

    const float* tap(int k) const { return w.data() + static_cast<std::size_t>(k) * rows * in; }
    const float* biasOrNull() const { return bias.empty() ? nullptr : bias.data(); }
    long long span() const { return static_cast<long long>(kernel - 1) * dilation; }
};

// Input history of a convolution, frame-major: one row of frames per channel. The block being
// processed is written at the current position with the last span frames before it; it may be
// written up to its length rounded up to kernels::kFrameAlign, and frames past its end are
// overwritten by the next block before anything reads them as history.
class History
{
public:
    void configure(int channels_, long long span_)
    {
        channels = channels_;
        if (span_ < 0 || static_cast<std::size_t>(span_) > kMaxHistoryFloats / static_cast<std::size_t>(channels))
            throw std::runtime_error("Receptive field too large");
        span = static_cast<int>(span_);
    }
    std::size_t spanFloats() const { return static_cast<std::size_t>(span) * static_cast<std::size_t>(channels); }

    void resize(int maxBlock)
    {
        capacity = 2 * span + 2 * kernels::alignFrames(std::max(maxBlock, 1));
        buffer.assign(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(channels), 0.0f);
        pos = span;
    }
    // Row 0 of where the next frames go (aligned is their count rounded up); moves the history
    // to the front of each row when they would not fit.
    float* prepare(int aligned)
    {
        if (pos + aligned > capacity)
        {
            for (int c = 0; c < channels; ++c)
            {
                float* row = buffer.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(capacity);
                std::copy(row + pos - span, row + pos, row);
            }
            pos = span;
        }
        return current();
    }
    void advance(int n) { pos += n; }
    float* current() { return buffer.data() + pos; }
    // Row 0 at frame 0 of the current block, delayed by `delay` frames.
    const float* delayed(int delay) const { return buffer.data() + pos - delay; }
    int stride() const { return capacity; }

private:
    std::vector<float> buffer;
    int channels = 1, span = 0, capacity = 0, pos = 0;
};

// Runs a block in chunks of at most `chunk` frames, handing each chunk its own channel pointers;
// short chunks keep an architecture's intermediate signals in the first-level cache.
class ChunkedBlock
{
public:
    void resize(int inputs, int outputs)
    {
        in.resize(static_cast<std::size_t>(inputs));
        out.resize(static_cast<std::size_t>(outputs));
    }

    template <typename ProcessChunk>
    void run(const float* const* input, float* const* output, int n, int chunk, ProcessChunk&& processChunk)
    {
        for (int start = 0; start < n; start += chunk)
        {
            for (std::size_t c = 0; c < in.size(); ++c)
                in[c] = input[c] + start;
            for (std::size_t c = 0; c < out.size(); ++c)
                out[c] = output[c] + start;
            processChunk(in.data(), out.data(), std::min(chunk, n - start));
        }
    }

private:
    std::vector<const float*> in;
    std::vector<float*> out;
};

// Frame-major signals: rows x n frames, rows ld apart.
inline void addFrames(float* dst, int ldd, const float* src, int lds, int rows, int n)
{
    for (int r = 0; r < rows; ++r)
    {
        float* d = dst + static_cast<std::size_t>(r) * static_cast<std::size_t>(ldd);
        const float* s = src + static_cast<std::size_t>(r) * static_cast<std::size_t>(lds);
        for (int t = 0; t < n; ++t)
            d[t] += s[t];
    }
}

inline void copyFrames(float* dst, int ldd, const float* src, int lds, int rows, int n)
{
    for (int r = 0; r < rows; ++r)
        std::copy(src + static_cast<std::size_t>(r) * static_cast<std::size_t>(lds),
                  src + static_cast<std::size_t>(r) * static_cast<std::size_t>(lds) + n,
                  dst + static_cast<std::size_t>(r) * static_cast<std::size_t>(ldd));
}
} // namespace nam::detail
