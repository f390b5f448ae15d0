/*
 * Describes, in plain C structs, constants and function-pointer tables, the binary contract
 * between a CLAP host and the plug-in. A host starts at clap_plugin_entry, asks it for the
 * factory, and gets clap_plugin objects from that. Either side then reaches optional features by
 * passing an id string to get_extension and casting the result to the matching table. Audio and
 * events travel through clap_process. Member order, widths and constant values are the contract
 * itself, so changing one breaks hosts that were built separately, even where everything here
 * still compiles.
 */
#pragma once

// Our own declarations of the CLAP binary interface (1.2.7), limited to what the
// plug-in layer and its test host use. Layouts are pinned by the static_asserts
// at the end of the file.

#include <cstddef>
#include <cstdint>

// Must stay 32 bits wide: ids sit inside structs whose offsets are asserted below.
typedef uint32_t clap_id;
// All bits set, 4294967295, means "no id". ClapMainLoop stores it when the host refuses a timer.
static constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;
// Both sizes are for char arrays embedded in the info structs, terminator included. Changing one
// shifts the members that follow such an array.
static constexpr uint32_t CLAP_NAME_SIZE = 256;
static constexpr uint32_t CLAP_PATH_SIZE = 1024;

// Aligned to 4 bytes, so a pointer that follows it starts at offset 16, not 12.
typedef struct clap_version
{
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} clap_version_t;

// ClapEntry.cpp reports these three in both the entry and the descriptor.
static constexpr uint32_t CLAP_VERSION_MAJOR = 1;
static constexpr uint32_t CLAP_VERSION_MINOR = 2;
static constexpr uint32_t CLAP_VERSION_REVISION = 7;

// Only the major number decides: 0.9.9 is refused, while 1.0.0 and 2.0.0 pass. The factory applies
// it to the host's version before it creates a plug-in.
inline bool clap_version_is_compatible(clap_version_t v)
{
    return v.major >= 1;
}

// Declared ahead of their members because the factory and the two structs refer to each other
// through pointers. The struct tags below have to match these.
typedef struct clap_host clap_host_t;
typedef struct clap_plugin clap_plugin_t;

// The root object a host looks up in the loaded library. Returning false from init tells the host
// that loading failed.
typedef struct clap_plugin_entry
{
    clap_version_t clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)(void);
    // The type behind the returned pointer depends on the id, so the id and the cast must agree.
    // Null means the id is unknown.
    const void* (*get_factory)(const char* factory_id);
} clap_plugin_entry_t;

static constexpr const char* CLAP_PLUGIN_FACTORY_ID = "clap.plugin-factory";

// Holds pointers, not text, so the strings must outlive each use of the descriptor. The features
// array carries no count and therefore needs a closing null.
typedef struct clap_plugin_descriptor
{
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;
} clap_plugin_descriptor_t;

// Each function takes the factory as its first argument, the C counterpart of "this". The index
// runs from 0 to the count minus 1, and create_plugin returns null when it refuses.
typedef struct clap_plugin_factory
{
    uint32_t (*get_plugin_count)(const struct clap_plugin_factory* factory);
    const clap_plugin_descriptor_t* (*get_plugin_descriptor)(const struct clap_plugin_factory* factory, uint32_t index);
    const clap_plugin_t* (*create_plugin)(const struct clap_plugin_factory* factory, const clap_host_t* host,
                                          const char* plugin_id);
} clap_plugin_factory_t;

// The host's half of the contract. host_data belongs to the host, and the plug-in hands this same
// pointer back in its calls so the host can find its own object.
struct clap_host
{
    clap_version_t clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // May return null for a feature the host lacks, so callers test the result before reading the
    // table.
    const void* (*get_extension)(const struct clap_host* host, const char* extension_id);
    void (*request_restart)(const struct clap_host* host);
    void (*request_process)(const struct clap_host* host);
    // Like the two requests above, this only asks: the host later answers by calling the plug-in's
    // on_main_thread.
    void (*request_callback)(const struct clap_host* host);
};

// ---- events ----

static constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// Bits for the flags field of the event header, combined with OR.
enum : uint32_t
{
    CLAP_EVENT_IS_LIVE = 1 << 0,
    CLAP_EVENT_DONT_RECORD = 1 << 1,
};

// The 16-bit base matches the header's type field. These numbers have this meaning only in the
// core event space, so a reader checks space_id before type.
enum : uint16_t
{
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

// Has to be the first member of each event struct: readers get a header pointer and cast it to the
// full event once space_id and type are known. size counts the whole event in bytes, so unknown
// events can be skipped, and time is a frame offset within the block.
typedef struct clap_event_header
{
    uint32_t size;
    uint32_t time;
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
} clap_event_header_t;

// The four address fields are signed because -1 stands for "any" or "not given".
typedef struct clap_event_note
{
    clap_event_header_t header;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double velocity;
} clap_event_note_t;

// value is in the parameter's own range between min_value and max_value, not normalised to 0..1.
// cookie is the pointer the plug-in gave out in clap_param_info.
typedef struct clap_event_param_value
{
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
} clap_event_param_value_t;

// Serves both the begin and the end of a gesture; only header.type tells them apart.
typedef struct clap_event_param_gesture
{
    clap_event_header_t header;
    clap_id param_id;
} clap_event_param_gesture_t;

// Bits for the transport's own flags field, not for header.flags. The HAS bits say which groups of
// fields carry data, so test them first: tempo means nothing without CLAP_TRANSPORT_HAS_TEMPO.
enum : uint32_t
{
    CLAP_TRANSPORT_HAS_TEMPO = 1 << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1 << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1 << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7,
};

// Fixed-point scale: 4.5 beats is stored as 4.5 * 2147483648 = 9663676416. The cast comes before
// the shift because 1 << 31 does not fit the positive range of a 32-bit int.
static constexpr int64_t CLAP_BEATTIME_FACTOR = int64_t(1) << 31;
static constexpr int64_t CLAP_SECTIME_FACTOR = int64_t(1) << 31;

// Beat and second positions are fixed-point integers to be divided by the factors above, whereas
// tempo and tempo_inc are ordinary doubles.
typedef struct clap_event_transport
{
    clap_event_header_t header;
    uint32_t flags;
    int64_t song_pos_beats;
    int64_t song_pos_seconds;
    double tempo;
    double tempo_inc;
    int64_t loop_start_beats;
    int64_t loop_end_beats;
    int64_t loop_start_seconds;
    int64_t loop_end_seconds;
    int64_t bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
} clap_event_transport_t;

// Holds a short message of up to three bytes by value, so it needs no separate buffer.
typedef struct clap_event_midi
{
    clap_event_header_t header;
    uint16_t port_index;
    uint8_t data[3];
} clap_event_midi_t;

// The list hides its storage behind callbacks: read size, then get each index below it. The
// returned header pointer is borrowed from the list, and ctx belongs to whoever built the list.
typedef struct clap_input_events
{
    void* ctx;
    uint32_t (*size)(const struct clap_input_events* list);
    const clap_event_header_t* (*get)(const struct clap_input_events* list, uint32_t index);
} clap_input_events_t;

// try_push returns false when the event could not be queued, so a caller cannot assume delivery.
typedef struct clap_output_events
{
    void* ctx;
    bool (*try_push)(const struct clap_output_events* list, const clap_event_header_t* event);
} clap_output_events_t;

// ---- processing ----

typedef struct clap_audio_buffer
{
    // Indexed by channel, then by frame. A buffer is passed in 32-bit or 64-bit form, so check
    // which pointer is set before using it.
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    // One bit per channel, lowest first: a value of 3 marks channels 0 and 1 as holding one
    // constant value over the block.
    uint64_t constant_mask;
} clap_audio_buffer_t;

typedef int32_t clap_process_status;
// Zero is the error value, so a result must be compared by name and not tested as if nonzero meant
// failure.
enum : int32_t
{
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

// One block's worth of work. The two port counts size the arrays behind audio_inputs and
// audio_outputs, and each port there has its own channel_count. transport may be null when the
// host has no timeline to report.
typedef struct clap_process
{
    int64_t steady_time;
    uint32_t frames_count;
    const clap_event_transport_t* transport;
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
} clap_process_t;

// One plug-in instance as a table of functions. plugin_data is where the implementation keeps its
// own object, since the functions receive only this struct. init comes first, activate before
// start_processing and process, and the reverse steps come before destroy.
struct clap_plugin
{
    const clap_plugin_descriptor_t* desc;
    void* plugin_data;
    bool (*init)(const struct clap_plugin* plugin);
    void (*destroy)(const struct clap_plugin* plugin);
    bool (*activate)(const struct clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                     uint32_t max_frames_count);
    void (*deactivate)(const struct clap_plugin* plugin);
    bool (*start_processing)(const struct clap_plugin* plugin);
    void (*stop_processing)(const struct clap_plugin* plugin);
    void (*reset)(const struct clap_plugin* plugin);
    clap_process_status (*process)(const struct clap_plugin* plugin, const clap_process_t* process);
    const void* (*get_extension)(const struct clap_plugin* plugin, const char* id);
    void (*on_main_thread)(const struct clap_plugin* plugin);
};

// ---- audio ports ----

static constexpr const char* CLAP_EXT_AUDIO_PORTS = "clap.audio-ports";
// Port types are compared by content, not by pointer, as the two sides hold separate copies of the
// text.
static constexpr const char* CLAP_PORT_MONO = "mono";
static constexpr const char* CLAP_PORT_STEREO = "stereo";

// Bits for the flags field of clap_audio_port_info.
enum : uint32_t
{
    CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

// The caller provides the struct and get fills it in, so the name is an embedded array with no
// ownership to pass on. in_place_pair is CLAP_INVALID_ID when the port has no partner for in-place
// processing.
typedef struct clap_audio_port_info
{
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    clap_id in_place_pair;
} clap_audio_port_info_t;

// Inputs and outputs are numbered separately, so index 0 names a different port depending on
// is_input.
typedef struct clap_plugin_audio_ports
{
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
} clap_plugin_audio_ports_t;

// ---- audio ports configurations ----

static constexpr const char* CLAP_EXT_AUDIO_PORTS_CONFIG = "clap.audio-ports-config";

// Sums up a whole port layout, so a host can choose one without selecting each in turn. The main
// channel count and type go with the has_main flag before them.
typedef struct clap_audio_ports_config
{
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t input_port_count;
    uint32_t output_port_count;
    bool has_main_input;
    uint32_t main_input_channel_count;
    const char* main_input_port_type;
    bool has_main_output;
    uint32_t main_output_channel_count;
    const char* main_output_port_type;
} clap_audio_ports_config_t;

// get takes a position, but select takes the id reported in the config; the two need not be equal.
typedef struct clap_plugin_audio_ports_config
{
    uint32_t (*count)(const clap_plugin_t* plugin);
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, clap_audio_ports_config_t* config);
    bool (*select)(const clap_plugin_t* plugin, clap_id config_id);
} clap_plugin_audio_ports_config_t;

// ---- note ports ----

static constexpr const char* CLAP_EXT_NOTE_PORTS = "clap.note-ports";

// supported_dialects is a mask, for example CLAP plus MIDI = 1 + 2 = 3, while preferred_dialect
// holds a single one of these bits.
enum : uint32_t
{
    CLAP_NOTE_DIALECT_CLAP = 1 << 0,
    CLAP_NOTE_DIALECT_MIDI = 1 << 1,
    CLAP_NOTE_DIALECT_MIDI_MPE = 1 << 2,
    CLAP_NOTE_DIALECT_MIDI2 = 1 << 3,
};

typedef struct clap_note_port_info
{
    clap_id id;
    uint32_t supported_dialects;
    uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
} clap_note_port_info_t;

typedef struct clap_plugin_note_ports
{
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_note_port_info_t* info);
} clap_plugin_note_ports_t;

// ---- parameters ----

static constexpr const char* CLAP_EXT_PARAMS = "clap.params";

// The bit numbers are fixed by the ABI and have gaps, from 5 to 10 and on to 15, so they must not
// be renumbered. A stepped, automatable parameter has 1 + 32 = 33.
enum : uint32_t
{
    CLAP_PARAM_IS_STEPPED = 1 << 0,
    CLAP_PARAM_IS_PERIODIC = 1 << 1,
    CLAP_PARAM_IS_HIDDEN = 1 << 2,
    CLAP_PARAM_IS_READONLY = 1 << 3,
    CLAP_PARAM_IS_BYPASS = 1 << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
    CLAP_PARAM_IS_MODULATABLE = 1 << 10,
    CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
    CLAP_PARAM_IS_ENUM = 1 << 16,
};

// Combined with OR for the host's rescan call: changed values and texts together give 1 + 2 = 3.
enum : uint32_t
{
    CLAP_PARAM_RESCAN_VALUES = 1 << 0,
    CLAP_PARAM_RESCAN_TEXT = 1 << 1,
    CLAP_PARAM_RESCAN_INFO = 1 << 2,
    CLAP_PARAM_RESCAN_ALL = 1 << 3,
};

// id is the lasting key of a parameter, used in events and by the host's automation; the index it
// was fetched with is not.
typedef struct clap_param_info
{
    clap_id id;
    uint32_t flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
} clap_param_info_t;

// Only get_info goes by index; the value and text calls go by param_id. flush exchanges parameter
// events without a process call, so it has to handle the same event list types.
typedef struct clap_plugin_params
{
    uint32_t (*count)(const clap_plugin_t* plugin);
    bool (*get_info)(const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
    bool (*get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    // The text goes into the caller's buffer, and the capacity has to cover the terminator too.
    bool (*value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                          uint32_t out_buffer_capacity);
    bool (*text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                          double* out_value);
    void (*flush)(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
} clap_plugin_params_t;

typedef struct clap_host_params
{
    void (*rescan)(const clap_host_t* host, uint32_t flags);
    void (*clear)(const clap_host_t* host, clap_id param_id, uint32_t flags);
    void (*request_flush)(const clap_host_t* host);
} clap_host_params_t;

// ---- state ----

static constexpr const char* CLAP_EXT_STATE = "clap.state";

// read may deliver less than asked, so callers loop: if 100 bytes are wanted and 60 arrive, 40 are
// still due. Zero means the end and a negative value an error, hence the signed result.
typedef struct clap_istream
{
    void* ctx;
    int64_t (*read)(const struct clap_istream* stream, void* buffer, uint64_t size);
} clap_istream_t;

// write may also accept only part of the data, so the remainder has to be offered again.
typedef struct clap_ostream
{
    void* ctx;
    int64_t (*write)(const struct clap_ostream* stream, const void* buffer, uint64_t size);
} clap_ostream_t;

typedef struct clap_plugin_state
{
    bool (*save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    bool (*load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
} clap_plugin_state_t;

typedef struct clap_host_state
{
    void (*mark_dirty)(const clap_host_t* host);
} clap_host_state_t;

// ---- latency and tail ----

static constexpr const char* CLAP_EXT_LATENCY = "clap.latency";
static constexpr const char* CLAP_EXT_TAIL = "clap.tail";

typedef struct clap_plugin_latency
{
    uint32_t (*get)(const clap_plugin_t* plugin);
} clap_plugin_latency_t;

typedef struct clap_host_latency
{
    void (*changed)(const clap_host_t* host);
} clap_host_latency_t;

typedef struct clap_plugin_tail
{
    uint32_t (*get)(const clap_plugin_t* plugin);
} clap_plugin_tail_t;

typedef struct clap_host_tail
{
    void (*changed)(const clap_host_t* host);
} clap_host_tail_t;

// ---- GUI ----

static constexpr const char* CLAP_EXT_GUI = "clap.gui";
static constexpr const char* CLAP_WINDOW_API_X11 = "x11";
static constexpr const char* CLAP_WINDOW_API_WIN32 = "win32";

// api tells which union member is valid, so compare it before reading the handle, as
// ClapEditorHost::setParent does.
typedef struct clap_window
{
    const char* api;
    union
    {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
} clap_window_t;

// The ratio is a pair of integers, width to height, and counts only when preserve_aspect_ratio is
// set.
typedef struct clap_gui_resize_hints
{
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

// create comes before the calls that need an editor, and destroy ends that stage. adjust_size
// reads and rewrites the two sizes it is given, while set_size takes them by value.
typedef struct clap_plugin_gui
{
    bool (*is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
    bool (*create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin_t* plugin);
    bool (*set_scale)(const clap_plugin_t* plugin, double scale);
    bool (*get_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize)(const clap_plugin_t* plugin);
    bool (*get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    bool (*adjust_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size)(const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    bool (*set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
    bool (*set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
    void (*suggest_title)(const clap_plugin_t* plugin, const char* title);
    bool (*show)(const clap_plugin_t* plugin);
    bool (*hide)(const clap_plugin_t* plugin);
} clap_plugin_gui_t;

// Requests made by the plug-in. ClapEditorHost uses request_resize when the editor changes size by
// itself.
typedef struct clap_host_gui
{
    void (*resize_hints_changed)(const clap_host_t* host);
    bool (*request_resize)(const clap_host_t* host, uint32_t width, uint32_t height);
    bool (*request_show)(const clap_host_t* host);
    bool (*request_hide)(const clap_host_t* host);
    void (*closed)(const clap_host_t* host, bool was_destroyed);
} clap_host_gui_t;

// ---- host support for the main-thread loop ----

static constexpr const char* CLAP_EXT_TIMER_SUPPORT = "clap.timer-support";
static constexpr const char* CLAP_EXT_POSIX_FD_SUPPORT = "clap.posix-fd-support";
static constexpr const char* CLAP_EXT_THREAD_CHECK = "clap.thread-check";

typedef struct clap_plugin_timer_support
{
    void (*on_timer)(const clap_plugin_t* plugin, clap_id timer_id);
} clap_plugin_timer_support_t;

// register_timer writes the new id through timer_id. The same id comes back in on_timer, which
// lets the plug-in tell its timers apart.
typedef struct clap_host_timer_support
{
    bool (*register_timer)(const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);
    bool (*unregister_timer)(const clap_host_t* host, clap_id timer_id);
} clap_host_timer_support_t;

// Serves both as the interest passed to register_fd and as the readiness passed to on_fd.
enum : uint32_t
{
    CLAP_POSIX_FD_READ = 1 << 0,
    CLAP_POSIX_FD_WRITE = 1 << 1,
    CLAP_POSIX_FD_ERROR = 1 << 2,
};

typedef struct clap_plugin_posix_fd_support
{
    void (*on_fd)(const clap_plugin_t* plugin, int fd, uint32_t flags);
} clap_plugin_posix_fd_support_t;

// The descriptor itself identifies a registration, so there is no separate id to keep.
typedef struct clap_host_posix_fd_support
{
    bool (*register_fd)(const clap_host_t* host, int fd, uint32_t flags);
    bool (*modify_fd)(const clap_host_t* host, int fd, uint32_t flags);
    bool (*unregister_fd)(const clap_host_t* host, int fd);
} clap_host_posix_fd_support_t;

typedef struct clap_host_thread_check
{
    bool (*is_main_thread)(const clap_host_t* host);
    bool (*is_audio_thread)(const clap_host_t* host);
} clap_host_thread_check_t;

// A misordered member shows up here at compile time (64-bit layout).
static_assert(sizeof(void*) == 8, "layouts below are for 64-bit targets");
static_assert(sizeof(clap_version_t) == 12);
// The 12-byte version is padded to 16, and two pointers later get_factory lands at 32.
static_assert(sizeof(clap_plugin_entry_t) == 40 && offsetof(clap_plugin_entry_t, get_factory) == 32);
static_assert(sizeof(clap_plugin_factory_t) == 24);
static_assert(sizeof(clap_plugin_descriptor_t) == 88 && offsetof(clap_plugin_descriptor_t, id) == 16 &&
              offsetof(clap_plugin_descriptor_t, features) == 80);
static_assert(sizeof(clap_plugin_t) == 96 && offsetof(clap_plugin_t, on_main_thread) == 88);
static_assert(sizeof(clap_host_t) == 88 && offsetof(clap_host_t, get_extension) == 56 &&
              offsetof(clap_host_t, request_callback) == 80);
// frames_count ends at 12, so the transport pointer moves to 16. The two counts share the eight
// bytes from 40 to 48.
static_assert(sizeof(clap_process_t) == 64 && offsetof(clap_process_t, audio_inputs_count) == 40 &&
              offsetof(clap_process_t, out_events) == 56);
static_assert(sizeof(clap_audio_buffer_t) == 32 && offsetof(clap_audio_buffer_t, constant_mask) == 24);
static_assert(sizeof(clap_event_header_t) == 16 && offsetof(clap_event_header_t, type) == 10);
static_assert(sizeof(clap_event_note_t) == 40 && offsetof(clap_event_note_t, velocity) == 32);
// param_id ends at 20 and cookie is pushed to 24; key ends at 42 and value is pushed to 48.
static_assert(sizeof(clap_event_param_value_t) == 56 && offsetof(clap_event_param_value_t, cookie) == 24 &&
              offsetof(clap_event_param_value_t, key) == 40 && offsetof(clap_event_param_value_t, value) == 48);
static_assert(sizeof(clap_event_param_gesture_t) == 20);
// flags ends at 20, so the 64-bit positions begin at 24. The last eight bytes hold bar_number and
// the two 16-bit signature fields.
static_assert(sizeof(clap_event_transport_t) == 104 && offsetof(clap_event_transport_t, bar_number) == 96 &&
              offsetof(clap_event_transport_t, tsig_denom) == 102);
// data ends at 21, and the header's 4-byte alignment rounds the struct up to 24.
static_assert(sizeof(clap_event_midi_t) == 24 && offsetof(clap_event_midi_t, data) == 18);
static_assert(sizeof(clap_input_events_t) == 24 && sizeof(clap_output_events_t) == 16);
// 4 bytes of id plus 256 of name put flags at 260. channel_count ends at 268, and the pointer
// after it needs 272.
static_assert(sizeof(clap_audio_port_info_t) == 288 && offsetof(clap_audio_port_info_t, flags) == 260 &&
              offsetof(clap_audio_port_info_t, port_type) == 272 &&
              offsetof(clap_audio_port_info_t, in_place_pair) == 280);
// Each bool takes one byte and three of padding before the 32-bit count. The first count ends at
// 276, so its pointer waits until 280; the second ends at 296 and leaves no gap.
static_assert(sizeof(clap_audio_ports_config_t) == 304 &&
              offsetof(clap_audio_ports_config_t, input_port_count) == 260 &&
              offsetof(clap_audio_ports_config_t, has_main_input) == 268 &&
              offsetof(clap_audio_ports_config_t, main_input_port_type) == 280 &&
              offsetof(clap_audio_ports_config_t, main_output_channel_count) == 292 &&
              offsetof(clap_audio_ports_config_t, main_output_port_type) == 296);
static_assert(sizeof(clap_plugin_audio_ports_config_t) == 24);
// No member needs more than 4-byte alignment, so 12 + 256 = 268 stands without tail padding.
static_assert(sizeof(clap_note_port_info_t) == 268 && offsetof(clap_note_port_info_t, name) == 12);
// 16 + 256 + 1024 = 1296, already a multiple of 8, so the three doubles follow directly and end at
// 1320.
static_assert(sizeof(clap_param_info_t) == 1320 && offsetof(clap_param_info_t, name) == 16 &&
              offsetof(clap_param_info_t, module) == 272 && offsetof(clap_param_info_t, min_value) == 1296 &&
              offsetof(clap_param_info_t, default_value) == 1312);
static_assert(sizeof(clap_plugin_params_t) == 48 && sizeof(clap_host_params_t) == 24);
static_assert(sizeof(clap_istream_t) == 16 && sizeof(clap_ostream_t) == 16 && sizeof(clap_plugin_state_t) == 16);
// The pointers keep the union at eight bytes even where unsigned long has only four.
static_assert(sizeof(clap_window_t) == 16 && offsetof(clap_window_t, x11) == 8);
static_assert(sizeof(clap_gui_resize_hints_t) == 12 && offsetof(clap_gui_resize_hints_t, aspect_ratio_width) == 4);
// Fifteen function pointers; hide is the last, at 14 * 8 = 112.
static_assert(sizeof(clap_plugin_gui_t) == 120 && offsetof(clap_plugin_gui_t, hide) == 112);
static_assert(sizeof(clap_host_gui_t) == 40);
static_assert(sizeof(clap_host_timer_support_t) == 16 && sizeof(clap_host_posix_fd_support_t) == 24);
