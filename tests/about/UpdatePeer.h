#pragma once

#include <juce_core/juce_core.h>

namespace selvaneamp::test
{
// The loopback HTTPS peer of the update checker tests: a certificate authority made for this run
// (trusted by this program alone), a server certificate for "localhost" signed by it, a second one
// signed by an authority nobody trusts, and tests/about/update_server.py serving them.
class UpdatePeer
{
public:
    // Started on first use and stopped when the program ends; null when openssl or python is missing.
    static UpdatePeer* get();

    int goodPort() const { return good; }     // trusted certificate
    int badPort() const { return bad; }       // untrusted certificate
    int closedPort() const { return closed; } // nothing listens

    ~UpdatePeer();

private:
    UpdatePeer() = default;
    bool start();

    juce::File folder;
    juce::ChildProcess server;
    int good = 0, bad = 0, closed = 0;
};
} // namespace selvaneamp::test
