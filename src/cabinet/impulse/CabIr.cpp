/*
 * Turns an impulse file into the impulse the convolver plays: decoded, trimmed, filtered,
 * levelled, brought to the run rate and cut to its audible part. Callers change the source or the
 * shaping under the lock and raise requested; a single worker thread copies that state, derives
 * without the lock and installs the result if no newer request has come in. rawVersion tells
 * whether a resampled copy still belongs to the current samples, and abandon cuts short work whose
 * source has been replaced. A staged impulse is retried by the same worker until the convolver
 * takes it.
 */
#include "cabinet/impulse/CabIr.h"

#include "cabinet/impulse/WavFloat64Reader.h"
#include "capture/rigplayer/ImpulseResampler.h"
#include "capture/rigplayer/Radix2Fft.h"
#include "dsp/FilterDesign.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <numeric>

namespace selvaneamp::core
{
namespace
{
constexpr std::size_t kMinTrimLength = 64;
constexpr double kFadeSeconds = 0.004;
constexpr double kMaxCornerOfRate = 0.49;
constexpr double kMinCornerHz = 10.0;
constexpr double kSameRateTolerance = 1e-6;
constexpr float kSilenceThreshold = 1e-4f;
constexpr double kNeutralSeconds = 0.25;
constexpr std::chrono::milliseconds kPendingRetry{2};
constexpr std::size_t kStopCheckSamples = 65536;

constexpr long long kLeadPad = 64;
constexpr long long kTailPad = 64;
constexpr long long kMaxExactPadStep = 65536;
constexpr double kMaxExactPadRate = 16000000.0;
constexpr vantrel::rigplayer::ResampleOptions kResampleOptions{32, 8.0, 0.95};

constexpr int kMinLevelFft = 256;
constexpr std::size_t kMaxLevelFft = 2097152;
// Half of kMaxLevelFft, so even the longest guitar stretch fits the transform with as many zeros
// behind it.
constexpr double kMaxGuitarLevelSamples = 1048576.0;
constexpr double kGuitarCornerHz = 2000.0;
constexpr double kBassLowHz = 40.0;
constexpr double kBassHighHz = 120.0;
constexpr double kMinLevelPower = 1e-6;
constexpr double kLevelLimitDb = 30.0;

// Built from single bytes, so neither the alignment of p nor the byte order of the machine
// matters.
std::uint32_t le32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint32_t be32(const unsigned char* p)
{
    return std::uint32_t(p[3]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[0]) << 24;
}

// The decoders allocate a buffer of the size a metadata chunk declares: hand them the file only up
// to the first chunk that claims more bytes than the file has. Sample data alone may be cut short.
std::size_t decodableSize(const unsigned char* bytes, std::size_t size)
{
    if (size < 12)
        return size;
    const bool riff = std::memcmp(bytes, "RIFF", 4) == 0 || std::memcmp(bytes, "RF64", 4) == 0;
    const bool form = std::memcmp(bytes, "FORM", 4) == 0;
    if (! riff && ! form)
        return size;
    const char* sampleChunk = riff ? "data" : "SSND";
    std::size_t pos = 12;
    while (pos + 8 <= size)
    {
        const unsigned char* header = bytes + pos;
        const std::size_t length = riff ? le32(header + 4) : be32(header + 4);
        const std::size_t body = pos + 8;
        // Compares with the bytes left rather than adding to pos, so a huge declared length cannot
        // overflow. The loop condition guarantees body <= size. A sample chunk that runs past the
        // end keeps the whole file; another chunk ends the usable part just before its header.
        if (length > size - body)
            return std::memcmp(header, sampleChunk, 4) == 0 ? size : pos;
        const std::size_t end = body + length;
        // Chunks start at even positions. A RIFF chunk at 12 with length 5 has its body at 20 and
        // ends at 25, so the next header is read at 26.
        pos = riff ? end + (length & 1) : end + (end & 1);
    }
    return size;
}

bool sampleFormatKnown(const juce::AudioFormatReader& reader)
{
    const auto bits = reader.bitsPerSample;
    if (reader.usesFloatingPointData)
        return bits == 32 || bits == 64;
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

bool rateAndLengthAccepted(double rate, juce::int64 length)
{
    // A NaN rate fails the comparisons and is refused.
    return rate >= CabIr::kMinFileRate && rate <= CabIr::kMaxFileRate && length > 0 &&
           static_cast<double>(length) <= CabIr::kMaxFileSeconds * rate;
}

// The first channel of an accepted file; non-finite samples become silence.
bool decodeSamples(const void* data, std::size_t size, std::vector<float>& samples, double& rate)
{
    auto reader = CabIr::decodeFile(data, size);
    if (reader == nullptr)
        return false;
    const auto length = static_cast<int>(reader->lengthInSamples);
    std::vector<float> decoded(static_cast<std::size_t>(length), 0.0f);
    float* channel[1] = {decoded.data()};
    if (! reader->read(channel, 1, 0, length))
        return false;
    for (auto& v : decoded)
        if (! std::isfinite(v))
            v = 0.0f;
    // The caller's samples and rate are written after everything has succeeded, so a failure
    // leaves them untouched.
    samples = std::move(decoded);
    rate = reader->sampleRate;
    return true;
}

bool stopped(const std::atomic<bool>* stop)
{
    return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// Up to two cascades (high-pass, then low-pass) of Butterworth sections.
struct Cascade
{
    // Room for two full cascades: add may be called at most twice on one object.
    std::array<BiquadCoeffs, 2 * kMaxButterworthSections> sections;
    int count = 0;

    void add(double rate, bool highPass, double cornerHz, int slope)
    {
        // Keeps the corner within what the design gets to see: at 48000 Hz a corner of 30000
        // becomes 23520, and one of 5 becomes 10.
        const double fc = cornerHz > kMaxCornerOfRate * rate ? kMaxCornerOfRate * rate
                          : cornerHz < kMinCornerHz          ? kMinCornerHz
                                                             : cornerHz;
        std::array<BiquadCoeffs, kMaxButterworthSections> designed;
        const int added =
            designButterworthCascade(highPass ? PassType::highPass : PassType::lowPass, fc, rate, slope, designed);
        std::copy_n(designed.begin(), added, sections.begin() + count);
        count += added;
    }

    // Each sample goes through all sections in turn, which gives what one pass per section gives.
    // The sections run skewed: in one step section k takes sample t - k, so no section waits on
    // another within a step and the sections of a step run side by side (the same operations in
    // the same order per section, so the result is the one of the plain pass).
    // Five seconds at the highest rates still take tens of milliseconds: look for a stop now and then.
    void run(std::vector<float>& x, const std::atomic<bool>* stop) const
    {
        constexpr std::size_t kMax = 2 * kMaxButterworthSections;
        const std::size_t n = x.size(), depth = static_cast<std::size_t>(count);
        if (n == 0 || depth == 0)
            return;
        std::array<double, kMax> b0{}, b1{}, b2{}, a1{}, a2{};
        for (std::size_t k = 0; k < depth; ++k)
        {
            b0[k] = sections[k].b0;
            b1[k] = sections[k].b1;
            b2[k] = sections[k].b2;
            a1[k] = sections[k].a1;
            a2[k] = sections[k].a2;
        }
        // waiting[k]: the sample section k takes next; out[k]: what it gave in this step.
        std::array<float, kMax> s1{}, s2{}, waiting{}, out{};
        const auto lane = [&](std::size_t k)
        {
            const double in = waiting[k];
            const double y = b0[k] * in + s1[k];
            // Held in a local because it needs the old s2, which the next line overwrites. The
            // sums run in double while the state is stored as float.
            const double next1 = b1[k] * in - a1[k] * y + s2[k];
            s2[k] = static_cast<float>(b2[k] * in - a2[k] * y);
            s1[k] = static_cast<float>(next1);
            out[k] = static_cast<float>(y);
        };
        const auto step = [&](std::size_t lo, std::size_t hi)
        {
            for (std::size_t k = lo; k < hi; ++k)
                lane(k);
            // Results are handed on after all lanes have run; doing it inside the first loop would
            // let section k + 1 take a sample one step early.
            for (std::size_t k = lo; k < hi && k + 1 < depth; ++k)
                waiting[k + 1] = out[k];
        };
        // A full step runs every lane, the unused ones on zero coefficients, so it is one
        // straight loop the compiler can run several lanes at a time.
        const auto fullStep = [&]
        {
            for (std::size_t k = 0; k < kMax; ++k)
                lane(k);
            for (std::size_t k = kMax - 1; k > 0; --k)
                waiting[k] = out[k - 1];
        };
        // The last sample enters at step n - 1 and needs depth - 1 more steps to leave the last
        // section. Working in place is fine because x[t] is read before x[t + 1 - depth] is
        // written, and that index is never ahead of t.
        const std::size_t steps = n + depth - 1;
        for (std::size_t t = 0; t < steps; ++t)
        {
            // Leaves x partly filtered, so derive tests the stop flag after shaping and drops the
            // result.
            if (t % kStopCheckSamples == 0 && stopped(stop))
                return;
            if (t < n)
                waiting[0] = x[t];
            // With n 3 and depth 2, step 0 runs section 0, steps 1 and 2 run in full, and step 3
            // runs section 1 on the last sample.
            if (t + 1 >= depth && t < n)
                fullStep();
            else
                // Sections that have started (t >= k) and not yet taken their last sample (t - k < n).
                step(t >= n ? t - n + 1 : 0, std::min(depth, t + 1));
            if (t + 1 >= depth)
                x[t + 1 - depth] = out[depth - 1];
        }
    }
};

} // namespace

CabIr::~CabIr()
{
    {
        // stopping changes under the lock, so the worker cannot test it, miss the notification and
        // then sleep through the join. abandon makes a derivation under way give up early.
        const std::lock_guard hold(lock);
        stopping = true;
        abandon.store(true, std::memory_order_relaxed);
    }
    wake.notify_all();
    if (worker.joinable())
        worker.join();
}

bool CabIr::prepare(double sampleRate, int maxBlock, int channels)
{
    // Holding the lock keeps the worker from installing into the convolver while it is being
    // prepared.
    const std::lock_guard hold(lock);
    abandon.store(true, std::memory_order_relaxed); // a derivation under way is for the old run: dropped
    const bool ok = CabConvolver::prepare(sampleRate, maxBlock, channels);
    // The loaded impulse is forgotten, so a source must be chosen again after each prepare; the
    // samples given to setDefaultImpulse are kept.
    rawSamples.reset();
    resampled.reset();
    running.clear();
    playingDefault = false;
    ++rawVersion;
    // Nothing is left to derive, so waiters are released, and a request still being worked on
    // fails its version check.
    handled = ++requested;
    installed.notify_all();
    return ok;
}

std::unique_ptr<juce::AudioFormatReader> CabIr::decodeFile(const void* data, std::size_t size)
{
    if (data == nullptr || size == 0)
        return nullptr;
    size = decodableSize(static_cast<const unsigned char*>(data), size);
    juce::AudioFormatManager formats;
    formats.registerFormat(new juce::WavAudioFormat(), true);
    formats.registerFormat(new juce::AiffAudioFormat(), false);
    // The stream reads the caller's bytes without copying them, so data must outlive the returned
    // reader.
    std::unique_ptr<juce::AudioFormatReader> reader(
        formats.createReaderFor(std::make_unique<juce::MemoryInputStream>(data, size, false)));
    if (reader == nullptr)
        reader = WavFloat64Reader::create(data, size);
    if (reader == nullptr || reader->numChannels < 1 || reader->numChannels > kMaxFileChannels ||
        ! sampleFormatKnown(*reader))
        return nullptr;
    // A file cannot hold more frames than its bytes allow; the decoder would invent the rest as silence.
    const auto frameBytes = static_cast<juce::int64>(reader->numChannels * (reader->bitsPerSample / 8));
    // The checks above leave at least one channel of 8 bits, so frameBytes is not zero. For 16-bit
    // stereo it is 4, and 1044 bytes allow at most 261 frames; the header counts as well, so this
    // is an upper bound.
    reader->lengthInSamples = std::min(reader->lengthInSamples, static_cast<juce::int64>(size) / frameBytes);
    if (! rateAndLengthAccepted(reader->sampleRate, reader->lengthInSamples))
        return nullptr;
    return reader;
}

bool CabIr::loadFromMemory(const void* data, std::size_t size)
{
    // Decoding runs before the lock is taken, so a long file does not hold up the worker or the
    // other setters. On failure the current impulse stays.
    auto samples = std::make_shared<std::vector<float>>();
    double rate = 0.0;
    if (! decodeSamples(data, size, *samples, rate))
        return false;
    const std::lock_guard hold(lock);
    if (samples->empty() || ! rateAndLengthAccepted(rate, static_cast<juce::int64>(samples->size())))
        return false;
    installLocked(std::move(samples), rate, false);
    return true;
}

void CabIr::useDefault()
{
    // Without a default file the pulse is made at the run rate, which spares the resampling: 0.25
    // s at 48000 Hz is 12000 samples.
    const std::lock_guard hold(lock);
    if (defaultSamples == nullptr)
    {
        // Neutral: a unit pulse at the run rate, with room behind it for the shaping filters' tails.
        auto pulse = std::make_shared<std::vector<float>>(
            static_cast<std::size_t>(std::lround(kNeutralSeconds * runRate())), 0.0f);
        (*pulse)[0] = 1.0f;
        installLocked(std::move(pulse), runRate(), true);
    }
    else
    {
        installLocked(defaultSamples, defaultRate, true);
    }
}

bool CabIr::setDefaultImpulse(const void* data, std::size_t size)
{
    auto samples = std::make_shared<std::vector<float>>();
    double rate = 0.0;
    if (! decodeSamples(data, size, *samples, rate))
        return false;
    const std::lock_guard hold(lock);
    defaultSamples = std::move(samples);
    defaultRate = rate;
    // A default in use, the neutral pulse included, is replaced at once; otherwise the new one
    // waits for useDefault.
    if (playingDefault)
        installLocked(defaultSamples, defaultRate, true);
    return true;
}

// The caller holds the lock. Raising rawVersion keeps a conversion of the former samples from
// being cached as one of these, and abandon ends it early.
void CabIr::installLocked(Samples samples, double rate, bool isDefault)
{
    rawSamples = std::move(samples);
    sourceRate = rate;
    resampled.reset();
    ++rawVersion;
    abandon.store(true, std::memory_order_relaxed);
    playingDefault = isDefault;
    requestLocked();
}

void CabIr::setShaping(const CabShaping& wanted)
{
    const std::lock_guard hold(lock);
    auto next = wanted;
    // A non-finite value keeps the current setting, field by field. This happens before the
    // comparison, so a change made of nothing else asks for no new derivation.
    if (! std::isfinite(next.trim))
        next.trim = shaping.trim;
    if (! std::isfinite(next.hpfHz))
        next.hpfHz = shaping.hpfHz;
    if (! std::isfinite(next.lpfHz))
        next.lpfHz = shaping.lpfHz;
    if (next == shaping)
        return;
    shaping = next;
    // abandon stays untouched here: the derivation under way may finish, so its resampled copy can
    // serve the next one. Without samples the new shaping simply waits for a source.
    if (rawSamples != nullptr)
        requestLocked();
}

void CabIr::setBassWeighting(bool bass)
{
    const std::lock_guard hold(lock);
    if (bass == bassWeighting)
        return;
    bassWeighting = bass;
    if (rawSamples != nullptr)
        requestLocked();
}

// The caller holds the lock. The worker thread starts with the first request, and the counter is
// raised before the wake so that the worker finds work when it looks.
void CabIr::requestLocked()
{
    ++requested;
    if (! worker.joinable())
        worker = std::thread([this] { work(); });
    wake.notify_all();
}

bool CabIr::waitUntilInstalled(double timeoutSeconds)
{
    // True means the latest request was dealt with, which includes one whose derivation ran out of
    // memory. The impulse may still be staged in the convolver; impulseWaiting tells that.
    std::unique_lock held(lock);
    return installed.wait_for(held, std::chrono::duration<double>(timeoutSeconds),
                              [this] { return handled == requested; });
}

bool CabIr::impulseWaiting() const
{
    const std::lock_guard hold(lock);
    return engine().hasPending();
}

// Holds the lock except during derive. Each pass either waits, retries a staged impulse or handles
// the newest request; requests that arrive during one derivation collapse into a single further
// pass.
void CabIr::work()
{
    std::unique_lock held(lock);
    while (! stopping)
    {
        if (handled == requested)
        {
            // A staged impulse waits while the convolver finishes its previous switch.
            if (isPrepared() && engine().hasPending())
            {
                // The impulse starts to run here rather than at setImpulse, so this is the moment
                // to flag it for flush. Otherwise a short timed wait gives the convolver time to
                // finish.
                if (engine().preparePending())
                    markImpulseChanged();
                else
                    wake.wait_for(held, kPendingRetry);
            }
            else
            {
                wake.wait(held);
            }
            continue;
        }

        // The copied pointers hold their own references, so installLocked may replace the samples
        // while derive reads the old ones.
        Request request;
        request.version = requested;
        request.rawVersion = rawVersion;
        request.raw = rawSamples;
        request.fileRate = sourceRate;
        request.runRate = runRate();
        request.shaping = shaping;
        request.bass = bassWeighting;
        request.resampled = resampled;
        // Cleared under the same lock as the copy above, so a later true belongs to a change this
        // request does not contain.
        abandon.store(false, std::memory_order_relaxed);
        held.unlock();
        std::optional<Derived> result;
        try
        {
            if (request.raw != nullptr)
                result = derive(request, abandon);
        }
        catch (const std::bad_alloc&)
        {
            result.reset();
        }
        held.lock();

        // The conversion is kept even when the request is outdated. If the shaping changes during
        // the work, requested moves on but rawVersion does not: the impulse is dropped and the
        // next pass reuses the conversion.
        if (result && result->resampled != nullptr)
        {
            ++resampleCount;
            if (request.rawVersion == rawVersion)
                resampled = result->resampled;
        }
        if (request.version != requested)
            continue; // a newer request supersedes this one
        if (result)
        {
            running = std::move(result->running);
            setImpulseSeconds(result->seconds);
            float* channel[1] = {running.data()};
            engine().setImpulse(channel, 1, static_cast<int>(running.size()), request.runRate);
            // Nothing pending means the impulse went straight in; a staged one is flagged later,
            // by the retry above.
            if (! engine().hasPending())
                markImpulseChanged();
        }
        // Set without a result too, or the worker would repeat the same request endlessly.
        handled = request.version;
        installed.notify_all();
    }
}

// Works from the request alone and needs no lock. The level is measured on the shaped samples at
// the file's rate, so the gain does not depend on the run rate. An empty result means it was
// stopped.
std::optional<CabIr::Derived> CabIr::derive(const Request& r, const std::atomic<bool>& stop)
{
    Derived result;
    // The tolerance is relative: at 48000 Hz, rates within 0.048 Hz count as equal.
    const bool sameRate = std::abs(r.runRate - r.fileRate) <= kSameRateTolerance * std::max(r.runRate, r.fileRate);
    // A copy, because later requests shape the same raw samples afresh.
    auto work = *r.raw;
    // At another rate the shaped file only gives the level, which weighs its first samples alone.
    const auto length =
        shapeFront(work, r.fileRate, r.shaping, sameRate ? work.size() : levelSamples(r.fileRate, r.bass), &stop);
    if (stopped(&stop))
        return std::nullopt;
    const auto gain = static_cast<float>(levelGain(work, r.fileRate, r.bass, &stop));
    if (stopped(&stop))
        return std::nullopt;
    // Counts the length after trimming, but before the silent ends are cut off below.
    result.seconds = static_cast<float>(static_cast<double>(length) / std::max(r.fileRate, 1.0));

    std::vector<float> impulse;
    if (sameRate)
    {
        impulse = std::move(work);
    }
    else
    {
        // The cached conversion is unshaped, so changes of trim, filters or weighting can start
        // from it without resampling again.
        auto converted = r.resampled;
        if (converted == nullptr)
        {
            auto fresh = resampleToRate(*r.raw, r.fileRate, r.runRate, &stop);
            if (stopped(&stop))
                return std::nullopt;
            converted = std::make_shared<const std::vector<float>>(std::move(fresh));
            result.resampled = converted;
        }
        impulse = *converted;
        shape(impulse, r.runRate, r.shaping, &stop);
        if (stopped(&stop))
            return std::nullopt;
    }
    // The gain comes before the search for audible samples, so the threshold applies to the level
    // that is played.
    for (auto& v : impulse)
        v *= gain;

    // A pre-delay in the file is not kept: the impulse starts at its first audible sample.
    const auto audible = [](float v) { return std::abs(v) >= kSilenceThreshold; };
    // [0, 0, 0.5, 0, 0.2, 0] becomes [0.5, 0, 0.2]: the base of the reverse iterator lies one past
    // the last audible sample. If nothing is audible, one zero sample remains, so setImpulse gets
    // no empty buffer.
    const auto first = std::find_if(impulse.begin(), impulse.end(), audible);
    if (first == impulse.end())
        result.running.assign(1, 0.0f);
    else
        result.running.assign(first, std::find_if(impulse.rbegin(), impulse.rend(), audible).base());
    return result;
}

void CabIr::shape(std::vector<float>& x, double rate, const CabShaping& s, const std::atomic<bool>* stop)
{
    shapeFront(x, rate, s, std::numeric_limits<std::size_t>::max(), stop);
}

// Returns the length after trimming but before the cut to keep, so derive can report the full
// duration while filtering just the part it measures.
std::size_t CabIr::shapeFront(std::vector<float>& x, double rate, const CabShaping& s, std::size_t keep,
                              const std::atomic<bool>* stop)
{
    if (s.trimOn && ! x.empty())
    {
        const auto n = x.size();
        // For 48000 samples and a trim of 0.25, 12000 remain. At least kMinTrimLength samples are
        // kept, or the whole file if it is shorter.
        const float kept = static_cast<float>(n) * std::clamp(s.trim, 0.001f, 1.0f);
        const auto wanted = static_cast<std::size_t>(std::max(0LL, std::llround(kept)));
        const auto length = std::clamp(wanted, std::min(n, kMinTrimLength), n);
        if (length < n)
        {
            x.resize(length);
            // At 48000 Hz the fade takes 192 samples, but no more than a quarter of what is left.
            // Its factor reaches zero on the last sample, so the cut makes no click.
            const auto fade =
                std::min(static_cast<std::size_t>(std::max(0L, std::lround(kFadeSeconds * rate))), length / 4);
            const float pi = std::numbers::pi_v<float>;
            for (std::size_t i = 0; i < fade; ++i)
                x[length - fade + i] *=
                    0.5f + 0.5f * std::cos(pi * static_cast<float>(i + 1) / static_cast<float>(fade));
        }
    }
    const auto length = x.size();
    // Cutting before the filters saves time and changes nothing in the kept part, since a filtered
    // sample depends on earlier input alone. It has to follow the fade, which belongs at the end
    // of the full trimmed length.
    if (x.size() > keep)
        x.resize(keep);
    Cascade filters;
    if (s.hpfOn)
        filters.add(rate, true, s.hpfHz, s.hpfSlope);
    if (s.lpfOn)
        filters.add(rate, false, s.lpfHz, s.lpfSlope);
    if (filters.count > 0)
        filters.run(x, stop);
    if (s.invert)
        for (auto& v : x)
            v = -v;
    return length;
}

void CabIr::filterCascade(std::vector<float>& x, double rate, bool highPass, double cornerHz, int slope,
                          const std::atomic<bool>* stop)
{
    Cascade filters;
    filters.add(rate, highPass, cornerHz, slope);
    filters.run(x, stop);
}

// About one second of samples, capped for guitar. The negated comparison also sends a NaN rate to
// 0.
std::size_t CabIr::levelSamples(double rate, bool bass)
{
    if (! (rate > 0.0))
        return 0;
    double analysed = std::round(rate);
    if (! bass)
        analysed = std::min(analysed, kMaxGuitarLevelSamples);
    // Any rate a file can declare gives far fewer samples than a size_t holds.
    return static_cast<std::size_t>(std::min(analysed, 9.0e15));
}

// Returns the factor that brings the weighted mean power of the spectrum to 1, or 1.0 where no
// level can be measured.
double CabIr::levelGain(const std::vector<float>& x, double rate, bool bass, const std::atomic<bool>* stop)
{
    if (x.empty() || ! (rate > 0.0))
        return 1.0;
    const auto count = std::min(x.size(), levelSamples(rate, bass));
    // Doubles until the samples fill at most half the transform or the limit is reached: 48000
    // samples give 131072.
    std::size_t n = kMinLevelFft;
    while (n < 2 * count && n < kMaxLevelFft)
        n *= 2;

    // The packed real spectrum's bins are these of the complex transform.
    std::vector<std::complex<float>> data(n);
    std::copy_n(x.begin(), count, data.begin());
    std::vector<std::complex<float>> twiddles(n / 2);
    vantrel::rigplayer::fftRadix2InPlace(data.data(), static_cast<int>(n), false, twiddles.data(), stop);
    if (stopped(stop))
        return 1.0;

    double weighted = 0.0, weights = 0.0;
    if (! bass)
    {
        // Starts at bin 1, so a constant offset does not count towards the level.
        for (std::size_t k = 1; k <= n / 2; ++k)
        {
            const double re = data[k].real();
            const double im = k == n / 2 ? 0.0 : data[k].imag();
            // Higher frequencies count less: the weight is 0.5 at 2000 Hz and 0.2 at 4000 Hz.
            const double f = static_cast<double>(k) * rate / static_cast<double>(n) / kGuitarCornerHz;
            const double w = 1.0 / (1.0 + f * f);
            weighted += w * (re * re + im * im);
            weights += w;
        }
    }
    else
    {
        for (std::size_t k = 1; k < n / 2; ++k)
        {
            const double f = static_cast<double>(k) * rate / static_cast<double>(n);
            // Favours the band between the two corners, with a weight of about 0.49 at 40 and at
            // 120 Hz. Leaving out bin 0 also avoids dividing by f = 0.
            const double low = std::pow(kBassLowHz / f, 4.0), high = std::pow(f / kBassHighHz, 4.0);
            const double w = 1.0 / ((1.0 + low) * (1.0 + high));
            weighted += w * std::norm(std::complex<double>(data[k]));
            weights += w;
        }
    }
    const double mean = weights > 0.0 ? weighted / weights : 0.0;
    // Near-silence is left alone instead of being raised by the full limit, and a NaN mean ends
    // here too.
    if (! (mean >= kMinLevelPower))
        return 1.0;
    // A mean of 0.01 gives 20 dB and a factor of 10; the limit keeps the factor between about
    // 0.032 and 31.6.
    const double db = std::clamp(-10.0 * std::log10(mean), -kLevelLimitDb, kLevelLimitDb);
    return std::pow(10.0, db / 20.0);
}

// Chooses a lead of at least kLeadPad samples that, for whole-number rates, also lasts a whole
// number of output samples, so the impulse does not shift by a fraction. From 44100 to 48000 the
// step is 44100 / 300 = 147, the pad is 147 and the output starts at sample 160. Other rates use
// the plain pad, and the start is rounded.
long long CabIr::leadPad(double fromRate, double toRate)
{
    if (fromRate >= 1.0 && toRate >= 1.0 && fromRate == std::floor(fromRate) && toRate == std::floor(toRate) &&
        toRate <= kMaxExactPadRate)
    {
        const auto from = static_cast<long long>(fromRate), to = static_cast<long long>(toRate);
        const long long step = from / std::gcd(from, to);
        if (step <= kMaxExactPadStep)
            return (kLeadPad + step - 1) / step * step;
    }
    return kLeadPad;
}

std::vector<float> CabIr::resampleToRate(const std::vector<float>& raw, double fromRate, double toRate,
                                         const std::atomic<bool>* stop)
{
    const long long pad = leadPad(fromRate, toRate);
    // Zeros on both sides give the resampling filter silence to reach into at the first and last
    // samples.
    std::vector<float> input(static_cast<std::size_t>(pad) + raw.size() + static_cast<std::size_t>(kTailPad), 0.0f);
    std::copy(raw.begin(), raw.end(), input.begin() + pad);
    const auto output = vantrel::rigplayer::resampleBuffer(input.data(), static_cast<int>(input.size()), fromRate,
                                                           toRate, kResampleOptions, stop);
    if (stopped(stop))
        return {};

    const long long start = std::llround(static_cast<double>(pad) * toRate / fromRate);
    // The length follows the ratio of the rates: 44100 samples become 48000. At least one sample
    // is returned, and where the converter's output ends early the rest stays zero.
    const long long count = std::max(std::llround(toRate / fromRate * static_cast<double>(raw.size())), 1LL);
    std::vector<float> result(static_cast<std::size_t>(count), 0.0f);
    const double scale = fromRate / toRate; // keeps the energy per second
    for (long long k = 0; k < count && start + k < static_cast<long long>(output.size()); ++k)
        result[static_cast<std::size_t>(k)] = static_cast<float>(scale * output[static_cast<std::size_t>(start + k)]);
    return result;
}

std::vector<float> CabIr::runningImpulse() const
{
    // Returns a copy made under the lock, as the worker may replace the impulse at any moment.
    const std::lock_guard hold(lock);
    return running;
}

CabShaping CabIr::currentShaping() const
{
    const std::lock_guard hold(lock);
    return shaping;
}

// Counts finished conversions, including those whose request was outdated by then; a derivation
// served from the cache adds nothing.
std::uint64_t CabIr::resampleRuns() const
{
    const std::lock_guard hold(lock);
    return resampleCount;
}
} // namespace selvaneamp::core
