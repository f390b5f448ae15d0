#pragma once

#include <juce_core/juce_core.h>
#include <mutex>
#include <thread>

namespace selvaneamp::test
{
// Every test program (and every program it starts) sends its web requests through a proxy on a
// closed port of this machine, so no test reaches the network; loopback servers stay reachable.
// Set when the test support is loaded; call it again after changing the variables.
void keepOffTheNetwork();

// A web proxy on this machine that writes down the first line of every request it is sent (an HTTPS
// request opens with "CONNECT host:port"), keeps the line open for holdMs, then hangs up without an
// answer. While it lives, this process's requests go to it.
class RecordingProxy
{
public:
    explicit RecordingProxy(int holdMs = 0);
    ~RecordingProxy();
    RecordingProxy(const RecordingProxy&) = delete;
    RecordingProxy& operator=(const RecordingProxy&) = delete;

    bool isListening() const { return listening; }
    juce::StringArray requests() const;

private:
    juce::StreamingSocket listener;
    bool listening = false;
    std::thread acceptor;
    mutable std::mutex lock;
    juce::StringArray seen;
};
} // namespace selvaneamp::test
