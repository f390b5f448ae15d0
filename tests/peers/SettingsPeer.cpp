// A second process for the settings store tests.
//   settings_peer write <project id> <key prefix> <count>   sets <prefix>0 .. <prefix>count-1
//   settings_peer hold <lock name> <milliseconds> <marker file>   holds the lock, marks it, waits
#include "foundation/Product.h"
#include "foundation/SettingsStore.h"

#include <juce_core/juce_core.h>

namespace
{
int writeKeys(const juce::String& projectId, const juce::String& prefix, int count)
{
    auto& store = vantrel::appkit::SettingsStore::forProduct(projectId);
    int failures = 0;
    for (int i = 0; i < count; ++i)
        if (! store.set(juce::Identifier(prefix + juce::String(i)), i))
            ++failures;
    return failures == 0 ? 0 : 1;
}

int holdLock(const juce::String& lockName, int milliseconds, const juce::File& marker)
{
    juce::InterProcessLock lock(lockName);
    if (! lock.enter(5000))
        return 2;
    marker.create();
    juce::Thread::sleep(milliseconds);
    lock.exit();
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const juce::StringArray args(argv + 1, argc - 1);
    if (args.size() == 4 && args[0] == "write")
        return writeKeys(args[1], args[2], args[3].getIntValue());
    if (args.size() == 4 && args[0] == "hold")
        return holdLock(args[1], args[2].getIntValue(), juce::File(args[3]));
    return 64;
}
