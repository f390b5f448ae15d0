#include "foundation/IrLibrary.h"

#include "foundation/ProductFolders.h"
#include "foundation/RegularFile.h"

#include <algorithm>
#include <vector>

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

// Links are followed; a folder that already holds the one being listed (a link back up) is shown
// without its contents. The budget bounds the whole tree, however links fan out.
void scanInto(IrLibrary::Node& node, std::vector<juce::String>& above, std::size_t& entriesLeft, int depth)
{
    std::vector<IrLibrary::Node> found;
    for (const auto& entry :
         node.file.findChildFiles(juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::yes))
    {
        if (entry.isHidden())
            continue;
        if (entry.isDirectory())
            found.push_back({entry, true, {}});
        else if (IrLibrary::isIrFile(entry))
            found.push_back({entry, false, {}});
    }
    // Sorted before the budget cuts, so what a full scan keeps does not depend on the system's order.
    std::sort(found.begin(), found.end(), comesBefore);
    if (found.size() > entriesLeft)
        found.resize(entriesLeft);
    entriesLeft -= found.size();
    node.children = std::move(found);

    if (depth >= IrLibrary::kMaxDepth)
        return;
    for (auto& child : node.children)
    {
        if (! child.isFolder)
            continue;
        const auto canonical = canonicalPath(child.file);
        if (canonical.isEmpty() || std::find(above.begin(), above.end(), canonical) != above.end())
            continue;
        above.push_back(canonical);
        scanInto(child, above, entriesLeft, depth + 1);
        above.pop_back();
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
    return file.hasFileExtension("wav;aif;aiff") && ! file.getFileName().startsWithChar('.') && isRegularFile(file);
}

IrLibrary::Node IrLibrary::scan(const juce::File& folder)
{
    Node root{folder, true, {}};
    if (! folder.isDirectory())
        return root;
    std::vector<juce::String> above{canonicalPath(folder)};
    std::size_t entriesLeft = kMaxEntries;
    scanInto(root, above, entriesLeft, 0);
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
