#pragma once

#include <functional>

namespace selvaneamp::test
{
// Delivers the message thread's queued messages (callAsync and the like) on the calling thread,
// which must be the message thread, until done() holds or the time runs out. Returns done().
bool pumpMessagesUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// Delivers what is queued now, then returns.
void pumpPendingMessages();
} // namespace selvaneamp::test
