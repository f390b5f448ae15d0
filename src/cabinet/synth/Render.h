#pragma once

#include "cabinet/synth/Biquad.h"
#include "cabinet/synth/Cab.h"
#include "cabinet/synth/SynthFft.h"
#include "cabinet/synth/Transducers.h"

#include <cstddef>
#include <cstdint>
#include <future>
#include <thread>
#include <vector>

namespace cabir::synth
{
// One sample point of a cone; the 112 weights of one driver sum to 1.
struct ConePoint
{
    double x = 0.0, y = 0.0, z = 0.0;
    double weight = 0.0;
    double t = 0.0;     // radius fraction, 0..1
    double theta = 0.0; // radians
};

// One mirror image of a driver in the room.
struct ImageSource
{
    double x = 0.0, y = 0.0, z = 0.0;
    double facing = 1.0; // +1 radiates towards +z
    std::int32_t wallReflections = 0;
    std::int32_t floorReflections = 0;
};

// The six planes of a box-shaped room.
struct RoomWalls
{
    double left = 0.0, right = 0.0;    // x
    double floor = 0.0, ceiling = 0.0; // y
    double back = 0.0, front = 0.0;    // z
};

// What the room sum needs besides the images.
struct RoomSumContext
{
    const Cab* cab = nullptr;
    double baffleRadius = 0.0;
    Microphone mic;
    double referenceDelay = 0.0;
};

// The paths from one driver's cone points to the microphone (point-major, then direct and
// floor image), prepared once per render and kept as parallel arrays for the bin loops.
struct ConePaths
{
    std::vector<double> distance;
    std::vector<double> cosTheta;
    std::vector<double> lossDb;
    std::vector<double> gain;  // 1 / distance, times the floor reflection for the image
    std::vector<double> delay; // path time minus the reference delay, s
};

// Everything a bin evaluation reads; prepared once by render, only X is written.
struct RenderContext
{
    const Cab* cab = nullptr;
    std::size_t n = 0;
    std::vector<Biquad> bodySections;
    double baffleStepDb = 0.0;
    double baffleStepHz = 0.0;
    std::vector<std::vector<ConePoint>> conePoints;
    std::vector<std::vector<double>> pointDelays; // empty when the decoupled floor is off
    // per driver, per mode, per point
    std::vector<std::vector<std::vector<double>>> modeShapes;
    int imageCount = 1;
    Microphone mic;
    double floorY = 0.0;
    double referenceDelay = 0.0;
    std::vector<Complex> coil;
    RoomSumContext room;
    std::vector<std::vector<ImageSource>> frontImages;
    std::vector<std::vector<ImageSource>> backImages;
    double x0 = 0.0, y0 = 0.0;
    double coneEdgePath = 0.0;
    double sumInvDistanceMic = 0.0;
    double sumInvDistanceRef = 0.0;
    std::vector<Biquad> hornSections;
    Microphone referenceMic;
    Vec3 referenceToHorn;
    double referenceToHornLength = 0.0;
    std::vector<Vec3> baffleEdges;
    std::vector<Complex> topTail;
    std::vector<Complex> boxTail;
    double boxTailMix = 0.0;
    std::vector<Complex> roomTailLow;
    std::vector<Complex> roomTailHigh;
    std::vector<Biquad> micSections;
    double apexDistance = 0.0; // d0
    double baffleRadius = 0.0;
    // per driver: its points seen directly (and through the floor), point-major
    std::vector<ConePaths> paths;
    std::vector<double> ringT; // radius fraction of each ring
    // per driver: its modes and its sensitivity (none and 1 where the Cab lists fewer)
    std::vector<std::vector<DriverMode>> modes;
    std::vector<double> gains;
    std::vector<Complex>* X = nullptr;
};

constexpr int kConeRings = 7;
constexpr int kPointsPerRing = 16;
constexpr int kConePoints = kConeRings * kPointsPerRing;

// The 112 sample points of one cone centred at (xd, yd): 7 rings of 16, deepest at the centre.
std::vector<ConePoint> conePoints(double xd, double yd, double radius, double depth);

// The mono impulse of one cabinet with one microphone at cab.sampleRate; length is the
// transform size (a power of two), tasks 0 chooses 1 to 4 from the machine.
std::vector<double> render(const Cab& cab, std::size_t length, std::size_t tasks);

// The complex response of bin k into X[k].
void renderCore(const RenderContext& ctx, std::size_t k);

// The first- and second-order images of a point source in the room.
std::vector<ImageSource> imageSources(double x, double y, double z, double facing, const RoomWalls& walls);

// The spectrum of a decaying noise burst of unit energy, seeded from the box geometry.
std::vector<Complex> tailNoise(const Cab& cab, std::uint32_t seed, double decayMs, std::size_t n);

// The room's contribution of one driver's images at frequency f.
Complex roomSum(const RoomSumContext& ctx, const std::vector<ImageSource>& images, double ka, double f);

std::size_t resolveTaskCount(std::size_t tasks);

// perBin(k) for k = 1 .. count - 1, split into up to four contiguous ranges run at once.
template <typename F> void forEachBin(std::size_t count, const F& perBin, std::size_t tasks)
{
    const std::size_t t = resolveTaskCount(tasks);
    if (count < 2)
        return;
    const std::size_t bins = count - 1;
    const std::size_t chunk = (bins + t - 1) / t;
    std::vector<std::future<void>> running;
    for (std::size_t i = 1; i < t; ++i)
    {
        const std::size_t first = i * chunk + 1;
        const std::size_t last = std::min((i + 1) * chunk, bins);
        if (first > last)
            continue;
        running.push_back(std::async(std::launch::async,
                                     [&perBin, first, last]
                                     {
                                         for (std::size_t k = first; k <= last; ++k)
                                             perBin(k);
                                     }));
    }
    for (std::size_t k = 1; k <= std::min(chunk, bins); ++k)
        perBin(k);
    for (auto& task : running)
        task.get();
}
} // namespace cabir::synth
