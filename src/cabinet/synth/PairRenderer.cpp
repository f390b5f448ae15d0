/*
 * Renders a cabinet heard by one or two microphones into float impulses scaled to a fixed peak.
 * renderPair calls mixed, which builds a Cab per microphone from the definition sections, picks
 * their time references, renders whichever impulses the two slots do not hold, and blends them;
 * renderPair then filters the result and scales it again. The slots keep impulses as rendered,
 * before shift, levelling, polarity and equaliser, so those can change without a new render. Slots
 * are dropped only when the address of the Sections changes, so the contents of one Sections
 * object must stay the same between calls.
 */
#include "cabinet/synth/PairRenderer.h"

#include "cabinet/synth/Render.h"
#include "cabinet/synth/SynthFft.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <limits>

namespace cabir::synth
{
namespace
{
// A bound that can be exceeded: "%.6f" writes a value such as 1e300 with over 300 digits.
constexpr std::size_t kKeyNumberBytes = 256;
// Keeps the scale finite when an impulse is silent.
constexpr double kPeakFloor = 1e-12;
constexpr double kNormalisedPeak = 0.5;
// Stays below half the sample rate, where the tangent in firstOrder runs off to infinity; at 48
// kHz the limit is 21600 Hz.
constexpr double kEqTopShare = 0.45; // of the sample rate
constexpr double kFlatBellDb = 0.05;
constexpr double kAddedPortHeight = 0.045; // m above the baffle's lower edge
constexpr double kAddedPortTuning = 0.85;  // of the speaker's resonance
constexpr double kAddedPortLowHz = 35.0;
constexpr double kAddedPortHighHz = 55.0;

void overlay(KeyMap& map, const KeyMap& over)
{
    for (const auto& [key, value] : over)
        map.insert_or_assign(key, value);
}

// Doubles from the given start, which must itself be a power of two and not 0, or the loop would
// not end. 600 from 512 gives 1024.
std::size_t powerOfTwoAtLeast(std::size_t n, std::size_t from)
{
    std::size_t p = from;
    while (p < n)
        p *= 2;
    return p;
}

double peakOf(const std::vector<double>& x, std::size_t n)
{
    double p = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        p = std::max(p, std::fabs(x[i]));
    return p;
}

float peakOf(const std::vector<float>& x)
{
    float p = 0.0f;
    for (const float v : x)
        p = std::max(p, std::fabs(v));
    return p;
}

// Runs the sections one after another in double precision and rounds to float once at the end, so
// rounding does not build up between them. The length stays, so any ringing past the last sample
// is cut.
void runSections(std::vector<float>& part, const std::vector<Biquad>& sections)
{
    std::vector<double> x(part.begin(), part.end());
    for (const auto& s : sections)
    {
        // Transposed direct form II with the leading denominator coefficient taken as 1. Both
        // states start at zero for each section and each call, so nothing carries over between
        // parts.
        double s1 = 0.0, s2 = 0.0;
        for (auto& v : x)
        {
            const double in = v;
            const double y = s.b0 * in + s1;
            s1 = s.b1 * in - s.a1 * y + s2;
            s2 = s.b2 * in - s.a2 * y;
            v = y;
        }
    }
    for (std::size_t i = 0; i < x.size(); ++i)
        part[i] = static_cast<float>(x[i]);
}

// The first-order bilinear section of a slope of 6 dB per octave.
Biquad firstOrder(bool highPass, double hz, double sampleRate)
{
    // The tangent bends the frequency so that the corner lands on hz despite the bilinear
    // transform. At a quarter of the sample rate k is 1, so a1 is 0 and the low-pass is b0 = b1 =
    // 0.5.
    const double k = math::tan(math::kPi * hz / sampleRate);
    Biquad b;
    b.a1 = (k - 1.0) / (k + 1.0);
    b.b2 = b.a2 = 0.0;
    b.b0 = highPass ? 1.0 / (k + 1.0) : k / (k + 1.0);
    b.b1 = highPass ? -1.0 / (k + 1.0) : k / (k + 1.0);
    return b;
}
} // namespace

Pair Pair::fromState(const cabir::State& state)
{
    // Position, angle and model come from the spot; horn, back, speaker, wall, cone and room
    // belong to the cabinet and are the same for both microphones.
    const auto specOf = [&state](const cabir::MicSpot& spot)
    {
        MicSpec spec;
        spec.x = spot.x;
        spec.y = spot.y;
        spec.distance = spot.distance;
        spec.angle = spot.angle;
        spec.model = spot.model;
        spec.horn = state.horn;
        spec.hornDb = state.hornDb;
        spec.back = static_cast<std::int32_t>(state.back);
        spec.speaker = state.speaker;
        spec.wall = state.wall;
        spec.cone = state.cone;
        spec.room = state.room;
        return spec;
    };
    Pair pair;
    pair.a = specOf(state.micA);
    pair.b = specOf(state.micB);
    pair.blend = state.blend;
    pair.align = state.align;
    pair.invert = state.invert;
    // Milliseconds to seconds: 2 becomes 0.002.
    pair.shift = state.shift / 1000.0;
    pair.eq = state.eq;
    // Tested first, so with both microphones off mic a is still the one rendered.
    if (! state.micB.on)
    {
        pair.blend = 0.0;
    }
    else if (! state.micA.on)
    {
        // mixed reads only pair.a when blend is 0, so a lone mic b has to take that place.
        pair.a = pair.b;
        pair.blend = 0.0;
    }
    return pair;
}

Cab assembleCab(const Sections& sections, const std::string& name, const MicSpec& spec, double sampleRate)
{
    // Later overlays win key by key: speaker, then cone, then room, then microphone. A name
    // without a section resolves to an empty map and changes nothing.
    KeyMap map = resolveSection(sections, name + " cap", 0);
    if (! spec.speaker.empty())
        overlay(map, resolveSection(sections, "speaker-" + spec.speaker, 0));
    if (! spec.cone.empty())
    {
        // A cone chosen without a speaker belongs to the box's own speaker: with speaker_name "x"
        // and cone "y" the section is "speaker-x-y".
        const std::string voice = spec.speaker.empty() ? readText(map, "speaker_name", "") : spec.speaker;
        overlay(map, resolveSection(sections, "speaker-" + voice + "-" + spec.cone, 0));
    }
    if (! spec.room.empty())
        overlay(map, resolveSection(sections, "room-" + spec.room, 0));
    if (! spec.model.empty())
        overlay(map, resolveSection(sections, "mic-" + spec.model, 0));

    // The text must be complete before it is read. The request's values are written after this, so
    // no section can override the position or sample rate.
    Cab cab = readCab(map);
    cab.sampleRate = sampleRate;
    cab.mic_radial_offset_fraction = spec.x;
    cab.micYOffsetFraction = spec.y;
    cab.mic_distance_m = spec.distance;
    cab.mic_axis_tilt_deg = spec.angle;
    // The switch can only silence a horn that the definition has, not add one.
    cab.hasHorn = cab.hasHorn && spec.horn;
    // With a room enabled, the wall's distance moves to room_back_m and back_wall_m is cleared, so
    // only one field holds it. Without a room, the definition's back_wall_m stands.
    if (spec.wall)
    {
        if (roomEnabled(cab))
        {
            cab.room_back_m = cab.back_wall_m;
            cab.back_wall_m = 0.0;
        }
    }
    else
    {
        cab.back_wall_m = 0.0;
    }
    cab.hornDb += spec.hornDb;
    switch (spec.back)
    {
    case 0:
        cab.ported = cab.openBack = cab.halfBack = false;
        break;
    case 1:
        // A box that already has a port keeps its own placement and tuning; only one without gets
        // the port made up here.
        if (! cab.ported)
        {
            cab.ported = true;
            cab.openBack = false;
            cab.portRear = false;
            // The map is asked, not the Cab, because the Cab's field alone does not tell whether
            // the definition set it. Height counts from the baffle's centre: a 0.6 m baffle puts
            // the port at 0.045 - 0.3 = -0.255 m.
            if (map.count("equivalent_port_xy") == 0)
                cab.equivalent_port_xy = {0.0, kAddedPortHeight - cab.baffleHeight / 2.0};
            // A resonance of 50 Hz gives 42.5 Hz; 75 Hz would give 63.75 and is held at 55, 30 Hz
            // would give 25.5 and is raised to 35.
            if (map.count("fb_hz") == 0)
                cab.fb_hz = std::clamp(kAddedPortTuning * cab.tsFs, kAddedPortLowHz, kAddedPortHighHz);
        }
        break;
    case 2:
        cab.openBack = true;
        cab.ported = cab.halfBack = false;
        break;
    case 3:
        // Half-open is a kind of open back, so both flags are set; case 2 has to clear halfBack
        // for the same reason.
        cab.openBack = cab.halfBack = true;
        cab.ported = false;
        break;
    default:
        break;
    }
    // as in readCab: the port's level divides by the cone's size
    if (cab.effective_radius_m <= 0.0)
        cab.ported = false;
    return cab;
}

double firstArrival(const Cab& cab)
{
    if (cab.driver_xy.empty())
        return 0.0;
    const double radius = cab.effective_radius_m;
    const auto [x0, y0] = cab.driver_xy.front();
    // Offsets are fractions of the cone radius counted from the first driver: x0 = 0.1 m, radius
    // 0.12 m and offset 0.5 put the microphone at 0.16 m.
    const Vec3 mic{x0 + radius * cab.mic_radial_offset_fraction, y0 + radius * cab.micYOffsetFraction,
                   cab.mic_distance_m};
    double nearest = std::numeric_limits<double>::infinity();
    // Every driver is searched, since a microphone far off the first one may be nearer to another
    // cone.
    for (const auto& [xd, yd] : cab.driver_xy)
        for (const auto& p : conePoints(xd, yd, radius, cab.cone_depth_fraction_of_radius * radius))
            nearest = std::min(nearest, length(Vec3{p.x, p.y, p.z} - mic));
    return nearest / kSpeedOfSound;
}

std::optional<std::string> cacheKey(const std::string& name, const MicSpec& spec, double referenceDelay,
                                    std::size_t length, double sampleRate)
{
    char numbers[kKeyNumberBytes];
    // Values are compared as printed, so positions that agree to six decimals share one impulse.
    // The reference delay is part of the key because it is part of the Cab being rendered.
    const int written = std::snprintf(numbers, sizeof numbers, "|%.6f|%.6f|%.6f|%d|%.4f|%.4f|%d|%.12g|%zu|%.0f|",
                                      spec.x, spec.y, spec.distance, spec.horn ? 1 : 0, spec.angle, spec.hornDb,
                                      static_cast<int>(spec.back), referenceDelay, length, sampleRate);
    // snprintf returns the length it needed, so a result equal to the buffer size already means
    // the text was cut.
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof numbers)
        return std::nullopt;
    // The bars keep empty fields in place: model "m" without a speaker and speaker "m" without a
    // model give different keys.
    return name + "|" + spec.model + "|" + spec.speaker + (spec.wall ? "|wall|" : "||") + spec.cone + "|" + spec.room +
           numbers;
}

void addSlope(std::vector<Biquad>& sections, bool highPass, double hz, int slopeDb, double sampleRate)
{
    const char* type = highPass ? "hp" : "lp";
    if (slopeDb <= 6)
    {
        sections.push_back(firstOrder(highPass, hz, sampleRate));
        return;
    }
    // Whole orders only: the division drops the rest, so 20 dB is built as 18.
    const int order = slopeDb / 6;
    if (order % 2 == 0)
    {
        // Butterworth pole pairs of an even order
        for (int i = 1; i <= slopeDb / 12; ++i)
            sections.push_back(designBiquad(
                type, hz, 1.0 / (2.0 * math::cos((2.0 * i - 1.0) * math::kPi / (2.0 * order))), 0.0, sampleRate));
        return;
    }
    if (order < 3)
        return;
    // An odd order is its real pole (the first-order section) and its pole pairs: 18 dB is
    // the first-order section and Q 1.
    sections.push_back(firstOrder(highPass, hz, sampleRate));
    // 30 dB is order 5: the first-order section, then Q 0.618 and 1.618.
    for (int k = 1; k <= (order - 1) / 2; ++k)
        sections.push_back(designBiquad(type, hz, 1.0 / (2.0 * math::cos(k * math::kPi / order)), 0.0, sampleRate));
}

std::vector<Biquad> pairEq(const cabir::Eq& eq, double sampleRate)
{
    std::vector<Biquad> sections;
    const auto audible = [](const cabir::Bell& bell) { return bell.db <= -kFlatBellDb || bell.db >= kFlatBellDb; };
    // The empty result tells renderPair to skip filtering and the second scaling, which leaves the
    // gains at 1.
    if (! eq.on || ! (eq.highPass > 0.0 || eq.lowPass > 0.0 || std::any_of(eq.bells.begin(), eq.bells.end(), audible)))
        return sections;
    const double top = kEqTopShare * sampleRate;
    // A high-pass above the limit is pulled down to it, while a low-pass or bell at or above the
    // limit is left out.
    if (eq.highPass > 0.0)
        addSlope(sections, true, std::min(top, eq.highPass), eq.highPassSlope, sampleRate);
    if (eq.lowPass > 0.0 && eq.lowPass < top)
        addSlope(sections, false, eq.lowPass, eq.lowPassSlope, sampleRate);
    for (const auto& bell : eq.bells)
        if (audible(bell) && bell.hz < top)
            sections.push_back(designBiquad("peak", bell.hz, bell.q, bell.db, sampleRate));
    return sections;
}

double weightedPower(const std::vector<float>& part, double sampleRate)
{
    constexpr double kWeightCornerHz = 2000.0;
    // At least twice the part's length, the rest zeros: 128 samples use 256 points, 129 use 512
    // and 600 use 2048.
    const std::size_t n = part.size() < 129 ? 256 : powerOfTwoAtLeast(2 * part.size(), 512);
    std::vector<Complex> x(n, Complex(0.0, 0.0));
    for (std::size_t i = 0; i < part.size(); ++i)
        x[i] = Complex(part[i], 0.0);
    fft(x, false);
    double sum = 0.0, weights = 0.0;
    // Starts at bin 1, so a constant offset does not count.
    for (std::size_t b = 1; b <= n / 2; ++b)
    {
        const double r = static_cast<double>(b) * sampleRate / static_cast<double>(n) / kWeightCornerHz;
        // The weight is 1/2 at 2 kHz and 1/5 at 4 kHz.
        const double w = 1.0 / (1.0 + r * r);
        sum += math::norm(x[b]) * w;
        weights += w;
    }
    // A weighted mean over the bins, not a sum. The tiny addend keeps the ratio in renderPair
    // finite for a silent part.
    return sum / weights + 1e-30;
}

double bandLevel(const std::vector<double>& impulse, std::size_t transformSize, double sampleRate)
{
    std::vector<Complex> x(transformSize, Complex(0.0, 0.0));
    for (std::size_t i = 0; i < std::min(transformSize, impulse.size()); ++i)
        x[i] = Complex(impulse[i], 0.0);
    fft(x, false);
    const auto m = static_cast<double>(transformSize);
    // With 4096 points at 48 kHz the band runs from bin 42 to bin 170.
    const auto first = static_cast<std::size_t>(std::floor(m * 500.0 / sampleRate));
    const auto last = std::min(transformSize - 1, static_cast<std::size_t>(std::floor(m * 2000.0 / sampleRate)));
    // Starts above zero because mixed divides by the result.
    double sum = 1e-30;
    for (std::size_t b = first; b <= last; ++b)
        sum += math::norm(x[b]);
    return math::sqrt(sum);
}

std::vector<double> delayBy(const std::vector<double>& impulse, double seconds, double sampleRate)
{
    if (std::fabs(seconds) < 1e-12 || impulse.empty())
        return impulse;
    const std::size_t length = impulse.size();
    // Twice the length leaves room for the delayed tail. Without it the end of the impulse would
    // wrap round to the start; here it falls into the padding and is cut.
    const std::size_t n = powerOfTwoAtLeast(2 * length, 1);
    std::vector<Complex> x(n, Complex(0.0, 0.0));
    for (std::size_t i = 0; i < length; ++i)
        x[i] = Complex(impulse[i], 0.0);
    fft(x, false);
    const double samples = seconds * sampleRate;
    // Turning each bin in proportion to its frequency delays all of them by the same time, whole
    // samples or not: 0.5 ms at 48 kHz is 24 samples. Only the lower half is turned; the upper
    // half is mirrored from it so that the output stays real.
    for (std::size_t b = 0; b <= n / 2; ++b)
        x[b] = x[b] * math::cis(-math::kTwoPi * static_cast<double>(b) * samples / static_cast<double>(n));
    for (std::size_t b = 1; b < n / 2; ++b)
        x[n - b] = std::conj(x[b]);
    // This bin is its own mirror image, so it has to be real.
    x[n / 2] = Complex(x[n / 2].real(), 0.0);
    fft(x, true);
    std::vector<double> out(length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = x[i].real();
    return out;
}

bool PairRenderer::isCached(const Slot& slot, const std::optional<std::string>& key)
{
    return key.has_value() && slot.key == *key; // stored keys are never empty
}

std::vector<double> PairRenderer::renderNow(const Cab& cab, std::size_t length) const
{
    return render(cab, length, renderTasks);
}

const std::vector<double>& PairRenderer::renderCached(const std::optional<std::string>& key, const Cab& cab,
                                                      std::size_t length)
{
    if (isCached(slotA, key))
        return slotA.impulse;
    ++renders;
    if (! key)
    {
        // Kept in a member so that the returned reference outlives the call; the next render
        // without a key overwrites it.
        uncached = renderNow(cab, length);
        return uncached;
    }
    // The impulse is rendered before the slot is touched, so a render that throws leaves the old
    // key with its old impulse.
    slotA.impulse = renderNow(cab, length);
    slotA.key = *key;
    return slotA.impulse;
}

PairParts PairRenderer::mixed(const Sections& sections, const std::string& name, const Pair& pair, std::size_t length,
                              double sampleRate)
{
    if (&sections != cachedFrom)
    {
        slotA = {};
        slotB = {};
        cachedFrom = &sections;
    }

    PairParts parts;
    // With one microphone, align, invert and shift have no effect, and parts.a and parts.b stay
    // empty.
    if (pair.blend <= 0.0)
    {
        const Cab cab = assembleCab(sections, name, pair.a, sampleRate);
        // An arrival time is not negative, so -1 keeps a lone microphone's key apart from those of
        // a pair, whose Cab carries a different alignDelay.
        const auto& impulse = renderCached(cacheKey(name, pair.a, -1.0, length, sampleRate), cab, length);
        const double scale = kNormalisedPeak / std::max(kPeakFloor, peakOf(impulse, impulse.size()));
        parts.mix.resize(impulse.size());
        for (std::size_t i = 0; i < impulse.size(); ++i)
            parts.mix[i] = static_cast<float>(impulse[i] * scale);
        return parts;
    }

    // Only position, angle and model differ between the two microphones.
    MicSpec b = pair.b;
    b.horn = pair.a.horn;
    b.hornDb = pair.a.hornDb;
    b.back = pair.a.back;
    b.speaker = pair.a.speaker;
    b.wall = pair.a.wall;
    b.cone = pair.a.cone;
    b.room = pair.a.room;
    Cab cabA = assembleCab(sections, name, pair.a, sampleRate);
    Cab cabB = assembleCab(sections, name, b, sampleRate);
    const double ta = firstArrival(cabA);
    const double tb = firstArrival(cabB);
    // With align each microphone refers to its own arrival; otherwise both refer to the earlier
    // one, which preserves their distance in time. Arrivals of 0.15 and 0.45 ms give delays of
    // 0.15 and 0.45, or 0.15 for both. Unaligned, moving the nearer microphone thus changes both
    // keys and renders both again.
    cabA.alignDelay = pair.align ? ta : std::min(ta, tb);
    cabB.alignDelay = pair.align ? tb : std::min(ta, tb);
    const auto keyA = cacheKey(name, pair.a, cabA.alignDelay, length, sampleRate);
    const auto keyB = cacheKey(name, b, cabB.alignDelay, length, sampleRate);

    const bool renderA = ! isCached(slotA, keyA);
    const bool renderB = ! isCached(slotB, keyB);
    std::vector<double> impulseA, impulseB;
    if (renderA && renderB)
    {
        // Both threads may call renderNow because it is const and reads only renderTasks. cabB is
        // captured by reference and outlives the task: if the render of cabA throws, the future's
        // destructor still waits for it.
        auto second = std::async(std::launch::async, [this, &cabB, length] { return renderNow(cabB, length); });
        impulseA = renderNow(cabA, length);
        impulseB = second.get();
    }
    else if (renderA)
    {
        impulseA = renderNow(cabA, length);
    }
    else if (renderB)
    {
        impulseB = renderNow(cabB, length);
    }
    renders += (renderA ? 1 : 0) + (renderB ? 1 : 0);
    // Runs after both renders have succeeded, so a throw leaves the slots as they were. Without a
    // key the fresh impulse stays in the caller's local and the slot is not changed.
    const auto settle = [](Slot& slot, const std::optional<std::string>& key, bool rendered,
                           std::vector<double>& fresh) -> const std::vector<double>&
    {
        if (! rendered)
            return slot.impulse;
        if (! key)
            return fresh;
        slot.key = *key;
        slot.impulse = std::move(fresh);
        return slot.impulse;
    };
    const auto& cachedA = settle(slotA, keyA, renderA, impulseA);
    const auto& cachedB = settle(slotB, keyB, renderB, impulseB);

    // Only one side is delayed and neither is moved earlier, so no onset is cut off. A and B are
    // copies, which keeps the shift out of the slots.
    const std::vector<double> A = pair.shift < 0.0 ? delayBy(cachedA, -pair.shift, sampleRate) : cachedA;
    const std::vector<double> B = pair.shift > 0.0 ? delayBy(cachedB, pair.shift, sampleRate) : cachedB;

    // Each microphone is levelled by its 500 Hz to 2 kHz energy before blending.
    const double ga = (1.0 - pair.blend) / bandLevel(A, length, sampleRate);
    // The sign sits in the gain, so parts.b is inverted along with its share of the mix. A blend
    // of 0.25 weighs a by 0.75 and b by 0.25.
    const double gb = (pair.invert ? -pair.blend : pair.blend) / bandLevel(B, length, sampleRate);
    const std::size_t n = std::min(A.size(), B.size());
    // Scaled by the largest of the three peaks: near-cancelling microphones keep their parts
    // in range while mix = a + b still holds.
    double peak = kPeakFloor;
    for (std::size_t i = 0; i < n; ++i)
        peak = std::max({peak, std::fabs(ga * A[i] + gb * B[i]), std::fabs(ga * A[i]), std::fabs(gb * B[i])});
    const double scale = kNormalisedPeak / peak;
    parts.mix.resize(n);
    parts.a.resize(n);
    parts.b.resize(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        parts.mix[i] = static_cast<float>((ga * A[i] + gb * B[i]) * scale);
        parts.a[i] = static_cast<float>(ga * A[i] * scale);
        parts.b[i] = static_cast<float>(gb * B[i] * scale);
    }
    return parts;
}

PairParts PairRenderer::renderPair(const Sections& sections, const std::string& name, const Pair& pair,
                                   std::size_t length, double sampleRate)
{
    PairParts parts = mixed(sections, name, pair, length, sampleRate);
    const auto eq = pairEq(pair.eq, sampleRate);
    if (eq.empty())
        return parts;
    const auto equalise = [&](std::vector<float>& part, float& gain)
    {
        if (part.empty())
            return;
        const double before = weightedPower(part, sampleRate);
        runSections(part, eq);
        // The square root turns the power ratio into an amplitude factor: four times the power is
        // a gain of 2. It is taken before the scaling below, so it reports the equaliser alone.
        gain = static_cast<float>(math::sqrt(weightedPower(part, sampleRate) / before));
    };
    equalise(parts.mix, parts.mixGain);
    equalise(parts.a, parts.aGain);
    equalise(parts.b, parts.bGain);
    // One common scale, because the filter is linear and mix = a + b has to survive it. Empty
    // parts count as peak 0.
    const float peak = std::max({static_cast<float>(kPeakFloor), peakOf(parts.mix), peakOf(parts.a), peakOf(parts.b)});
    const float scale = static_cast<float>(kNormalisedPeak) / peak;
    for (auto* part : {&parts.mix, &parts.a, &parts.b})
        for (auto& v : *part)
            v *= scale;
    return parts;
}
} // namespace cabir::synth
