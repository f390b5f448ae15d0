#include "foundation/BuiltInIrs.h"
#include "processor/AmpProcessor.h"
#include "processor/ChoiceLists.h"
#include "processor/MessageThreadCall.h"

#include <algorithm>
#include <cmath>
#include <string_view>

// The host's state blob: the workspace tree with the product's name, the input routing and the
// embedded user impulses, in the framework's binary XML form ("VC2!", length, text, zero byte).
namespace selvaneamp
{
namespace
{
const juce::Identifier kWorkspaceType{"Workspace"}, kLive{"Live"}, kSnaps{"Snaps"}, kEmbedded{"EmbeddedIRs"};
const juce::Identifier kStateType{"state"}, kParamType{"PARAM"}, kParamId{"id"}, kParamValue{"value"};
const juce::Identifier kFraction{"fraction"};
const juce::Identifier kProduct{"product"}, kChain{"chain"}, kInput{"input"}, kSchema{"schema"}, kCount{"count"};
const juce::Identifier kUser{"cab_ir_user"}, kName{"cab_ir_name"}, kFrom{"cab_ir_from"};
const juce::Identifier kCabOpening{"cab_opening"}, kCabinet{"cabinet"};
constexpr std::uint32_t kBinaryXmlMagic = 0x21324356; // "VC2!"
constexpr int kBinaryHeader = 8;
static_assert(AmpProcessor::kMaxStateBlobBytes == AmpProcessor::kMaxStateBytes + kBinaryHeader);
constexpr int kRefreshEvery = 10;
constexpr int kOpeningIndex = 29;
constexpr const char* kLegacyOpeningName = "DARK MATTER";
constexpr const char* kOpeningFile = "11-red-giant.wav";
// The deepest tree we write is five levels; nothing legitimate nests anywhere near this.
constexpr int kMaxXmlDepth = 32;

std::uint32_t readLittleEndian32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Whether the text's elements nest no deeper than the limit. The parser recurses per level, so
// a deep text must be refused before it is parsed. Declarations are skipped; anything else that
// starts with "<!" (comments, CDATA, document types) is never written by us and is refused.
bool nestingWithinLimit(const char* text, std::size_t length)
{
    int depth = 0;
    bool inTag = false;
    char quote = 0;
    for (std::size_t i = 0; i < length; ++i)
    {
        const char c = text[i];
        if (inTag)
        {
            if (quote != 0)
                quote = c == quote ? 0 : quote;
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '/' && i + 1 < length && text[i + 1] == '>')
                depth = std::max(0, depth - 1);
            else if (c == '>')
                inTag = false;
            continue;
        }
        if (c != '<' || i + 1 >= length)
            continue;
        const char next = text[i + 1];
        if (next == '!')
            return false;
        if (next == '?')
        {
            // Searched within the text only: a blob or a preset file need not end in a zero byte.
            constexpr std::string_view close{"?>"};
            const auto* end = std::search(text + i, text + length, close.begin(), close.end());
            if (end == text + length)
                return false;
            i = static_cast<std::size_t>(end - text) + 1;
            continue;
        }
        if (next == '/')
            depth = std::max(0, depth - 1);
        else if (++depth > kMaxXmlDepth)
            return false;
        inTag = true;
    }
    return true;
}

// Whether a processing instruction ("<?") stands anywhere after the first element opens, quoted or
// not. The framework's parser never returns from one among elements, and we never write one there
// (a '<' in a value is always escaped).
bool instructionAfterFirstElement(const char* text, std::size_t length)
{
    const std::string_view view(text, length);
    for (std::size_t i = view.find('<'); i != std::string_view::npos && i + 1 < length; i = view.find('<', i + 1))
    {
        if (view[i + 1] == '?')
        {
            const auto end = view.find("?>", i);
            if (end == std::string_view::npos)
                return false; // left to the nesting check, which refuses it
            i = end;
            continue;
        }
        if (view[i + 1] == '!')
            continue;
        return view.find("<?", i) != std::string_view::npos;
    }
    return false;
}

// The framework's binary XML reader with the size and nesting bounds applied before parsing.
std::unique_ptr<juce::XmlElement> readStateXml(const void* data, int sizeInBytes)
{
    // A blob longer than any state of ours is refused whatever its header declares: it would be
    // held whole until the restore has run.
    if (data == nullptr || sizeInBytes <= kBinaryHeader ||
        static_cast<std::size_t>(sizeInBytes) > AmpProcessor::kMaxStateBlobBytes)
        return nullptr;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (readLittleEndian32(bytes) != kBinaryXmlMagic)
        return nullptr;
    const auto declared = static_cast<std::int32_t>(readLittleEndian32(bytes + 4));
    if (declared <= 0)
        return nullptr;
    // No longer than kMaxStateBytes: the blob itself is bounded above.
    const auto length =
        std::min(static_cast<std::size_t>(declared), static_cast<std::size_t>(sizeInBytes - kBinaryHeader));
    const auto* text = reinterpret_cast<const char*>(bytes + kBinaryHeader);
    // The zero byte the writer appends ends the text, as the framework's reader takes it.
    const auto end = static_cast<std::size_t>(std::find(text, text + length, '\0') - text);
    return AmpProcessor::parseStateText(text, end);
}

// Applies fn to every "state" node of the tree; does not descend into one.
template <typename Fn> void forEachState(const juce::ValueTree& tree, Fn&& fn)
{
    if (! tree.isValid())
        return;
    if (tree.hasType(kStateType))
    {
        fn(tree);
        return;
    }
    for (const auto& child : tree)
        forEachState(child, fn);
}

// A stored parameter value that is no finite number (a damaged or edited state or preset) would
// reach its parameter as NaN and be written back into the state: it comes back as the default.
void replaceNonFiniteValues(juce::ValueTree tree, juce::AudioProcessorValueTreeState& parameters)
{
    if (tree.hasType(kParamType))
    {
        const auto& value = tree.getProperty(kParamValue);
        if (auto* p = parameters.getParameter(tree.getProperty(kParamId).toString());
            p != nullptr && ! value.isVoid() && ! std::isfinite(static_cast<double>(value)))
            tree.setProperty(kParamValue, p->convertFrom0to1(p->getDefaultValue()), nullptr);
        return;
    }
    for (auto child : tree)
        replaceNonFiniteValues(child, parameters);
}

juce::ValueTree paramChild(const juce::ValueTree& state, const juce::String& id)
{
    for (const auto& child : state)
        if (child.hasType(kParamType) && child.getProperty(kParamId).toString() == id)
            return child;
    return {};
}

// A host may set a switch to any fraction (0.79 is "on"), and the switch keeps it while the tree
// stores its position. The fraction is saved beside the position, so the host reads back what it
// set; and since the tree skips a parameter whose stored value it already reads as current, each
// parameter is then set to exactly its stored value.
void writeSwitchFractions(juce::ValueTree live, const juce::AudioProcessorValueTreeState& parameters)
{
    for (auto child : live)
        if (child.hasType(kParamType))
        {
            const auto* parameter = parameters.getParameter(child.getProperty(kParamId).toString());
            if (dynamic_cast<const juce::AudioParameterBool*>(parameter) == nullptr)
                continue;
            if (const float value = parameter->getValue(); value != 0.0f && value != 1.0f)
                child.setProperty(kFraction, value, nullptr);
        }
}

void holdParametersAtTree(juce::AudioProcessorValueTreeState& parameters)
{
    for (auto* parameter : parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;
        auto child = paramChild(parameters.state, ranged->getParameterID());
        const auto& stored = child.getProperty(kParamValue);
        if (stored.isVoid())
            continue;
        float target = ranged->convertTo0to1(static_cast<float>(stored));
        if (child.hasProperty(kFraction))
        {
            const auto fraction = static_cast<float>(child.getProperty(kFraction));
            if (fraction >= 0.0f && fraction <= 1.0f && ranged->convertFrom0to1(fraction) == static_cast<float>(stored))
                target = fraction;
            child.removeProperty(kFraction, nullptr);
        }
        if (ranged->getValue() != target)
            ranged->setValueNotifyingHost(target);
    }
}
} // namespace

std::unique_ptr<juce::XmlElement> AmpProcessor::parseStateText(const char* text, std::size_t length)
{
    if (text == nullptr || length > kMaxStateBytes ||
        ! juce::CharPointer_UTF8::isValidString(text, static_cast<int>(length)) || ! nestingWithinLimit(text, length) ||
        instructionAfterFirstElement(text, length))
        return nullptr;
    return juce::parseXML(juce::String::fromUTF8(text, static_cast<int>(length)));
}

juce::ValueTree AmpProcessor::presetState()
{
    applyDeviceControls();
    syncMeasurementParams();
    auto tree = parameters.copyState();
    embedCabIrs(tree);
    writeProductInfo(tree);
    return tree;
}

void AmpProcessor::writeProductInfo(juce::ValueTree& tree) const
{
    tree.setProperty(kProduct, juce::String(product->projectId), nullptr);
    tree.setProperty(kChain, product->isBass() ? "bass" : "guitar", nullptr);
}

void AmpProcessor::removeProductInfo(juce::ValueTree& tree)
{
    tree.removeProperty(kProduct, nullptr);
    tree.removeProperty(kChain, nullptr);
}

void AmpProcessor::embedCabIrs(juce::ValueTree& root) const
{
    juce::StringArray keys;
    forEachState(root,
                 [&keys](const juce::ValueTree& state)
                 {
                     const auto user = state.getProperty(kUser).toString();
                     if (user.isNotEmpty())
                         keys.addIfNotAlreadyThere(user);
                 });
    if (auto embedded = impulses.toValueTree(keys); embedded.isValid())
        root.appendChild(embedded, nullptr);
}

void AmpProcessor::restoreEmbeddedIrs(juce::ValueTree& root)
{
    // The bank refuses what passes its file or total size; the state then names a missing impulse.
    for (int i = root.getNumChildren() - 1; i >= 0; --i)
        if (root.getChild(i).hasType(kEmbedded))
        {
            impulses.addFromValueTree(root.getChild(i));
            root.removeChild(i, nullptr);
        }
}

void AmpProcessor::migrateLegacyTrim(juce::ValueTree& tree) const
{
    if (product->legacyTrimProperty == nullptr || ! tree.isValid())
        return;
    const juce::Identifier legacy{product->legacyTrimProperty};
    if (tree.hasType(kStateType) && tree.hasProperty(legacy))
    {
        const int offset = -static_cast<int>(tree.getProperty(legacy));
        const struct
        {
            const char* id;
            double low, high;
        } shifted[] = {{"in_trim", -24.0, 24.0}, {"gate_threshold", -80.0, -10.0}};
        for (const auto& s : shifted)
            if (auto param = paramChild(tree, s.id); param.isValid())
            {
                const double value = static_cast<double>(param.getProperty(kParamValue)) + offset;
                param.setProperty(kParamValue, std::clamp(value, s.low, s.high), nullptr);
            }
        tree.removeProperty(legacy, nullptr);
    }
    for (auto child : tree)
        migrateLegacyTrim(child);
}

void AmpProcessor::migrateCabOpening(juce::ValueTree& tree)
{
    if (! tree.isValid())
        return;
    if (tree.hasType(kStateType))
    {
        const int e = tree.hasProperty(kCabOpening)
                          ? static_cast<int>(tree.getProperty(kCabOpening))
                          : params::indexOfChoice(device::builtInIrNames(), kLegacyOpeningName);
        if (e >= 0 && e < static_cast<int>(device::builtInIrCount) && e != kOpeningIndex)
        {
            if (auto param = paramChild(tree, "cab_ir");
                param.isValid() && juce::roundToInt(static_cast<double>(param.getProperty(kParamValue))) == e)
                param.setProperty(kParamValue, kOpeningIndex, nullptr);
            if (product->createMissingFiles != nullptr)
            {
                const auto oldFile = juce::String(device::builtInIrs[static_cast<std::size_t>(e)].file);
                const auto oldName = oldFile.upToLastOccurrenceOf(".", false, false);
                const auto newName = juce::String(kOpeningFile).upToLastOccurrenceOf(".", false, false);
                if (tree.getProperty(kName).toString() == oldName)
                {
                    const auto ref = builtInIrFor(*product, kOpeningIndex);
                    if (ref.data != nullptr)
                        if (const auto key = impulses.add(juce::MemoryBlock(ref.data, ref.size)); key.isNotEmpty())
                        {
                            const auto from = tree.getProperty(kFrom).toString().replace(oldFile, kOpeningFile);
                            tree.setProperty(kUser, key, nullptr);
                            tree.setProperty(kName, newName, nullptr);
                            tree.setProperty(kFrom, from, nullptr);
                        }
                    for (auto child : tree)
                        for (auto grandchild : child)
                            if (grandchild.getProperty(kCabinet).toString() == oldName)
                                grandchild.setProperty(kCabinet, newName, nullptr);
                }
            }
        }
        tree.setProperty(kCabOpening, kOpeningIndex, nullptr);
    }
    for (auto child : tree)
        migrateCabOpening(child);
}

juce::MemoryBlock AmpProcessor::buildState()
{
    auto tree = workspace.toTree();
    writeSwitchFractions(tree.getChildWithName(kLive).getChild(0), parameters);
    embedCabIrs(tree);
    writeProductInfo(tree);
    tree.setProperty(kInput, params::inputKeys[std::clamp(getInputRouting(), 0, params::inputKeys.size() - 1)],
                     nullptr);
    juce::MemoryBlock blob;
    if (const auto xml = tree.createXml())
        copyXmlToBinary(*xml, blob);
    return blob;
}

void AmpProcessor::refreshStateCache(bool force)
{
    if (stateRestores.load() > 0)
        return;
    refreshCalls = std::min(refreshCalls + 1, kRefreshEvery);
    const int slots = workspace.getSlotCount();
    bool changed = workspace.getActiveSlot() != refreshedActiveSlot || static_cast<int>(refreshedSlots.size()) != slots;
    for (int i = 0; i < slots && ! changed; ++i)
        changed = workspace.getSlotState(i) != refreshedSlots[static_cast<std::size_t>(i)]; // the same shared tree
    if (! force && ((! stateChanged.load() && ! changed) || refreshCalls < kRefreshEvery))
        return;

    // Cleared first, so a change made while the blob is built asks for the next one.
    stateChanged.store(false);
    auto blob = buildState();
    refreshCalls = 0;
    refreshedActiveSlot = workspace.getActiveSlot();
    refreshedSlots.clear();
    for (int i = 0; i < slots; ++i)
        refreshedSlots.push_back(workspace.getSlotState(i));
    const juce::ScopedLock hold(stateLock);
    cachedState = std::move(blob);
}

void AmpProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const auto refresh = [this]
    {
        if (stateRestores.load() <= 0)
        {
            applyDeviceControls();
            syncMeasurementParams();
            refreshStateCache(true);
        }
    };
    // Built where the tree lives, so a save from any thread carries what the parameters hold now.
    // A message thread that does not answer leaves the blob of the last refresh.
    if (runsOnMessageThread())
        refresh();
    else
        MessageThreadCall::run(refresh, false);
    const juce::ScopedLock hold(stateLock);
    destData = cachedState;
}

void AmpProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    takeState(data, sizeInBytes);
}

bool AmpProcessor::takeState(const void* data, int sizeInBytes)
{
    hostStateReceived = true;
    const auto xml = readStateXml(data, sizeInBytes);
    if (xml == nullptr)
        return false;
    auto tree = juce::ValueTree::fromXml(*xml);
    const auto live = tree.getChildWithName(kLive);
    // The live state must be a parameter state: any other tree would rename the parameter tree.
    const bool accepted =
        (tree.hasType(kWorkspaceType) && live.getNumChildren() > 0 && live.getChild(0).hasType(kStateType)) ||
        tree.hasType(kStateType);
    if (! accepted || (tree.getProperty(kChain).toString() == "bass") != product->isBass())
        return false;
    if (const int routing = params::inputKeys.indexOf(tree.getProperty(kInput).toString()); routing >= 0)
        setInputRouting(routing);

    ++stateRestores;
    {
        // Until the restore has run, a save hands back exactly what came in.
        const juce::ScopedLock hold(stateLock);
        cachedState.replaceAll(data, static_cast<std::size_t>(sizeInBytes));
    }
    if (runsOnMessageThread())
    {
        restoreOnMessageThread(std::move(tree));
        return true;
    }
    // The caller waits, so the host reads the restored values as soon as this returns. When the
    // message thread does not answer in time the restore stays posted and runs once it does.
    const juce::WeakReference<AmpProcessor> self(this);
    // A loop that is shutting down takes nothing: a save then keeps handing back what came in.
    MessageThreadCall::run(
        [self, tree]
        {
            if (auto* p = self.get())
                p->restoreOnMessageThread(tree);
        },
        true);
    return true;
}

void AmpProcessor::startDrawnRenders(const juce::ValueTree& tree)
{
    // Only the trees the restore keeps: the live state and the stored slots.
    std::vector<juce::ValueTree> kept;
    if (tree.hasType(kStateType))
        kept.push_back(tree);
    else
    {
        kept.push_back(tree.getChildWithName(kLive).getChild(0));
        const int active = static_cast<int>(tree.getProperty("active", 0));
        for (const auto& snap : tree.getChildWithName(kSnaps))
        {
            const int i = static_cast<int>(snap.getProperty("i", -1));
            if (i >= 0 && i < workspace.getSlotCount() && i != active && snap.getNumChildren() > 0)
                kept.push_back(snap.getChild(0));
        }
    }
    juce::StringArray requested;
    for (const auto& node : kept)
        forEachState(node,
                     [&](const juce::ValueTree& state)
                     {
                         const auto text = state.getProperty(kFrom).toString();
                         const auto user = state.getProperty(kUser).toString();
                         if (requested.contains(text) || (user.isNotEmpty() && impulses.find(user) != nullptr))
                             return;
                         if (const auto cabinet = cabinetFromText(text))
                         {
                             requested.add(text);
                             requestDrawnOnce(*cabinet, text);
                         }
                     });
}

void AmpProcessor::applyLiveState(const juce::ValueTree& tree)
{
    // A stored slot of another type is no parameter state; the live state stays.
    if (! tree.hasType(kStateType))
        return;
    auto copy = tree.createCopy();
    replaceNonFiniteValues(copy, parameters);
    parameters.replaceState(copy);
    holdParametersAtTree(parameters);
    if (! restoringWorkspace)
        afterStateRestore();
}

void AmpProcessor::restoreOnMessageThread(juce::ValueTree t)
{
    if (workspace.isBusy())
    {
        // An operation is under way (this came from inside one): try again once it is over.
        juce::MessageManager::callAsync(
            [self = juce::WeakReference<AmpProcessor>(this), t]
            {
                if (auto* p = self.get())
                    p->restoreOnMessageThread(t);
            });
        return;
    }
    restoreEmbeddedIrs(t);
    removeProductInfo(t);
    replaceNonFiniteValues(t, parameters);
    migrateLegacyTrim(t);
    migrateCabOpening(t);
    if (product->defaultCabinet != nullptr)
        startDrawnRenders(t);
    else
        restoreCabIr(t);

    if (t.hasType(kWorkspaceType))
    {
        Workspace::BusyScope busy(workspace);
        workspace.abandonGestures();
        const auto snaps = t.getChildWithName(kSnaps);
        const int storedCount = t.hasProperty(kCount) ? static_cast<int>(t.getProperty(kCount))
                                : snaps.isValid()     ? snaps.getNumChildren()
                                                      : workspace.getSlotCount();
        restoringWorkspace = true;
        workspace.fromTree(t);
        restoringWorkspace = false;
        workspace.resetHistories();
        workspace.rebaseLive();
        if (workspace.onChanged)
            workspace.onChanged(Workspace::stateRestored);
        if (workspace.onHistoryChanged)
            workspace.onHistoryChanged();
        if (storedCount != workspace.getSlotCount() && workspace.onSlotCountChanged)
            workspace.onSlotCountChanged(storedCount, workspace.getSlotCount());
        workspace.markClean();
    }
    else
    {
        parameters.replaceState(t);
        holdParametersAtTree(parameters);
        workspace.clear();
    }
    // Once per restore, whatever the schema: the live state was applied without it above.
    afterStateRestore();

    t = {};
    reselectStep();
    --stateRestores;
    refreshStateCache(true);
}

void AmpProcessor::resetToDefaults()
{
    auto copy = stateCopy(true);
    const float plate = static_cast<float>(std::max(0, params::indexOfChoice(params::reverbTypes, "Plate")));
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;
        const auto id = ranged->getParameterID();
        auto child = paramChild(copy, id);
        if (! child.isValid())
            continue;
        float normalised = ranged->getDefaultValue();
        if (id == "preamp_device")
            normalised = ranged->convertTo0to1(static_cast<float>(devices.defaultIndex));
        else if (id == "stereo_mode")
            normalised = ranged->convertTo0to1(0.0f);
        else if (id == "reverb_type")
            normalised = ranged->convertTo0to1(plate);
        else if (id == "reverb_mix")
            normalised = ranged->convertTo0to1(30.0f);
        else if (id == "delay_mix")
            normalised = ranged->convertTo0to1(0.0f);
        child.setProperty(kParamValue, ranged->convertFrom0to1(normalised), nullptr);
    }
    if (! restoreDefaultCabinet(copy))
        restoreCabIr(copy);
    Workspace::BusyScope busy(workspace);
    if (! busy)
        return;
    workspace.finishGestures();
    workspace.storeSnapshot(workspace.getActiveSlot(), copy, "Reset to default");
}
} // namespace selvaneamp
