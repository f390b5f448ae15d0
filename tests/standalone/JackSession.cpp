/*
 * Runs a private JACK server as a child process and measures audio through it with a probe client.
 * The server's constructor puts its name into the environment, where the JACK library looks it up,
 * so a probe has to be made after the server it should join. From then on JACK's thread calls the
 * process callback, which plays the sine and adds what it hears to two atomic totals. The test's
 * thread connects ports by name and reads those totals before and after a wait.
 */
#include "standalone/JackSession.h"

#include "support/ChildProgram.h"
#include "support/TempUserFolders.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <jack/jack.h>

namespace selvaneamp::test
{
namespace
{
// The header keeps the JACK handles as void* and so does without jack.h; the casts back are made
// here.
jack_client_t* clientOf(void* c)
{
    return static_cast<jack_client_t*>(c);
}

jack_port_t* portOf(void* p)
{
    return static_cast<jack_port_t*>(p);
}
} // namespace

namespace
{
// JACK servers register in one shared table; two starting or stopping at once can spoil each
// other's entry, so test processes take turns.
juce::InterProcessLock& serverTurn()
{
    static juce::InterProcessLock lock("selvane-jack-servers");
    return lock;
}
} // namespace

JackServer::JackServer(int captureChannels, int playbackChannels, int rate, int period)
    : server(std::make_unique<ChildProgram>())
{
    // Held until the constructor returns, so the turn covers the wait for readiness as well as the
    // start.
    const juce::InterProcessLock::ScopedLockType turn(serverTurn());
    // The random name keeps the servers of parallel test processes apart, and names the log too.
    name = "selvane-" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64());
    ::setenv("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    const auto log = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile(name + ".log");
    if (! server->start({"/usr/bin/jackd", "-n", name, "--no-realtime", "-d", "dummy", "-r", juce::String(rate), "-p",
                         juce::String(period), "-C", juce::String(captureChannels), "-P",
                         juce::String(playbackChannels)},
                        log))
        return;
    // Ready once a client can join.
    for (int tries = 0; tries < 100 && ! running; ++tries)
    {
        jack_status_t status{};
        // With JackNoStartServer a failed open gives null instead of launching a server. 100 tries
        // with 50 ms of sleep allow about five seconds besides the opens themselves, after which
        // running stays false.
        if (auto* c = jack_client_open("selvane-ready", JackNoStartServer, &status))
        {
            jack_client_close(c);
            running = true;
        }
        else
        {
            juce::Thread::sleep(50);
        }
    }
    log.deleteFile();
}

JackServer::~JackServer()
{
    const juce::InterProcessLock::ScopedLockType turn(serverTurn());
    server->terminate(5000);
}

// Leaves client null when the open, a port or the activation fails, and the other methods rely on
// that: the waits, feed and listen then return false, and levelOver gives -1.
JackProbe::JackProbe(float amplitudeToPlay, float hz) : amplitude(amplitudeToPlay)
{
    jack_status_t status{};
    client = jack_client_open("selvane-probe", JackNoStartServer, &status);
    if (client == nullptr)
        return;
    // Radians per frame: 220 Hz at a rate of 48000 gives about 0.0288, or some 218 frames a cycle.
    step = static_cast<float>(2.0 * juce::MathConstants<double>::pi * hz / jack_get_sample_rate(clientOf(client)));
    out = jack_port_register(clientOf(client), "play", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    in = jack_port_register(clientOf(client), "hear", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    // The callback reads both ports and step, so they are set before the activation below lets it
    // run.
    jack_set_process_callback(clientOf(client), &JackProbe::process, this);
    if (out == nullptr || in == nullptr || jack_activate(clientOf(client)) != 0)
    {
        jack_client_close(clientOf(client));
        client = nullptr;
    }
}

JackProbe::~JackProbe()
{
    // Closing ends the callbacks while the members they use still exist.
    if (client != nullptr)
        jack_client_close(clientOf(client));
}

// Runs on JACK's own thread once a period, so it must not wait or allocate. The squares gather in
// a local and reach the shared total in one addition a period.
int JackProbe::process(unsigned int frames, void* self)
{
    auto& probe = *static_cast<JackProbe*>(self);
    auto* played = static_cast<float*>(jack_port_get_buffer(portOf(probe.out), frames));
    const auto* heard = static_cast<const float*>(jack_port_get_buffer(portOf(probe.in), frames));
    double squares = 0.0;
    for (unsigned int i = 0; i < frames; ++i)
    {
        played[i] = probe.amplitude * static_cast<float>(std::sin(probe.phase));
        // The phase carries over to the next period, so the tone has no jump there, and stays
        // below one full turn, so it loses no precision over a long run.
        probe.phase = std::fmod(probe.phase + probe.step, 2.0 * juce::MathConstants<double>::pi);
        squares += static_cast<double>(heard[i]) * heard[i];
    }
    probe.sum.fetch_add(squares);
    probe.count.fetch_add(static_cast<long>(frames));
    return 0;
}

// The clock is read before the port is looked up, so a timeout of 0 gives false even for a port
// that exists.
bool JackProbe::waitForPort(const juce::String& port, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (client != nullptr && juce::Time::getMillisecondCounter() < end)
    {
        if (jack_port_by_name(clientOf(client), port.toRawUTF8()) != nullptr)
            return true;
        juce::Thread::sleep(50);
    }
    return false;
}

bool JackProbe::waitForConnection(const juce::String& from, const juce::String& to, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (client != nullptr && juce::Time::getMillisecondCounter() < end)
    {
        // Looked up again on every pass, since the port may appear only during the wait.
        if (auto* port = jack_port_by_name(clientOf(client), from.toRawUTF8());
            port != nullptr && jack_port_connected_to(port, to.toRawUTF8()) != 0)
            return true;
        juce::Thread::sleep(50);
    }
    return false;
}

namespace
{
// A client's ports exist before it is activated, and until then they take no connection.
bool connectWithin(jack_client_t* client, const juce::String& from, const juce::String& to)
{
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    for (;;)
    {
        // The attempt comes before the clock check, so at least one is made. EEXIST means the two
        // ports are already joined, which is as good as a new connection.
        const int result = jack_connect(client, from.toRawUTF8(), to.toRawUTF8());
        if (result == 0 || result == EEXIST)
            return true;
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep(50);
    }
}
} // namespace

// Each target is recorded once it is joined, so after a failure part of the way fed still names
// what to let go next time: with {a, b} and b refusing, a stays connected and fed holds a. An
// empty list just disconnects the probe.
bool JackProbe::feed(const juce::StringArray& targets)
{
    if (client == nullptr)
        return false;
    const auto own = juce::String(jack_port_name(portOf(out)));
    for (const auto& t : fed)
        jack_disconnect(clientOf(client), own.toRawUTF8(), t.toRawUTF8());
    fed.clear();
    for (const auto& t : targets)
    {
        if (! connectWithin(clientOf(client), own, t))
            return false;
        fed.add(t);
    }
    return true;
}

// Earlier sources stay connected, and JACK mixes all connections into an input, so listening to a
// second source measures the sum.
bool JackProbe::listen(const juce::String& source)
{
    return client != nullptr && connectWithin(clientOf(client), source, jack_port_name(portOf(in)));
}

// Takes differences of the running totals, so nothing is reset under the audio thread. A steady
// sine of amplitude 0.25 measures about 0.177. Silence gives 0, while -1 means that no period ran
// at all.
double JackProbe::levelOver(int ms)
{
    const double s0 = sum.load();
    const long c0 = count.load();
    juce::Thread::sleep(ms);
    const long frames = count.load() - c0;
    return frames > 0 ? std::sqrt((sum.load() - s0) / static_cast<double>(frames)) : -1.0;
}
} // namespace selvaneamp::test
