/*
 * Keeps JUCE's message loop turning inside a host that owns the main thread. On Linux and BSD it
 * registers a timer and JUCE's file descriptors with the host, whose onTimer and onFd calls then
 * run the JUCE callbacks. registeredFds mirrors what the host has accepted, and syncFds brings it
 * in line with JUCE's current list. If the host offers neither service, dispatchIfNotDriven does
 * the work instead.
 */
#include "platform/clap/ClapMainLoop.h"

#include <algorithm>
#include <cstring>

namespace selvaneamp::clap
{
ClapMainLoop::ClapMainLoop(const clap_host_t* hostIn) : host(hostIn)
{
    if (host == nullptr || host->get_extension == nullptr)
        return;

    timers = static_cast<const clap_host_timer_support_t*>(host->get_extension(host, CLAP_EXT_TIMER_SUPPORT));
    // A table with only one of the two functions counts as no support, so later code needs to test
    // only the table pointer.
    if (timers != nullptr && (timers->register_timer == nullptr || timers->unregister_timer == nullptr))
        timers = nullptr;
    // Resets the id on refusal, so the destructor does not unregister a timer that was never
    // granted.
    if (timers != nullptr && ! timers->register_timer(host, kTimerPeriodMs, &timerId))
        timerId = CLAP_INVALID_ID;

#if JUCE_LINUX || JUCE_BSD
    fds = static_cast<const clap_host_posix_fd_support_t*>(host->get_extension(host, CLAP_EXT_POSIX_FD_SUPPORT));
    if (fds != nullptr && (fds->register_fd == nullptr || fds->unregister_fd == nullptr))
        fds = nullptr;
    // Listening starts before the first sync, so a descriptor added in between is not missed.
    juce::LinuxEventLoopInternal::registerLinuxEventLoopListener(*this);
    syncFds();
#endif
}

ClapMainLoop::~ClapMainLoop()
{
#if JUCE_LINUX || JUCE_BSD
    // Comes first, so no change notice can start a sync while the registrations are being
    // withdrawn.
    juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener(*this);
#endif
    if (fds != nullptr)
        for (int fd : registeredFds)
            fds->unregister_fd(host, fd);
    if (timers != nullptr && timerId != CLAP_INVALID_ID)
        timers->unregister_timer(host, timerId);
}

bool ClapMainLoop::isDriven() const noexcept
{
#if JUCE_LINUX || JUCE_BSD
    // Either service is enough: the timer polls all descriptors, and descriptor events run their
    // own callbacks.
    return timerId != CLAP_INVALID_ID || fds != nullptr;
#else
    return true; // the host's own loop pumps JUCE's hidden message window
#endif
}

void ClapMainLoop::onTimer(clap_id id)
{
    if (id != timerId)
        return;
    // Picks up changes that were reported from another thread, now that the host may be called.
    if (fdsChangedElsewhere.load())
        syncFds();
    dispatchAll();
}

void ClapMainLoop::onFd(int fd, uint32_t)
{
#if JUCE_LINUX || JUCE_BSD
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(fd);
#else
    juce::ignoreUnused(fd);
#endif
}

void ClapMainLoop::dispatchIfNotDriven()
{
    if (! isDriven())
        dispatchAll();
}

void ClapMainLoop::dispatchAll()
{
#if JUCE_LINUX || JUCE_BSD
    // JUCE's fd callbacks drain what is pending and return; they never block.
    for (int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(fd);
#endif
}

#if JUCE_LINUX || JUCE_BSD
void ClapMainLoop::fdCallbacksChanged()
{
    // The host's fd calls are main-thread only; from elsewhere the next tick resyncs.
    if (juce::MessageManager::existsAndIsCurrentThread())
        syncFds();
    else
        fdsChangedElsewhere = true;
}
#endif

void ClapMainLoop::syncFds()
{
    // Cleared before the list is read, so a change that arrives during the sync sets it again for
    // the next tick.
    fdsChangedElsewhere = false;
#if JUCE_LINUX || JUCE_BSD
    if (fds == nullptr)
        return;
    auto wanted = juce::LinuxEventLoopInternal::getRegisteredFds();
    // binary_search below needs sorted input.
    std::sort(wanted.begin(), wanted.end());

    // Withdraws what JUCE dropped, then adds what is new. With 5 and 7 registered and 7 and 9
    // wanted, 5 is removed, 9 is added and 7 is left alone.
    for (auto it = registeredFds.begin(); it != registeredFds.end();)
    {
        if (! std::binary_search(wanted.begin(), wanted.end(), *it))
        {
            fds->unregister_fd(host, *it);
            it = registeredFds.erase(it);
        }
        else
            ++it;
    }
    // A descriptor the host refuses is not recorded, so the next sync tries it again and the
    // destructor does not unregister it.
    for (int fd : wanted)
        if (std::find(registeredFds.begin(), registeredFds.end(), fd) == registeredFds.end() &&
            fds->register_fd(host, fd, CLAP_POSIX_FD_READ))
            registeredFds.push_back(fd);
#endif
}
} // namespace selvaneamp::clap
