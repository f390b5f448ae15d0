/*
 * Runs a captured device in the audio path. Selecting a pack on the message thread copies it,
 * loads its rig into the player and plans fits; audio blocks then pass through gain stages and the
 * player. Models load as jobs, and each result goes through installLoaded, which notes the file a
 * slot holds and refreshes the level gains. The threads meet in atomics such as the slot gains,
 * the input level and the missing flag. Queued results carry a slot generation and a weak token,
 * which tell whether their selection and the block still stand.
 */
#include "capture/core/CapturedBlock.h"

#include "capture/core/DefaultControlValue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <juce_events/juce_events.h>
#include <limits>

namespace selvaneamp::core
{
namespace
{
using vantrel::rigplayer::RigPlayer;

constexpr float kSilenceDb = -100.0f;
constexpr int kControlCount = 6;

// Equal within float rounding: the plain gain stage is skipped at unity.
bool nearlyEqual(float a, float b)
{
    const float d = std::abs(a - b);
    return d <= std::numeric_limits<float>::min() || d <= std::ldexp(1.0f, -23) * std::max(std::abs(a), std::abs(b));
}

// A swept curve counts if it lists sweeps, or else unless its stated range runs backwards; a curve
// without a sweep counts if one of its positions has sections.
bool movesBands(const device::ToneCurve& curve)
{
    if (curve.sweep >= 1)
    {
        if (! curve.sweeps.empty())
            return true;
        const bool trusted = curve.lo_hz > 0.0 || curve.hi_hz > 0.0 || curve.lo_index != 0 || curve.hi_index != 0;
        // With lo_hz 800 and hi_hz 400 the range is inverted, so a curve of two or more levels
        // moves nothing. A range left at zero throughout is not trusted and therefore still
        // returns true.
        const bool inverted = curve.hi_index < curve.lo_index || (curve.hi_hz > 0.0 && curve.hi_hz <= curve.lo_hz);
        return ! (trusted && curve.levels >= 2 && inverted);
    }
    return std::any_of(curve.positions.begin(), curve.positions.end(),
                       [](const device::TonePosition& p) { return ! p.sections.empty(); });
}

juce::String fromUtf8(const std::string& s)
{
    return juce::String::fromUTF8(s.data(), static_cast<int>(s.size()));
}

// Reads pack members for the player, holding the pack.
RigPlayer::Loader loaderOf(std::shared_ptr<const CapturedBlock::Pack> pack)
{
    // The closure owns a share of the pack, so members stay readable after the selection has moved
    // on.
    return [pack](const std::string& member)
    {
        const auto block = device::DeviceLibrary::readMember(*pack, fromUtf8(member));
        RigPlayer::Bytes bytes(block.getSize());
        if (! bytes.empty())
            std::memcpy(bytes.data(), block.getData(), bytes.size());
        return bytes;
    };
}
} // namespace

// fits takes a weak reference to aliveToken, so the token must be built first; the member order in
// the class sees to that.
CapturedBlock::CapturedBlock() : aliveToken(std::make_shared<int>(0)), fits(*this, aliveToken)
{
}

CapturedBlock::~CapturedBlock()
{
    // Queued hand-overs and fit replies must find the token gone before anything else goes.
    aliveToken.reset();
}

juce::String CapturedBlock::keyOf(const Pack& p)
{
    return p.name.isNotEmpty() ? p.name : p.rigName;
}

// A mix outside 0 to 1 is held at the nearer slot. With mix 0.25, gainA 1 and gainB 2 the result
// is 0.75 + 0.5 = 1.25.
float CapturedBlock::slotLevel(float mix, float gainA, float gainB)
{
    if (mix <= 0.0f)
        return gainA;
    if (mix >= 1.0f)
        return gainB;
    return (1.0f - mix) * gainA + mix * gainB;
}

// A missing device id takes precedence over the index: the block is then emptied and muted,
// whatever devices holds.
void CapturedBlock::select(int index)
{
    selectedIndex = index;
    if (missingDeviceId.isNotEmpty())
    {
        // With wasMissing false, a model load that finishes later does not lift the mute set
        // below.
        wasMissing = false;
        clearSelection();
        missing.store(true);
        return;
    }
    // Remembers a mute left by a missing device. The missing flag itself stays set until a load
    // result is installed, so the block remains silent while the new rig loads.
    wasMissing = missing.load();
    if (devices.isEmpty())
    {
        wasMissing = false;
        missing.store(false);
        clearSelection();
        return;
    }

    // An index out of range falls back to the first pack, which exists because the empty list was
    // handled above.
    const Pack& entry = devices.getReference(juce::isPositiveAndBelow(index, devices.size()) ? index : 0);
    selectedKey = keyOf(entry);
    // The loader and the fits share this copy, so later changes to devices do not reach them.
    auto copy = std::make_shared<const Pack>(entry);

    player.clear();
    const auto& chain = copy->rig.chain;
    const auto stage = std::find_if(chain.begin(), chain.end(),
                                    [](const device::RigStage& s) { return s.kind == device::RigStage::nam; });
    if (stage != chain.end() && ! stage->models.files.empty())
        player.loadRig(*stage, loaderOf(copy), copy->rig.rig_id);

    resetSlots();
    player.setVariantBlend(0.5, smooth ? 1.0 : 0.0);
    if (player.rigLoaded)
        player.resolveVariants();

    // pack has to be set before planFits, which reads it through selectedPack. Advancing the
    // generation makes the planner drop fit replies still on their way for the previous device.
    pack = std::move(copy);
    ++fits.generation;
    fits.planFits();
    if (universalEq)
        reapplyControls();
    lastGain = -1.0f;
    lastControlValues.fill(-1.0f);
    lastSelectorPositions = {-1, -1};
    updateNativeTone();
}

// Leaves the missing flag to select, which sets it differently for each case. The fit queue is
// emptied here because planFits does not run on this path.
void CapturedBlock::clearSelection()
{
    selectedKey = {};
    pack.reset();
    ++fits.generation;
    fits.fitQueue.clear();
    player.clear();
    resetSlots();
    updateNativeTone();
}

// A non-empty id puts the block in the missing state, and repeating the same id and index does
// nothing. An empty id just forgets the old one: the block keeps its present state until select is
// called.
void CapturedBlock::selectById(const juce::String& id, int index)
{
    if (id.isNotEmpty())
    {
        if (id != missingDeviceId || index != selectedIndex)
        {
            missingDeviceId = id;
            select(index);
        }
        return;
    }
    if (missingDeviceId.isNotEmpty())
    {
        missingDeviceId = {};
        selectedIndex = -1;
    }
}

int CapturedBlock::indexOfDevice(const juce::String& key) const
{
    for (int i = 0; i < devices.size(); ++i)
        if (keyOf(devices.getReference(i)) == key)
            return i;
    return -1;
}

// Keys are searched through the whole list before rig ids, so a pack whose key matches wins over
// an earlier pack that matches by rigId.
int CapturedBlock::findDevice(const juce::String& key) const
{
    if (const int i = indexOfDevice(key); i >= 0)
        return i;
    for (int i = 0; i < devices.size(); ++i)
        if (devices.getReference(i).rigId.isNotEmpty() && devices.getReference(i).rigId == key)
            return i;
    return -1;
}

// Leaves out gain controls and controls with fewer than two values, so positions in the result do
// not line up with the rig's control indexes.
juce::Array<CapturedBlock::Selector> CapturedBlock::selectorChoices() const
{
    juce::Array<Selector> result;
    if (! player.rigLoaded)
        return result;
    for (const auto& control : player.stage.models.controls)
    {
        if (control.role == device::RigControl::gain || control.values.size() < 2)
            continue;
        Selector s;
        s.name = fromUtf8(control.name);
        for (const auto& v : control.values)
            s.positions.add(fromUtf8(v));
        const auto wanted = params::defaultControlValue(control);
        const auto found = std::find(control.values.begin(), control.values.end(), wanted);
        s.current = found == control.values.end() ? 0 : static_cast<int>(found - control.values.begin());
        result.add(s);
    }
    return result;
}

juce::String CapturedBlock::positionNameAt(int curve, float x) const
{
    const auto curves = player.controls();
    if (! juce::isPositiveAndBelow(curve, static_cast<int>(curves.size())))
        return {};
    const auto& c = curves[static_cast<std::size_t>(curve)];
    if (c.sweep > 0 || c.positions.empty())
        return {};
    // With five positions last is 4, so x = 0.6 gives 2.4 and rounds to index 2. The clamp covers
    // x outside 0 to 1.
    const int last = static_cast<int>(c.positions.size()) - 1;
    const int index = std::clamp(static_cast<int>(std::lround(x * last)), 0, last);
    return fromUtf8(c.positions[static_cast<std::size_t>(index)].value);
}

void CapturedBlock::updateNativeTone()
{
    const auto curves = player.controls();
    hasNativeTone = std::any_of(curves.begin(), curves.end(), movesBands);
}

// Advancing the generation keeps loads started before this point from naming a slot afterwards.
// Gains return to unity until refreshSlotGains finds a matching file.
void CapturedBlock::resetSlots()
{
    ++slotGeneration;
    for (auto& name : slotModelName)
        name.clear();
    for (auto& gain : slotGain)
        gain.store(1.0f);
}

// Keys in activatedModel are one-based indexes into player.models, so a key outside 1 to its size
// names nothing and the slot keeps its recorded name.
void CapturedBlock::refreshSlotGains()
{
    if (! player.rigLoaded)
        return;
    // Variant preloads reach a slot by activation, not through a slot load's hand-over.
    for (int s = 0; s < RigPlayer::kSlots; ++s)
        if (const auto key = player.activatedModel[s]; key >= 1 && key <= player.models.size())
            slotModelName[static_cast<std::size_t>(s)] = player.models[static_cast<std::size_t>(key - 1)].file;
    const auto& files = player.stage.models.files;
    for (int s = 0; s < RigPlayer::kSlots; ++s)
    {
        const int file = player.slotFile[s];
        if (! juce::isPositiveAndBelow(file, static_cast<int>(files.size())))
            continue;
        const auto& entry = files[static_cast<std::size_t>(file)];
        // The gain changes once the recorded name agrees with the file the player assigns to the
        // slot; until then the previous gain stays. An output_db of -6 gives 10^(-0.3), about 0.5.
        if (entry.file == slotModelName[static_cast<std::size_t>(s)])
            slotGain[static_cast<std::size_t>(s)].store(static_cast<float>(std::pow(10.0, entry.output_db / 20.0)));
    }
}

void CapturedBlock::reapplyControls()
{
    for (const auto& curve : player.controls())
        player.setControlPosition(curve.name, curve.reference);
}

void CapturedBlock::installLoaded(RigPlayer::Loaded&& loaded, int loadSlotGeneration)
{
    // Worked out before loaded is moved from. A result older than the last resetSlots, a preload
    // or a result without a model must not name the slot, or refreshSlotGains could match the
    // wrong file.
    const bool names = loadSlotGeneration == slotGeneration && ! loaded.job.preload && loaded.model != nullptr;
    const auto slot = static_cast<std::size_t>(loaded.job.slot & 1);
    const std::string name = loaded.job.fileName;
    player.installLoaded(std::move(loaded));
    if (names)
        slotModelName[slot] = name;
    refreshSlotGains();
}

bool CapturedBlock::startLoadJob(juce::ThreadPool& pool)
{
    auto job = player.nextLoadJob();
    if (! job)
        return false;
    // The job sits in a shared_ptr because std::function needs a copyable closure. The slot
    // generation is taken now, so a selection made during the load shows up on return.
    pool.addJob(
        [this, token = std::weak_ptr<int>(aliveToken), shared = std::make_shared<RigPlayer::LoadJob>(std::move(*job)),
         loadSlotGeneration = slotGeneration]
        {
            auto loaded = std::make_shared<RigPlayer::Loaded>(RigPlayer::runLoadJob(std::move(*shared)));
            juce::MessageManager::callAsync(
                [this, token, loaded, loadSlotGeneration]
                {
                    // This check has to come before any use of the block, since the destructor
                    // drops the token.
                    if (! token.expired())
                        handOver(loaded, loadSlotGeneration);
                });
        });
    return true;
}

// Asks the player again after each install, so work that an install makes available runs as well.
// latencyChanged is called even when no job ran.
int CapturedBlock::runLoadJobs()
{
    int ran = 0;
    while (auto job = player.nextLoadJob())
    {
        installLoaded(RigPlayer::runLoadJob(std::move(*job)), slotGeneration);
        ++ran;
    }
    if (ran > 0 && wasMissing)
    {
        missing.store(false);
        wasMissing = false;
    }
    if (latencyChanged)
        latencyChanged();
    return ran;
}

void CapturedBlock::handOver(std::shared_ptr<RigPlayer::Loaded> loaded, int loadSlotGeneration)
{
    if (loaded == nullptr)
        return;
    installLoaded(std::move(*loaded), loadSlotGeneration);
    if (wasMissing)
    {
        missing.store(false);
        wasMissing = false;
    }
    if (latencyChanged)
        latencyChanged();
}

void CapturedBlock::process(juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& dry)
{
    const int n = buffer.getNumSamples();
    // processPiece shortens dry to the length of its piece, so the longest length seen is kept as
    // the capacity.
    dryCapacity = std::max(dryCapacity, dry.getNumSamples());
    if (n <= dryCapacity || dryCapacity == 0)
    {
        processPiece(buffer, dry);
        return;
    }

    // Growing the dry copy would allocate on the audio thread.
    const bool wasClear = buffer.hasBeenCleared();
    const int channels = buffer.getNumChannels();
    bool allCleared = true;
    // For 1200 samples and a capacity of 512 the pieces are 512, 512 and 176 long. Each is a view
    // on the caller's channels, so no audio is copied.
    for (int offset = 0; offset < n; offset += dryCapacity)
    {
        juce::AudioBuffer<float> piece(buffer.getArrayOfWritePointers(), channels, offset,
                                       std::min(dryCapacity, n - offset));
        // A new view does not know that the buffer was cleared, and fetching write pointers drops
        // the buffer's own mark, so the state read beforehand is passed on here.
        if (wasClear)
            piece.clear();
        processPiece(piece, dry);
        allCleared = allCleared && piece.hasBeenCleared();
    }
    if (allCleared)
        buffer.clear();
}

void CapturedBlock::processPiece(juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& dry)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    // The last argument lets dry reuse its memory when n fits, which avoids an allocation on the
    // audio thread.
    dry.setSize(1, n, false, false, true);
    // The dry signal is channel 0 before any gain is applied.
    if (buffer.hasBeenCleared() || channels == 0)
        dry.clear(0, 0, n);
    else
        dry.copyFrom(0, 0, buffer, 0, 0, n);

    const float plainTarget = gainTarget.load(std::memory_order_relaxed);
    // The applied gain is tested too; otherwise a return to unity would jump instead of ramping.
    if (! nearlyEqual(plainTarget, 1.0f) || ! nearlyEqual(gainApplied, 1.0f))
    {
        for (int c = 0; c < channels; ++c)
            buffer.applyGainRamp(c, 0, n, gainApplied, plainTarget);
        gainApplied = plainTarget;
    }

    const float db = inputDb.load(std::memory_order_relaxed);
    // The factor 0.05 is 1/20, so -6 dB gives about 0.5. At kSilenceDb or below the gain is
    // exactly zero.
    inputGain.setTargetValue(db <= kSilenceDb ? 0.0f : std::pow(10.0f, db * 0.05f));
    if (inputGain.isSmoothing())
    {
        for (int i = 0; i < n; ++i)
        {
            // One smoother step serves all channels of a sample; stepping inside the channel loop
            // would shorten the ramp and give the channels different gains.
            const float g = inputGain.getNextValue();
            for (int c = 0; c < channels; ++c)
                buffer.getWritePointer(c)[i] *= g;
        }
    }
    else if (inputGain.getCurrentValue() != 1.0f)
        buffer.applyGain(inputGain.getCurrentValue());
    inputGainShown.store(inputGain.getCurrentValue(), std::memory_order_relaxed);

    // The player takes the channel pointers as given; it never reseats them.
    player.process(const_cast<float**>(buffer.getArrayOfWritePointers()), channels, n);

    const float mix = player.mixPosition.load(std::memory_order_relaxed);
    const float gainA = slotGain[0].load(std::memory_order_relaxed);
    const float gainB = slotGain[1].load(std::memory_order_relaxed);
    const float slotTarget = slotLevel(mix, gainA, gainB);
    if (slotTarget != slotGainApplied && n > 0)
    {
        // Using i + 1 makes the last sample land on the target: going from 1.0 to 2.0 over four
        // samples gives 1.25, 1.5, 1.75 and 2.0.
        const float step = (slotTarget - slotGainApplied) / static_cast<float>(n);
        for (int c = 0; c < channels; ++c)
        {
            float* x = buffer.getWritePointer(c);
            for (int i = 0; i < n; ++i)
                x[i] *= slotGainApplied + step * static_cast<float>(i + 1);
        }
    }
    else if (slotTarget != 1.0f)
        buffer.applyGain(slotTarget);
    slotGainApplied = slotTarget;
    slotGainShown.store(slotGainApplied, std::memory_order_relaxed);

    // A change of the missing flag fades over one piece, and later muted pieces are cleared. The
    // player has already run by now, so it keeps processing while the block is silent.
    const float enableTarget = missing.load(std::memory_order_relaxed) ? 0.0f : 1.0f;
    if (enableTarget != enableGain)
    {
        buffer.applyGainRamp(0, n, enableGain, enableTarget);
        enableGain = enableTarget;
    }
    else if (enableTarget < 0.5f && ! buffer.hasBeenCleared())
        buffer.clear();

    // The scopes receive the input from before the gain stages beside the final output, mute
    // included.
    if (channels > 0)
    {
        scopeTap.write(dry.getReadPointer(0), buffer.getReadPointer(0), n);
        scopeHistory.push(dry.getReadPointer(0), buffer.getReadPointer(0), n);
    }
}

std::vector<std::string> CapturedBlock::modelNames() const
{
    std::vector<std::string> names;
    for (const auto& m : player.models)
        if (! m.file.empty())
            names.push_back(m.file);
    return names;
}

float CapturedBlock::fitTrimDb(const std::string&) const
{
    // Tones reach the model at the level the rig's stage feeds it.
    return static_cast<float>(player.stage.input_db);
}

void CapturedBlock::takeDelayTable(vantrel::rigplayer::DelayTable table)
{
    // Needs the table whole, so it has to run before the next line moves the table away.
    player.carryLagOffset(table, false);
    player.setDelayTable(std::move(table));
    if (player.rigLoaded)
        player.refreshModelDelays();
}
} // namespace selvaneamp::core
