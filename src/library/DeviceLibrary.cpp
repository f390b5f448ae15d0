/*
 * Finds a product's capture packs on disk and reads their members. A scan walks the factory root
 * and the user's Devices folder with one shared record of visited folders, and turns rig folders,
 * rig archives and loose model files into Pack values. The collected packs are then filtered,
 * merged on request and put in the order of the menu tree. Rig descriptions are read through the
 * same member reader that callers use, so its name checks and size limits hold during a scan too.
 * Failures show up as empty results, which means a caller cannot tell a missing member from an
 * oversized one.
 */
#include "library/DeviceLibrary.h"

#include "foundation/FilesystemPath.h"
#include "foundation/ProductFolders.h"
#include "foundation/RegularFile.h"
#include "foundation/SetList.h"
#include "foundation/ZipEntryNames.h"
#include "modelfile/ModelOutline.h"
#include "modelfile/NamzContainer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace selvaneamp::device
{
namespace
{
using Pack = DeviceLibrary::Pack;

// What one pack member may claim: the largest model file the model reader accepts.
constexpr juce::int64 kMaxMemberBytes = static_cast<juce::int64>(vantrel::nam::kNamzMaxJsonBytes) + 4096;
constexpr int kUserFolderDepth = 8;
// Ends the walk when links point at each other.
constexpr int kMaxLinkHops = 40;
// The last two of these bytes hold the length of the metadata that follows.
constexpr int kNamzFixedHeaderBytes = 10;
constexpr size_t kReadChunkBytes = 65536;
constexpr const char* kRigFileName = "rig.json";
constexpr const char* kZipSuffix = ".selvanerig.zip";

// Reads a stream whole, or nothing when it holds more than kMaxMemberBytes (whatever its length claims).
juce::MemoryBlock readBounded(juce::InputStream& in)
{
    const auto claimed = in.getTotalLength();
    if (claimed > kMaxMemberBytes)
        return {};
    // One chunk more than the claimed length, so a truthful stream never makes the block grow: a
    // claim of 100000 allocates 165536, and after 100000 bytes a full chunk is still free for the
    // read that reports the end. A negative claim, meaning unknown length, counts as 0.
    juce::MemoryBlock block(static_cast<size_t>(std::max<juce::int64>(claimed, 0)) + kReadChunkBytes);
    size_t used = 0;
    for (;;)
    {
        // Each read asks for a full chunk, so that much room must be free. Doubling is enough
        // because the block is never smaller than a chunk, and the cap is enough because used is
        // at most kMaxMemberBytes here.
        if (block.getSize() - used < kReadChunkBytes)
            block.setSize(
                std::min<size_t>(block.getSize() * 2, static_cast<size_t>(kMaxMemberBytes) + kReadChunkBytes));
        const int n = in.read(static_cast<char*>(block.getData()) + used, static_cast<int>(kReadChunkBytes));
        if (n <= 0)
            break;
        used += static_cast<size_t>(n);
        // Counts the bytes actually delivered, since the claimed length may be too low.
        if (used > static_cast<size_t>(kMaxMemberBytes))
            return {};
    }
    block.setSize(used);
    return block;
}

// The folder a path names with every link resolved; empty when it cannot be resolved.
std::string resolvedPath(const juce::File& file)
{
    std::error_code error;
    // The error-code overload reports a missing path or a link loop without throwing.
    const auto resolved = std::filesystem::canonical(filesystemPath(file), error);
    return error ? std::string() : pathText(resolved).toStdString();
}

std::unique_ptr<juce::FileInputStream> openRegularFile(const juce::File& file)
{
    if (! isRegularFile(file))
        return {};
    auto in = std::make_unique<juce::FileInputStream>(file);
    return in->openedOk() ? std::move(in) : nullptr;
}

juce::MemoryBlock readFileBounded(const juce::File& file)
{
    // An early way out only; readBounded counts again, so a file that grows after this test is
    // still held to the limit.
    if (file.getSize() > kMaxMemberBytes)
        return {};
    const auto in = openRegularFile(file);
    return in == nullptr ? juce::MemoryBlock() : readBounded(*in);
}

// A member name from a downloaded rig may not leave its pack.
bool isSafeMemberName(const juce::String& name)
{
    if (name.isEmpty() || juce::File::isAbsolutePath(name) || name.startsWithChar('/') || name.startsWithChar('\\'))
        return false;
    // Refuses drive forms such as "C:rig.json" on every platform, including those where a colon is
    // an ordinary character.
    if (name.length() >= 2 && juce::CharacterFunctions::isLetter(name[0]) && name[1] == ':')
        return false;
    juce::StringArray parts;
    // Splits at both separators whatever the platform, so "a\..\b" is refused everywhere, while
    // "a..b" passes because only a whole ".." part counts.
    parts.addTokens(name, "/\\", "");
    return ! parts.contains("..");
}

juce::File childOf(const juce::File& dir, const juce::String& part)
{
    // Joined as text because getChildFile takes a part that looks absolute, such as one starting
    // with "~", as a path of its own. The separator test keeps a root like "/" from getting a
    // second one.
    auto path = dir.getFullPathName();
    if (! path.endsWithChar(juce::File::getSeparatorChar()))
        path += juce::File::getSeparatorChar();
    return juce::File(path + part);
}

// Root of a file's path and the names below it, outermost first.
juce::File splitPath(const juce::File& file, juce::StringArray& parts)
{
    auto f = file;
    // A root is its own parent, which ends the loop. "/a/b" returns "/" with the parts "a" and
    // "b".
    for (auto parent = f.getParentDirectory(); parent != f; parent = f.getParentDirectory())
    {
        parts.insert(0, f.getFileName());
        f = parent;
    }
    return f;
}

// The location a path names once every symbolic link along it is followed; an empty File when
// links nest too deep.
juce::File followLinks(const juce::File& file)
{
    // Names still to be walked, next one first. The loop keeps current free of links, which is why
    // ".." can simply step to its parent. With "/packs/r" linking to "../real/r", current is
    // "/packs" when the link is met, pending becomes "..", "real", "r", and the result is
    // "/real/r". A name that does not exist is not a link and is appended as it stands.
    juce::StringArray pending;
    auto current = splitPath(file, pending);
    int hops = 0;
    while (! pending.isEmpty())
    {
        const auto part = pending[0];
        pending.remove(0);
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..")
        {
            current = current.getParentDirectory();
            continue;
        }
        const auto next = childOf(current, part);
        if (! next.isSymbolicLink())
        {
            current = next;
            continue;
        }
        if (++hops > kMaxLinkHops)
            return {};
        const auto target = next.getNativeLinkedTarget();
        juce::StringArray targetParts;
        const bool absolute =
            target.startsWithChar('/') || target.startsWithChar('\\') || (target.length() >= 2 && target[1] == ':');
        // An absolute target restarts from its own root. A relative one continues from current,
        // which is still the folder holding the link.
        if (absolute)
            current = splitPath(juce::File(target), targetParts);
        else
            targetParts.addTokens(target, juce::File::getSeparatorString() + "/", "");
        // The target's names come before the rest of the path, since the remaining names lie below
        // whatever the link leads to.
        targetParts.addArray(pending);
        pending = std::move(targetParts);
    }
    return current;
}

juce::MemoryBlock readFolderMember(const juce::File& packFolder, const juce::String& memberName)
{
    // Both paths are resolved before they are compared, because isAChildOf looks at path text
    // alone. The pack folder may itself be a link, but a member whose link leads out of the pack
    // gives nothing.
    const auto root = followLinks(packFolder);
    if (root == juce::File())
        return {};
    const auto target = followLinks(childOf(root, memberName));
    if (target == juce::File() || ! target.isAChildOf(root))
        return {};
    return readFileBounded(target);
}

juce::MemoryBlock readZipMember(const juce::File& archive, const juce::String& memberName)
{
    auto stream = openRegularFile(archive);
    if (stream == nullptr)
        return {};
    // The archive object takes over the released stream and deletes it, so the stream lives as
    // long as zip does.
    juce::ZipFile zip(stream.release(), true);
    // Whole stored paths only; an exact match is preferred over one that differs in case.
    int index = -1, caseless = -1;
    // Stops at the first exact match and remembers the first match in other case. Asked for
    // "rig.json", an archive with "RIG.JSON" followed by "rig.json" yields the second entry.
    for (int i = 0; i < zip.getNumEntries() && index < 0; ++i)
    {
        const auto* e = zip.getEntry(i);
        if (! selvaneamp::zip::isReadableEntry(e))
            continue;
        if (e->filename == memberName)
            index = i;
        else if (caseless < 0 && e->filename.equalsIgnoreCase(memberName))
            caseless = i;
    }
    if (index < 0)
        index = caseless;
    // With no match index is still -1, for which getEntry returns null. The size tested here is
    // the archive's own claim, so readBounded measures the unpacked data again.
    const auto* entry = zip.getEntry(index);
    if (entry == nullptr || entry->uncompressedSize > kMaxMemberBytes)
        return {};
    std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(index));
    if (in == nullptr)
        return {};
    return readBounded(*in);
}

using Metadata = std::map<juce::String, juce::String>;

// A missing key and an empty value look the same to callers, and both lead to their fallbacks.
juce::String valueOf(const Metadata& m, const char* key)
{
    const auto it = m.find(key);
    return it == m.end() ? juce::String() : it->second;
}

// Only the header: a capture's weights are never read to list it.
Metadata namzMetadata(const juce::File& file)
{
    const auto in = openRegularFile(file);
    if (in == nullptr)
        return {};
    std::vector<std::uint8_t> header(kNamzFixedHeaderBytes);
    if (in->read(header.data(), kNamzFixedHeaderBytes) != kNamzFixedHeaderBytes)
        return {};
    // Little-endian, so the bytes 0x2C 0x01 mean 300. Two bytes can state 65535 at most, which
    // bounds the allocation below.
    const int metadataBytes = header[8] | (header[9] << 8);
    header.resize(static_cast<size_t>(kNamzFixedHeaderBytes + metadataBytes));
    const int got = in->read(header.data() + kNamzFixedHeaderBytes, metadataBytes);
    // A file that ends early leaves a shorter header, so the metadata reader gets the true length
    // and no filler bytes.
    header.resize(static_cast<size_t>(kNamzFixedHeaderBytes + std::max(got, 0)));
    Metadata out;
    for (const auto& [key, value] : vantrel::nam::readNamzMetadata(header.data(), header.size()))
        out[juce::String::fromUTF8(key.data(), static_cast<int>(key.size()))] =
            juce::String::fromUTF8(value.data(), static_cast<int>(value.size()));
    return out;
}

juce::String fromUtf8(const std::string& s)
{
    return juce::String::fromUTF8(s.data(), static_cast<int>(s.size()));
}

// A metadata value as text, the way a juce::var holding it converts.
juce::String varText(const nlohmann::json& value)
{
    if (value.is_string())
        return fromUtf8(value.get_ref<const std::string&>());
    if (value.is_boolean())
        return juce::var(value.get<bool>()).toString();
    // Must come before the signed test, because is_number_integer is also true for unsigned
    // values.
    if (value.is_number_unsigned())
        return juce::var(static_cast<juce::int64>(value.get<std::uint64_t>())).toString();
    if (value.is_number_integer())
        return juce::var(static_cast<juce::int64>(value.get<std::int64_t>())).toString();
    if (value.is_number_float())
        return juce::var(value.get<double>()).toString();
    if (value.is_array())
        return juce::var(juce::Array<juce::var>()).toString();
    if (value.is_object())
        return juce::var(new juce::DynamicObject()).toString();
    // A null value ends here as empty text, so valueOf treats it like an absent key.
    return {};
}

// Read with the model reader's own bounds, weights skipped: a text the model reader refuses
// gives no metadata.
Metadata namMetadata(const juce::File& file)
{
    const auto bytes = readFileBounded(file);
    const auto* text = static_cast<const char*>(bytes.getData());
    if (bytes.isEmpty())
        return {};
    nlohmann::json model;
    try
    {
        model = vantrel::nam::readModelOutline(text, text + bytes.getSize()).model;
    }
    catch (const std::exception&)
    {
        // A model that cannot be parsed loses its metadata but not its place in the scan:
        // loosePack then names it after the file, with tone clean and slot none.
        return {};
    }
    const auto metadata = model.is_object() ? model.find("metadata") : model.end();
    if (metadata == model.end() || ! metadata->is_object())
        return {};
    Metadata out;
    for (auto it = metadata->begin(); it != metadata->end(); ++it)
        out[fromUtf8(it.key())] = varText(it.value());
    return out;
}

// Gives a single model file the shape of a rig pack by building a rig with one stage and one
// capture, so code that walks a rig's chain needs no special case for it. Metadata fills the
// fields where present, and the file name stands in for a missing gear_model.
Pack loosePack(const juce::File& file, bool factory, const juce::StringArray& folderPath)
{
    const auto metadata = file.getFileExtension().equalsIgnoreCase(".namz") ? namzMetadata(file) : namMetadata(file);
    Pack p;
    p.file = file;
    p.loose = true;
    p.factory = factory;
    p.folderPath = folderPath;
    // The real time and size, so that replacing the file changes what cached fits are keyed by.
    p.modified = file.getLastModificationTime().toMilliseconds();
    p.fileSize = file.getSize();
    p.tone = DeviceLibrary::toneOf(valueOf(metadata, "tone_type"));
    const auto slot = valueOf(metadata, "slot");
    // gear_type is consulted only when slot is empty. An unknown slot text becomes other even if
    // gear_type would have been known.
    p.slot = DeviceLibrary::slotOf(slot.isEmpty() ? valueOf(metadata, "gear_type") : slot);
    p.name = valueOf(metadata, "gear_model");
    if (p.name.isEmpty())
        p.name = file.getFileNameWithoutExtension();
    p.rigName = valueOf(metadata, "alias").trim();

    const auto shown = p.shownName().toStdString();
    p.rig.name = shown;
    RigStage stage;
    stage.kind = RigStage::nam;
    stage.tone_type = valueOf(metadata, "tone_type").toStdString();
    stage.circuit = valueOf(metadata, "device").toStdString();
    stage.models.name = shown;
    CaptureFile capture;
    capture.file = file.getFileName().toStdString();
    stage.models.files.push_back(std::move(capture));
    p.rig.chain.push_back(std::move(stage));
    return p;
}

// A folder counts as a pack when rig.json lies directly in it. scanTree asks this first, so the
// model files inside such a folder are not listed as loose captures as well.
bool isRigPack(const juce::File& child)
{
    if (child.isDirectory())
        return isRegularFile(child.getChildFile(kRigFileName));
    return child.getFileName().endsWithIgnoreCase(kZipSuffix) && isRegularFile(child);
}

bool isLooseCapture(const juce::File& child)
{
    const auto ext = child.getFileExtension();
    return (ext.equalsIgnoreCase(".nam") || ext.equalsIgnoreCase(".namz")) && isRegularFile(child);
}

// Reads the pack's rig.json and appends the pack, or appends nothing when that file is unreadable
// or describes no chain.
void addRigPack(const juce::File& child, bool factory, const juce::StringArray& folderPath, juce::Array<Pack>& out)
{
    Pack p;
    p.file = child;
    p.isZip = child.existsAsFile();
    p.factory = factory;
    p.folderPath = folderPath;
    p.modified = child.getLastModificationTime().toMilliseconds();

    // readMember picks the archive or folder path from file, isZip and loose, so those must be set
    // before this call.
    const auto bytes = DeviceLibrary::readMember(p, kRigFileName);
    if (bytes.isEmpty())
        return;
    bool chainSeen = false;
    p.rig = readRig(std::string(static_cast<const char*>(bytes.getData()), bytes.getSize()), &chainSeen);
    if (! chainSeen || p.rig.chain.empty())
        return;

    p.rigName = fromUtf8(p.rig.name).trim();
    p.rigId = fromUtf8(p.rig.rig_id).trim();
    p.familyId = fromUtf8(p.rig.family_id).trim();
    // Cuts at the first dot, so "Lead.v2.selvanerig.zip" is named "Lead". A name starting with a
    // dot leaves nothing, and the rig's own name is used.
    p.name = child.getFileName().upToFirstOccurrenceOf(".", false, false).trim();
    if (p.name.isEmpty())
        p.name = p.rigName;
    // The first stage of a recognised kind decides tone and slot. A chain made up of other stages
    // keeps the defaults, clean and none.
    for (const auto& stage : p.rig.chain)
        if (stage.kind != RigStage::other)
        {
            p.tone = DeviceLibrary::toneOf(fromUtf8(stage.tone_type));
            p.slot = DeviceLibrary::slotOf(fromUtf8(stage.slot));
            break;
        }
    out.add(std::move(p));
}

// Factory packs win over user packs; then the newer file; then the name first in byte order.
bool replaces(const Pack& candidate, const Pack& kept)
{
    if (candidate.factory != kept.factory)
        return candidate.factory;
    if (candidate.modified != kept.modified)
        return candidate.modified > kept.modified;
    // Packs equal in all three respects give false, so the one found first stays.
    return std::strcmp(candidate.name.toRawUTF8(), kept.name.toRawUTF8()) < 0;
}

// One scan's walk: the folders entered and folder packs listed, by resolved path, so that links
// leading back into the tree are not followed again; and the entries it may still look at.
struct Visited
{
    std::set<std::string> folders;
    int entriesLeft = DeviceLibrary::kMaxScanEntries;
};

// True once per resolved folder. A folder that cannot be resolved gives false too, and callers
// then skip it.
bool firstVisit(const juce::File& folder, Visited& visited)
{
    const auto resolved = resolvedPath(folder);
    return ! resolved.empty() && visited.folders.insert(resolved).second;
}

void scanTree(const juce::File& folder, bool factory, juce::Array<Pack>& out, const juce::StringArray& folderPath,
              int depth, const juce::StringArray* allowList, Visited& visited)
{
    if (! folder.isDirectory())
        return;
    for (const auto& child : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
    {
        // Entries the allow list rejects use up the allowance as well. The counter is shared
        // through visited, so once it runs out the enclosing calls also stop at their next child.
        if (visited.entriesLeft-- <= 0)
            return;
        if (allowList != nullptr && ! allowList->contains(child.getFileName()))
            continue;
        if (isRigPack(child))
        {
            // Only folders are recorded; an archive is listed each time the walk meets it.
            if (child.isDirectory() && ! firstVisit(child, visited))
                continue;
            addRigPack(child, factory, folderPath, out);
        }
        else if (isLooseCapture(child))
            out.add(loosePack(child, factory, folderPath));
        else if (child.isDirectory() && depth > 0 && firstVisit(child, visited))
        {
            auto path = folderPath;
            path.add(child.getFileName());
            // The allow list names direct children of the starting folder, so deeper levels are
            // walked without one. At depth 0 the walk never gets here.
            scanTree(child, factory, out, path, depth - 1, nullptr, visited);
        }
    }
}

// Keeps one pack per rig id, at the position where that id first appeared, even when a later pack
// wins. Loose captures and packs without an id pass through untouched. The elements of packs are
// moved from, so the caller must replace the array, as scan does with the result.
juce::Array<Pack> mergeByRigId(juce::Array<Pack>& packs)
{
    juce::Array<Pack> merged;
    std::map<juce::String, int> byRigId;
    for (auto& p : packs)
    {
        if (p.loose || p.rigId.isEmpty())
        {
            merged.add(std::move(p));
            continue;
        }
        const auto it = byRigId.find(p.rigId);
        if (it == byRigId.end())
        {
            byRigId[p.rigId] = merged.size();
            merged.add(std::move(p));
        }
        else if (replaces(p, merged.getReference(it->second)))
            merged.getReference(it->second) = std::move(p);
    }
    return merged;
}
} // namespace

juce::Array<Pack> DeviceLibrary::scan(const juce::String& projectId, int slotFilter, bool merge)
{
    const auto devices = devicesFolder(projectId);
    const auto factoryRoot = folders::factoryFolder(projectId);
    const auto setList = readSetList(factoryRoot, projectId);

    juce::Array<Pack> result;
    Visited visited;
    // Both roots are recorded before either is walked, so a link inside one that leads to the
    // other root, or back to its own, is not entered.
    firstVisit(factoryRoot, visited);
    firstVisit(devices, visited);
    // Depth 0 confines the factory scan to direct children named in the set list; user folders may
    // nest eight levels.
    scanTree(factoryRoot, true, result, {}, 0, &setList, visited);
    scanTree(devices, false, result, {}, kUserFolderDepth, nullptr, visited);

    // Runs before the merge, so that a pack of unknown class cannot displace a usable one with the
    // same rig id.
    result.removeIf([](const Pack& p) { return p.slot == other; });
    if (merge)
        result = mergeByRigId(result);
    // Runs after the merge, so the winner's class decides whether a rig is shown. Packs that state
    // no class pass every filter.
    if (slotFilter != none)
        result.removeIf([slotFilter](const Pack& p) { return p.slot != slotFilter && p.slot != none; });

    // The indices refer to result as it is now, so nothing may be added or removed until the loop
    // is done. Each index occurs once in the order, which is what allows every pack to be moved
    // out.
    const auto order = buildTree(result).packOrder();
    juce::Array<Pack> ordered;
    ordered.ensureStorageAllocated(order.size());
    for (const int i : order)
        ordered.add(std::move(result.getReference(i)));
    return ordered;
}

void DeviceLibrary::scanFolder(const juce::File& folder, bool factory, juce::Array<Pack>& out,
                               const juce::StringArray& folderPath, int depth, const juce::StringArray* allowList)
{
    // A fresh record for each call: two calls do not share the entry allowance and do not notice
    // folders the other has entered.
    Visited visited;
    firstVisit(folder, visited);
    scanTree(folder, factory, out, folderPath, depth, allowList, visited);
}

juce::StringArray DeviceLibrary::readSetList(const juce::File& factoryRoot, const juce::String& projectId)
{
    return folders::readSetList(factoryRoot, projectId);
}

juce::File DeviceLibrary::devicesFolder(const juce::String& projectId)
{
    const auto devices = folders::userFolder(projectId).getChildFile("Devices");
    // The outcome of the creation is not tested here. If it fails, scanTree finds no directory and
    // returns at once.
    if (! devices.isDirectory())
        devices.createDirectory();
    return devices;
}

juce::MemoryBlock DeviceLibrary::readMember(const Pack& pack, const juce::String& memberName)
{
    // A loose capture is its own only member, so the name is ignored.
    if (pack.loose)
        return readFileBounded(pack.file);
    // Checked ahead of both branches, so archives and folders obey the same naming rule.
    if (! isSafeMemberName(memberName))
        return {};
    if (pack.isZip)
        return readZipMember(pack.file, memberName);
    return readFolderMember(pack.file, memberName);
}

// Empty text and unknown text are kept apart: none passes every slot filter in scan, while other
// is dropped there. Case and outer spaces do not matter, so " Amp " gives amp.
int DeviceLibrary::slotOf(const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    if (t.isEmpty())
        return none;
    if (t == "pedal")
        return pedal;
    if (t == "preamp" || t == "amp")
        return amp;
    return other;
}

int DeviceLibrary::toneOf(const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    if (t == "edge")
        return edge;
    if (t == "crunch")
        return crunch;
    if (t == "hi-gain" || t == "high-gain")
        return hiGain;
    if (t == "modern")
        return modern;
    // Missing and unknown texts both count as clean.
    return clean;
}

void DeviceLibrary::clearPacks(juce::Array<Pack>& packs)
{
    packs.clear();
}

juce::String DeviceLibrary::fitKey(const Pack& pack)
{
    // Path and time identify a pack, as in "/d/a.nam|1000|5120" for a loose capture. Its size is
    // added so that a replacement carrying the same time still changes the key, provided the size
    // differs.
    auto key = pack.file.getFullPathName() + "|" + juce::String(pack.modified);
    if (pack.loose)
        key << "|" << juce::String(pack.fileSize);
    return key;
}
} // namespace selvaneamp::device
