/*
 * Keeps a product's preferences as one JSON object on disk and reads or changes one key at a time.
 * get and set both take ScopedStoreLock and parse the file with readObject. set holds the lock
 * from the read until the file is replaced, so that a change made meanwhile by another store or
 * process is not lost. forProduct hands out shared stores, created on first request.
 */
#include "foundation/SettingsStore.h"

#include "foundation/Product.h"
#include "foundation/ProductFolders.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vantrel::appkit
{
namespace
{
constexpr const char* kMakerFolder = "Vashmoor";
constexpr const char* kFileName = "settings.json";
constexpr int kWriteBufferBytes = 16384;
constexpr int kMaxDecimalPlaces = 15;

// Shared by every store: fcntl-style locks do not exclude threads of one process.
juce::CriticalSection& processWideSection()
{
    static juce::CriticalSection section;
    return section;
}

// Holds the critical section and the inter-process lock, or neither, until destroyed.
class ScopedStoreLock
{
public:
    // Polls the section, then gives what is left of the time limit to the inter-process lock:
    // after 500 ms of polling, 1500 ms remain.
    explicit ScopedStoreLock(juce::InterProcessLock& lockToTake) : interProcess(lockToTake)
    {
        const double deadline = juce::Time::getMillisecondCounterHiRes() + SettingsStore::kLockTimeoutMs;
        for (;;)
        {
            if (processWideSection().tryEnter())
            {
                const auto remaining = static_cast<int>(deadline - juce::Time::getMillisecondCounterHiRes());
                // Kept at 1 ms or more, because a negative timeout would make the lock wait
                // without end.
                if (interProcess.enter(juce::jmax(remaining, 1)))
                {
                    held = true;
                    return;
                }
                // Given back at once, so the other threads of this process are not held up by a
                // lock that was not obtained.
                processWideSection().exit();
                return;
            }
            if (juce::Time::getMillisecondCounterHiRes() >= deadline)
                return;
            juce::Thread::sleep(1);
        }
    }

    ~ScopedStoreLock()
    {
        if (! held)
            return;
        // Released in reverse order, so no other thread here can enter the inter-process lock
        // before this one has left it.
        interProcess.exit();
        processWideSection().exit();
    }

    ScopedStoreLock(const ScopedStoreLock&) = delete;
    ScopedStoreLock& operator=(const ScopedStoreLock&) = delete;

    bool isHeld() const { return held; }

private:
    juce::InterProcessLock& interProcess;
    bool held = false;
};

// A missing, unreadable or non-object file reads as an empty object.
juce::var readObject(const juce::File& file)
{
    if (file.existsAsFile())
    {
        // juce::var counts arrays as objects too; only a JSON object will do.
        auto parsed = juce::JSON::parse(file.loadFileAsString());
        if (parsed.getDynamicObject() != nullptr)
            return parsed;
    }
    return juce::var(new juce::DynamicObject());
}
} // namespace

// lock is built from file(), which reads the other three members, so they must stay declared
// before it.
SettingsStore::SettingsStore(juce::String companyName, juce::String productFolderName, juce::File baseFolder)
    : company(std::move(companyName)), productFolder(std::move(productFolderName)), base(std::move(baseFolder)),
      lock(lockNameFor(file()))
{
}

SettingsStore& SettingsStore::forProduct(const selvaneamp::Product& product)
{
    return forProduct(juce::String::fromUTF8(product.projectId));
}

SettingsStore& SettingsStore::forProduct(const juce::String& projectId)
{
    static std::mutex registryMutex;
    static std::map<std::string, std::unique_ptr<SettingsStore>> registry;

    std::lock_guard<std::mutex> guard(registryMutex);
    // A new id gets a null entry, filled just below. Entries are not removed, so the returned
    // references stay valid.
    auto& entry = registry[projectId.toStdString()];
    if (entry == nullptr)
        entry =
            std::make_unique<SettingsStore>(kMakerFolder, "Amps/" + selvaneamp::folders::displayName(projectId),
                                            juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory));
    return *entry;
}

juce::File SettingsStore::file() const
{
    const auto root =
        base == juce::File() ? juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory) : base;
    return root.getChildFile(company).getChildFile(productFolder).getChildFile(kFileName);
}

juce::String SettingsStore::lockNameFor(const juce::File& settingsFile)
{
    // Hashing gives a short name without path separators, however long the path is.
    return "vantrel.settings." + juce::String::toHexString(settingsFile.getFullPathName().toLowerCase().hashCode64());
}

juce::var SettingsStore::get(const juce::Identifier& key, const juce::var& fallback) const
{
    juce::var object;
    {
        // A read goes on without the locks when they cannot be had in time.
        const ScopedStoreLock guard(lock);
        object = readObject(file());
    }
    // A key stored as null counts as present: the null is returned, not fallback.
    if (auto* dynamic = object.getDynamicObject(); dynamic != nullptr && dynamic->hasProperty(key))
        return dynamic->getProperty(key);
    return fallback;
}

bool SettingsStore::set(const juce::Identifier& key, const juce::var& value) const
{
    const ScopedStoreLock guard(lock);
    if (! guard.isHeld())
        return false;

    const auto target = file();
    auto object = readObject(target);
    // readObject returns an object in every case, so the pointer needs no null test.
    object.getDynamicObject()->setProperty(key, value);

    if (! target.getParentDirectory().createDirectory())
        return false;

    // The text goes to a temporary file first, so a return on a write error leaves the old
    // settings as they were.
    juce::TemporaryFile temporary(target);
    {
        // The inner block closes the stream before the replacement, which Windows may refuse for
        // an open file.
        juce::FileOutputStream stream(temporary.getFile(), kWriteBufferBytes);
        if (! stream.openedOk())
            return false;
        if (! stream.writeText(juce::JSON::toString(object, false, kMaxDecimalPlaces), false, false, "\n"))
            return false;
        // The stream is buffered, so an error such as a full disk may show only after the flush.
        stream.flush();
        if (stream.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace vantrel::appkit
