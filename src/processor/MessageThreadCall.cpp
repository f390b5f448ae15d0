/*
 * Posts a job to the message thread and lets the caller wait for it. Caller and job race for one
 * atomic phase, and whoever moves it away from pending decides whether the job runs in time or is
 * given up.
 */
#include "processor/MessageThreadCall.h"

#include <atomic>
#include <juce_events/juce_events.h>
#include <memory>

namespace selvaneamp
{
namespace
{
enum Phase
{
    pending,
    running,
    finished,
    dropped
};

struct Call
{
    std::atomic<int> phase{pending};
    juce::WaitableEvent done{true};
};
} // namespace

MessageThreadCall::Outcome MessageThreadCall::run(std::function<void()> work, bool runLate, int waitMs)
{
    // Shared ownership keeps the phase and the event alive for a job that starts after the caller
    // has left.
    auto call = std::make_shared<Call>();
    const bool posted = juce::MessageManager::callAsync(
        [call, runLate, work = std::move(work)]
        {
            int expected = pending;
            if (call->phase.compare_exchange_strong(expected, running))
            {
                work();
                call->phase.store(finished);
                call->done.signal();
            }
            else if (runLate)
                work();
        });
    if (! posted)
        return notPosted;
    if (call->done.wait(static_cast<double>(waitMs)))
        return ran;
    int expected = pending;
    // If this exchange fails, the job has already left pending.
    if (call->phase.compare_exchange_strong(expected, dropped))
        return abandoned;
    // It started just now: what it does is bounded, so it is worth the rest of the wait.
    call->done.wait(-1.0);
    return ran;
}
} // namespace selvaneamp
