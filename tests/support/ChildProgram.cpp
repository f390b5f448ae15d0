/*
 * Starts a child with posix_spawn and follows it by process id. A positive pid means a child not
 * yet reaped; running() and kill() reap it and set pid back to -1, and the timed waits work by
 * polling running().
 */
#include "support/ChildProgram.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace selvaneamp::test
{
ChildProgram::~ChildProgram()
{
    kill();
}

bool ChildProgram::start(const juce::StringArray& arguments, const juce::File& log)
{
    if (pid > 0 || arguments.isEmpty())
        return false;
    std::vector<std::string> storage;
    for (const auto& a : arguments)
        storage.push_back(a.toStdString());
    std::vector<char*> argv;
    // Pointers are taken only once storage is complete, since a growing vector would move its
    // strings.
    for (auto& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const auto logPath = log.getFullPathName().toStdString();
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        pid = -1;
    exitCode.reset();
    return pid > 0;
}

bool ChildProgram::running()
{
    if (pid <= 0)
        return false;
    int status = 0;
    const int r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid)
    {
        // A death by signal is reported the shell's way, as 128 plus its number: SIGTERM, 15,
        // gives 143.
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid = -1;
        return false;
    }
    return r == 0;
}

// On a timeout the child is left running. Once it has ended, later calls return the same stored
// code.
std::optional<int> ChildProgram::waitForExit(int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (running())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return std::nullopt;
        juce::Thread::sleep(20);
    }
    return exitCode;
}

std::optional<int> ChildProgram::terminate(int timeoutMs)
{
    if (pid > 0)
        ::kill(pid, SIGTERM);
    return waitForExit(timeoutMs);
}

void ChildProgram::kill()
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    // Reaps the killed child so that no zombie stays behind; its exit code is not stored.
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
}

juce::String outputOf(const juce::StringArray& arguments, int timeoutMs)
{
    juce::ChildProcess child;
    if (! child.start(arguments))
        return {};
    // Read to the end before waiting, as a child blocked on a full pipe would not exit. The time
    // limit covers only the wait.
    const auto text = child.readAllProcessOutput();
    child.waitForProcessToFinish(timeoutMs);
    return text;
}
} // namespace selvaneamp::test
