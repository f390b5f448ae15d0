#pragma once

#include "foundation/UpdateChecker.h"

#include <juce_data_structures/juce_data_structures.h>
#include <memory>

namespace selvaneamp
{
struct Product;
}

namespace selvaneamp::prefs
{
// "update.settings" of a product's user folder: the last update check's outcome, shared by the
// standalone program and the plug-ins through an inter-process lock.
class UpdateStore
{
public:
    explicit UpdateStore(const juce::File& file);
    UpdateStore(const UpdateStore&) = delete;
    UpdateStore& operator=(const UpdateStore&) = delete;

    // One store per project id while anyone holds it.
    static std::shared_ptr<UpdateStore> shared(const Product& product);
    static std::shared_ptr<UpdateStore> shared(const juce::String& projectId);

    static juce::File fileFor(const juce::String& projectId);
    static juce::String lockNameFor(const juce::File& storeFile);

    juce::PropertiesFile& properties() { return props; }

private:
    juce::InterProcessLock lock;
    juce::PropertiesFile props;
};

// The processor's checker settings: the product row's slug, id and page link, this build's site,
// and the store's file. Without a row only the store is set.
vantrel::appkit::UpdateChecker::Config updateConfigFor(const Product& product, bool standalone,
                                                       std::shared_ptr<UpdateStore> store);
} // namespace selvaneamp::prefs
