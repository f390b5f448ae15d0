#include "cabinet/synth/Render.h"

#include "cabinet/synth/DefinitionText.h"
#include "cabinet/synth/PairRenderer.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace
{
using cabir::synth::Cab;
using cabir::synth::Complex;
using cabir::synth::KeyMap;

constexpr double kRate = 48000.0;
constexpr std::size_t kQuick = 8192;

bool isBoxSection(const std::string& name)
{
    for (const char* suffix : {" cap", " edge", " offaxis", " distance", " cap horn-off"})
        if (name.size() > std::strlen(suffix) &&
            name.compare(name.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
            return true;
    return false;
}

Cab cabOf(int kind, const std::string& section)
{
    Cab cab = cabir::synth::readCab(cabir::synth::resolveSection(cabir::synth::definitionSections(kind), section, 0));
    cab.sampleRate = kRate;
    return cab;
}

std::uint64_t hashOf(const std::vector<double>& x)
{
    std::uint64_t h = 14695981039346656037ull;
    for (const double v : x)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 8; ++i)
            h = (h ^ ((bits >> (8 * i)) & 0xff)) * 1099511628211ull;
    }
    return h;
}

// Power spectrum of the impulse, zero-padded to n bins.
std::vector<double> powerSpectrum(const std::vector<double>& ir, std::size_t n)
{
    std::vector<Complex> x(n, Complex(0.0, 0.0));
    for (std::size_t i = 0; i < std::min(n, ir.size()); ++i)
        x[i] = ir[i];
    cabir::synth::fft(x, false);
    std::vector<double> p(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k)
        p[k] = std::norm(x[k]);
    return p;
}

double bandDb(const std::vector<double>& p, double from, double to, std::size_t n)
{
    double sum = 0.0;
    int count = 0;
    for (std::size_t k = 0; k < p.size(); ++k)
    {
        const double f = double(k) * kRate / double(n);
        if (f >= from && f <= to)
        {
            sum += p[k];
            ++count;
        }
    }
    return 10.0 * std::log10(sum / count);
}

// The highest narrow peak above the 500 Hz to 2 kHz level, dB: a local maximum from 40 Hz to
// 16 kHz standing at least 3 dB above its third-octave neighbourhood.
double narrowPeakDb(const std::vector<double>& ir)
{
    constexpr std::size_t n = 16384;
    const auto p = powerSpectrum(ir, n);
    const double reference = bandDb(p, 500.0, 2000.0, n);
    double worst = -1000.0;
    for (std::size_t k = 1; k + 1 < p.size(); ++k)
    {
        const double f = double(k) * kRate / double(n);
        if (f < 40.0 || f > 16000.0 || p[k] < p[k - 1] || p[k] < p[k + 1])
            continue;
        const double level = 10.0 * std::log10(p[k]);
        if (level - bandDb(p, f * std::pow(2.0, -1.0 / 6.0), f * std::pow(2.0, 1.0 / 6.0), n) >= 3.0)
            worst = std::max(worst, level - reference);
    }
    return worst;
}
} // namespace

// Every box section of both sets renders a finite impulse of its stated length whose
// spectrum has no DC; the bass sections we authored have no narrow peak 15 dB above their mids.
TEST(Render, EveryShippedSectionRendersAFiniteImpulse)
{
    for (const int kind : {2, 1})
    {
        int boxes = 0;
        for (const auto& section : cabir::synth::definitionSections(kind))
        {
            if (! isBoxSection(section.name))
                continue;
            ++boxes;
            SCOPED_TRACE(section.name);
            Cab cab = cabOf(kind, section.name);
            const auto ir = cabir::synth::render(cab, kQuick, 0);
            ASSERT_EQ(ir.size(), 4800u); // 100 ms
            double peak = 0.0;
            for (const double v : ir)
            {
                ASSERT_TRUE(std::isfinite(v));
                peak = std::max(peak, std::fabs(v));
            }
            EXPECT_GT(peak, 1e-3);
            EXPECT_LT(std::fabs(ir.back()), 1e-4 * peak); // faded out
            if (kind == 1)
                EXPECT_LT(narrowPeakDb(ir), 15.0);

            // uncut and unfaded, the inverse transform of a spectrum without DC sums to zero
            cab.length_ms = 4096.0 * 1000.0 / kRate;
            cab.tail_fade_ms = 0.0;
            const auto whole = cabir::synth::render(cab, 4096, 0);
            ASSERT_EQ(whole.size(), 4096u);
            double sum = 0.0, absSum = 0.0;
            for (const double v : whole)
            {
                sum += v;
                absSum += std::fabs(v);
            }
            EXPECT_LT(std::fabs(sum), 1e-12 * absSum);
        }
        EXPECT_EQ(boxes, kind == 2 ? 28 : 96);
    }
}

TEST(Render, OutputIsTheSameForEveryTaskCountAndRun)
{
    for (const auto& [kind, name] : {std::pair{2, "4x12-closed cap"}, std::pair{1, "1x15-round cap"}})
    {
        SCOPED_TRACE(name);
        const Cab cab = cabOf(kind, name);
        const auto first = hashOf(cabir::synth::render(cab, kQuick, 1));
        for (const std::size_t tasks : {1, 2, 3, 4, 0})
            EXPECT_EQ(hashOf(cabir::synth::render(cab, kQuick, tasks)), first) << tasks;
    }
}

// Golden hashes of the impulses' bits: any change of arithmetic, order or data shows here,
// on any machine and compiler.
TEST(Render, GoldenImpulsesKeepTheirBits)
{
    struct Case
    {
        int kind;
        const char* section;
        std::size_t length;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {2, "4x12-closed cap", 8192, 10989306747557393014ull},
        {2, "2x12-vertical offaxis", 8192, 9656171482721071688ull},
        {2, "1x12-open distance", 16384, 11711988376560961412ull},
        {1, "1x15-round cap", 8192, 108166886528822945ull},
        {1, "8x10-classic distance", 8192, 8822297860157542308ull},
        {1, "2x10-classic cap", 16384, 3185346518174494342ull},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.section);
        EXPECT_EQ(hashOf(cabir::synth::render(cabOf(c.kind, c.section), c.length, 0)), c.hash);
    }
    // a paper cone in a room with a wall behind it: the jittered floor, the images and the room tail
    auto map = cabir::synth::resolveSection(cabir::synth::definitionSections(2), "2x12-open cap", 0);
    for (const auto& [k, v] :
         cabir::synth::resolveSection(cabir::synth::definitionSections(2), "speaker-bright-paper", 0))
        map[k] = v;
    map["room_width_m"] = "4";
    map["room_length_m"] = "5";
    map["room_height_m"] = "2.7";
    map["room_absorption_high"] = "0.6";
    map["length_ms"] = "250";
    Cab room = cabir::synth::readCab(map);
    const auto ir = cabir::synth::render(room, 16384, 0);
    EXPECT_EQ(ir.size(), 12000u);
    EXPECT_EQ(hashOf(ir), 15282524287119706070ull);

    // a pair with both microphones, a shift and the equaliser, as the processor asks for it
    cabir::State state;
    state.box = "2x12-vertical";
    state.micB.on = true;
    state.shift = 0.3;
    state.eq.on = true;
    state.eq.highPass = 80.0;
    state.eq.bells[2].db = 3.0;
    cabir::synth::PairRenderer renderer;
    const auto parts = renderer.renderPair(cabir::synth::definitionSections(state.catalogueOf()), state.box,
                                           cabir::synth::Pair::fromState(state), 16384, kRate);
    const std::vector<double> mix(parts.mix.begin(), parts.mix.end());
    EXPECT_EQ(hashOf(mix), 15003627060345763790ull);
}

TEST(Render, EdgeCasesOfLengthAndSilence)
{
    Cab silent;
    const auto zeros = cabir::synth::render(silent, 4096, 1);
    EXPECT_EQ(zeros.size(), 4096u); // the transform size, not length_ms
    EXPECT_TRUE(std::all_of(zeros.begin(), zeros.end(), [](double v) { return v == 0.0; }));

    Cab cab = cabOf(2, "1x10-open cap");
    cab.length_ms = 1000.0;
    EXPECT_EQ(cabir::synth::render(cab, 4096, 0).size(), 4096u); // longer than the transform
    cab.tail_fade_ms = 0.0;
    cab.length_ms = 50.0;
    const auto unfaded = cabir::synth::render(cab, 4096, 0);
    EXPECT_EQ(unfaded.size(), 2400u);
    EXPECT_NE(unfaded.back(), 0.0);

    // a room lets only a transform above 8192 grow to hold length_ms * 1.1
    Cab room = cab;
    room.room_width_m = 4.0;
    room.room_length_m = 5.0;
    room.room_height_m = 2.7;
    room.length_ms = 500.0;
    EXPECT_EQ(cabir::synth::render(room, 8192, 0).size(), 8192u);
    EXPECT_EQ(cabir::synth::render(room, 16384, 0).size(), 24000u); // grown to 32768
    // a room without height is no room: no growth and no NaN
    room.room_height_m = 0.0;
    const auto flat = cabir::synth::render(room, 16384, 0);
    EXPECT_EQ(flat.size(), 16384u);
    EXPECT_TRUE(std::all_of(flat.begin(), flat.end(), [](double v) { return std::isfinite(v); }));
}

TEST(Render, MicrophoneOnTheAxisTiltsTowardsMinusX)
{
    // the reference driver of the open 2x12 sits left of centre, so the two tilts hear differently
    Cab cab = cabOf(2, "2x12-open cap");
    cab.mic_axis_tilt_deg = 35.0;
    const auto at = [&](double offset)
    {
        Cab c = cab;
        c.mic_radial_offset_fraction = offset;
        return cabir::synth::render(c, 4096, 0);
    };
    const auto centre = at(0.0), right = at(2e-6), left = at(-2e-6);
    double towardsRight = 0.0, towardsLeft = 0.0;
    for (std::size_t i = 0; i < centre.size(); ++i)
    {
        towardsRight = std::max(towardsRight, std::fabs(centre[i] - right[i]));
        towardsLeft = std::max(towardsLeft, std::fabs(centre[i] - left[i]));
    }
    // just right of the axis the capsule still tilts towards -x; just left of it, towards +x
    EXPECT_LT(towardsRight, 1e-3 * towardsLeft);
}

TEST(Render, ForEachBinVisitsEveryBinOnce)
{
    for (const std::size_t count : {2, 3, 5, 9, 4097})
        for (const std::size_t tasks : {1, 2, 3, 4, 7})
        {
            std::vector<std::atomic<int>> visits(count);
            cabir::synth::forEachBin(
                count, [&](std::size_t k) { visits[k].fetch_add(1); }, tasks);
            EXPECT_EQ(visits[0].load(), 0);
            for (std::size_t k = 1; k < count; ++k)
                ASSERT_EQ(visits[k].load(), 1) << count << " bins, " << tasks << " tasks, bin " << k;
        }
}

// The closed 4x12 keeps its depth mode and never uses a back's line; the open 1x12 drops its
// depth mode, resonates as a driver on an open baffle, and its rear wave is heard below the
// back's low-pass.
TEST(Render, ClosedAndOpenBacksDifferAsModelled)
{
    const auto withoutMode = [](Cab cab, double hz)
    {
        for (auto& m : cab.cavity_modes)
            if (m[0] == hz)
                m[2] = 0.0;
        return cab;
    };
    const auto& guitar = cabir::synth::definitionSections(2);
    cabir::synth::MicSpec spec;
    spec.distance = 0.03;
    const Cab closed = cabir::synth::assembleCab(guitar, "4x12-closed", spec, kRate); // depth 0.36 m: 476 Hz
    const Cab open = cabir::synth::assembleCab(guitar, "1x12-open", spec, kRate);     // depth 0.25 m: 686 Hz
    EXPECT_NE(hashOf(cabir::synth::render(closed, kQuick, 0)),
              hashOf(cabir::synth::render(withoutMode(closed, 470.0), kQuick, 0)));
    EXPECT_EQ(hashOf(cabir::synth::render(open, kQuick, 0)),
              hashOf(cabir::synth::render(withoutMode(open, 686.0), kQuick, 0)));
    Cab lossier = closed;
    lossier.open_back_loss = 0.1;
    lossier.open_back_lowpass_hz = 2000.0;
    EXPECT_EQ(hashOf(cabir::synth::render(closed, kQuick, 0)), hashOf(cabir::synth::render(lossier, kQuick, 0)));

    constexpr std::size_t n = 16384;
    const auto spectrumOf = [](const Cab& cab)
    {
        const auto ir = cabir::synth::render(cab, kQuick, 0);
        std::vector<Complex> x(n, Complex(0.0, 0.0));
        std::copy(ir.begin(), ir.end(), x.begin());
        cabir::synth::fft(x, false);
        return x;
    };
    const auto share = [](const std::vector<Complex>& of, const std::vector<Complex>& in, double from, double to)
    {
        double part = 0.0, whole = 0.0;
        for (std::size_t k = 1; k < n / 2; ++k)
        {
            const double f = double(k) * kRate / double(n);
            if (f >= from && f <= to)
            {
                part += std::norm(of[k]);
                whole += std::norm(in[k]);
            }
        }
        return 10.0 * std::log10(part / whole);
    };

    // with its back shut the same box is a small sealed box: its resonance moves up and the bass goes
    spec.back = 0;
    const auto shut = spectrumOf(cabir::synth::assembleCab(guitar, "1x12-open", spec, kRate));
    const auto free = spectrumOf(open);
    const auto level = [](const std::vector<Complex>& x, double from, double to)
    {
        double sum = 0.0;
        for (std::size_t k = std::size_t(from * n / kRate); k <= std::size_t(to * n / kRate); ++k)
            sum += std::norm(x[k]);
        return 10.0 * std::log10(sum);
    };
    const auto bass = [&](const std::vector<Complex>& x) { return level(x, 40.0, 70.0) - level(x, 500.0, 2000.0); };
    EXPECT_GT(bass(free), bass(shut) + 3.0);

    // the rear wave, taken away by a line that lets nothing through, is a low-frequency part
    Cab deaf = open;
    deaf.open_back_loss = 400.0;
    const auto noRear = spectrumOf(deaf);
    std::vector<Complex> rear(free.size());
    for (std::size_t k = 0; k < free.size(); ++k)
        rear[k] = free[k] - noRear[k];
    EXPECT_GT(share(rear, free, 60.0, 200.0), share(rear, free, 4000.0, 8000.0) + 12.0);
    EXPECT_GT(share(rear, free, 60.0, 200.0), -45.0);
}
