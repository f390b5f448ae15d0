#pragma once

#include "library/Rig.h"

#include <cstdint>
#include <juce_core/juce_core.h>
#include <vector>

namespace selvaneamp::device
{
// The installed capture packs of a product: factory packs admitted by the product's set list,
// and the user's rig packs and loose captures in the "Devices" folder.
class DeviceLibrary
{
public:
    // A scan looks at no more entries than this in all, however many folders hold them.
    static constexpr int kMaxScanEntries = 20000;

    // Gear class of a pack.
    enum Slot : std::int32_t
    {
        pedal = 0,
        amp = 1,
        none = 2,
        other = 3,
    };

    enum Tone : std::int32_t
    {
        clean = 0,
        edge = 1,
        crunch = 2,
        hiGain = 3,
        modern = 4,
    };

    struct Pack
    {
        juce::String name;    // shown name
        juce::String rigName; // rig's name, or a loose capture's alias
        juce::File file;      // archive, folder or model file
        bool isZip = false;
        bool loose = false;
        bool factory = false;
        std::int32_t tone = clean;
        std::int32_t slot = none;
        juce::String rigId;
        juce::String familyId;
        juce::StringArray folderPath; // sub-folders of the scanned root, outermost first
        std::int64_t modified = 0;    // ms since 1970; a loose capture's model file too
        Rig rig;
        std::int64_t fileSize = 0; // loose captures: the model file's size in bytes

        juce::String shownName() const { return name.isNotEmpty() ? name : rigName; }
    };

    // One menu entry: pack indices into the scan array, each with its label.
    struct List
    {
        juce::String name;
        juce::Array<int> packs;
        juce::StringArray labels;
    };

    struct SubFolder
    {
        juce::String name;
        std::vector<List> lists;
        std::vector<SubFolder> folders;
    };

    // The device menu: factory entries, the user's entries, then the user's sub-folders.
    struct Folder
    {
        std::vector<List> factoryLists;
        std::vector<List> userLists;
        std::vector<SubFolder> folders;

        // Every pack index of the tree once, in menu order.
        juce::Array<int> packOrder() const;
    };

    // Sort keys of a row of the device table.
    struct RowKeys
    {
        juce::String maker;
        juce::String model; // shown model
        juce::String serial;
    };

    // Packs in menu order. slotFilter none keeps every class; merge folds packs of one rig id.
    static juce::Array<Pack> scan(const juce::String& projectId, int slotFilter, bool merge);

    // Appends the packs of one folder; depth is how many sub-folder levels may still be entered. A
    // folder reached again through a link is not entered (or listed as a pack) twice, and only
    // regular files are ever opened.
    static void scanFolder(const juce::File& folder, bool factory, juce::Array<Pack>& out,
                           const juce::StringArray& folderPath, int depth, const juce::StringArray* allowList);

    static juce::StringArray readSetList(const juce::File& factoryRoot, const juce::String& projectId);

    // The user folder's "Devices" child, created when missing.
    static juce::File devicesFolder(const juce::String& projectId);

    // Bytes of one member of a pack; empty when missing, unreadable, too large or named unsafely.
    static juce::MemoryBlock readMember(const Pack& pack, const juce::String& memberName);

    static int slotOf(const juce::String& text);
    static int toneOf(const juce::String& text);

    static void clearPacks(juce::Array<Pack>& packs);

    static Folder buildTree(const juce::Array<Pack>& packs);

    // Device table order: a strict weak ordering, so any standard sort may use it.
    static bool rowBefore(const RowKeys& a, const RowKeys& b);

    // Device table capture list: by tone class, keeping the order of one class.
    static void sortCaptures(std::vector<std::pair<std::int32_t, juce::String>>& captures);

    // Identity of a pack's files for cached capture fits: changes when a file is replaced.
    static juce::String fitKey(const Pack& pack);
};
} // namespace selvaneamp::device
