#pragma once

// A small CLAP host for tests: loads a .clap with dlopen and offers the host side of
// the ABI (params, latency, tail, state, gui, timer and fd support), counting calls.

#include "platform/clap/ClapAbi.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace selvaneamp::test
{
struct ClapModule
{
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;

    // Loaded once per path and kept for the life of the test program.
    static const ClapModule& load(const std::string& path);
};

union AnyClapEvent
{
    clap_event_header_t header;
    clap_event_param_value_t value;
    clap_event_param_gesture_t gesture;
    clap_event_transport_t transport;
    clap_event_midi_t midi;
    clap_event_note_t note;
};

class InputEvents
{
public:
    InputEvents();
    void addParamValue(clap_id id, double value, uint32_t time = 0, void* cookie = nullptr, uint16_t spaceId = 0);
    void clear();
    const clap_input_events_t* list() const { return &events; }

private:
    std::deque<AnyClapEvent> storage;
    clap_input_events_t events{};
};

class OutputEvents
{
public:
    OutputEvents();
    std::vector<AnyClapEvent> received;
    const clap_output_events_t* list() const { return &events; }

private:
    clap_output_events_t events{};
};

class TestHost
{
public:
    explicit TestHost(bool offerLoopSupport = true);
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    const clap_host_t* host() const { return &clapHost; }

    // Runs the plug-in's timers (what a host's main loop does) until done() or the time is up.
    template <typename Done> bool pumpUntil(const clap_plugin_t* plugin, Done done, int timeoutMs = 2000);
    void pumpOnce(const clap_plugin_t* plugin);

    clap_host_t clapHost{};
    bool offerLoopSupport;
    // Calls of main-thread-only host functions made from another thread.
    std::atomic<int> wrongThreadCalls{0};
    std::thread::id mainThread = std::this_thread::get_id();
    int getExtensionCalls = 0;
    std::atomic<int> restartRequests{0};
    std::atomic<int> callbackRequests{0};
    int flushRequests = 0;
    int rescans = 0;
    uint32_t rescanFlags = 0;
    int latencyChanges = 0;
    int tailChanges = 0;
    int dirtyMarks = 0;
    int resizeRequests = 0;
    uint32_t lastRequestedWidth = 0, lastRequestedHeight = 0;
    std::vector<int> fds;
    std::vector<clap_id> timers;
    clap_id nextTimerId = 7;
};

// Streams over a byte vector that move at most `chunk` bytes per call.
struct MemoryOutStream
{
    explicit MemoryOutStream(uint64_t chunk = UINT64_MAX);
    std::vector<uint8_t> bytes;
    uint64_t chunk;
    clap_ostream_t stream{};
};

struct MemoryInStream
{
    explicit MemoryInStream(std::vector<uint8_t> bytes, uint64_t chunk = UINT64_MAX, bool failing = false);
    std::vector<uint8_t> bytes;
    uint64_t chunk;
    bool failing;
    size_t position = 0;
    clap_istream_t stream{};
};

void sleepMs(int ms);

// One created and initialised plug-in instance with the extensions a host looks up.
class ClapInstance
{
public:
    ClapInstance(const ClapModule& module, TestHost& host, const char* pluginId);
    ~ClapInstance();
    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    template <typename T> const T* extension(const char* id) const
    {
        return static_cast<const T*>(plugin->get_extension(plugin, id));
    }

    bool activate(double sampleRate, uint32_t maxFrames);
    void deactivate();

    // Processes one block with `channels` inputs and outputs (out-of-place).
    clap_process_status process(const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out,
                                const InputEvents& events, OutputEvents& outEvents);

    double value(clap_id id) const;
    clap_param_info_t info(uint32_t index) const;
    // Index of the parameter whose name is `name`, or -1.
    int indexNamed(const char* name) const;
    std::vector<uint8_t> saveState() const;

    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    bool initialised = false;

private:
    bool active = false;
    bool processing = false;
    int64_t steadyTime = 0;
    std::vector<float*> inPointers;
    std::vector<float*> outPointers;
};

template <typename Done> bool TestHost::pumpUntil(const clap_plugin_t* plugin, Done done, int timeoutMs)
{
    for (int waited = 0; waited <= timeoutMs; waited += 5)
    {
        pumpOnce(plugin);
        if (done())
            return true;
        sleepMs(5);
    }
    return false;
}
// The plug-in's editor created, embedded in an X window of the host's and shown; destroyed with it.
class EmbeddedEditor
{
public:
    EmbeddedEditor(ClapInstance& instance, TestHost& host);
    ~EmbeddedEditor();
    EmbeddedEditor(const EmbeddedEditor&) = delete;
    EmbeddedEditor& operator=(const EmbeddedEditor&) = delete;

    // The editor's window appeared inside the host's.
    bool shown() const { return appeared; }
    // The editor's size as the plug-in gives it.
    bool size(uint32_t& width, uint32_t& height) const;

private:
    ClapInstance& instance;
    const clap_plugin_gui_t* gui = nullptr;
    void* display = nullptr;
    unsigned long parent = 0;
    bool created = false, appeared = false;
};

// Creates the editor, embeds it in a real X window, shows, hides and destroys it,
// checking with gtest that the editor's window appears inside the host's and goes away.
void expectEditorEmbeds(ClapInstance& instance, TestHost& host);
} // namespace selvaneamp::test
