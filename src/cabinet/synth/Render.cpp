/*
 * Turns a cabinet description into a mono impulse response by building its spectrum and
 * transforming it back. render first fills a RenderContext with what does not change from bin to
 * bin: cone points, microphones, delays, room images, tail spectra and path tables. Then
 * forEachBin runs renderCore over bins 1 to n / 2, and render mirrors the result, inverts the
 * transform and fades the end. The setup steps read each other's fields, so their order matters:
 * microphone and cone points come before the reference delay, which comes before the path tables.
 * Noise is seeded by hashes of the input, so renders repeat.
 */
#include "cabinet/synth/Render.h"

#include "foundation/Math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cabir::synth
{
namespace
{
// A transform of this size or smaller keeps its size even when the room is on.
constexpr std::size_t kRoomGrowthFrom = 8192;
constexpr std::size_t kMaxTransformSize = std::size_t(1) << 24;
constexpr double kRoomLengthMargin = 1.1;
constexpr std::uint32_t kFnvOffset = 2166136261u;
constexpr std::uint32_t kFnvPrime = 16777619u;
constexpr std::uint32_t kBoxTailSeed = 2654435769u;
constexpr double kBaffleStepScale = 115.0; // Hz * m

// Folds a sequence of numbers into one 32-bit seed. The order of the add calls is part of the
// result.
struct Fnv
{
    std::uint32_t hash = kFnvOffset;

    // One word: the low 32 bits of llround(v * 1000 + 1000000).
    void add(double v)
    {
        // Three decimals survive: 0.25 becomes 1000250. The offset keeps values down to -1000
        // positive; below that the unsigned casts wrap, which is well defined.
        const auto w = static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::llround(v * 1000.0 + 1000000.0)));
        hash = (hash ^ w) * kFnvPrime;
    }
};

// Zero maps to itself, so a useful sequence needs a non-zero start.
std::uint32_t xorshift(std::uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Maps the 32-bit range to -1 up to just below 1: 0 gives -1 and 2^31 gives 0.
double noiseValue(std::uint32_t x)
{
    return static_cast<double>(x) * 0x1p-31 - 1.0;
}

// A repeatable scatter for each driver and point; the products wrap modulo 2^32. The added 1
// matters for driver 0, point 0: a start of zero would pass through every mixing step as zero.
std::uint32_t pointHash(std::uint32_t driver, std::uint32_t point)
{
    std::uint32_t h = driver * 7919u + 1u + point * 104729u;
    h ^= h >> 16;
    h *= 2146121005u;
    h ^= h >> 15;
    h *= 2221713035u;
    h ^= h >> 16;
    return h;
}

double clamp01(double x)
{
    return std::clamp(x, 0.0, 1.0);
}

// A weighted mean of 1 / distance, as the weights of a driver sum to 1. The position must not
// coincide with a cone point.
double sumInverseDistance(const std::vector<ConePoint>& points, const Vec3& at)
{
    double sum = 0.0;
    for (const auto& p : points)
        sum += p.weight / length(Vec3{p.x, p.y, p.z} - at);
    return sum;
}

std::vector<Biquad> peakSections(const std::vector<Triple>& triples, double sampleRate)
{
    std::vector<Biquad> sections;
    for (const auto& t : triples)
        sections.push_back(designBiquad("peak", t[0], t[1], t[2], sampleRate));
    return sections;
}

// The two room-tail spectra, for the low and then the high absorption.
void roomTails(RenderContext& ctx)
{
    // Reads mic, apexDistance and n from the context, so render has to set them before the call.
    const Cab& cab = *ctx.cab;
    const double fs = cab.sampleRate;
    const double wr = cab.room_width_m, lr = cab.room_length_m, hr = cab.room_height_m;
    const double volume = wr * lr * hr;
    const double surface = 2.0 * (hr * wr + lr * wr + hr * lr);
    // The tail fades in between two travel times: half the smallest dimension and twice the
    // largest. A 4 x 5 x 2.5 m room ramps from 1.25 m to 10 m of travel.
    const double t1 = std::min({wr, lr, hr}) / 2.0 / kSpeedOfSound;
    const double t2 = 2.0 * std::max({wr, lr, hr}) / kSpeedOfSound;
    const double dr = ctx.apexDistance;

    // Rounding to quarter metres lets small microphone moves keep the same noise: 0.30 m and 0.35
    // m both hash as 1, while 0.40 m hashes as 2.
    Fnv fnv;
    fnv.add(std::round(4.0 * ctx.mic.position.x));
    fnv.add(std::round(4.0 * ctx.mic.position.y));
    fnv.add(std::round(4.0 * ctx.mic.position.z));
    fnv.add(wr);
    fnv.add(lr);
    fnv.add(hr);

    const auto count = static_cast<std::size_t>(std::max(0.0, std::round(fs * cab.length_ms / 1000.0)));
    std::vector<double> noise(count);
    // Both absorptions shape this one sequence, so the two spectra that renderCore blends differ
    // in decay and level but not in their underlying noise.
    std::uint32_t x = fnv.hash;
    for (auto& v : noise)
    {
        x = xorshift(x);
        v = noiseValue(x);
    }

    const double absorptions[2] = {cab.room_absorption, cab.room_absorption_high};
    std::vector<Complex>* outputs[2] = {&ctx.roomTailLow, &ctx.roomTailHigh};
    for (int a = 0; a < 2; ++a)
    {
        // The limits keep both alpha and 1 - alpha away from zero, since both end up in a
        // denominator below.
        const double alpha = std::clamp(absorptions[a], 0.01, 0.99);
        // Sabine's formula. With 50 m3, 85 m2 and alpha 0.2 it gives 8.05 / 17, about 0.47 s.
        const double t60 = 0.161 * volume / (alpha * surface);
        std::vector<double> s(count);
        double energy = 0.0;
        for (std::size_t i = 0; i < count; ++i)
        {
            const double t = static_cast<double>(i) / fs;
            // exp(-6.91) is about 0.001, so the amplitude drops 60 dB in t60 seconds.
            s[i] = noise[i] * math::exp(-6.91 * t / t60) * clamp01((t - t1) / (t2 - t1));
            energy += s[i] * s[i];
        }
        // Dividing by the energy gives the tail a set total whatever the noise drew. The
        // exponential is the energy decay halfway between t1 and t2. Zero energy, as with no
        // samples or a tail that ends before t1, yields silence instead of a division by zero.
        const double level = energy == 0.0
                                 ? 0.0
                                 : math::sqrt(math::exp(-6.9 * (t1 + t2) / t60) * cab.room_tail * 8.0 * math::kPi * dr *
                                              dr / (alpha * surface / (1.0 - alpha)) / energy);
        auto& out = *outputs[a];
        // Padding with zeros to n makes bin k here the same frequency as bin k in renderCore.
        out.assign(ctx.n, Complex(0.0, 0.0));
        for (std::size_t i = 0; i < std::min(count, ctx.n); ++i)
            out[i] = Complex(s[i] * level, 0.0);
        fft(out, false);
    }
}

// Needs the cone points, microphone, floor, image count and reference delay. The push order fixes
// the index that renderCore relies on: p * imageCount + j, with j = 0 direct and j = 1 the floor
// image.
void preparePaths(RenderContext& ctx)
{
    const Cab& cab = *ctx.cab;
    ctx.paths.resize(ctx.conePoints.size());
    for (std::size_t d = 0; d < ctx.conePoints.size(); ++d)
    {
        auto& paths = ctx.paths[d];
        for (const auto& p : ctx.conePoints[d])
        {
            for (int j = 0; j < ctx.imageCount; ++j)
            {
                // Mirrors the point in the floor: with the floor at -0.5, a point at 0.2 lands at
                // -1.2.
                const double y = j == 0 ? p.y : 2.0 * ctx.floorY - p.y;
                const auto g = pickupGeometry(cab, ctx.mic, Vec3{p.x, y, p.z} - ctx.mic.position);
                paths.distance.push_back(g.distance);
                paths.cosTheta.push_back(g.cosTheta);
                paths.lossDb.push_back(g.lossDb);
                paths.gain.push_back((j == 0 ? 1.0 : cab.floor_reflection) * (1.0 / g.distance));
                paths.delay.push_back(g.distance / kSpeedOfSound - ctx.referenceDelay);
            }
        }
    }
}
} // namespace

std::vector<ConePoint> conePoints(double xd, double yd, double radius, double depth)
{
    std::vector<ConePoint> points;
    points.reserve(kConePoints);
    for (int c = 0; c < kConeRings; ++c)
    {
        // The middle of ring c, from 1/14 at the centre to 13/14 at the rim.
        const double t = (2.0 * c + 1.0) / (2.0 * kConeRings);
        // Proportional to the area of the ring: a point weighs 1/784 in ring 0 and 13/784 in ring
        // 6. The ring sums 1 + 3 + ... + 13 make 49, which brings the total to 1.
        const double weight = (2.0 * c + 1.0) / (kPointsPerRing * kConeRings * kConeRings);
        // Odd rings turn by half a step, 11.25 degrees, so that neighbouring rings do not line up.
        const double shift = (c & 1) != 0 ? 0.5 : 0.0;
        for (int i = 0; i < kPointsPerRing; ++i)
        {
            const double theta = (i + shift) * math::kTwoPi / kPointsPerRing;
            double s, co;
            math::sinCos(theta, s, co);
            points.push_back({xd + radius * t * co, yd + radius * t * s, -depth * (1.0 - t), weight, t, theta});
        }
    }
    return points;
}

std::size_t resolveTaskCount(std::size_t tasks)
{
    // A count given by the caller is used as it stands; the limit of 4 applies only to the
    // automatic choice. hardware_concurrency may return 0 when it cannot tell, which becomes 1.
    if (tasks != 0)
        return tasks;
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : std::min<std::size_t>(hardware, 4);
}

std::vector<ImageSource> imageSources(double x, double y, double z, double facing, const RoomWalls& walls)
{
    struct Axis
    {
        double value[5];
        int low[5];  // reflections off the lower wall (the floor for y)
        int high[5]; // reflections off the upper wall
    };
    // The source itself, one mirror in each wall, then two images that met both walls once. For
    // walls at 0 and 3 and p = 1 the values are 1, -1, 5, 7 and -5.
    const auto axis = [](double p, double lo, double hi)
    {
        return Axis{{p, 2.0 * lo - p, 2.0 * hi - p, p + 2.0 * (hi - lo), p - 2.0 * (hi - lo)},
                    {0, 1, 0, 1, 1},
                    {0, 0, 1, 1, 1}};
    };
    const Axis ax = axis(x, walls.left, walls.right);
    const Axis ay = axis(y, walls.floor, walls.ceiling);
    const Axis az = axis(z, walls.back, walls.front);
    std::vector<ImageSource> images;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            for (int k = 0; k < 5; ++k)
            {
                const int cx = ax.low[i] + ax.high[i];
                const int floor = ay.low[j];
                const int ceiling = ay.high[j];
                const int cz = az.low[k] + az.high[k];
                const int total = cx + floor + ceiling + cz;
                // Drops the source itself and its plain floor image, which renderCore already sums
                // as direct paths. Floor bounces combined with another wall stay, leaving 23
                // images.
                if (total < 1 || total > 2 || (total == 1 && floor == 1))
                    continue;
                // An odd number of bounces along z turns the source round. Floor hits are counted
                // apart because roomSum gives them their own reflection factor.
                images.push_back({ax.value[i], ay.value[j], az.value[k], (cz & 1) != 0 ? -facing : facing,
                                  cx + ceiling + cz, floor});
            }
    return images;
}

std::vector<Complex> tailNoise(const Cab& cab, std::uint32_t seed, double decayMs, std::size_t n)
{
    Fnv fnv;
    fnv.add(cab.baffleWidth);
    fnv.add(cab.baffleHeight);
    fnv.add(cab.baffleDepth);
    fnv.add(static_cast<double>(cab.driver_xy.size()));
    // The seed separates tails of the same box, while the hash ties the noise to box size and
    // driver count.
    std::uint32_t x = seed ^ fnv.hash;
    std::vector<double> s(n);
    double energy = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double>(i) * 1000.0 / cab.sampleRate;
        x = xorshift(x);
        // Silent for the first millisecond, half open at 3.5 ms and fully open from 6 ms on.
        s[i] = math::exp(-t / decayMs) * noiseValue(x) * clamp01((t - 1.0) / 5.0);
        energy += s[i] * s[i];
    }
    // n has to reach past the silent first millisecond, so that there is energy to divide by.
    const double norm = math::sqrt(energy);
    std::vector<Complex> spectrum(n);
    for (std::size_t i = 0; i < n; ++i)
        spectrum[i] = Complex(s[i] / norm, 0.0);
    fft(spectrum, false);
    return spectrum;
}

Complex roomSum(const RoomSumContext& ctx, const std::vector<ImageSource>& images, double ka, double f)
{
    const Cab& cab = *ctx.cab;
    const double alphaLow = cab.room_absorption;
    const double alphaHigh = cab.room_absorption_high;
    // Low absorption up to 1 kHz, high from 4 kHz, and the even mix at 2 kHz.
    const double alpha = alphaLow + (alphaHigh - alphaLow) * clamp01(selvaneamp::math::log2(f / 1000.0) / 2.0);
    // Absorption acts on energy, so the pressure factor is the root: alpha 0.19 leaves 0.9 per
    // bounce.
    const double beta = math::sqrt(1.0 - std::clamp(alpha, 0.0, 0.99));
    const double k = math::kTwoPi * f / kSpeedOfSound;
    const PickupBin bin = pickupBin(cab, f);
    const double piston = std::fabs(ka) < 1e-6 ? 1.0 : 2.0 * besselJ1(ka) / ka;
    // Starts from the piston's value at 90 degrees and falls further as the baffle grows against
    // the wavelength.
    const double behind = piston / math::sqrt(1.0 + (k * ctx.baffleRadius) * (k * ctx.baffleRadius));

    Complex sum(0.0, 0.0);
    for (const auto& image : images)
    {
        const Vec3 v = Vec3{image.x, image.y, image.z} - ctx.mic.position;
        const double l = length(v);
        // Cosine of the angle between the image's facing and the line to the microphone; v points
        // from the microphone, hence the minus sign.
        const double mu = -v.z * image.facing / l;
        double o;
        if (mu >= 0.0)
        {
            const double a = ka * math::sqrt(1.0 - mu * mu);
            o = std::fabs(a) < 1e-6 ? 1.0 : 2.0 * besselJ1(a) / a;
        }
        else
        {
            o = behind;
        }
        double loss = 1.0;
        for (int r = 0; r < image.wallReflections; ++r)
            loss *= beta;
        for (int r = 0; r < image.floorReflections; ++r)
            loss *= cab.floor_reflection;
        const Complex p = pickup(pickupGeometry(cab, ctx.mic, v), bin);
        sum += p * (loss * o / l) * math::cis(-math::kTwoPi * f * (l / kSpeedOfSound - ctx.referenceDelay));
    }
    return sum;
}

std::vector<double> render(const Cab& cab, std::size_t transformSize, std::size_t tasks)
{
    // Everything below takes the first driver as its reference, so an empty list must leave here.
    if (cab.driver_xy.empty())
        return std::vector<double>(transformSize, 0.0);

    const double fs = cab.sampleRate;
    RenderContext ctx;
    ctx.cab = &cab;
    ctx.n = transformSize;
    // The transform is circular, so a response longer than n would wrap onto its own start. At 48
    // kHz, 500 ms with the margin needs 26400 samples, and 16384 doubles to 32768.
    if (roomEnabled(cab) && ctx.n > kRoomGrowthFrom)
        while (cab.length_ms * kRoomLengthMargin * fs / 1000.0 > static_cast<double>(ctx.n) &&
               ctx.n < kMaxTransformSize)
            ctx.n *= 2;
    const std::size_t n = ctx.n;

    const double radius = cab.effective_radius_m;
    const double depth = cab.cone_depth_fraction_of_radius * radius;
    const double width = cab.baffleWidth, height = cab.baffleHeight, boxDepth = cab.baffleDepth;
    ctx.x0 = cab.driver_xy.front().first;
    ctx.y0 = cab.driver_xy.front().second;

    // The capsule faces the baffle and tilts towards the cone's centre.
    const double ox = cab.mic_radial_offset_fraction, oy = cab.micYOffsetFraction;
    // A centred microphone has no direction back to the centre, so the tilt then goes towards -x.
    const double r = math::sqrt(ox * ox + oy * oy);
    const double ux = r <= 1e-6 ? -1.0 : -ox / r;
    const double uy = r <= 1e-6 ? 0.0 : -oy / r;
    double sinTilt, cosTilt;
    math::sinCos(cab.mic_axis_tilt_deg * math::kPi / 180.0, sinTilt, cosTilt);
    ctx.mic.position = {ctx.x0 + radius * ox, ctx.y0 + radius * oy, cab.mic_distance_m};
    ctx.mic.axis = {sinTilt * ux, sinTilt * uy, -cosTilt};

    for (const auto& [xd, yd] : cab.driver_xy)
        ctx.conePoints.push_back(conePoints(xd, yd, radius, depth));
    // Every cone has the same rings, so the first point of each ring of the first cone is enough.
    for (int c = 0; c < kConeRings; ++c)
        ctx.ringT.push_back(ctx.conePoints.front()[static_cast<std::size_t>(c * kPointsPerRing)].t);

    ctx.floorY = -height / 2.0 - cab.floor_gap_m;
    ctx.imageCount = cab.floor_reflection > 0.0 ? 2 : 1;
    ctx.baffleStepDb = cab.baffle_step_depth_db;
    ctx.baffleStepHz = kBaffleStepScale / width;
    // Radius of the disc with the same area as the baffle.
    ctx.baffleRadius = math::sqrt(width * height / math::kPi);
    ctx.baffleEdges = {{-width / 2.0, ctx.y0, 0.0},
                       {width / 2.0, ctx.y0, 0.0},
                       {ctx.x0, -height / 2.0, 0.0},
                       {ctx.x0, height / 2.0, 0.0}};

    // Delays lie from 0 up to just below cone_floor_jitter_ms. renderCore reads them under the
    // same condition.
    if (cab.cone_decouple_floor > 0.0)
    {
        for (std::size_t i = 0; i < ctx.conePoints.size(); ++i)
        {
            std::vector<double> delays;
            for (std::size_t j = 0; j < ctx.conePoints[i].size(); ++j)
            {
                const auto h = pointHash(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
                delays.push_back(static_cast<double>(h) * 0x1p-32 * cab.cone_floor_jitter_ms * 0.001);
            }
            ctx.pointDelays.push_back(std::move(delays));
        }
    }

    for (std::size_t i = 0; i < ctx.conePoints.size(); ++i)
    {
        ctx.modes.push_back(i < cab.driverModes.size() ? cab.driverModes[i] : std::vector<DriverMode>{});
        ctx.gains.push_back(i < cab.driverGains.size() ? cab.driverGains[i] : 1.0);
        std::vector<std::vector<double>> shapes;
        for (const auto& mode : ctx.modes.back())
        {
            std::vector<double> shape;
            for (const auto& p : ctx.conePoints[i])
            {
                // With order 0 the phase and asymmetry play no part.
                const double a = mode.angularOrder == 0
                                     ? 1.0
                                     : math::cos(mode.angularOrder * p.theta + mode.angularPhase) + mode.asymmetry;
                shape.push_back(math::cos(mode.radialOrder * math::kPi * p.t + mode.radialPhase) * a);
            }
            shapes.push_back(std::move(shape));
        }
        ctx.modeShapes.push_back(std::move(shapes));
    }

    double nearest = std::numeric_limits<double>::infinity();
    for (const auto& points : ctx.conePoints)
        for (const auto& p : points)
            nearest = std::min(nearest, length(Vec3{p.x, p.y, p.z} - ctx.mic.position) / kSpeedOfSound);
    // A negative alignDelay means automatic, which puts the earliest cone arrival at time zero.
    // RoomSumContext and the path tables copy this value, so it has to be final here.
    ctx.referenceDelay = cab.alignDelay >= 0.0 ? cab.alignDelay : nearest;

    ctx.coil.assign(n, Complex(1.0, 0.0));
    if (cab.coil_corner_hz > 0.0)
    {
        std::vector<double> magnitudes(n / 2 + 1);
        for (std::size_t k = 0; k <= n / 2; ++k)
        {
            const double x = static_cast<double>(k) * fs / static_cast<double>(n) / cab.coil_corner_hz;
            // About -1.5 dB at the corner, then 3 dB per octave.
            magnitudes[k] = math::pow(1.0 + x * x, -0.25);
        }
        ctx.coil = minimumPhase(magnitudes, n);
    }

    ctx.sumInvDistanceMic = sumInverseDistance(ctx.conePoints.front(), ctx.mic.position);
    double sinRef, cosRef;
    math::sinCos(cab.capMic.tilt * math::kPi / 180.0, sinRef, cosRef);
    // Tilts the reference microphone back towards the centre, with -x as the choice when it is
    // centred.
    const double sigma = cab.capMic.offset < -1e-6 ? 1.0 : -1.0;
    ctx.referenceMic.position = {ctx.x0 + radius * cab.capMic.offset, ctx.y0, cab.capMic.distance};
    ctx.referenceMic.axis = {sigma * sinRef, 0.0, -cosRef};
    ctx.sumInvDistanceRef = sumInverseDistance(ctx.conePoints.front(), ctx.referenceMic.position);

    ctx.referenceToHorn =
        Vec3{cab.horn_xy.first, cab.horn_xy.second, -cab.horn_extra_acoustic_depth_m} - ctx.referenceMic.position;
    ctx.referenceToHornLength = length(ctx.referenceToHorn);
    const double za = depth + cab.mic_distance_m;
    // Hypotenuse minus the axial leg: radius 0.15 and za 0.2 give 0.25 - 0.2 = 0.05 m.
    ctx.coneEdgePath = math::sqrt(radius * radius + za * za) - za;
    ctx.apexDistance = length(Vec3{ctx.x0, ctx.y0, -depth} - ctx.mic.position);

    ctx.bodySections = peakSections(cab.body_eq, fs);
    ctx.micSections = peakSections(cab.mic_presence_eq, fs);
    ctx.hornSections = peakSections(cab.horn_response_eq, fs);

    ctx.room = {&cab, ctx.baffleRadius, ctx.mic, ctx.referenceDelay};
    if (roomEnabled(cab))
    {
        RoomWalls walls;
        walls.left = cab.room_side_m - cab.room_width_m / 2.0;
        walls.right = cab.room_side_m + cab.room_width_m / 2.0;
        walls.floor = ctx.floorY;
        walls.ceiling = ctx.floorY + cab.room_height_m;
        walls.back = -boxDepth - cab.room_back_m;
        walls.front = walls.back + cab.room_length_m;
        for (const auto& [xd, yd] : cab.driver_xy)
        {
            ctx.frontImages.push_back(imageSources(xd, yd, 0.0, 1.0, walls));
            ctx.backImages.push_back(imageSources(xd, yd, -boxDepth, -1.0, walls));
        }
        roomTails(ctx);
    }

    if (cab.tailTop.gain > 0.0)
        ctx.topTail = tailNoise(cab, 0u, cab.tailTop.decayMs, n);
    if (cab.boxTail.closedGain > 0.0)
        ctx.boxTail = tailNoise(cab, kBoxTailSeed, cab.boxTail.decayMs, n);
    // A half-open back interpolates: q = 0.75 with gains 0.4 closed and 0.2 open gives 0.35.
    const double q = cab.half_back_closed_fraction;
    ctx.boxTailMix = ! cab.openBack ? cab.boxTail.closedGain
                                    : (cab.halfBack ? q * cab.boxTail.closedGain + (1.0 - q) * cab.boxTail.openGain
                                                    : cab.boxTail.openGain);

    preparePaths(ctx);

    // Each bin writes its own element, so the tasks need no lock.
    std::vector<Complex> X(n, Complex(0.0, 0.0));
    ctx.X = &X;
    forEachBin(
        n / 2 + 1, [&ctx](std::size_t k) { renderCore(ctx, k); }, tasks);

    // Conjugate symmetry makes the time signal real. Bins 0 and n / 2 have no partner and are left
    // out.
    for (std::size_t k = 1; k < n / 2; ++k)
        X[n - k] = std::conj(X[k]);
    X[0] = Complex(0.0, 0.0);
    fft(X, true);

    const auto wanted = static_cast<std::size_t>(std::max(0.0, std::round(fs * cab.length_ms / 1000.0)));
    const std::size_t count = std::min(wanted, n);
    const auto fade = static_cast<std::size_t>(std::max(0.0, std::round(fs * cab.tail_fade_ms / 1000.0)));
    std::vector<double> out(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        double v = X[i].real();
        // Written as a sum because count - fade would wrap below zero when the fade is longer than
        // the output.
        if (fade > 0 && i + fade >= count)
        {
            // With count 10 and fade 4 the factor is 1 at sample 6 and about 0.15 at sample 9.
            const double phase = (static_cast<double>(i) + static_cast<double>(fade) - static_cast<double>(count)) *
                                 math::kPi / static_cast<double>(fade);
            v *= 0.5 + 0.5 * math::cos(phase);
        }
        out[i] = v;
    }
    return out;
}
} // namespace cabir::synth
