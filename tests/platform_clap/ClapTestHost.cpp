/*
 * Plays the host's part of the CLAP ABI inside a test process and records what the plug-in asks of
 * it. The tables of host functions are plain lambdas that reach their TestHost through host_data,
 * count the call and keep its arguments for the test to read. ClapInstance takes a plug-in from a
 * loaded module through creation, init, activation, processing and destruction in the order CLAP
 * demands. Requests that need a main loop are left in the host until pumpOnce delivers them, so a
 * test has to pump for callbacks, watched descriptors and timers to run. The event lists and
 * streams use the same pattern, with ctx pointing back at the object that owns the data.
 */
#include "ClapTestHost.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <stdexcept>
#include <thread>

// Last: Xlib's macros (None, Bool, Status) clash with C++ headers.
#include <X11/Xlib.h>

namespace selvaneamp::test
{
namespace
{
// Works because the TestHost constructor stores its own address in host_data; TestHost is not
// copyable, so that address stays right for the object's life.
TestHost& hostOf(const clap_host_t* host)
{
    return *static_cast<TestHost*>(host->host_data);
}

// The host object of a call that is allowed on the main thread only.
TestHost& onMain(const clap_host_t* host)
{
    // The main thread is the one that constructed the TestHost. A call from another thread is
    // counted and still carried out, so the test decides whether wrongThreadCalls matters; the
    // counter is atomic because the offending call comes from elsewhere.
    auto& self = hostOf(host);
    if (std::this_thread::get_id() != self.mainThread)
        ++self.wrongThreadCalls;
    return self;
}

const clap_host_params_t hostParams{
    [](const clap_host_t* h, uint32_t flags)
    {
        ++onMain(h).rescans;
        // Flags of successive rescans are or-ed together: flags 1 and then 4 leave 5, with rescans
        // at 2.
        hostOf(h).rescanFlags |= flags;
    },
    [](const clap_host_t*, clap_id, uint32_t) {},
    [](const clap_host_t* h) { ++onMain(h).flushRequests; },
};
const clap_host_latency_t hostLatency{[](const clap_host_t* h) { ++onMain(h).latencyChanges; }};
// Goes through hostOf without the thread check, since CLAP has the plug-in report tail changes
// from the audio thread.
const clap_host_tail_t hostTail{[](const clap_host_t* h) { ++hostOf(h).tailChanges; }};
const clap_host_state_t hostState{[](const clap_host_t* h) { ++onMain(h).dirtyMarks; }};
// Resize requests are accepted and remembered, but no size is sent back to the plug-in from here.
// Requests to show or hide the window are refused, and the other two notifications are ignored.
const clap_host_gui_t hostGui{
    [](const clap_host_t*) {},
    [](const clap_host_t* h, uint32_t width, uint32_t height)
    {
        auto& self = onMain(h);
        ++self.resizeRequests;
        self.lastRequestedWidth = width;
        self.lastRequestedHeight = height;
        return true;
    },
    [](const clap_host_t*) { return false; },
    [](const clap_host_t*) { return false; },
    [](const clap_host_t*, bool) {},
};
// The requested period is ignored: pumpOnce fires each registered timer once per pass, however
// little time has gone by.
const clap_host_timer_support_t hostTimers{
    [](const clap_host_t* h, uint32_t, clap_id* id)
    {
        auto& self = onMain(h);
        *id = self.nextTimerId++;
        // Ids count up from 7 and are not reused after a timer is removed, so a stale id cannot
        // match a newer timer.
        self.timers.push_back(*id);
        return true;
    },
    [](const clap_host_t* h, clap_id id)
    {
        auto& timers = onMain(h).timers;
        auto it = std::find(timers.begin(), timers.end(), id);
        // An id that is not registered, or was already removed, is reported as a failure and the
        // list stays as it was.
        if (it == timers.end())
            return false;
        timers.erase(it);
        return true;
    },
};
// Descriptors are watched for reading whatever flags the plug-in passes, and a change of flags is
// accepted without being stored.
const clap_host_posix_fd_support_t hostFds{
    [](const clap_host_t* h, int fd, uint32_t)
    {
        auto& fds = onMain(h).fds;
        // A second registration of the same descriptor is refused, so the list holds it once and
        // pumpOnce reports it once per pass.
        if (std::find(fds.begin(), fds.end(), fd) != fds.end())
            return false;
        fds.push_back(fd);
        return true;
    },
    [](const clap_host_t*, int, uint32_t) { return true; },
    [](const clap_host_t* h, int fd)
    {
        auto& fds = onMain(h).fds;
        auto it = std::find(fds.begin(), fds.end(), fd);
        if (it == fds.end())
            return false;
        fds.erase(it);
        return true;
    },
};
} // namespace

const ClapModule& ClapModule::load(const std::string& path)
{
    // References handed out stay valid when further modules are added, because std::map does not
    // move its nodes.
    static std::map<std::string, ClapModule> modules;
    if (auto it = modules.find(path); it != modules.end())
        return it->second;
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a test, and
    // RTLD_LOCAL keeps the plug-in's symbols from satisfying lookups of libraries loaded later.
    // The handle is not closed, so entry and factory stay usable.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
    ClapModule module;
    module.entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
    // CLAP allows get_factory only after init has succeeded. A missing entry or a failed init
    // leaves factory null, which ClapInstance checks before creating anything.
    if (module.entry != nullptr && module.entry->init(path.c_str()))
        module.factory = static_cast<const clap_plugin_factory_t*>(module.entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    // The result is cached even when factory is null, so a failed init is not tried again for that
    // path. A failed dlopen throws earlier and caches nothing.
    return modules[path] = module;
}

InputEvents::InputEvents()
{
    // The callbacks find the storage through this pointer, so the list belongs to this object at
    // this address and must not outlive it.
    events.ctx = this;
    events.size = [](const clap_input_events_t* l)
    { return static_cast<uint32_t>(static_cast<const InputEvents*>(l->ctx)->storage.size()); };
    events.get = [](const clap_input_events_t* l, uint32_t index) -> const clap_event_header_t*
    {
        const auto& storage = static_cast<const InputEvents*>(l->ctx)->storage;
        // Every CLAP event struct begins with the header, so the header's address stands for the
        // whole event and the plug-in casts it by type. An index past the end gives null.
        return index < storage.size() ? &storage[index].header : nullptr;
    };
}

// Events are appended as they come and not sorted by time; CLAP expects them in time order, so
// callers add them that way.
void InputEvents::addParamValue(clap_id id, double value, uint32_t time, void* cookie, uint16_t spaceId)
{
    AnyClapEvent event{};
    // The size is that of the parameter event and not of the larger union, as a plug-in may check
    // it before casting.
    event.value.header = {sizeof(clap_event_param_value_t), time, spaceId, CLAP_EVENT_PARAM_VALUE, 0};
    event.value.param_id = id;
    event.value.cookie = cookie;
    // In CLAP -1 is the wildcard for note, port, channel and key: the value applies to the
    // parameter as a whole, not to a single voice.
    event.value.note_id = -1;
    event.value.port_index = -1;
    event.value.channel = -1;
    event.value.key = -1;
    event.value.value = value;
    storage.push_back(event);
}

void InputEvents::clear()
{
    storage.clear();
}

OutputEvents::OutputEvents()
{
    received.reserve(1024); // pushing must not allocate while the plug-in's allocations are counted
    events.ctx = this;
    events.try_push = [](const clap_output_events_t* l, const clap_event_header_t* event)
    {
        auto& self = *static_cast<OutputEvents*>(l->ctx);
        // Once the reserved room is used up the push is refused, because growing the vector would
        // allocate inside the plug-in's call.
        if (self.received.size() == self.received.capacity())
            return false;
        AnyClapEvent copy{};
        // Copies no more than the union can hold. A shorter event leaves the rest zero, and a
        // longer one is cut while its header still gives the full size.
        std::memcpy(&copy, event, std::min<size_t>(event->size, sizeof(copy)));
        self.received.push_back(copy);
        return true;
    };
}

TestHost::TestHost(bool offerLoop) : offerLoopSupport(offerLoop)
{
    // Room for 16 registrations of each kind before the vectors have to allocate.
    timers.reserve(16);
    fds.reserve(16);
    clapHost.clap_version = {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION};
    clapHost.host_data = this;
    clapHost.name = "test host";
    clapHost.vendor = "tests";
    clapHost.url = "";
    clapHost.version = "1.0.0";
    clapHost.get_extension = [](const clap_host_t* h, const char* id) -> const void*
    {
        auto& self = hostOf(h);
        ++self.getExtensionCalls;
        // Ids are compared by content because the plug-in's library has its own copies of the
        // strings at other addresses.
        const auto is = [id](const char* name) { return std::strcmp(id, name) == 0; };
        if (is(CLAP_EXT_PARAMS))
            return &hostParams;
        if (is(CLAP_EXT_LATENCY))
            return &hostLatency;
        if (is(CLAP_EXT_TAIL))
            return &hostTail;
        if (is(CLAP_EXT_STATE))
            return &hostState;
        if (is(CLAP_EXT_GUI))
            return &hostGui;
        // Without loop support the timer and descriptor extensions look absent, as in a host that
        // offers neither.
        if (self.offerLoopSupport && is(CLAP_EXT_TIMER_SUPPORT))
            return &hostTimers;
        if (self.offerLoopSupport && is(CLAP_EXT_POSIX_FD_SUPPORT))
            return &hostFds;
        return nullptr;
    };
    clapHost.request_restart = [](const clap_host_t* h) { ++hostOf(h).restartRequests; };
    clapHost.request_process = [](const clap_host_t*) {};
    // May come from any thread, hence the atomic counter; the call itself waits for the next
    // pumpOnce.
    clapHost.request_callback = [](const clap_host_t* h) { ++hostOf(h).callbackRequests; };
}

void TestHost::pumpOnce(const clap_plugin_t* plugin)
{
    // Taking the count and zeroing it in one step folds several requests into one on_main_thread
    // call: three requests give one call. A request made during that call is kept for the next
    // pass.
    if (callbackRequests.exchange(0) > 0)
    {
        plugin->on_main_thread(plugin);
    }
    if (auto* fdSupport = static_cast<const clap_plugin_posix_fd_support_t*>(
            plugin->get_extension(plugin, CLAP_EXT_POSIX_FD_SUPPORT)))
    {
        // The descriptors are copied first, because on_fd may register or unregister some and
        // change the list being walked.
        std::vector<pollfd> polled;
        for (int fd : fds)
            polled.push_back({fd, POLLIN, 0});
        // A timeout of 0 makes this a glance that does not block. Hang-ups and errors also set
        // revents and are passed on as readable.
        if (! polled.empty() && poll(polled.data(), polled.size(), 0) > 0)
            for (const auto& p : polled)
                if (p.revents != 0)
                    fdSupport->on_fd(plugin, p.fd, CLAP_POSIX_FD_READ);
    }
    // Walks a copy of the ids too, since on_timer may add or remove timers.
    if (auto* timerSupport =
            static_cast<const clap_plugin_timer_support_t*>(plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT)))
        for (clap_id id : std::vector<clap_id>(timers))
            timerSupport->on_timer(plugin, id);
}

MemoryOutStream::MemoryOutStream(uint64_t chunkIn) : chunk(chunkIn)
{
    stream.ctx = this;
    stream.write = [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t
    {
        auto& self = *static_cast<MemoryOutStream*>(s->ctx);
        // A write may take less than was offered, and the return value says how much. With a chunk
        // of 4, ten bytes go in as 4, 4 and 2, which tests that the plug-in loops over short
        // writes.
        const auto n = std::min(size, self.chunk);
        const auto* p = static_cast<const uint8_t*>(buffer);
        self.bytes.insert(self.bytes.end(), p, p + n);
        return static_cast<int64_t>(n);
    };
}

MemoryInStream::MemoryInStream(std::vector<uint8_t> bytesIn, uint64_t chunkIn, bool failingIn)
    : bytes(std::move(bytesIn)), chunk(chunkIn), failing(failingIn)
{
    stream.ctx = this;
    stream.read = [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t
    {
        auto& self = *static_cast<MemoryInStream*>(s->ctx);
        if (self.failing)
            return -1;
        // The smallest of the request, the chunk and what is left. Ten bytes with a chunk of 4
        // come out as 4, 4, 2 and then 0, which in CLAP marks the end of the stream; position does
        // not pass the size, so the subtraction cannot wrap.
        const auto n = std::min<uint64_t>({size, self.chunk, self.bytes.size() - self.position});
        std::memcpy(buffer, self.bytes.data() + self.position, n);
        self.position += n;
        return static_cast<int64_t>(n);
    };
}

ClapInstance::ClapInstance(const ClapModule& module, TestHost& host, const char* pluginId)
{
    // Lets process run with up to 8 channels each way without allocating its pointer lists.
    inPointers.reserve(8);
    outPointers.reserve(8);
    if (module.factory == nullptr)
        return;
    plugin = module.factory->create_plugin(module.factory, host.host(), pluginId);
    if (plugin == nullptr)
        return;
    // Extensions are looked up after a successful init. After a failed one params and state stay
    // null, but plugin is set, so the destructor still destroys it.
    initialised = plugin->init(plugin);
    if (initialised)
    {
        params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        state = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
    }
}

ClapInstance::~ClapInstance()
{
    if (plugin == nullptr)
        return;
    deactivate();
    plugin->destroy(plugin);
}

// If start_processing fails this returns false while the plug-in remains activated; deactivate, or
// the destructor, then undoes the activation.
bool ClapInstance::activate(double sampleRate, uint32_t maxFrames)
{
    active = plugin->activate(plugin, sampleRate, 1, maxFrames);
    if (active)
        processing = plugin->start_processing(plugin);
    return active && processing;
}

void ClapInstance::deactivate()
{
    // Processing must stop before deactivation. The two flags let this run after a partial
    // activation or a second time, when it does nothing.
    if (processing)
        plugin->stop_processing(plugin);
    processing = false;
    if (active)
        plugin->deactivate(plugin);
    active = false;
}

clap_process_status ClapInstance::process(const std::vector<std::vector<float>>& in,
                                          std::vector<std::vector<float>>& out, const InputEvents& events,
                                          OutputEvents& outEvents)
{
    inPointers.clear();
    outPointers.clear();
    // The CLAP buffer type has no const, hence the cast; the plug-in is expected only to read its
    // inputs.
    for (const auto& channel : in)
        inPointers.push_back(const_cast<float*>(channel.data()));
    for (auto& channel : out)
        outPointers.push_back(channel.data());
    clap_audio_buffer_t input{inPointers.data(), nullptr, static_cast<uint32_t>(in.size()), 0, 0};
    clap_audio_buffer_t output{outPointers.data(), nullptr, static_cast<uint32_t>(out.size()), 0, 0};
    clap_process_t data{};
    data.steady_time = steadyTime;
    // The first output channel sets the block length, so each other channel must hold at least as
    // many samples. Without outputs the block has 0 frames. The transport stays null, which CLAP
    // reads as a free-running host.
    data.frames_count = static_cast<uint32_t>(out.empty() ? 0 : out[0].size());
    data.audio_inputs = &input;
    data.audio_outputs = &output;
    data.audio_inputs_count = 1;
    data.audio_outputs_count = 1;
    data.in_events = events.list();
    data.out_events = outEvents.list();
    // Two blocks of 256 frames thus carry steady times 0 and 256.
    steadyTime += data.frames_count;
    return plugin->process(plugin, &data);
}

double ClapInstance::value(clap_id id) const
{
    double v = -1.0;
    // The result tells two faults apart: -12345 means the plug-in refused the id, while -1 can
    // mean it reported success without writing a value.
    if (! params->get_value(plugin, id, &v))
        return -12345.0;
    return v;
}

clap_param_info_t ClapInstance::info(uint32_t index) const
{
    clap_param_info_t result{};
    params->get_info(plugin, index, &result);
    return result;
}

int ClapInstance::indexNamed(const char* name) const
{
    for (uint32_t i = 0; i < params->count(plugin); ++i)
        if (std::strcmp(info(i).name, name) == 0)
            return static_cast<int>(i);
    return -1;
}

std::vector<uint8_t> ClapInstance::saveState() const
{
    MemoryOutStream out;
    // A failed save gives an empty vector, the same as a save that wrote nothing.
    if (! state->save(plugin, &out.stream))
        return {};
    return out.bytes;
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
} // namespace selvaneamp::test

namespace selvaneamp::test
{
namespace
{
unsigned int childWindowCount(Display* display, Window window)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // A failed query counts as no children. The list Xlib allocates must be freed, and it is null
    // when the window has none.
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
        return 0;
    if (children != nullptr)
        XFree(children);
    return count;
}
} // namespace

// Each step that fails ends the constructor early; created, parent and display record how far it
// got, so that the destructor undoes just that much.
EmbeddedEditor::EmbeddedEditor(ClapInstance& instanceIn, TestHost& host) : instance(instanceIn)
{
    gui = instance.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    // The handler is set for the whole process and stays in place after this object is gone.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    auto* x = XOpenDisplay(nullptr);
    display = x;
    uint32_t width = 0;
    uint32_t height = 0;
    if (gui == nullptr || x == nullptr || ! gui->create(instance.plugin, CLAP_WINDOW_API_X11, false))
        return;
    created = true;
    if (! gui->get_size(instance.plugin, &width, &height))
        return;
    parent = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, width, height, 0, 0, 0);
    XMapWindow(x, parent);
    // Waits until the server has created the window, because the plug-in may use its id over a
    // connection of its own.
    XSync(x, False);
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    // The child window shows up only once the plug-in's events have been handled, so the host loop
    // is run until it does or the default two seconds are over.
    if (gui->set_parent(instance.plugin, &window) && gui->show(instance.plugin))
        appeared = host.pumpUntil(instance.plugin, [&] { return childWindowCount(x, parent) > 0; });
}

EmbeddedEditor::~EmbeddedEditor()
{
    // The editor goes before the window it sits in, and the display connection closes last.
    if (created)
        gui->destroy(instance.plugin);
    auto* x = static_cast<Display*>(display);
    if (x == nullptr)
        return;
    if (parent != 0)
        XDestroyWindow(x, parent);
    XCloseDisplay(x);
}

bool EmbeddedEditor::size(uint32_t& width, uint32_t& height) const
{
    return created && gui->get_size(instance.plugin, &width, &height);
}

void expectEditorEmbeds(ClapInstance& instance, TestHost& host)
{
    const auto* gui = instance.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
    // Hosts keep an X error handler of their own; without a window manager some atoms
    // JUCE asks about do not exist, which Xlib's default handler would turn into an exit.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto fdsBefore = host.fds.size();

    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui->get_preferred_api(instance.plugin, &api, &floating));
    EXPECT_STREQ(api, CLAP_WINDOW_API_X11);
    EXPECT_FALSE(floating);
    ASSERT_TRUE(gui->create(instance.plugin, CLAP_WINDOW_API_X11, false));
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_TRUE(gui->get_size(instance.plugin, &width, &height));
    EXPECT_GT(width, 0u);
    EXPECT_GT(height, 0u);

    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    ASSERT_TRUE(gui->set_parent(instance.plugin, &window));
    EXPECT_TRUE(gui->show(instance.plugin));
    EXPECT_TRUE(host.pumpUntil(instance.plugin, [&] { return childWindowCount(display, parent) > 0; }))
        << "the editor's window never appeared inside the host window";
    // Needs a host made with loop support: without it the descriptor extension is not offered, the
    // list does not grow and this fails.
    EXPECT_GT(host.fds.size(), fdsBefore) << "the X connection is watched by the host too";

    EXPECT_TRUE(gui->hide(instance.plugin));
    gui->destroy(instance.plugin);
    // Checked while the parent still exists, since destroying the parent would take a leftover
    // child with it and hide the mistake.
    EXPECT_TRUE(host.pumpUntil(instance.plugin, [&] { return childWindowCount(display, parent) == 0; }))
        << "the editor's window stayed after destroy";
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}
} // namespace selvaneamp::test
