/*
 * Finds riffs on disk, decodes one into memory and loops it over the live input. Loading decodes
 * into a local buffer first and takes the busy flag just to swap it in, together with its rate and
 * a position of zero. Playback takes the same flag, so it sees a riff and its rate as a matching
 * pair.
 */
#include "processor/DemoRiff.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace selvaneamp
{
const DemoRiffList& demoRiffs(bool bass)
{
    // The riff files are not part of this build: both lists are empty until they are.
    static const DemoRiffList guitar, bassList;
    return bass ? bassList : guitar;
}

bool demoRiffsAvailable(bool bass)
{
    const auto& list = demoRiffs(bass);
    const auto folder = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(list.loopFolder);
    // An empty list skips the loop, so the answer is false without a file being looked up.
    for (const auto& name : list.fileNames)
        if (folder.getChildFile(name).existsAsFile())
            return true;
    return false;
}

bool DemoRiff::load(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    // The upper limit keeps the 64-bit length within the int that the buffer size is cast to
    // below.
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0 ||
        reader->lengthInSamples > std::numeric_limits<int>::max())
        return false;
    juce::AudioBuffer<float> loaded(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&loaded, 0, loaded.getNumSamples(), 0, true, true);

    // The message thread may wait here; the audio thread only ever tries.
    while (busy.exchange(1, std::memory_order_acquire) != 0)
        juce::Thread::yield();
    std::swap(riff, loaded);
    // A file without a usable rate plays at the host's rate, one riff sample per output sample.
    riffRate = reader->sampleRate > 0.0 ? reader->sampleRate : hostRate;
    position = 0.0;
    busy.store(0, std::memory_order_release);
    return true; // the old riff is freed here, outside the lock
}

void DemoRiff::rewind()
{
    while (busy.exchange(1, std::memory_order_acquire) != 0)
        juce::Thread::yield();
    position = 0.0;
    busy.store(0, std::memory_order_release);
}

void DemoRiff::mixIn(juce::AudioBuffer<float>& chunk) noexcept
{
    if (armed.load(std::memory_order_relaxed) == 0)
        return;
    std::int32_t expected = 0;
    // If the flag is taken, the chunk keeps its live input and the position stays put.
    if (! busy.compare_exchange_strong(expected, 1, std::memory_order_acquire))
        return;
    const int length = riff.getNumSamples();
    const int riffChannels = riff.getNumChannels();
    if (length > 0 && riffChannels > 0)
    {
        // Riff samples per output sample: 44100 / 48000 = 0.91875. The fraction stays in position,
        // and the nearest earlier sample is used without interpolation.
        const double ratio = riffRate > 0.0 && hostRate > 0.0 ? riffRate / hostRate : 1.0;
        const int channels = chunk.getNumChannels();
        float* const* out = chunk.getArrayOfWritePointers(); // marks the chunk as not clear
        for (int i = 0; i < chunk.getNumSamples(); ++i)
        {
            // The modulo keeps k in range even when one step exceeds the riff: length 1 and ratio
            // 2 leave position at 1, and k is 0.
            const int k = static_cast<int>(position) % length;
            for (int c = 0; c < channels; ++c)
                out[c][i] = riff.getSample(std::min(c, riffChannels - 1), k);
            position += ratio;
            if (position >= length)
                position -= length;
        }
    }
    busy.store(0, std::memory_order_release);
}
} // namespace selvaneamp
