/*
 * Turns a rig description and its control positions into playing instructions: which models sit in
 * the two slots and at what mix, plus gains, filter settings, bands and impulses. loadRig starts
 * with clear, fills the tables, builds the curves and ends in resolveVariants. The control setters
 * change a position and rerun just the part that depends on it: variant choice, bands, an impulse
 * or the blend gains. Results leave through atomics and the convolvers. A model's key is its index
 * in models plus one, so 0 means no model.
 */
#include "capture/rigplayer/RigPlayer.h"

#include "capture/core/DefaultControlValue.h"
#include "capture/rigplayer/CurveLevels.h"
#include "capture/rigplayer/FirDesigner.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace vantrel::rigplayer
{
namespace
{
// Levels this close to 0 dB give exactly 1.0f, so rounding in a sum of decibels can't leave a gain
// of almost one.
constexpr double kUnityDb = 0.0005;
constexpr double kSilentDb = -120.0;
constexpr int kDesignPoints = 121;

float dbGain(double db)
{
    return std::abs(db) < kUnityDb ? 1.0f : static_cast<float>(std::pow(10.0, db / 20.0));
}
// Unlike dbGain this reaches true zero: -120 dB or lower counts as silence, while -20 dB gives
// 0.1.
double levelGain(double db)
{
    return db <= kSilentDb ? 0.0 : std::pow(10.0, db / 20.0);
}

// A missing key yields a reference to a static empty string, so settings can be compared without
// adding keys to the map.
const std::string& settingOf(const std::map<std::string, std::string>& map, const std::string& key)
{
    static const std::string empty;
    const auto it = map.find(key);
    return it != map.end() ? it->second : empty;
}
} // namespace

// Every slot pointer starts at the slot's own idle stage, so a slot has a stage to point at before
// any model is installed.
RigPlayer::RigPlayer()
{
    for (int s = 0; s < kSlots; ++s)
        slotStage[s].store(&idleStages[static_cast<std::size_t>(s)]);
    designGrid = logGrid(20.0, 20000.0, kDesignPoints);
    modelRates.clear();
}

RigPlayer::~RigPlayer()
{
    publishedTable.store(nullptr);
}

//==============================================================================================
void RigPlayer::clear()
{
    rigLoaded = false;
    lastPickedFile = -1;
    ++generation;
    slotKey[0] = slotKey[1] = 0;
    activatedModel[0] = activatedModel[1] = 0;
    slotWeight = 0.0;
    latencyChanged = false;
    failedSlot = 0;
    // The slots move to their idle stages first, so none still points at an entry's stage when
    // dropEntryStage runs on the entries.
    for (int s = 0; s < kSlots; ++s)
        slotStage[s].exchange(&idleStages[static_cast<std::size_t>(s)]);
    for (auto& e : entries)
        dropEntryStage(e);
    entries.clear();
    lastWanted.clear();
    lastCandidateFiles.clear();
    lastSwitchPositions.clear();
    preloadBudget = 0;
    allSettled = false;
    dirty = true;
    pendingActivation.store(kActivationBlocked);
    slotDelayRecord[0] = slotDelayRecord[1] = {};
    for (auto& s : idleStages)
        s.clear();
    models.clear();
    modelOfFile.clear();
    modelRates.clear();
    positions.clear();
    gainControl.clear();
    gainMax = 0;
    gainValue = 0.0;
    tonePositions.clear();
    blendPositions.clear();
    extraControls.clear();
    pick = {};
    slotFile[0] = slotFile[1] = -1;
    slotValue[0] = slotValue[1] = 0.0;
    slotInputDb[0] = slotInputDb[1] = 0.0;
    // Must be emptied before rebuildBands, applyStageGains and applyStageFilters run below. All
    // three work from stage and would otherwise publish the old rig again.
    stage = selvaneamp::device::RigStage{};
    loader = nullptr;
    delayTable = DelayTable();

    // Both curve groups go back to an identity set and bypassed impulses.
    for (int g = 0; g < 2; ++g)
    {
        bandLists[static_cast<std::size_t>(g)].clear();
        summedCurves[static_cast<std::size_t>(g)].clear();
        stageImpulses[static_cast<std::size_t>(g)].clear();
    }
    rebuildBands(0);
    rebuildBands(1);
    noPreImpulse.store(true);
    noPostImpulse.store(true);
    noBlendImpulse.store(true);
    blendOn.store(false);
    hasBlend = false;
    dryImpulse.clear();
    dryGainTarget.store(0.0f);
    wetGainTarget.store(1.0f);

    applyStageGains();
    applyStageFilters();
    variantGainTarget.store(1.0f);
    slotTrimTarget[0].store(1.0f);
    slotTrimTarget[1].store(1.0f);
    publishTarget(0, 0, 0.0);
    for (auto& w : slotDelayWord)
        w.store(0);
    // An install or cancel not yet taken belongs to the previous rig.
    for (auto& w : installWord)
        w.store(0);
    cancelRequest.store(0);
    flushRequest.store(true);
}

// Clears before it checks, so a rejected description leaves the player empty instead of on the
// previous rig.
bool RigPlayer::loadRig(const selvaneamp::device::RigStage& rigStage, Loader modelLoader, const std::string& rigId)
{
    clear();
    if (rigStage.kind != selvaneamp::device::RigStage::nam || rigStage.models.files.empty())
        return false;
    stage = rigStage;
    loader = std::move(modelLoader);
    applyStageGains();
    applyStageFilters();

    // Files that name the same model share one entry: files a, b, a give models a, b and
    // modelOfFile 0, 1, 0. modelOfFile keeps the file order, so a file number indexes it directly.
    for (const auto& f : stage.models.files)
    {
        auto it = std::find_if(models.begin(), models.end(), [&](const ModelRef& m) { return m.file == f.file; });
        if (it == models.end())
        {
            models.push_back({f.file, nullptr});
            it = models.end() - 1;
        }
        modelOfFile.push_back(static_cast<std::int32_t>(it - models.begin()));
    }

    positions = defaultPositions();
    // The first gain control with a positive sweep and at least one numeric label becomes the
    // continuous gain; later ones stay ordinary position controls. A default label that isn't a
    // number starts the gain at 0.
    for (const auto& c : stage.models.controls)
    {
        if (c.role != selvaneamp::device::RigControl::gain || c.sweep <= 0)
            continue;
        if (std::none_of(c.values.begin(), c.values.end(),
                         [](const std::string& v) { return nonNegativeValue(v) >= 0; }))
            continue;
        gainControl = c.name;
        gainMax = c.sweep;
        gainValue = static_cast<double>(std::max<long long>(0, nonNegativeValue(positions[c.name])));
        break;
    }
    // When no file fits the default positions, the controls in turn try to snap to a file that
    // exists. The first success ends the loop, because selectPosition has then replaced the whole
    // set with that file's settings.
    if (pickVariants(stage.models, gainControl, positions, gainValue, crossover, width).fileA < 0)
        for (const auto& c : stage.models.controls)
            if (selectPosition(positions, c.name, settingOf(positions, c.name)) >= 0)
                break;

    // Without an id a running number makes the key, so two unnamed loads in this player don't
    // share one.
    rigKey = ! rigId.empty() ? "rig:" + rigId : "load:" + std::to_string(++loadCounter);
    DelayTable table(stage.models);
    carryLagOffset(table, true);
    setDelayTable(std::move(table));
    modelRates.assign(models.size(), std::numeric_limits<double>::quiet_NaN());
    preloadBudget = configuredPreloadBudget;
    dirty = true;

    refreshModelDelays();
    rigLoaded = true;
    // Has to come before the rebuilds below, which read the tone and blend positions set here.
    restartCurves();
    if (prepared)
    {
        rebuildAlignment();
        rebuildStageIr(0);
        rebuildStageIr(1);
        rebuildBands(0);
        rebuildBands(1);
        rebuildMinimumPhaseFir();
    }
    resolveVariants();
    return true;
}

// Curves and blends start at their default, or at their reference position where no default is
// given.
void RigPlayer::restartCurves()
{
    tonePositions.clear();
    blendPositions.clear();
    for (const auto& c : controls())
        tonePositions[c.name] = ! c.defaultValue.empty() ? c.defaultValue : c.reference;
    for (const auto& b : stage.blends)
        blendPositions[b.name] = ! b.defaultValue.empty() ? b.defaultValue : b.reference;
}

// An extra control with the name of a tone curve takes that curve's place in the order; extras
// with new names follow at the end. The result is a copy, so changing it doesn't touch the rig.
std::vector<RigPlayer::Control> RigPlayer::controls() const
{
    std::vector<Control> result;
    for (const auto& c : stage.tone)
    {
        const auto extra = std::find_if(extraControls.begin(), extraControls.end(),
                                        [&](const Control& e) { return e.name == c.name; });
        result.push_back(extra != extraControls.end() ? *extra : c);
    }
    for (const auto& e : extraControls)
        if (std::none_of(stage.tone.begin(), stage.tone.end(), [&](const Control& c) { return c.name == e.name; }))
            result.push_back(e);
    return result;
}

std::vector<RigPlayer::Control> RigPlayer::effectiveCurves() const
{
    return controls();
}

// Looking up an unknown name adds it with an empty text, so the caller gets a reference in any
// case.
std::string& RigPlayer::positionText(const std::string& name)
{
    return tonePositions[name];
}

Positions RigPlayer::defaultPositions() const
{
    Positions result;
    for (const auto& c : stage.models.controls)
        result[c.name] = selvaneamp::params::defaultControlValue(c);
    return result;
}

int RigPlayer::findFile(const Positions& p) const
{
    return vantrel::rigplayer::findFile(stage.models, p);
}

std::string RigPlayer::nearestPosition(const selvaneamp::device::RigControl& control, double value) const
{
    return nearestNumberedLabel(control.values, value);
}

// Sets one control and makes p match a file that exists. An exact match is tried first; otherwise
// the closest file with the requested position wins. On success p becomes that file's full
// settings, so other controls may move too. On failure p is put back and -1 returned.
int RigPlayer::selectPosition(Positions& p, const std::string& name, const std::string& position) const
{
    const auto& files = stage.models.files;
    if (files.empty())
        return -1;
    const auto old = p.find(name);
    const std::optional<std::string> oldValue = old != p.end() ? std::optional<std::string>(old->second) : std::nullopt;
    p[name] = position;
    int winner = findFile(p);
    if (winner < 0)
    {
        const Positions defaults = defaultPositions();
        int bestScore = -1, bestSecond = -1;
        for (std::size_t i = 0; i < files.size(); ++i)
        {
            if (settingOf(files[i].settings, name) != position)
                continue;
            // A control that keeps its current position counts 4, one that falls back to its
            // default counts 1. With two other controls, a file that keeps one and misses the
            // other scores 4 and beats a file with both at their defaults, which scores 2.
            int score = 0, second = 0;
            for (const auto& c : stage.models.controls)
            {
                if (c.name == name)
                    continue;
                const std::string& setting = settingOf(files[i].settings, c.name);
                if (setting == settingOf(p, c.name))
                    score += 4;
                else if (setting == settingOf(defaults, c.name))
                    score += 1;
                if (setting == settingOf(defaults, c.name))
                    ++second;
            }
            // Equal scores go to the file with more settings at their defaults, then to the
            // earlier file, since both comparisons are strict.
            if (score > bestScore || (score == bestScore && second > bestSecond))
            {
                bestScore = score;
                bestSecond = second;
                winner = static_cast<int>(i);
            }
        }
    }
    if (winner >= 0)
    {
        p = files[static_cast<std::size_t>(winner)].settings;
        return winner;
    }
    // A name that wasn't in p before is erased again, not left with a text, so a failed try leaves
    // p equal to what it was.
    if (oldValue)
        p[name] = *oldValue;
    else
        p.erase(name);
    return -1;
}

// Names are looked up in a fixed order: gain control, model controls, tone curves, blends. The
// first usable hit decides, and the result tells whether the value was taken.
bool RigPlayer::setControlValue(const std::string& name, double value)
{
    if (! rigLoaded)
        return false;
    if (! gainControl.empty() && gainControl == name)
    {
        // The gain keeps its fraction, so pickVariants can be asked for a point between two files;
        // the sweeps further down are rounded to whole steps.
        gainValue = std::clamp(value, 0.0, static_cast<double>(gainMax));
        resolveVariants();
        return true;
    }
    for (const auto& c : stage.models.controls)
        if (c.name == name)
        {
            const std::string position = nearestPosition(c, value);
            return ! position.empty() && setControlPosition(name, position);
        }
    for (const auto& c : controls())
        if (c.name == name && c.sweep > 0)
        {
            // Steps are stored as text: with a sweep of 10, a value of 3.6 becomes "4" and 12
            // becomes "10".
            const double step = std::round(std::clamp(value, 0.0, static_cast<double>(c.sweep)));
            tonePositions[name] = std::to_string(static_cast<long long>(step));
            if (prepared)
                rebuildCurve(c);
            return true;
        }
    for (const auto& b : stage.blends)
        if (b.name == name && b.sweep > 0)
        {
            const double step = std::round(std::clamp(value, 0.0, static_cast<double>(b.sweep)));
            blendPositions[name] = std::to_string(static_cast<long long>(step));
            // Moving a blend changes two gains. The dry impulse doesn't depend on the position, so
            // it isn't designed again.
            updateBlendGains();
            return true;
        }
    return false;
}

bool RigPlayer::setControlPosition(const std::string& name, const std::string& position)
{
    if (! rigLoaded)
        return false;
    for (const auto& c : stage.models.controls)
        if (c.name == name)
        {
            // The gain is kept as a number, so its label is converted and passed to
            // setControlValue; a label that isn't a number is refused.
            if (c.name == gainControl)
            {
                const long long v = nonNegativeValue(position);
                return v >= 0 && setControlValue(name, static_cast<double>(v));
            }
            if (selectPosition(positions, name, position) < 0)
                return false;
            resolveVariants();
            return true;
        }
    for (const auto& c : controls())
        if (c.name == name)
        {
            // Without a sweep only listed positions are accepted. With one any text gets through,
            // and rebuildBands leaves out sweep bands whose text isn't a step number.
            if (c.sweep < 1 &&
                std::none_of(c.positions.begin(), c.positions.end(),
                             [&](const selvaneamp::device::TonePosition& p) { return p.value == position; }))
                return false;
            tonePositions[name] = position;
            if (prepared)
                rebuildCurve(c);
            return true;
        }
    for (const auto& b : stage.blends)
        if (b.name == name)
        {
            blendPositions[name] = position;
            updateBlendGains();
            return true;
        }
    return false;
}

void RigPlayer::rebuildCurve(const Control& c)
{
    // A corner curve moves the sweep bands that name it, in either group.
    if (isCornerCurve(c))
    {
        rebuildBands(0);
        rebuildBands(1);
        return;
    }
    const int group = placementGroup(c.placement);
    if (group < 0)
        return;
    const bool anySections =
        std::any_of(c.positions.begin(), c.positions.end(),
                    [](const selvaneamp::device::TonePosition& p) { return ! p.sections.empty(); });
    // Curves given purely as level tables are part of the group's impulse; those with sweeps or
    // filter sections are built as bands. Just the kind concerned is rebuilt.
    if (c.sweeps.empty() && ! anySections)
        rebuildStageIr(group);
    else
        rebuildBands(group);
}

// Stores the values without picking again; they take effect at the next variant pick, for example
// when the gain is set.
void RigPlayer::setVariantBlend(double newCrossover, double newWidth)
{
    crossover = newCrossover;
    width = newWidth;
}

void RigPlayer::setPickMode(int mode)
{
    pickMode = mode;
}

void RigPlayer::setInputTrimDb(double db)
{
    inputTrimDb = db;
    applyStageGains();
}

// The configured budget outlives a rig: clear zeroes the working copy and loadRig sets it again.
// Zero or less turns preloading off, as resolveVariants then skips rebuildPreloadSet.
void RigPlayer::setPreloadBudget(int budget)
{
    configuredPreloadBudget = std::max(0, budget);
    if (rigLoaded)
    {
        preloadBudget = configuredPreloadBudget;
        dirty = true;
    }
}

void RigPlayer::applyStageGains()
{
    const bool nam = stage.kind == selvaneamp::device::RigStage::nam;
    // The trim adds to the rig's input level in decibels: -6 dB with a trim of +2 dB makes -4 dB,
    // a gain of about 0.63. Other stage kinds get the trim alone.
    inputGainTarget.store(dbGain(nam ? stage.input_db + inputTrimDb : inputTrimDb), std::memory_order_relaxed);
    outputGainTarget.store(nam ? dbGain(stage.output_db) : 1.0f, std::memory_order_relaxed);
}

void RigPlayer::applyStageFilters()
{
    const bool nam = stage.kind == selvaneamp::device::RigStage::nam;
    const selvaneamp::device::RigFilter* filters[2]{&stage.high_pass, &stage.low_pass};
    for (int g = 0; g < 2; ++g)
    {
        const auto& f = *filters[g];
        // Accepted slopes are multiples of 6 from 6 to 48 dB per octave, giving orders 1 to 8; 24
        // gives order 4. Any other slope, a frequency of zero or less or an unknown placement
        // stores zeros, which means off.
        const bool usable = nam && f.hz > 0.0 && f.db_per_oct % 6 == 0 && f.db_per_oct >= 6 && f.db_per_oct <= 48;
        const int placement = f.placement == "pre" ? 1 : (f.placement == "post" ? 2 : 0);
        const bool on = usable && placement != 0;
        filterOrder[g].store(on ? f.db_per_oct / 6 : 0, std::memory_order_relaxed);
        filterHz[g].store(on ? f.hz : 0.0, std::memory_order_relaxed);
        filterPlacement[g].store(on ? placement : 0, std::memory_order_relaxed);
    }
    // Raised last with release order, so a reader that acquires the new version also sees the
    // settings stored before it.
    filterVersion.fetch_add(1, std::memory_order_release);
}

//==============================================================================================
void RigPlayer::publishTarget(std::uint64_t keyA, std::uint64_t keyB, double mix)
{
    // The mix goes first and the release store of the keys publishes it: a reader that acquires
    // the new keys gets a mix at least as new. A takes the low 32 bits and B the high ones, so
    // keys 3 and 5 become 0x0000000500000003 and change together in one store.
    targetMix.store(static_cast<float>(mix), std::memory_order_relaxed);
    targetModels.store((keyA & 0xffffffffu) | (keyB << 32), std::memory_order_release);
}

// Lists the models the gain can reach while the other controls stay at p, by probing pickVariants
// at the current gain, both ends, the candidate values and the midpoints between neighbours.
// Candidates at 2 and 6 add probes at 2, 6 and 4. A model wanted in both slots is listed once per
// slot.
std::vector<RigPlayer::WantedModel> RigPlayer::modelsNeeded(const Positions& p) const
{
    std::vector<WantedModel> wanted;
    auto want = [&](int file, int slot)
    {
        if (file < 0 || file >= static_cast<int>(modelOfFile.size()))
            return;
        const WantedModel w{static_cast<std::uint64_t>(modelOfFile[static_cast<std::size_t>(file)]) + 1, slot};
        if (std::find(wanted.begin(), wanted.end(), w) == wanted.end())
            wanted.push_back(w);
    };
    const VariantPick base = pickVariants(stage.models, gainControl, p, gainValue, crossover, width);
    std::vector<double> probes{gainValue, 0.0, static_cast<double>(gainMax)};
    for (std::size_t i = 0; i < base.candidates.size(); ++i)
    {
        probes.push_back(base.candidates[i].value);
        if (i + 1 < base.candidates.size())
            probes.push_back((base.candidates[i].value + base.candidates[i + 1].value) / 2.0);
    }
    for (double x : probes)
    {
        const VariantPick pk = pickVariants(stage.models, gainControl, p, x, crossover, width);
        const SlotChoice s = slotsOf(pk);
        want(s.fileA, 0);
        want(s.fileB, 1);
        if (pk.lower >= 0)
        {
            // The nearer candidate is the one resolveVariants plays alone in pick mode 1, so it is
            // listed even if slotsOf left it out.
            const int nearest = pk.candidates[static_cast<std::size_t>(pk.weight >= 0.5 ? pk.upper : pk.lower)].file;
            want(nearest, nearest == s.fileA ? 0 : 1);
        }
    }
    return wanted;
}

// Decides which models to hold ready. Those for the current positions go in whatever the budget
// says; what remains of it is filled with models for other switch combinations found in the files.
// The candidate files and switch positions are remembered so that resolveVariants can tell when
// the list is out of date.
void RigPlayer::rebuildPreloadSet()
{
    checkAllModelsReady();
    dirty = false;
    lastCandidateFiles.clear();
    for (const auto& c : pick.candidates)
        lastCandidateFiles.push_back(c.file);
    lastSwitchPositions = positions;
    lastSwitchPositions.erase(gainControl);

    std::vector<WantedModel> wanted = modelsNeeded(positions);
    std::vector<std::pair<int, Positions>> sets;
    for (const auto& f : stage.models.files)
    {
        Positions p = positions;
        int changes = 0;
        for (const auto& [key, value] : f.settings)
        {
            // Gain is left out because modelsNeeded covers its whole range, so files that differ
            // just in gain collapse into one set.
            if (key == gainControl)
                continue;
            if (settingOf(p, key) != value)
                ++changes;
            p[key] = value;
        }
        if (std::none_of(sets.begin(), sets.end(), [&](const auto& s) { return s.second == p; }))
            sets.emplace_back(changes, std::move(p));
    }
    // Combinations with the fewest changed controls come first and get the budget first; the
    // stable sort keeps file order among equals.
    std::stable_sort(sets.begin(), sets.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [changes, p] : sets)
    {
        std::vector<WantedModel> extra;
        for (const auto& w : modelsNeeded(p))
            if (std::find(wanted.begin(), wanted.end(), w) == wanted.end() &&
                std::find(extra.begin(), extra.end(), w) == extra.end())
                extra.push_back(w);
        // A combination is added whole or not at all. With a budget of 6 and 4 models wanted, one
        // that needs 3 more is skipped, yet a later one that needs 2 still fits.
        if (static_cast<int>(wanted.size() + extra.size()) <= preloadBudget)
            wanted.insert(wanted.end(), extra.begin(), extra.end());
    }
    lastWanted = wanted;

    std::vector<ModelEntry> rebuilt;
    std::vector<bool> taken(entries.size(), false);
    for (const auto& w : wanted)
    {
        // Known entries are carried over with their state, so a model already there doesn't start
        // again from entryWanted.
        const int i = findEntry(w.modelKey, w.slot);
        if (i >= 0)
        {
            taken[static_cast<std::size_t>(i)] = true;
            rebuilt.push_back(entries[static_cast<std::size_t>(i)]);
            rebuilt.back().wanted = true;
        }
        else
            rebuilt.push_back({w.modelKey, w.slot, true, false, entryWanted, nullptr});
    }
    // Entries no longer wanted move behind the wanted ones with their flag cleared, and
    // pruneModels then runs on the finished list.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (! taken[i])
        {
            rebuilt.push_back(entries[i]);
            rebuilt.back().wanted = false;
        }
    entries = std::move(rebuilt);
    pruneModels();
}

void RigPlayer::resolveVariants()
{
    applyStageGains();
    pick = pickVariants(stage.models, gainControl, positions, gainValue, crossover, width);
    if (pickMode == 1 && pick.lower >= 0)
    {
        const auto fileAt = [&](int index) { return pick.candidates[static_cast<std::size_t>(index)].file; };
        int chosen = pick.weight >= 0.5 ? pick.upper : pick.lower;
        // Near the middle the last file is kept, so small gain moves don't flip between two
        // models. At weight 0.55 the lower file stays if it was playing; at 0.62 the upper one is
        // taken regardless.
        if (std::abs(pick.weight - 0.5) < 0.1)
        {
            if (fileAt(pick.lower) == lastPickedFile)
                chosen = pick.lower;
            else if (fileAt(pick.upper) == lastPickedFile)
                chosen = pick.upper;
        }
        pick.lower = pick.upper = chosen;
        pick.fileA = pick.fileB = fileAt(chosen);
        pick.weight = 0.0;
        lastPickedFile = pick.fileA;
    }
    switchMode.store(pickMode == 1, std::memory_order_relaxed);

    if (preloadBudget > 0)
    {
        std::vector<int> files;
        for (const auto& c : pick.candidates)
            files.push_back(c.file);
        // The gain label is removed before comparing: moving the gain among the same candidates
        // needs no new list.
        Positions switches = positions;
        switches.erase(gainControl);
        if (dirty || files != lastCandidateFiles || switches != lastSwitchPositions)
            rebuildPreloadSet();
    }

    const SlotChoice s = slotsOf(pick);
    slotFile[0] = s.fileA;
    slotFile[1] = s.fileB;
    slotWeight = s.weightB;
    slotValue[0] = s.valueA;
    slotValue[1] = s.valueB;
    const auto& files = stage.models.files;
    for (int k = 0; k < kSlots; ++k)
        slotInputDb[k] = slotFile[k] >= 0 && slotFile[k] < static_cast<int>(files.size())
                             ? files[static_cast<std::size_t>(slotFile[k])].input_db
                             : 0.0;
    if (slotFile[0] < 0)
    {
        slotKey[0] = slotKey[1] = 0;
        slotWeight = 0.0;
        publishTarget(0, 0, 0.0);
        return;
    }
    for (int k = 0; k < kSlots; ++k)
        slotKey[k] =
            slotFile[k] >= 0 ? static_cast<std::uint64_t>(modelOfFile[static_cast<std::size_t>(slotFile[k])]) + 1 : 0;
    // In pick mode 1 a single model plays, so the slot without the weight is emptied: at a weight
    // of 1 slot 0 loses its key.
    if (pickMode == 1)
        slotKey[slotWeight >= 0.5 ? 0 : 1] = 0;
    slotWeight = std::clamp(slotWeight, 0.0, 1.0);
    // The trims and the variant gain are stored before publishTarget, whose release store makes
    // them visible to a reader that acquires the new keys.
    for (int k = 0; k < kSlots; ++k)
        slotTrimTarget[k].store(dbGain(slotInputDb[k]), std::memory_order_relaxed);
    variantGainTarget.store(dbGain(pick.overshoot), std::memory_order_relaxed);
    publishTarget(slotKey[0], slotKey[1], slotWeight);
    refreshModelDelays();
    // gainValue holds the exact gain, while positions gets the label of the file in slot 0.
    // findFile and selectPosition therefore compare against a label that a file really has.
    if (! gainControl.empty() && slotFile[0] >= 0)
        positions[gainControl] = settingOf(files[static_cast<std::size_t>(slotFile[0])].settings, gainControl);
}

//==============================================================================================
void RigPlayer::rebuildBands(int group)
{
    group &= 1;
    const std::vector<Control> curves = effectiveCurves();
    BandSet set;
    auto& list = bandLists[static_cast<std::size_t>(group)];
    list.clear();
    int dropped = 0;
    // Bands beyond kMaxBands are counted and left out, so the earlier curves win and bandLists
    // matches what is in the set.
    auto append = [&](const BiquadCoeffs& c)
    {
        if (set.count >= BandSet::kMaxBands)
        {
            ++dropped;
            return;
        }
        set.bands[static_cast<std::size_t>(set.count++)] = c;
        list.push_back(c);
    };
    const auto positionOf = [&](const std::string& name) -> const std::string*
    {
        const auto it = tonePositions.find(name);
        return it != tonePositions.end() ? &it->second : nullptr;
    };
    for (const auto& c : curves)
    {
        if (placementGroup(c.placement) != group)
            continue;
        const std::string text = positionText(c.name);
        if (c.sweeps.empty())
        {
            for (const auto& b : designFixedBands(c, text, sampleRate))
                append(b);
            continue;
        }
        if (stepIndex(text) < 0 || c.sweep <= 0)
            continue;
        const double w = sweepPosition(c, text);
        for (const auto& band : c.sweeps)
        {
            CornerResolution r;
            // The corner of such a band comes from the position of another curve. If that can't be
            // resolved, zeros are passed for frequency and Q, as for a band without a link.
            if (! band.hz_by.empty())
                r = resolveCorner(curves, band.hz_by, positionOf);
            append(r.ok ? designSweepBand(band, w, sampleRate, r.hz, r.q)
                        : designSweepBand(band, w, sampleRate, 0.0, 0.0));
        }
    }
    droppedBands = dropped;

    auto& g = bandGroups[static_cast<std::size_t>(group)];
    // A pool slot is written only while its flag is 0. The flag is set before the index is handed
    // over, because a reader could otherwise release the slot first and the late store would leave
    // it marked as used.
    for (int slot = 0; slot < 4; ++slot)
        if (g.inUse[static_cast<std::size_t>(slot)].load(std::memory_order_acquire) == 0)
        {
            g.pool[static_cast<std::size_t>(slot)] = set;
            g.inUse[static_cast<std::size_t>(slot)].store(1, std::memory_order_release);
            // An index that comes back from the exchange was not picked up by a reader, so its
            // slot is free again at once.
            const int old = g.pending.exchange(slot, std::memory_order_acq_rel);
            if (old >= 0)
                g.inUse[static_cast<std::size_t>(old)].store(0, std::memory_order_release);
            return;
        }
}

// Adds up the level curves of one group in decibels on the shared design grid, which multiplies
// their gains, and designs a single minimum-phase impulse from the sum. One convolver per group is
// then enough, however many curves there are.
void RigPlayer::rebuildStageIr(int group)
{
    group &= 1;
    std::vector<double> sum(designGrid.size(), 0.0);
    bool contributed = false;
    for (const auto& c : effectiveCurves())
    {
        if (placementGroup(c.placement) != group || ! isLevelCurve(c))
            continue;
        const std::vector<double> grid = c.points >= 1 ? logGrid(c.f_lo, c.f_hi, c.points) : std::vector<double>();
        const std::string text = positionText(c.name);
        std::vector<double> curve;
        // A swept curve is read at step over sweep, so step 3 of 10 is 0.3. Otherwise the position
        // with the same text is used, provided its table has as many levels as the grid has
        // points.
        if (c.sweep >= 1 && stepIndex(text) >= 0)
            curve = curveAt(c, grid, std::clamp(static_cast<double>(stepIndex(text)) / c.sweep, 0.0, 1.0));
        else
            for (const auto& p : c.positions)
                if (p.value == text && p.db.size() == grid.size())
                {
                    curve = holdBelow50Hz(trustClamp(p.db, trustRangeOf(c)), grid);
                    break;
                }
        if (curve.empty())
            continue;
        for (std::size_t i = 0; i < designGrid.size(); ++i)
            sum[i] += levelAt(curve, grid, designGrid[i]);
        // Tells a sum of curves that happens to be flat from no curve at all; in the second case
        // no impulse is designed and the convolver is bypassed.
        contributed = true;
    }
    summedCurves[static_cast<std::size_t>(group)] = contributed ? sum : std::vector<double>();
    auto& impulse = stageImpulses[static_cast<std::size_t>(group)];
    impulse = contributed ? designMinimumPhaseFir(sum, designGrid, sampleRate) : std::vector<float>();
    auto& bypass = group == 0 ? noPreImpulse : noPostImpulse;
    if (! impulse.empty() && prepared)
    {
        float* channel[1]{impulse.data()};
        (group == 0 ? preConvolver : postConvolver)
            .setImpulse(channel, 1, static_cast<int>(impulse.size()), sampleRate);
        bypass.store(false);
    }
    else
        bypass.store(true);
}

bool RigPlayer::preparePendingImpulses()
{
    bool staged = true;
    // preparePending stands left of && so that it runs for all three convolvers, even after one
    // has reported failure.
    for (auto* c : {&preConvolver, &postConvolver, &blendConvolver})
        staged = c->preparePending() && staged;
    return staged;
}

// Designs the impulse of the dry path from the first blend; further blends are not used here. A
// dry table whose length differs from its grid gives no impulse, and the convolver is bypassed
// while the blend itself stays on.
void RigPlayer::rebuildMinimumPhaseFir()
{
    dryImpulse.clear();
    if (! stage.blends.empty())
    {
        const auto& b = stage.blends.front();
        const std::vector<double> grid = b.points >= 1 ? logGrid(b.f_lo, b.f_hi, b.points) : std::vector<double>();
        std::vector<double> curve;
        if (! b.dry.empty() && b.dry.size() == grid.size())
            curve = holdBelow50Hz(trustClamp(b.dry, trustRangeOf(b)), grid);
        if (! curve.empty())
            dryImpulse = designMinimumPhaseFir(curve, grid, sampleRate);
    }
    if (! dryImpulse.empty() && prepared)
    {
        float* channel[1]{dryImpulse.data()};
        blendConvolver.setImpulse(channel, 1, static_cast<int>(dryImpulse.size()), sampleRate);
        noBlendImpulse.store(false);
    }
    else
        noBlendImpulse.store(true);
    // The gain targets are stored before blendOn, so they are in place when the blend is switched
    // on.
    updateBlendGains();
    hasBlend = ! stage.blends.empty();
    blendOn.store(hasBlend);
}

// Without a blend, or when the text matches no position, the result is dry 0 and wet 1, the wet
// signal alone. A negative polarity flips the sign of the dry gain and leaves the wet one as it
// is.
void RigPlayer::updateBlendGains()
{
    double dry = 0.0, wet = 1.0;
    if (! stage.blends.empty())
    {
        const auto& b = stage.blends.front();
        const double sign = b.polarity < 0 ? -1.0 : 1.0;
        const std::string text = blendPositions[b.name];
        auto gainsOf = [&](const selvaneamp::device::BlendPosition& p)
        { return std::pair<double, double>(blendDryGainAt(p, b.dry_level_db), levelGain(p.wet_db)); };
        const int index = stepIndex(text);
        if (b.sweep < 1 || index < 0)
        {
            for (const auto& p : b.positions)
                if (p.value == text)
                {
                    std::tie(dry, wet) = gainsOf(p);
                    dry *= sign;
                    break;
                }
        }
        else if (! b.positions.empty())
        {
            const double x = std::clamp(static_cast<double>(index) / b.sweep, 0.0, 1.0);
            const auto& ps = b.positions;
            if (x <= ps.front().norm || ps.size() == 1)
                std::tie(dry, wet) = gainsOf(ps.front());
            else if (x >= ps.back().norm)
                std::tie(dry, wet) = gainsOf(ps.back());
            else
            {
                // Finds the two positions around x, which needs them sorted by norm, and mixes
                // their linear gains. With norms 0, 0.5 and 1, step 3 of 10 gives x = 0.3 and f =
                // 0.6; wet gains of 1.0 and 0.5 then make 0.7.
                std::size_t k = 1;
                while (k < ps.size() - 1 && ps[k].norm < x)
                    ++k;
                const auto [d1, w1] = gainsOf(ps[k - 1]);
                const auto [d2, w2] = gainsOf(ps[k]);
                const double span = ps[k].norm - ps[k - 1].norm;
                // Two positions with the same norm would divide by zero, so the first of them is
                // used.
                const double f = span > 1e-12 ? (x - ps[k - 1].norm) / span : 0.0;
                dry = d1 + (d2 - d1) * f;
                wet = w1 + (w2 - w1) * f;
            }
            dry *= sign;
        }
    }
    // Limits both gains to a factor of 4, about 12 dB; the dry one may be negative because of the
    // polarity.
    dryGainTarget.store(static_cast<float>(std::clamp(dry, -4.0, 4.0)), std::memory_order_relaxed);
    wetGainTarget.store(static_cast<float>(std::clamp(wet, 0.0, 4.0)), std::memory_order_relaxed);
}
} // namespace vantrel::rigplayer
