/*
 * Models an overdrive pedal with four voicings: voicing 2 is a filtered boost, and the other three
 * solve a diode clipping stage at a raised rate. setTargets stores requests, updateControls moves
 * knobs, volume and the voicing fade one step and rebuilds the network, and process runs a piece
 * of samples while ramping from the previous values to the new ones. updateControls has to run
 * before each piece, since process does not advance the ramp ends itself. processPair runs two
 * pedals in vector lanes where they can share the work. prepare comes first; sanitize repairs the
 * states.
 */
#include "dsp/DrivePedal.h"

#include "dsp/FilterDesign.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <type_traits>

namespace selvaneamp::core
{
namespace
{
constexpr double kPi = std::numbers::pi;
constexpr double kInputScale = 0.5; // full scale in model volts
constexpr double kSaturationCurrent = 2.52e-9;
constexpr double kDiodeVt = 0.0452892;  // n Vt of one diode
constexpr double kSeriesVt = 0.0905784; // two diodes in series
constexpr double kExponentLimit = 80.0;
constexpr double kResistorOnlyLimit = 0.2; // volts of i Rf beyond which the diode bound is tighter
constexpr double kConvergedVolts = 0.001;
constexpr int kMaxNewtonSteps = 4;
constexpr double kMaxPoleFraction = 0.45;
constexpr double kFlushBelow = 1e-25;
constexpr double kSoftKnee = 0.7498942; // -2.5 dBFS
// At u = 3 the curve in softClip reaches its top, so the ceiling is knee plus span, about 0.8378.
constexpr double kSoftSpan = 0.087881625;
constexpr double kMaxVolumeDb = 12.0;
// Below these differences volume and knobs stop moving, so resting knobs no longer make
// updateControls rebuild the network.
constexpr double kVolumeDeadband = 1e-4;
constexpr float kKnobDeadband = 1e-6f;
constexpr float kFadeEnds = 1e-5f;
constexpr double kKnobMax = 10.0;

constexpr double kGroundResistance = 4700.0, kGroundResistanceV3 = 6580.0;
constexpr double kFeedbackCapacitance = 5.1e-11, kFeedbackCapacitanceV3 = 1e-10;
constexpr double kGainPathHz = 720.0;
constexpr double kDcBlockerHz = 12.0;
constexpr double kInputHighPassV3Hz = 88.0;

// These tables have one entry per whole knob position from 0 to 10, with values between them
// interpolated. kTaperDb has one row per voicing.
constexpr double kToneShelfDb[11] = {-4.6, -3.7, -2.3, -1.2, -0.5, 0.0, 0.6, 2.1, 4.9, 10.2, 13.5};
constexpr double kToneCornerHz[11] = {497, 403, 326, 100, 109, 300, 114, 420, 1063, 3187, 5289};
constexpr double kTaperDb[4][11] = {
    {-11.47, -12.7, -13.77, -14.76, -15.59, -16.33, -16.97, -17.53, -18.01, -18.42, -18.76},
    {-0.09, -1.24, -2.89, -4.89, -7.01, -9.04, -10.85, -12.41, -13.68, -14.75, -15.61},
    {0.49, -1.01, -2.51, -4.01, -5.51, -7.01, -8.51, -10.01, -11.51, -13.01, -14.51},
    {-0.87, -3.37, -6.28, -9.15, -11.8, -14.22, -16.24, -17.86, -19.09, -19.99, -20.61},
};

double dbToGain(double db)
{
    return std::pow(10.0, db / 20.0);
}

// Keeps the exponentials finite: at the limit exp(80) is about 5.5e34, and its square in
// newtonTerms, about 3e69, still fits a double.
double limitedExponent(double x)
{
    return std::clamp(x, -kExponentLimit, kExponentLimit);
}

constexpr double kPerDiodeVt = 1.0 / kDiodeVt;
constexpr double kPerSeriesVt = 1.0 / kSeriesVt;

// The Newton terms of v / rf + Id(v) - current, with the conductance 1 / rf: the function and its
// slope. For the symmetric pair Id = Is (e - 1/e) with e = exp(v / nVt); both terms are multiplied
// by e, which leaves one exponential and one division on the solve's critical path.
template <bool Asymmetric>
inline void newtonTerms(double v, double current, double conductance, double& f, double& slope)
{
    if constexpr (! Asymmetric)
    {
        const double e = std::exp(limitedExponent(v * kPerDiodeVt));
        const double e2 = e * e;
        f = e * (v * conductance - current) + kSaturationCurrent * (e2 - 1.0);
        slope = e * conductance + kSaturationCurrent * kPerDiodeVt * (e2 + 1.0);
    }
    else
    {
        // Positive voltages meet two diodes in series and negative ones a single diode, so the
        // exponentials have different scales and cannot share one value. The clipping is lopsided,
        // with positive peaks going higher.
        const double forward = std::exp(limitedExponent(v * kPerSeriesVt));
        const double reverse = std::exp(limitedExponent(-v * kPerDiodeVt));
        const double id = kSaturationCurrent * (forward - 1.0) - kSaturationCurrent * (reverse - 1.0);
        f = v * conductance + id - current;
        slope = conductance + kSaturationCurrent * kPerSeriesVt * forward + kSaturationCurrent * kPerDiodeVt * reverse;
    }
}

template <bool Asymmetric> inline double newtonStep(double v, double current, double conductance)
{
    double f = 0.0, slope = 0.0;
    newtonTerms<Asymmetric>(v, current, conductance, f, slope);
    return v - f / slope;
}

// Two values side by side in the lanes of one vector: each operation is the same IEEE operation
// lane by lane as on a lone double, while the divisions of both lanes take the time of one. The
// helpers below give doubles and vectors one spelling, so one formula serves both. Compilers
// without vector extensions get a pair of doubles with the same operators, lane by lane
// (SELVANE_PORTABLE_LANES forces it, to check that both give the same bits).
#if (defined(__GNUC__) || defined(__clang__)) && ! defined(SELVANE_PORTABLE_LANES)
using Lanes = double __attribute__((vector_size(16)));
using LaneMask = decltype(Lanes{} < Lanes{}); // all ones in the lanes where a comparison holds

inline LaneMask bitsOf(Lanes x)
{
    return reinterpret_cast<LaneMask>(x);
}

inline Lanes fromBits(LaneMask m)
{
    return reinterpret_cast<Lanes>(m);
}

inline Lanes select(LaneMask m, Lanes a, Lanes b)
{
    return m ? a : b;
}
#else
// Comparisons put -1 or 0 in a lane, as vector ones do, and bitsOf puts the raw bits of a double
// there; the bitwise operators serve both.
struct LaneMask
{
    std::int64_t lane[2];
    std::int64_t operator[](int i) const { return lane[i]; }
};

inline LaneMask operator&(LaneMask a, LaneMask b)
{
    return {a[0] & b[0], a[1] & b[1]};
}

inline LaneMask operator|(LaneMask a, LaneMask b)
{
    return {a[0] | b[0], a[1] | b[1]};
}

inline LaneMask operator~(LaneMask a)
{
    return {~a[0], ~a[1]};
}

struct alignas(16) Lanes
{
    double lane[2];
    double operator[](int i) const { return lane[i]; }
    double& operator[](int i) { return lane[i]; }
};

inline Lanes operator-(Lanes a)
{
    return {-a[0], -a[1]};
}

// Vector op vector, vector op scalar and scalar op vector, each keeping the operand order.
#define SELVANE_LANE_ARITHMETIC(op)                                                                                    \
    inline Lanes operator op(Lanes a, Lanes b)                                                                         \
    {                                                                                                                  \
        return {a[0] op b[0], a[1] op b[1]};                                                                           \
    }                                                                                                                  \
    inline Lanes operator op(Lanes a, double b)                                                                        \
    {                                                                                                                  \
        return {a[0] op b, a[1] op b};                                                                                 \
    }                                                                                                                  \
    inline Lanes operator op(double a, Lanes b)                                                                        \
    {                                                                                                                  \
        return {a op b[0], a op b[1]};                                                                                 \
    }
SELVANE_LANE_ARITHMETIC(+)
SELVANE_LANE_ARITHMETIC(-)
SELVANE_LANE_ARITHMETIC(*)
SELVANE_LANE_ARITHMETIC(/)
#undef SELVANE_LANE_ARITHMETIC

inline Lanes& operator+=(Lanes& a, Lanes b)
{
    return a = a + b;
}

inline Lanes& operator-=(Lanes& a, Lanes b)
{
    return a = a - b;
}

inline std::int64_t maskOf(bool holds)
{
    return holds ? -1 : 0;
}

inline LaneMask operator<(Lanes a, Lanes b)
{
    return {maskOf(a[0] < b[0]), maskOf(a[1] < b[1])};
}

inline LaneMask operator<(Lanes a, double b)
{
    return {maskOf(a[0] < b), maskOf(a[1] < b)};
}

inline LaneMask operator>(Lanes a, double b)
{
    return {maskOf(a[0] > b), maskOf(a[1] > b)};
}

inline LaneMask operator>=(Lanes a, double b)
{
    return {maskOf(a[0] >= b), maskOf(a[1] >= b)};
}

inline LaneMask bitsOf(Lanes x)
{
    return {std::bit_cast<std::int64_t>(x[0]), std::bit_cast<std::int64_t>(x[1])};
}

inline Lanes fromBits(LaneMask m)
{
    return {std::bit_cast<double>(m[0]), std::bit_cast<double>(m[1])};
}

inline Lanes select(LaneMask m, Lanes a, Lanes b)
{
    return {m[0] != 0 ? a[0] : b[0], m[1] != 0 ? a[1] : b[1]};
}
#endif

template <typename T> T splat(double x)
{
    if constexpr (std::is_same_v<T, double>)
        return x;
    else
        return T{x, x};
}

template <typename T> constexpr int laneCount()
{
    return std::is_same_v<T, double> ? 1 : 2;
}

inline double laneOf(double x, int)
{
    return x;
}

inline double laneOf(Lanes x, int lane)
{
    return x[lane];
}

inline void setLane(double& x, int, double value)
{
    x = value;
}

inline void setLane(Lanes& x, int lane, double value)
{
    x[lane] = value;
}

inline bool laneOf(bool m, int)
{
    return m;
}

inline bool laneOf(LaneMask m, int lane)
{
    return m[lane] != 0;
}

inline bool anyOf(bool m)
{
    return m;
}

inline bool anyOf(LaneMask m)
{
    return (m[0] | m[1]) != 0;
}

inline bool bothOf(bool a, bool b)
{
    return a && b;
}

inline LaneMask bothOf(LaneMask a, LaneMask b)
{
    return a & b;
}

// a and not b. The lane form relies on masks that are all ones or all zeros.
inline bool firstNotSecond(bool a, bool b)
{
    return a && ! b;
}

inline LaneMask firstNotSecond(LaneMask a, LaneMask b)
{
    return a & ~b;
}

inline double select(bool m, double a, double b)
{
    return m ? a : b;
}

// std::min, std::max, std::fabs and std::copysign, lane by lane with the same operand order.
inline double lowerOf(double a, double b)
{
    return std::min(a, b);
}

// The order of the operands matters: on equal or unordered values std::min returns its first
// argument, and so does this select.
inline Lanes lowerOf(Lanes a, Lanes b)
{
    return select(b < a, b, a);
}

inline double higherOf(double a, double b)
{
    return std::max(a, b);
}

inline Lanes higherOf(Lanes a, Lanes b)
{
    return select(a < b, b, a);
}

// The smallest 64-bit integer has just its top bit set, which is the sign bit of an IEEE double.
// Masking it off gives the magnitude without a branch.
constexpr std::int64_t kSignBit = std::numeric_limits<std::int64_t>::min();

inline double magnitudeOf(double x)
{
    return std::fabs(x);
}

inline Lanes magnitudeOf(Lanes x)
{
    return fromBits(bitsOf(x) & LaneMask{~kSignBit, ~kSignBit});
}

inline double withSignOf(double x, double sign)
{
    return std::copysign(x, sign);
}

inline Lanes withSignOf(Lanes x, Lanes sign)
{
    return fromBits((bitsOf(x) & LaneMask{~kSignBit, ~kSignBit}) | (bitsOf(sign) & LaneMask{kSignBit, kSignBit}));
}

// The voltage at which the diodes alone would carry the whole current, in the lanes asked for.
template <bool Asymmetric, typename T, typename Mask> T diodeOnlyVoltage(T current, Mask asked)
{
    // Lanes not asked for get a value without meaning, which bracketFor discards. Logarithms are
    // costly, so they are taken lane by lane and only where asked. A current of 0.2 mA gives about
    // 0.51 V for the symmetric pair and 1.02 V forward for the asymmetric one.
    T logs = splat<T>(0.0);
    if constexpr (! Asymmetric)
    {
        // asinh x for large x is ln 2x plus a short series in 1/x^2, good to an ulp from x = 100 on;
        // beyond 0.2 V of i Rf x is above 107 for every gain the voicings reach.
        const T x = magnitudeOf(current) / (2.0 * kSaturationCurrent);
        const Mask large = x >= 100.0;
        const T y = 1.0 / (x * x);
        for (int lane = 0; lane < laneCount<T>(); ++lane)
            if (laneOf(asked, lane) && laneOf(large, lane))
                setLane(logs, lane, std::log(2.0 * laneOf(x, lane)));
        T a = logs + y * (0.25 - y * (0.09375 - y * (15.0 / 288.0)));
        for (int lane = 0; lane < laneCount<T>(); ++lane)
            if (laneOf(asked, lane) && ! laneOf(large, lane))
                setLane(a, lane, std::asinh(laneOf(x, lane)));
        return withSignOf(kDiodeVt * a, current);
    }
    else
    {
        // Choosing by sign keeps argument at 1 or above, so the logarithm is not negative; the
        // sign of the result comes from the factor on the last line.
        const Mask forward = current >= 0.0;
        const T ratio = current / kSaturationCurrent;
        const T argument = select(forward, 1.0 + ratio, 1.0 - ratio);
        for (int lane = 0; lane < laneCount<T>(); ++lane)
            if (laneOf(asked, lane))
                setLane(logs, lane, std::log(laneOf(argument, lane)));
        return select(forward, splat<T>(kSeriesVt), splat<T>(-kDiodeVt)) * logs;
    }
}

// Where the solution lies: between 0 and i Rf, and beyond 0.2 V of i Rf no further out than the
// diodes alone would put it. It depends only on the current, so it can be found ahead of the solve.
template <typename T> struct BracketOf
{
    // lo <= 0 <= hi, and one of the two is 0, because the solution has the sign of the current.
    T current, conductance, lo, hi;
};

using Bracket = BracketOf<double>;

// The diode current has the sign of v, so the resistor carries at most the whole current and v
// cannot pass i Rf; the same argument turned round gives the diode bound. With 0.2 mA and 100
// kilohms i Rf is 20 V, but hi becomes about 0.51 V for the symmetric pair.
template <bool Asymmetric, typename T> inline BracketOf<T> bracketFor(T current, T rf, T conductance)
{
    const T resistorOnly = current * rf;
    BracketOf<T> b{current, conductance, lowerOf(splat<T>(0.0), resistorOnly), higherOf(splat<T>(0.0), resistorOnly)};
    const auto tight = magnitudeOf(resistorOnly) > kResistorOnlyLimit;
    if (anyOf(tight))
    {
        const T diodeOnly = diodeOnlyVoltage<Asymmetric>(current, tight);
        const auto positive = current > 0.0;
        // The bound on the current's own side is tightened; the other stays at 0.
        b.hi = select(bothOf(tight, positive), lowerOf(b.hi, diodeOnly), b.hi);
        b.lo = select(firstNotSecond(tight, positive), higherOf(b.lo, diodeOnly), b.lo);
    }
    return b;
}

// Newton from the guess limited to the bracket; a step that leaves it is taken again from the
// bound it crossed. Stops on a step below 1 mV or after four steps.
struct Solve
{
    double v = 0.0;
    int steps = 0;
    bool running = true;
};

// In the sample loops the guess is the previous voltage. Clamping matters when the current changes
// sign between two values and the old voltage lies outside the new bracket.
inline Solve startSolve(const Bracket& b, double guess)
{
    return {std::clamp(guess, b.lo, b.hi), 0, true};
}

// Does one step and decides whether to go on. It counts as one step even where a crossed bound
// makes it evaluate the terms twice, so kMaxNewtonSteps limits rounds, not exponentials.
template <bool Asymmetric> inline void newtonIteration(const Bracket& b, Solve& s)
{
    ++s.steps;
    double f, slope;
    newtonTerms<Asymmetric>(s.v, b.current, b.conductance, f, slope);
    double next = s.v - f / slope;
    // The usual last step, foreseen from f and the slope (> 0) without waiting for the division;
    // the step itself then confirms it, so the rule is the one below in every case.
    const bool foreseen =
        std::fabs(f) < kConvergedVolts * slope && f <= (s.v - b.lo) * slope && f >= (s.v - b.hi) * slope;
    if (foreseen && next <= b.hi && next >= b.lo && std::fabs(next - s.v) < kConvergedVolts)
    {
        s.v = next;
        s.running = false;
        return;
    }
    // The crossed end lies between the solution and the overshoot, so it is the better place to
    // step from; the clamp then holds the result in the bracket.
    if (next > b.hi)
        next = std::clamp(newtonStep<Asymmetric>(b.hi, b.current, b.conductance), b.lo, b.hi);
    else if (next < b.lo)
        next = std::clamp(newtonStep<Asymmetric>(b.lo, b.current, b.conductance), b.lo, b.hi);
    const double moved = std::fabs(next - s.v);
    s.v = next;
    // Negated so that NaN counts as not converged; the step limit then ends the loop.
    s.running = ! (moved < kConvergedVolts) && s.steps < kMaxNewtonSteps;
}

template <bool Asymmetric> inline double solveInBracket(const Bracket& b, double guess, int& steps)
{
    Solve s = startSolve(b, guess);
    while (s.running)
        newtonIteration<Asymmetric>(b, s);
    steps = s.steps;
    return s.v;
}

// Leaves values up to the knee alone, then follows u * (u * u + 27) / (9 * u * u + 27), which
// starts with slope 1 and is flat at u = 3, so neither end has a corner. An input of 0.8378 has u
// = 1 and gives about 0.8182.
float softClip(double x)
{
    const double a = std::fabs(x);
    // Written with ! so that NaN leaves here unchanged.
    if (! (a > kSoftKnee))
        return static_cast<float>(x);
    const double u = std::min((a - kSoftKnee) / kSoftSpan, 3.0);
    const double m = kSoftKnee + kSoftSpan * u * (u * u + 27.0) / (9.0 * u * u + 27.0);
    return static_cast<float>(x < 0.0 ? -m : m);
}

// softClip for two values, lane by lane the same operations.
Lanes softClipped(Lanes x)
{
    const Lanes a = magnitudeOf(x);
    const LaneMask above = a > kSoftKnee;
    if (! anyOf(above))
        return x;
    const Lanes u = lowerOf((a - kSoftKnee) / kSoftSpan, splat<Lanes>(3.0));
    const Lanes m = kSoftKnee + kSoftSpan * u * (u * u + 27.0) / (9.0 * u * u + 27.0);
    return select(above, select(x < 0.0, -m, m), x);
}

// A one-pole low-pass of each of two pedals in the two lanes.
struct OnePolePair
{
    // g is the coefficient and s the state of each lane. With g = 0.5, s = 0 and an input of 1, v
    // and y are 0.5 and s becomes 1, so the next input of 1 gives exactly 1.
    Lanes g, s;
    Lanes lowPass(Lanes x)
    {
        const Lanes v = (x - s) * g;
        const Lanes y = v + s;
        s = y + v;
        return y;
    }
};
} // namespace

DrivePedal::DrivePedal()
{
    designBiquad(cleanHighPass, SvfType::through, 1000.0, 1.0, 0.0);
}

// Sets the coefficient and leaves the state, so a filter can be retuned while it runs. The cap at
// 0.45 of the rate keeps the tangent away from its pole at half the rate. For 12000 Hz at 48000 Hz
// p is 1 and g is 0.5.
void DrivePedal::tune(OnePole& f, double hz, double rate)
{
    const double p = tangent(kPi * std::min(hz, kMaxPoleFraction * rate) / rate);
    f.g = p / (p + 1.0);
}

// Takes the configured oversampling factor if it lies between 2 and 8, and otherwise picks one by
// rate: 8 up to 50 kHz, 4 up to 100 kHz, then 2. An unusable rate becomes 48000. The buffers are
// sized for kPiece samples, the limit that acceptable enforces.
void DrivePedal::prepare(double rate, int configuredFactor)
{
    const bool usable = rate > 0.0 && std::isfinite(rate);
    sampleRate = usable ? rate : 48000.0;
    if (configuredFactor >= 2 && configuredFactor <= 8)
        factor = configuredFactor;
    else if (! usable || sampleRate <= 50000.0)
        factor = 8;
    else
        factor = sampleRate <= 100000.0 ? 4 : 2;
    oversampler.prepare(factor, 2, kTapsPerPhase);
    for (auto* buffer : {&direct, &gainPath})
        buffer->assign(kPiece, 0.0f);
    for (auto* buffer : {&raisedDirect, &raisedGainPath, &raisedOut})
        buffer->assign(static_cast<std::size_t>(kPiece) * factor, 0.0f);
    cleanHighPass.prepare(sampleRate, 1);
    // These are steps per unit of the f given to updateControls. At 48000 Hz fadeStep is 0.0667
    // and knobStep 0.667, so with f = 1 a fade or a knob's full travel takes 15 calls.
    control.fadeStep = static_cast<float>(64000.0 / (20.0 * sampleRate));
    control.knobStep = static_cast<float>(640000.0 / (20.0 * sampleRate));
    volumeCoefficient = static_cast<float>(1.0 - std::exp(-64000.0 / (10.0 * sampleRate)));
    clipped = 0;
    counts = {};
    reset();
}

// reset, clearState and sanitize reach the one-pole filters through this list, so a filter left
// out of it would keep its state across a reset. cleanHighPass has another type and is handled
// beside it.
template <typename F> void DrivePedal::forEachFilter(F&& f)
{
    for (OnePole* p : {&inputHighPass, &gainPathLowPass, &feedbackPole, &dcBlocker, &mainLowPass, &shelfLowPass,
                       &toneLowPass, &finalLowPass})
        f(*p);
}

// Drops coefficients as well as states. With networkBuilt and knobsTaken false, the next
// updateControls takes knobs and volume at once and rebuilds the network, which has to happen
// before more audio.
void DrivePedal::reset()
{
    oversampler.reset();
    forEachFilter([](OnePole& p) { p = {}; });
    cleanHighPass.reset();
    designBiquad(cleanHighPass, SvfType::through, 1000.0, 1.0, 0.0);
    ring.fill(0.0f);
    ringPosition = 0;
    diodeVoltage = 0.0;
    networkBuilt = false;
    knobsTaken = false;
    control.switchState = idle;
    control.fadeGain = 1.0f;
    control.fadeGainPrevious = 1.0f;
}

// Clears the sound and keeps coefficients, knobs and fade, so processing can go on without a new
// updateControls.
void DrivePedal::clearState()
{
    oversampler.reset();
    forEachFilter([](OnePole& p) { p.s = 0.0; });
    cleanHighPass.reset();
    ring.fill(0.0f);
    ringPosition = 0;
    diodeVoltage = 0.0;
}

// Stores requests for updateControls; nothing audible changes here. NaN becomes 5 for a knob and 0
// dB for the volume. The range limits are applied later, where the values are used.
void DrivePedal::setTargets(int voicing, const std::array<float, kKnobs>& knobs, float volumeDb)
{
    control.requestedVoicing = std::clamp(voicing, 0, kVoicings - 1);
    for (int k = 0; k < kKnobs; ++k)
        control.targetKnobs[static_cast<std::size_t>(k)] =
            std::isnan(knobs[static_cast<std::size_t>(k)]) ? 5.0f : knobs[static_cast<std::size_t>(k)];
    control.targetVolumeDb = std::isnan(volumeDb) ? 0.0f : volumeDb;
}

// A Catmull-Rom curve through the voicing's table row, so it meets the entries and its slope has
// no breaks. At the ends the missing neighbour is replaced by the end entry. Knob 10 is handled as
// k = 9 with s = 1, which gives entry 10. Voicing 2 at 5.5 lies midway between -7.01 and -8.51, at
// -7.76 dB.
double DrivePedal::taperDb(int voicing, double knob)
{
    const auto& t = kTaperDb[std::clamp(voicing, 0, kVoicings - 1)];
    const double x = std::isnan(knob) ? 5.0 : std::clamp(knob, 0.0, kKnobMax);
    const int k = std::min(static_cast<int>(x), 9);
    const double p0 = t[std::max(k - 1, 0)], p1 = t[k], p2 = t[k + 1], p3 = t[std::min(k + 2, 10)];
    const double s = x - k;
    return p1 + 0.5 * s * ((p2 - p0) + s * ((2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) + s * (3.0 * (p1 - p2) + p3 - p0)));
}

// Moves the controls on by f and sets up the ramps of the next piece. A voicing change fades out,
// swaps the network at silence and fades in; otherwise knobs glide by at most f * knobStep.
void DrivePedal::updateControls(float f)
{
    Controls& c = control;
    // The old targets become the starting points of the ramps in process, so this has to come
    // before new targets are computed.
    rfPrevious = rfTarget;
    boostPrevious = boostTarget;
    outputPrevious = outputTarget;
    c.fadeGainPrevious = c.fadeGain;

    // A new voicing starts a fade only when idle, but the request is read again at silence, so the
    // latest one wins during a fade-out.
    if (c.switchState == idle && c.requestedVoicing != c.voicing)
        c.switchState = fadingOut;
    if (c.switchState == fadingOut)
    {
        if (c.fadeGain <= 0.0f)
        {
            // reset also puts the fade back to full and idle and forgets the knobs, so the lines
            // that set these have to follow it.
            reset();
            c.voicing = c.requestedVoicing;
            c.knobs = c.targetKnobs;
            knobsTaken = true;
            updateNetwork();
            c.switchState = fadingIn;
            c.fadeGain = c.fadeGainPrevious = 0.0f;
            return;
        }
        c.fadeGain = c.fadeGain - f * c.fadeStep;
        if (c.fadeGain < kFadeEnds) // the steps' rounding must not add a piece to a full fade
            c.fadeGain = 0.0f;
    }
    else if (c.switchState == fadingIn)
    {
        c.fadeGain = c.fadeGain + f * c.fadeStep;
        if (c.fadeGain > 1.0f - kFadeEnds)
        {
            c.fadeGain = 1.0f;
            c.switchState = idle;
        }
    }

    bool moved = false;
    if (! knobsTaken)
    {
        c.knobs = c.targetKnobs;
        knobsTaken = true;
        moved = true;
    }
    else
    {
        const float limit = f * c.knobStep;
        for (int k = 0; k < kKnobs; ++k)
        {
            float& knob = c.knobs[static_cast<std::size_t>(k)];
            const float difference = c.targetKnobs[static_cast<std::size_t>(k)] - knob;
            if (std::fabs(difference) < kKnobDeadband)
                continue;
            knob += std::clamp(difference, -limit, limit);
            moved = true;
        }
    }
    // Rebuilding costs powers and tangents for several filters, so it is skipped while the knobs
    // rest.
    if (moved || ! networkBuilt)
        updateNetwork();

    const double target = std::clamp(static_cast<double>(c.targetVolumeDb), -kMaxVolumeDb, kMaxVolumeDb);
    if (std::fabs(target - smoothedVolume) >= kVolumeDeadband)
        smoothedVolume += (target - smoothedVolume) * volumeCoefficient * f;
    c.volumeDb = static_cast<float>(smoothedVolume);
    outputTarget = dbToGain(taperDb(c.voicing, c.knobs[0]) + smoothedVolume);
}

// Turns the smoothed knobs into coefficients and gains for the current voicing. Filters used in
// raise are tuned for the base rate and those used in RaisedLoop for the raised rate; a filter
// moved from one to the other needs the other rate here.
void DrivePedal::updateNetwork()
{
    const Controls& c = control;
    std::array<double, kKnobs> k{};
    for (int i = 0; i < kKnobs; ++i)
        k[static_cast<std::size_t>(i)] =
            std::clamp(static_cast<double>(c.knobs[static_cast<std::size_t>(i)]), 0.0, kKnobMax);
    const double g = k[0] / kKnobMax;
    const double fs = sampleRate;
    const double raised = fs * factor;
    const int voicing = std::clamp(static_cast<int>(c.voicing), 0, kVoicings - 1);

    cleanActive = voicing == 2;
    asymmetricActive = voicing == 3;
    toneActive = false;
    finalLowPassActive = false;
    groundResistance = kGroundResistance;
    feedbackCapacitance = kFeedbackCapacitance;
    double gainDb = 0.0, gainPathHz = kGainPathHz, lowPassHz = 0.0, shelfHz = 1500.0, trebleDb = 0.0, finalHz = 0.0;
    switch (voicing)
    {
    case 0:
    {
        gainDb = 18.5 + g * (38.0 - 18.5);
        // Between table entries the shelf gain runs linearly in decibels and the corner by ratio.
        // At knob 7.5 the shelf is 3.5 dB and the corner the geometric mean of 420 and 1063 Hz,
        // about 668 Hz.
        const double t = k[1];
        const int i = std::min(static_cast<int>(t), 9);
        const double s = t - i;
        const double cornerHz = kToneCornerHz[i] * std::pow(kToneCornerHz[i + 1] / kToneCornerHz[i], s);
        const double shelfDb = kToneShelfDb[i] + (kToneShelfDb[i + 1] - kToneShelfDb[i]) * s;
        // At exactly 5 the shelf is 0 dB, so the stage is left out.
        toneActive = c.knobs[1] != 5.0f;
        toneGain = dbToGain(shelfDb);
        tune(toneLowPass, cornerHz, raised);
        lowPassHz = 600.0;
        trebleDb = 9.0;
        finalHz = 8500.0;
        break;
    }
    case 1:
        gainDb = 6.0 + 30.0 * g;
        gainPathHz = 340.0 * std::pow(14.1176, k[2] / kKnobMax);
        trebleDb = k[3] * 0.9;
        lowPassHz = 723.0;
        shelfHz = 2000.0;
        break;
    case 2:
        designBiquad(cleanHighPass, SvfType::highPass, std::min(60.0 * std::pow(6.6667, k[4] / kKnobMax), 0.45 * fs),
                     1.0 / std::numbers::sqrt2, 0.0);
        boostTarget = dbToGain(15.0 * g);
        break;
    default:
        groundResistance = kGroundResistanceV3;
        feedbackCapacitance = kFeedbackCapacitanceV3;
        tune(inputHighPass, kInputHighPassV3Hz, fs);
        gainDb = 6.0 + 38.0 * g;
        lowPassHz = 884.0;
        trebleDb = -6.0 + 12.0 * k[1] / kKnobMax;
        finalHz = 6000.0;
        break;
    }
    if (! cleanActive)
    {
        // A non-inverting stage has a gain of 1 + Rf / Rg, solved here for Rf. These voicings have
        // at least 6 dB, so Rf stays above 0 and can be divided by. In voicing 0 the lowest gain,
        // 18.5 dB, is a factor of 8.41 and gives about 34.8 kilohms.
        rfTarget = (dbToGain(gainDb) - 1.0) * groundResistance;
        tune(gainPathLowPass, gainPathHz, fs);
        // Rf and the feedback capacitance form this pole, so more gain means less treble: in
        // voicing 0 it falls from about 89.6 kHz, before the cap in tune, to about 8.5 kHz.
        tune(feedbackPole, 1.0 / (2.0 * kPi * rfTarget * feedbackCapacitance), fs);
        tune(mainLowPass, lowPassHz, raised);
        tune(shelfLowPass, shelfHz, raised);
        finalLowPassActive = finalHz > 0.0;
        if (finalLowPassActive)
            tune(finalLowPass, finalHz, raised);
        tune(dcBlocker, kDcBlockerHz, raised);
        // The shelf adds this share of the highs to a signal that already holds them once, hence
        // the 1 taken off: 9 dB is 2.82, so 1.82 is added.
        trebleAmount = dbToGain(trebleDb) - 1.0;
    }
    if (! networkBuilt)
    {
        smoothedVolume = std::clamp(static_cast<double>(c.targetVolumeDb), -kMaxVolumeDb, kMaxVolumeDb);
        outputPrevious = outputTarget = dbToGain(taperDb(voicing, c.knobs[0]) + smoothedVolume);
        // Nothing glides into the first piece after a reset.
        rfPrevious = rfTarget;
        boostPrevious = boostTarget;
        networkBuilt = true;
    }
}

double DrivePedal::diodeNewtonStep(double v, double current, double rf, bool asymmetric)
{
    return asymmetric ? newtonStep<true>(v, current, 1.0 / rf) : newtonStep<false>(v, current, 1.0 / rf);
}

// Uses the same bracket and iteration as RaisedLoop, for one value. rf must not be 0; stepsTaken
// may be null.
double DrivePedal::solveDiodes(double current, double rf, double guess, bool asymmetric, int* stepsTaken)
{
    int steps = 0;
    const double v = asymmetric ? solveInBracket<true>(bracketFor<true>(current, rf, 1.0 / rf), guess, steps)
                                : solveInBracket<false>(bracketFor<false>(current, rf, 1.0 / rf), guess, steps);
    if (stepsTaken != nullptr)
        *stepsTaken = steps;
    return v;
}

bool DrivePedal::acceptable(const float* samples, int count)
{
    return samples != nullptr && count >= 0 && count <= kPiece;
}

// Works on samples in place, and returns false without touching them if the piece is not
// acceptable. Both routes take model volts from scaleInput and come back to full scale before the
// fade.
bool DrivePedal::process(float* samples, int count)
{
    if (! acceptable(samples, count))
        return false;
    if (count == 0)
        return true;
    scaleInput(samples, count);
    if (cleanActive)
        processClean(samples, count);
    else
    {
        raise(samples, count);
        if (asymmetricActive)
            driveRaised<true>(count * factor);
        else
            driveRaised<false>(count * factor);
        lower(samples, count);
    }
    fadeAndClip(samples, count);
    return true;
}

// Gives both pedals their piece, side by side if possible. The shared loop needs the same diode
// arrangement and the same factor, so voicings 0 and 1 can run together, while a clean pedal or a
// mixed pair is processed one after the other.
bool DrivePedal::processPair(DrivePedal& a, float* aSamples, DrivePedal& b, float* bSamples, int count)
{
    // std::less orders pointers into unrelated arrays, for which the plain operator promises
    // nothing. The buffers are apart when one starts at or after the other's end.
    const std::less<const float*> before;
    const bool apart = &a != &b && acceptable(aSamples, count) && acceptable(bSamples, count) &&
                       (! before(aSamples, bSamples + count) || ! before(bSamples, aSamples + count));
    if (! apart || count == 0 || a.cleanActive || b.cleanActive || a.asymmetricActive != b.asymmetricActive ||
        a.factor != b.factor)
    {
        const bool first = a.process(aSamples, count);
        const bool second = b.process(bSamples, count);
        return first && second;
    }
    a.scaleInput(aSamples, count);
    b.scaleInput(bSamples, count);
    a.raise(aSamples, count);
    b.raise(bSamples, count);
    if (a.asymmetricActive)
        driveRaisedPair<true>(a, b, count * a.factor);
    else
        driveRaisedPair<false>(a, b, count * a.factor);
    a.lower(aSamples, count);
    b.lower(bSamples, count);
    a.fadeAndClip(aSamples, count);
    b.fadeAndClip(bSamples, count);
    return true;
}

// An input of 0.5 becomes 1 in model volts. NaN and infinity turn into silence here, before they
// can enter a filter state.
void DrivePedal::scaleInput(float* samples, int count)
{
    for (int j = 0; j < count; ++j)
    {
        const float x = samples[j];
        samples[j] = std::isfinite(x) ? x / static_cast<float>(kInputScale) : 0.0f;
    }
}

void DrivePedal::fadeAndClip(float* samples, int count)
{
    const Controls& c = control;
    for (int j = 0; j < count; ++j)
    {
        // j + 1 makes the last sample land on the new gain, where the next piece starts.
        const double fade = c.fadeGainPrevious + (c.fadeGain - c.fadeGainPrevious) * (j + 1.0) / count;
        float y = static_cast<float>(samples[j] * fade);
        if (std::fabs(y) > kHardClip)
        {
            y = y < 0.0f ? -kHardClip : kHardClip;
            ++clipped;
        }
        samples[j] = y;
    }
}

void DrivePedal::processClean(float* v, int count)
{
    for (int j = 0; j < count; ++j)
    {
        const double ramp = (j + 1.0) / count;
        const double boost = boostPrevious + (boostTarget - boostPrevious) * ramp;
        const float x = static_cast<float>(cleanHighPass.tick(0, v[j]) * boost);
        // Reading the slot before overwriting it gives a delay of kLatency samples; this route
        // does not pass through the oversampler, so its delay is made here.
        const float delayed = ring[static_cast<std::size_t>(ringPosition)];
        ring[static_cast<std::size_t>(ringPosition)] = x;
        ringPosition = ringPosition + 1 == kLatency ? 0 : ringPosition + 1;
        const double out = outputPrevious + (outputTarget - outputPrevious) * ramp;
        v[j] = softClip(delayed * kInputScale * out);
    }
}

// The base-rate filters, then both paths raised to the oversampled rate.
void DrivePedal::raise(const float* v, int count)
{
    // Subtracting a low-pass from its input leaves the highs. The direct path is the input itself,
    // without its lows in the asymmetric voicing. The gain path is the part above the gain corner,
    // rounded off by the feedback pole; RaisedLoop divides it by the ground resistance to get the
    // current.
    for (int j = 0; j < count; ++j)
    {
        double x = v[j];
        if (asymmetricActive)
            x -= inputHighPass.lowPass(x);
        direct[static_cast<std::size_t>(j)] = static_cast<float>(x);
        gainPath[static_cast<std::size_t>(j)] =
            static_cast<float>(feedbackPole.lowPass(x - gainPathLowPass.lowPass(x)));
    }
    const float* in[2] = {direct.data(), gainPath.data()};
    float* up[2] = {raisedDirect.data(), raisedGainPath.data()};
    oversampler.upsample(in, 2, count, up);
}

void DrivePedal::lower(float* v, int count)
{
    float* down[1] = {v};
    const float* raisedOutput[1] = {raisedOut.data()};
    oversampler.downsample(raisedOutput, 1, count, down);
}

// One pedal's oversampled values: the diode solve, then the filters after it. The filters run on
// local copies so their states need no stores back to the pedal inside the loop.
template <bool Asymmetric> class DrivePedal::RaisedLoop
{
public:
    // Starts from the pedal's last diode voltage, so the first solve of a piece has a close guess
    // too. finish has to write the copies back.
    RaisedLoop(DrivePedal& pedal, int count)
        : p(pedal), n(count), dc(pedal.dcBlocker), main(pedal.mainLowPass), shelf(pedal.shelfLowPass),
          tone(pedal.toneLowPass), last(pedal.finalLowPass), v(pedal.diodeVoltage), r(pedal.groundResistance),
          rfGlides(pedal.rfPrevious != pedal.rfTarget), outputGlides(pedal.outputPrevious != pedal.outputTarget),
          steadyConductance(1.0 / pedal.rfTarget)
    {
    }

    // One pedal: each value's bracket is found one value ahead, off the chain of solves.
    void run()
    {
        // Reads the first value, so n has to be at least 1; process turns an empty piece away
        // before this.
        Bracket ahead = bracketAt(0);
        for (int q = 0; q < n; ++q)
        {
            const Bracket bracket = ahead;
            if (q + 1 < n)
                ahead = bracketAt(q + 1);
            int taken = 0;
            v = solveInBracket<Asymmetric>(bracket, v, taken);
            steps += static_cast<std::uint64_t>(taken);
            shape(q, v);
        }
        finish();
    }

    // Two pedals, a run of values at a time: the brackets, both chains of solves side by side in a
    // loop of little else, then the filters.
    static void runTwo(RaisedLoop& a, RaisedLoop& b)
    {
        // Both pedals have the same n here. Brackets come first because the chains read them, and
        // the filters last because they need the voltages.
        for (int start = 0; start < a.n; start += kRun)
        {
            const int end = std::min(a.n, start + kRun);
            a.findBrackets(start, end);
            b.findBrackets(start, end);
            // Each chain moves on to its next value as soon as its solve ends: neither waits for
            // the other's longer solves.
            const int count = end - start;
            Chain ca(a), cb(b);
            while (ca.at < count && cb.at < count)
            {
                ca.step(count);
                cb.step(count);
            }
            while (ca.at < count)
                ca.step(count);
            while (cb.at < count)
                cb.step(count);
            if (! shapeTwo(a, b, start, end))
            {
                a.shapeRun(start, end);
                b.shapeRun(start, end);
            }
        }
        a.finish();
        b.finish();
    }

private:
    static constexpr int kRun = 64;

    // One pedal's solves through a run of brackets, one Newton iteration at a time.
    struct Chain
    {
        // Needs findBrackets to have run for this stretch. The first guess is the owner's last
        // voltage.
        explicit Chain(RaisedLoop& owner)
            : loop(owner), bracket(owner.bracketOf(0)), solve(startSolve(bracket, owner.v))
        {
        }
        void step(int count)
        {
            newtonIteration<Asymmetric>(bracket, solve);
            if (solve.running)
                return;
            // Kept before moving on, since at and solve are reused for the next value.
            loop.keep(at, solve);
            if (++at < count)
            {
                bracket = loop.bracketOf(at);
                solve = startSolve(bracket, solve.v);
            }
        }
        RaisedLoop& loop;
        Bracket bracket;
        Solve solve;
        int at = 0;
    };

    // Two values at a time; an odd last value shares its vector with a copy of itself.
    // Without a glide Rf is its target at every value (the interpolation adds an exact 0), so its
    // divisions are left out.
    void findBrackets(int start, int end)
    {
        for (int q = start; q < end; q += 2)
        {
            // For start 0 and end 3, the second round pairs value 2 with itself, and just lane 0
            // is stored.
            const int second = std::min(q + 1, end - 1);
            const Lanes current = Lanes{p.raisedGainPath[static_cast<std::size_t>(q)],
                                        p.raisedGainPath[static_cast<std::size_t>(second)]} /
                                  r;
            BracketOf<Lanes> b;
            if (! rfGlides)
                b = bracketFor<Asymmetric>(current, splat<Lanes>(p.rfTarget), splat<Lanes>(steadyConductance));
            else
            {
                // The ramp counts through the whole piece, not the run, and has to match the one
                // in bracketAt.
                const Lanes rf = p.rfPrevious + (p.rfTarget - p.rfPrevious) * (Lanes{q + 1.0, second + 1.0} / n);
                b = bracketFor<Asymmetric>(current, rf, 1.0 / rf);
            }
            keepBracket(q - start, b, 0);
            if (second > q)
                keepBracket(q - start + 1, b, 1);
        }
    }

    void keepBracket(int i, const BracketOf<Lanes>& b, int lane)
    {
        const auto k = static_cast<std::size_t>(i);
        currents[k] = b.current[lane];
        conductances[k] = b.conductance[lane];
        lows[k] = b.lo[lane];
        highs[k] = b.hi[lane];
    }

    // q counts through the whole piece here, while bracketOf and keep count from the start of a
    // run.
    Bracket bracketAt(int q) const
    {
        const double current = p.raisedGainPath[static_cast<std::size_t>(q)] / r;
        if (! rfGlides)
            return bracketFor<Asymmetric>(current, p.rfTarget, steadyConductance);
        const double rf = p.rfPrevious + (p.rfTarget - p.rfPrevious) * ((q + 1.0) / n);
        return bracketFor<Asymmetric>(current, rf, 1.0 / rf);
    }

    Bracket bracketOf(int i) const
    {
        const auto k = static_cast<std::size_t>(i);
        return {currents[k], conductances[k], lows[k], highs[k]};
    }

    // Storing v as well lets the next run's chain begin where this one ended.
    void keep(int i, const Solve& s)
    {
        v = s.v;
        voltages[static_cast<std::size_t>(i)] = s.v;
        steps += static_cast<std::uint64_t>(s.steps);
    }

    void shapeRun(int start, int end)
    {
        for (int q = start; q < end; ++q)
            shape(q, voltages[static_cast<std::size_t>(q - start)]);
    }

    // Both pedals' filters side by side, when the same ones are in use.
    static bool shapeTwo(RaisedLoop& a, RaisedLoop& b, int start, int end)
    {
        const DrivePedal &pa = a.p, &pb = b.p;
        // Both lanes run the same statements, so a filter switched on in just one pedal cannot be
        // handled here; runTwo then falls back to shapeRun.
        if (pa.toneActive != pb.toneActive || pa.finalLowPassActive != pb.finalLowPassActive)
            return false;
        const auto both = [](const OnePole& x, const OnePole& y) { return OnePolePair{{x.g, y.g}, {x.s, y.s}}; };
        OnePolePair dc = both(a.dc, b.dc), main = both(a.main, b.main), shelf = both(a.shelf, b.shelf),
                    tone = both(a.tone, b.tone), last = both(a.last, b.last);
        const Lanes treble{pa.trebleAmount, pb.trebleAmount}, toneGain{pa.toneGain, pb.toneGain};
        const Lanes outputFrom{pa.outputPrevious, pb.outputPrevious}, outputTo{pa.outputTarget, pb.outputTarget};
        const LaneMask glides{a.outputGlides ? -1 : 0, b.outputGlides ? -1 : 0};
        for (int q = start; q < end; ++q)
        {
            const auto k = static_cast<std::size_t>(q);
            const auto i = static_cast<std::size_t>(q - start);
            Lanes y = Lanes{pa.raisedDirect[k], pb.raisedDirect[k]} + Lanes{a.voltages[i], b.voltages[i]};
            y -= dc.lowPass(y);
            y = main.lowPass(y);
            y += treble * (y - shelf.lowPass(y));
            if (pa.toneActive)
            {
                const Lanes low = tone.lowPass(y);
                y = low + (y - low) * toneGain;
            }
            if (pa.finalLowPassActive)
                y = last.lowPass(y);
            // A lane without a glide takes its target exactly, as shape does, and not a sum that
            // might round differently.
            const Lanes out = select(glides, outputFrom + (outputTo - outputFrom) * ((q + 1.0) / a.n), outputTo);
            const Lanes clipped = softClipped(y * kInputScale * out);
            a.p.raisedOut[k] = static_cast<float>(clipped[0]);
            b.p.raisedOut[k] = static_cast<float>(clipped[1]);
        }
        // The states go back into the local copies, from where the next run or finish takes them.
        // The coefficients did not change.
        const auto keepState = [](OnePolePair& from, OnePole& x, OnePole& y)
        {
            x.s = from.s[0];
            y.s = from.s[1];
        };
        keepState(dc, a.dc, b.dc);
        keepState(main, a.main, b.main);
        keepState(shelf, a.shelf, b.shelf);
        keepState(tone, a.tone, b.tone);
        keepState(last, a.last, b.last);
        return true;
    }

    // Until this has run, the pedal still holds the states from before the piece.
    void finish()
    {
        p.diodeVoltage = v;
        p.dcBlocker = dc;
        p.mainLowPass = main;
        p.shelfLowPass = shelf;
        p.toneLowPass = tone;
        p.finalLowPass = last;
        p.counts.solves += static_cast<std::uint64_t>(n);
        p.counts.steps += steps;
    }

    // The filters after the diodes and the output gain.
    void shape(int q, double diodes)
    {
        // The stage's output is its input plus the diode voltage. Then follow the DC blocker, the
        // main low-pass, the treble shelf, the optional tone shelf and final low-pass, and last
        // the output gain. shapeTwo repeats this order in lanes, so a change here belongs there
        // too.
        double y = p.raisedDirect[static_cast<std::size_t>(q)] + diodes;
        y -= dc.lowPass(y);
        y = main.lowPass(y);
        y += p.trebleAmount * (y - shelf.lowPass(y));
        if (p.toneActive)
        {
            const double low = tone.lowPass(y);
            y = low + (y - low) * p.toneGain;
        }
        if (p.finalLowPassActive)
            y = last.lowPass(y);
        const double out =
            outputGlides ? p.outputPrevious + (p.outputTarget - p.outputPrevious) * ((q + 1.0) / n) : p.outputTarget;
        p.raisedOut[static_cast<std::size_t>(q)] = softClip(y * kInputScale * out);
    }

    DrivePedal& p;
    const int n;
    OnePole dc, main, shelf, tone, last;
    double v;
    const double r;
    const bool rfGlides, outputGlides;
    const double steadyConductance;
    std::uint64_t steps = 0;
    std::array<double, kRun> currents, conductances, lows, highs, voltages;
};

template <bool Asymmetric> void DrivePedal::driveRaised(int n)
{
    RaisedLoop<Asymmetric>(*this, n).run();
}

template <bool Asymmetric> void DrivePedal::driveRaisedPair(DrivePedal& a, DrivePedal& b, int n)
{
    RaisedLoop<Asymmetric> first(a, n), second(b, n);
    RaisedLoop<Asymmetric>::runTwo(first, second);
}

// A NaN diode voltage passes the clamp in startSolve as the next guess and spoils the solves after
// it, so one non-finite state clears them all. Otherwise magnitudes below 1e-25 become 0, which
// keeps decaying filters from sinking into slow subnormal numbers.
void DrivePedal::sanitize()
{
    bool bad = ! std::isfinite(diodeVoltage) || ! std::isfinite(cleanHighPass.ic1eq[0]) ||
               ! std::isfinite(cleanHighPass.ic2eq[0]);
    forEachFilter([&bad](OnePole& p) { bad = bad || ! std::isfinite(p.s); });
    for (float x : ring)
        bad = bad || ! std::isfinite(x);
    if (bad)
    {
        clearState();
        return;
    }
    const auto flush = [](auto& x)
    {
        if (std::fabs(x) < kFlushBelow)
            x = 0;
    };
    forEachFilter([&flush](OnePole& p) { flush(p.s); });
    flush(cleanHighPass.ic1eq[0]);
    flush(cleanHighPass.ic2eq[0]);
    flush(diodeVoltage);
}
} // namespace selvaneamp::core
