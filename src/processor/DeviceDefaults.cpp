/*
 * Works out which capture pack the device parameters start on and where that pack's controls
 * stand. One scan of the library is searched both by shown name and by the optional override id,
 * and the chosen pack's first nam stage supplies tone curves and switches. Results are plain
 * indices and normalised values, so they outlive the scanned packs. The functions at the end build
 * the matching parameter ids.
 */
#include "processor/DeviceDefaults.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>

namespace selvaneamp::params
{
namespace
{
// The pointer refers into the pack's own chain, so it is valid only while the pack lives
// unchanged.
const device::RigStage* firstNamStage(const device::DeviceLibrary::Pack& pack)
{
    const auto& chain = pack.rig.chain;
    const auto it = std::find_if(chain.begin(), chain.end(),
                                 [](const device::RigStage& s) { return s.kind == device::RigStage::nam; });
    return it == chain.end() ? nullptr : &*it;
}
} // namespace

DeviceDefaults deviceDefaults(const juce::String& projectId, const juce::String& defaultDeviceName,
                              const char* deviceOverride, bool bass)
{
    DeviceDefaults result;
    auto packs = device::DeviceLibrary::scan(projectId, device::DeviceLibrary::none, true);
    int overrideMatch = -1;
    bool found = false;
    for (int i = 0; i < packs.size(); ++i)
    {
        const auto& pack = packs.getReference(i);
        if (deviceOverride != nullptr && overrideMatch < 0 && pack.rigId == juce::String::fromUTF8(deviceOverride))
            overrideMatch = i;
        if (! found && pack.shownName() == defaultDeviceName)
        {
            found = true;
            result.deviceIndex = i;
            // Assigning through the base type fills positions and selectors and leaves deviceIndex
            // as just set.
            static_cast<ControlDefaults&>(result) = defaultControlPositions(pack);
        }
    }
    // The override changes the index alone; the controls found by name stay unless the bass branch
    // below replaces the tone positions.
    if (overrideMatch >= 0)
        result.deviceIndex = overrideMatch;
    // With no match the index is still 0, so the first pack is used; the size check covers an
    // empty scan.
    if (bass && result.deviceIndex < packs.size())
        result.positions = defaultControlPositions(packs.getReference(result.deviceIndex)).positions;
    device::DeviceLibrary::clearPacks(packs);
    return result;
}

ControlDefaults defaultControlPositions(const device::DeviceLibrary::Pack& pack)
{
    ControlDefaults result;
    const auto* stage = firstNamStage(pack);
    if (stage == nullptr)
        return result;

    const int toneCount = std::min(static_cast<int>(stage->tone.size()), kDeviceControls);
    for (int i = 0; i < toneCount; ++i)
    {
        const auto& curve = stage->tone[static_cast<std::size_t>(i)];
        const std::string& wanted = curve.defaultValue.empty() ? curve.reference : curve.defaultValue;
        auto& position = result.positions[static_cast<std::size_t>(i)];
        // Without a sweep the default is looked up among the listed positions: index 2 of 5 gives
        // 2 / 4 = 0.5, and a single entry gives 0 instead of dividing by zero. With a sweep of 10,
        // "3" gives 0.3. A default that is not found or not a whole number leaves 0.5.
        if (curve.sweep <= 0)
        {
            const auto n = static_cast<int>(curve.positions.size());
            for (int j = 0; j < n; ++j)
                if (curve.positions[static_cast<std::size_t>(j)].value == wanted)
                    position = n < 2 ? 0.0f : static_cast<float>(static_cast<double>(j) / (n - 1));
        }
        else if (const auto number = wholeNumber(wanted))
            position = static_cast<float>(std::clamp(static_cast<double>(*number) / curve.sweep, 0.0, 1.0));
    }

    int selector = 0;
    for (const auto& control : stage->models.controls)
    {
        if (selector >= kDeviceSelectors)
            break;
        // Skipped controls use up no selector slot, so a gain control followed by a three-way
        // switch puts the switch in slot 0.
        if (control.role == device::RigControl::gain || control.values.size() < 2)
            continue;
        const std::string start = defaultControlValue(control);
        // A start value missing from the list leaves the selector at 0; among duplicates the last
        // one wins.
        for (std::size_t m = 0; m < control.values.size(); ++m)
            if (control.values[m] == start)
                result.selectors[static_cast<std::size_t>(selector)] = static_cast<std::int32_t>(m);
        ++selector;
    }
    return result;
}

// Controls count from 0 but ids from 1: control 0 is "preamp_meas1".
juce::String preampMeasId(int control)
{
    return "preamp_meas" + juce::String(control + 1);
}

juce::String preampEqId(const juce::String& suffix)
{
    return juce::String("preamp") + "_eq_" + suffix;
}

juce::String preampEqHpfSlopeId()
{
    return preampEqId("hpf_slope");
}

// Band 0 becomes "preamp_eq_b1_hz".
juce::String preampEqBandHzId(int band)
{
    return preampEqId("b" + juce::String(band + 1) + "_hz");
}
} // namespace selvaneamp::params
