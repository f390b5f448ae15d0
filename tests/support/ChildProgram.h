#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace selvaneamp::test
{
// A program started by a test with this process's environment (set it before starting), its
// output going to a log file. Killed when the object goes, if it still runs.
class ChildProgram
{
public:
    ChildProgram() = default;
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool start(const juce::StringArray& arguments, const juce::File& log);
    bool running();
    // The process id while it runs, else -1.
    int processId() const { return pid; }
    // Asks it to quit (SIGTERM) and waits; the exit code, or nothing when it did not end in time.
    std::optional<int> terminate(int timeoutMs = 15000);
    // Waits for it to end by itself.
    std::optional<int> waitForExit(int timeoutMs);
    void kill();

private:
    int pid = -1;
    std::optional<int> exitCode;
};

// Runs a program to its end and returns what it printed (empty when it could not start).
juce::String outputOf(const juce::StringArray& arguments, int timeoutMs = 10000);
} // namespace selvaneamp::test
