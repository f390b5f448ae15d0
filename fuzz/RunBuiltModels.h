#pragma once

#include "modelfile/ModelFile.h"

#include <cstddef>
#include <exception>
#include <vector>

// Runs `frames` frames of a constant signal through every channel of a model.
inline void runBlock(nam::DSP& model, int frames)
{
    const auto inputs = static_cast<std::size_t>(model.NumInputChannels());
    const auto outputs = static_cast<std::size_t>(model.NumOutputChannels());
    std::vector<std::vector<float>> in(inputs, std::vector<float>(static_cast<std::size_t>(frames), 0.25f));
    std::vector<std::vector<float>> out(outputs, std::vector<float>(static_cast<std::size_t>(frames)));
    std::vector<const float*> inPtrs;
    std::vector<float*> outPtrs;
    for (auto& channel : in)
        inPtrs.push_back(channel.data());
    for (auto& channel : out)
        outPtrs.push_back(channel.data());
    model.process(inPtrs.data(), outPtrs.data(), frames);
}

// Reads a model file and runs one block through every instance built, so that a model built
// with the wrong number of weights or buffers shows up as a read past the end.
inline void readAndRunModelFile(const void* data, std::size_t size)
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
        return;
    }
    constexpr int kFrames = 64;
    for (int i = 0; i < built; ++i)
    {
        auto& model = models[static_cast<std::size_t>(i)];
        if (model == nullptr)
            __builtin_trap();
        try
        {
            model->SetPrewarmOnReset(false);
            model->Reset(48000.0, kFrames);
            runBlock(*model, kFrames);
        }
        catch (const std::exception&)
        {
        }
    }
}
