#pragma once

#include "platform/clap/ClapAbi.h"
#include "platform/clap/ClapEditorHost.h"
#include "platform/clap/ClapMainLoop.h"
#include "platform/clap/ClapParameters.h"

#include <array>
#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <optional>
#include <thread>

namespace selvaneamp::clap
{
// One plug-in instance: a juce::AudioProcessor from createPluginFilter() behind the
// clap_plugin_t the host drives. create() only allocates this object; JUCE and the
// processor come up in init() on the host's main thread.
class ClapPlugin : private juce::AudioProcessorListener, private juce::AudioProcessorParameter::Listener
{
public:
    using ProcessorFactory = juce::AudioProcessor* (*)();

    // The descriptor must outlive the instance.
    static const clap_plugin_t* create(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor,
                                       ProcessorFactory createProcessor);

private:
    ClapPlugin(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor, ProcessorFactory createProcessor);
    ~ClapPlugin() override;

    static ClapPlugin& of(const clap_plugin_t* plugin) { return *static_cast<ClapPlugin*>(plugin->plugin_data); }

    // lifecycle
    bool init();
    bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset();
    clap_process_status process(const clap_process_t& process);
    const void* extension(const char* extensionId) const;
    void onMainThread();

    // audio ports and note ports
    uint32_t audioPortCount(bool isInput) const;
    bool audioPortInfo(uint32_t index, bool isInput, clap_audio_port_info_t& info) const;
    // The main-bus layouts a host may choose between while inactive: "Stereo" (id 0), "Mono" (id 1),
    // as far as the processor takes them.
    uint32_t audioPortsConfigCount() const;
    bool audioPortsConfig(uint32_t index, clap_audio_ports_config_t& config) const;
    bool selectAudioPortsConfig(clap_id id);
    juce::AudioProcessor::BusesLayout mainLayout(const juce::AudioChannelSet& set) const;
    uint32_t notePortCount(bool isInput) const;
    bool notePortInfo(uint32_t index, bool isInput, clap_note_port_info_t& info) const;

    // parameters
    bool parameterValue(clap_id id, double& value) const;
    void flush(const clap_input_events_t* in, const clap_output_events_t* out);
    void applyParameterEvent(const clap_event_header_t& header, bool onAudioThread);

    // state, latency, tail
    bool saveState(const clap_ostream_t& stream);
    bool loadState(const clap_istream_t& stream);
    uint32_t tailSamples(double seconds) const;

    // processing helpers (audio thread)
    void renderSegment(uint32_t start, uint32_t length);
    void addMidiEvent(const clap_event_header_t& header, uint32_t offsetInSegment);
    void updateTransport(const clap_event_transport_t* transport);

    // juce listeners
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override;
    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int parameterIndex, bool gestureIsStarting) override;
    void queueOutgoing(uint16_t type, int parameterIndex, float normalised);
    bool suppressingOutgoing() const;
    void requestMainThread();

    class PlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override { return position; }
        juce::Optional<PositionInfo> position;
    };

    clap_plugin_t plugin{};
    const clap_host_t* host;
    ProcessorFactory createProcessor;
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_latency_t* hostLatency = nullptr;
    const clap_host_tail_t* hostTail = nullptr;
    const clap_host_state_t* hostState = nullptr;

    // Declared first so JUCE goes down last, after everything built on it.
    std::optional<juce::ScopedJuceInitialiser_GUI> juceLibrary;
    std::unique_ptr<ClapMainLoop> mainLoop;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<ClapEditorHost> editorHost;
    ClapParameters parameters;
    OutgoingParameterEvents outgoing;
    bool initialised = false;

    std::atomic<bool> active{false};
    std::atomic<bool> processing{false};
    double sampleRate = 48000.0;
    uint32_t maxFrames = 0;
    std::atomic<uint32_t> reportedLatency{0}; // read by latency listeners on any thread
    std::atomic<uint32_t> tail{0};

    // Set while host changes or a state are being applied, so they are not echoed.
    std::atomic<bool> applyingHostChange{false};    // on the main thread
    std::atomic<bool> applyingOnAudioThread{false}; // on the audio thread, named below
    std::atomic<std::thread::id> audioThread{};

    // Work marshalled to the main thread.
    std::atomic<bool> flushWanted{false};
    std::atomic<bool> restartWanted{false};
    std::atomic<uint32_t> rescanWanted{0};
    std::atomic<bool> dirtyWanted{false};
    std::atomic<bool> flushRequested{false};

    // Audio-thread scratch, sized in activate().
    static constexpr int kMaxChannels = 16; // AudioBuffer refers to fewer than 32 channels without allocating
    juce::AudioBuffer<float> scratch;
    juce::AudioBuffer<float> blockView;
    std::array<float*, kMaxChannels> channelPointers{};
    int bufferChannels = 0;
    juce::MidiBuffer midi;
    PlayHead playHead;
};
} // namespace selvaneamp::clap
