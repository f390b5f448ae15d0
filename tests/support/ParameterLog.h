#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <map>

namespace selvaneamp::test
{
// What the host heard of every parameter of a processor: b(egin), s(et), e(nd) in order.
class ParameterLog : private juce::AudioProcessorParameter::Listener
{
public:
    explicit ParameterLog(juce::AudioProcessor& p) : processor(p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener(this);
    }
    ~ParameterLog() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener(this);
    }

    // "id:bse id2:bse", in the processor's parameter order.
    juce::String summary() const
    {
        juce::StringArray parts;
        for (const auto& [index, events] : log)
            if (auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*>(processor.getParameters()[index]))
                parts.add(p->paramID + ":" + events);
        return parts.joinIntoString(" ");
    }
    void clear() { log.clear(); }

private:
    void parameterValueChanged(int index, float) override { log[index] += "s"; }
    void parameterGestureChanged(int index, bool starting) override { log[index] += starting ? "b" : "e"; }

    juce::AudioProcessor& processor;
    std::map<int, juce::String> log;
};
} // namespace selvaneamp::test
