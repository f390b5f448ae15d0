#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>

namespace selvaneamp::core
{
// Reads WAV files of 64-bit float samples, which the framework's WAV reader refuses. The reader
// reads from the caller's bytes in place: they must outlive it.
class WavFloat64Reader : public juce::AudioFormatReader
{
public:
    // A reader when the bytes are a RIFF WAVE file of 64-bit float samples, else nothing.
    static std::unique_ptr<juce::AudioFormatReader> create(const void* data, std::size_t size);

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override;

private:
    WavFloat64Reader(const unsigned char* samples, std::size_t frames, unsigned int channels, double rate);

    const unsigned char* samples;
};
} // namespace selvaneamp::core
