/*
 * Checks how scanned packs become a menu tree, how device table rows compare and how capture lists
 * are sorted, all on in-memory data without touching a disk. packsOf turns short specs into packs,
 * buildTree groups them, and the describe overloads flatten the tree into one string, so a whole
 * menu is compared at once. The tree refers to packs by their index in the input array, and these
 * indices are what the expected strings and orders contain.
 */
#include "library/DeviceLibrary.h"

#include <algorithm>
#include <gtest/gtest.h>

using selvaneamp::device::DeviceLibrary;
using Pack = DeviceLibrary::Pack;

namespace
{
// The fields these tree cases vary; packsOf leaves the rest of a Pack at its defaults.
struct PackSpec
{
    const char* name;
    const char* rigName;
    const char* familyId;
    int tone;
    bool factory;
    const char* folderPath; // "/"-separated
};

juce::Array<Pack> packsOf(const std::vector<PackSpec>& specs)
{
    juce::Array<Pack> packs;
    for (const auto& s : specs)
    {
        Pack p;
        p.name = s.name;
        p.rigName = s.rigName;
        p.familyId = s.familyId;
        p.tone = s.tone;
        p.factory = s.factory;
        // An empty path adds no token, so the pack sits at the root; "a/x" becomes the two levels
        // a and x.
        p.folderPath.addTokens(s.folderPath, "/", "");
        packs.add(p);
    }
    return packs;
}

// "name(index=label,...)" per list; sub-folders as "name{...}".
juce::String describe(const std::vector<DeviceLibrary::List>& lists)
{
    // packs and labels run in parallel: labels[i] is the menu text for the pack with index
    // packs[i]. A family of two reads as "Brit 800(1=Clean,0=Lead)".
    juce::StringArray parts;
    for (const auto& l : lists)
    {
        juce::StringArray members;
        for (int i = 0; i < l.packs.size(); ++i)
            members.add(juce::String(l.packs[i]) + "=" + l.labels[i]);
        parts.add(l.name + "(" + members.joinIntoString(",") + ")");
    }
    return parts.joinIntoString(" ");
}

// Calls itself for nested folders. The trim removes the joining space when a folder has no lists
// or no sub-folders, as in "x{Deep(2=Deep)}".
juce::String describe(const std::vector<DeviceLibrary::SubFolder>& folders)
{
    juce::StringArray parts;
    for (const auto& f : folders)
        parts.add(f.name + "{" + (describe(f.lists) + " " + describe(f.folders)).trim() + "}");
    return parts.joinIntoString(" ");
}

// F holds the factory lists, U the user lists at the root and D the sub-folders. Empty parts keep
// their brackets, so an empty scan gives "F[] U[] D[]".
juce::String describe(const DeviceLibrary::Folder& tree)
{
    return "F[" + describe(tree.factoryLists) + "] U[" + describe(tree.userLists) + "] D[" + describe(tree.folders) +
           "]";
}
} // namespace

// Packs of one family share an entry named by their common leading words. Members are labelled by
// rig name if none is empty and all differ ignoring case, else by what remains of the pack name:
// "Brit 800 Clean" and "Brit 800 Lead" give Clean and Lead. Where nothing remains, the full name
// is the label.
TEST(DeviceMenu, TreeFamiliesListsAndFolders)
{
    const struct
    {
        const char* what;
        std::vector<PackSpec> packs;
        // Written in the notation of describe.
        const char* tree;
        // Pack indices in menu order, joined with commas. Lists of a folder come before its
        // sub-folders, so the last case visits a, then a/x, then B: 4,3,1,2,0.
        const char* order;
    } cases[] = {
        {"empty scan", {}, "F[] U[] D[]", ""},
        {"family of two with distinct rig names",
         {{"Brit 800 Lead", "Plexi Lead", "b800", 3, true, ""}, {"Brit 800 Clean", "Plexi Clean", "b800", 0, true, ""}},
         "F[Brit 800(1=Plexi Clean,0=Plexi Lead)] U[] D[]",
         "1,0"},
        {"rig names equal ignoring case",
         {{"Brit 800 Lead", "Plexi", "b800", 3, true, ""}, {"Brit 800 Clean", "PLEXI", "b800", 0, true, ""}},
         "F[Brit 800(1=Clean,0=Lead)] U[] D[]",
         "1,0"},
        {"a rig name missing",
         {{"Brit 800 Clean", "", "b800", 0, true, ""}, {"Brit 800 Lead", "Plexi Lead", "b800", 0, true, ""}},
         "F[Brit 800(0=Clean,1=Lead)] U[] D[]",
         "0,1"},
        {"empty tokens inside the common words are dropped",
         {{"Brit  800 Clean", "", "b", 0, false, ""}, {"Brit  800 Lead", "", "b", 0, false, ""}},
         "F[] U[Brit 800(0=Clean,1=Lead)] D[]",
         "0,1"},
        {"a member that is all common words is labelled by its name",
         {{"Amp", "", "f", 0, false, ""}, {"Amp Lead", "", "f", 1, false, ""}},
         "F[] U[Amp(0=Amp,1=Lead)] D[]",
         "0,1"},
        {"no common leading word names the entry by family",
         {{"Clean Amp", "", "fam", 0, false, ""}, {"Lead Amp", "", "fam", 0, false, ""}},
         "F[] U[fam(0=Clean Amp,1=Lead Amp)] D[]",
         "0,1"},
        {"without a family each pack is its own entry, spaces collapsed",
         {{"  Solo   Amp ", "", "", 0, false, ""}, {"Solo Amp", "", "", 0, false, ""}},
         "F[] U[Solo Amp(0=  Solo   Amp ) Solo Amp(1=Solo Amp)] D[]",
         "0,1"},
        {"natural order ignoring case",
         {{"amp b", "", "", 0, false, ""},
          {"Amp 10", "", "", 0, false, ""},
          {"Amp A", "", "", 0, false, ""},
          {"Amp 2", "", "", 0, false, ""}},
         "F[] U[Amp 2(3=Amp 2) Amp 10(1=Amp 10) Amp A(2=Amp A) amp b(0=amp b)] D[]",
         "3,1,2,0"},
        {"tone before name inside a family",
         {{"Amp Zed", "", "f", 1, false, ""}, {"Amp Yak", "", "f", 2, false, ""}, {"Amp Xray", "", "f", 1, false, ""}},
         "F[] U[Amp(2=Xray,0=Zed,1=Yak)] D[]",
         "2,0,1"},
        {"factory entries come before the user's",
         {{"Zed", "", "", 0, false, ""}, {"Alpha", "", "", 0, false, ""}, {"Yak", "", "", 0, true, ""}},
         "F[Yak(2=Yak)] U[Alpha(1=Alpha) Zed(0=Zed)] D[]",
         "2,1,0"},
        {"an empty shown name falls back to the rig name",
         {{"", "Rig Only", "", 0, false, ""}},
         "F[] U[Rig Only(0=Rig Only)] D[]",
         "0"},
        {"sub-folders sorted at every level",
         {{"In B", "", "", 0, false, "B"},
          {"Two", "", "", 0, false, "a"},
          {"Deep", "", "", 0, false, "a/x"},
          {"One", "", "", 0, false, "a"},
          {"Root", "", "fam", 0, false, ""}},
         "F[] U[Root(4=Root)] D[a{One(3=One) Two(1=Two) x{Deep(2=Deep)}} B{In B(0=In B)}]",
         "4,3,1,2,0"},
    };
    for (const auto& c : cases)
    {
        const auto packs = packsOf(c.packs);
        // packs must keep its order from here on, as the tree stores positions and not the packs.
        const auto tree = DeviceLibrary::buildTree(packs);
        EXPECT_EQ(describe(tree), c.tree) << c.what;
        juce::StringArray order;
        for (const int i : tree.packOrder())
            order.add(juce::String(i));
        EXPECT_EQ(order.joinIntoString(","), c.order) << c.what;
    }
}

TEST(DeviceMenu, DeviceTableRowOrderIsStrictAndCaseStable)
{
    using Keys = DeviceLibrary::RowKeys;
    // Case-only variants: comparing case-blind at the first exactly differing key would make
    // "acme/X" equal "ACME/Y" equal "acme/Z" while "acme/X" < "acme/Z".
    const std::vector<Keys> rows = {
        {"acme", "X", "1"}, {"ACME", "Y", "1"}, {"acme", "Z", "1"}, {"Acme", "X", "1"},
        {"acme", "x", "1"}, {"beta", "a", "1"}, {"Alpha", "b", ""}, {"acme", "x", "01"},
    };
    // Letter case counts only once maker, model and serial all tie without it. So "acme/x/01"
    // precedes "Acme/X/1" by its serial, and then "Acme/X/1", "acme/X/1", "acme/x/1" follow with
    // capitals first.
    const std::vector<juce::String> expected = {"acme/x/01", "Acme/X/1", "acme/X/1", "acme/x/1",
                                                "ACME/Y/1",  "acme/Z/1", "Alpha/b/", "beta/a/1"};

    // Tries all 512 triples of the eight rows for the strict weak ordering std::sort requires;
    // with a comparison that breaks it, sorting is undefined behaviour.
    for (const auto& a : rows)
    {
        EXPECT_FALSE(DeviceLibrary::rowBefore(a, a));
        for (const auto& b : rows)
        {
            EXPECT_FALSE(DeviceLibrary::rowBefore(a, b) && DeviceLibrary::rowBefore(b, a));
            for (const auto& c : rows)
            {
                if (DeviceLibrary::rowBefore(a, b) && DeviceLibrary::rowBefore(b, c))
                    EXPECT_TRUE(DeviceLibrary::rowBefore(a, c));
                // Two rows are equal in the sense of std::sort when neither comes before the
                // other. This relation has to carry over from a, b and b, c to a, c as well.
                const auto equal = [](const Keys& x, const Keys& y)
                { return ! DeviceLibrary::rowBefore(x, y) && ! DeviceLibrary::rowBefore(y, x); };
                if (equal(a, b) && equal(b, c))
                    EXPECT_TRUE(equal(a, c)) << a.maker << a.model << " " << c.maker << c.model;
            }
        }
    }

    auto shuffled = rows;
    // The fixed seed makes each run shuffle the same way, so a failing round can be repeated.
    juce::Random random(7);
    for (int round = 0; round < 50; ++round)
    {
        // Fisher-Yates shuffle: position i swaps with a random one from 0 to i. It continues from
        // the previous round's arrangement.
        for (int i = static_cast<int>(shuffled.size()) - 1; i > 0; --i)
            std::swap(shuffled[static_cast<std::size_t>(i)], shuffled[static_cast<std::size_t>(random.nextInt(i + 1))]);
        auto sorted = shuffled;
        // std::sort does not keep the order of equal elements. The single expected result in all
        // rounds therefore needs rowBefore to tell the eight rows apart.
        std::sort(sorted.begin(), sorted.end(), DeviceLibrary::rowBefore);
        std::vector<juce::String> got;
        for (const auto& k : sorted)
            got.push_back(k.maker + "/" + k.model + "/" + k.serial);
        ASSERT_EQ(got, expected) << "round " << round;
    }
}

TEST(DeviceMenu, CaptureListsSortByToneKeepingInsertionOrder)
{
    // Both tones 0 and 2 occur twice: b was inserted before d and a before c, and each pair must
    // come out in that order.
    std::vector<std::pair<std::int32_t, juce::String>> captures = {{2, "a"}, {0, "b"}, {2, "c"}, {0, "d"}, {1, "e"}};
    DeviceLibrary::sortCaptures(captures);
    const std::vector<std::pair<std::int32_t, juce::String>> expected = {
        {0, "b"}, {0, "d"}, {1, "e"}, {2, "a"}, {2, "c"}};
    EXPECT_EQ(captures, expected);
}
