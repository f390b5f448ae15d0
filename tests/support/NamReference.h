#pragma once

#include "capture/nam/NamStage.h"

#include <cmath>
#include <juce_audio_formats/juce_audio_formats.h>
#include <string>
#include <vector>

// The public NAM models and their input file in the shared data, and what a model alone makes of
// a signal, for tests that compare a captured amplifier against its model.
namespace selvaneamp::test
{
inline juce::File sharedNam()
{
    return juce::File(SELVANE_SHARED_DATA).getChildFile("nam");
}

// The shared input file, mono; empty when it is absent.
inline std::vector<float> readSharedInput()
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(new juce::FileInputStream(sharedNam().getChildFile("input.wav")), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> b(1, static_cast<int>(reader->lengthInSamples));
    reader->read(&b, 0, b.getNumSamples(), 0, true, false);
    return {b.getReadPointer(0), b.getReadPointer(0) + b.getNumSamples()};
}

inline std::string sharedModelText(const char* name)
{
    return sharedNam().getChildFile("models").getChildFile(name).loadFileAsString().toStdString();
}

// The model alone at 48 kHz: its own stage, no levelling, then the level that lands its stated
// loudness at -18 dB, as a captured block plays it.
inline std::vector<float> modelAlone(const std::string& model, const std::vector<float>& input, int block)
{
    vantrel::nam::NamStage stage;
    stage.prepare(48000.0, block, 1);
    if (! stage.load(reinterpret_cast<const std::uint8_t*>(model.data()), model.size(), 0.0f))
        return {};
    const auto loudness = juce::JSON::parse(model)["metadata"]["loudness"];
    const float level =
        loudness.isVoid() ? 1.0f : static_cast<float>(std::pow(10.0, (-18.0 - double(loudness)) / 20.0));
    std::vector<float> out = input;
    for (std::size_t o = 0; o < out.size(); o += static_cast<std::size_t>(block))
    {
        float* channel = out.data() + o;
        stage.process(&channel, 1, static_cast<int>(std::min<std::size_t>(block, out.size() - o)), false);
    }
    for (auto& x : out)
        x *= level;
    return out;
}
} // namespace selvaneamp::test
