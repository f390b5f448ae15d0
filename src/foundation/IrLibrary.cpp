#include "foundation/IrLibrary.h"

#include "foundation/ProductFolders.h"

#include <algorithm>
#include <set>

namespace selvaneamp
{
namespace folders
{
juce::File userIrFolder(const juce::String& projectId)
{
    const auto folder = userFolder(projectId).getChildFile("IRs");
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder;
}
} // namespace folders

namespace device
{
namespace
{
// Enough for any real chain of links; a cycle of links uses it up.
constexpr int kLinkBudget = 64;

// The path with every symbolic link in it resolved; an empty File when links go round.
juce::File resolveLinks(const juce::File& file, int& budget)
{
    juce::StringArray parts;
    auto top = file;
    while (top.getParentDirectory() != top)
    {
        parts.insert(0, top.getFileName());
        top = top.getParentDirectory();
    }
    auto current = top;
    for (const auto& part : parts)
    {
        current = current.getChildFile(part);
        while (current.isSymbolicLink())
        {
            if (--budget < 0)
                return {};
            current = resolveLinks(current.getLinkedTarget(), budget);
            if (current == juce::File())
                return {};
        }
    }
    return current;
}

juce::String canonicalPath(const juce::File& folder)
{
    int budget = kLinkBudget;
    return resolveLinks(folder, budget).getFullPathName();
}

bool comesBefore(const IrLibrary::Node& a, const IrLibrary::Node& b)
{
    if (a.isFolder != b.isFolder)
        return a.isFolder;
    const auto nameA = a.file.getFileName();
    const auto nameB = b.file.getFileName();
    if (const int order = nameA.compareNatural(nameB, false); order != 0)
        return order < 0;
    return nameA.compare(nameB) < 0; // names that differ only in case: still a fixed order
}

// Folders already expanded are kept in visited, so each real folder is listed once.
void scanInto(IrLibrary::Node& node, std::set<juce::String>& visited, int depth)
{
    for (const auto& entry :
         node.file.findChildFiles(juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::yes))
    {
        if (entry.isHidden())
            continue;
        if (entry.isDirectory())
            node.children.push_back({entry, true, {}});
        else if (IrLibrary::isIrFile(entry))
            node.children.push_back({entry, false, {}});
    }
    // Sorted before descending, so which path to a shared folder gets expanded does not
    // depend on the listing order of the system.
    std::sort(node.children.begin(), node.children.end(), comesBefore);

    if (depth >= IrLibrary::kMaxDepth)
        return;
    for (auto& child : node.children)
    {
        if (! child.isFolder)
            continue;
        const auto canonical = canonicalPath(child.file);
        if (canonical.isEmpty() || ! visited.insert(canonical).second)
            continue;
        scanInto(child, visited, depth + 1);
    }
}
} // namespace

void IrLibrary::Node::collectFiles(juce::Array<juce::File>& files) const
{
    for (const auto& child : children)
    {
        if (child.isFolder)
            child.collectFiles(files);
        else
            files.add(child.file);
    }
}

bool IrLibrary::isIrFile(const juce::File& file)
{
    return file.existsAsFile() && file.hasFileExtension("wav;aif;aiff") && ! file.getFileName().startsWithChar('.');
}

IrLibrary::Node IrLibrary::scan(const juce::File& folder)
{
    Node root{folder, true, {}};
    if (! folder.isDirectory())
        return root;
    std::set<juce::String> visited{canonicalPath(folder)};
    scanInto(root, visited, 0);
    return root;
}

juce::Array<juce::File> IrLibrary::allFiles(const juce::File& folder)
{
    juce::Array<juce::File> files;
    scan(folder).collectFiles(files);
    return files;
}
} // namespace device
} // namespace selvaneamp
