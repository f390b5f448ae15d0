#include "support/BareXServer.h"
#include "support/ChildProgram.h"
#include "support/NoNetwork.h"
#include "support/PrivateDisplay.h"
#include "support/ReviewShot.h"
#include "support/TempUserFolders.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <unistd.h>

using namespace selvaneamp::test;

namespace
{
constexpr int kMeasureSeconds = 30;

// The process's own CPU time (user and system) in seconds, as the kernel counts it.
double cpuSecondsOf(int pid)
{
    const auto stat = juce::File("/proc/" + juce::String(pid) + "/stat").loadFileAsString();
    // The fields after the command name, which is in parentheses and may hold blanks.
    const auto fields = juce::StringArray::fromTokens(stat.fromLastOccurrenceOf(")", false, false), " ", "");
    if (fields.size() < 14)
        return 0.0;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) / ticks; // utime, stime
}

// The standalone program, idle (no audio device, nothing playing), its window at scale 1 on a
// 1920 x 1080 screen: its CPU time over 30 s of wall time, in percent of one core.
void StandaloneIdle(benchmark::State& state)
{
    const auto folder = makeTempFolder("selvane-idle-");
    if (! usePrivateDisplay())
    {
        state.SkipWithError("no Xvfb");
        return;
    }
    prepareBareXServer();
    ChildProgram program;
    redirectUserFolders();
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    keepOffTheNetwork(); // the update check stays on this machine
    if (! program.start({SELVANE_STANDALONE_PROGRAM}, folder.getChildFile("program.log")))
    {
        state.SkipWithError("the program did not start");
        return;
    }
    // Past its start: the window is up and the first library scan and paints are done.
    bool shown = false;
    for (int i = 0; i < 150 && ! shown; ++i)
    {
        shown = outputOf({"/usr/bin/xwininfo", "-root", "-tree"}).contains("Vashmoor Guitar Amp");
        juce::Thread::sleep(100);
    }
    juce::Thread::sleep(5000);

    double cpu = 0.0, wall = 0.0;
    for (auto _ : state)
    {
        const double cpu0 = cpuSecondsOf(program.processId());
        const double wall0 = juce::Time::getMillisecondCounterHiRes();
        juce::Thread::sleep(kMeasureSeconds * 1000);
        cpu += cpuSecondsOf(program.processId()) - cpu0;
        wall += (juce::Time::getMillisecondCounterHiRes() - wall0) / 1000.0;
    }
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
    state.counters["window_shown"] = shown ? 1.0 : 0.0;
    if (! program.running())
        state.SkipWithError("the program ended early");
    captureScreen("standalone-idle");
    program.terminate();
    folder.deleteRecursively();
}
} // namespace

BENCHMARK(StandaloneIdle)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
