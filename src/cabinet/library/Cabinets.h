#pragma once

#include "cabinet/library/State.h"

#include <cstdint>
#include <juce_core/juce_core.h>
#include <string>
#include <vector>

namespace selvaneamp::device
{
// The stored cabinets of one product kind: the built-in and builder documents embedded in the
// program (read once per process) and the cabinet files of the user's folders (read on every call).
class Cabinets
{
public:
    struct Cabinet
    {
        juce::String name;
        cabir::State state;
        juce::File file;    // empty for embedded documents
        juce::String style; // builder presets only

        bool matches(const cabir::State& other) const { return state == other; }
    };
    using List = std::vector<Cabinet>;

    static constexpr std::int32_t kBass = 1;
    static constexpr std::int32_t kGuitar = 2;
    // A cabinet document is a few hundred bytes; anything beyond the parser's own limit is not one.
    static constexpr juce::int64 kMaxFileBytes = 1048576;

    // The shared instance for the pair, alive until the process ends; kind 2 is guitar, any other bass.
    static Cabinets& forProduct(std::int32_t kind, const juce::String& productId);

    const List& builtIn() const;
    const List& builderPresets() const;
    std::int32_t indexOfBuiltIn(const cabir::State& state) const;
    std::int32_t indexOfBuilderPreset(const cabir::State& state) const;

    // "Cabinets" in the product's user folder, created when missing; an empty File without a product id.
    juce::File userCabinetFolder() const;
    List userFiles() const;
    // The sibling cabinet product's presets of this kind; never created.
    List siblingPresetFiles() const;

    // The documents of *.toml files directly inside folder that read as cabinets of this kind,
    // sorted by name in natural order.
    List scanFolder(const juce::File& folder) const;

    // The embedded document of a base name ("blues-01-2x12-delta"); empty when there is none.
    static std::string resourceText(std::int32_t kind, const std::string& baseName);
    // The quoted value of the first `key = "` in the text; the rest of the text when no quote closes it.
    static juce::String lineValue(const std::string& text, const char* key);
    // Records numbered "1: TITLE" in order, skipping documents that do not read.
    static List builtInFrom(const std::vector<std::string>& documents);
    static List builderPresetsFrom(const std::vector<std::string>& documents);

    std::int32_t kind() const { return productKind; }

private:
    Cabinets(std::int32_t kind, juce::String productId);

    std::int32_t productKind;
    juce::String product;
};
} // namespace selvaneamp::device
