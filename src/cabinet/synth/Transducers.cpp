/*
 * Computes, one frequency at a time, the response of a driver in its cabinet, the effect of an
 * open back and the pickup of a microphone. speakerResponse chooses a filter by cabinet type,
 * while openBackResponse models the back as a lossy line. Pickup is split into a geometry part and
 * a frequency part, which micPickup joins through pickup in the header; the functions share no
 * state.
 */
#include "cabinet/synth/Transducers.h"

#include "foundation/Math.h"

#include <algorithm>
#include <cmath>

namespace cabir::synth
{
using math::Complex;

namespace
{
constexpr double kRhoCSquared = 141178.8; // rho c^2 for rho = 1.2 kg/m^3, c = 343 m/s
constexpr double kRhoC = 411.6;
constexpr double kProximityScale = 0.55;
constexpr double kTopLossFromHz = 1000.0;
constexpr double kReferenceOffAxisLossDb = 4.0;
constexpr double kMaxLossDb = 6000.0;

// Second-order high-pass: it tends to 1 far above wc and has magnitude qc at wc itself.
Complex sealedCone(Complex s, double wc, double qc)
{
    return math::div(s * s, s * s + s * (wc / qc) + wc * wc);
}
} // namespace

SpeakerResponse speakerResponse(const Cab& cab, double f)
{
    const double ws = math::kTwoPi * cab.tsFs;
    double alpha = cab.chamberDrivers * cab.tsVas / cab.chamberVolume;
    const Complex s(0.0, math::kTwoPi * f);
    // A half-open back is treated as a box. A port takes precedence inside this branch, so
    // half_back_closed_fraction has an effect only without one.
    if (! cab.openBack || cab.halfBack)
    {
        if (cab.ported)
        {
            const double wb = math::kTwoPi * cab.fb_hz;
            const double h = cab.fb_hz / cab.tsFs;
            // The fourth-order denominator is normalised to the geometric mean of driver and port
            // resonance, with h as their ratio; a1 to a3 are its dimensionless coefficients.
            const double w0 = math::sqrt(ws * wb);
            const double ql = cab.port_loss_Q;
            const double qt = cab.tsQts;
            const double rootH = math::sqrt(h);
            const double a1 = (ql + h * qt) / (rootH * ql * qt);
            const double a2 = (h + (alpha + 1.0 + h * h) * ql * qt) / (h * ql * qt);
            const double a3 = (h * ql + qt) / (rootH * ql * qt);
            const Complex s2 = s * s;
            const Complex d =
                s2 * s2 + a1 * w0 * (s2 * s) + a2 * w0 * w0 * s2 + a3 * w0 * w0 * w0 * s + w0 * w0 * w0 * w0;
            // In cone plus port the leak terms cancel, leaving s^4 / d. At the port tuning s2 +
            // leak shrinks to j wb^2 / ql, so the cone nearly stops and the port does the work.
            const Complex leak = s * (wb / ql) + wb * wb;
            return {math::div(s2 * (s2 + leak), d), math::div(-(s2 * leak), d)};
        }
        if (cab.halfBack)
            alpha *= cab.half_back_closed_fraction;
        // The enclosed air stiffens the suspension, raising resonance and Q by the same factor:
        // alpha = 3 doubles both.
        const double r = math::sqrt(1.0 + alpha);
        return {sealedCone(s, ws * r, cab.tsQts * r * cab.boxQ), Complex(0.0, 0.0)};
    }
    return {sealedCone(s, ws, cab.tsQts * cab.openQ), Complex(0.0, 0.0)};
}

OpenBackResponse openBackResponse(const Cab& cab, double f)
{
    const double w = math::kTwoPi * f;
    const double ws = math::kTwoPi * cab.tsFs;
    const double r = cab.effective_radius_m;
    const double sd = math::kPi * r * r;
    // Mechanical values per driver in SI units, with tsVas converted from litres. The mass follows
    // from compliance and resonance, and the damping from the total Q.
    const double cms = (cab.tsVas / 1000.0) / (kRhoCSquared * sd * sd);
    const double mms = 1.0 / (ws * ws * cms);
    const double rms = mms * ws / cab.tsQts;
    const Complex zm(rms, w * mms - 1.0 / (w * cms));

    // An empty driver list counts as one driver, which avoids dividing the face by zero.
    const double drivers = static_cast<double>(std::max<std::size_t>(1, cab.driver_xy.size()));
    const double face = cab.baffleWidth * cab.baffleHeight;
    const double perDriver = face / drivers;
    const double baffleRadius = math::sqrt(face / math::kPi);
    // Depth plus an end correction of 0.6 times the radius of a circle with the baffle's area.
    const double pathLength = cab.baffleDepth + 0.6 * baffleRadius;
    const double kl = w / kSpeedOfSound * pathLength;

    // tanh(loss + j k L) in a form that cannot overflow.
    const double t = math::tan(kl);
    const double sh = math::sinh(cab.open_back_loss);
    const double b = (1.0 + t * t) * sh;
    const double d = 1.0 + b * sh;
    // With no loss sh is 0 and this is j tan(kl), the lossless line. If d overflows, the real part
    // would be infinity over infinity, so the limit of plus or minus 1 is used.
    Complex tanhGamma =
        std::isinf(d) ? Complex(sh < 0.0 ? -1.0 : 1.0, 0.0) : Complex(math::sqrt(1.0 + sh * sh) * b / d, t / d);

    // The line's input impedance, brought to the mechanical side by sd^2, is in series with the
    // driver's own; the load is the driver's share of the sum.
    const Complex load = math::div(zm, zm + sd * sd * (kRhoC / perDriver) * tanhGamma);
    const Complex path = math::inv(math::cosh(Complex(cab.open_back_loss, kl)));
    return {load, path};
}

PickupGeometry pickupGeometry(const Cab& cab, const Microphone& mic, const Vec3& v)
{
    PickupGeometry g;
    g.distance = length(v);
    // Needs a non-zero v and a unit axis; the clamp below removes rounding past 1.
    const double c = (v.x * mic.axis.x + v.y * mic.axis.y + v.z * mic.axis.z) / g.distance;
    g.cosTheta = std::clamp(c, -1.0, 1.0);
    const double theta = math::acos(g.cosTheta) * (180.0 / math::kPi);
    double loss;
    // The segments meet at 2.5 dB and 4 dB, so the loss has no jumps. As 4 dB at 90 degrees is the
    // reference, micOffAxisLossDb is the loss there: with 8, a source at 45 degrees gets 1.875 * 2
    // = 3.75 dB.
    if (theta <= 60.0)
        loss = 2.5 * theta / 60.0;
    else if (theta <= 90.0)
        loss = 2.5 + 1.5 * (theta - 60.0) / 30.0;
    else
        loss = 4.0 + 2.0 * (theta - 90.0) / 90.0;
    // Beyond 6000 dB nothing is heard anyway; the bound keeps 10^(-loss/20) in the double range.
    g.lossDb = std::clamp(cab.micOffAxisLossDb / kReferenceOffAxisLossDb * loss, -kMaxLossDb, kMaxLossDb);
    return g;
}

PickupBin pickupBin(const Cab& cab, double f)
{
    PickupBin bin;
    bin.f = f;
    bin.figure8 = cab.figure8;
    const double fc = cab.proximity_corner_hz;
    if (fc > 0.0)
    {
        const Complex x(0.0, f / fc);
        // At f = fc this is 0.5 + 0.5j, about 3 dB down.
        bin.corner = math::div(x, 1.0 + x);
    }
    else
    {
        bin.corner = 1.0;
    }
    const double k = math::kTwoPi * f / kSpeedOfSound;
    // f must be above 0, since k is a divisor here and f goes into a logarithm below.
    bin.proximity = kProximityScale * cab.proximity_strength / k;
    // Position of f on a logarithmic scale from 1 kHz to micOffAxisFullHz: with 4000 Hz as the
    // upper end, 2000 Hz gives 1 / 2 = 0.5.
    const double fade =
        selvaneamp::math::log2(f / kTopLossFromHz) / selvaneamp::math::log2(cab.micOffAxisFullHz / kTopLossFromHz);
    bin.fade = std::clamp(fade, 0.0, 1.0);
    return bin;
}

Complex micPickup(const Cab& cab, const Microphone& mic, const Vec3& v, double f)
{
    return pickup(pickupGeometry(cab, mic, v), pickupBin(cab, f));
}
} // namespace cabir::synth
