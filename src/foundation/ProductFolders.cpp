/*
 * Builds the per-user and machine-wide folder paths of a product from its project id. Each path
 * runs through displayName, so the folder carries the name in the product table, or the id itself
 * for an unknown product. The machine-wide root can be replaced at run time, and the replacement
 * and its readers take the same mutex.
 */
#include "foundation/ProductFolders.h"

#include "foundation/Product.h"

#include <mutex>

namespace selvaneamp::folders
{
namespace
{
constexpr const char* kMakerFolder = "Vashmoor";

std::mutex& overrideMutex()
{
    static std::mutex m;
    return m;
}

juce::File& commonRootOverride()
{
    static juce::File root;
    return root;
}

// The return value is copied while the mutex is still held, so a concurrent change of the override
// cannot be seen half done.
juce::File commonDataRoot()
{
    {
        std::lock_guard<std::mutex> lock(overrideMutex());
        if (commonRootOverride() != juce::File())
            return commonRootOverride();
    }
    return juce::File::getSpecialLocation(juce::File::commonApplicationDataDirectory);
}
} // namespace

juce::String displayName(const juce::String& projectId)
{
    const auto utf8 = projectId.toRawUTF8();
    if (const auto* info = findProductInfo(utf8, std::strlen(utf8)))
        return info->displayName.toString();
    return projectId;
}

juce::File userFolder(const juce::String& projectId)
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile(kMakerFolder)
        .getChildFile("Amps/" + displayName(projectId));
}

juce::File standaloneSettingsFile(const juce::String& projectId)
{
    return userFolder(projectId).getChildFile("standalone.settings");
}

juce::Array<juce::File> factoryFolderCandidates(const juce::String& projectId)
{
    return {commonDataRoot().getChildFile(kMakerFolder).getChildFile("Amps/" + displayName(projectId)).getChildFile("Factory")};
}

juce::File factoryFolder(const juce::String& projectId)
{
    const auto candidates = factoryFolderCandidates(projectId);
    // A plain file of that name does not count. The path returned further down may not exist, so
    // callers must be ready for a missing folder.
    for (const auto& c : candidates)
        if (c.isDirectory())
            return c;
    if (! candidates.isEmpty())
        return candidates.getFirst();
    return {};
}

void setCommonDataRootForTesting(const juce::File& root)
{
    std::lock_guard<std::mutex> lock(overrideMutex());
    commonRootOverride() = root;
}
} // namespace selvaneamp::folders
