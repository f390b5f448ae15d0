/*
 * Exports the clap_entry symbol through which a host finds the plug-in. The host asks the entry
 * for the factory by id, reads the single descriptor, and passes its id back to create an
 * instance, which ClapPlugin::create builds. The constants here are static data, so the pointers
 * handed out stay valid while the library is loaded.
 */
#include "platform/clap/ClapAbi.h"
#include "platform/clap/ClapPlugin.h"

#include <cstring>

#ifndef SELVANEAMP_CLAP_ID
#error "SELVANEAMP_CLAP_ID must name the plug-in id"
#endif

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace selvaneamp::clap
{
// Needed because the factory uses the descriptor before its definition; extern also lets a const
// object be declared without a value.
extern const clap_plugin_descriptor_t pluginDescriptor;

namespace
{
// The closing nullptr marks the end, as the descriptor has no count.
const char* const features[] = {"audio-effect", "guitar", "amplifier", nullptr};

const clap_plugin_factory_t factory{
    [](const clap_plugin_factory_t*) -> uint32_t { return 1; },
    [](const clap_plugin_factory_t*, uint32_t index) -> const clap_plugin_descriptor_t*
    { return index == 0 ? &pluginDescriptor : nullptr; },
    [](const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId) -> const clap_plugin_t*
    {
        // No calls into the host here, and nothing from JUCE yet: this may be any thread.
        if (host == nullptr || pluginId == nullptr || ! clap_version_is_compatible(host->clap_version) ||
            std::strcmp(pluginId, pluginDescriptor.id) != 0)
            return nullptr;
        // Passes a way to make the processor instead of a finished one, so nothing from JUCE is
        // constructed on this line.
        return ClapPlugin::create(host, &pluginDescriptor, [] { return ::createPluginFilter(); });
    }};
} // namespace

// Filled by position, so the values must follow the member order of clap_plugin_descriptor.
const clap_plugin_descriptor_t pluginDescriptor{
    {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION},
    SELVANEAMP_CLAP_ID,
    JucePlugin_Name,
    JucePlugin_Manufacturer,
    "",
    "",
    "",
    JucePlugin_VersionString,
    "",
    features,
};
} // namespace selvaneamp::clap

#if defined(_WIN32)
#define SELVANEAMP_CLAP_EXPORT __declspec(dllexport)
#else
// Keeps the symbol visible to the host even when the build hides symbols by default.
#define SELVANEAMP_CLAP_EXPORT __attribute__((visibility("default")))
#endif

// Entry init and deinit have nothing to do: JUCE comes up per instance, on the main thread.
extern "C" SELVANEAMP_CLAP_EXPORT const clap_plugin_entry_t clap_entry{
    {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION},
    [](const char* pluginPath) { return pluginPath != nullptr; },
    [] {},
    [](const char* factoryId) -> const void*
    {
        // Compares text, not pointers, since the host passes its own copy of the id.
        if (factoryId != nullptr && std::strcmp(factoryId, CLAP_PLUGIN_FACTORY_ID) == 0)
            return &selvaneamp::clap::factory;
        return nullptr;
    },
};
