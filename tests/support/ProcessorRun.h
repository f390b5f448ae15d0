#pragma once

#include "processor/AmpProcessor.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace selvaneamp::test
{
using Channels = std::vector<std::vector<float>>;

// Sets a parameter of the tree by its plain value, as a host would.
inline void setParameter(AmpProcessor& processor, const char* id, float plain)
{
    auto* parameter = processor.getParameterTree().getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
}

inline void setBypass(AmpProcessor& processor, bool on)
{
    processor.getBypassParameter()->setValueNotifyingHost(on ? 1.0f : 0.0f);
}

// Prepares with the layout's channels and waits until the cabinet slot plays its impulse.
inline void prepareProcessor(AmpProcessor& processor, double rate, int block)
{
    processor.setRateAndBufferSizeDetails(rate, block);
    processor.prepareToPlay(rate, block);
    ASSERT_TRUE(processor.cabinet().waitUntilInstalled(10.0));
}

// Runs the channels through the processor in blocks of the given size; the buffer has as many
// channels as the input.
inline Channels render(AmpProcessor& processor, Channels signal, int block)
{
    const int channels = static_cast<int>(signal.size());
    const int length = static_cast<int>(signal[0].size());
    juce::AudioBuffer<float> buffer(channels, block);
    juce::MidiBuffer midi;
    for (int s = 0; s < length; s += block)
    {
        const int n = std::min(block, length - s);
        buffer.setSize(channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom(c, 0, signal[static_cast<std::size_t>(c)].data() + s, n);
        processor.processBlock(buffer, midi);
        for (int c = 0; c < channels; ++c)
            std::copy_n(buffer.getReadPointer(c), n, signal[static_cast<std::size_t>(c)].data() + s);
    }
    return signal;
}

} // namespace selvaneamp::test
