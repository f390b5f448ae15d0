/*
 * Stores whole files in a map under a key made from their hash and size, so equal content is held
 * once. Files enter through add, which enforces the size limits, and the tree functions carry them
 * in and out of saved state by calling add and get. One lock guards the map and the running byte
 * total, and entries are never removed or replaced.
 */
#include "cabinet/impulse/IrBank.h"

namespace selvaneamp::core
{
namespace
{
constexpr std::uint64_t kFnvOffsetBasis = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

const juce::Identifier kEmbeddedType{"EmbeddedIRs"};
const juce::Identifier kIrType{"IR"};
const juce::Identifier kData{"data"};
} // namespace

std::uint64_t IrBank::fnv1a64(const void* data, std::size_t size)
{
    auto h = kFnvOffsetBasis;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ bytes[i]) * kFnvPrime;
    return h;
}

// Padding keeps the hash part at sixteen digits even when its top bits are zero, so a 5-byte file
// always has a key of sixteen digits and "-5".
juce::String IrBank::keyOf(const void* data, std::size_t size)
{
    const auto hex = juce::String::toHexString(static_cast<juce::int64>(fnv1a64(data, size))).paddedLeft('0', 16);
    return hex + "-" + juce::String(static_cast<juce::uint64>(size));
}

juce::String IrBank::add(juce::MemoryBlock block)
{
    const auto size = block.getSize();
    if (size == 0 || size > kMaxFileBytes)
        return {};
    auto key = keyOf(block.getData(), size);
    const juce::ScopedLock hold(lock);
    // Known content is answered before the total is checked, so adding a file again succeeds even
    // in a full bank.
    if (files.count(key) != 0)
        return key;
    // The total never exceeds its maximum, so this subtraction cannot wrap, whereas a sum would
    // need its own overflow check.
    if (size > kMaxTotalBytes - total)
        return {};
    files.emplace(key, std::move(block));
    total += size;
    return key;
}

bool IrBank::get(const juce::String& key, juce::MemoryBlock& out) const
{
    const juce::ScopedLock hold(lock);
    const auto found = files.find(key);
    if (found == files.end())
        return false;
    out = found->second;
    return true;
}

const juce::MemoryBlock* IrBank::find(const juce::String& key) const
{
    const juce::ScopedLock hold(lock);
    const auto found = files.find(key);
    // The pointer outlives the lock because map nodes stay put when others are inserted.
    return found != files.end() ? &found->second : nullptr;
}

std::size_t IrBank::totalBytes() const
{
    const juce::ScopedLock hold(lock);
    return total;
}

juce::ValueTree IrBank::toValueTree(const juce::StringArray& keys) const
{
    juce::ValueTree tree(kEmbeddedType);
    juce::StringArray written;
    for (const auto& key : keys)
    {
        if (written.contains(key))
            continue;
        juce::MemoryBlock bytes;
        if (! get(key, bytes))
            continue;
        juce::ValueTree child(kIrType);
        child.setProperty(kData, juce::var(std::move(bytes)), nullptr);
        tree.appendChild(child, nullptr);
        written.add(key);
    }
    return tree.getNumChildren() > 0 ? tree : juce::ValueTree{};
}

juce::StringArray IrBank::addFromValueTree(const juce::ValueTree& embedded)
{
    juce::StringArray keys;
    if (! embedded.hasType(kEmbeddedType))
        return keys;
    for (const auto& child : embedded)
    {
        if (! child.hasType(kIrType))
            continue;
        const auto* bytes = child.getProperty(kData).getBinaryData();
        if (bytes == nullptr)
            continue;
        // The key is worked out again from the bytes, since the tree carries none.
        const auto key = add(*bytes);
        if (key.isNotEmpty())
            keys.addIfNotAlreadyThere(key);
    }
    return keys;
}
} // namespace selvaneamp::core
