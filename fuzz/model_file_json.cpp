#include "capture/nam/ModelFile.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

// Model files as JSON text: whatever is built must also run a block without reading past its
// weights or buffers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vantrel::nam::ModelInstances models;
    vantrel::nam::ModelFileInfo info;
    int built = 0;
    try
    {
        built = vantrel::nam::readModelFile(data, size, 1, models, info);
    }
    catch (const std::exception&)
    {
        return 0;
    }
    constexpr int kFrames = 64;
    for (int i = 0; i < built; ++i)
    {
        auto& model = models[std::size_t(i)];
        if (model == nullptr)
            __builtin_trap();
        try
        {
            model->SetPrewarmOnReset(false);
            model->Reset(48000.0, kFrames);
            const int inputs = model->NumInputChannels();
            const int outputs = model->NumOutputChannels();
            std::vector<std::vector<float>> in(static_cast<std::size_t>(inputs), std::vector<float>(kFrames, 0.25f));
            std::vector<std::vector<float>> out(static_cast<std::size_t>(outputs), std::vector<float>(kFrames));
            std::vector<const float*> inPtrs;
            std::vector<float*> outPtrs;
            for (auto& channel : in)
                inPtrs.push_back(channel.data());
            for (auto& channel : out)
                outPtrs.push_back(channel.data());
            model->process(inPtrs.data(), outPtrs.data(), kFrames);
        }
        catch (const std::exception&)
        {
        }
    }
    return 0;
}
