/*
 * Builds the lists of cabinets a product can offer, from documents compiled into the binary and
 * from TOML files on disk. Each document is parsed into a cabinet state, and its display name is
 * read separately from the raw text. The compiled-in lists are made once per process and shared by
 * all instances, while the folders are scanned again on each call. Instances come from a registry
 * keyed by guitar or bass and by product.
 */
#include "cabinet/library/Cabinets.h"

#include "foundation/FilesystemPath.h"
#include "foundation/ProductFolders.h"
#include "foundation/RegularFile.h"

#include <BassCabinetData.h>
#include <GuitarCabinetData.h>
#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

namespace selvaneamp::device
{
namespace
{
using List = Cabinets::List;

// clang-format off
constexpr const char* kGuitarBuiltIn[] = {
    "top12-01-4x12-selfish-gene", "top12-02-4x12-ancestors-tale", "top12-03-4x12-green-mars", "top12-04-4x12-moonbow",
    "top12-05-4x12-neptunes-arcs", "top12-06-2x12-red-spot", "top12-07-1x12-tiktaalik", "top12-08-1x10-beagle-2",
    "top12-09-4x12-titan-lakes", "top12-10-4x12-kuiper-belt", "top12-11-4x12-quantum-leap", "top12-12-4x12-superstring",
};

// The order matters: it sets both the index of a cabinet and the number shown before its title.
// Each name here also appears in the bass builder list, where the same document keeps its full
// name and its style.
constexpr const char* kBassBuiltIn[] = {
    "rock-03-8x10-stack", "rock-09-6x10-wall", "rock-08-4x10-crunch", "modern-02-4x10-sheen", "metal-14-2x12-torque",
    "punk-07-2x10-gutter", "rock-14-1x15-thump", "modern-18-1x15-extended", "punk-17-1x12-squat", "rock-17-1x12-club",
    "punk-19-4x6-box", "modern-13-4x6-neo",
};

// Base names without the ".toml" ending, which resourceText adds. The list order is the order of
// the resulting presets, as nothing sorts them later.
constexpr const char* kGuitarBuilder[] = {
    "blues-01-2x12-delta", "blues-02-1x12-soul", "blues-03-4x12-burn", "blues-04-2x10-harp", "blues-05-2x12-mojo",
    "blues-06-4x10-juke", "blues-07-1x12-gravel", "blues-08-2x12-slide", "blues-09-1x10-shack", "blues-10-4x12-texas",
    "metal-01-4x12-forge", "metal-02-4x12-venom", "metal-03-4x12-anvil", "metal-04-4x12-spike", "metal-05-4x12-prism",
    "metal-06-4x12-shadow", "metal-07-2x12-quake", "metal-08-2x12-havoc", "metal-09-2x12-fang", "metal-10-2x12-helix",
    "punk-01-4x10-pogo", "punk-02-4x12-sneer", "punk-03-2x12-mosh", "punk-04-1x12-basement", "punk-05-2x12-spark",
    "punk-06-2x10-diy", "punk-07-2x12-squat", "punk-08-4x12-riot", "punk-09-1x12-fanzine", "punk-10-2x12-garage",
    "rock-01-2x12-invasion", "rock-02-4x12-grit", "rock-03-4x10-haymaker", "rock-04-2x12-snarl", "rock-05-2x10-bark",
    "rock-06-4x12-shine", "rock-07-1x10-giant", "rock-08-1x12-kick", "rock-09-2x12-tower", "rock-10-2x12-blaze",
    "top12-01-4x12-selfish-gene", "top12-02-4x12-ancestors-tale", "top12-03-4x12-green-mars", "top12-04-4x12-moonbow",
    "top12-05-4x12-neptunes-arcs", "top12-06-2x12-red-spot", "top12-07-1x12-tiktaalik", "top12-08-1x10-beagle-2",
    "top12-09-4x12-titan-lakes", "top12-10-4x12-kuiper-belt", "top12-11-4x12-quantum-leap", "top12-12-4x12-superstring",
    "1x10-open", "1x12-closed", "1x12-half", "1x12-open", "1x12-ported", "2x10-closed", "2x10-open", "2x12-closed",
    "2x12-half", "2x12-open", "2x12-vertical-closed", "2x12-vertical-half", "2x12-vertical-open", "4x10-half",
    "4x10-open", "4x12-closed", "4x12-half",
};

constexpr const char* kBassBuilder[] = {
    "blues-01-1x15-fliptop", "blues-02-2x15-southside", "blues-03-4x10-tweed", "blues-04-1x12-tavern",
    "blues-05-2x12-bayou", "blues-06-2x10-shuffle", "blues-07-1x15-midnight", "blues-08-2x15-rambler",
    "blues-09-1x12-porch", "blues-10-4x10-maxwell", "metal-03-8x10-doom", "metal-04-8x10-steel", "metal-09-2x10-bite",
    "metal-13-6x10-forge", "metal-14-2x12-torque", "metal-16-1x15-sludge", "metal-18-2x15-titan",
    "modern-02-4x10-sheen", "modern-13-4x6-neo", "modern-18-1x15-extended", "punk-01-4x10-raw", "punk-03-4x10-spit",
    "punk-07-2x10-gutter", "punk-09-2x12-thrash", "punk-14-8x10-slam", "punk-16-1x15-pit", "punk-17-1x12-squat",
    "punk-18-2x15-dirt", "punk-19-4x6-box", "punk-20-8x8-rattle", "rock-02-8x10-arena", "rock-03-8x10-stack",
    "rock-07-4x10-bark", "rock-08-4x10-crunch", "rock-09-6x10-wall", "rock-12-2x12-warm", "rock-14-1x15-thump",
    "rock-15-2x10-snarl", "rock-17-1x12-club", "rock-18-2x15-heavy", "1x12-closed-horn", "1x12-open",
    "1x12-ported-horn", "1x12-ported", "1x15-closed-horn", "1x15-ported-horn", "1x15-ported", "2x10-closed-horn",
    "2x10-closed", "2x10-ported-horn", "2x10-ported", "2x12-closed-horn", "2x12-closed", "2x12-ported-horn",
    "2x12-ported", "2x15-ported-horn", "2x15-ported", "4x10-closed-horn", "4x10-closed", "4x10-open",
    "4x10-ported-horn", "4x10-ported", "4x6-ported-horn", "6x10-closed-horn", "6x10-closed", "6x10-ported-horn",
    "8x10-closed-horn", "8x10-closed", "8x10-ported-horn", "8x8-ported-horn",
};
// clang-format on

constexpr std::size_t kReadChunkBytes = 16384;

// The array length is deduced, so a list can grow without a count to update. A base name with no
// matching resource gives an empty document rather than an error.
template <std::size_t N> std::vector<std::string> documentsOf(std::int32_t kind, const char* const (&baseNames)[N])
{
    std::vector<std::string> documents;
    for (const char* base : baseNames)
        documents.push_back(Cabinets::resourceText(kind, base));
    return documents;
}

List loadBuiltIn(std::int32_t kind)
{
    return Cabinets::builtInFrom(kind == Cabinets::kGuitar ? documentsOf(kind, kGuitarBuiltIn)
                                                           : documentsOf(kind, kBassBuiltIn));
}

List loadBuilderPresets(std::int32_t kind)
{
    return Cabinets::builderPresetsFrom(kind == Cabinets::kGuitar ? documentsOf(kind, kGuitarBuilder)
                                                                  : documentsOf(kind, kBassBuilder));
}

// Both kinds at once, on the first call, under the language's once-only initialisation.
const std::array<List, 2>& builtInLists()
{
    // Bass sits at 0 and guitar at 1; builtIn and builderPresets choose the element by that order,
    // so it must not be swapped here alone.
    static const std::array<List, 2> lists{loadBuiltIn(Cabinets::kBass), loadBuiltIn(Cabinets::kGuitar)};
    return lists;
}

const std::array<List, 2>& builderLists()
{
    static const std::array<List, 2> lists{loadBuilderPresets(Cabinets::kBass), loadBuilderPresets(Cabinets::kGuitar)};
    return lists;
}

// Compares states rather than names and returns the first match, or -1 when the state equals no
// entry, for instance after the user has edited it.
std::int32_t indexIn(const List& list, const cabir::State& state)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].matches(state))
            return static_cast<std::int32_t>(i);
    return -1;
}

// The part after "· ", else after ": ", else the whole name.
juce::String titleOf(const juce::String& name)
{
    // The two bytes are the UTF-8 form of the middle dot, so they must go through fromUTF8. A
    // missing separator yields an empty string, which leads to the next attempt: "12: Moonbow" has
    // no dot and becomes "Moonbow", and plain "Moonbow" is returned unchanged.
    auto title = name.fromFirstOccurrenceOf(juce::String::fromUTF8("\xC2\xB7 "), false, false).trim();
    if (title.isEmpty())
        title = name.fromFirstOccurrenceOf(": ", false, false).trim();
    return title.isEmpty() ? name : title;
}

// Only a regular file (links followed) within the size cap is opened, and no more than the cap is read even when
// the file grows meanwhile: a pipe, a device or a huge file never stalls or floods a scan.
std::optional<std::string> readDocument(const juce::File& file)
{
    if (! isRegularFile(file))
        return std::nullopt;
    const auto path = filesystemPath(file);
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // Checked before the reserve below, so a huge file cannot cause a huge allocation.
    if (error || size > static_cast<std::uintmax_t>(Cabinets::kMaxFileBytes))
        return std::nullopt;

    juce::FileInputStream in(file);
    if (! in.openedOk())
        return std::string();
    std::string text;
    text.reserve(static_cast<std::size_t>(size));
    char chunk[kReadChunkBytes];
    for (;;)
    {
        const int n = in.read(chunk, static_cast<int>(sizeof(chunk)));
        if (n <= 0)
            break;
        // Tested before appending, so the text never grows past the cap; a file of exactly the cap
        // is still accepted.
        if (text.size() + static_cast<std::size_t>(n) > static_cast<std::size_t>(Cabinets::kMaxFileBytes))
            return std::nullopt;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
}
} // namespace

Cabinets::Cabinets(std::int32_t kind, juce::String productId) : productKind(kind), product(std::move(productId))
{
}

// Returns the one instance for this kind and product, creating it on first use. The lock covers
// lookup and creation together, so two threads asking at once get the same object. Entries are
// never removed and the map holds pointers, so the reference stays valid as the registry grows.
Cabinets& Cabinets::forProduct(std::int32_t kind, const juce::String& productId)
{
    static std::mutex lock;
    static std::map<std::pair<bool, std::string>, std::unique_ptr<Cabinets>> registry;
    const std::lock_guard<std::mutex> guard(lock);
    // Every kind other than guitar counts as bass, both in the key and in the instance created.
    const bool guitar = kind == kGuitar;
    auto& slot = registry[{guitar, productId.toStdString()}];
    if (slot == nullptr)
        slot.reset(new Cabinets(guitar ? kGuitar : kBass, productId));
    return *slot;
}

const List& Cabinets::builtIn() const
{
    return builtInLists()[productKind == kGuitar ? 1 : 0];
}

const List& Cabinets::builderPresets() const
{
    return builderLists()[productKind == kGuitar ? 1 : 0];
}

std::int32_t Cabinets::indexOfBuiltIn(const cabir::State& state) const
{
    return indexIn(builtIn(), state);
}

std::int32_t Cabinets::indexOfBuilderPreset(const cabir::State& state) const
{
    return indexIn(builderPresets(), state);
}

// An instance without a product id has no folder and gets an empty File, which userFiles turns
// into an empty list. Otherwise the folder is created on demand; should that fail, the path is
// still returned and a scan of it finds nothing.
juce::File Cabinets::userCabinetFolder() const
{
    if (product.isEmpty())
        return {};
    const auto folder = folders::userFolder(product).getChildFile("Cabinets");
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder;
}

List Cabinets::userFiles() const
{
    const auto folder = userCabinetFolder();
    return folder == juce::File() ? List() : scanFolder(folder);
}

List Cabinets::siblingPresetFiles() const
{
    // This path depends on the kind but not on the product id, so all products of one kind read
    // the same folder. Unlike the user's own folder it is not created when absent.
    const auto folder = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)
                            .getChildFile("Vashmoor")
                            .getChildFile("Quarnel")
                            .getChildFile("Presets")
                            .getChildFile(productKind == kGuitar ? "Guitar" : "Bass");
    return scanFolder(folder);
}

// Turns each acceptable TOML file directly inside the folder into an entry; subfolders are not
// searched. A file that cannot be read within the limits, does not parse or belongs to the other
// catalogue is skipped without stopping the scan.
List Cabinets::scanFolder(const juce::File& folder) const
{
    List list;
    for (const auto& file :
         folder.findChildFiles(juce::File::findFiles, false, "*.toml", juce::File::FollowSymlinks::yes))
    {
        const auto text = readDocument(file);
        if (! text)
            continue;
        auto state = cabir::State::fromToml(*text);
        if (! state || state->catalogueOf() != productKind)
            continue;
        // The name comes from the raw text, and the file name stands in when that is missing or
        // empty, so an entry does not end up blank.
        auto name = lineValue(*text, "name");
        if (name.isEmpty())
            name = file.getFileNameWithoutExtension();
        list.push_back({name, std::move(*state), file, {}});
    }
    // The directory listing has no dependable order, so the entries are sorted by name. Natural
    // comparison ignores case and reads digits as numbers, which puts "Cab 2" before "Cab 10".
    std::sort(list.begin(), list.end(),
              [](const Cabinet& a, const Cabinet& b) { return a.name.compareNatural(b.name, false) < 0; });
    return list;
}

// Finds a compiled-in document by its original file name. The two resource arrays run in parallel:
// the index found in the file names selects the identifier that getNamedResource expects. An
// unknown name or an empty resource gives an empty string.
std::string Cabinets::resourceText(std::int32_t kind, const std::string& baseName)
{
    const bool guitar = kind == kGuitar;
    const auto* fileNames = guitar ? GuitarCabinetData::originalFilenames : BassCabinetData::originalFilenames;
    const auto* ids = guitar ? GuitarCabinetData::namedResourceList : BassCabinetData::namedResourceList;
    const int count = guitar ? GuitarCabinetData::namedResourceListSize : BassCabinetData::namedResourceListSize;
    const auto fileName = baseName + ".toml";
    for (int i = 0; i < count; ++i)
    {
        if (fileNames[i] == nullptr || fileName != fileNames[i])
            continue;
        int size = 0;
        const char* data = guitar ? GuitarCabinetData::getNamedResource(ids[i], size)
                                  : BassCabinetData::getNamedResource(ids[i], size);
        return data != nullptr && size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
    }
    return {};
}

// Picks one quoted value out of the text by plain search, without parsing TOML. The key must be
// followed by exactly one space, the equals sign, one space and a quote; the first occurrence wins
// and escape sequences are not decoded. For the key "name" and the text name = "4x12 Burn" the
// opening is 8 characters long, so the value starts at 8 and runs for 9.
juce::String Cabinets::lineValue(const std::string& text, const char* key)
{
    const std::string opening = std::string(key) + " = \"";
    const auto at = text.find(opening);
    if (at == std::string::npos)
        return {};
    const auto start = at + opening.size();
    const auto end = text.find('"', start);
    // Without a closing quote the rest of the text is taken.
    const auto length = end == std::string::npos ? text.size() - start : end - start;
    return juce::String::fromUTF8(text.data() + start, static_cast<int>(length));
}

List Cabinets::builtInFrom(const std::vector<std::string>& documents)
{
    List list;
    for (const auto& text : documents)
    {
        auto state = cabir::State::fromToml(text);
        if (! state)
            continue;
        const auto title = titleOf(lineValue(text, "name"));
        // The number comes from the entries accepted so far, so a document that fails to parse
        // leaves no gap: if the second of three fails, the third becomes "2: ".
        list.push_back({juce::String(static_cast<int>(list.size()) + 1) + ": " + title, std::move(*state), {}, {}});
    }
    return list;
}

// Keeps each document's name as written, without the number and shortened title of the built-in
// list, and also stores its style. Documents that fail to parse are dropped, so positions refer to
// the finished list and not to the input.
List Cabinets::builderPresetsFrom(const std::vector<std::string>& documents)
{
    List list;
    for (const auto& text : documents)
    {
        auto state = cabir::State::fromToml(text);
        if (! state)
            continue;
        list.push_back({lineValue(text, "name"), std::move(*state), {}, lineValue(text, "style")});
    }
    return list;
}
} // namespace selvaneamp::device
