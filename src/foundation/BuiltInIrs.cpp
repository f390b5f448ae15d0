/*
 * Holds the fixed table of built-in IRs and loads their files from a project's factory folder.
 * relativePath() gives the path used both to look a row up in the set list and to open its file.
 * loadFactoryIrs() yields one entry per row, and factoryIrs() keeps that result per project id for
 * the rest of the process.
 */
#include "foundation/BuiltInIrs.h"

#include "foundation/ProductFolders.h"
#include "foundation/SetList.h"

#include <map>
#include <mutex>
#include <string>

namespace selvaneamp::device
{
namespace
{
constexpr const char* kOther = "Other";
constexpr const char* kOrange = "Orange PPC212V";

} // namespace

// Names and loaded entries both follow this order, so one index means the same row in each;
// inserting a row shifts the indexes after it.
const std::array<BuiltInIr, builtInIrCount> builtInIrs{{
    {kOther, "COOKIE MONSTER", "01-cookie-monster.wav"},
    {kOther, "DARTH GENOCIDER", "02-darth-genocider.wav"},
    {kOther, "KITTEN SLAYER", "03-kitten-slayer.wav"},
    {kOther, "KAIJU TAMER", "04-kaiju-tamer.wav"},
    {kOther, "ICEBURN SUICIDE", "05-iceburn-suicide.wav"},
    {kOther, "VERTICAL LIP STABBER", "06-vertical-lip-stabber.wav"},
    {kOther, "MANSLAUGHTER JOE", "07-manslaughter-joe.wav"},
    {kOther, "BIG BUBBA", "08-big-bubba.wav"},
    {kOther, "DEVILS CUNNILINGUS", "09-devils-cunnilingus.wav"},
    {kOther, "OCTOBER 32TH", "10-october-32th.wav"},
    {kOther, "WUMBO", "11-wumbo.wav"},
    {kOther, "WORLD COLLIDER", "12-world-collider.wav"},
    {kOther, "CANNIBAL CHOIR", "13-cannibal-choir.wav"},
    {kOther, "CATHODE RAY FLESHBURN", "14-cathode-ray-fleshburn.wav"},
    {kOther, "IMPALER JIM", "15-impaler-jim.wav"},
    {kOther, "NACHO GUACAMOLE", "16-nacho-guacamole.wav"},
    {kOther, "PICKLE PUNISHER", "17-pickle-punisher.wav"},
    {kOther, "WASABI WARRIOR", "18-wasabi-warrior.wav"},
    {kOther, "PESTO PALADIN", "19-pesto-paladin.wav"},
    {kOther, "DON SPINACIO", "20-don-spinacio.wav"},
    {kOther, "KILL DILL", "21-kill-dill.wav"},
    {kOrange, "DARK MATTER", "02-dark-matter.wav"},
    {kOrange, "ION CAVITY", "03-ion-cavity.wav"},
    {kOrange, "EVENT HORIZON", "04-event-horizon.wav"},
    {kOrange, "CORONAL FLARE", "06-coronal-flare.wav"},
    {kOrange, "BROWN DWARF", "07-brown-dwarf.wav"},
    {kOrange, "ACCRETION GAP", "08-accretion-gap.wav"},
    {kOrange, "DUST CLOUD", "09-dust-cloud.wav"},
    {kOrange, "BLUE SHIFT", "10-blue-shift.wav"},
    {kOrange, "RED GIANT", "11-red-giant.wav"},
    {kOrange, "PULSAR BEAM", "12-pulsar-beam.wav"},
}};

// The first row gives IRs/Other/01-cookie-monster.wav.
juce::String relativePath(const BuiltInIr& row)
{
    return juce::String("IRs/") + row.category + "/" + row.file;
}

const juce::StringArray& builtInIrNames()
{
    // Built once: a list refilled on every call would race between threads.
    static const juce::StringArray names = []
    {
        juce::StringArray list;
        for (const auto& row : builtInIrs)
            list.add(row.name);
        return list;
    }();
    return names;
}

std::vector<FactoryIr> loadFactoryIrs(const juce::File& factoryFolder, const juce::String& projectId)
{
    const auto allowList = folders::readSetList(factoryFolder, projectId);
    std::vector<FactoryIr> loaded;
    loaded.reserve(builtInIrs.size());
    for (const auto& row : builtInIrs)
    {
        FactoryIr entry;
        entry.category = row.category;
        const auto path = relativePath(row);
        const bool listed = allowList.contains(path);
        // An empty list allows every row, but only listed rows are read below, so such entries are
        // allowed yet carry no data.
        entry.allowed = (listed || allowList.isEmpty()) ? 1 : 0;
        if (listed)
        {
            auto bytes = std::make_shared<juce::MemoryBlock>();
            // A missing, unreadable or empty file leaves the entry without name and data; it is
            // still added, to keep the positions aligned with the table.
            if (factoryFolder.getChildFile(path).loadFileAsData(*bytes) && bytes->getSize() > 0)
            {
                // The file name, not the display name that builtInIrNames() returns.
                entry.name = row.file;
                entry.data = bytes->getData();
                entry.size = bytes->getSize();
                // data points into this block, so the entry takes ownership of it. The move comes
                // last because bytes is null afterwards.
                entry.owner = std::move(bytes);
            }
        }
        loaded.push_back(std::move(entry));
    }
    return loaded;
}

const std::vector<FactoryIr>& factoryIrs(const juce::String& projectId)
{
    static std::mutex cacheMutex;
    static std::map<std::string, std::unique_ptr<const std::vector<FactoryIr>>> cache;

    // Held during loading too, so a second caller waits instead of reading the files again.
    std::lock_guard<std::mutex> guard(cacheMutex);
    auto& entry = cache[projectId.toStdString()];
    // Filled on the first request for an id; later changes on disk are not picked up. Entries are
    // never replaced or removed, so the returned reference stays valid after the lock is released.
    if (entry == nullptr)
        entry = std::make_unique<const std::vector<FactoryIr>>(
            loadFactoryIrs(folders::factoryFolder(projectId), projectId));
    return *entry;
}
} // namespace selvaneamp::device
