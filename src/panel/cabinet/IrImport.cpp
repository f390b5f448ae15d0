/*
 * Brings impulse files, folders and zip archives into a library folder. importInto() picks the
 * route by kind, and each route reads a file into memory under a size limit and writes it under a
 * name from uniqueChildFile(), so an import adds files beside the existing ones instead of
 * overwriting them. Zip entries are first reduced to checked path parts, then tested for size and
 * for their place below the new folder. An item or entry that fails is skipped, and only the
 * returned count tells of it.
 */
#include "panel/cabinet/IrImport.h"

#include "foundation/FilesystemPath.h"
#include "foundation/IrLibrary.h"
#include "foundation/RegularFile.h"
#include "foundation/ZipEntryNames.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

namespace selvaneamp
{
namespace
{
// Ends the search for a free name: after "base 99999" the caller gets an empty File.
constexpr int kMaxFreeNameTries = 100000;

// The path with every link of its existing part resolved; the rest is kept as written.
juce::String resolvedPath(const juce::File& file)
{
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(filesystemPath(file), error);
    // Empty means the path could not be resolved; copyTree() then copies nothing and isWithin()
    // answers false.
    if (error)
        return {};
    return pathText(resolved);
}

// Expects a target that does not exist yet: a FileOutputStream appends to an existing file, and a
// failed write deletes the target. The inner block closes the stream before that delete, since
// Windows does not delete a file that is still open.
bool writeWhole(const juce::File& target, const juce::MemoryBlock& bytes)
{
    {
        juce::FileOutputStream out(target, IrImport::kWriteBufferBytes);
        if (out.openedOk() && out.write(bytes.getData(), bytes.getSize()))
        {
            out.flush();
            if (out.getStatus().wasOk())
                return true;
        }
    }
    target.deleteFile();
    return false;
}

// At most limit + 1 bytes, so a stream that runs on is noticed without reading it all.
juce::MemoryBlock readBounded(juce::InputStream& in, juce::int64 limit)
{
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream sink(bytes, false);
    sink.writeFromInputStream(in, limit + 1);
    // Trims the block to the bytes really written; the callers take its size as the length read.
    sink.flush();
    return bytes;
}

// Matches "C:" and also "C:name", which Windows reads as relative to the current folder of that
// drive.
bool isDriveLetter(const juce::String& part)
{
    return part.length() >= 2 && part[1] == ':' && juce::CharacterFunctions::isLetter(part[0]);
}

juce::Array<juce::File> sortedChildren(const juce::File& folder)
{
    auto children =
        folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::yes);
    // Natural order without regard to case, "IR 2" before "IR 10", so the copy order does not
    // depend on how the file system lists a folder.
    std::sort(children.begin(), children.end(),
              [](const juce::File& a, const juce::File& b)
              { return a.getFileName().compareNatural(b.getFileName(), false) < 0; });
    return children;
}

int copyTree(const juce::File& source, const juce::File& destination, std::set<juce::String>& visited, int depth)
{
    const auto canonical = resolvedPath(source);
    // The resolved path is what counts as visited, so a link that leads back up ends the walk
    // instead of looping, and a folder reached twice is copied once.
    if (canonical.isEmpty() || depth > device::IrLibrary::kMaxDepth || ! visited.insert(canonical).second)
        return 0;
    int copied = 0;
    for (const auto& child : sortedChildren(source))
    {
        if (child.isHidden() || child.getFileName().startsWithChar('.'))
            continue;
        // The destination folder is not made here but by copyFile() with its first file, so a
        // folder without impulse files leaves no empty copy.
        if (child.isDirectory())
            copied += copyTree(child, destination.getChildFile(child.getFileName()), visited, depth + 1);
        else if (device::IrLibrary::isIrFile(child) && IrImport::copyFile(child, destination))
            ++copied;
    }
    return copied;
}
} // namespace

juce::File uniqueChildFile(const juce::File& folder, const juce::String& name)
{
    // A dangling link counts as taken: writing through it would land elsewhere.
    const auto taken = [](const juce::File& f) { return f.exists() || f.isSymbolicLink(); };
    auto candidate = folder.getChildFile(name);
    if (! taken(candidate))
        return candidate;
    // With "amp.v1.wav" taken, base is "amp" and rest ".v1.wav", which gives "amp 2.v1.wav".
    const int dot = name.indexOfChar('.');
    const auto base = dot < 0 ? name : name.substring(0, dot);
    const auto rest = dot < 0 ? juce::String() : name.substring(dot);
    for (int n = 2; n < kMaxFreeNameTries; ++n)
    {
        candidate = folder.getChildFile(base + " " + juce::String(n) + rest);
        if (! taken(candidate))
            return candidate;
    }
    return {};
}

int copyIrFolder(const juce::File& source, const juce::File& destination)
{
    // A destination inside the source could make the walk meet the files it has just written.
    if (! source.isDirectory() || IrImport::isWithin(destination, source))
        return 0;
    std::set<juce::String> visited;
    return copyTree(source, destination, visited, 0);
}

bool IrImport::isZipFile(const juce::File& file)
{
    return file.existsAsFile() && file.hasFileExtension("zip");
}

bool IrImport::isImportable(const juce::File& file)
{
    return device::IrLibrary::isIrFile(file) || file.isDirectory() || isZipFile(file);
}

bool IrImport::anyImportable(const juce::StringArray& paths)
{
    // A juce::File must be built from an absolute path, so other text is passed over first.
    for (const auto& p : paths)
        if (juce::File::isAbsolutePath(p) && isImportable(juce::File(p)))
            return true;
    return false;
}

bool IrImport::readWhole(const juce::File& file, juce::MemoryBlock& out)
{
    if (! isRegularFile(file))
        return false;
    const auto size = file.getSize();
    if (size < 1 || size > kMaxFileBytes)
        return false;
    juce::FileInputStream in(file);
    if (! in.openedOk())
        return false;
    // Read with a limit of its own, as the file may have grown since getSize(). A result of
    // 8388609 bytes shows that it runs past the limit.
    auto bytes = readBounded(in, kMaxFileBytes);
    if (bytes.getSize() < 1 || static_cast<juce::int64>(bytes.getSize()) > kMaxFileBytes)
        return false;
    // Assigned only on success; after a refusal the caller's block is as it was.
    out = std::move(bytes);
    return true;
}

bool IrImport::isWithin(const juce::File& inner, const juce::File& folder)
{
    const auto a = resolvedPath(inner);
    const auto b = resolvedPath(folder);
    if (a.isEmpty() || b.isEmpty())
        return false;
    const juce::File innerFile(a), folderFile(b);
    return innerFile == folderFile || innerFile.isAChildOf(folderFile);
}

bool IrImport::copyFile(const juce::File& source, const juce::File& folder)
{
    juce::MemoryBlock bytes;
    // The source is read first, so an unreadable file does not leave a new empty folder behind.
    if (! readWhole(source, bytes) || ! folder.createDirectory())
        return false;
    const auto target = uniqueChildFile(folder, source.getFileName());
    return target != juce::File() && writeWhole(target, bytes);
}

int IrImport::copyFolderInto(const juce::File& source, const juce::File& folder)
{
    if (! source.isDirectory() || isWithin(folder, source))
        return 0;
    // A taken folder name is not merged into: importing "Amps" twice gives "Amps" and "Amps 2".
    const auto destination = uniqueChildFile(folder, source.getFileName());
    return destination == juce::File() ? 0 : copyIrFolder(source, destination);
}

juce::StringArray IrImport::entryParts(const juce::String& entryName)
{
    // Some archives use backslashes. "Pack\Amp\a.wav" becomes the parts "Pack", "Amp" and "a.wav".
    const auto path = entryName.replaceCharacter('\\', '/');
    const auto lower = path.toLowerCase();
    if (path.endsWithChar('/') || ! (lower.endsWith(".wav") || lower.endsWith(".aif") || lower.endsWith(".aiff")))
        return {};
    juce::StringArray parts;
    int start = 0;
    for (;;)
    {
        const int slash = path.indexOfChar(start, '/');
        const auto part = path.substring(start, slash < 0 ? path.length() : slash);
        // A leading slash shows up as an empty first part, and the test for a leading full stop
        // covers "." and ".." as well as hidden names.
        if (part.isEmpty() || part.startsWithChar('.') || (parts.isEmpty() && isDriveLetter(part)))
            return {};
        parts.add(part);
        if (slash < 0)
            return parts;
        start = slash + 1;
    }
}

int IrImport::extractZip(const juce::File& zip, const juce::File& folder)
{
    if (! isZipFile(zip) || ! isRegularFile(zip))
        return 0;
    juce::ZipFile archive(zip);
    struct Kept
    {
        int index;
        juce::StringArray parts;
    };
    std::vector<Kept> kept;
    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto* entry = archive.getEntry(i);
        if (! zip::isReadableEntry(entry))
            continue;
        auto parts = entryParts(entry->filename);
        if (! parts.isEmpty())
            kept.push_back({i, std::move(parts)});
    }
    if (kept.empty())
        return 0;

    // One shared top folder becomes the new folder itself; else the zip's name does.
    const auto& top = kept.front().parts[0];
    // The size test keeps a lone "a.wav" at the top of the zip from being taken for the shared
    // folder.
    const bool sharedTop = std::all_of(kept.begin(), kept.end(),
                                       [&top](const Kept& k) { return k.parts.size() >= 2 && k.parts[0] == top; });
    // A copy, made before the parts are cut: top refers into the first entry's parts and loses its
    // text when that part is removed.
    const auto folderName = sharedTop ? top : zip.getFileName().dropLastCharacters(4);
    if (folderName.isEmpty())
        return 0;
    // "Pack/Amp/a.wav" and "Pack/b.wav" become "Amp/a.wav" and "b.wav" in a folder "Pack". A third
    // entry "c.wav" would keep all paths whole below the zip's name.
    if (sharedTop)
        for (auto& k : kept)
            k.parts.remove(0);
    const auto destination = uniqueChildFile(folder, folderName);
    if (destination == juce::File())
        return 0;

    int written = 0;
    juce::int64 total = 0;
    for (const auto& k : kept)
    {
        const auto* entry = archive.getEntry(k.index);
        // Turns away entries by their declared size before a stream is opened. Skipping rather
        // than stopping lets a smaller entry further on still fit.
        if (entry->uncompressedSize < 1 || entry->uncompressedSize > kMaxFileBytes ||
            total + entry->uncompressedSize > kMaxZipBytes)
            continue;
        auto target = destination.getChildFile(k.parts.joinIntoString("/"));
        // The first test compares the paths as written, the second with links resolved.
        if (! target.isAChildOf(destination) || ! isWithin(target, destination))
            continue;
        std::unique_ptr<juce::InputStream> in(archive.createStreamForEntry(k.index));
        if (in == nullptr)
            continue;
        // The declared size may lie: what the stream really gives is held to the same limits.
        const auto bytes = readBounded(*in, kMaxFileBytes);
        const auto size = static_cast<juce::int64>(bytes.getSize());
        if (size < 1 || size > kMaxFileBytes || total + size > kMaxZipBytes)
            continue;
        const auto parent = target.getParentDirectory();
        // Tested again now that the parent exists, since a link can only be resolved once it is on
        // disk.
        if (! parent.createDirectory() || ! isWithin(parent, destination))
            continue;
        // Two entries may have the same path, or differ only in case where the file system ignores
        // it; the later one gets a number.
        target = uniqueChildFile(parent, target.getFileName());
        if (target != juce::File() && writeWhole(target, bytes))
        {
            ++written;
            total += size;
        }
    }
    return written;
}

int IrImport::importInto(const juce::Array<juce::File>& items, const juce::File& folder)
{
    int written = 0;
    for (const auto& item : items)
    {
        if (device::IrLibrary::isIrFile(item))
            written += copyFile(item, folder) ? 1 : 0;
        else if (item.isDirectory())
            written += copyFolderInto(item, folder);
        else if (isZipFile(item))
            written += extractZip(item, folder);
    }
    return written;
}
} // namespace selvaneamp
