/*
 * Checks how the driver in its box, the open back and the microphone respond at single
 * frequencies, against formulas written out again in the tests or a table of reference values. The
 * box tests start from one common description, change the alignment or a Q factor, and compare the
 * cone and port parts that speakerResponse returns. The microphone test starts from a plain
 * pattern and adds proximity and top loss step by step, so that each effect can be told from the
 * others. Each test builds its own Cab, so none depends on another.
 */
#include "cabinet/synth/Transducers.h"

#include <cmath>
#include <gtest/gtest.h>

namespace
{
using cabir::synth::Cab;
using Complex = std::complex<double>;
using cabir::synth::Microphone;
using cabir::synth::Vec3;

// One driver at the origin with resonance 38 Hz, Q 0.37 and compliance volume 130, in a chamber of
// 100, which gives a volume ratio of 1.3. The tests repeat these numbers in their own formulas, so
// a change here must be made there too.
Cab boxOf(const char* alignment)
{
    Cab cab = cabir::synth::readCab({{"alignment", alignment},
                                     {"ts", "38, 0.37, 130"},
                                     {"chamber", "100, 1, 1"},
                                     {"fb_hz", "38"},
                                     {"port_loss_Q", "7"},
                                     {"driver_xy", "0/0"}});
    return cab;
}

// s^2 / (s^2 + s wc / Qc + wc^2) written out independently.
Complex secondOrderHighPass(double f, double fc, double qc)
{
    // On the imaginary axis s = j 2 pi f; the response tends to 1 far above fc and its magnitude
    // equals qc at fc.
    const Complex s(0.0, 2.0 * M_PI * f);
    const double wc = 2.0 * M_PI * fc;
    return s * s / (s * s + s * wc / qc + wc * wc);
}
} // namespace

TEST(SpeakerResponse, SealedBoxIsASecondOrderHighPass)
{
    struct Case
    {
        const char* alignment;
        // The half alignment lets only half of the volume ratio stiffen the driver.
        double alphaShare; // of drivers * Vas / volume
        double qFactor;
    };
    for (const Case c : {Case{"sealed", 1.0, 0.65}, Case{"half", 0.5, 0.65}})
    {
        SCOPED_TRACE(c.alignment);
        Cab cab = boxOf(c.alignment);
        cab.boxQ = c.qFactor;
        // The enclosed air raises the resonance and Q by the same root. Sealed: r = sqrt(2.3) =
        // 1.517, so fc = 57.6 Hz and qc = 0.37 * 1.517 * 0.65 = 0.365. Half: r = sqrt(1.65) =
        // 1.285, so fc = 48.8 Hz.
        const double r = std::sqrt(1.0 + c.alphaShare * 130.0 / 100.0);
        const double fc = 38.0 * r;
        const double qc = 0.37 * r * c.qFactor;
        for (const double f : {5.0, fc, 100.0, 1000.0})
        {
            const auto [cone, port] = cabir::synth::speakerResponse(cab, f);
            EXPECT_LT(std::abs(cone - secondOrderHighPass(f, fc, qc)), 1e-12) << f;
            EXPECT_EQ(port, Complex(0.0, 0.0));
        }
        // flat well above, 12 dB per octave well below
        EXPECT_NEAR(std::abs(cabir::synth::speakerResponse(cab, 100.0 * fc).cone), 1.0, 1e-3);
        // Far below fc the response goes with f squared, so one octave is a factor of 4, or 12.04
        // dB.
        const double below = std::abs(cabir::synth::speakerResponse(cab, fc / 100.0).cone) /
                             std::abs(cabir::synth::speakerResponse(cab, fc / 200.0).cone);
        EXPECT_NEAR(20.0 * std::log10(below), 12.04, 0.05);
    }
}

TEST(SpeakerResponse, VentedBoxSumsToItsFourthOrderResponse)
{
    const Cab cab = boxOf("ported");
    // alpha is 130 / 100 from boxOf, and ql is its port_loss_Q.
    const double fs = 38.0, fb = 38.0, qt = 0.37, ql = 7.0, alpha = 1.3;
    // Tuning equals resonance here, so h = 1, w0 is 2 pi 38, a1 = a3 = 7.37 / 2.59 = 2.85 and a2 =
    // 9.547 / 2.59 = 3.69.
    const double h = fb / fs, w0 = 2.0 * M_PI * std::sqrt(fs * fb);
    const double a1 = (ql + h * qt) / (std::sqrt(h) * ql * qt);
    const double a2 = (h + (alpha + 1.0 + h * h) * ql * qt) / (h * ql * qt);
    const double a3 = (h * ql + qt) / (std::sqrt(h) * ql * qt);
    for (const double f : {10.0, 30.0, 38.0, 60.0, 200.0, 2000.0})
    {
        const Complex s(0.0, 2.0 * M_PI * f);
        const Complex d = std::pow(s, 4) + a1 * w0 * std::pow(s, 3) + a2 * w0 * w0 * s * s + a3 * std::pow(w0, 3) * s +
                          std::pow(w0, 4);
        const auto [cone, port] = cabir::synth::speakerResponse(cab, f);
        // The reference describes cone and port together, so their complex sum is compared; the
        // checks on port alone show that the sound is really divided.
        EXPECT_LT(std::abs(cone + port - std::pow(s, 4) / d), 1e-12) << f;
        EXPECT_GT(std::abs(port), 0.0);
    }
    // the port carries the sound at the tuning and fades above it
    const auto atTuning = cabir::synth::speakerResponse(cab, 38.0);
    EXPECT_GT(std::abs(atTuning.port), std::abs(atTuning.cone));
    const auto above = cabir::synth::speakerResponse(cab, 2000.0);
    EXPECT_LT(std::abs(above.port), 0.01 * std::abs(above.cone));
}

TEST(SpeakerResponse, OpenBaffleUsesTheFreeResonance)
{
    Cab cab = boxOf("open");
    // An open baffle has no air spring: the resonance stays at 38 Hz whatever the chamber, and
    // openQ only scales Q, to 0.37 * 0.45 = 0.1665.
    cab.openQ = 0.45;
    for (const double f : {10.0, 38.0, 500.0})
    {
        const auto [cone, port] = cabir::synth::speakerResponse(cab, f);
        EXPECT_LT(std::abs(cone - secondOrderHighPass(f, 38.0, 0.37 * 0.45)), 1e-12);
        EXPECT_EQ(port, Complex(0.0, 0.0));
    }
}

// Against numpy's complex tanh and cosh (tests/cabinet/synth/open_back_reference.py).
TEST(OpenBackResponse, MatchesTheLossyLineReference)
{
    const Cab cab = cabir::synth::readCab({{"ts", "75, 0.8, 70"},
                                           {"effective_radius_m", "0.125"},
                                           {"baffle", "0.6, 0.48, 0.25"},
                                           {"driver_xy", "0/-0.02"},
                                           {"open_back_loss", "2.0"}});
    struct Row
    {
        double f;
        Complex load;
        Complex path;
    };
    // The magnitude of path stays between 1 / cosh(2) = 0.266 and 1 / sinh(2) = 0.276, as for one
    // over a complex cosh whose real argument is the loss of 2.0, while its phase turns with
    // frequency and load approaches 1.
    const Row rows[] = {
        {40.0, {0.88240586803093291, -0.10416453973569388}, {0.25435554874923721, -0.080251724814500006}},
        {200.0, {0.92917717062794092, 0.10182645825240566}, {-0.0030549398201095107, -0.27570244434010927}},
        {1000.0, {0.99699999273765882, 0.025761842181882877}, {-0.015264554416916825, -0.27526779241348098}},
        {5000.0, {0.99997275445953193, 0.005169473925140282}, {-0.075073717581745636, -0.26454766383654843}},
    };
    for (const auto& r : rows)
    {
        const auto [load, path] = cabir::synth::openBackResponse(cab, r.f);
        EXPECT_LT(std::abs(load - r.load), 1e-13) << r.f;
        EXPECT_LT(std::abs(path - r.path), 1e-13) << r.f;
    }
    // a very lossy line: tanh stays finite (its real part tends to 1)
    Cab lossy = cab;
    // With a real argument of 400, cosh is near 1e173, still within a double, and path all but
    // vanishes.
    lossy.open_back_loss = 400.0;
    const auto [load, path] = cabir::synth::openBackResponse(lossy, 1000.0);
    EXPECT_TRUE(std::isfinite(load.real()) && std::isfinite(load.imag()));
    EXPECT_LT(std::abs(path), 1e-100);
}

TEST(MicPickup, FollowsItsPatternProximityAndTopLoss)
{
    // The capsule sits 5 cm in front of the origin and faces it. The vectors below run from
    // microphone to source, so onAxis ends at the origin and has the same direction as the
    // microphone's axis.
    const Microphone mic{{0.0, 0.0, 0.05}, {0.0, 0.0, -1.0}};
    const auto pickupOf = [&](Cab cab, const Vec3& v, double f) { return cabir::synth::micPickup(cab, mic, v, f); };
    const Vec3 onAxis{0.0, 0.0, -0.05};
    const Vec3 behind{0.0, 0.0, 0.05};
    const Vec3 side{0.05, 0.0, 0.0};

    // With proximity off only the pattern is left: 0.5 + 0.5 cos for the plain microphone and cos
    // for the figure of eight.
    Cab plain;
    plain.proximity_strength = 0.0;
    Cab eight = plain;
    eight.figure8 = true;
    for (const double f : {100.0, 1000.0, 5000.0, 16000.0})
    {
        // Exact equality up to 16 kHz also shows that top loss does not touch sound arriving on
        // the axis.
        EXPECT_EQ(pickupOf(plain, onAxis, f), Complex(1.0, 0.0)) << f;
        EXPECT_EQ(pickupOf(eight, onAxis, f), Complex(1.0, 0.0)) << f;
        EXPECT_NEAR(std::abs(pickupOf(eight, side, f)), 0.0, 1e-15) << f;
    }

    // proximity: P = 1 + 0.55 s / (j k (d + 0.02)) on the gradient half only
    Cab near;
    near.proximity_strength = 1.0;
    const double f = 100.0, k = 2.0 * M_PI * f / 343.0;
    // The distance is 0.05, so d + 0.02 = 0.07. At 100 Hz k = 1.832 and p is about 1 - 4.29j.
    const Complex p = 1.0 + 0.55 / (Complex(0.0, 1.0) * k * 0.07);
    EXPECT_LT(std::abs(pickupOf(near, onAxis, f) - (0.5 + 0.5 * p)), 1e-15);
    Cab nearEight = near;
    nearEight.figure8 = true;
    // From behind the cosine is -1, so the pickup is -p and adding p must cancel it.
    EXPECT_LT(std::abs(pickupOf(nearEight, behind, f) + p), 1e-15);
    // behind a cardioid-like microphone: 0.5 (1 - P) with the full 6 dB top loss at 8 kHz
    const double full = 8000.0;
    const Complex pFull = 1.0 + 0.55 / (Complex(0.0, 1.0) * (2.0 * M_PI * full / 343.0) * 0.07);
    // Without proximity P would be 1 and the rear a complete null; the remaining term is about
    // 0.027 before the loss and 0.013 after it.
    EXPECT_LT(std::abs(pickupOf(near, behind, full) - 0.5 * (1.0 - pFull) * std::pow(10.0, -6.0 / 20.0)), 1e-15);
    // a proximity corner holds the growth below it
    Cab corner = near;
    corner.proximity_corner_hz = 80.0;
    EXPECT_LT(std::abs(pickupOf(corner, onAxis, 20.0)), std::abs(pickupOf(near, onAxis, 20.0)));

    // top loss at 90 degrees: none below 1 kHz, half of the dB at the geometric middle, all at full
    struct Loss
    {
        double lossDb, fullHz, f, expectedDb;
    };
    // The middle frequency is 2828 Hz, halfway from 1 to 8 kHz on a logarithmic scale, hence -2 of
    // 4 dB. At 20 kHz the loss stays at its full value, and the last row shows that both settings
    // are followed.
    for (const Loss l : {Loss{4, 8000, 900, 0}, Loss{4, 8000, std::sqrt(8000.0 * 1000.0), -2}, Loss{4, 8000, 8000, -4},
                         Loss{4, 8000, 20000, -4}, Loss{10, 12000, 12000, -10}})
    {
        Cab c = plain;
        c.micOffAxisLossDb = l.lossDb;
        c.micOffAxisFullHz = l.fullHz;
        // at 90 degrees the pickup is 0.5 times the loss
        EXPECT_NEAR(20.0 * std::log10(std::abs(pickupOf(c, side, l.f)) / 0.5), l.expectedDb, 1e-12) << l.f;
    }
    // 45 degrees: 2.5 * 45/60 dB of loss at full frequency, on the 0.5 + 0.5 cos shape
    Cab c = plain;
    // Equal parts sideways and forwards give a cosine of 0.7071; the loss is 1.875 dB, so about
    // 0.854 * 0.806 = 0.688 is expected.
    const Vec3 diagonal{0.05, 0.0, -0.05};
    EXPECT_NEAR(std::abs(pickupOf(c, diagonal, 8000.0)), (0.5 + 0.5 * M_SQRT1_2) * std::pow(10.0, -2.5 * 0.75 / 20.0),
                1e-14);
}
