/*
 * Points the proxy variables of the process environment at a loopback address, which libraries
 * that honour them then use for their requests. Loading this code does it once through a static
 * initialiser. A RecordingProxy swaps in its own port while it lives, and its destructor puts the
 * closed port back. Its thread and the callers of requests() share the seen lines under one mutex.
 */
#include "support/NoNetwork.h"

#include <cstdlib>

namespace selvaneamp::test
{
namespace
{
void routeRequestsTo(const juce::String& proxy)
{
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        ::setenv(name, proxy.toRawUTF8(), 1);
    for (const char* name : {"no_proxy", "NO_PROXY"})
        ::setenv(name, "localhost,127.0.0.1,::1", 1);
}

// Nothing listens on the discard port here: a request through it fails at once.
const bool offline = []
{
    keepOffTheNetwork();
    return true;
}();
} // namespace

void keepOffTheNetwork()
{
    routeRequestsTo("http://127.0.0.1:9");
}

RecordingProxy::RecordingProxy(int holdMs)
{
    // Port 0 lets the system pick a free port, so test programs running side by side don't
    // collide.
    listening = listener.createListener(0, "127.0.0.1") && listener.getBoundPort() > 0;
    if (! listening)
        return;
    routeRequestsTo("http://127.0.0.1:" + juce::String(listener.getBoundPort()));
    acceptor = std::thread(
        [this, holdMs]
        {
            for (;;)
            {
                // Gives null once the listener is closed, which is how the thread ends.
                std::unique_ptr<juce::StreamingSocket> client(listener.waitForNextConnection());
                if (client == nullptr)
                    return;
                juce::MemoryBlock line;
                char c = 0;
                while (line.getSize() < 512 && client->waitUntilReady(true, 2000) == 1 &&
                       client->read(&c, 1, true) == 1 && c != '\n')
                    line.append(&c, 1);
                {
                    const std::lock_guard<std::mutex> guard(lock);
                    seen.add(line.toString().trim());
                }
                juce::Thread::sleep(holdMs);
            }
        });
}

RecordingProxy::~RecordingProxy()
{
    keepOffTheNetwork();
    // Must come before the join: the thread may be blocked waiting for a connection.
    listener.close();
    if (acceptor.joinable())
        acceptor.join();
}

juce::StringArray RecordingProxy::requests() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return seen;
}
} // namespace selvaneamp::test
