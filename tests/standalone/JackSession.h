#pragma once

#include <atomic>
#include <juce_core/juce_core.h>
#include <memory>

namespace selvaneamp::test
{
class ChildProgram;

// A JACK server on the dummy backend under a name of its own, which this process and the
// programs it starts talk to (JACK_DEFAULT_SERVER). Stopped when the object goes.
class JackServer
{
public:
    JackServer(int captureChannels, int playbackChannels, int rate = 48000, int period = 256);
    ~JackServer();
    bool isRunning() const { return running; }
    const juce::String& getName() const { return name; }

private:
    std::unique_ptr<ChildProgram> server;
    juce::String name;
    bool running = false;
};

// A JACK client that plays a sine into one port and measures the level coming back from another.
class JackProbe
{
public:
    explicit JackProbe(float amplitude = 0.25f, float hz = 220.0f);
    ~JackProbe();
    bool isOpen() const { return client != nullptr; }
    bool waitForPort(const juce::String& port, int timeoutMs);
    bool waitForConnection(const juce::String& from, const juce::String& to, int timeoutMs);
    // Plays into these inputs of another client (all others are let go).
    bool feed(const juce::StringArray& targets);
    bool listen(const juce::String& source);
    // RMS of what came back over the next ms milliseconds.
    double levelOver(int ms);

private:
    static int process(unsigned int frames, void* self);

    void* client = nullptr;
    void* out = nullptr;
    void* in = nullptr;
    juce::StringArray fed;
    float amplitude, step;
    double phase = 0.0;
    std::atomic<double> sum{0.0};
    std::atomic<long> count{0};
};
} // namespace selvaneamp::test
