/*
 * Convolves one or two channels in place with an impulse, adding no latency: the first taps run as
 * a direct FIR and the later ones as FFT partitions that grow from 128 to 2048 samples. A new
 * impulse is resampled, scaled and transformed into the set that is not playing, then published
 * through swapWord, and process picks it up at the start of a call and crossfades to it. swapWord
 * holds the swap state in its low four bits and the index of the playing set above them, which
 * keeps staging and processing off the same partitions. When the last stage has many partitions,
 * their multiplications are spread over its block instead of all falling on the boundary. prepare
 * has to succeed first, and it discards whatever impulse was there before.
 */
#include "capture/rigplayer/PartitionedConvolver.h"

#include "capture/rigplayer/ImpulseResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace vantrel::rigplayer
{
namespace
{
constexpr int kFirstPartition = 128;
constexpr int kLastPartition = 2048;
constexpr double kMaxRate = 3000000.0;
constexpr double kCrossfadeSeconds = 0.05;
constexpr int kSpreadWorkThreshold = 64;
// Impulses with a rate below this are not resampled; their taps are used as if they were already
// at sampleRate.
constexpr double kMinConvertRate = 8000.0;
// Relative to the larger rate: at 48000 Hz, a difference of up to 0.048 Hz counts as the same
// rate.
constexpr double kSameRateTolerance = 1e-6;
constexpr int kNormaliseMinFft = 256;
constexpr int kNormaliseMaxFft = 2097152;
constexpr double kNormaliseCornerHz = 2000.0;
constexpr double kNormaliseLimitDb = 30.0;

void zero(float* p, int count)
{
    std::memset(p, 0, sizeof(float) * static_cast<std::size_t>(count));
}

// out[i] += gain * in[i]; independent per sample, so it vectorises without reordering any sum.
void addScaled(float* __restrict out, const float* __restrict in, float gain, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] += gain * in[i];
}

void addInto(float* __restrict out, const float* __restrict in, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] += in[i];
}
} // namespace

// Only ever grows. The new block is allocated before data and capacity change, so an allocation
// that throws leaves the old contents usable.
bool PartitionedConvolver::GrowableBuffer::reserve(std::size_t count)
{
    if (count <= capacity)
        return true;
    auto grown = dsp::RealFft::allocateBuffer(count);
    if (capacity > 0)
        std::memcpy(grown.get(), data.get(), sizeof(float) * capacity);
    data = std::move(grown);
    capacity = count;
    return true;
}

PartitionedConvolver::PartitionedConvolver() = default;
PartitionedConvolver::~PartitionedConvolver() = default;

// Rebuilds everything for a new rate and size. It must not overlap with process, because it frees
// the buffers that process reads. Both sets and a pending impulse are dropped, so the impulse has
// to be set again afterwards. On failure prepared stays false and process refuses to run.
bool PartitionedConvolver::prepare(double newRate, int newMaxBlock, int channels, double maxImpulseSeconds)
{
    prepared = false;
    pendingFlag = false;
    pendingImpulse.clear();
    pendingLength = 0;
    if (channels != 1 && channels != 2)
        return false;
    // The negated comparison also rejects a NaN rate. An infinite impulse time passes and is
    // clamped to kMaxImpulseLength below.
    if (! (newRate > 0.0) || newRate > kMaxRate || std::isnan(maxImpulseSeconds) || maxImpulseSeconds < 0.0)
        return false;

    sampleRate = newRate;
    channelCount = channels;
    maxBlock = std::max(1, newMaxBlock);
    normalise = false;
    const double wanted = std::ceil(newRate * maxImpulseSeconds);
    maxImpulseLength = static_cast<int>(std::clamp(wanted, 0.0, static_cast<double>(kMaxImpulseLength)));
    // 48000 Hz gives 2400 samples. The minimum of 1 keeps the crossfade loop in process advancing
    // at very low rates.
    crossfadeLength = std::max(1, static_cast<int>(std::lround(newRate * kCrossfadeSeconds)));
    try
    {
        prepared = buildPartitions();
    }
    catch (const std::bad_alloc&)
    {
        partitionsBuilt = false;
        prepared = false;
    }
    return prepared;
}

bool PartitionedConvolver::buildPartitions()
{
    partitionsBuilt = false;
    numStages = 0;
    spreadStage = -1;
    plan = {};
    stages.clear();
    for (auto& set : sets)
        set = PartitionSet{};

    // Each stage starts at the tap equal to its own size. A block of N samples must be complete
    // before it can be transformed, and its result plays during the next N samples, which is just
    // when taps from N onward are due. The head covers the taps before the first stage, so an
    // impulse limit no longer than the head needs no stages.
    for (int size = kFirstPartition; size <= kLastPartition && maxImpulseLength > kHeadLength; size *= 2)
    {
        PlanEntry entry;
        entry.size = size;
        entry.offset = size;
        // Smaller stages hold one partition, as the next size takes over at twice the offset. The
        // last size repeats until the limit is covered: for 24000 samples, 23999 / 2048 gives 11
        // partitions, reaching tap 24576.
        entry.count = size < kLastPartition ? 1 : (maxImpulseLength - size + size - 1) / size;
        entry.spectrumLength = 2 * size;
        entry.fftSize = 2 * size;
        plan[static_cast<std::size_t>(numStages++)] = entry;
        if (entry.offset + entry.count * entry.size >= maxImpulseLength)
            break;
    }

    largestSpectrum = 0;
    stages = std::vector<Stage>(static_cast<std::size_t>(numStages));
    for (int k = 0; k < numStages; ++k)
    {
        const auto& entry = plan[static_cast<std::size_t>(k)];
        auto& stage = stages[static_cast<std::size_t>(k)];
        // Each stage has one FFT for process and one for staging, so an impulse can be transformed
        // while audio runs.
        if (! stage.audioFft.prepare(entry.fftSize) || ! stage.stagingFft.prepare(entry.fftSize))
            return false;
        for (int c = 0; c < channelCount; ++c)
        {
            stage.input[static_cast<std::size_t>(c)] = dsp::RealFft::allocateBuffer(std::size_t(entry.spectrumLength));
            stage.ring[static_cast<std::size_t>(c)] =
                dsp::RealFft::allocateBuffer(std::size_t(entry.count) * std::size_t(entry.spectrumLength));
            for (auto& set : sets)
                set.stages[static_cast<std::size_t>(k)].output[static_cast<std::size_t>(c)] =
                    dsp::RealFft::allocateBuffer(std::size_t(entry.size));
        }
        largestSpectrum = std::max(largestSpectrum, entry.spectrumLength);
    }

    if (numStages > 0)
    {
        const auto& last = plan[static_cast<std::size_t>(numStages - 1)];
        // Partition 0 is left out because it needs the newest block and cannot be computed early.
        // In mono, 65 partitions give 64 units of work and reach the threshold.
        const int work = channelCount == 1 ? last.count - 1 : 4 * (last.count - 1);
        if (last.count >= 2 && work >= kSpreadWorkThreshold)
            spreadStage = numStages - 1;
    }
    if (spreadStage >= 0)
    {
        const auto length = std::size_t(plan[static_cast<std::size_t>(spreadStage)].spectrumLength);
        for (int c = 0; c < channelCount; ++c)
        {
            for (auto& set : sets)
                set.spreadAccumulator[static_cast<std::size_t>(c)] = dsp::RealFft::allocateBuffer(length);
            primingAccumulator[static_cast<std::size_t>(c)] = dsp::RealFft::allocateBuffer(length);
        }
    }
    // At least 2, so the scratch buffers exist even when the plan has no stages.
    const auto scratch = std::size_t(std::max(largestSpectrum, 2));
    audioAccumulator = dsp::RealFft::allocateBuffer(scratch);
    audioInverse = dsp::RealFft::allocateBuffer(scratch);
    stagingWork = dsp::RealFft::allocateBuffer(scratch);

    for (auto& line : headLine)
        line.fill(0.0f);
    swapWord.store(packWord(kIdle, 0), std::memory_order_release);
    crossfadePosition = 0;
    crossfadeLengthInUse = crossfadeLength;
    priming = false;
    newSetSpreading = false;
    primingDone = primingRemainder = savedSlot = primingLeft = 0;
    spreadIdle = true;
    partitionsBuilt = true;
    return true;
}

// Sets gainLinear for taps already at sampleRate. Without normalising, only a rate conversion is
// made up for: going from 96000 to 48000 Hz leaves half as many taps, so they are scaled by 2.
// With normalising, the gain brings the weighted mean power of the spectrum to 1, within the dB
// limit. That needs no rate factor, because the converted taps themselves are measured.
void PartitionedConvolver::computeGain(const float* impulse, int length, bool converted, double impulseRate)
{
    if (! normalise)
    {
        gainLinear = converted ? static_cast<float>(impulseRate / sampleRate) : 1.0f;
        return;
    }
    // The FFT covers at least twice the impulse, counting no more than one second of it, up to the
    // maximum size. 4000 taps need 8000 points, which rounds up to 8192.
    const double limit = std::min(std::round(sampleRate), static_cast<double>(length));
    int m = kNormaliseMinFft;
    while (m < 2.0 * limit && m < kNormaliseMaxFft)
        m *= 2;
    dsp::RealFft fft;
    gainLinear = 1.0f;
    if (! fft.prepare(m))
        return;
    std::vector<float> block(static_cast<std::size_t>(m), 0.0f), spectrum(static_cast<std::size_t>(m));
    std::copy_n(impulse, std::min(length, m), block.begin());
    fft.forward(block.data(), spectrum.data());
    double weighted = 0.0, weights = 0.0;
    // Bin 0 is skipped, so DC has no influence. The spectrum is packed: index 1 holds the real
    // Nyquist value, and bin k holds its real and imaginary parts at 2k and 2k + 1.
    for (int k = 1; k <= m / 2; ++k)
    {
        double power;
        if (k == m / 2)
            power = double(spectrum[1]) * double(spectrum[1]);
        else
            power = double(spectrum[std::size_t(2 * k)]) * double(spectrum[std::size_t(2 * k)]) +
                    double(spectrum[std::size_t(2 * k + 1)]) * double(spectrum[std::size_t(2 * k + 1)]);
        const double f = k * sampleRate / m / kNormaliseCornerHz;
        // Weight falls with frequency: nearly 1 for low bins, one half at the corner and 0.2 at
        // twice the corner.
        const double weight = 1.0 / (1.0 + f * f);
        weighted += weight * power;
        weights += weight;
    }
    const double meanPower = weighted / weights;
    // A nearly silent impulse keeps the gain of 1 set above, which also keeps zero out of the
    // logarithm.
    if (meanPower < 1e-6)
        return;
    // A mean power of 0.01 gives +20 dB, a factor of 10. A mean power of 0.00001 would ask for +50
    // dB and is held at +30.
    const double db = std::clamp(-10.0 * std::log10(meanPower), -kNormaliseLimitDb, kNormaliseLimitDb);
    gainLinear = static_cast<float>(std::pow(10.0, db / 20.0));
}

// Uses the first channel only; every output channel is convolved with the same taps. sampleRate
// must already be right, since both the resampling and the gain depend on it. Invalid input or a
// failed conversion returns early and leaves the earlier impulse and gain in place.
void PartitionedConvolver::setImpulse(float** impulse, int numChannels, int length, double impulseRate)
{
    if (impulse == nullptr || numChannels < 1 || length < 1 || impulse[0] == nullptr)
        return;

    std::vector<float> channel(impulse[0], impulse[0] + length);
    bool converted = false;
    const double larger = std::max(impulseRate, sampleRate);
    if (impulseRate >= kMinConvertRate && std::isfinite(impulseRate) &&
        std::abs(impulseRate - sampleRate) > kSameRateTolerance * larger)
    {
        auto resampled = resampleBuffer(channel.data(), length, impulseRate, sampleRate, {32, 8.0, 0.95});
        if (resampled.empty())
            return;
        channel = std::move(resampled);
        converted = true;
    }
    const int newLength = static_cast<int>(channel.size());
    computeGain(channel.data(), newLength, converted, impulseRate);
    for (auto& v : channel)
        v *= gainLinear;
    // The floor keeps the logarithm finite if the gain is zero.
    gainDb = static_cast<float>(20.0 * std::log10(std::max(static_cast<double>(gainLinear), 1e-20)));

    // Replaces an impulse that is still waiting, so with several quick calls the last one wins.
    pendingImpulse = std::move(channel);
    pendingLength = newLength;
    pendingFlag = true;
    if (prepared)
        preparePending();
}

// Returns true when nothing is waiting. If staging is refused, for instance during a crossfade,
// pendingFlag and the taps are kept so that a later call can try again.
bool PartitionedConvolver::preparePending()
{
    if (! pendingFlag)
        return true;
    if (! prepared)
        return false;
    const float* one = pendingImpulse.data();
    const float* pointers[2] = {one, one};
    if (! stageImpulse(pointers, 2, pendingLength))
        return false;
    pendingFlag = false;
    return true;
}

// Fills the set that is not playing and publishes it. This is allowed only while swapWord is idle;
// from staged until the end of the crossfade that set belongs to process. Taps beyond the reach of
// the plan are dropped.
bool PartitionedConvolver::stageImpulse(const float* const* channels, int numPointers, int length)
{
    if (! partitionsBuilt || channels == nullptr)
        return false;
    // Acquire pairs with the release store that ends a crossfade, so process has finished with the
    // old set before it is overwritten here.
    const auto word = swapWord.load(std::memory_order_acquire);
    if ((word & 0xfu) != kIdle || numPointers < channelCount)
        return false;
    for (int c = 0; c < channelCount; ++c)
        if (channels[c] == nullptr && length > 0)
            return false;

    const int current = static_cast<int>(word >> 4);
    auto& set = sets[static_cast<std::size_t>(1 - current)];
    const int clampedLength = std::max(0, length);
    // All memory is reserved before any transform. If an allocation throws, swapWord is still idle
    // and process never reads the half-changed set.
    for (int c = 0; c < channelCount; ++c)
        reserveChannel(set, c, clampedLength);
    set.channels = channelCount;
    for (int c = 0; c < channelCount; ++c)
        transformChannel(set, c, channels[c], clampedLength);
    set.headUsed = std::min(kHeadLength, clampedLength);
    // Must come last: the release makes the taps, spectra and counts written above visible to
    // process once it sees the staged state. The index stays the same, since the old set keeps
    // playing for now.
    swapWord.store(packWord(kStaged, current), std::memory_order_release);
    return true;
}

void PartitionedConvolver::reserveChannel(PartitionSet& set, int channel, int length)
{
    for (int k = 0; k < numStages; ++k)
    {
        const auto& entry = plan[static_cast<std::size_t>(k)];
        int used = 0;
        // Rounds up to whole partitions. For length 5000 in the stage at offset 2048, 4999 / 2048
        // gives 2; a stage that starts past the end gets 0 and is treated as silent.
        if (entry.offset < length)
            used = std::min(entry.count, (length - entry.offset + entry.size - 1) / entry.size);
        auto& setStage = set.stages[static_cast<std::size_t>(k)];
        setStage.partitions[static_cast<std::size_t>(channel)].reserve(std::size_t(used) *
                                                                       std::size_t(entry.spectrumLength));
        setStage.used[static_cast<std::size_t>(channel)] = used;
    }
}

void PartitionedConvolver::transformChannel(PartitionSet& set, int channel, const float* impulse, int length)
{
    auto& head = set.head[static_cast<std::size_t>(channel)];
    for (int j = 0; j < kHeadLength; ++j)
        head[static_cast<std::size_t>(j)] = j < length ? impulse[j] : 0.0f;
    for (int k = 0; k < numStages; ++k)
    {
        const auto& entry = plan[static_cast<std::size_t>(k)];
        auto& setStage = set.stages[static_cast<std::size_t>(k)];
        const int used = setStage.used[static_cast<std::size_t>(channel)];
        float* spectra = setStage.partitions[static_cast<std::size_t>(channel)].data.get();
        for (int p = 0; p < used; ++p)
        {
            float* work = stagingWork.get();
            // Taps go in the first half and the second half stays zero. This padding is what makes
            // the second half of the inverse transform valid in inverseToOutput. For length 5000,
            // partition 1 of the 2048 stage starts at 4096 and copies just 904 taps.
            zero(work, entry.fftSize);
            const int start = entry.offset + p * entry.size;
            const int count = std::min(entry.size, length - start);
            std::copy_n(impulse + start, count, work);
            stages[static_cast<std::size_t>(k)].stagingFft.forward(
                work, spectra + std::size_t(p) * std::size_t(entry.spectrumLength));
        }
    }
}

// Silences the signal history but keeps the impulses. swapWord and crossfadePosition are not
// touched, so a swap under way goes on; with priming dropped it moves straight to the fade, since
// there is no history left to compute.
void PartitionedConvolver::clearState()
{
    for (auto& line : headLine)
        line.fill(0.0f);
    for (int k = 0; k < numStages; ++k)
    {
        const auto& entry = plan[static_cast<std::size_t>(k)];
        auto& stage = stages[static_cast<std::size_t>(k)];
        for (int c = 0; c < channelCount; ++c)
        {
            zero(stage.input[static_cast<std::size_t>(c)].get(), entry.spectrumLength);
            zero(stage.ring[static_cast<std::size_t>(c)].get(), entry.count * entry.spectrumLength);
            for (auto& set : sets)
                zero(set.stages[static_cast<std::size_t>(k)].output[static_cast<std::size_t>(c)].get(), entry.size);
        }
        stage.counter = 0;
        stage.slot = 0;
    }
    if (spreadStage >= 0)
    {
        const int length = plan[static_cast<std::size_t>(spreadStage)].spectrumLength;
        for (auto& set : sets)
        {
            for (int c = 0; c < channelCount; ++c)
                zero(set.spreadAccumulator[static_cast<std::size_t>(c)].get(), length);
            // Marked as finished, so nothing is accumulated before the next boundary; the cleared
            // history would add only zeros.
            set.done = set.spreadCount;
            set.remainder = 0;
        }
        for (int c = 0; c < channelCount; ++c)
            zero(primingAccumulator[static_cast<std::size_t>(c)].get(), length);
    }
    priming = false;
    newSetSpreading = false;
    spreadIdle = true;
}

// Appends new samples after the kept history: behind the 127 older samples in the head line, and
// in the second half of each stage's input. The caller limits count so that neither overflows.
void PartitionedConvolver::inputSamples(float** channels, int offset, int count)
{
    for (int c = 0; c < channelCount; ++c)
    {
        const float* in = channels[c] + offset;
        std::copy_n(in, count, headLine[static_cast<std::size_t>(c)].data() + (kHeadLength - 1));
        for (int k = 0; k < numStages; ++k)
        {
            auto& stage = stages[static_cast<std::size_t>(k)];
            std::copy_n(in, count,
                        stage.input[static_cast<std::size_t>(c)].get() + plan[std::size_t(k)].size + stage.counter);
        }
    }
}

// Writes the output of one set for this stretch: the direct head sum plus what each stage computed
// at its last boundary, read from the current counter. It has to run before advanceStages, which
// moves the counters and overwrites those outputs.
void PartitionedConvolver::mixStages(const PartitionSet& set, int count, std::array<float*, 2> out)
{
    for (int c = 0; c < channelCount; ++c)
    {
        float* o = out[static_cast<std::size_t>(c)];
        zero(o, count);
        // Sum over taps in order for every output sample at once, so the loop vectorises across samples.
        const float* line = headLine[static_cast<std::size_t>(c)].data() + (kHeadLength - 1);
        const auto& head = set.head[static_cast<std::size_t>(c)];
        for (int j = 0; j < set.headUsed; ++j)
            addScaled(o, line - j, head[static_cast<std::size_t>(j)], count);
        for (int k = 0; k < numStages; ++k)
        {
            const float* stageOut = set.stages[static_cast<std::size_t>(k)].output[static_cast<std::size_t>(c)].get() +
                                    stages[static_cast<std::size_t>(k)].counter;
            addInto(o, stageOut, count);
        }
    }
}

// Overlap-save: the first n samples of the inverse are wrapped around and thrown away, and the
// last n are the true result.
void PartitionedConvolver::inverseToOutput(int stage, float* accumulator, float* output)
{
    const int n = plan[static_cast<std::size_t>(stage)].size;
    stages[static_cast<std::size_t>(stage)].audioFft.inverse(accumulator, audioInverse.get());
    std::copy_n(audioInverse.get() + n, n, output);
}

// Walks back in time: partition 0 meets the block in the given slot, partition 1 the one before
// it, and so on, wrapping at the start of the ring. With 11 slots and slot 1, the order is 1, 0,
// 10, 9.
void PartitionedConvolver::accumulatePartitions(const PartitionSet& set, int stage, int channel, int slot,
                                                float* accumulator)
{
    const auto& entry = plan[static_cast<std::size_t>(stage)];
    const auto& fft = stages[static_cast<std::size_t>(stage)].audioFft;
    const float* ring = stages[static_cast<std::size_t>(stage)].ring[static_cast<std::size_t>(channel)].get();
    const auto& setStage = set.stages[static_cast<std::size_t>(stage)];
    const float* spectra = setStage.partitions[static_cast<std::size_t>(channel)].data.get();
    const int used = setStage.used[static_cast<std::size_t>(channel)];
    const auto length = std::size_t(entry.spectrumLength);
    int s = slot;
    for (int p = 0; p < used; ++p)
    {
        fft.convolveAccumulate(ring + std::size_t(s) * length, spectra + std::size_t(p) * length, accumulator);
        s = s == 0 ? entry.count - 1 : s - 1;
    }
}

void PartitionedConvolver::processStage(PartitionSet& set, int stage, int slot)
{
    const auto& entry = plan[static_cast<std::size_t>(stage)];
    auto& setStage = set.stages[static_cast<std::size_t>(stage)];
    for (int c = 0; c < channelCount; ++c)
    {
        float* output = setStage.output[static_cast<std::size_t>(c)].get();
        if (setStage.used[static_cast<std::size_t>(c)] == 0 || set.channels == 0)
        {
            zero(output, entry.size); // no taps in this stage: the result is silence
            continue;
        }
        zero(audioAccumulator.get(), entry.spectrumLength);
        accumulatePartitions(set, stage, c, slot, audioAccumulator.get());
        inverseToOutput(stage, audioAccumulator.get(), output);
    }
}

// Adds one partition of the spread stage, for each channel, to a running sum. Channels whose
// impulse ends before that partition are skipped.
void PartitionedConvolver::multiplyAccumulate(PartitionSet& set, int partition, int slot,
                                              std::array<Buffer, 2>& accumulators)
{
    const auto& entry = plan[static_cast<std::size_t>(spreadStage)];
    const auto& stage = stages[static_cast<std::size_t>(spreadStage)];
    const auto length = std::size_t(entry.spectrumLength);
    for (int c = 0; c < channelCount; ++c)
    {
        const auto& setStage = set.stages[static_cast<std::size_t>(spreadStage)];
        if (partition >= setStage.used[static_cast<std::size_t>(c)])
            continue;
        stage.audioFft.convolveAccumulate(stage.ring[static_cast<std::size_t>(c)].get() + std::size_t(slot) * length,
                                          setStage.partitions[static_cast<std::size_t>(c)].data.get() +
                                              std::size_t(partition) * length,
                                          accumulators[static_cast<std::size_t>(c)].get());
    }
}

// Does the share of partitions 1 to spreadCount that is due for this many samples. fromSlot is the
// slot the block now being collected will take, so partition p needs the block p slots earlier,
// which is already in the ring. After a full block the sum is complete, and only partition 0 is
// left for the boundary.
void PartitionedConvolver::scheduleStage(PartitionSet& set, int samples, int& done, int& remainder, int spreadCount,
                                         int fromSlot, std::array<Buffer, 2>& accumulators)
{
    if (done >= spreadCount)
        return;
    const int n = plan[static_cast<std::size_t>(spreadStage)].size;
    const int count = plan[static_cast<std::size_t>(spreadStage)].count;
    // The remainder carries the fraction over, so the total does not depend on how the samples are
    // split. With 65 partitions and n = 2048, 100 samples give 6500, so 3 are done and 356 is
    // kept; 28 more give 2176, so 1 is done and 128 is kept. One stretch of 128 also gives 4 and
    // 128.
    const long long t = static_cast<long long>(spreadCount) * samples + remainder;
    remainder = static_cast<int>(t % n);
    const int now = static_cast<int>(std::min<long long>(spreadCount - done, t / n));
    for (int i = 0; i < now; ++i)
    {
        ++done;
        multiplyAccumulate(set, done, wrapSlot(fromSlot - done, count), accumulators);
    }
}

void PartitionedConvolver::clearStage(PartitionSet& set)
{
    const int length = plan[static_cast<std::size_t>(spreadStage)].spectrumLength;
    for (int c = 0; c < channelCount; ++c)
        zero(set.spreadAccumulator[static_cast<std::size_t>(c)].get(), length);
    set.done = 0;
    set.remainder = 0;
}

// Moves all counters on and, where a stage completes its block, computes its next output. When
// both is set, the incoming set is updated too, so the two stay in step during a crossfade. The
// block is transformed once and its spectrum shared, because the rings belong to the stages and
// not to the sets.
void PartitionedConvolver::advanceStages(int count, bool both)
{
    const auto word = swapWord.load(std::memory_order_relaxed);
    const int current = static_cast<int>(word >> 4);
    PartitionSet* advanced[2] = {&sets[static_cast<std::size_t>(current)],
                                 both ? &sets[static_cast<std::size_t>(1 - current)] : nullptr};
    for (int k = 0; k < numStages; ++k)
    {
        const auto& entry = plan[static_cast<std::size_t>(k)];
        auto& stage = stages[static_cast<std::size_t>(k)];
        stage.counter += count;
        if (stage.counter < entry.size)
            continue;
        // Stretches end on boundaries of the smallest stage and each size is a multiple of it, so
        // the counter lands exactly on the size and no samples are lost.
        stage.counter = 0;
        const auto length = std::size_t(entry.spectrumLength);
        for (int c = 0; c < channelCount; ++c)
            stage.audioFft.forward(stage.input[static_cast<std::size_t>(c)].get(),
                                   stage.ring[static_cast<std::size_t>(c)].get() + std::size_t(stage.slot) * length);
        for (auto* set : advanced)
        {
            if (set == nullptr)
                continue;
            if (k == spreadStage && set->spreadCount > 0)
            {
                // Partitions 1 to spreadCount were summed during the block, and the newest block,
                // just written to the ring, completes the sum.
                multiplyAccumulate(*set, 0, stage.slot, set->spreadAccumulator);
                for (int c = 0; c < channelCount; ++c)
                    inverseToOutput(k, set->spreadAccumulator[static_cast<std::size_t>(c)].get(),
                                    set->stages[static_cast<std::size_t>(k)].output[static_cast<std::size_t>(c)].get());
            }
            else
            {
                processStage(*set, k, stage.slot);
            }
        }
        if (k == spreadStage)
            spreadIdle = false;
        for (int c = 0; c < channelCount; ++c)
        {
            float* in = stage.input[static_cast<std::size_t>(c)].get();
            // The newest block becomes the history half for the next transform. The halves do not
            // overlap, so memcpy is allowed.
            std::memcpy(in, in + entry.size, sizeof(float) * std::size_t(entry.size));
        }
        stage.slot = stage.slot + 1 == entry.count ? 0 : stage.slot + 1;
        // Done after the inverse has used the sums, so that accumulation for the next block starts
        // from zero.
        if (k == spreadStage)
            for (auto* set : advanced)
                if (set != nullptr && set->spreadCount > 0)
                    clearStage(*set);
    }
}

// Brings the staged set up to the current point in the signal, so that its output is right from
// the first faded sample. Where that is cheap it is done at once; a set with many partitions is
// primed over one block first. The old set plays alone until priming ends.
void PartitionedConvolver::startSwap()
{
    const int current = static_cast<int>(swapWord.load(std::memory_order_relaxed) >> 4);
    auto& fresh = sets[static_cast<std::size_t>(1 - current)];
    crossfadeLengthInUse = crossfadeLength;
    crossfadePosition = 0;

    fresh.spreadCount = 0;
    if (spreadStage >= 0)
    {
        // One channel is enough to look at, because stageImpulse gives all channels the same
        // length.
        const int u = fresh.stages[static_cast<std::size_t>(spreadStage)].used[0];
        const int w = channelCount == 1 ? u - 1 : (u - 1) * fresh.channels;
        fresh.spreadCount = (u >= 2 && w >= kSpreadWorkThreshold) ? u - 1 : 0;
    }
    priming = false;
    newSetSpreading = false;

    // spreadIdle means the last stage has not completed a block since the state was cleared, so
    // its ring holds no signal and there is nothing to catch up on.
    if (fresh.spreadCount == 0 || spreadIdle)
    {
        for (int k = 0; k < numStages; ++k)
        {
            const auto& stage = stages[static_cast<std::size_t>(k)];
            if (k == spreadStage && fresh.spreadCount > 0)
            {
                for (int c = 0; c < channelCount; ++c)
                    zero(fresh.stages[static_cast<std::size_t>(k)].output[static_cast<std::size_t>(c)].get(),
                         plan[static_cast<std::size_t>(k)].size);
                continue;
            }
            // slot is the next one to be written, so the latest finished block is one behind it.
            // The result stands for the block now playing and is read from the shared counter
            // onward.
            processStage(fresh, k, wrapSlot(stage.slot - 1, plan[static_cast<std::size_t>(k)].count));
        }
        if (fresh.spreadCount > 0)
        {
            clearStage(fresh);
            // After clearStage, which resets done to 0. Nothing is accumulated until the next
            // boundary, since the ring is still empty.
            fresh.done = fresh.spreadCount;
        }
    }
    else
    {
        // Priming lasts exactly one block from here, so the boundary that fills savedSlot falls
        // within it. The slots it reads stay intact, because the oldest of them is overwritten
        // only at the boundary after that.
        priming = true;
        savedSlot = stages[static_cast<std::size_t>(spreadStage)].slot;
        primingDone = 0;
        primingRemainder = 0;
        primingLeft = plan[static_cast<std::size_t>(spreadStage)].size;
        for (int c = 0; c < channelCount; ++c)
            zero(primingAccumulator[static_cast<std::size_t>(c)].get(),
                 plan[static_cast<std::size_t>(spreadStage)].spectrumLength);
    }
    swapWord.store(packWord(kSwapping, current), std::memory_order_relaxed);
}

// Runs when priming has used up its samples. savedSlot has been filled by now, so partition 0 can
// complete the sum, and the result is the output for the block now playing. The other stages are
// computed here from their latest blocks, because advanceStages left this set out during priming.
void PartitionedConvolver::completePriming()
{
    const int current = static_cast<int>(swapWord.load(std::memory_order_relaxed) >> 4);
    auto& fresh = sets[static_cast<std::size_t>(1 - current)];
    multiplyAccumulate(fresh, 0, savedSlot, primingAccumulator);
    for (int c = 0; c < channelCount; ++c)
        inverseToOutput(spreadStage, primingAccumulator[static_cast<std::size_t>(c)].get(),
                        fresh.stages[static_cast<std::size_t>(spreadStage)].output[static_cast<std::size_t>(c)].get());
    for (int k = 0; k < numStages; ++k)
        if (k != spreadStage)
            processStage(
                fresh, k,
                wrapSlot(stages[static_cast<std::size_t>(k)].slot - 1, plan[static_cast<std::size_t>(k)].count));
    priming = false;
    crossfadePosition = 0;
}

// Filters the buffer in place. It returns false and leaves the samples untouched if the convolver
// is not prepared or the channel count differs from the prepared one; zero samples succeed with no
// effect.
bool PartitionedConvolver::process(float** channels, int numChannels, int numSamples)
{
    if (! prepared || ! partitionsBuilt || numSamples < 0 || numChannels < 0 || numChannels != channelCount)
        return false;
    if (numSamples == 0)
        return true;
    if (channels == nullptr)
        return false;

    // Checked once per call, so an impulse staged while a call is running waits for the next call.
    // Acquire makes the staged data visible.
    if ((swapWord.load(std::memory_order_acquire) & 0xfu) == kStaged)
        startSwap();

    int position = 0;
    while (position < numSamples)
    {
        // If staging finishes in the middle of a call, the state may read as staged here. That
        // counts as not swapping, and the index is unchanged, so the old set plays on.
        const auto word = swapWord.load(std::memory_order_relaxed);
        const bool swapping = (word & 0xfu) == kSwapping;
        const int current = static_cast<int>(word >> 4);
        auto& currentSet = sets[static_cast<std::size_t>(current)];
        auto& fresh = sets[static_cast<std::size_t>(1 - current)];

        // A stretch never crosses a boundary of the smallest stage, so all block work falls at its end.
        int count = std::min(numSamples - position, kHeadLength);
        // The counter is always below the size here, so count is at least 1 and the loop advances.
        if (numStages > 0)
            count = std::min(count, plan[0].size - stages[0].counter);
        if (swapping)
        {
            if (priming && primingLeft == 0)
            {
                completePriming();
                continue;
            }
            count = std::min(count, priming ? primingLeft : crossfadeLengthInUse - crossfadePosition);
        }
        // Saved now because advanceStages resets the counter at a boundary, which would hide that
        // one was crossed.
        const int spreadCounterBefore = spreadStage >= 0 ? stages[static_cast<std::size_t>(spreadStage)].counter : 0;
        const bool crossfading = swapping && ! priming;

        // The input must be copied before the output is written, since both use the same buffer.
        inputSamples(channels, position, count);
        std::array<float*, 2> oldOut{mixOld[0].data(), mixOld[1].data()};
        std::array<float*, 2> newOut{mixNew[0].data(), mixNew[1].data()};
        mixStages(currentSet, count, oldOut);
        if (crossfading)
        {
            mixStages(fresh, count, newOut);
            // Length minus one puts the last sample at t = 1, fully on the new set. A length of 1
            // uses 1.0 to avoid dividing by zero.
            const double span = crossfadeLengthInUse < 2 ? 1.0 : static_cast<double>(crossfadeLengthInUse - 1);
            for (int i = 0; i < count; ++i)
            {
                const float t = static_cast<float>(static_cast<double>(crossfadePosition + i) / span);
                // A smooth curve with zero slope at both ends: t = 0.25 gives about 0.156 and t =
                // 0.5 gives 0.5. The two weights add up to 1.
                const float w = t * t * (3.0f - 2.0f * t);
                for (int c = 0; c < channelCount; ++c)
                    channels[c][position + i] = mixOld[std::size_t(c)][std::size_t(i)] * (1.0f - w) +
                                                mixNew[std::size_t(c)][std::size_t(i)] * w;
            }
        }
        else
        {
            for (int c = 0; c < channelCount; ++c)
                std::copy_n(mixOld[static_cast<std::size_t>(c)].data(), count, channels[c] + position);
        }

        if (spreadStage >= 0)
        {
            // Read before advanceStages moves it: the scheduled work is for the block that is
            // still being collected.
            const int slot = stages[static_cast<std::size_t>(spreadStage)].slot;
            if (currentSet.spreadCount > 0)
                scheduleStage(currentSet, count, currentSet.done, currentSet.remainder, currentSet.spreadCount, slot,
                              currentSet.spreadAccumulator);
            if (priming)
                scheduleStage(fresh, count, primingDone, primingRemainder, fresh.spreadCount, savedSlot,
                              primingAccumulator);
            // The incoming set has two sums during priming: primingAccumulator for the block it
            // will enter in, and, once the boundary is crossed, its own accumulator for the block
            // after that.
            if ((priming && newSetSpreading) || (crossfading && fresh.spreadCount > 0))
                scheduleStage(fresh, count, fresh.done, fresh.remainder, fresh.spreadCount, slot,
                              fresh.spreadAccumulator);
        }

        // Head history: keep the newest 127 samples in front for the next stretch.
        for (int c = 0; c < channelCount; ++c)
        {
            auto& line = headLine[static_cast<std::size_t>(c)];
            std::memmove(line.data(), line.data() + count, sizeof(float) * (kHeadLength - 1));
        }

        advanceStages(count, crossfading);

        if (priming)
        {
            const int n = plan[static_cast<std::size_t>(spreadStage)].size;
            // A boundary was crossed during priming. The incoming set starts collecting for the
            // next block here, so that its sum is complete when the following boundary comes.
            if (spreadCounterBefore + count == n)
            {
                clearStage(fresh);
                newSetSpreading = true;
            }
            primingLeft -= count;
        }
        else if (crossfading)
        {
            crossfadePosition += count;
            // Flips the index and hands the old set back to staging. The release store comes after
            // the last use of that set, and after advanceStages, which still needs the old index.
            if (crossfadePosition >= crossfadeLengthInUse)
                swapWord.store(packWord(kIdle, 1 - current), std::memory_order_release);
        }
        position += count;
    }
    return true;
}
} // namespace vantrel::rigplayer
