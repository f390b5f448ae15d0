#pragma once

#include <cstdint>
#include <juce_audio_processors/juce_audio_processors.h>

namespace selvaneamp
{
class AmpProcessor;
namespace params
{
struct LayoutOptions;
}

// Owned helper a product may create for the processor (files a restored state needs).
struct MissingFiles
{
    virtual ~MissingFiles() = default;
    // First step of every processor timer tick.
    virtual void tick() {}
    // After every state restore.
    virtual void stateRestored() {}
    // Whether the helper stands in for built-in impulses that are not on this computer.
    virtual bool providesImpulses() const { return false; }
    // A rendered cabinet was refused because a restore came in between.
    virtual void cabinetRefused() {}
};

// The static, read-only descriptor of one product build. Hooks are plain function
// pointers; a null hook means the product lacks that feature.
struct Product
{
    using EditorHook = juce::AudioProcessorEditor* (*)(AmpProcessor&);
    using ParametersHook = void (*)(const Product&, juce::AudioProcessorValueTreeState::ParameterLayout&);
    using MissingFilesHook = std::unique_ptr<MissingFiles> (*)(AmpProcessor&);
    using AdjustLayoutHook = void (*)(const Product&, params::LayoutOptions&);
    using DefaultCabinetHook = juce::String (*)();

    const char* projectId;
    EditorHook createEditor;
    ParametersHook addParameters;
    MissingFilesHook createMissingFiles;
    const char* legacyTrimProperty;
    AdjustLayoutHook adjustLayout;
    bool hasTunerSwitch;
    std::int32_t kind;
    bool hasComp;
    bool hasOctave;
    bool hasDrive;
    bool hasPhaser;
    bool fullBandBlend;
    double tunerLowestHz;
    bool litByGuitarDefault;
    DefaultCabinetHook defaultCabinet;
    const char* version;

    static constexpr std::int32_t kBassKind = 1;
    bool isBass() const { return kind == kBassKind; }
};

// A text held as pointer and byte length, as the product table stores it.
struct TableText
{
    const char* data;
    std::uint64_t length;

    juce::String toString() const { return juce::String::fromUTF8(data, static_cast<int>(length)); }
};

struct ProductInfo
{
    TableText maker;
    TableText displayName;
    TableText slug;
    TableText pageUrl;
    TableText updateId;
    TableText updateSlug;
    TableText reserved;
    std::uint32_t accent;
};

struct ProductTableRow
{
    const char* key;
    std::uint64_t keyLength;
    const ProductInfo* info;
};

extern const ProductTableRow productTable[];
extern const std::size_t productTableSize;

// Exact lookup: same length, same bytes. Null when there is no row or no info.
const ProductInfo* findProductInfo(const char* id, std::size_t length);

juce::String productDisplayName(const char* projectId);
// The row's maker, a space and its display name, straight apostrophes made typographic (window titles).
juce::String fullProductTitle(const ProductInfo& info);
juce::String productPageLink(const Product& product, bool standalone);
} // namespace selvaneamp
