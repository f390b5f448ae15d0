/*
 * Computes one frequency bin as a sum of the sources the microphone hears. renderCore adds up the
 * cones with their room images, then the port, open back, horn and baffle edges, with phases taken
 * against one shared reference delay; boxColour and boxEcho shape the cones' part. Noise tails
 * scaled to what came before follow, and the microphone filters close the chain. The order
 * matters: the cone sum is scaled by d0 before the other sources join with levels of their own,
 * and the tails need the finished sum. The context is read only, apart from the single bin
 * written, so bins can run at once.
 */
#include "cabinet/synth/Render.h"
#include "foundation/Math.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

namespace cabir::synth
{
namespace
{
constexpr double kButterworthQ = 0.707;
constexpr double kHelmholtzScale = 54.5901454805201; // 343 / (2 pi)
constexpr double kRearPortShare = 0.35;
constexpr double kDepthModeTolerance = 0.08;

// The sections act in series, so their responses multiply; an empty list gives 1 and changes
// nothing.
Complex sectionsResponse(const std::vector<Biquad>& sections, double f, double fs)
{
    Complex h(1.0, 0.0);
    for (const auto& s : sections)
        h = h * s.response(f, fs);
    return h;
}

// e^(-j 2 pi f (L / c - tau)): a path of L metres against the reference delay.
Complex pathDelay(double f, double lengthM, double tau)
{
    return math::cis(-math::kTwoPi * f * (lengthM / kSpeedOfSound - tau));
}

// The mean of the round trips between the box walls, scaled by the echo gain and the closed share
// of the back. Dividing by the number of trips keeps the mean's magnitude at 1 or less.
Complex boxEcho(const Cab& cab, double f, double share)
{
    // An exact zero tells boxColour that there is no echo to apply.
    const double t = cab.echoGain * share;
    if (t == 0.0)
        return Complex(0.0, 0.0);
    // Out and back, hence twice the length.
    const auto trip = [f](double l) { return math::cis(-math::kTwoPi * f * 2.0 * l / kSpeedOfSound); };
    const double w = cab.baffleWidth, h = cab.baffleHeight, d = cab.baffleDepth;
    Complex e;
    if (cab.echoPaths == 1)
        e = trip(d);
    else if (cab.echoPaths == 3)
        e = (trip(d) + trip(w) + trip(h)) / 3.0;
    else
        e = (trip(math::sqrt(w * w + h * h + d * d)) + trip(math::sqrt(w * w + h * h)) +
             trip(math::sqrt(d * d + h * h)) + trip(math::sqrt(d * d + w * w)) + trip(h) + trip(w) + trip(d)) /
            7.0;
    const Complex band =
        highPass2Response(f, cab.echoLow, kButterworthQ) * lowPass2Response(f, cab.echoHigh, kButterworthQ);
    // A single path takes only the size of the band filter and keeps its pure delay; the other
    // cases take the filter's phase as well.
    if (cab.echoPaths == 1)
        return e * t * math::abs(band);
    return highPass2Response(f, cab.echoLow, kButterworthQ) * t * lowPass2Response(f, cab.echoHigh, kButterworthQ) * e;
}

// The colour of the box: air and panel modes, the speaker's voice, the echo and the baffle step.
Complex boxColour(const RenderContext& ctx, double f)
{
    const Cab& cab = *ctx.cab;
    const double q = cab.half_back_closed_fraction;
    // The half-wave resonance between front and back, which needs a closed back to exist.
    const double depthMode = kSpeedOfSound / (2.0 * cab.baffleDepth);
    const double s = cab.open_back_cavity_share;
    Complex k(1.0, 0.0);
    for (const auto& [f0, modeQ, g] : cab.cavity_modes)
    {
        double a = 1.0;
        if (cab.openBack)
        {
            // A mode within 8 percent of the depth resonance vanishes with an open back and keeps
            // the share q with a half-open one.
            if (std::fabs(f0 - depthMode) < kDepthModeTolerance * f0)
                a = cab.halfBack ? q : 0.0;
            else if (s != 1.0)
                a = cab.halfBack ? 1.0 - (1.0 - s) * (1.0 - q) : s;
        }
        k += resonanceResponse(f, f0, modeQ) * (g * a);
    }
    for (const auto& [f0, modeQ, g] : cab.panel_modes)
        k += resonanceResponse(f, f0, modeQ) * g;
    k = k * sectionsResponse(ctx.bodySections, f, cab.sampleRate);
    // The echo needs a rear wall, so it scales with the part that is closed.
    const double share = ! cab.openBack ? 1.0 : (cab.halfBack ? q : 0.0);
    const Complex echo = boxEcho(cab, f, share);
    // Dividing by 1 - echo sums the endless series of repeats 1 + e + e^2 and so on, which
    // presumes an echo smaller than 1.
    if (echo != Complex(0.0, 0.0))
        k = math::div(k, 1.0 - echo);
    const double x = f / ctx.baffleStepHz;
    // The full step is lost at low frequencies, half of its decibels at baffleStepHz, and almost
    // none far above. With 6 dB that is -6, -3 and then towards 0.
    return k * math::exp10(-(ctx.baffleStepDb / 20.0) / (1.0 + x * x));
}

Complex pickupOf(const RenderContext& ctx, const Microphone& mic, const PickupBin& bin, const Vec3& v)
{
    return pickup(pickupGeometry(*ctx.cab, mic, v), bin);
}
} // namespace

void renderCore(const RenderContext& ctx, std::size_t k)
{
    // k must be at least 1: the logarithms and the divisions by ka below need a frequency above
    // zero. forEachBin starts at 1 and render sets bin 0 itself.
    const Cab& cab = *ctx.cab;
    const double fs = cab.sampleRate;
    const double f = static_cast<double>(k) * fs / static_cast<double>(ctx.n);
    const double tau = ctx.referenceDelay;
    const double q = cab.half_back_closed_fraction;
    const double radius = cab.effective_radius_m;
    const double depth = cab.cone_depth_fraction_of_radius * radius;
    const bool room = roomEnabled(cab);
    const PickupBin bin = pickupBin(cab, f);
    const Complex coil = ctx.coil[k];

    // 1, 2: the speaker in its box, loaded by an open back
    auto [S, Sp] = speakerResponse(cab, f);
    Complex Bk(0.0, 0.0);
    if (cab.openBack)
    {
        auto [B, path] = openBackResponse(cab, f);
        // Moves the open-back load towards 1 by the closed share: q = 0.25 keeps three quarters of
        // its deviation from 1, and q = 1 removes it.
        if (cab.halfBack)
            B = 1.0 + (B - 1.0) * (1.0 - q);
        Bk = path;
        // From here on S includes the load, so cones, rear radiation and edges all carry it.
        S = S * B;
    }

    // 3 - 5
    const Complex K = boxColour(ctx, f);
    Complex V = lowPass2Response(f, cab.woofer_lowpass_hz, cab.woofer_envelope_Q);
    if (cab.secondLowpassHz > 0.0)
        V = V * lowPass2Response(f, cab.secondLowpassHz, cab.secondLowpassQ);
    Complex Ct(0.0, 0.0);
    if (cab.capTop.gain > 0.0)
    {
        // Used twice below, which doubles the slope to fourth order.
        const Complex hp = highPass2Response(f, cab.capTop.start, kButterworthQ);
        Ct = cab.capTop.gain * hp * hp * lowPass2Response(f, cab.capTop.corner, cab.capTop.q);
    }

    // 6: every driver's cone, point by point
    std::array<double, kConeRings> cp{};
    // Outer rings let go first. At f = cone_decouple_hz the innermost ring still moves at 0.995
    // and the outermost at about 0.54.
    for (int c = 0; c < kConeRings; ++c)
    {
        const double x = f * ctx.ringT[static_cast<std::size_t>(c)] / cab.cone_decouple_hz;
        cp[static_cast<std::size_t>(c)] = 1.0 / (1.0 + x * x);
    }
    const double mu = cab.cone_fixed_mass_fraction;
    // The residual motion of decoupled rings, itself fading above cone_floor_lowpass_hz.
    const double floorShare =
        cab.cone_decouple_floor > 0.0
            ? cab.cone_decouple_floor / (1.0 + (f / cab.cone_floor_lowpass_hz) * (f / cab.cone_floor_lowpass_hz))
            : 0.0;
    const double omega = math::kTwoPi * f;

    Complex X(0.0, 0.0);
    Complex Qr(0.0, 0.0);
    double ka = 0.0;
    std::array<double, kConePoints> modeRe{}, modeIm{};
    std::array<double, 2 * kConePoints> topGain{}, heardRe{}, heardIm{};
    std::array<double, kConePoints> floorRe{}, floorIm{};
    std::vector<Complex> modeTerms;
    for (std::size_t i = 0; i < ctx.conePoints.size(); ++i)
    {
        const auto& points = ctx.conePoints[i];
        const auto& modes = ctx.modes[i];
        const double gain = ctx.gains[i];
        // Emptied rather than rebuilt, so its storage serves every driver.
        modeTerms.clear();
        for (const auto& m : modes)
            modeTerms.push_back(resonanceResponse(f, m.frequency, m.Q) * m.residue);

        double sumW = 0.0, sumC = 0.0;
        for (std::size_t p = 0; p < points.size(); ++p)
        {
            sumW += points[p].weight;
            sumC += points[p].weight * cp[p / kPointsPerRing];
        }
        // Makes up for the cone area that has let go. Without fixed mass the weighted sum is held
        // at V: half the area moving doubles U. Fixed mass limits the gain to 1 / mu: with mu =
        // 0.2 and half the area moving it is 1 / 0.6, about 1.67.
        const Complex U = mu > 0.0 ? V / ((1.0 - mu) * sumC / sumW + mu) : V * (sumW / sumC);

        // The arrays outlive the loop pass, so the previous driver's modes must be cleared.
        modeRe.fill(0.0);
        modeIm.fill(0.0);
        const auto& shapes = ctx.modeShapes[i];
        // The shapes are real and fixed, so a mode costs one complex factor per bin and two
        // multiplications per point.
        for (std::size_t m = 0; m < modeTerms.size(); ++m)
        {
            const double re = modeTerms[m].real(), im = modeTerms[m].imag();
            const double* shape = shapes[m].data();
            for (std::size_t p = 0; p < kConePoints; ++p)
            {
                modeRe[p] += re * shape[p];
                modeIm[p] += im * shape[p];
            }
        }

        // Each path's pickup and delay in loops of independent evaluations.
        const auto& paths = ctx.paths[i];
        const std::size_t pathCount = paths.delay.size();
        // Both cases need no loss-dependent gain, so the per-path evaluation is skipped.
        if (bin.figure8 || bin.fade == 0.0)
            std::fill_n(topGain.begin(), pathCount, 1.0);
        else
            for (std::size_t pj = 0; pj < pathCount; ++pj)
                topGain[pj] = pickupTopGainFaded(paths.lossDb[pj], bin.fade);
        // The argument's type carries the flag, so pickupParts is chosen at compile time and the
        // loop has no branch on it.
        const auto hear = [&](auto figure8)
        {
            for (std::size_t pj = 0; pj < pathCount; ++pj)
            {
                double pr, pi, dr, di;
                pickupParts<decltype(figure8)::value>(paths.distance[pj], paths.cosTheta[pj], topGain[pj], bin, pr, pi);
                // path phases stay far below 2^24 radians
                math::sinCosInRange(-omega * paths.delay[pj], di, dr);
                const double g = paths.gain[pj];
                // The product of pickup, gain and delay phase, written out in real and imaginary
                // parts.
                heardRe[pj] = (pr * g) * dr - (pi * g) * di;
                heardIm[pj] = (pr * g) * di + (pi * g) * dr;
            }
        };
        if (bin.figure8)
            hear(std::true_type{});
        else
            hear(std::false_type{});
        // pointDelays is filled only when cone_decouple_floor is above zero, and floorShare can be
        // positive only then.
        if (floorShare > 0.0)
            for (std::size_t p = 0; p < kConePoints; ++p)
                math::sinCosInRange(-omega * ctx.pointDelays[i][p], floorIm[p], floorRe[p]);

        double accRe = 0.0, accIm = 0.0, srcRe = 0.0, srcIm = 0.0;
        for (std::size_t p = 0; p < kConePoints; ++p)
        {
            // Integer division gives the ring: point 20 belongs to ring 1.
            const double share = cp[p / kPointsPerRing];
            double mRe = share + modeRe[p], mIm = modeIm[p];
            if (floorShare > 0.0)
            {
                // Gives back part of what the ring lost, with the point's own delay so that these
                // remains do not add up in step.
                const double fl = floorShare * (1.0 - share);
                mRe += fl * floorRe[p];
                mIm += fl * floorIm[p];
            }
            const double w = points[p].weight;
            const double uRe = w * (U.real() * mRe - U.imag() * mIm);
            const double uIm = w * (U.real() * mIm + U.imag() * mRe);
            // Direct path first, floor image next to it, in the order preparePaths stored them.
            double hRe = heardRe[p * ctx.imageCount], hIm = heardIm[p * ctx.imageCount];
            if (ctx.imageCount == 2)
            {
                hRe += heardRe[2 * p + 1];
                hIm += heardIm[2 * p + 1];
            }
            accRe += uRe * hRe - uIm * hIm;
            accIm += uRe * hIm + uIm * hRe;
            // The same motion without distance or microphone, only the phase of the point's depth.
            // It reduces the cone to one source in the baffle plane, where the room's front images
            // sit.
            if (room)
            {
                double zs, zc;
                math::sinCosInRange(omega * points[p].z / kSpeedOfSound, zs, zc);
                srcRe += uRe * zc - uIm * zs;
                srcIm += uRe * zs + uIm * zc;
            }
        }
        Complex acc(accRe, accIm);
        const Complex src(srcRe, srcIm);

        const auto [xd, yd] = cab.driver_xy[i];
        // An extra source at the cone's apex. It joins acc but not src, so the room does not
        // receive it.
        if (cab.capTop.gain > 0.0)
            for (int j = 0; j < ctx.imageCount; ++j)
            {
                const double y = j == 0 ? yd : 2.0 * ctx.floorY - yd;
                const Vec3 v = Vec3{xd, y, -depth} - ctx.mic.position;
                const double d = length(v);
                const double g = j == 0 ? 1.0 : cab.floor_reflection;
                acc += g * Ct * pickupOf(ctx, ctx.mic, bin, v) / d * pathDelay(f, d, tau);
            }

        const Complex share = coil * K * S * gain;
        X += share * acc;
        // The moving area shrinks, so the radius goes with its root: a quarter of the area means
        // half the radius. Nothing in it differs between drivers, so the value left after the loop
        // holds for all of them below.
        ka = math::sqrt(sumC / sumW) * (omega / kSpeedOfSound) * radius;
        if (room)
        {
            const Complex Y = share * src;
            X += roomSum(ctx.room, ctx.frontImages[i], ka, f) * Y;
            // Collects the total source strength, which sets the level of the room tail.
            Qr += Y;
        }
    }

    // 7: level reference
    const double d0 = ctx.apexDistance;
    // Undoes the distance loss as seen from the first cone's apex. Sources added later carry d0 in
    // their own level where they need it.
    X = X * d0;

    // 8: port
    if (cab.ported)
    {
        const Complex Lk = lowPass2Response(f, cab.port_high_frequency_leakage_lowpass_hz, kButterworthQ);
        const double nd = cab.chamberDrivers, nc = cab.chamberCount;
        for (int j = 0; j < ctx.imageCount; ++j)
        {
            const auto [px, py0] = cab.equivalent_port_xy;
            const double py = j == 0 ? py0 : 2.0 * ctx.floorY - py0;
            const double g = j == 0 ? 1.0 : cab.floor_reflection;
            const Vec3 v = Vec3{px, py, 0.0} - ctx.mic.position;
            const double r = length(v);
            const Complex P = pickupOf(ctx, ctx.mic, bin, v);
            if (mu > 0.0)
            {
                // A rear port is weaker and its sound has to travel round the box: a cabinet 0.5 m
                // wide and 0.3 m deep adds 0.55 m.
                const double factor = cab.portRear ? kRearPortShare : 1.0;
                const double extra = cab.portRear ? cab.baffleWidth / 2.0 + cab.baffleDepth : 0.0;
                const double L = r + extra;
                const double level = nd * nc * math::kPi * radius * radius / (math::kTwoPi * L * ctx.coneEdgePath);
                X += Sp * g * coil * (level * factor * d0 * ctx.sumInvDistanceMic) * Lk * P * pathDelay(f, L, tau);
            }
            else
            {
                // Port area over cone area; 10000 turns square metres into square centimetres. 100
                // cm2 against a radius of 0.1 m is about 0.32.
                const double area = cab.equivalent_port_area_cm2 / (math::kPi * radius * radius * 10000.0);
                X += Sp * g * (area * nd) * Lk * P * (d0 / r) * pathDelay(f, r, tau);
            }
        }
    }

    // 9: open back, its wall and its room
    if (cab.openBack)
    {
        const double w = cab.baffleWidth, h = cab.baffleHeight, d = cab.baffleDepth;
        const double ab = ctx.baffleRadius;
        const double xs = f / ctx.baffleStepHz;
        const double sLow = 1.0 / (1.0 + xs * xs);
        // The lower limit keeps the division by dm finite for a microphone at the baffle.
        const double dm = std::max(0.005, cab.mic_distance_m);
        const double thetaB = math::atan(ab / dm);
        const double kappa = (ab - thetaB * dm) * 2.0 / math::kPi;
        Complex Lb;
        if (cab.halfBack)
        {
            // The opening and the box volume act as a Helmholtz resonator, whose neck length comes
            // from the opening's radius plus 0.015 m. A box of 0.5 x 0.5 x 0.25 m with q = 0.5
            // resonates near 130 Hz.
            const double so = (1.0 - q) * w * h;
            const double ro = math::sqrt(so / math::kPi);
            Lb = lowPass2Response(f, kHelmholtzScale * math::sqrt(so / ((1.7 * ro + 0.015) * w * h * d)),
                                  cab.half_back_Q);
        }
        else
        {
            Lb = lowPass1Response(f, cab.open_back_lowpass_hz);
        }
        const auto level = [&](double r, bool full)
        {
            // Falls with distance but stays between 0.2 and 1. In the full case the level climbs
            // to 1 well below the baffle step; far above it both cases come to half of sigma.
            const double sigma = std::clamp(1.0 - r * kappa / (d * d), 0.2, 1.0);
            return full ? ((1.0 - sigma) * sLow + sigma) * (sLow / 2.0 + 0.5) : 0.5 * sigma;
        };
        const bool fullBelowStep = cab.open_back_full_below_step;
        for (std::size_t i = 0; i < cab.driver_xy.size(); ++i)
        {
            const auto [xd, yd] = cab.driver_xy[i];
            const double gain = ctx.gains[i];
            const Complex common = S * Bk * coil * gain;
            for (int j = 0; j < ctx.imageCount; ++j)
            {
                const double y = j == 0 ? yd : 2.0 * ctx.floorY - yd;
                const double g = j == 0 ? 1.0 : cab.floor_reflection;
                const Vec3 v = Vec3{xd, y, -d} - ctx.mic.position;
                const double r = length(v);
                // Subtracted because the back of the cone moves air in the opposite sense to the
                // front.
                X -= common * g * level(r, fullBelowStep) * (d0 / r) * Lb * pickupOf(ctx, ctx.mic, bin, v) *
                     pathDelay(f, r, tau);
                if (cab.back_wall_m > 0.0)
                {
                    // The mirror image of the rear panel in the wall: d = 0.25 and a wall 1 m
                    // behind put it at z = -2.25.
                    const Vec3 vw = Vec3{xd, y, -d - 2.0 * cab.back_wall_m} - ctx.mic.position;
                    const double rw = length(vw);
                    X -= common * g * cab.back_wall_reflection * level(rw, true) * (d0 / rw) * Lb *
                         pickupOf(ctx, ctx.mic, bin, vw) * pathDelay(f, rw, tau);
                }
            }
            if (room)
            {
                const double rho = fullBelowStep ? sLow / 2.0 + 0.5 : 0.5;
                const Complex Yb = common * Lb * rho;
                X -= Yb * d0 * roomSum(ctx.room, ctx.backImages[i], ka, f);
                // Adds powers instead of phases, so 3 and 4 make 5. The phase is lost, but the
                // room tail uses only the magnitude.
                Qr = Complex(math::sqrt(math::norm(Yb) + math::norm(Qr)), 0.0);
            }
        }
    }

    // 10: horn
    if (cab.hasHorn)
    {
        Complex Hh = highPass2Response(f, cab.horn_crossover_hz, cab.horn_filter_Q) *
                     lowPass2Response(f, cab.horn_lowpass_hz, kButterworthQ) * math::exp10(cab.hornDb / 20.0);
        Hh = Hh * sectionsResponse(ctx.hornSections, f, fs);
        const auto [hx, hy0] = cab.horn_xy;
        for (int j = 0; j < ctx.imageCount; ++j)
        {
            const double hy = j == 0 ? hy0 : 2.0 * ctx.floorY - hy0;
            const double g = j == 0 ? 1.0 : cab.floor_reflection;
            const Vec3 v = Vec3{hx, hy, -cab.horn_extra_acoustic_depth_m} - ctx.mic.position;
            const double r = length(v);
            const Complex P = pickupOf(ctx, ctx.mic, bin, v);
            if (cab.hornAtMicGiven)
            {
                // The horn level is taken as known at the reference position, so only the ratio of
                // loudness between the two microphones counts; for equal microphones the direct
                // path has a ratio of 1. The pickup's phase is left out here.
                const Complex pref = pickupOf(ctx, ctx.referenceMic, bin, ctx.referenceToHorn);
                const double relative = (math::abs(P) / r) / (math::abs(pref) / ctx.referenceToHornLength);
                X += (relative * d0 * ctx.sumInvDistanceRef * g) * Hh * pathDelay(f, r, tau);
            }
            else
            {
                X += (d0 / r) * P * g * Hh * pathDelay(f, r, tau);
            }
        }
    }

    // 11: baffle-edge diffraction
    {
        // The total is split evenly over four edges: -12 dB is about 0.25, or 0.063 each.
        const double a = math::exp10(cab.diffraction_total_amplitude_db / 20.0) / 4.0;
        const Complex common = coil * lowPass2Response(f, cab.diffraction_lowpass_hz, kButterworthQ) * V * a * S;
        const Vec3& m = ctx.mic.position;
        for (const auto& e : ctx.baffleEdges)
        {
            const Vec3 v{e.x - m.x, e.y - m.y, -m.z};
            // The way from the first driver to the edge and on to the microphone. It sets only the
            // delay; the amplitude does not fall with distance.
            const double L = length(v) + math::sqrt((e.x - ctx.x0) * (e.x - ctx.x0) + (e.y - ctx.y0) * (e.y - ctx.y0));
            X -= common * pickupOf(ctx, ctx.mic, bin, v) * pathDelay(f, L, tau);
        }
    }

    // 12 - 15: tails in proportion to the response so far
    const double Mg = math::abs(X);
    if (cab.tailTop.gain > 0.0)
        X += highPass2Response(f, cab.tailTop.from, kButterworthQ) * (cab.tailTop.gain * Mg) * ctx.topTail[k];
    // The same test by which render fills boxTail; with no closed gain the vector is empty.
    if (cab.boxTail.closedGain > 0.0)
    {
        const double band = math::abs(highPass2Response(f, cab.boxTail.low, kButterworthQ) *
                                      lowPass2Response(f, cab.boxTail.high, kButterworthQ));
        X += ctx.boxTail[k] * (Mg * ctx.boxTailMix * band);
    }
    if (room)
    {
        // Narrowing of a piston's beam as the loss of total radiated power, about 0.14 at ka = 10.
        // The formula tends to 1 for small ka, where it would subtract nearly equal numbers, so 1
        // is used directly.
        const double eps = ka >= 0.05 ? math::sqrt(2.0 * (1.0 - besselJ1(2.0 * ka) / ka)) / ka : 1.0;
        static constexpr double kDiffuse[6][3] = {{3, 0, 0}, {-3, 0, 0}, {0, 3, 0}, {0, -3, 0}, {0, 0, 3}, {0, 0, -3}};
        double sum = 0.0;
        // Sound from all sides is approximated by six directions at 3 m, averaged as power.
        for (const auto& dv : kDiffuse)
            sum += math::norm(pickupOf(ctx, ctx.mic, bin, Vec3{dv[0], dv[1], dv[2]}));
        const double Qm = math::sqrt(sum / 6.0);
        // Low-absorption tail up to 500 Hz, high from 4 kHz; at 1 kHz the high one has a third.
        const double psi = std::clamp(selvaneamp::math::log2(f / 500.0) / 3.0, 0.0, 1.0);
        X += ((1.0 - psi) * ctx.roomTailLow[k] + psi * ctx.roomTailHigh[k]) * (math::abs(Qr) * eps * Qm);
    }

    // 16: the microphone's own filters
    const Complex Lm = cab.mic_top_corner_hz > 0.0 ? lowPass1Response(f, cab.mic_top_corner_hz)
                                                   : lowPass2Response(f, cab.mic_lowpass_hz, kButterworthQ);
    // The microphone filters come last so that they colour the tails as well as the sources.
    const Complex Hm = highPass2Response(f, cab.mic_highpass_hz, kButterworthQ);
    (*ctx.X)[k] = X * Lm * Hm * sectionsResponse(ctx.micSections, f, fs);
}
} // namespace cabir::synth
