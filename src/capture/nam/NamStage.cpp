/*
 * Hosts a neural amp model behind a slot that can be swapped while audio runs. prepareModel reads
 * model bytes into a LoadedModel, which owns one instance per channel, the rate converters and the
 * buffers; adopt makes it pending, and Engine::publish exchanges it into `active`. process counts
 * itself in, loads `active` and runs that model in place, block by block. The replaced model waits
 * in a ring until the process counter has moved past its stamp, so the audio thread never frees
 * one. Whatever changes a model in place, such as prepare or settle, must not overlap process.
 */
#include "capture/nam/NamStage.h"

#include "modelfile/ModelFile.h"
#include "platform/nam/Dsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vantrel::nam
{
namespace
{
constexpr double kModelRate = 48000.0;
constexpr double kRateTolerance = 0.5;
constexpr double kConverterDelay = 32.0;
constexpr float kTargetLoudnessDb = -18.0f;
constexpr int kCapacityMargin = 16;
// With this ceiling, 2 * block + 16 comes to at most 2147483646, so the converter sizes computed
// in configure still fit an int.
constexpr int kLargestBlock = 1073741815;
constexpr double kLongestSettle = 2147483646.0;
constexpr double kMinHostRate = 1000.0;
constexpr double kMaxHostRate = 768000.0;

// A model that states no rate reports zero or less and is taken to run at 48000 Hz; NaN fails the
// comparison and ends up there too.
double statedRate(double rate)
{
    return rate > 0.0 ? rate : kModelRate;
}

int channelsOf(const LoadedModel& model)
{
    return model.instances[1] != nullptr ? 2 : (model.instances[0] != nullptr);
}

bool singleChannel(const ::nam::DSP& dsp)
{
    return dsp.NumInputChannels() == 1 && dsp.NumOutputChannels() == 1;
}
} // namespace

// The latency is 32 samples at the host rate plus 32 at the model rate expressed in host samples.
// A 96000 Hz host around a 48000 Hz model gives 32 + 64 = 96; a host within 0.5 Hz of the model is
// not converted and adds nothing. configure uses the same formula, so the two must change
// together.
RateConversion rateConversion(double hostRate, double modelRate)
{
    RateConversion result;
    result.modelSampleRate = statedRate(modelRate);
    result.converting = std::abs(hostRate - result.modelSampleRate) > kRateTolerance;
    result.latency =
        result.converting
            ? static_cast<int>(std::lround(kConverterDelay + hostRate * kConverterDelay / result.modelSampleRate))
            : 0;
    return result;
}

// Latency grows as the model rate falls, so the bound uses 47999.5 Hz, the lowest rate
// prepareModel accepts. It doesn't ask whether conversion is needed: a 48000 Hz host still gets
// 64.
int maxConversionLatency(double hostRate)
{
    return static_cast<int>(std::lround(hostRate * kConverterDelay / (kModelRate - kRateTolerance) + kConverterDelay));
}

//==============================================================================
LoadedModel::LoadedModel() = default;

// The pointer is set only when a model is published, so a model dropped before that leaves the
// count alone.
LoadedModel::~LoadedModel()
{
    if (retiredLive != nullptr)
        retiredLive->fetch_sub(1);
}

// Derives all sizes from hostSampleRate, hostBlock and the model's facts, and allocates every
// buffer runChannel uses. On false the sizes may be half updated, which is why prepare leaves
// `ready` false.
bool LoadedModel::configure()
{
    modelSampleRate = statedRate(expectedSampleRate);
    converting = std::abs(hostSampleRate - modelSampleRate) > kRateTolerance;
    latency = converting
                  ? static_cast<int>(std::lround(hostSampleRate * kConverterDelay / modelSampleRate + kConverterDelay))
                  : 0;
    long long modelBlock = hostBlock;
    if (converting)
    {
        if (! (hostSampleRate > 0.0) || ! std::isfinite(hostSampleRate))
            return false;
        // A 512-sample block at 44100 Hz needs 557.3 samples at 48000 Hz, rounded up to 558; the
        // margin makes the capacity 574. The negated test below also turns away NaN.
        const double wanted = std::ceil(hostBlock * modelSampleRate / hostSampleRate);
        if (! (wanted < static_cast<double>(kLargestBlock)))
            return false;
        modelBlock = static_cast<long long>(wanted);
    }
    const long long capacity = modelBlock + kCapacityMargin;
    if (capacity < 1 || capacity > kLargestBlock || hostBlock > kLargestBlock)
        return false;
    modelBlockCapacity = static_cast<int>(capacity);

    for (auto& record : channelRecords)
    {
        record.toModel.initialise(hostSampleRate, modelSampleRate, 2 * hostBlock + kCapacityMargin);
        record.toHost.initialise(modelSampleRate, hostSampleRate, 2 * modelBlockCapacity + kCapacityMargin);
        record.modelInput.assign(static_cast<std::size_t>(modelBlockCapacity), 0.0f);
        record.modelOutput.assign(static_cast<std::size_t>(modelBlockCapacity), 0.0f);
    }

    // Settling covers the receptive field, or at least half a second of model time (24000 samples
    // at 48000 Hz) for a recurrent model. With conversion the length is turned into host samples
    // with room added on both sides: 4096 at a 96000 Hz host becomes 2 * (4096 + 64) + 64 = 8384.
    double length = receptiveField;
    if (recurrent)
        length = std::max(length, modelSampleRate * 0.5);
    length += extraSettle;
    if (converting)
        length = std::ceil(hostSampleRate / modelSampleRate * (length + 64.0)) + 64.0;
    settleLength = length < 1.0 ? 0 : static_cast<int>(std::min(length, kLongestSettle));

    // Only a channel that has carried audio has old state to ring out.
    for (int c = 0; c < 2; ++c)
        settleRemaining[static_cast<std::size_t>(c)] = channelActive[static_cast<std::size_t>(c)] ? settleLength : 0;
    // scratch must hold zeros whenever it is handed to runChannel. That call overwrites it in
    // place, so each user clears it again afterwards.
    scratch.assign(static_cast<std::size_t>(hostBlock), 0.0f);
    return true;
}

// Rebuilds the model for a host configuration. `ready` is false until everything has succeeded, so
// an early return or an exception leaves a model that refuses to process. Going from one channel
// to two builds the second instance from the kept bytes, and fails if there are none.
bool LoadedModel::prepare(double hostRate, int block, int channels)
{
    ready = false;
    try
    {
        if (channels >= 2 && instances[1] == nullptr)
        {
            if (keptData == nullptr)
                return false;
            ModelInstances built;
            ModelFileInfo info;
            if (readModelFile(keptData, keptSize, 1, built, info) != 1 || built[0] == nullptr ||
                ! singleChannel(*built[0]))
                return false;
            instances[1] = std::move(built[0]);
            // With both instances built the file bytes have no further use. keptData points into
            // memory that keptBytes may own, so they are dropped together.
            keptBytes.reset();
            keptData = nullptr;
            keptSize = 0;
        }
        hostSampleRate = hostRate;
        hostBlock = std::max(1, block);
        if (! configure())
            return false;
        for (auto& instance : instances)
            if (instance != nullptr)
                instance->Reset(modelSampleRate, modelBlockCapacity);
        // An instance that doesn't prewarm itself on Reset gets one capacity-sized block of zeros
        // instead. Both instances borrow channel 0's buffers, so the input is cleared again for
        // each.
        for (auto& instance : instances)
        {
            if (instance == nullptr || (instance->GetPrewarmSamples() > 0 && instance->GetPrewarmOnReset()))
                continue;
            auto& record = channelRecords[0];
            std::fill(record.modelInput.begin(), record.modelInput.end(), 0.0f);
            const float* in = record.modelInput.data();
            float* out = record.modelOutput.data();
            instance->process(&in, &out, modelBlockCapacity);
        }
        ready = true;
    }
    catch (...)
    {
        ready = false;
        return false;
    }
    try
    {
        settle();
    }
    catch (...)
    {
        // The model is ready; a failed settle only leaves its state less rung out.
    }
    return true;
}

// Runs one channel in place. `count` must not exceed hostBlock, since the buffers were sized for
// it; process and settle cut their work into such chunks. With conversion the samples go through
// toModel, the instance and toHost, and the converters carry leftovers from one call to the next.
void LoadedModel::runChannel(int channel, float* samples, int count, float gain)
{
    auto& instance = *instances[static_cast<std::size_t>(channel)];
    auto& record = channelRecords[static_cast<std::size_t>(channel)];
    const float* in = record.modelInput.data();
    float* out = record.modelOutput.data();
    if (! converting)
    {
        std::memcpy(record.modelInput.data(), samples, sizeof(float) * static_cast<std::size_t>(count));
        instance.process(&in, &out, count);
        for (int i = 0; i < count; ++i)
            samples[i] = record.modelOutput[static_cast<std::size_t>(i)] * gain;
        return;
    }
    record.toModel.push(samples, count);
    // Few host samples may not yet yield a model sample; the instance is then skipped, though
    // toHost can still deliver what it holds.
    const int produced = record.toModel.pull(record.modelInput.data(), modelBlockCapacity);
    if (produced > 0)
    {
        instance.process(&in, &out, produced);
        record.toHost.push(record.modelOutput.data(), produced);
    }
    const int got = record.toHost.pull(samples, count);
    // When toHost has fewer than `count` samples ready, the tail must be zeroed, or the
    // unprocessed input would remain in the buffer.
    std::fill(samples + got, samples + count, 0.0f);
    for (int i = 0; i < count; ++i)
        samples[i] *= gain;
}

// Feeds silence through each channel until its old state has rung out, then empties the
// converters. It works on the same instances and scratch as process, with no lock between them.
void LoadedModel::settle()
{
    if (! ready)
        return;
    for (int c = 0; c < 2; ++c)
    {
        if (instances[static_cast<std::size_t>(c)] == nullptr)
            continue;
        const auto ch = static_cast<std::size_t>(c);
        // A recurrent channel that has been active runs the full length each time and stays marked
        // active; others run only what is still owed. A length of 24000 with blocks of 512 takes
        // 46 full chunks and one of 448.
        int amount = recurrent ? (channelActive[ch] ? settleLength : 0) : settleRemaining[ch];
        while (amount > 0)
        {
            const int chunk = std::min(amount, hostBlock);
            runChannel(c, scratch.data(), chunk, 1.0f);
            std::fill(scratch.begin(), scratch.end(), 0.0f);
            if (settleCounter != nullptr)
                settleCounter->fetch_add(chunk);
            amount -= chunk;
        }
        channelRecords[ch].toModel.reset();
        channelRecords[ch].toHost.reset();
        settleRemaining[ch] = 0;
        if (! recurrent)
            channelActive[ch] = false;
    }
}

bool LoadedModel::process(float** channels, int numChannels, int numSamples)
{
    if (numChannels < 0 || numSamples < 0 || ! ready || numChannels > 2 ||
        (numChannels == 2 && instances[1] == nullptr))
        return false;
    if (numSamples == 0)
        return true;
    // Read once, so one call never mixes two gains. Without a wired flag the level gain applies.
    const float gain = (applyLevel == nullptr || applyLevel->load(std::memory_order_relaxed)) ? levelGain : 1.0f;

    // A call may be longer than the prepared block: 1200 samples with a hostBlock of 512 run as
    // 512, 512 and 176.
    for (int offset = 0; offset < numSamples; offset += hostBlock)
    {
        const int chunk = std::min(hostBlock, numSamples - offset);
        for (int c = 0; c < 2; ++c)
        {
            const auto ch = static_cast<std::size_t>(c);
            if (c < numChannels)
            {
                runChannel(c, channels[c] + offset, chunk, gain);
                // Each chunk played renews the full ring-out debt, which is paid off once the
                // caller stops sending this channel.
                settleRemaining[ch] = settleLength;
                channelActive[ch] = true;
                continue;
            }
            if (settleRemaining[ch] <= 0 || instances[ch] == nullptr)
                continue;
            // An idle channel keeps running on silence so its state rings out.
            const int run = std::min(settleRemaining[ch], chunk);
            runChannel(c, scratch.data(), run, 1.0f);
            std::fill(scratch.begin(), scratch.begin() + run, 0.0f);
            settleRemaining[ch] -= run;
            if (ringOutCounter != nullptr)
                ringOutCounter->fetch_add(run, std::memory_order_relaxed);
            if (settleRemaining[ch] == 0 && ! recurrent)
                channelActive[ch] = false;
        }
    }
    return true;
}

//==============================================================================
std::unique_ptr<PreparedModel> prepareModel(const std::uint8_t* bytes, std::size_t size,
                                            std::shared_ptr<const std::vector<std::uint8_t>> keep, double hostRate,
                                            int maxBlock, float trimDb, int channels, bool lightPrewarm)
{
    try
    {
        ModelInstances built;
        ModelFileInfo info;
        const int count = readModelFile(bytes, size, channels == 1 ? 1 : 2, built, info);

        auto model = std::make_unique<LoadedModel>();
        // One instance so far means a later prepare for two channels must read the bytes again, so
        // they have to outlive this call. Without `keep` they are copied; with it, `bytes` must
        // point into memory that `keep` holds alive.
        if (count == 1)
        {
            if (keep == nullptr)
            {
                auto copy = std::make_shared<const std::vector<std::uint8_t>>(bytes, bytes + size);
                model->keptData = copy->data();
                model->keptSize = copy->size();
                keep = std::move(copy);
            }
            else
            {
                model->keptData = bytes;
                model->keptSize = size;
            }
            model->keptBytes = std::move(keep);
        }
        // Accepts only mono instances that run within 0.5 Hz of 48000 Hz. A model stating 44100 Hz
        // is turned down, while one stating no rate counts as 48000 Hz.
        if (built[0] == nullptr || (count == 2 && built[1] == nullptr) || ! singleChannel(*built[0]) ||
            std::abs(statedRate(built[0]->GetExpectedSampleRate()) - kModelRate) > kRateTolerance)
            return {};

        auto& first = *built[0];
        model->expectedSampleRate = first.GetExpectedSampleRate();
        model->receptiveField = std::max(info.receptiveField, first.GetPrewarmSamples());
        if (first.HasLoudness())
        {
            model->loudness = first.GetLoudness();
            model->hasLoudness = true;
            // Brings the model to -18 dB and then adds the trim. A loudness of -24 with no trim
            // gives +6 dB, a factor of about 1.995; a trim of -6 brings it back to 1.
            model->levelGain =
                std::pow(10.0f, (static_cast<float>(kTargetLoudnessDb - model->loudness) + trimDb) * 0.05f);
        }
        else
        {
            model->levelGain = std::pow(10.0f, trimDb * 0.05f);
        }
        model->identityHash = info.identityHash;
        model->extraSettle = info.extraSettle;
        model->recurrent = info.recurrent;
        model->instances = std::move(built);

        // A light prewarm gives a non-recurrent model one block of silence instead of the kit's full prewarm.
        const bool light = lightPrewarm && ! model->recurrent;
        if (light)
            for (auto& instance : model->instances)
                if (instance != nullptr)
                    instance->SetPrewarmOnReset(false);
        // Prewarm is off only around this call, so a later Reset on a light model prewarms in full
        // again. The outcome is read from `ready` below.
        model->prepare(hostRate, std::max(1, maxBlock), channelsOf(*model));
        if (light)
            for (auto& instance : model->instances)
                if (instance != nullptr)
                    instance->SetPrewarmOnReset(true);

        if (! model->ready)
            return {};
        auto box = std::make_unique<PreparedModel>();
        box->model = std::move(model);
        return box;
    }
    catch (...)
    {
        return {};
    }
}

std::unique_ptr<PreparedModel> prepareModel(std::shared_ptr<const std::vector<std::uint8_t>> bytes, double hostRate,
                                            int maxBlock, float trimDb, int channels, bool lightPrewarm)
{
    if (bytes == nullptr)
        return {};
    // Pointer and size are taken before the move, because argument evaluation order is not fixed
    // and `bytes` could already be empty.
    const auto* data = bytes->data();
    const auto size = bytes->size();
    return prepareModel(data, size, std::move(bytes), hostRate, maxBlock, trimDb, channels, lightPrewarm);
}

//==============================================================================
struct NamStage::Engine
{
    // Facts of the active model: written by the publishing thread, read anywhere.
    std::atomic<int> receptiveField{0};
    std::atomic<std::int32_t> identityHash{0};
    std::atomic<double> modelSampleRate{0.0};
    // Loudness and whether it is known are read together: NaN stands for "not known".
    std::atomic<double> loudness{std::numeric_limits<double>::quiet_NaN()};

    std::atomic<bool> applyLevel{true}; // written by the audio thread on every process
    std::atomic<std::int64_t> ringOutCounter{0};
    std::atomic<std::int64_t> settleCounter{0};
    std::atomic<int> retiredLive{0};

    // Audio side.
    std::atomic<int> audioChannels{2};
    std::atomic<bool> refused{false};
    std::atomic<LoadedModel*> active{nullptr};
    // Raised at the start of each process call that passes its argument checks, before `active` is
    // loaded. Retire stamps are compared with it.
    std::atomic<std::int64_t> processCounter{0};
    std::atomic<int> activeLatency{0};

    struct Retired
    {
        std::unique_ptr<LoadedModel> model;
        std::int64_t stamp = 0;
    };
    // The first ringUsed entries are occupied, oldest first.
    std::array<Retired, kRetireSlots> ring;
    int ringUsed = 0;

    // Set together with an empty `pending`, this asks publish to clear the slot rather than fill
    // it.
    bool pendingReady = false;
    std::unique_ptr<LoadedModel> pending;

    double sampleRate = 48000.0;
    int maxBlock = 512;
    int channels = 2;

    ~Engine()
    {
        pending.reset();
        // `active` is a raw owning pointer, so nothing else would delete the model.
        delete active.exchange(nullptr);
        for (auto& entry : ring)
            entry.model.reset();
    }

    void wire(LoadedModel& model)
    {
        model.applyLevel = &applyLevel;
        model.ringOutCounter = &ringOutCounter;
        model.settleCounter = &settleCounter;
    }

    // Frees each model whose stamp the counter has passed and closes the gaps. With a stamp of 10,
    // a count of 10 keeps it, since call 10 may still be using it; at 11 that call has returned
    // and the newer one sees the replacement. While no process calls arrive, the count stands
    // still and nothing is freed.
    void freeRetired()
    {
        const auto counter = processCounter.load();
        int kept = 0;
        for (int i = 0; i < ringUsed; ++i)
        {
            auto& entry = ring[static_cast<std::size_t>(i)];
            if (entry.stamp < counter)
                entry.model.reset();
            else
                ring[static_cast<std::size_t>(kept++)] = std::move(entry);
        }
        ringUsed = kept;
    }

    // Takes ownership of a model already exchanged out of `active`. The caller must have made sure
    // a slot is left, as the ring index isn't checked here.
    void retire(LoadedModel* old)
    {
        if (old == nullptr)
            return;
        // Read after the exchange: any process call that could still hold `old` started at or before this count.
        ring[static_cast<std::size_t>(ringUsed)].model.reset(old);
        ring[static_cast<std::size_t>(ringUsed)].stamp = processCounter.load();
        ++ringUsed;
        retiredLive.fetch_add(1);
    }

    void clearFacts()
    {
        receptiveField.store(0);
        identityHash.store(0);
        modelSampleRate.store(0.0);
        loudness.store(std::numeric_limits<double>::quiet_NaN());
    }

    // Frees what it can, then carries out a pending swap or clear. It returns true only when
    // `active` was exchanged; false is also the normal answer when nothing was waiting.
    bool publish()
    {
        freeRetired();
        if (! pendingReady)
            return false;
        const bool occupied = active.load() != nullptr;
        if (pending == nullptr)
        {
            // With no slot for the old model the request stays set, so a later publish tries
            // again.
            if (occupied && ringUsed >= kRetireSlots)
                return false;
            LoadedModel* old = active.exchange(nullptr);
            activeLatency.store(0);
            retire(old);
            pendingReady = false;
            clearFacts();
            return true;
        }
        if (occupied && retiredLive.load() >= kRetireSlots)
            return false;
        auto model = std::move(pending);
        pendingReady = false;
        freeRetired();
        if (occupied && ringUsed >= kRetireSlots)
            return false; // the model is freed; it was never published
        model->retiredLive = &retiredLive;
        const int latency = model->ready ? model->latency : 0;
        // `model` is empty after release, so the facts are read through this reference. The object
        // stays alive, because only a later publish, prepare or clear on this same thread could
        // retire it.
        const LoadedModel& facts = *model;
        LoadedModel* old = active.exchange(model.release());
        activeLatency.store(latency);
        retire(old);
        receptiveField.store(facts.receptiveField);
        identityHash.store(facts.identityHash);
        modelSampleRate.store(facts.expectedSampleRate);
        loudness.store(facts.hasLoudness ? facts.loudness : std::numeric_limits<double>::quiet_NaN());
        return true;
    }
};

NamStage::NamStage() : engine(std::make_unique<Engine>())
{
}
NamStage::~NamStage() = default;

bool NamStage::prepare(double sampleRate, int maxBlock, int channels)
{
    auto& e = *engine;
    // A refused configuration leaves the stored settings and the models untouched; process plays
    // silence until a valid prepare clears the flag.
    if (! std::isfinite(sampleRate) || sampleRate < kMinHostRate || sampleRate > kMaxHostRate ||
        (channels != 1 && channels != 2))
    {
        e.refused.store(true);
        return false;
    }
    e.refused.store(false);
    e.sampleRate = sampleRate;
    e.maxBlock = std::max(1, maxBlock);
    e.channels = channels;
    e.audioChannels.store(channels);

    // A model still waiting is brought to the new configuration too, so the publish at the end
    // can't put in one built for the old one.
    if (e.pending != nullptr)
        e.pending->prepare(e.sampleRate, e.maxBlock, e.channels);
    LoadedModel* current = e.active.load();
    if (current != nullptr)
        current->prepare(e.sampleRate, e.maxBlock, e.channels);
    e.activeLatency.store(current != nullptr && current->ready ? current->latency : 0);
    return e.publish();
}

bool NamStage::prepareStereo(double sampleRate, int maxBlock)
{
    return prepare(sampleRate, maxBlock, 2);
}

bool NamStage::load(const std::uint8_t* bytes, std::size_t size, float trimDb)
{
    auto& e = *engine;
    return adopt(prepareModel(bytes, size, nullptr, e.sampleRate, e.maxBlock, trimDb, e.channels, false));
}

// Takes over a model built elsewhere, perhaps for other settings. True means it was accepted, not
// that it is already playing: with the ring full it waits for publishPending.
bool NamStage::adopt(std::unique_ptr<PreparedModel> box)
{
    auto& e = *engine;
    if (box == nullptr || box->model == nullptr)
        return false;
    auto model = std::move(box->model);
    box.reset();
    e.wire(*model);
    // The stage may have been prepared again since the model was built, or need a second channel;
    // either calls for another prepare here.
    if (model->hostSampleRate != e.sampleRate || model->hostBlock != e.maxBlock || channelsOf(*model) < e.channels)
        model->prepare(e.sampleRate, e.maxBlock, e.channels);
    if (! model->ready)
        return false;
    // An earlier model still waiting is freed here without having played.
    e.pending = std::move(model);
    e.pendingReady = true;
    e.publish();
    return true;
}

bool NamStage::publishPending()
{
    return engine->publish();
}

void NamStage::clear()
{
    auto& e = *engine;
    e.pending.reset();
    e.pendingReady = true;
    e.publish();
}

void NamStage::settle()
{
    if (LoadedModel* current = engine->active.load())
        current->settle();
}

bool NamStage::process(float** channels, int numChannels, int numSamples, bool applyLevel)
{
    auto& e = *engine;
    if (channels == nullptr && numChannels > 0 && numSamples > 0)
        return false;
    e.applyLevel.store(applyLevel, std::memory_order_relaxed);
    // A call with more channels than prepared returns with its buffers unchanged, unlike the
    // silent case below.
    if (numChannels < 0 || numSamples < 0 || numChannels > e.audioChannels.load(std::memory_order_relaxed))
        return false;

    // The count must rise before `active` is loaded. In the other order a publish could stamp and
    // free a model this call had just picked up.
    e.processCounter.fetch_add(1);
    LoadedModel* model = e.active.load();
    const bool silent = e.refused.load(std::memory_order_relaxed) || (model != nullptr && ! model->ready);
    if (silent)
    {
        // A refused configuration or a model that failed to prepare plays silence, never the raw input.
        for (int c = 0; c < numChannels; ++c)
            std::fill(channels[c], channels[c] + numSamples, 0.0f);
        return false;
    }
    // An empty slot passes the input through and counts as success.
    if (model == nullptr)
        return true;
    return model->process(channels, numChannels, numSamples);
}

int NamStage::receptiveField() const
{
    return engine->receptiveField.load(std::memory_order_relaxed);
}
double NamStage::modelSampleRate() const
{
    return engine->modelSampleRate.load(std::memory_order_relaxed);
}
bool NamStage::hasLoudness() const
{
    return ! std::isnan(engine->loudness.load(std::memory_order_relaxed));
}

double NamStage::loudness() const
{
    // Loaded once, so the value tested is the value returned even if a publish falls in between.
    const double value = engine->loudness.load(std::memory_order_relaxed);
    return std::isnan(value) ? 0.0 : value;
}
int NamStage::latencySamples() const
{
    return engine->activeLatency.load(std::memory_order_relaxed);
}
std::int64_t NamStage::ringOutSamples() const
{
    return engine->ringOutCounter.load(std::memory_order_relaxed);
}
int NamStage::retiredCount() const
{
    return engine->ringUsed;
}
} // namespace vantrel::nam
