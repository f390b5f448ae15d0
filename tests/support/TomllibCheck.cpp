/*
 * Starts the Python checker as a child process and turns its exit code and output into a verdict.
 * A script file that is not there counts as available but not passed, so it fails the caller's
 * check and is not taken for a machine without Python.
 */
#include "support/TomllibCheck.h"

namespace selvaneamp::test
{
namespace
{
constexpr juce::uint32 kTomllibMissing = 77;
}

TomllibVerdict runTomllibCheck(const juce::File& sourceRoot, const juce::File& folder, int cases)
{
    const auto script = sourceRoot.getChildFile("tests/foundation/TomlTomllibCheck.py");
    TomllibVerdict verdict;
    if (! script.existsAsFile())
    {
        verdict.available = true;
        verdict.output = "missing " + script.getFullPathName();
        return verdict;
    }
    juce::ChildProcess python;
    if (! python.start(juce::StringArray{"python3", script.getFullPathName(), folder.getFullPathName()}))
        return verdict;
    // Reading to the end waits for the process to finish, so the exit code below is final.
    verdict.output = python.readAllProcessOutput();
    const auto exitCode = python.getExitCode();
    verdict.available = exitCode != kTomllibMissing;
    verdict.passed = exitCode == 0 && verdict.output.contains(juce::String(cases) + " cases");
    return verdict;
}
} // namespace selvaneamp::test
