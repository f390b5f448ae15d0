#pragma once

#include <juce_core/juce_core.h>

namespace selvaneamp
{
struct Product;
}

namespace vantrel::appkit
{
// One product's preferences in "settings.json" of its user folder. Every call reads
// the file again; every write replaces it whole. The file is shared by all processes
// of the product, so reads and writes go through a process-wide critical section and
// an inter-process lock. Never call it from the audio thread: set may block for 2 s.
class SettingsStore
{
public:
    SettingsStore(juce::String company, juce::String productFolder, juce::File base);
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The one store of a project id; it lives until the process ends.
    static SettingsStore& forProduct(const selvaneamp::Product& product);
    static SettingsStore& forProduct(const juce::String& projectId);

    juce::File file() const;

    // The stored value, or fallback when the file, the object or the key is missing.
    juce::var get(const juce::Identifier& key, const juce::var& fallback) const;

    // True only when the rewritten file is in place.
    bool set(const juce::Identifier& key, const juce::var& value) const;

    // Depends on the settings path in lower case only.
    static juce::String lockNameFor(const juce::File& settingsFile);

    static constexpr double kLockTimeoutMs = 2000.0;

private:
    juce::String company;
    juce::String productFolder;
    juce::File base;
    mutable juce::InterProcessLock lock;
};
} // namespace vantrel::appkit
