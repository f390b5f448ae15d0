#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace selvaneamp::core
{
class Chorus;

// Mirrors the chorus LFO phase and posts it every 5 ms, so the chorus picture moves in time with
// the sound. Written by the audio thread; read by the picture's timer on the message thread.
class ChorusPhaseFeed
{
public:
    static constexpr int kEntries = 256;

    struct Post
    {
        float phase = 0.0f;
        bool continuous = false; // the previous post came one hop earlier
    };

    void prepare(double sampleRate, const Chorus& chorus);
    void advance(const Chorus& chorus, bool restart, int samples, bool post) noexcept;

    // Any thread. Posts are numbered from 0; written() is one past the newest. False when the post
    // is not (or no longer) in the ring, or the writer is overwriting it.
    std::uint32_t written() const noexcept { return writeCount.load(std::memory_order_acquire); }
    bool read(std::uint32_t number, Post& out) const noexcept;

    int hopSamples() const { return hop; }
    double currentPhase() const { return phase; }

private:
    struct Entry
    {
        std::atomic<std::uint32_t> sequence{0}; // number + 1 once published, 0 while written
        std::atomic<float> phase{0.0f};
        std::atomic<std::int32_t> continuous{0};
    };

    std::array<Entry, kEntries> entries;
    std::atomic<std::uint32_t> writeCount{0};
    double rate = 48000.0;
    double base = 0.0;
    double rateNow = 0.0;
    double phase = 0.0;
    std::int32_t hop = 240;
    std::int32_t hopPos = 0;
    bool posted = false;
    bool waking = false; // the chorus idled silent: restart with it when it wakes
};
} // namespace selvaneamp::core
