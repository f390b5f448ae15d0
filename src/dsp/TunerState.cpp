/*
 * Turns each tick's snapshot of the input into a steady pitch reading and a note state. update()
 * adopts a changed sample rate, runs the detector, refreshes the median and cents, and calls
 * track() last, because track() stores and compares the new median. track() judges the level
 * against the history before adding it, moves between idle, attack and sustain, and then derives
 * the hum and the held level, which influence its decisions on the next tick.
 */
#include "dsp/TunerState.h"

#include "dsp/StrobeBank.h"
#include "dsp/TunerTap.h"

#include <algorithm>
#include <cmath>
#include <juce_core/juce_core.h>

namespace selvaneamp::core
{
namespace
{
constexpr float kNoLevel = -1000.0f;
constexpr double kMinLowestHz = 20.0;
constexpr double kMaxLowestHz = 400.0;
constexpr float kDefaultReferenceHz = 440.0f;
constexpr double kLevelSeconds = 0.1;
constexpr std::uint32_t kFreshAfterMs = 100;
constexpr std::uint32_t kStepBackMs = 100; // the decay test compares each level with one this much older
constexpr std::uint32_t kPitchExpiryMs = 700;
constexpr float kCentsSmoothing = 0.3f;
constexpr std::uint32_t kHistoryExpiryMs = 1500;
constexpr std::uint32_t kNearMs = 30;
constexpr float kRiseDb = 3.0f;
constexpr float kReattackDb = 1.5f;
constexpr float kSteadyDb = 0.1f;
constexpr std::uint32_t kPushEveryMs = 20;
constexpr std::uint32_t kSteadyWindowMs = 800;
constexpr std::uint32_t kSlopeWindowMs = 2500;
constexpr double kFlatSlope = -0.1;
constexpr double kDecaySlope = -0.25;
constexpr std::uint32_t kHoldForgetMs = 2500;
constexpr float kHoldSpreadDb = 1.0f;

std::uint32_t systemMilliseconds()
{
    return juce::Time::getMillisecondCounter();
}

// Index (steps back from the newest) of the entry whose age is nearest to targetMs within 30 ms;
// the newest wins a tie; -1 when none.
int nearAge(const TunerHistory& h, std::uint32_t now, std::uint32_t targetMs)
{
    int best = -1;
    // One past the limit, so a distance of exactly 30 ms still qualifies. The strict comparison
    // below keeps the newer of two equals: for target 100, age 80 beats age 120.
    std::int64_t bestDistance = kNearMs + 1;
    for (int i = 0; i < h.count(); ++i)
    {
        const std::int64_t age = now - h.back(i).timeMs;
        const std::int64_t distance = std::abs(age - static_cast<std::int64_t>(targetMs));
        if (distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

double centsBetween(double a, double b)
{
    return 1200.0 * std::log2(a / b);
}
} // namespace

int detectMainsHum(float pitchHz)
{
    constexpr double kMainsHz[] = {50.0, 60.0};
    constexpr int kHarmonics = 4;
    constexpr double kToleranceCents = 3.5;
    // Written as a negation so that NaN is rejected too.
    if (! (pitchHz > 0.0f))
        return 0;
    // For example, 120.2 Hz lies about 2.9 cents above 2 x 60 Hz and returns 60.
    for (const double mains : kMainsHz)
        for (int k = 1; k <= kHarmonics; ++k)
            if (std::abs(centsBetween(pitchHz, mains * k)) <= kToleranceCents)
                return static_cast<int>(mains);
    return 0;
}

TunerState::TunerState() : TunerState(systemMilliseconds)
{
}

TunerState::TunerState(Clock c) : clock(std::move(c)), window(TunerTap::kSize, 0.0f)
{
}

void TunerState::update(const TunerTap& tap, const Settings& settings, StrobeBank& strobe)
{
    const double fs = settings.sampleRate;
    // Pitches and levels gathered at the old rate are dropped. A rate of zero or less keeps the
    // previous setup.
    if (fs > 0.0 && fs != preparedRate)
    {
        detector.prepare(fs);
        strobe.prepare(fs);
        pitchCount = 0;
        pitchHz = 0.0f;
        cents = 0.0f;
        history.clear();
        state = idle;
        humHz = 0;
        preparedRate = fs;
    }

    detector.minHz = std::clamp(settings.lowestHz, kMinLowestHz, kMaxLowestHz);
    detector.levelFloor = std::pow(10.0, settings.floorDb / 20.0);
    referenceHz = settings.referenceHz > 0.0f ? settings.referenceHz : kDefaultReferenceHz;
    const std::uint32_t now = clock();

    float p = 0.0f;
    bool hasLevel = false;
    double level = 0.0;
    if (preparedRate > 0.0 && tap.hasData())
    {
        tap.copyWindow(window.data());
        p = detector.detect(window.data(), TunerTap::kSize).hz;
        const int count = std::clamp(static_cast<int>(std::lround(kLevelSeconds * preparedRate)), 1, TunerTap::kSize);
        double sum = 0.0, sumSquares = 0.0;
        // The window is oldest first, so its tail is the newest 0.1 s: 4800 samples at 48 kHz.
        for (int i = TunerTap::kSize - count; i < TunerTap::kSize; ++i)
        {
            sum += window[i];
            sumSquares += static_cast<double>(window[i]) * window[i];
        }
        const double mean = sum / count;
        // Subtracting the squared mean keeps a constant offset out of the level; max() stops
        // rounding from passing a negative value to sqrt.
        level = std::sqrt(std::max(0.0, sumSquares / count - mean * mean));
        hasLevel = true;
    }

    bool fresh = false;
    if (p > 0.0f)
    {
        // After a gap of more than 100 ms the median starts over, so the previous note cannot hold
        // it back, and the cents jump instead of gliding.
        if (pitchCount == 0 || now - lastPitchMs > kFreshAfterMs)
        {
            pitchCount = 0;
            fresh = true;
        }
        const int capacity = std::clamp(settings.pitchHistory, 1, kMaxPitches);
        // Drops the oldest pitches; a loop, because the setting may have shrunk by more than one
        // since the last tick.
        while (pitchCount >= capacity)
        {
            std::copy(pitches.begin() + 1, pitches.begin() + pitchCount, pitches.begin());
            --pitchCount;
        }
        pitches[static_cast<std::size_t>(pitchCount++)] = p;
        lastPitchMs = now;
    }
    else
    {
        if (pitchCount == 0)
            pitchHz = 0.0f;
        // Short dropouts keep the last median on show; after 700 ms without a pitch it goes to 0.
        if (now - lastPitchMs > kPitchExpiryMs)
        {
            pitchCount = 0;
            pitchHz = 0.0f;
        }
    }
    if (pitchCount > 0)
    {
        std::array<float, kMaxPitches> sorted = pitches;
        std::sort(sorted.begin(), sorted.begin() + pitchCount);
        // An even count takes the upper middle value: 110 and 111 give 111.
        pitchHz = sorted[static_cast<std::size_t>(pitchCount / 2)];
        const float c = nearestNote(pitchHz, referenceHz).cents;
        // Moves 30 % of the way per tick: from 0 towards 10 it reads 3, then 5.1.
        cents = fresh ? c : cents + (c - cents) * kCentsSmoothing;
    }

    if (! hasLevel)
    {
        humHz = state == sustain ? detectMainsHum(pitchHz) : 0;
        return;
    }
    // The 1e-8 floor keeps silence finite, at -160 dB.
    track(static_cast<float>(20.0 * std::log10(std::max(1e-8, level))), now);
}

// True only if the history reaches back about 2.4 s and the level sank throughout, without
// climbing more than 0.5 dB above its lowest point so far or falling 3 dB within a step of about
// 100 ms.
bool TunerState::decayedSmoothly(std::uint32_t now) const
{
    // The entries younger than the slope window, oldest first.
    int oldest = -1;
    for (int i = 0; i < history.count(); ++i)
        if (now - history.back(i).timeMs < kSlopeWindowMs)
            oldest = i;
    if (oldest < 0 || now - history.back(oldest).timeMs <= 2399)
        return false;

    float runningMin = 1000.0f;
    for (int i = oldest; i >= 0; --i)
    {
        const auto& e = history.back(i);
        if (e.levelDb > runningMin + 0.5f)
            return false;
        // The newest entry at least 100 ms older than this one.
        int older = i + 1;
        while (older <= oldest && e.timeMs - history.back(older).timeMs < kStepBackMs)
            ++older;
        if (older <= oldest && e.levelDb <= history.back(older).levelDb - kRiseDb)
            return false;
        runningMin = std::min(runningMin, e.levelDb);
    }
    return true;
}

void TunerState::track(float L, std::uint32_t now)
{
    if (history.count() > 0 && now - history.back(0).timeMs > kHistoryExpiryMs)
        history.clear();
    if (history.count() == 0)
    {
        state = idle;
        holdLevelDb = kNoLevel;
        idleMs = now;
    }

    // These are steps back from the newest entry, so they must be used before advance() below
    // shifts them.
    const int w = nearAge(history, now, 100);
    const int v = nearAge(history, now, 200);
    const int g = nearAge(history, now, 300);
    float lo = 1000.0f, hi = -1000.0f;
    for (int i = 0; i < history.count(); ++i)
    {
        const auto& e = history.back(i);
        const std::uint32_t age = now - e.timeMs;
        if (age > 299 && age <= 1100)
        {
            lo = std::min(lo, e.levelDb);
            hi = std::max(hi, e.levelDb);
        }
    }
    const auto level = [this](int i) { return history.back(i).levelDb; };

    // A hold level counts only while the signal has not dropped away from it.
    const bool held = holdLevelDb > kNoLevel && dropMs == 0;
    // Only the start of a rise qualifies: -50, -50, -46 dB does, but -50, -48, -44 does not, as it
    // was already climbing.
    const bool rising = w >= 0 && L - level(w) >= kRiseDb && (v < 0 || level(w) - level(v) < 1.0f);
    const bool falling = w >= 0 && level(w) - L >= kRiseDb;
    bool changed = false, reattack = false;
    if (state == sustain)
    {
        const float gPitch = g >= 0 ? history.back(g).pitchHz : 0.0f;
        const bool pitchMoved =
            g >= 0 && gPitch > 0.0f && pitchHz > 0.0f && std::abs(centsBetween(pitchHz, gPitch)) > 1.0;
        // Leaves sustain when a level that had been steady shifts by 1 dB or the pitch by more
        // than 1 cent against about 300 ms ago.
        changed = std::max(hi - lo, 0.0f) <= kSteadyDb && g >= 0 && (std::abs(L - level(g)) >= 1.0f || pitchMoved);
    }
    else
    {
        // A dip followed by a smaller rise also counts as a strike: -30, -33, -31 dB.
        reattack = w >= 0 && v >= 0 && L - level(w) >= kReattackDb && level(w) < level(v);
    }

    // In sustain with a held level, a rise must also clear that level by 3 dB: with -40 held, -38
    // is no attack but -37 is.
    if ((rising && (state != sustain || ! held || L >= holdLevelDb + kRiseDb)) || reattack)
    {
        state = attack;
        attackMs = now;
    }
    else if (state == sustain && (falling || changed))
    {
        state = idle;
        idleMs = now;
    }

    // Faster ticks overwrite the newest entry instead of adding one, so a full ring spans at least
    // five seconds, twice the slope window.
    if (history.count() == 0 || now - lastPushMs >= kPushEveryMs)
    {
        history.advance();
        lastPushMs = now;
    }
    history.newest() = {now, L, pitchHz};

    const bool steady = history.spread(now - kSteadyWindowMs, now).range <= kSteadyDb;
    if (state == idle)
    {
        // The wait makes sure the steadiness window lies wholly within the idle period. A missing
        // slope, -1e9, never passes as flat.
        if (now - idleMs > 799 &&
            (steady || (now - idleMs > 2499 && history.driftSlope(kSlopeWindowMs, now) > kFlatSlope)))
            state = sustain;
    }
    else if (state == attack)
    {
        // The waits exceed their windows by 150 ms, which keeps the first 150 ms of the attack out
        // of both measurements.
        if (now - attackMs > 949 &&
            (steady || (now - attackMs > 2649 && history.driftSlope(kSlopeWindowMs, now) > kFlatSlope)))
            state = sustain;
    }
    else if (history.driftSlope(kSlopeWindowMs, now) <= kDecaySlope &&
             history.driftSlope(kSteadyWindowMs, now) <= kDecaySlope && decayedSmoothly(now) &&
             (holdLevelDb <= kNoLevel || L < holdLevelDb - 2.5f))
    {
        state = idle;
        idleMs = now;
    }

    humHz = state == sustain ? detectMainsHum(pitchHz) : 0;
    // The hold level is forgotten only after staying more than 3 dB below it for 2.5 s; a return
    // in between restarts the count.
    if (holdLevelDb > kNoLevel && L < holdLevelDb - kRiseDb)
    {
        if (dropMs == 0)
            dropMs = now;
        else if (now - dropMs >= kHoldForgetMs)
            holdLevelDb = kNoLevel;
    }
    else
    {
        dropMs = 0;
        // Learned only from a sustained hum pitch within a 1 dB spread, and it can only climb
        // here.
        if (humHz != 0 && history.spread(now - kSteadyWindowMs, now).range <= kHoldSpreadDb)
            holdLevelDb = std::max(holdLevelDb, L);
    }
}
} // namespace selvaneamp::core
