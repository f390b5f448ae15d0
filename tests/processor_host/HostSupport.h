#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in as a host sees it: the built VST3 bundle loaded through JUCE's VST3 hosting.
namespace selvaneamp::test::host
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

inline std::unique_ptr<juce::AudioPluginInstance> loadPlugin(double rate = kRate, int block = kBlock)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, SELVANE_VST3_BUNDLE);
    if (types.size() != 1)
        return {};
    juce::String error;
    auto instance = format.createInstanceFromDescription(*types[0], rate, block, error);
    EXPECT_TRUE(error.isEmpty()) << error;
    return instance;
}

// The id the VST3 wrapper derives from a parameter id: its hash with the top bit cleared.
inline juce::String vst3Id(const juce::String& id)
{
    return juce::String(static_cast<juce::uint32>(id.hashCode()) & 0x7fffffffu);
}

inline juce::AudioProcessorParameter* parameter(juce::AudioPluginInstance& instance, const juce::String& id)
{
    for (auto* p : instance.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p);
            hosted != nullptr && hosted->getParameterID() == vst3Id(id))
            return p;
    return nullptr;
}

// Sets a parameter by its normalised value; the plug-in takes it with the next block.
inline void setNormalised(juce::AudioPluginInstance& instance, const juce::String& id, float value)
{
    auto* p = parameter(instance, id);
    ASSERT_NE(p, nullptr) << id;
    p->setValueNotifyingHost(value);
}

// A normalised value a parameter can hold exactly, away from its default: the next step of a
// stepped one, otherwise 0.8 or 0.2.
inline float valueAwayFromDefault(const juce::AudioProcessorParameter& p)
{
    const int steps = p.getNumSteps();
    if (steps > 1 && steps < juce::AudioProcessor::getDefaultNumParameterSteps())
    {
        const int defaultStep = juce::roundToInt(p.getDefaultValue() * static_cast<float>(steps - 1));
        return static_cast<float>((defaultStep + 1) % steps) / static_cast<float>(steps - 1);
    }
    return p.getDefaultValue() < 0.5f ? 0.8f : 0.2f;
}

// Lets the instance hand queued parameter changes to the plug-in.
inline void settle(juce::AudioPluginInstance& instance, int block = kBlock)
{
    juce::AudioBuffer<float> buffer(2, block);
    buffer.clear();
    juce::MidiBuffer midi;
    instance.processBlock(buffer, midi);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
}
// JUCE's VST3 hosting keeps the plug-in's own state in a wrapper of its own: the component's
// state as base64 text of a "VST3PluginState" element.
inline juce::MemoryBlock wrapComponentState(const juce::MemoryBlock& pluginState)
{
    juce::XmlElement state("VST3PluginState");
    state.createNewChildElement("IComponent")->addTextElement(pluginState.toBase64Encoding());
    juce::MemoryBlock host;
    juce::AudioProcessor::copyXmlToBinary(state, host);
    return host;
}

inline juce::MemoryBlock componentStateOf(const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock plugin;
    if (const auto xml =
            juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize())))
        if (const auto* component = xml->getChildByName("IComponent"))
            plugin.fromBase64Encoding(component->getAllSubText());
    return plugin;
}

// A host thread is handed the blob the plug-in's message thread built last (every third of a
// second at most, after a change): waits until the saved state differs from the stale one.
inline juce::MemoryBlock stateDifferentFrom(juce::AudioPluginInstance& instance, const juce::MemoryBlock& stale,
                                            int timeoutMs = 3000)
{
    juce::MemoryBlock state;
    for (int waited = 0; waited <= timeoutMs; waited += 20)
    {
        instance.getStateInformation(state);
        if (state != stale)
            return state;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }
    ADD_FAILURE() << "the saved state did not change";
    return state;
}

// Runs the message loop until done() holds; false when the time ran out.
template <typename Done> bool waitFor(Done done, int timeoutMs = 3000)
{
    for (int waited = 0; waited <= timeoutMs; waited += 20)
    {
        if (done())
            return true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }
    return done();
}
} // namespace selvaneamp::test::host
