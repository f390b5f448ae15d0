#include "support/MessagePump.h"

#include <juce_events/juce_events.h>

// JUCE's own dispatch step; its public loops need modal loops, which the product is built without.
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace selvaneamp::test
{
bool pumpMessagesUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (! done() && juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    return done();
}

void pumpPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
}
} // namespace selvaneamp::test
