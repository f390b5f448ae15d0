/*
 * Keeps one settings file per project for update checks and builds the checker's configuration
 * from the product table. Within a process, users of the same project share one store object;
 * between processes, a lock named after the file's path guards access. The configuration holds a
 * reference to its store, so the two can be passed on together.
 */
#include "foundation/UpdateStore.h"

#include "foundation/BuildSettings.h"
#include "foundation/Product.h"
#include "foundation/ProductFolders.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace selvaneamp::prefs
{
namespace
{
juce::PropertiesFile::Options optionsWith(juce::InterProcessLock& lock)
{
    juce::PropertiesFile::Options options; // XML, saved 3 s after a change
    // The properties file keeps this pointer, so the lock must be constructed before it and
    // outlive it.
    options.processLock = &lock;
    return options;
}
} // namespace

UpdateStore::UpdateStore(const juce::File& file) : lock(lockNameFor(file)), props(file, optionsWith(lock))
{
}

std::shared_ptr<UpdateStore> UpdateStore::shared(const Product& product)
{
    return shared(juce::String::fromUTF8(product.projectId));
}

std::shared_ptr<UpdateStore> UpdateStore::shared(const juce::String& projectId)
{
    static std::mutex mutex;
    // Weak entries let a store go with its last user; the next request for that project then finds
    // the entry expired and creates a new one.
    static std::map<std::string, std::weak_ptr<UpdateStore>> stores;

    const std::lock_guard<std::mutex> guard(mutex);
    auto& entry = stores[projectId.toStdString()];
    auto store = entry.lock();
    if (store == nullptr)
    {
        store = std::make_shared<UpdateStore>(fileFor(projectId));
        entry = store;
    }
    return store;
}

juce::File UpdateStore::fileFor(const juce::String& projectId)
{
    return folders::userFolder(projectId).getChildFile("update.settings");
}

vantrel::appkit::UpdateChecker::Config updateConfigFor(const Product& product, bool standalone,
                                                       std::shared_ptr<UpdateStore> store)
{
    vantrel::appkit::UpdateChecker::Config config;
    // Capturing the shared pointer keeps the store alive for as long as a copy of this function
    // exists.
    config.store = [store] { return store != nullptr ? &store->properties() : nullptr; };
    const char* id = product.projectId;
    const auto* row = id != nullptr ? findProductInfo(id, std::strlen(id)) : nullptr;
    // An unknown product gets a configuration with just the store set.
    if (row == nullptr)
        return config;
    config.productName = row->slug.toString();
    config.version = juce::String::fromUTF8(product.version != nullptr ? product.version : "");
    config.productId = row->updateId.toString();
    config.site = build::makerSite;
    config.pageUrl = productPageLink(product, standalone);
    return config;
}

juce::String UpdateStore::lockNameFor(const juce::File& storeFile)
{
    // Processes must derive the same name from the same file, so the path is lower-cased before
    // hashing; the hex form holds no path separators.
    return "vantrel.update." + juce::String::toHexString(storeFile.getFullPathName().toLowerCase().hashCode64());
}
} // namespace selvaneamp::prefs
