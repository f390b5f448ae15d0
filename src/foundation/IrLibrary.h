#pragma once

#include <juce_core/juce_core.h>
#include <vector>

namespace selvaneamp
{
namespace folders
{
// The user IR folder, "IRs" in the product's user folder; created when missing.
juce::File userIrFolder(const juce::String& projectId);
} // namespace folders

namespace device
{
// The user's impulse responses as a sorted tree and a flat list. Nothing is cached:
// every call reads the disk again.
class IrLibrary
{
public:
    struct Node
    {
        juce::File file;
        bool isFolder = false;
        std::vector<Node> children; // folders first, then files, each in natural order

        // Appends the files below this node, depth first, in the tree's order.
        void collectFiles(juce::Array<juce::File>& files) const;
    };

    // An existing file (not a folder) named *.wav, *.aif or *.aiff in any letter case,
    // not starting with a full stop.
    static bool isIrFile(const juce::File& file);

    // The tree below folder; the root is a folder node even when the folder is missing.
    // Symbolic links are followed, but a folder that holds the one it appears in (a link
    // loop) and folders beyond the depth limit appear without children; a scan lists at most
    // kMaxEntries entries in all.
    static Node scan(const juce::File& folder);

    static juce::Array<juce::File> allFiles(const juce::File& folder);

    static constexpr int kMaxDepth = 32;
    static constexpr std::size_t kMaxEntries = 20000;
};
} // namespace device
} // namespace selvaneamp
