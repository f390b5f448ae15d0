#pragma once

#include "cabinet/synth/Cab.h"
#include "cabinet/synth/SynthMath.h"

namespace cabir::synth
{
constexpr double kSpeedOfSound = 343.0; // m/s

struct Vec3
{
    double x = 0.0, y = 0.0, z = 0.0;
};

inline Vec3 operator-(const Vec3& a, const Vec3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

inline double length(const Vec3& v)
{
    return math::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// A microphone: where it stands and the unit vector it points along.
struct Microphone
{
    Vec3 position;
    Vec3 axis;
};

struct SpeakerResponse
{
    math::Complex cone;
    math::Complex port;
};

struct OpenBackResponse
{
    math::Complex load; // loading of the cone by the back's line
    math::Complex path; // transfer of the back's path
};

// The driver in its box (Thiele-Small): sealed, half-closed, vented or open baffle.
SpeakerResponse speakerResponse(const Cab& cab, double f);

// The open back as a lossy line that loads the cone.
OpenBackResponse openBackResponse(const Cab& cab, double f);

// The microphone's pickup of a source at v = source - microphone, at frequency f.
math::Complex micPickup(const Cab& cab, const Microphone& mic, const Vec3& v, double f);

// micPickup split into what depends on the geometry only and what on the frequency only,
// so a render prepares the first once per source point; pickup(geometry, bin) is micPickup.
struct PickupGeometry
{
    double distance = 0.0;
    double cosTheta = 0.0;
    double lossDb = 0.0; // top loss at the angle, scaled by the microphone's off-axis loss (|x| <= 6000)
};

struct PickupBin
{
    double f = 0.0;
    double proximity = 0.0; // 0.55 * proximity_strength / k
    math::Complex corner;   // the proximity corner's high-pass, 1 when there is none
    double fade = 0.0;      // share of the top loss reached at f, 0..1
    bool figure8 = false;
};

PickupGeometry pickupGeometry(const Cab& cab, const Microphone& mic, const Vec3& v);
PickupBin pickupBin(const Cab& cab, double f);

// The top-loss gain alone, 10^(-lossDb * fade / 20), for a fade above 0.
inline double pickupTopGainFaded(double lossDb, double fade)
{
    return math::exp10InRange(-lossDb * fade / 20.0);
}

inline double pickupTopGain(double lossDb, double fade)
{
    return fade == 0.0 ? 1.0 : pickupTopGainFaded(lossDb, fade);
}

// The pickup of a source at the given distance and angle with its top-loss gain supplied
// (figure-eight microphones have none), in real arithmetic.
template <bool Figure8>
inline void pickupParts(double distance, double cosTheta, double topGain, const PickupBin& bin, double& re, double& im)
{
    constexpr double kProximityDistanceOffset = 0.02; // m
    // P = 1 + a / (j (d + 0.02)) * corner, with a = 0.55 * strength / k; 1/j = -j.
    const double a = bin.proximity / (distance + kProximityDistanceOffset);
    const double pRe = 1.0 + a * bin.corner.imag();
    const double pIm = -a * bin.corner.real();
    if constexpr (Figure8)
    {
        re = pRe * cosTheta;
        im = pIm * cosTheta;
    }
    else
    {
        const double h = 0.5 * cosTheta;
        re = (0.5 + h * pRe) * topGain;
        im = (h * pIm) * topGain;
    }
}

inline void pickupParts(double distance, double cosTheta, double topGain, const PickupBin& bin, double& re, double& im)
{
    if (bin.figure8)
        pickupParts<true>(distance, cosTheta, topGain, bin, re, im);
    else
        pickupParts<false>(distance, cosTheta, topGain, bin, re, im);
}

inline math::Complex pickupWithGain(const PickupGeometry& g, const PickupBin& bin, double topGain)
{
    double re, im;
    pickupParts(g.distance, g.cosTheta, topGain, bin, re, im);
    return {re, im};
}

inline math::Complex pickup(const PickupGeometry& g, const PickupBin& bin)
{
    return pickupWithGain(g, bin, bin.figure8 ? 1.0 : pickupTopGain(g.lossDb, bin.fade));
}
} // namespace cabir::synth
