#pragma once

#include "platform/clap/ClapAbi.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

#include <atomic>
#include <vector>

namespace selvaneamp::clap
{
// Runs JUCE's message loop from the host's main thread: on Linux nobody else polls
// JUCE's file descriptors (its message queue, the X connection), so they are handed to
// the host's fd support, and a timer pumps them as well for events Xlib already buffered.
class ClapMainLoop
#if JUCE_LINUX || JUCE_BSD
    : private juce::LinuxEventLoopInternal::Listener
#endif
{
public:
    ClapMainLoop(const clap_host_t* host);
    ~ClapMainLoop();

    ClapMainLoop(const ClapMainLoop&) = delete;
    ClapMainLoop& operator=(const ClapMainLoop&) = delete;

    // True when something calls us regularly, so JUCE's timers, messages and windows work.
    bool isDriven() const noexcept;

    void onTimer(clap_id timerId);
    void onFd(int fd, uint32_t flags);

    // For hosts that drive nothing: runs what JUCE has pending (timers, async calls)
    // so that at least the calls the host does make see the processor up to date.
    void dispatchIfNotDriven();

private:
    void dispatchAll();
#if JUCE_LINUX || JUCE_BSD
    void fdCallbacksChanged() override;
#endif
    void syncFds();

    static constexpr uint32_t kTimerPeriodMs = 16;

    const clap_host_t* host;
    const clap_host_timer_support_t* timers = nullptr;
    const clap_host_posix_fd_support_t* fds = nullptr;
    clap_id timerId = CLAP_INVALID_ID;
    std::vector<int> registeredFds;
    std::atomic<bool> fdsChangedElsewhere{false}; // set off the main thread
};
} // namespace selvaneamp::clap
