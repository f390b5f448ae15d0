#pragma once

#include "capture/core/DefaultControlValue.h"
#include "library/DeviceLibrary.h"

#include <array>
#include <cstdint>
#include <string>

namespace selvaneamp::params
{
constexpr int kDeviceControls = 6;
constexpr int kDeviceSelectors = 2;
constexpr const char* kDefaultDeviceName = "Soldano X88-IR Crunch";

// Where one pack's controls start: normalised tone positions and switch position indices.
struct ControlDefaults
{
    std::array<float, kDeviceControls> positions{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    std::array<std::int32_t, kDeviceSelectors> selectors{0, 0};
};

// Defaults of the device parameters: the default device's index in the scanned list and its controls.
struct DeviceDefaults : ControlDefaults
{
    std::int32_t deviceIndex = 0;
};

// Scans the product's capture library once (every gear class, duplicates merged).
DeviceDefaults deviceDefaults(const juce::String& projectId, const juce::String& defaultDeviceName,
                              const char* deviceOverride, bool bass);
ControlDefaults defaultControlPositions(const device::DeviceLibrary::Pack& pack);

juce::String preampMeasId(int control);
juce::String preampEqId(const juce::String& suffix);
juce::String preampEqHpfSlopeId();
juce::String preampEqBandHzId(int band);
} // namespace selvaneamp::params
