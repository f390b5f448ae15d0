/*
 * Turns tapped audio into pitch readings for several strings that may sound together. feed() pulls
 * samples from the tap, process() filters and decimates them into a ring while watching for
 * onsets, and advance() spends a limited amount of work on step(), a state machine that resumes
 * where the last feed left it. An analysis fits one stretch of the ring three times, whole and
 * then by halves, and combinePasses() publishes pitches only where the three agree. A new onset, a
 * gap in the input or a new tuning drops the analysis in progress.
 */
#include "dsp/StringAnalyser.h"

#include "dsp/PitchDetector.h"
#include "dsp/TunerTap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace selvaneamp::core
{
namespace
{
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kMinDesignRate = 8000.0;
constexpr double kAnalysisRate = 2400.0;
constexpr double kAntiAliasFraction = 0.36;
// These equal 1/cos of 11.25, 33.75, 56.25 and 78.75 degrees, twice the Q of each section of an
// eighth-order Butterworth low-pass. Only the four together give its flat passband, so no value
// can be changed alone.
constexpr std::array<double, 4> kAntiAliasTwoQ{1.01959116, 1.20268978, 1.79995244, 5.1258309};
constexpr double kTransientHz = 1000.0;
constexpr int kOnsetHistory = 15;
constexpr double kOnsetRatio = 2.0;
constexpr double kRetriggerSeconds = 0.15;
constexpr int kMaxWindow = 4096;
constexpr int kTwiddles = StringAnalyser::kMaxFft / 2;
constexpr double kNoLevelDb = -200.0;
constexpr double kDenormal = 1e-15;

// Hum measurement.
constexpr double kHumEndGapSeconds = 0.05;
constexpr double kHumSpanSeconds = 0.6;
constexpr double kHumMinSeconds = 0.35;
constexpr double kHumAfterOnsetSeconds = 0.1;
constexpr double kHumBelowPeak = 3.1622776601683795e-4; // 10^-3.5: 35 dB under the note's peak
constexpr double kHumSteadyDb = 0.25;
constexpr double kHumSearchHzPerHarmonic = 0.3;
constexpr double kHumNoiseRatio = 3.16;
constexpr double kHumResidualCycles = 0.25;
constexpr double kHumMissedCycles = 0.35;

// Combination of the passes.
constexpr double kDecayMismatch = 0.3;
constexpr double kDecayRiseAllowed = 0.1;

// Rounds up between powers of two: 8 gives 3 and 9 gives 4.
int log2Of(int n)
{
    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    return bits;
}

int powerOfTwoAtLeast(int n)
{
    int size = 1;
    while (size < n)
        size <<= 1;
    return size;
}

// Parabola through the logarithms of three magnitudes: vertex offset (|offset| <= 0.5, 0 unless
// the curvature is negative) and the magnitude there.
void logParabola(double a, double b, double c, double& offset, double& magnitude)
{
    // Without a floor an empty bin would give log(0), and the infinities could turn the curvature
    // into NaN.
    constexpr double kTiny = 1e-300;
    const double la = std::log(std::max(a, kTiny)), lb = std::log(std::max(b, kTiny)),
                 lc = std::log(std::max(c, kTiny));
    const double curvature = la - 2.0 * lb + lc;
    // The offset leans towards the larger neighbour. With logarithms 0, 1 and 0.5 the curvature is
    // -1.5, the offset 0.5 * -0.5 / -1.5 = 0.167 and the log magnitude 1.021.
    offset = curvature < 0.0 ? std::clamp(0.5 * (la - lc) / curvature, -0.5, 0.5) : 0.0;
    magnitude = std::exp(lb - (la - lc) * offset / 4.0);
}

} // namespace

double StringAnalyser::Biquad::run(double x)
{
    const double y = b0 * x + s1;
    // s1 must take the old s2 before the next line overwrites it.
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
}

StringAnalyser::StringAnalyser() : row(tunings[0])
{
    clearReadings(published);
    for (auto& r : passResults)
        clearReadings(r);
    clearGroups();
    applyTuning();
}

void StringAnalyser::prepare(double sampleRate)
{
    // Keeps the rate as given, not the clamped one, because feed() compares it with the caller's
    // rate. Storing the clamped value would prepare again on every feed below 8000 Hz.
    lastRate = sampleRate;
    rate = std::max(sampleRate, kMinDesignRate);
    // Decimation is a whole number, so the analysis rate only comes near 2400 Hz: 48000 gives 20
    // and exactly 2400, while 44100 gives 18 and 2450. Later durations are therefore derived from
    // fa, not from the constant.
    decimation = std::max(1, static_cast<int>(std::lround(rate / kAnalysisRate)));
    fa = rate / decimation;

    for (std::size_t i = 0; i < antiAlias.size(); ++i)
    {
        const auto q = PitchDetector::lowpassSection(kAntiAliasFraction * fa, rate, kAntiAliasTwoQ[i]);
        antiAlias[i] = {q.b0, q.b1, q.b2, q.a1, q.a2, 0.0, 0.0};
    }
    // Second-order high-pass with a Q of 0.707. It runs at the full input rate, so it sees the
    // pick attack that the anti-alias filter removes from the decimated signal.
    const double wh = kTwoPi * std::min(0.2 * rate, kTransientHz) / rate;
    const double c = std::cos(wh), alpha = std::sin(wh) / 1.41421356, norm = 1.0 + alpha;
    transient.b0 = (1.0 + c) / 2.0 / norm;
    transient.b1 = -(1.0 + c) / norm;
    transient.b2 = transient.b0;
    transient.a1 = -2.0 * c / norm;
    transient.a2 = (1.0 - alpha) / norm;

    onsetHop = static_cast<int>(std::lround(0.01 * fa));
    if (onsetHop < 5)
        onsetHop = 4;
    // These three are durations in decimated samples: at 2400 Hz, 600 to skip after an onset, 2400
    // as the shortest window and 480 between analyses of the same note.
    hop = static_cast<int>(std::lround(0.25 * fa));
    minLength = static_cast<int>(std::lround(fa));
    reanalyseAfter = static_cast<int>(std::lround(0.2 * fa));
    fastCoeff = 1.0 - std::exp(-1.0 / (0.008 * fa));
    slowCoeff = 1.0 - std::exp(-1.0 / (0.05 * fa));

    ring.assign(kRingSize, 0.0f);
    tapBuffer.assign(TunerTap::kMaxRead, 0.0f);
    spectrum.assign(kMaxFft, {});
    humWork.assign(kMaxFft, {});
    humStretch.assign(kMaxFft, 0.0);
    humHalves.assign(kMaxFft, 0.0);
    magnitudes.assign(kMaxFft / 2 + 1, 0.0);
    humMagnitudes.assign(kMaxFft / 2 + 1, 0.0);
    powers.assign(kMaxFft / 2 + 1, 0.0);
    twiddles.resize(kTwiddles);
    // The table is laid out for the largest transform; fft() steps through it with a stride for
    // smaller sizes.
    for (int k = 0; k < kTwiddles; ++k)
        twiddles[static_cast<std::size_t>(k)] = std::polar(1.0, -kTwoPi * k / kMaxFft);
    peaks.assign(kMaxPeaks, {});
    constexpr int kParameters = 4 * kMaxGroupMembers;
    target.assign(kMaxGroupBins, {});
    model.assign(kMaxGroupBins, {});
    jacobian.assign(static_cast<std::size_t>(kMaxGroupBins) * kParameters, {});
    normal.assign(kParameters * kParameters, 0.0);
    factor.assign(kParameters * kParameters, 0.0);

    reset();
    // upperHz depends on fa, so it has to be worked out again although the notes are the same.
    applyTuning();
}

void StringAnalyser::clearReadings(StringResults& r)
{
    for (auto& reading : r.strings)
        reading = StringReading{};
}

void StringAnalyser::clearGroups()
{
    groups.fill(Group{});
    groupCount = 0;
}

// The sample count and the positions measured on it go back to zero together. They are subtracted
// as unsigned numbers, so a position left ahead of the count would wrap to a huge distance.
void StringAnalyser::reset()
{
    decimatedCount = 0;
    for (auto& q : antiAlias)
        q.clear();
    transient.clear();
    groupCounter = 0;
    groupSum = 0.0;
    s1 = s2 = signalPower = 0.0;
    onsetHistory.fill(0.0);

    clearReadings(published);
    published.windowMs = 0.0f;
    published.endSeconds = 0.0;
    published.generation = 0;
    published.singleString = 0;
    published.stringCount = strings;
    for (int s = 0; s < kMaxStrings; ++s)
        published.strings[static_cast<std::size_t>(s)].targetHz =
            static_cast<float>(targets[static_cast<std::size_t>(s)]);

    onsetPosition = 0;
    lastAnalysisPosition = 0;
    // Differs from generation, so the minimum wait between analyses does not hold back the first
    // one.
    lastAnalysedGeneration = -1;
    generation = 0;
    humHz = 0.0;
    humMask = 0;
    snapshotHumHz = 0.0;
    snapshotHumMask = 0;
    inProgress = false;
    peakPower = 0.0;
    peakValid = false;
    lastHumCheck = 0;
    tapRead = false;
}

void StringAnalyser::setTuning(const Tuning& newRow, double newReferenceHz)
{
    row = newRow;
    row.stringCount = std::clamp(row.stringCount, 1, kMaxStrings);
    // A zero, negative or NaN reference falls back to 440.
    referenceHz = newReferenceHz > 0.0 ? newReferenceHz : 440.0;
    applyTuning();
}

void StringAnalyser::applyTuning()
{
    // A running analysis has been using the old targets and string order, so its result could not
    // be matched to the new ones.
    cancelAnalysis();
    strings = std::clamp(row.stringCount, 1, kMaxStrings);
    for (int s = 0; s < kMaxStrings; ++s)
        targets[static_cast<std::size_t>(s)] = referenceHz * std::exp2((row.notes[s] - 69) / 12.0);
    // Equal temperament around note 69: with a reference of 440, note 40 gives 440 * 2^(-29/12) =
    // 82.41 Hz. The order table then lists the strings from low to high, and the stable sort keeps
    // unison strings in row order.
    for (int s = 0; s < kMaxStrings; ++s)
        order[static_cast<std::size_t>(s)] = s;
    std::stable_sort(order.begin(), order.begin() + strings,
                     [this](int a, int b)
                     { return targets[static_cast<std::size_t>(a)] < targets[static_cast<std::size_t>(b)]; });
    double highest = 0.0;
    for (int s = 0; s < strings; ++s)
        highest = std::max(highest, targets[static_cast<std::size_t>(s)]);
    // Second harmonic of the highest string, raised by 11/60 octave or 220 cents. For 329.63 Hz
    // this is about 748.6 Hz; the margin below would give 881 Hz, but at fa = 2400 the filter's
    // cutoff holds upperHz to 864.
    highestHz = 2.0 * highest * std::exp2(11.0 / 60.0);
    upperHz = std::min(kAntiAliasFraction * fa, highestHz * 1.15 + 20.0);

    clearReadings(published);
    published.stringCount = strings;
    for (int s = 0; s < kMaxStrings; ++s)
        published.strings[static_cast<std::size_t>(s)].targetHz =
            static_cast<float>(targets[static_cast<std::size_t>(s)]);
}

void StringAnalyser::cancelAnalysis()
{
    inProgress = false;
}

void StringAnalyser::feed(const TunerTap& tap, double sampleRate, int floorDb)
{
    polyViewActive = 1;
    if (! (sampleRate > 0.0))
        return;
    if (sampleRate != lastRate)
        prepare(sampleRate);
    if (! floorSet || floorDb != lastFloorDb)
    {
        // An amplitude rather than a power: -60 dB becomes 0.001.
        levelFloor = std::pow(10.0, floorDb / 20.0);
        lastFloorDb = floorDb;
        floorSet = true;
    }

    const bool firstRead = ! tapRead;
    if (firstRead)
    {
        const std::uint32_t total = tap.totalPushed();
        // Starts at most one full read behind the newest sample, so old audio in the tap is passed
        // over. The smaller of the two counts keeps the subtraction from going below zero.
        readPosition = total - std::min<std::uint32_t>(TunerTap::kMaxRead, total);
        tapRead = true;
    }
    int skipped = 0;
    const int n = tap.read(readPosition, tapBuffer.data(), TunerTap::kMaxRead, skipped);
    if (skipped > 0 && ! firstRead)
    {
        // After lost samples the ring would join audio that was never adjacent. Treating the gap
        // as an onset keeps later windows from starting before it. On the first read there is no
        // earlier audio to join, so the skip is ignored.
        onsetPosition = decimatedCount;
        noteFlag = true;
        cancelAnalysis();
    }
    const double workBefore = work;
    process(tapBuffer.data(), n);
    advance();
    feedWork = work - workBefore;
    fedSinceReset = 1;
}

void StringAnalyser::process(const float* samples, int n)
{
    for (int i = 0; i < n; ++i)
    {
        // One NaN or infinity would stay in the recursive filters, so it is replaced before it
        // reaches them.
        const double x = std::isfinite(samples[i]) ? samples[i] : 0.0;
        double y = x;
        for (auto& q : antiAlias)
            y = q.run(y);
        const double h = transient.run(x);
        groupSum += h * h;
        // Only the last low-passed sample of a group is kept, while the high-passed power is
        // averaged over the whole group, so a short click between kept samples still counts.
        if (++groupCounter == decimation)
        {
            onsetStage(y, groupSum / decimation);
            groupCounter = 0;
            groupSum = 0.0;
        }
    }
    // Flush tiny and broken filter states once per feed.
    const auto tidy = [](double& v)
    {
        if (! std::isfinite(v) || std::abs(v) < kDenormal)
            v = 0.0;
    };
    for (auto& q : antiAlias)
    {
        tidy(q.s1);
        tidy(q.s2);
    }
    tidy(transient.s1);
    tidy(transient.s2);
    tidy(s1);
    tidy(s2);
    tidy(signalPower);
}

void StringAnalyser::onsetStage(double y, double p)
{
    // The count never wraps to the ring size; the remainder picks the slot. A sample stays
    // readable until kRingSize newer ones have been written.
    ring[static_cast<std::size_t>(decimatedCount % kRingSize)] = static_cast<float>(y);
    ++decimatedCount;
    // Two equal low-passes in a row smooth the attack power, while signalPower follows the
    // decimated signal more slowly for the hum test.
    s1 += (p - s1) * fastCoeff;
    s2 += (s1 - s2) * fastCoeff;
    signalPower += (y * y - signalPower) * slowCoeff;
    peakPower = std::max(peakPower, signalPower);

    if (decimatedCount % static_cast<std::uint64_t>(onsetHop) != 0)
        return;
    // The maximum is taken before the present value enters the history, so s2 is compared with the
    // past alone. At 2400 Hz the 15 entries lie 10 ms apart and span about 150 ms; twice their
    // maximum is a rise of 3 dB.
    const double e = *std::max_element(onsetHistory.begin(), onsetHistory.end());
    std::copy(onsetHistory.begin() + 1, onsetHistory.end(), onsetHistory.begin());
    onsetHistory.back() = s2;
    // The power of a sine at 3 percent of the level floor. It keeps tiny rises out of near silence
    // from counting as notes.
    const double quiet = 0.03 * levelFloor;
    if (! (s2 > kOnsetRatio * e && s2 > 0.5 * quiet * quiet))
        return;

    const auto retrigger = static_cast<std::uint64_t>(kRetriggerSeconds * fa);
    // A further attack within 150 ms, as in a strum, belongs to the same note. It only moves the
    // onset, so the analysis window waits for the last string struck.
    if (noteFlag && decimatedCount - onsetPosition <= retrigger)
    {
        onsetPosition = decimatedCount;
        return;
    }
    ++generation;
    // Must run before onsetPosition and peakPower change: it measures the stretch before this
    // attack and judges it against the previous note's start and peak.
    measureHum();
    if (decimatedCount > retrigger)
    {
        peakPower = signalPower;
        peakValid = true;
    }
    noteFlag = true;
    onsetPosition = decimatedCount;
}

// In-place radix-2 transform without scaling; size must be a power of two no larger than kMaxFft.
// The first loop puts the data in bit-reversed order, so for size 8 entries 1 and 4 and entries 3
// and 6 change places.
void StringAnalyser::fft(std::complex<double>* data, int size)
{
    for (int i = 1, j = 0; i < size; ++i)
    {
        int bit = size >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
    for (int length = 2; length <= size; length <<= 1)
    {
        const int half = length / 2;
        const int stride = kMaxFft / length;
        for (int start = 0; start < size; start += length)
            for (int k = 0; k < half; ++k)
            {
                const std::complex<double> t = twiddles[static_cast<std::size_t>(k * stride)] * data[start + k + half];
                data[start + k + half] = data[start + k] - t;
                data[start + k] += t;
            }
    }
    // An estimate of the arithmetic done, not a time. advance() reads it to decide when to stop.
    work += 2.5 * size * log2Of(size);
}

// Evaluates a frequency between bins. The input carries its window already and the sum is
// unscaled, so the result compares directly with fft() magnitudes of the same windowed samples.
double StringAnalyser::singleFrequencyDft(const double* windowed, int count, double hz) const
{
    const std::complex<double> step = std::polar(1.0, -kTwoPi * hz / fa);
    std::complex<double> rotor = 1.0, sum = 0.0;
    for (int j = 0; j < count; ++j)
    {
        sum += windowed[j] * rotor;
        rotor *= step;
    }
    return std::abs(sum);
}

void StringAnalyser::measureHum()
{
    // Set before the early returns, so a stretch that cannot be used also waits for the next
    // periodic check.
    lastHumCheck = decimatedCount;
    const auto now = static_cast<std::int64_t>(decimatedCount);
    // Stops 50 ms short of the present to keep the attack that triggered the call out of the
    // measurement. At 2400 Hz the span is 1440 samples, and fewer than 840 are refused.
    const std::int64_t end = now - std::lround(kHumEndGapSeconds * fa);
    std::int64_t start = std::max<std::int64_t>({end - std::lround(kHumSpanSeconds * fa), now - (kRingSize - 1), 0});
    if (noteFlag)
        start = std::max<std::int64_t>(start, static_cast<std::int64_t>(onsetPosition) +
                                                  std::lround(kHumAfterOnsetSeconds * fa));
    const std::int64_t length = end - start;
    if (length <= 0 || length < std::lround(kHumMinSeconds * fa))
        return;
    const int len = static_cast<int>(length);
    const int half = len / 2;

    const auto sample = [this, start](int j)
    { return static_cast<double>(ring[static_cast<std::size_t>(static_cast<std::uint64_t>(start + j) % kRingSize)]); };
    double e1 = 0.0, e2 = 0.0;
    for (int j = 0; j < len; ++j)
        (j < half ? e1 : e2) += sample(j) * sample(j);
    // The note is still ringing too loudly to judge what lies beneath it. Returning here keeps the
    // previous hum estimate, unlike the exact silence below, which clears it.
    if (peakValid && (e1 + e2) / len > kHumBelowPeak * peakPower)
        return;
    if (e1 + e2 <= 0.0)
    {
        humHz = 0.0;
        humMask = 0;
        return;
    }
    // Hum keeps its level and a decaying string does not. Halves whose mean powers differ by 5
    // percent (0.21 dB) pass; 7 percent (0.29 dB) does not.
    if (std::abs(10.0 * std::log10((e2 / (len - half) + 1e-30) / (e1 / half + 1e-30))) > kHumSteadyDb)
        return;

    const int M = std::min(kMaxFft, powerOfTwoAtLeast(4 * len));
    for (int j = 0; j < len; ++j)
        humStretch[static_cast<std::size_t>(j)] = sample(j) * (0.5 - 0.5 * std::cos(kTwoPi * j / len));
    // Each half gets its own full window so their levels can be compared. With an odd length the
    // middle sample is left out: for 1441 the halves start at 0 and 721.
    for (int j = 0; j < half; ++j)
    {
        const double weight = 0.5 - 0.5 * std::cos(kTwoPi * j / half);
        humHalves[static_cast<std::size_t>(j)] = sample(j) * weight;
        humHalves[static_cast<std::size_t>(half + j)] = sample(len - half + j) * weight;
    }
    for (int j = 0; j < M; ++j)
        humWork[static_cast<std::size_t>(j)] = j < len ? humStretch[static_cast<std::size_t>(j)] : 0.0;
    fft(humWork.data(), M);
    for (int i = 0; i <= M / 2; ++i)
        humMagnitudes[static_cast<std::size_t>(i)] = std::sqrt(std::norm(humWork[static_cast<std::size_t>(i)]));

    const double b = fa / M;
    const double seconds = len / fa;
    const auto magnitudeAt = [&](double hz)
    {
        const auto bin = std::clamp<long>(std::lround(hz / b), 0, M / 2);
        return humMagnitudes[static_cast<std::size_t>(bin)];
    };
    // A sine of amplitude 1 under this window peaks at 0.25 * len, so the limit stands for a
    // quarter of the floor amplitude.
    const double levelLimit = levelFloor * 0.25 * len * 0.25;
    // Noise near hz, harmonic test and half stability; fills the noise estimate.
    const auto passes = [&](double hz, double magnitude)
    {
        double around[4] = {magnitudeAt(hz - 6.0 / seconds), magnitudeAt(hz - 4.0 / seconds),
                            magnitudeAt(hz + 4.0 / seconds), magnitudeAt(hz + 6.0 / seconds)};
        // Averaging the two lowest of the four neighbours keeps a partial close by from being
        // taken for noise.
        std::sort(std::begin(around), std::end(around));
        const double K = 0.5 * (around[0] + around[1]) + 1e-12;
        if (! (magnitude > kHumNoiseRatio * K) || ! (magnitude > levelLimit))
            return false;
        const double a1 = singleFrequencyDft(humHalves.data(), half, hz);
        const double a2 = singleFrequencyDft(humHalves.data() + half, half, hz);
        work += 8.0 * len;
        if (! (a1 > 0.0) || ! (a2 > 0.0))
            return false;
        // The fainter the peak, the more its halves may differ. At 100 times the noise the limit
        // is 0.2 dB; just above the 3.16 threshold it is about 3.3 dB.
        return std::abs(20.0 * std::log10(a2 / a1)) <= 10.0 * K / magnitude + 0.1;
    };

    struct Family
    {
        int count = 0;
        double v = 0.0;
        std::uint32_t mask = 0;
        double energy = 0.0;
    };
    Family best;
    bool haveBest = false;
    // Both mains frequencies are tried in full, and the one that explains more harmonics is kept.
    for (const double mains : {50.0, 60.0})
    {
        std::array<double, kMaxHumHarmonics + 1> hz{}, level{};
        std::array<bool, kMaxHumHarmonics + 1> accepted{};
        for (int k = 1; k <= kMaxHumHarmonics && k * mains <= upperHz; ++k)
        {
            // The search band widens with the harmonic number, because an error in the fundamental
            // is multiplied by it: the third harmonic of 50 Hz is looked for from 149.1 to 150.9
            // Hz.
            const int lo = std::max(1, static_cast<int>(std::ceil((k * mains - kHumSearchHzPerHarmonic * k) / b)));
            const int hi =
                std::min(M / 2 - 1, static_cast<int>(std::floor((k * mains + kHumSearchHzPerHarmonic * k) / b)));
            int peak = -1;
            for (int i = lo; i <= hi; ++i)
            {
                const double m = humMagnitudes[static_cast<std::size_t>(i)];
                if (m >= humMagnitudes[static_cast<std::size_t>(i - 1)] &&
                    m >= humMagnitudes[static_cast<std::size_t>(i + 1)] &&
                    (peak < 0 || m > humMagnitudes[static_cast<std::size_t>(peak)]))
                    peak = i;
            }
            if (peak < 0)
                continue;
            double offset = 0.0, magnitude = 0.0;
            logParabola(humMagnitudes[static_cast<std::size_t>(peak - 1)],
                        humMagnitudes[static_cast<std::size_t>(peak)],
                        humMagnitudes[static_cast<std::size_t>(peak + 1)], offset, magnitude);
            const double f = (peak + offset) * b;
            if (passes(f, magnitude))
            {
                accepted[static_cast<std::size_t>(k)] = true;
                hz[static_cast<std::size_t>(k)] = f;
                level[static_cast<std::size_t>(k)] = magnitude;
            }
        }

        double v = 0.0;
        // Fits one fundamental to all accepted harmonics by least squares, weighted by their
        // squared levels. Each round drops the harmonic furthest from its multiple and fits again,
        // so the loop ends when all lie within the limit or none is left. For a 0.6 s stretch the
        // limit is 0.42 Hz.
        for (;;)
        {
            double num = 0.0, den = 0.0;
            for (int k = 1; k <= kMaxHumHarmonics; ++k)
                if (accepted[static_cast<std::size_t>(k)])
                {
                    const double i2 = level[static_cast<std::size_t>(k)] * level[static_cast<std::size_t>(k)];
                    num += i2 * k * hz[static_cast<std::size_t>(k)];
                    den += i2 * k * k;
                }
            if (! (den > 0.0))
            {
                v = 0.0;
                break;
            }
            v = num / den;
            int worst = 0;
            double worstResidual = kHumResidualCycles / seconds;
            for (int k = 1; k <= kMaxHumHarmonics; ++k)
                if (accepted[static_cast<std::size_t>(k)])
                {
                    const double r = std::abs(hz[static_cast<std::size_t>(k)] - k * v);
                    if (r > worstResidual)
                    {
                        worstResidual = r;
                        worst = k;
                    }
                }
            if (worst == 0)
                break;
            accepted[static_cast<std::size_t>(worst)] = false;
        }

        Family family;
        if (v > 0.0)
        {
            // With the fundamental known, harmonics missed by the peak search are tested at their
            // exact multiples. They must still stand above both sides and pass the same noise and
            // steadiness tests.
            for (int l = 1; l <= kMaxHumHarmonics && l * v <= upperHz; ++l)
            {
                if (accepted[static_cast<std::size_t>(l)])
                    continue;
                const double f = l * v;
                const double magnitude = singleFrequencyDft(humStretch.data(), len, f);
                work += 8.0 * len;
                if (magnitude >= magnitudeAt(f - kHumMissedCycles / seconds) &&
                    magnitude >= magnitudeAt(f + kHumMissedCycles / seconds) && passes(f, magnitude))
                {
                    accepted[static_cast<std::size_t>(l)] = true;
                    level[static_cast<std::size_t>(l)] = magnitude;
                    hz[static_cast<std::size_t>(l)] = f;
                }
            }
            family.v = v;
            for (int k = 1; k <= kMaxHumHarmonics; ++k)
                if (accepted[static_cast<std::size_t>(k)])
                {
                    ++family.count;
                    // Bit k stands for harmonic k and bit 0 stays unused, so harmonics 1 and 3
                    // give 10. kMaxHumHarmonics must stay below 32.
                    family.mask |= 1u << k;
                    family.energy += level[static_cast<std::size_t>(k)] * level[static_cast<std::size_t>(k)];
                }
        }
        // More harmonics win, then more energy; a full tie keeps the 50 Hz family, which is tried
        // first.
        if (! haveBest || family.count > best.count || (family.count == best.count && family.energy > best.energy))
            best = family;
        haveBest = true;
    }
    humHz = best.count > 0 ? best.v : 0.0;
    humMask = best.count > 0 ? best.mask : 0u;
}

void StringAnalyser::advance()
{
    // Taken before the hum check, so its cost comes out of the same allowance as the steps.
    const double workStart = work;
    if (static_cast<double>(decimatedCount - lastHumCheck) >= fa)
        measureHum();

    // An analysis can span many feeds. It is given up when a new note begins or when new samples
    // are about to overwrite the start of its window.
    const bool current = inProgress && analysisGeneration == generation && decimatedCount - windowStart < kRingSize;
    if (! current)
    {
        inProgress = false;
        // The first quarter second after an onset is skipped and a full second is needed after it,
        // so a note's first analysis starts 1.25 s after its attack.
        const std::uint64_t earliest = noteFlag ? onsetPosition + static_cast<std::uint64_t>(hop) : 0;
        if (decimatedCount < earliest + static_cast<std::uint64_t>(minLength))
            return;
        if (generation == lastAnalysedGeneration &&
            decimatedCount - lastAnalysisPosition < static_cast<std::uint64_t>(reanalyseAfter))
            return;
        // Takes the newest samples, at most 4096 (1.7 s at 2400 Hz), but none from before the
        // permitted start.
        windowStart = std::max(earliest, decimatedCount - std::min<std::uint64_t>(decimatedCount, kMaxWindow));
        windowLength = static_cast<int>(decimatedCount - windowStart);
        if (windowLength < minLength)
            return;

        lastAnalysisPosition = decimatedCount;
        lastAnalysedGeneration = generation;
        analysisGeneration = generation;
        pass = 0;
        state = 0;
        iteration = groupIndex = stringIndex = 0;
        retryRequested = false;
        retries = 0;
        knownFundamental.fill(0.0);
        for (auto& rates : decayRate)
            rates.fill(0.0);
        decayPartial.fill(1);
        decayComparable.fill(true);
        // measureHum() may change the hum while this analysis is still running; the copy gives all
        // three passes the same values.
        snapshotHumHz = humHz;
        snapshotHumMask = humMask;
        inProgress = true;
        windowSeconds = windowLength / fa;
    }

    // A step is not interrupted, so a feed can exceed the allowance by the cost of its last step;
    // maxStepWork records the largest.
    while (work - workStart < kWorkPerFeed)
    {
        const double before = work;
        const int result = step();
        maxStepWork = std::max(maxStepWork, work - before);
        if (result != 0)
            break;
    }
}

// Pass 0 covers the whole window, pass 1 its first half and pass 2 its second. The second is
// counted back from the end, so both halves have equal length and an odd middle sample belongs to
// neither.
void StringAnalyser::segment(std::uint64_t& start, int& n) const
{
    const int half = windowLength / 2;
    if (pass == 0)
    {
        start = windowStart;
        n = windowLength;
    }
    else
    {
        start = pass == 1 ? windowStart : windowStart + static_cast<std::uint64_t>(windowLength - half);
        n = half;
    }
}

// Does one slice of the analysis and returns 0 to go on, 1 when results were published and -1 when
// the window held no signal. State 0 computes the spectrum, 1 forms groups, 2 refits them one per
// call, 3 judges the strings and 4 ends the pass.
int StringAnalyser::step()
{
    constexpr int kFitIterations = 3;
    constexpr double kWholeTolerance = 0.5;
    constexpr double kHalfTolerance = 1.415;
    constexpr int kMaxRetries = 2;
    StringResults& results = passResults[static_cast<std::size_t>(pass)];
    switch (state)
    {
    case 0:
    {
        clearReadings(results);
        results.stringCount = strings;
        std::uint64_t start = 0;
        int n = 0;
        segment(start, n);
        const bool signal = computeSpectrum(start, n);
        // A silent whole window ends the analysis and leaves the published readings as they were.
        // A silent half goes on with cleared readings, which lets combinePasses() turn its strings
        // down.
        if (! signal && pass == 0)
        {
            inProgress = false;
            return -1;
        }
        iteration = 0;
        state = signal ? 1 : 4;
        return 0;
    }
    case 1:
        if (iteration > 0)
        {
            reseedClaimed();
            recentre();
        }
        groupTrackers();
        groupIndex = 0;
        wholeRestartPending = false;
        state = 2;
        return 0;
    case 2:
        // groupIndex has already moved past the group that asked for the restart, hence the -1.
        // The pending flag also holds back the end of the round until that extra fit is done.
        if (wholeRestartPending)
        {
            wholeRestartPending = false;
            refitFromWholeWindow(groupIndex - 1);
        }
        else if (groupIndex < groupCount)
            refitGroup(groupIndex++, iteration);
        if (! wholeRestartPending && groupIndex >= groupCount)
        {
            ++iteration;
            if (iteration == kFitIterations)
            {
                if (pass == 0)
                    keepWholeWindowFit();
                measureLevels();
                state = 3;
                stringIndex = 0;
            }
            else
            {
                state = 1;
            }
        }
        return 0;
    case 3:
        // Every claim is tested before any string is judged: a claimed string found absent must
        // not count as a partial of another string in that string's pitch.
        if (stringIndex < strings)
            testClaim(stringIndex);
        else if (stringIndex < 2 * strings)
            judgeString(stringIndex - strings, results, pass == 0 ? kWholeTolerance : kHalfTolerance);
        if (++stringIndex >= 2 * strings)
            state = 4;
        return 0;
    default:
        // Only the whole-window pass can start over, and the retry count keeps it from doing so
        // without end.
        if (pass == 0 && retryRequested && retries <= kMaxRetries)
        {
            retryRequested = false;
            ++retries;
            state = 0;
            return 0;
        }
        ++pass;
        state = 0;
        if (pass > 2)
        {
            inProgress = false;
            combinePasses();
            return 1;
        }
        return 0;
    }
}

bool StringAnalyser::computeSpectrum(std::uint64_t start, int n)
{
    constexpr double kLowestHz = 18.0;
    constexpr double kNoiseFloorOfPeak = 1e-14;
    constexpr double kPercentileScale = 0.357; // 30th percentile of exponential powers
    constexpr double kFitFloorOfPeak = 1e-7;
    constexpr double kPeakOverNoise = 2.0;
    constexpr double kSideLobeLevel = 0.18;

    // Padding to at least twice the length places bins closer together: 2400 samples use 8192
    // points and a half of 1200 uses 4096.
    const int N = powerOfTwoAtLeast(2 * n);
    double sumSquares = 0.0;
    for (int i = 0; i < N; ++i)
    {
        if (i < n)
        {
            const double x = ring[static_cast<std::size_t>((start + static_cast<std::uint64_t>(i)) % kRingSize)];
            sumSquares += x * x;
            spectrum[static_cast<std::size_t>(i)] = x * (0.5 - 0.5 * std::cos(kTwoPi * i / n));
        }
        else
        {
            spectrum[static_cast<std::size_t>(i)] = 0.0;
        }
    }
    // Cleared before the level test, so a silent segment does not leave the previous pass's peaks,
    // trackers or groups behind.
    trackerCount = 0;
    claimCount = 0;
    peakCount = 0;
    clearGroups();
    for (auto& c : candidates)
        c = Candidate{};
    if (std::sqrt(sumSquares / n) < levelFloor)
        return false;

    segmentLength = n;
    fftSize = N;
    T = n / fa;
    delta = kTwoPi / n;
    windowStep = std::polar(1.0, delta);
    binStep = kTwoPi / N;
    fft(spectrum.data(), N);
    for (int i = 0; i <= N / 2; ++i)
        magnitudes[static_cast<std::size_t>(i)] = std::sqrt(std::norm(spectrum[static_cast<std::size_t>(i)]));

    // Scaled power sums for the series form of the model near its poles.
    {
        // Ends up as the sum of t^m / m! over the window, the coefficients of a power series for a
        // sum of exponentials. For n = 3 the first three are 3, 3 and 2.5.
        std::array<double, 16> sums{};
        for (int t = 0; t < n; ++t)
        {
            double p = 1.0;
            for (std::size_t m = 0; m < sums.size(); ++m)
            {
                sums[m] += p;
                p *= t;
            }
        }
        double factorial = 1.0;
        for (std::size_t m = 0; m < sums.size(); ++m)
        {
            if (m > 0)
                factorial *= static_cast<double>(m);
            powerSums[m] = sums[m] / factorial;
        }
    }

    const int lowBin = std::max(1, static_cast<int>(std::lround(kLowestHz * N / fa)));
    const int highBin = std::min(N / 2 - 1, static_cast<int>(std::lround((upperHz + 20.0) * N / fa)));
    int count = 0;
    double pMax = 0.0;
    for (int i = lowBin; i <= highBin; ++i)
    {
        const double p = magnitudes[static_cast<std::size_t>(i)] * magnitudes[static_cast<std::size_t>(i)];
        powers[static_cast<std::size_t>(count++)] = p;
        pMax = std::max(pMax, p);
    }
    double p30 = 0.0;
    if (count > 0)
    {
        // A low percentile follows the noise between the partials, whereas a mean would follow the
        // partials. Selecting it reorders powers, so that array no longer matches the bins
        // afterwards; magnitudes still does.
        const auto nth = powers.begin() + count * 3 / 10;
        std::nth_element(powers.begin(), nth, powers.begin() + count);
        p30 = *nth;
    }
    // The first term keeps the noise above zero when most bins are empty, as it may be after
    // digital silence.
    noisePower = std::max(pMax * kNoiseFloorOfPeak + 1e-30, p30 / kPercentileScale);
    noiseMagnitude = std::sqrt(noisePower);
    fitScale = std::max(pMax * kFitFloorOfPeak, noisePower) * 0.5 * N / n;

    strongestPeak = 0.0;
    const int firstPeakBin = std::max(2, static_cast<int>(std::lround(kLowestHz * N / fa)));
    const int lastPeakBin = std::min(N / 2 - 2, static_cast<int>(std::lround((upperHz + 20.0) * N / fa)));
    for (int i = firstPeakBin; i <= lastPeakBin && peakCount < kMaxPeaks; ++i)
    {
        const double m = magnitudes[static_cast<std::size_t>(i)];
        // Strict on the left and not on the right, so two equal neighbouring bins give one peak
        // instead of two or none.
        if (! (m > magnitudes[static_cast<std::size_t>(i - 1)] && magnitudes[static_cast<std::size_t>(i + 1)] <= m &&
               m > kPeakOverNoise * noiseMagnitude))
            continue;
        double offset = 0.0, magnitude = 0.0;
        logParabola(magnitudes[static_cast<std::size_t>(i - 1)], m, magnitudes[static_cast<std::size_t>(i + 1)], offset,
                    magnitude);
        peaks[static_cast<std::size_t>(peakCount++)] = {(i + offset) * fa / N, magnitude, true};
        strongestPeak = std::max(strongestPeak, magnitude);
    }

    // A weaker peak near a stronger one that its window side lobes explain is not a partial. Peaks
    // are in frequency order, so only neighbours within 14 bins are looked at.
    const double binsPerHz = n / fa;
    for (int u = 0; u < peakCount; ++u)
    {
        Peak& weak = peaks[static_cast<std::size_t>(u)];
        for (const int direction : {-1, 1})
            for (int j = u + direction; j >= 0 && j < peakCount; j += direction)
            {
                const Peak& strong = peaks[static_cast<std::size_t>(j)];
                // Distance in bins of the unpadded window. Below 2 the weaker peak lies in the
                // stronger one's main lobe, where the side-lobe rule does not apply.
                const double C = std::abs(weak.frequencyHz - strong.frequencyHz) * binsPerHz;
                if (C > 14.0)
                    break;
                if (! (weak.magnitude < strong.magnitude) || C < 2.0)
                    continue;
                // Side lobes of this window fall with the cube of the distance. At 5 bins the
                // factor is 0.5 cubed, so a peak under 0.18 * 0.125 = 2.25 percent of its
                // neighbour is marked invalid.
                const double fall = 2.5 / std::max(2.5, C);
                if (kSideLobeLevel * strong.magnitude * fall * fall * fall > weak.magnitude)
                    weak.valid = false;
            }
    }

    seedStrings();
    buildTrackers();
    return true;
}

// Checks each string heard in the whole window against both halves and publishes the outcome in
// one assignment. Until then readers of published see the previous complete set.
void StringAnalyser::combinePasses()
{
    StringResults& whole = passResults[0];
    const StringResults& first = passResults[1];
    const StringResults& second = passResults[2];
    const auto sounding = [](const StringReading& r) { return r.state == reading || r.state == farOff; };
    int confirmed = 0;
    for (int s = 0; s < strings; ++s)
    {
        StringReading& r = whole.strings[static_cast<std::size_t>(s)];
        if (! sounding(r))
            continue;
        // The limits are lopsided: the second half's rate may lie up to 0.3 below the first's but
        // only 0.1 above. Rates of 0.7 then 0.5 agree; 0.5 then 0.7 do not.
        const double a = decayRate[1][static_cast<std::size_t>(s)];
        const double b = decayRate[2][static_cast<std::size_t>(s)];
        // A string whose every partial lies within a half's resolution of another string's beats
        // with it there: its halves' decays tell nothing, and its cents are still compared.
        const bool decayConsistent = ! decayComparable[static_cast<std::size_t>(s)] ||
                                     (std::abs(a - b) <= kDecayMismatch && b - a <= kDecayRiseAllowed);
        // The permitted disagreement in cents, doubled for a string marked as replaced.
        const double d = replaced[static_cast<std::size_t>(s)] ? 2.0 : 1.0;
        const StringReading& h1 = first.strings[static_cast<std::size_t>(s)];
        const StringReading& h2 = second.strings[static_cast<std::size_t>(s)];
        const double c = r.cents, c1 = h1.cents, c2 = h2.cents, u = r.uncertaintyCents;
        const double mid = (c1 + c2) / 2.0;
        // Joins the spread between the halves, the fit's own uncertainty and the distance from the
        // halves' midpoint. For c = 3.0, halves of 2.9 and 3.2 and u = 0.2 it gives 0.36, within
        // the limit of 0.5.
        const double t = std::sqrt((c1 - c2) * (c1 - c2) + u * u + (c - mid) * (c - mid));
        const double u1 = h1.uncertaintyCents, u2 = h2.uncertaintyCents;
        // A NaN in the cents or uncertainties makes a comparison false, so the string is turned
        // down.
        const bool ok = sounding(h1) && sounding(h2) && std::abs(c1 - c2) <= d && std::abs(c - mid) <= d &&
                        decayConsistent && t <= d / 2.0 && std::sqrt(u1 * u1 + u2 * u2) <= 0.7 * d;
        if (ok)
        {
            r.uncertaintyCents = static_cast<float>(t);
            ++confirmed;
        }
        else
        {
            r.state = none;
            r.cents = r.frequencyHz = r.uncertaintyCents = 0.0f;
        }
    }
    whole.stringCount = strings;
    whole.windowMs = static_cast<float>(windowLength * 1000.0 / fa);
    // Counted in decimated samples since the last reset, not in wall-clock time.
    whole.endSeconds = static_cast<double>(windowStart + static_cast<std::uint64_t>(windowLength)) / fa;
    whole.generation = analysisGeneration;
    whole.singleString = confirmed == 1 ? 1 : 0;
    published = whole;
}
} // namespace selvaneamp::core
