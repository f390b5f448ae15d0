#include "cabinet/impulse/CabIr.h"
#include "support/CabIrFixture.h"
#include "support/Signals.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using selvaneamp::core::CabIr;
using selvaneamp::core::CabShaping;
using selvaneamp::test::decayingNoise;
using selvaneamp::test::monoWav;

namespace
{
using Clock = std::chrono::steady_clock;

constexpr double kRunRate = 192000.0;
// A stop is due within 50 ms; the bound leaves room for a loaded machine.
constexpr auto kStopBound = std::chrono::milliseconds(250);

// The longest derivation a file can ask for: five seconds at a rate with no common factor with the
// run rate, both shaping filters at their steepest.
const std::vector<std::uint8_t>& heaviestFile()
{
    static const auto file = monoWav(decayingNoise(5 * 767999, 3, 0.5f), 767999);
    return file;
}

CabShaping steepest()
{
    CabShaping s;
    s.hpfOn = s.lpfOn = true;
    s.hpfSlope = s.lpfSlope = 48;
    return s;
}

// A slot busy deriving the heaviest file.
std::unique_ptr<CabIr> busySlot()
{
    auto cab = std::make_unique<CabIr>();
    cab->prepare(kRunRate, 512, 2);
    cab->setShaping(steepest());
    const auto& file = heaviestFile();
    cab->loadFromMemory(file.data(), file.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // under way
    return cab;
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}
} // namespace

TEST(CabIrWorker, ANewImpulseOrAPrepareStopsTheDerivationUnderWay)
{
    // At the run rate, so that nothing but the heavy file would need converting.
    const auto small = decayingNoise(9600, 5, 0.5f, 8.0f);
    const auto smallFile = monoWav(small, static_cast<std::uint32_t>(kRunRate));
    CabIr reference;
    reference.prepare(kRunRate, 512, 2);
    reference.setShaping(steepest());
    ASSERT_TRUE(selvaneamp::test::loadImpulse(reference, small, static_cast<std::uint32_t>(kRunRate)));

    struct Case
    {
        const char* name;
        void (*act)(CabIr&, const std::vector<std::uint8_t>&);
        bool playsSmallFile;
    };
    const Case cases[] = {
        {"a newer file", [](CabIr& cab, const auto& file) { cab.loadFromMemory(file.data(), file.size()); }, true},
        {"the default cabinet", [](CabIr& cab, const auto&) { cab.useDefault(); }, false},
        {"a prepare, then a file",
         [](CabIr& cab, const auto& file)
         {
             cab.prepare(kRunRate, 512, 2);
             cab.loadFromMemory(file.data(), file.size());
         },
         true},
    };
    for (const auto& c : cases)
    {
        auto cab = busySlot();
        const auto start = Clock::now();
        c.act(*cab, smallFile);
        ASSERT_TRUE(cab->waitUntilInstalled(selvaneamp::test::kInstallTimeoutSeconds)) << c.name;
        EXPECT_LT(millisecondsSince(start), kStopBound.count()) << c.name;
        if (c.playsSmallFile)
            EXPECT_EQ(cab->runningImpulse(), reference.runningImpulse()) << c.name;
        EXPECT_EQ(cab->resampleRuns(), 0u) << c.name; // the heavy conversion was given up
    }
}

TEST(CabIrWorker, DestroyingTheSlotStopsTheDerivationUnderWay)
{
    auto cab = busySlot();
    const auto start = Clock::now();
    cab.reset();
    EXPECT_LT(millisecondsSince(start), kStopBound.count());
}

TEST(CabIrWorker, AShapingChangeLetsTheConversionFinish)
{
    // Dragging a filter corner must not restart the conversion over and over.
    auto cab = busySlot();
    auto shaping = steepest();
    for (int i = 0; i < 5; ++i)
    {
        shaping.hpfHz += 10.0f;
        cab->setShaping(shaping);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(cab->waitUntilInstalled(selvaneamp::test::kInstallTimeoutSeconds));
    EXPECT_EQ(cab->resampleRuns(), 1u);
    EXPECT_EQ(cab->currentShaping(), shaping);
}
