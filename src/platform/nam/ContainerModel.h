#pragma once

#include "platform/nam/Dsp.h"

#include <memory>
#include <vector>

namespace nam::container
{
struct Submodel
{
    double maxValue = 1.0;
    std::unique_ptr<DSP> model;
};

// Several complete models of which one plays; the last (full-size) one is active. Reports one
// input and one output channel and the prewarm length of the active submodel.
class ContainerModel : public DSP
{
public:
    // Throws when the list is empty, max values do not strictly ascend, the last is below 1.0, or a
    // submodel's expected sample rate differs from sampleRate (-1 on either side matches anything).
    ContainerModel(std::vector<Submodel> submodels, double sampleRate);

    void prewarm() override;
    int GetPrewarmSamples() const override;
    void process(const float* const* input, float* const* output, int numFrames) override;
    void SetPrewarmOnReset(bool on) override;
    void SetMaxBufferSize(int maxBufferSize) override;

    int activeIndex() const { return active; }
    int numSubmodels() const { return static_cast<int>(submodels.size()); }

protected:
    void processBlock(const float* const* input, float* const* output, int numFrames) override;

private:
    std::vector<Submodel> submodels;
    int active = 0;
};
} // namespace nam::container
