/*
 * Loads model files for two playback slots, installs them, and keeps each model's delay, polarity
 * and allpass settings in step with the current delay table and sample rate. nextLoadJob turns a
 * pending request or a preload entry into a job, runLoadJob works from that job alone, and
 * installLoaded takes the result back, so at most one load is in flight. Both the direct and the
 * preload path end in switchSlot, which swaps the slot's stage pointer and then posts a packed
 * install word. Stages that have played and replaced alignment tables go to a graveyard until
 * retireGeneration moves past their stamp.
 */
#include "capture/rigplayer/RigPlayer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrel::rigplayer
{
namespace
{
// Limit on the lag offset in either direction. carryLagOffset resets a value beyond it to 0
// instead of clamping it.
constexpr std::int32_t kMaxLagOffset = 2048;
constexpr double kPi = 3.141592653589793;
// Marks an install word as present, so that even key 0 with no delay and no hold gives a nonzero
// word.
constexpr std::uint64_t kInstallValid = 1ull << 63;
// The hold has the 23 bits from 40 to 62 of the install word, just below the valid flag. A larger
// value would run into that flag.
constexpr std::int64_t kMaxHold = (1ll << 23) - 1;

// The upper bound of 128 also lets a slot delay fit the eight bits that postInstall gives it.
std::int32_t clampSlotDelay(std::int64_t d)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(d, 0, 128));
}
} // namespace

// Fills in neutral values by hand, because new[] on atomics need not initialize them. coeff holds
// two consecutive values per model, so model index 3 uses elements 6 and 7.
RigPlayer::AlignmentTable::AlignmentTable(std::size_t size)
    : capacity(size), delay(new std::atomic<std::int32_t>[size]), invert(new std::atomic<bool>[size]),
      coeff(new std::atomic<float>[2 * size])
{
    for (std::size_t i = 0; i < size; ++i)
    {
        delay[i].store(0);
        invert[i].store(false);
        coeff[2 * i].store(1.0f);
        coeff[2 * i + 1].store(1.0f);
    }
}

//==============================================================================================
bool RigPlayer::cancelInvalidRequest(std::uint64_t request)
{
    if (request >= 2 && request / 2 <= models.size())
        return false;
    pendingActivation.store(0);
    // Stored as slot + 1, leaving 0 free to differ from both slots.
    failedSlot = static_cast<std::int32_t>(request & 1) + 1;
    // One bit per slot, OR-ed in so that a cancel already waiting for the other slot is kept.
    cancelRequest.fetch_or(1 << (request & 1));
    return true;
}

// Copies what the load needs into the job, so that running it does not read the player's members.
// The generation goes along to let installLoaded recognize a result that is out of date. modelKey
// must lie between 1 and models.size(), as it is not checked here.
RigPlayer::LoadJob RigPlayer::startLoadJob(std::uint32_t slot, std::uint64_t modelKey, bool preload)
{
    const auto& model = models[static_cast<std::size_t>(modelKey - 1)];
    LoadJob job{slot, modelKey, model.file, model.bytes, loader, sampleRate, blockSize, channels, generation, preload};
    loadInFlight = true;
    return job;
}

std::optional<RigPlayer::LoadJob> RigPlayer::nextLoadJob()
{
    if (loadInFlight || ! rigLoaded)
        return std::nullopt;
    // With a preload budget, requests are served through the entries list. Without one, a model is
    // loaded when it is requested.
    if (preloadBudget > 0)
        return nextPreloadJob();
    const std::uint64_t p = pendingRequest();
    if (p == 0)
        return std::nullopt;
    if (cancelInvalidRequest(p))
        return std::nullopt;
    return startLoadJob(static_cast<std::uint32_t>(p & 1), p / 2, false);
}

// Picks the next model to preload, with a pending request ahead of the wanted entries. The chosen
// entry is set to entryLoading, which protects it from pruneModels and is the state
// installPreloaded insists on.
std::optional<RigPlayer::LoadJob> RigPlayer::nextPreloadJob()
{
    // A request whose model is already loaded is switched in here and needs no job. This must come
    // before the request is read again below.
    activatePendingModel();
    if (! prepared)
        return std::nullopt;
    checkAllModelsReady();
    int chosen = -1;
    const std::uint64_t p = pendingRequest();
    if (p != 0)
    {
        if (cancelInvalidRequest(p))
            return std::nullopt;
        const std::uint64_t key = p / 2;
        int i = findEntry(key, static_cast<int>(p & 1));
        if (i < 0)
        {
            // An entry made just for a request is not marked wanted, so pruneModels drops it once
            // it is neither loading nor playing.
            entries.push_back({key, static_cast<std::int32_t>(p & 1), false, false, entryWanted, nullptr});
            i = static_cast<int>(entries.size()) - 1;
        }
        const auto state = entries[static_cast<std::size_t>(i)].state;
        // A request also retries a model whose bytes were missing earlier. The sweep below takes
        // entryWanted alone, so it does not keep refetching such files.
        if (state == entryWanted || state == entryNoBytes)
            chosen = i;
    }
    if (chosen < 0 && ! (allSettled && ! keepPreloading))
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].wanted && entries[i].state == entryWanted)
            {
                chosen = static_cast<int>(i);
                break;
            }
    if (chosen < 0)
        return std::nullopt;
    auto& e = entries[static_cast<std::size_t>(chosen)];
    e.state = entryLoading;
    return startLoadJob(static_cast<std::uint32_t>(e.slot), e.modelKey, true);
}

RigPlayer::Loaded RigPlayer::runLoadJob(LoadJob job)
{
    Loaded result;
    result.bytes = job.bytes;
    // The loader is called just when the model has no cached bytes. fetched tells installLoaded
    // that these bytes are new.
    if (result.bytes == nullptr && job.loader)
    {
        result.bytes = std::make_shared<const Bytes>(job.loader(job.fileName));
        result.fetched = true;
    }
    // Missing or empty bytes leave the model null, which the install step treats as a failure.
    if (result.bytes != nullptr && ! result.bytes->empty())
        result.model = nam::prepareModel(result.bytes, job.sampleRate, job.maxBlock, 0.0f, job.channels, true);
    result.job = std::move(job);
    return result;
}

void RigPlayer::installLoaded(Loaded&& loaded)
{
    // Cleared before the early return, since a discarded result must still let the next load
    // start.
    loadInFlight = false;
    // A result begun under another generation may refer to a different model list, so its key
    // cannot be used.
    if (loaded.job.generation != generation || ! rigLoaded)
        return;
    const std::uint64_t key = loaded.job.modelKey;
    // Keeps fetched bytes for later loads of the same model, even if building the model from them
    // failed. Bytes that are already cached are not replaced.
    if (loaded.fetched && loaded.bytes != nullptr && ! loaded.bytes->empty() && key >= 1 && key <= models.size() &&
        models[static_cast<std::size_t>(key - 1)].bytes == nullptr)
    {
        models[static_cast<std::size_t>(key - 1)].bytes = loaded.bytes;
        ++fetchCount;
    }
    if (loaded.job.preload)
    {
        installPreloaded(std::move(loaded));
        return;
    }
    const int slot = static_cast<int>(loaded.job.slot & 1);
    nam::NamStage* target = idleStage(slot);
    if (loaded.model != nullptr && target->adopt(std::move(loaded.model)))
        switchSlot(static_cast<std::uint32_t>(slot), target, key);
    else
        markFailed(slot);
}

// Clears the pending request if it is for this slot, as the same load would otherwise be tried
// again. A request for the other slot stays.
void RigPlayer::markFailed(int slot)
{
    const std::uint64_t p = pendingRequest();
    if (p != 0 && static_cast<int>(p & 1) == slot)
        pendingActivation.store(0);
    failedSlot = slot + 1;
    cancelRequest.fetch_or(1 << slot);
}

void RigPlayer::installPreloaded(Loaded&& loaded)
{
    const int i = findEntry(loaded.job.modelKey, static_cast<int>(loaded.job.slot));
    if (i < 0 || entries[static_cast<std::size_t>(i)].state != entryLoading)
        return;
    auto& e = entries[static_cast<std::size_t>(i)];
    if (loaded.model != nullptr)
    {
        auto fresh = std::make_unique<nam::NamStage>();
        // Preparing comes before adopt, so that the stage has its rate, block size and channels
        // when it receives the model.
        if (prepared)
            fresh->prepare(sampleRate, blockSize, channels);
        if (fresh->adopt(std::move(loaded.model)))
        {
            // The entry holds a plain pointer, while variantStages owns the stage. dropEntryStage
            // relies on this split.
            e.stage = fresh.get();
            variantStages.push_back(std::move(fresh));
            e.state = entryReady;
        }
        else
            e.state = entryFailed;
    }
    else
        e.state = loaded.bytes != nullptr && ! loaded.bytes->empty() ? entryFailed : entryNoBytes;

    // The request may have changed during the load, so it is matched on both key and slot before
    // the result is used to switch or fail.
    const std::uint64_t p = pendingRequest();
    if (p != 0 && p / 2 == e.modelKey && static_cast<std::int32_t>(p & 1) == e.slot)
    {
        if (e.state == entryReady)
            activateModel(i);
        else
            markFailed(e.slot);
    }
    // Replaces the entries vector, as does activateModel above, so the reference e must not be
    // used from here on.
    pruneModels();
    checkAllModelsReady();
}

int RigPlayer::findEntry(std::uint64_t key, int slot) const
{
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].modelKey == key && entries[i].slot == slot)
            return static_cast<int>(i);
    return -1;
}

// Serves the pending request from entries already finished: a ready one is activated, a failed one
// reported. An entry in another state leaves the request pending.
void RigPlayer::activatePendingModel()
{
    const std::uint64_t p = pendingRequest();
    if (preloadBudget <= 0 || ! rigLoaded || p < 2 || p / 2 > models.size())
        return;
    const int i = findEntry(p / 2, static_cast<int>(p & 1));
    if (i < 0)
        return;
    if (entries[static_cast<std::size_t>(i)].state == entryReady)
        activateModel(i);
    else if (entries[static_cast<std::size_t>(i)].state == entryFailed)
        markFailed(static_cast<int>(p & 1));
}

void RigPlayer::activateModel(int index)
{
    auto& e = entries[static_cast<std::size_t>(index)];
    if (e.stage == nullptr)
        return;
    // Without a receptive field, the hold in switchSlot has no history part to wait out, so the
    // stage is settled before it is switched in.
    if (e.stage->receptiveField() <= 0)
        e.stage->settle();
    // Must be set before the entry can be pruned, because it decides whether the stage is retired
    // or destroyed at once.
    e.wasActive = true;
    activatedModel[e.slot & 1] = e.modelKey;
    switchSlot(static_cast<std::uint32_t>(e.slot), e.stage, e.modelKey);
    pruneModels();
}

void RigPlayer::retireStage(std::unique_ptr<nam::NamStage> old)
{
    Retired r;
    r.stage = std::move(old);
    r.stamp = retireGeneration.load();
    graveyard.push_back(std::move(r));
}

// Releases the entry's stage. One that was never activated is destroyed when owned goes out of
// scope.
void RigPlayer::dropEntryStage(ModelEntry& e)
{
    if (e.stage == nullptr)
        return;
    const auto it = std::find_if(variantStages.begin(), variantStages.end(),
                                 [&](const std::unique_ptr<nam::NamStage>& s) { return s.get() == e.stage; });
    if (it != variantStages.end())
    {
        std::unique_ptr<nam::NamStage> owned = std::move(*it);
        variantStages.erase(it);
        // A stage that has played may still be in the audio thread's hands.
        if (e.wasActive)
            retireStage(std::move(owned));
    }
    e.stage = nullptr;
}

void RigPlayer::pruneModels()
{
    std::vector<ModelEntry> kept;
    for (auto& e : entries)
    {
        // A stage still in either slot is kept even if its entry is no longer wanted, and so is an
        // entry whose load is running, so that its result finds a home.
        const bool current = e.stage != nullptr && (e.stage == slotStage[0].load() || e.stage == slotStage[1].load());
        if (e.wanted || current || e.state == entryLoading)
            kept.push_back(e);
        else
            dropEntryStage(e);
    }
    entries = std::move(kept);
}

// Sets allSettled once each wanted entry is ready, failed or without bytes. Failures count as
// settled, but a list with no wanted entry does not.
void RigPlayer::checkAllModelsReady()
{
    if (allSettled || preloadBudget <= 0 || ! rigLoaded || entries.empty())
        return;
    bool anyWanted = false;
    for (const auto& e : entries)
        if (e.wanted)
        {
            anyWanted = true;
            if (e.state != entryReady && e.state != entryFailed && e.state != entryNoBytes)
                return;
        }
    allSettled = anyWanted;
}

// Something stamped 5 stays while the generation is 5 and is freed once it reads 6.
void RigPlayer::freeRetired()
{
    const std::uint64_t now = retireGeneration.load();
    std::vector<Retired> kept;
    for (auto& r : graveyard)
        if (r.stamp >= now)
            kept.push_back(std::move(r));
    graveyard = std::move(kept);
}

//==============================================================================================
void RigPlayer::postInstall(int slot, std::uint64_t key, std::int64_t hold, int delay)
{
    const std::uint64_t word = kInstallValid | (key & 0xffffffffu) |
                               (static_cast<std::uint64_t>(clampSlotDelay(delay)) << 32) |
                               (static_cast<std::uint64_t>(std::clamp<std::int64_t>(hold, 0, kMaxHold)) << 40);
    // Release order makes the stage pointer exchanged earlier in switchSlot visible to a reader
    // that acquires this word.
    installWord[slot & 1].store(word, std::memory_order_release);
}

void RigPlayer::switchSlot(std::uint32_t slot, nam::NamStage* next, std::uint64_t key)
{
    const int s = static_cast<int>(slot & 1);
    slotStage[s].exchange(next);
    // Recorded before delayOfModel runs, since with input lags that lookup reads the rate back
    // through rateOfModelNamed.
    if (key >= 1 && key <= modelRates.size())
        modelRates[static_cast<std::size_t>(key - 1)] = next->modelSampleRate();
    const std::int32_t d = delayOfModel(key, next);
    const std::uint64_t p = pendingRequest();
    if (p != 0 && static_cast<int>(p & 1) == s)
        pendingActivation.store(0);
    lastSwitch = {s, key, stageLatency(next), clampSlotDelay(d)};
    if (key >= 1 && key <= modelRates.size())
    {
        // The newly learned rate can change the alignment delays. With input lags it can also
        // change the delay of the other slot, so both are refreshed.
        rebuildAlignment();
        if (delayTable.fromInputLags)
            refreshModelDelays();
    }
    // The slot plays its new model once the model's history holds only real input.
    const double ratio = sampleRate / nam::rateConversion(sampleRate, next->modelSampleRate()).modelSampleRate;
    // The receptive field counts samples at the model's rate. A field of 4096 at 48000 with a host
    // at 96000 gives 8192 host samples, to which the stage's own latency is added unscaled.
    const std::int64_t hold =
        static_cast<std::int64_t>(std::ceil(std::max(0, next->receptiveField()) * ratio)) + next->latencySamples();
    postInstall(s, key, hold, d);
    latencyChanged = true;
}

// Several models may share a file name, so the one at index own is asked first. If its rate is
// still NaN, -1.0 is passed on as the unknown rate. Otherwise the first namesake with a known rate
// decides.
double RigPlayer::rateOfModelNamed(const std::string& name, int own) const
{
    if (own >= 0 && own < static_cast<int>(models.size()) && models[static_cast<std::size_t>(own)].file == name &&
        own < static_cast<int>(modelRates.size()))
        return nam::rateConversion(sampleRate, std::isnan(modelRates[static_cast<std::size_t>(own)])
                                                   ? -1.0
                                                   : modelRates[static_cast<std::size_t>(own)])
            .modelSampleRate;
    for (std::size_t i = 0; i < models.size() && i < modelRates.size(); ++i)
        if (models[i].file == name && ! std::isnan(modelRates[i]))
            return nam::rateConversion(sampleRate, modelRates[i]).modelSampleRate;
    return nam::rateConversion(sampleRate, -1.0).modelSampleRate;
}

// Gives the slot delay in host samples, rounded and limited to 0 to 128. Key 0 or one out of range
// is looked up under an empty name.
std::int32_t RigPlayer::delayOfModel(std::uint64_t key, const nam::NamStage* ofStage) const
{
    const double host = sampleRate;
    const double own =
        nam::rateConversion(host, ofStage != nullptr ? ofStage->modelSampleRate() : -1.0).modelSampleRate;
    const bool named = key >= 1 && key <= models.size();
    const std::string name = named ? models[static_cast<std::size_t>(key - 1)].file : std::string();
    const int index = named ? static_cast<int>(key - 1) : -1;
    std::int64_t result = 0;
    if (! delayTable.fromInputLags)
    {
        // Lags are scaled from the table's rate, or from the model's rate if the table has none. A
        // lag of 20 at 48000 becomes 40 on a 96000 host.
        double ratio = 1.0;
        if (delayTable.rate > 0.0)
            ratio = host > 0.0 ? host / delayTable.rate : 1.0;
        else if (host > 0.0 && own > 0.0)
            ratio = host / own;
        result = std::lround(delayTable.lagDelay(name) * ratio);
    }
    else
    {
        const double d =
            delayTable.inputLagDelay(name, host, [&](const std::string& m) { return rateOfModelNamed(m, index); });
        // Tested before rounding, because lround has no defined result for values too large for
        // its type.
        result = d >= 128.0 ? 128 : std::lround(d);
    }
    return clampSlotDelay(result);
}

void RigPlayer::refreshModelDelays()
{
    for (int s = 0; s < kSlots; ++s)
    {
        const int file = slotFile[s];
        const std::uint64_t key = file >= 0 && file < static_cast<int>(modelOfFile.size())
                                      ? static_cast<std::uint64_t>(modelOfFile[static_cast<std::size_t>(file)]) + 1
                                      : 0;
        // Record and word carry the same pair, with the delay in the low 32 bits and the key
        // above. Delay 12 for key 3 is 12 + (3 << 32).
        slotDelayRecord[s] = {clampSlotDelay(delayOfModel(key, slotStage[s].load())), key};
        slotDelayWord[s].store(static_cast<std::uint32_t>(slotDelayRecord[s].delay) | (key << 32),
                               std::memory_order_release);
    }
}

// Receptive field in host samples plus the stage's latency plus one block. A null stage or one
// without a receptive field counts as 0.
std::int64_t RigPlayer::stageLatency(const nam::NamStage* ofStage) const
{
    const int r = ofStage != nullptr ? ofStage->receptiveField() : 0;
    if (r <= 0)
        return 0;
    const double modelRate = nam::rateConversion(sampleRate, ofStage->modelSampleRate()).modelSampleRate;
    const double ratio = sampleRate > 0.0 && modelRate > 0.0 ? sampleRate / modelRate : 1.0;
    return static_cast<std::int64_t>(std::ceil(r * ratio)) + ofStage->latencySamples() + blockSize;
}

int RigPlayer::latencySamples() const
{
    // Both slots must hold a stage, as neither pointer is tested.
    return std::max(slotStage[0].load()->latencySamples(), slotStage[1].load()->latencySamples());
}

// The same delay as in delayOfModel, but neither rounded nor clamped, so that rebuildAlignment can
// tell when the limit of 128 would cut it.
double RigPlayer::rawDelayOf(const std::string& model) const
{
    if (delayTable.fromInputLags)
        return delayTable.inputLagDelay(model, sampleRate,
                                        [&](const std::string& m) { return rateOfModelNamed(m, -1); });
    const auto it = std::find_if(models.begin(), models.end(), [&](const ModelRef& m) { return m.file == model; });
    const std::size_t i = static_cast<std::size_t>(it - models.begin());
    const double own =
        nam::rateConversion(sampleRate, i < modelRates.size() && ! std::isnan(modelRates[i]) ? modelRates[i] : -1.0)
            .modelSampleRate;
    const double rate = delayTable.rate > 0.0 ? delayTable.rate : own;
    const double ratio = rate > 0.0 && sampleRate > 0.0 ? sampleRate / rate : 1.0;
    return delayTable.lagDelay(model) * ratio;
}

void RigPlayer::rebuildAlignment()
{
    const std::size_t count = models.size();
    std::unique_ptr<AlignmentTable> fresh;
    AlignmentTable* table = ownedTable.get();
    // A table that is large enough is updated in place through its atomics. A new one gets room
    // for at least 16 models, which spares a replacement for small growth.
    if (table == nullptr || table->capacity < count)
    {
        fresh = std::make_unique<AlignmentTable>(std::max<std::size_t>(count, 16));
        table = fresh.get();
    }
    allFit = true;
    for (std::size_t i = 0; i < count; ++i)
    {
        const double rate = i < modelRates.size() ? modelRates[i] : std::numeric_limits<double>::quiet_NaN();
        const double fallback = nam::rateConversion(sampleRate, std::isnan(rate) ? -1.0 : rate).modelSampleRate;
        const int d = delayTable.compensationSamples(models[i].file, sampleRate, fallback, lagOffset, commonLagOffset);
        // Clamping below would hide a delay out of range, so it is noted first. Before prepare the
        // limits are not applied to allFit.
        if (prepared && (d < 0 || d > maxAlignDelay))
            allFit = false;
        table->delay[i].store(std::clamp(d, 0, maxAlignDelay));
        const auto match = delayTable.matches.find(models[i].file);
        bool inverted = false;
        // An entry in matches decides the polarity even when it says not inverted. The inverted
        // map counts for models without a match.
        if (match != delayTable.matches.end())
            inverted = match->second.inverted != 0;
        else if (const auto inv = delayTable.inverted.find(models[i].file); inv != delayTable.inverted.end())
            inverted = inv->second;
        table->invert[i].store(inverted);
        for (int j = 0; j < 2; ++j)
        {
            float c = 1.0f;
            if (match != delayTable.matches.end())
            {
                const double f = match->second.allpassHz[j];
                // Staying under 0.49 of the rate keeps the tangent clear of its pole at half the
                // rate. Unusable frequencies leave the coefficient at 1.
                if (f > 0.0 && sampleRate > 0.0 && f < 0.49 * sampleRate)
                {
                    const double w = std::tan(f * kPi / sampleRate);
                    // First-order allpass coefficient for a corner at f. With f = 12000 at 48000
                    // the tangent is 1 and the coefficient 0.
                    c = static_cast<float>((w - 1.0) / (w + 1.0));
                }
            }
            table->coeff[2 * i + static_cast<std::size_t>(j)].store(c);
        }
    }
    rawFit = true;
    if (prepared)
        for (const auto& m : models)
            if (rawDelayOf(m.file) >= 128.5)
                rawFit = false;
    if (fresh != nullptr)
    {
        // The filled table is published before the old one is stamped and retired, because a
        // reader may still hold the old pointer.
        publishedTable.exchange(fresh.get());
        if (ownedTable != nullptr)
        {
            Retired r;
            r.table = std::move(ownedTable);
            r.stamp = retireGeneration.load();
            graveyard.push_back(std::move(r));
        }
        ownedTable = std::move(fresh);
    }
}

RigPlayer::AlignmentEntry RigPlayer::alignmentOf(std::uint64_t key) const
{
    AlignmentEntry e;
    const AlignmentTable* table = publishedTable.load();
    // Keys start at 1 and are checked against the capacity, not the number of models. An invalid
    // key or an absent table yields the default entry.
    if (table == nullptr || key < 1 || key > table->capacity)
        return e;
    e.delay = table->delay[key - 1].load();
    e.invert = table->invert[key - 1].load();
    e.coeff[0] = table->coeff[2 * (key - 1)].load();
    e.coeff[1] = table->coeff[2 * (key - 1) + 1].load();
    return e;
}

void RigPlayer::setDelayTable(DelayTable table)
{
    delayTable = std::move(table);
    rebuildAlignment();
    // The slots' own delays come from the same table.
    refreshModelDelays();
}

void RigPlayer::rememberLags(const DelayTable& table)
{
    rememberedRigKey = rigKey;
    rememberedReference = table.reference;
    rememberedRate = table.rate;
    rememberedDelays = table.delays;
}

// True if both tables name the same models and each lag kept its distance to the remembered
// reference. Lags of 10 and 14 turning into 7 and 11 qualify, as the gap stays 4. Equal sizes plus
// finding each old name rule out added or missing models.
bool RigPlayer::lagsShiftedUniformly(const DelayTable& table) const
{
    if (rememberedDelays.size() != table.delays.size() || ! rememberedDelays.count(rememberedReference) ||
        ! table.delays.count(rememberedReference))
        return false;
    const int oldRef = rememberedDelays.at(rememberedReference), newRef = table.delays.at(rememberedReference);
    for (const auto& [name, lag] : rememberedDelays)
    {
        const auto it = table.delays.find(name);
        // Widened to 64 bits so that the subtraction of extreme lags cannot overflow.
        if (it == table.delays.end() ||
            static_cast<std::int64_t>(it->second) - newRef != static_cast<std::int64_t>(lag) - oldRef)
            return false;
    }
    return true;
}

void RigPlayer::carryLagOffset(const DelayTable& table, bool fromSelect)
{
    // Fresh lags leave the offset as it is. The flag lasts until a call from a selection, which
    // also takes the table as the new baseline.
    if (freshLags)
    {
        if (fromSelect)
        {
            freshLags = false;
            rememberLags(table);
        }
        return;
    }
    const bool rigChanged = fromSelect && rememberedRigKey != rigKey;
    const bool sameRate = table.rate == rememberedRate;
    const auto r = table.delays.find(rememberedReference);
    const bool hasR = r != table.delays.end();
    if (rigChanged)
        lagOffset = 0;
    bool unchanged = false, keep = false;
    if (fromSelect)
    {
        // A selection compares the lags themselves. Other calls look at reference and rate alone,
        // so edited lags there leave the offset alone.
        unchanged = table.reference == rememberedReference && sameRate && table.delays == rememberedDelays;
        if (! unchanged)
            keep = hasR && sameRate && lagsShiftedUniformly(table);
    }
    else
    {
        unchanged = table.reference == rememberedReference && sameRate;
        if (! unchanged)
            keep = hasR && sameRate;
    }
    if (! unchanged)
    {
        if (keep)
        {
            // Rebases the offset by the lag the former reference has in the new table. An offset
            // of 5 and a lag of 12 give -7.
            const std::int64_t v = static_cast<std::int64_t>(lagOffset) - r->second;
            lagOffset = v >= -kMaxLagOffset && v <= kMaxLagOffset ? static_cast<std::int32_t>(v) : 0;
        }
        else
            lagOffset = 0;
    }
    rememberLags(table);
}
} // namespace vantrel::rigplayer
