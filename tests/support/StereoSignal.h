#pragma once

#include "support/Signals.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace selvaneamp::test
{
// Two channels of samples and the channel array an engine's process call takes.
struct StereoSignal
{
    std::vector<float> left, right;
    explicit StereoSignal(std::size_t n) : left(n, 0.0f), right(n, 0.0f) {}
    StereoSignal(std::vector<float> l, std::vector<float> r) : left(std::move(l)), right(std::move(r)) {}

    // The channels from `offset` on; valid until the next call or a copy.
    float** at(std::size_t offset)
    {
        ch[0] = left.data() + offset;
        ch[1] = right.data() + offset;
        return ch;
    }

private:
    float* ch[2] = {};
};

// Independent noise on each side (seeds seed and seed + 1).
inline StereoSignal stereoNoise(int n, unsigned seed, float scale)
{
    return StereoSignal(noise(n, seed, scale), noise(n, seed + 1, scale));
}
} // namespace selvaneamp::test
