#include "cabinet/library/Cabinets.h"
#include "cabinet/synth/PairRenderer.h"
#include "foundation/BuiltInIrs.h"
#include "foundation/IrLibrary.h"
#include "foundation/ProductFolders.h"
#include "foundation/RegularFile.h"
#include "foundation/WavEncoder.h"
#include "processor/AmpProcessor.h"

#include <array>
#include <cmath>
#include <map>
#include <mutex>

// The cabinet impulse in use: what the state names, the built-in impulses, the impulse bank, and
// rendered cabinets requested from the cabinet pool and handed back to the message thread.
namespace selvaneamp
{
namespace
{
const juce::Identifier kStateType{"state"};
const juce::Identifier kUser{"cab_ir_user"}, kName{"cab_ir_name"}, kFrom{"cab_ir_from"};
const juce::Identifier kParamType{"PARAM"}, kParamId{"id"}, kParamValue{"value"};
constexpr std::size_t kLiveLength = 8192;
constexpr std::size_t kFinalLength = 16384;
constexpr double kRenderRate = 48000.0;
constexpr double kMaxUserIrSeconds = 5.0;
constexpr std::array<int, 5> kSlopes{6, 12, 18, 24, 48};

// Every row of the built-in table is a guitar cabinet.
bool rowIsBass(int)
{
    return false;
}

struct BuiltInCache
{
    std::mutex lock;
    std::map<std::string, std::vector<AmpProcessor::BuiltInIrRef>> lists;
};

BuiltInCache& builtInCache()
{
    static BuiltInCache cache;
    return cache;
}

// Fills the product's list on first use; called with the cache locked.
std::vector<AmpProcessor::BuiltInIrRef>& builtInListLocked(BuiltInCache& cache, const Product& product)
{
    auto [entry, added] = cache.lists.try_emplace(product.projectId);
    if (added)
        for (const auto& loaded : device::factoryIrs(product.projectId))
        {
            AmpProcessor::BuiltInIrRef ref;
            ref.data = loaded.data;
            ref.size = static_cast<std::size_t>(loaded.size);
            ref.category = loaded.category != nullptr ? loaded.category : "";
            ref.allowed = loaded.allowed != 0;
            ref.owner = loaded.owner;
            ref.row = static_cast<int>(entry->second.size());
            entry->second.push_back(std::move(ref));
        }
    return entry->second;
}

struct DrawnCache
{
    std::mutex lock;
    std::map<juce::String, AmpProcessor::RenderedCabinet> entries;
};

DrawnCache& drawnCache()
{
    static DrawnCache cache;
    return cache;
}

// Halves to even, and no undefined conversion for a value a state made non-finite.
int roundHalfEven(double x)
{
    return juce::roundToInt(x);
}

// The "cab_ir" index a state tree holds: the live parameter for the live tree, else its PARAM child.
int cabIrIndexOf(const juce::ValueTree& node, const juce::ValueTree& live, juce::RangedAudioParameter* parameter)
{
    if (node == live && parameter != nullptr)
        return roundHalfEven(parameter->convertFrom0to1(parameter->getValue()));
    const auto param = node.getChildWithProperty(kParamId, "cab_ir");
    if (! param.isValid() || ! param.hasType(kParamType))
        return CabIrSource::kDefaultFactoryIndex;
    return roundHalfEven(static_cast<double>(param.getProperty(kParamValue)));
}
} // namespace

AmpProcessor::BuiltInIrRef AmpProcessor::builtInIrFor(const Product& product, int index)
{
    auto& cache = builtInCache();
    const std::scoped_lock hold(cache.lock);
    const auto& list = builtInListLocked(cache, product);
    if (list.empty())
        return {};
    const int at = index < 0 ? 0 : std::min(index, static_cast<int>(list.size()) - 1);
    if (at >= static_cast<int>(device::builtInIrCount) || rowIsBass(at) != product.isBass())
        return {};
    const auto& entry = list[static_cast<std::size_t>(at)];
    if (entry.data != nullptr || entry.allowed)
        return entry;
    // A row this install does not carry: a guitar product plays its default row instead.
    constexpr auto fallback = static_cast<std::size_t>(CabIrSource::kDefaultFactoryIndex);
    if (product.isBass() || fallback >= list.size())
        return {};
    return list[fallback];
}

bool AmpProcessor::reloadBuiltInIr(const Product& product, int index)
{
    if (index < 0 || index >= static_cast<int>(device::builtInIrCount) || rowIsBass(index) != product.isBass())
        return false;
    const auto file = folders::factoryFolder(product.projectId)
                          .getChildFile(device::relativePath(device::builtInIrs[static_cast<std::size_t>(index)]));
    // A regular file (links followed) no larger than the bank takes.
    if (! isRegularFile(file) || file.getSize() <= 0 ||
        file.getSize() > static_cast<juce::int64>(core::IrBank::kMaxFileBytes))
        return false;
    auto bytes = std::make_shared<juce::MemoryBlock>();
    if (! file.loadFileAsData(*bytes) || bytes->getSize() == 0)
        return false;
    auto& cache = builtInCache();
    const std::scoped_lock hold(cache.lock);
    auto& list = builtInListLocked(cache, product);
    if (index >= static_cast<int>(list.size()))
        return false;
    auto& ref = list[static_cast<std::size_t>(index)];
    ref.data = bytes->getData();
    ref.size = bytes->getSize();
    ref.owner = std::move(bytes);
    return true;
}

CabIrSource AmpProcessor::currentCabIr() const
{
    CabIrSource s;
    if (cabSync.index != nullptr)
    {
        const int n = roundHalfEven(cabSync.index->convertFrom0to1(cabSync.index->getValue()));
        s.factoryIndex = n < 0 ? 0 : std::min(n, static_cast<int>(device::builtInIrCount) - 1);
    }
    const auto& state = parameters.state;
    const auto user = state.getProperty(kUser).toString();
    if (user.isNotEmpty())
    {
        if (const auto* bytes = impulses.find(user))
        {
            s.bankBytes = bytes;
            s.userKey = user;
            s.name = state.getProperty(kName).toString();
            s.from = state.getProperty(kFrom).toString();
        }
        else
        {
            const auto name = state.getProperty(kName).toString();
            s.missingName = name.isNotEmpty() ? name : user;
        }
        return s;
    }
    if (missingFiles == nullptr || ! missingFiles->providesImpulses())
    {
        const auto r = builtInIrFor(*product, s.factoryIndex);
        if (r.data == nullptr && r.allowed && r.row >= 0)
            s.missingName = device::builtInIrs[static_cast<std::size_t>(r.row)].file;
    }
    return s;
}

void AmpProcessor::setCabIrProperties(juce::ValueTree& state, const juce::File& irFile, const juce::File& irFolder,
                                      const juce::String& bankKey)
{
    state.setProperty(kName, irFile.getFileNameWithoutExtension(), nullptr);
    state.setProperty(kFrom, irFile.getRelativePathFrom(irFolder).replaceCharacter('\\', '/'), nullptr);
    state.setProperty(kUser, bankKey, nullptr);
}

juce::File AmpProcessor::userIrFileFor(const juce::String& from, const juce::File& irFolder)
{
    // The origin comes from a state someone else may have written: only a plain relative path
    // below the folder is a file of the folder.
    if (from.isEmpty() || juce::File::isAbsolutePath(from) || from.startsWithChar('~'))
        return {};
    juce::StringArray parts;
    parts.addTokens(from, "/\\", {});
    for (const auto& part : parts)
        if (part.isEmpty() || part == "." || part == ".." || part.containsChar(':'))
            return {};
    const auto file = irFolder.getChildFile(parts.joinIntoString("/"));
    return file.isAChildOf(irFolder) ? file : juce::File();
}

std::optional<cabir::State> AmpProcessor::cabinetFromText(const juce::String& documentText)
{
    if (documentText.isEmpty())
        return std::nullopt;
    return cabir::State::fromToml(documentText.toStdString());
}

std::optional<cabir::State> AmpProcessor::cabStateFor(const CabIrSource& source)
{
    if (source.bankBytes == nullptr)
        return std::nullopt;
    return cabinetFromText(source.from);
}

juce::String AmpProcessor::cabinetDocumentText(const cabir::State& cabinet)
{
    const auto text = cabinet.toToml();
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

void AmpProcessor::installCabIr(juce::ValueTree& state, const cabir::State& cabinet, const juce::MemoryBlock& wavBytes)
{
    cabSync.reload.exchange(true);
    const auto key = impulses.add(wavBytes);
    if (key.isEmpty())
        return;
    state.setProperty(kUser, key, nullptr);
    state.setProperty(kName, juce::String::fromUTF8(cabinet.box.data(), static_cast<int>(cabinet.box.size())), nullptr);
    state.setProperty(kFrom, cabinetDocumentText(cabinet), nullptr);
}

void AmpProcessor::restoreCabIr(juce::ValueTree& tree)
{
    if (! product->isBass() || ! tree.isValid())
        return;
    if (! tree.hasType(kStateType))
    {
        for (auto child : tree)
            restoreCabIr(child);
        return;
    }
    if (tree.getProperty(kUser).toString().isNotEmpty())
        return;
    const int c = cabIrIndexOf(tree, parameters.state, cabSync.index);
    if (c <= static_cast<int>(device::builtInIrCount) - 1 && rowIsBass(c) == product->isBass())
        return;
    const auto folder = folders::userIrFolder(product->projectId);
    for (const auto& file : device::IrLibrary::allFiles(folder))
    {
        if (! isRegularFile(file) || file.getSize() > static_cast<juce::int64>(core::IrBank::kMaxFileBytes))
            continue;
        juce::MemoryBlock bytes;
        if (! file.loadFileAsData(bytes))
            continue;
        const auto reader = core::CabIr::decodeFile(bytes.getData(), bytes.getSize());
        if (reader == nullptr || reader->numChannels < 1 || reader->lengthInSamples < 1 ||
            reader->sampleRate * kMaxUserIrSeconds < static_cast<double>(reader->lengthInSamples))
            continue;
        const auto key = impulses.add(bytes);
        if (key.isEmpty())
            continue;
        setCabIrProperties(tree, file, folder, key);
        return;
    }
}

bool AmpProcessor::restoreDefaultCabinet(juce::ValueTree& tree)
{
    if (product->defaultCabinet == nullptr || ! tree.isValid() || ! tree.hasType(kStateType))
        return false;
    const auto text = product->defaultCabinet();
    const auto cabinet = cabinetFromText(text);
    if (! cabinet)
        return false;
    tree.removeProperty(kUser, nullptr);
    tree.removeProperty(kName, nullptr);
    tree.removeProperty(kFrom, nullptr);
    tree.setProperty(kName, juce::String::fromUTF8(cabinet->box.data(), static_cast<int>(cabinet->box.size())),
                     nullptr);
    tree.setProperty(kFrom, text, nullptr);
    if (const auto cached = drawnCabinet(text); cached != nullptr && cached->getSize() > 0)
        installCabIr(tree, *cabinet, *cached);
    else
        requestDrawnOnce(*cabinet, text);
    return true;
}

void AmpProcessor::installCabinetFromState()
{
    auto& state = parameters.state;
    state.setProperty("cab_opening", CabIrSource::kDefaultFactoryIndex, nullptr);
    const bool namesCabinet =
        state.getProperty(kUser).toString().isNotEmpty() || state.getProperty(kFrom).toString().isNotEmpty();
    if (namesCabinet || ! restoreDefaultCabinet(state))
        restoreCabIr(state);
    if (cabSync.index != nullptr)
        cabSync.appliedIndex = roundHalfEven(cabSync.index->convertFrom0to1(cabSync.index->getValue()));
}

// The row whose file a missing built-in impulse names: the chosen row, or the default row that
// stands in for a row this install does not carry.
int AmpProcessor::missingBuiltInRow(const CabIrSource& source) const
{
    const int row = builtInIrFor(*product, source.factoryIndex).row;
    return row >= 0 ? row : source.factoryIndex;
}

void AmpProcessor::retryMissingBuiltInIr()
{
    const auto s = currentCabIr();
    if (s.missingName.isNotEmpty() && s.userKey.isEmpty() && parameters.state.getProperty(kUser).toString().isEmpty())
        reloadBuiltInIr(*product, missingBuiltInRow(s));
}

AmpProcessor::RenderedCabinet AmpProcessor::drawnCabinet(const juce::String& documentText)
{
    auto& cache = drawnCache();
    const std::scoped_lock hold(cache.lock);
    const auto found = cache.entries.find(documentText);
    return found != cache.entries.end() ? found->second : nullptr;
}

void AmpProcessor::storeDrawnCabinet(const juce::String& documentText, RenderedCabinet rendered)
{
    auto& cache = drawnCache();
    const std::scoped_lock hold(cache.lock);
    cache.entries[documentText] = std::move(rendered);
}

AmpProcessor::RenderedCabinet AmpProcessor::renderCabinet(const cabir::State& cabinet, bool live)
{
    const auto& sections = cabir::synth::definitionSections(cabinet.catalogueOf());
    if (cabJobs.renderer == nullptr)
        cabJobs.renderer = std::make_unique<cabir::synth::PairRenderer>();
    const auto parts = cabJobs.renderer->renderPair(sections, cabinet.box, cabir::synth::Pair::fromState(cabinet),
                                                    live ? kLiveLength : kFinalLength, kRenderRate);
    const auto wav = device::encodeWav24(parts.mix);
    return std::make_shared<const juce::MemoryBlock>(wav.data(), wav.size());
}

void AmpProcessor::requestCabSynth(const cabir::State& cabinet, bool live)
{
    const int g = ++cabJobs.generation;
    const int restores = devices.restoreCount;
    cabJobs.pool.addJob(
        [this, token = std::weak_ptr<int>(cabJobs.lifeToken), g, cabinet, live, restores]
        {
            // A newer request replaced this one before it started.
            if (cabJobs.generation.load() != g)
                return;
            auto rendered = renderCabinet(cabinet, live);
            juce::MessageManager::callAsync(
                [this, token, g, cabinet, live, restores, rendered]
                {
                    const auto alive = token.lock();
                    if (alive == nullptr || rendered == nullptr || rendered->getSize() == 0)
                        return;
                    if (live)
                    {
                        if (g <= cabJobs.lastInstalled || restores != devices.restoreCount)
                            return;
                        cabJobs.lastInstalled = g;
                        cab.loadFromMemory(rendered->getData(), rendered->getSize());
                        cabSync.live = true; // plays without entering the state
                        return;
                    }
                    if (g != cabJobs.generation.load())
                        return;
                    if (restores != devices.restoreCount)
                    {
                        const bool standIn = parameters.state.getProperty(kUser).toString().isEmpty() &&
                                             missingFiles != nullptr && missingFiles->providesImpulses() &&
                                             currentCabIr().missingName.isEmpty();
                        if (! standIn)
                        {
                            if (missingFiles != nullptr)
                                missingFiles->cabinetRefused();
                            return;
                        }
                    }
                    cabJobs.lastInstalled = g;
                    installCabIr(parameters.state, cabinet, *rendered);
                    updateHostDisplay(ChangeDetails().withNonParameterStateChanged(true));
                });
        });
}

void AmpProcessor::requestDrawnOnce(const cabir::State& cabinet, const juce::String& documentText)
{
    cabJobs.pool.addJob(
        [this, token = std::weak_ptr<int>(cabJobs.lifeToken), cabinet, documentText]
        {
            auto rendered = drawnCabinet(documentText);
            if (rendered == nullptr)
            {
                rendered = renderCabinet(cabinet, false);
                if (rendered->getSize() > 0)
                    storeDrawnCabinet(documentText, rendered);
            }
            juce::MessageManager::callAsync(
                [this, token, cabinet, documentText, rendered]
                {
                    const auto alive = token.lock();
                    if (alive == nullptr || rendered == nullptr || rendered->getSize() == 0)
                        return;
                    // The user chose something else meanwhile. A named bank key that the bank
                    // lacks is what this render stands in for, so it does not count as a choice.
                    auto& state = parameters.state;
                    const auto user = state.getProperty(kUser).toString();
                    if ((user.isNotEmpty() && impulses.find(user) != nullptr) ||
                        state.getProperty(kFrom).toString() != documentText)
                        return;
                    const bool wasClean = workspace.isClean();
                    {
                        auto hold = workspace.hold();
                        installCabIr(state, cabinet, *rendered);
                    }
                    // A re-render of what the state already names is no unsaved change.
                    if (wasClean && ! workspace.isBusy())
                        workspace.markClean();
                    updateHostDisplay(ChangeDetails().withNonParameterStateChanged(true));
                });
        });
}

void AmpProcessor::applyCabinetSettings()
{
    const auto on = [](std::atomic<float>* p) { return p != nullptr && p->load() > 0.5f; };
    const auto value = [](std::atomic<float>* p, float fallback) { return p != nullptr ? p->load() : fallback; };
    const auto slope = [](std::atomic<float>* p)
    {
        const int i = p != nullptr ? juce::roundToInt(p->load()) : 1;
        return kSlopes[static_cast<std::size_t>(std::clamp(i, 0, static_cast<int>(kSlopes.size()) - 1))];
    };
    const bool guitar = ! product->isBass();
    core::CabShaping shaping;
    shaping.trimOn = guitar && on(raw.cabTrimOn);
    shaping.trim = value(raw.cabTrim, shaping.trim);
    shaping.hpfOn = guitar && on(raw.cabHpfOn);
    shaping.hpfHz = value(raw.cabHpfHz, shaping.hpfHz);
    shaping.hpfSlope = slope(raw.cabHpfSlope);
    shaping.lpfOn = guitar && on(raw.cabLpfOn);
    shaping.lpfHz = value(raw.cabLpfHz, shaping.lpfHz);
    shaping.lpfSlope = slope(raw.cabLpfSlope);
    shaping.invert = on(raw.cabPhase);
    cab.setShaping(shaping);

    if (! runsOnMessageThread())
    {
        if (cabSync.reload.exchange(false))
            reinstallCabinet();
        return;
    }

    if (cabSync.index != nullptr)
    {
        const int z = roundHalfEven(cabSync.index->convertFrom0to1(cabSync.index->getValue()));
        if (! cabSync.restored && z != cabSync.appliedIndex)
        {
            // The user chose a built-in cabinet: the state no longer names another one.
            auto& state = parameters.state;
            if (state.hasProperty(kUser))
            {
                state.removeProperty(kUser, nullptr);
                state.removeProperty(kName, nullptr);
                state.removeProperty(kFrom, nullptr);
            }
            restoreCabIr(state);
        }
        cabSync.restored = false;
        cabSync.appliedIndex = z;
    }

    const auto source = currentCabIr();
    // The bank never drops an entry, so its bytes outlive any reader that holds this pointer.
    cabSync.bytes.store(source.bankBytes != nullptr
                            ? std::shared_ptr<const juce::MemoryBlock>(std::shared_ptr<void>(), source.bankBytes)
                            : nullptr);
    cabIrMissing.store(source.missingName.isNotEmpty());
    const auto key = source.key();
    if (! cabSync.reload.exchange(false) && key == cabSync.key)
        return;
    cabSync.key = key;
    cabSync.live = false;
    if (source.missingName.isNotEmpty())
        cab.useDefault();
    else if (source.bankBytes != nullptr)
        cab.loadFromMemory(source.bankBytes->getData(), source.bankBytes->getSize());
    else if (const auto r = builtInIrFor(*product, source.factoryIndex); r.data != nullptr)
        cab.loadFromMemory(r.data, r.size);
    else if (product->isBass())
        cab.useDefault();
}

// What the message thread last found in use, installed again from any thread.
void AmpProcessor::reinstallCabinet()
{
    if (! cabIrMissing.load())
    {
        if (const auto bytes = cabSync.bytes.load(); bytes != nullptr)
        {
            cab.loadFromMemory(bytes->getData(), bytes->getSize());
            return;
        }
        if (cabSync.index != nullptr)
            if (const auto r =
                    builtInIrFor(*product, roundHalfEven(cabSync.index->convertFrom0to1(cabSync.index->getValue())));
                r.data != nullptr)
            {
                cab.loadFromMemory(r.data, r.size);
                return;
            }
    }
    cab.useDefault();
}

void AmpProcessor::cabinetStepAfterRestore()
{
    const auto source = currentCabIr();
    if (source.missingName.isNotEmpty() && source.userKey.isEmpty() &&
        parameters.state.getProperty(kUser).toString().isEmpty())
        reloadBuiltInIr(*product, missingBuiltInRow(source));
    cabIrMissing.store(currentCabIr().missingName.isNotEmpty());
    // The restored impulse replaces a live synthesis result that is playing.
    if (cabSync.live)
        cabSync.reload.exchange(true);
    cabSync.restored = true;
    if (missingFiles != nullptr)
        missingFiles->stateRestored();
}

bool AmpProcessor::runsOnMessageThread() const
{
    return juce::MessageManager::getInstanceWithoutCreating() == nullptr ||
           juce::MessageManager::existsAndIsCurrentThread();
}
} // namespace selvaneamp
