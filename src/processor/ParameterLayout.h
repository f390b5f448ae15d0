#pragma once

#include "foundation/Product.h"

#include <cstdint>

namespace selvaneamp::params
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// Per-product defaults handed to the common parameters; lives only while the layout is built.
struct LayoutOptions
{
    const char* deviceOverride = nullptr; // rig id of a pack that becomes the default device
    juce::String reverbType = "Plate";
    float reverbMix = 30.0f;
    float delayMix = 0.0f;
    std::int32_t stereoMode = 0;
    bool delayOn = true;
    bool reverbOn = true;
    float bandOneHz = 400.0f;
    float boostLevel = 3.0f;
    bool bassKind = false;
};

// The whole tree in host order: the common parameters, then the product's own.
Layout createParameterLayout(const Product& product, std::int32_t derivedStereoMode);

void addCoreParameters(Layout& layout, const char* projectId, const LayoutOptions& options);
void addCompressorGroup(Layout& layout, int characterDefault, float mixDefault, bool onDefault);
void addDriveGroup(Layout& layout);
} // namespace selvaneamp::params
