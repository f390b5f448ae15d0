#pragma once

#include <array>
#include <atomic>

namespace selvaneamp::core
{
// Three seconds of level columns (lowest and highest sample of input and output per column) for
// the device scope. Only the audio thread writes; the scope reads the columns without a lock and
// watches `written` to learn that columns up to `column` are new. The output columns are scaled
// to the input's smoothed level, so both traces show the same height.
class ScopeHistory
{
public:
    static constexpr int kStorage = 4096;

    ScopeHistory();
    ScopeHistory(const ScopeHistory&) = delete;
    ScopeHistory& operator=(const ScopeHistory&) = delete;

    static constexpr int kMinColumns = 64;
    static constexpr int kDefaultColumns = 640;

    // Not while push runs.
    void prepare(double rate);

    // Any thread: asks for a column count (clamped to 64..4096); the writer takes it at its next
    // block and starts the history over.
    void requestColumns(int count) noexcept;

    // Audio thread.
    void push(const float* in, const float* out, int numSamples) noexcept;

    std::array<std::atomic<float>, kStorage> inMin, inMax, outMin, outMax;
    std::atomic<int> columnLength{240};                 // samples per column
    std::atomic<int> requestedColumns{kDefaultColumns}; // written by the reader
    std::atomic<int> columnCount{kDefaultColumns};      // columns in use, published by the writer
    std::atomic<int> fill{0};                           // samples in the current column
    std::atomic<double> sampleRate{48000.0};
    std::atomic<int> column{0}; // the column being filled
    std::atomic<float> inRms{0.0f}, outRms{0.0f};
    std::atomic<float> matchGain{0.0f};
    std::atomic<int> written{0}; // finished columns

    // Audio thread only.
    int columns = kDefaultColumns; // columns in use
    int filled = 0;                // samples already in the current column
    double inSquares = 0.0, outSquares = 0.0;
    float decay = 0.0f; // per-column smoothing coefficient

private:
    void restart(double rate) noexcept;
    void closeColumn() noexcept;
};
} // namespace selvaneamp::core
