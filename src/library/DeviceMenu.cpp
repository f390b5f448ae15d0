// The device menu tree built from a scan, and the sort keys of the device table.

#include "library/DeviceLibrary.h"

#include <algorithm>
#include <map>

namespace selvaneamp::device
{
namespace
{
using List = DeviceLibrary::List;
using SubFolder = DeviceLibrary::SubFolder;
using Pack = DeviceLibrary::Pack;

// Put before a pack's index to form the group key of a pack without a family id, so that index 3
// cannot fall into the group of a family called "3".
constexpr juce::juce_wchar kOwnGroupMark = 0x0001;

// Tokens at space, LF, CR and tab; runs of separators leave empty tokens.
juce::StringArray tokensOf(const juce::String& s)
{
    // "A  B" becomes "A", "" and "B", and even an empty text yields one token.
    juce::StringArray tokens;
    juce::String current;
    for (auto p = s.getCharPointer(); ! p.isEmpty();)
    {
        const auto ch = p.getAndAdvance();
        if (ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t')
        {
            tokens.add(current);
            current.clear();
        }
        else
            current += juce::String::charToString(ch);
    }
    tokens.add(current);
    return tokens;
}

juce::StringArray withoutEmpty(juce::StringArray tokens)
{
    tokens.removeEmptyStrings(false);
    return tokens;
}

bool naturalBefore(const juce::String& a, const juce::String& b)
{
    return a.compareNatural(b, false) < 0;
}

// Makes one menu entry out of a group. The shared leading words of the shown names become the
// entry's name and the rest become labels: "North Clean" and "North Lead" give "North" with
// "Clean" and "Lead". The group must not be empty, because its first member is used without a
// test. members is a copy, so sorting it leaves the caller's group alone.
List listOfGroup(const juce::Array<Pack>& packs, std::vector<int> members)
{
    std::stable_sort(members.begin(), members.end(),
                     [&packs](int a, int b)
                     {
                         const auto& pa = packs.getReference(a);
                         const auto& pb = packs.getReference(b);
                         if (pa.tone != pb.tone)
                             return pa.tone < pb.tone;
                         return naturalBefore(pa.shownName(), pb.shownName());
                     });

    std::vector<juce::StringArray> tokens;
    for (const int i : members)
        tokens.push_back(tokensOf(packs.getReference(i).shownName()));
    int common = 0;
    // Ends at the latest when the shortest token list runs out. For a single pack every word is
    // common, so the entry carries its full name.
    for (;; ++common)
    {
        const bool allHave =
            std::all_of(tokens.begin(), tokens.end(),
                        [&](const auto& t) { return common < t.size() && t[common] == tokens.front()[common]; });
        if (! allHave)
            break;
    }
    juce::StringArray commonWords;
    for (int w = 0; w < common; ++w)
        commonWords.add(tokens.front()[w]);
    commonWords = withoutEmpty(commonWords);

    const auto& first = packs.getReference(members.front());
    List list;
    list.name = commonWords.joinIntoString(" ");
    // Names that share no first word fall back to the family id, then to the first pack after
    // sorting.
    if (list.name.isEmpty())
        list.name = first.familyId.isNotEmpty() ? first.familyId : first.shownName();

    // Rig names are used as labels for the whole group or not at all: one missing name, or two
    // that differ only in case, would leave entries that cannot be told apart.
    bool rigNamesServe = true;
    for (std::size_t i = 0; i < members.size() && rigNamesServe; ++i)
    {
        const auto& rigName = packs.getReference(members[i]).rigName;
        if (rigName.isEmpty())
            rigNamesServe = false;
        for (std::size_t j = 0; j < i && rigNamesServe; ++j)
            if (rigName.equalsIgnoreCase(packs.getReference(members[j]).rigName))
                rigNamesServe = false;
    }

    for (std::size_t i = 0; i < members.size(); ++i)
    {
        const auto& pack = packs.getReference(members[i]);
        list.packs.add(members[i]);
        if (rigNamesServe)
        {
            list.labels.add(pack.rigName);
            continue;
        }
        auto rest = withoutEmpty(tokensOf(pack.shownName()));
        // Empty tokens were dropped from both sides, so the number of common words fits the start
        // of rest. If nothing remains, as for a single pack, the full name is the label.
        rest.removeRange(0, commonWords.size());
        const auto label = rest.joinIntoString(" ");
        list.labels.add(label.isNotEmpty() ? label : pack.shownName());
    }
    return list;
}

void rootLists(const juce::Array<Pack>& packs, bool factory, std::vector<List>& out)
{
    std::vector<juce::String> keys;
    std::map<juce::String, std::vector<int>> groups;
    for (int i = 0; i < packs.size(); ++i)
    {
        const auto& p = packs.getReference(i);
        if (p.factory != factory || ! p.folderPath.isEmpty())
            continue;
        // Packs of one family share a key, while any other pack gets a key of its own through its
        // index.
        const auto key =
            p.familyId.isNotEmpty() ? p.familyId : juce::String::charToString(kOwnGroupMark) + juce::String(i);
        auto& group = groups[key];
        // An empty group has just been created by the lookup. keys records the order of first
        // appearance, which the map does not keep and which the stable sort below preserves for
        // equal names.
        if (group.empty())
            keys.push_back(key);
        group.push_back(i);
    }
    for (const auto& key : keys)
        out.push_back(listOfGroup(packs, groups[key]));
    std::stable_sort(out.begin(), out.end(),
                     [](const List& a, const List& b) { return naturalBefore(a.name, b.name); });
}

// Sorts each level by name, then its lists, then its sub-folders in the same way.
void sortFolders(std::vector<SubFolder>& folders)
{
    std::stable_sort(folders.begin(), folders.end(),
                     [](const SubFolder& a, const SubFolder& b) { return naturalBefore(a.name, b.name); });
    for (auto& f : folders)
    {
        std::stable_sort(f.lists.begin(), f.lists.end(),
                         [](const List& a, const List& b) { return naturalBefore(a.name, b.name); });
        sortFolders(f.folders);
    }
}

void appendOrder(const std::vector<List>& lists, juce::Array<int>& order)
{
    for (const auto& l : lists)
        order.addArray(l.packs);
}

// Depth first: a folder's own packs come before those of its sub-folders.
void appendOrder(const std::vector<SubFolder>& folders, juce::Array<int>& order)
{
    for (const auto& f : folders)
    {
        appendOrder(f.lists, order);
        appendOrder(f.folders, order);
    }
}

} // namespace

// Places each pack in exactly one list: rootLists takes those with an empty folderPath, split by
// factory, and the loop takes the rest. packOrder therefore yields every index once, and scan
// relies on that when it moves packs out.
DeviceLibrary::Folder DeviceLibrary::buildTree(const juce::Array<Pack>& packs)
{
    Folder root;
    rootLists(packs, true, root.factoryLists);
    rootLists(packs, false, root.userLists);

    for (int i = 0; i < packs.size(); ++i)
    {
        const auto& p = packs.getReference(i);
        if (p.folderPath.isEmpty())
            continue;
        auto* level = &root.folders;
        SubFolder* folder = nullptr;
        for (const auto& name : p.folderPath)
        {
            auto it =
                std::find_if(level->begin(), level->end(), [&name](const SubFolder& f) { return f.name == name; });
            if (it == level->end())
            {
                // Growing the vector may relocate its elements, so the iterator is fetched again
                // and folder is taken from it only afterwards. The vectors further up do not
                // change during this descent, so level stays valid.
                level->push_back({name, {}, {}});
                it = level->end() - 1;
            }
            folder = &*it;
            level = &folder->folders;
        }
        // Packs in sub-folders are not grouped by family; each gets an entry of its own. folder is
        // set by now because the path has at least one name.
        List list;
        list.name = p.shownName();
        list.packs.add(i);
        list.labels.add(p.shownName());
        folder->lists.push_back(std::move(list));
    }
    sortFolders(root.folders);
    return root;
}

juce::Array<int> DeviceLibrary::Folder::packOrder() const
{
    juce::Array<int> order;
    appendOrder(factoryLists, order);
    appendOrder(userLists, order);
    appendOrder(folders, order);
    return order;
}

// Case-blind at the first key that differs so; exact text only orders rows that differ in letter
// case alone. Comparing case-blind at the first exactly differing key would make equivalence
// intransitive, which standard sorts do not survive.
bool DeviceLibrary::rowBefore(const RowKeys& a, const RowKeys& b)
{
    // For "acme"/"Z" and "Acme"/"B" the makers tie here, so the model decides and "B" comes first.
    for (const auto& [x, y] : {std::pair{&a.maker, &b.maker}, {&a.model, &b.model}, {&a.serial, &b.serial}})
        if (const int c = x->compareIgnoreCase(*y); c != 0)
            return c < 0;
    for (const auto& [x, y] : {std::pair{&a.maker, &b.maker}, {&a.model, &b.model}, {&a.serial, &b.serial}})
        if (const int c = x->compare(*y); c != 0)
            return c < 0;
    // Identical rows are not before each other, as a strict ordering requires.
    return false;
}

void DeviceLibrary::sortCaptures(std::vector<std::pair<std::int32_t, juce::String>>& captures)
{
    // Compares the tone number alone, so classes run from clean (0) to modern (4) and the stable
    // sort keeps the given order within each.
    std::stable_sort(captures.begin(), captures.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}
} // namespace selvaneamp::device
