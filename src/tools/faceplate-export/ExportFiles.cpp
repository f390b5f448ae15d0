/*
 * Writes text and PNG files below one folder and remembers which of them it made. A relative name
 * is first turned into a file by fileFor(), which answers an empty File for a name it won't
 * accept. Both writers then go through claim(), which frees the name or refuses it, and finish
 * with noteWritten(), whose record lets a later write or remove() touch that file.
 */
#include "tools/faceplate-export/ExportFiles.h"

namespace selvaneamp
{
namespace
{
constexpr int kStreamBuffer = 16384;

bool isPlainRelative(const juce::String& relative)
{
    // Empty parts are refused below as well, so "art//a.png" and "art/" fail just as "../a.png"
    // does.
    if (relative.isEmpty() || relative.containsChar('\\') || relative.startsWithChar('/'))
        return false;
    for (const auto& part : juce::StringArray::fromTokens(relative, "/", ""))
        if (part.isEmpty() || part == "." || part == "..")
            return false;
    return true;
}
} // namespace

ExportFiles::ExportFiles(const juce::File& f) : folder(f)
{
}

bool ExportFiles::isUsable() const
{
    return folder != juce::File() && folder.isDirectory() && ! folder.isSymbolicLink();
}

juce::File ExportFiles::fileFor(const juce::String& relative) const
{
    if (! isUsable() || ! isPlainRelative(relative))
        return {};
    // For "art/web/a.png" the loop checks art/web, then art, and stops at the export folder.
    // Parents that don't exist yet pass. The last part itself isn't tested for being a link, so
    // callers do that.
    const auto file = folder.getChildFile(relative);
    // Every folder between it and the export folder must be a real one inside it.
    for (auto parent = file.getParentDirectory(); parent != folder; parent = parent.getParentDirectory())
        if (! parent.isAChildOf(folder) || parent.isSymbolicLink() || (parent.exists() && ! parent.isDirectory()))
            return {};
    return file;
}

bool ExportFiles::exists(const juce::String& relative) const
{
    const auto file = fileFor(relative);
    // exists() looks through a link to its target, so a link whose target is gone is caught by the
    // second test.
    return file != juce::File() && (file.exists() || file.isSymbolicLink());
}

bool ExportFiles::makeFolder(const juce::String& relative)
{
    const auto dir = fileFor(relative);
    if (dir == juce::File() || dir.isSymbolicLink())
        return false;
    if (dir.isDirectory())
        return true;
    // Missing parents are created too, while an ordinary file of that name makes this false.
    return ! dir.exists() && dir.createDirectory().wasOk();
}

// True means that file names a free path. A name that is refused, or taken by something this run
// didn't write, goes on the refused list; a failed delete returns false without being listed.
bool ExportFiles::claim(const juce::String& relative, juce::File& file)
{
    file = fileFor(relative);
    if (file == juce::File())
    {
        left.addIfNotAlreadyThere(relative);
        return false;
    }
    const bool present = file.exists() || file.isSymbolicLink();
    if (present && created.count(relative) == 0)
    {
        left.addIfNotAlreadyThere(relative);
        return false;
    }
    // FileOutputStream appends to an existing file, so the earlier version has to go first.
    if (present && ! file.deleteFile())
        return false;
    return true;
}

// The set answers whether a file is ours, and the array keeps the order of last writing: a, b, a
// leaves b, a.
void ExportFiles::noteWritten(const juce::String& relative)
{
    created.insert(relative);
    order.removeString(relative);
    order.add(relative);
}

bool ExportFiles::writeText(const juce::String& relative, const juce::String& text)
{
    juce::File file;
    if (! claim(relative, file))
        return false;
    juce::FileOutputStream stream(file, kStreamBuffer);
    if (! stream.openedOk() || ! stream.writeText(text, false, false, nullptr))
        return false;
    // Flushing first lets the final status include errors from buffered data. The file is noted
    // before that status is returned, so one that failed at this point can still be replaced or
    // removed.
    stream.flush();
    noteWritten(relative);
    return stream.getStatus().wasOk();
}

bool ExportFiles::writeImage(const juce::String& relative, const juce::Image& image)
{
    juce::File file;
    if (! claim(relative, file))
        return false;
    juce::FileOutputStream stream(file, kStreamBuffer);
    if (! stream.openedOk())
        return false;
    juce::PNGImageFormat png;
    const bool ok = png.writeImageToStream(image, stream);
    stream.flush();
    noteWritten(relative);
    return ok && stream.getStatus().wasOk();
}

bool ExportFiles::remove(const juce::String& relative)
{
    if (created.count(relative) == 0)
        return false;
    const auto file = fileFor(relative);
    if (file == juce::File() || ! file.deleteFile())
        return false;
    created.erase(relative);
    order.removeString(relative);
    return true;
}
} // namespace selvaneamp
