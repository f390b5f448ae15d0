/*
 * Wraps a JUCE AudioProcessor as a CLAP plug-in: the host calls a table of C functions, which
 * forward to one ClapPlugin instance. The order is create, init, activate, start_processing,
 * process, and back again; most work is refused until init has set initialised, and process until
 * activate has set active. process splits each block at parameter and transport events, so changes
 * land on their frame. Edits from the plug-in side go through the outgoing queue, drained by
 * process or flush, while other news for the host is noted in atomic flags and delivered by
 * onMainThread.
 */
#include "platform/clap/ClapPlugin.h"

#include "processor/AmpProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace selvaneamp::clap
{
namespace
{
template <typename T> const T* hostExtension(const clap_host_t* host, const char* id)
{
    // A null host or one without get_extension is treated as lacking the extension; the callers
    // test the returned pointer, and the function in it, before they use it.
    if (host == nullptr || host->get_extension == nullptr)
        return nullptr;
    return static_cast<const T*>(host->get_extension(host, id));
}

bool isMessageThread()
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

// What follows the processor's blob in a saved stream: this text, then '0' or '1'.
constexpr char kBypassTrailer[] = "bypass=";
// sizeof counts the terminating zero, so this is 7, and the trailer with its digit takes 8 bytes.
constexpr size_t kBypassTrailerPrefix = sizeof(kBypassTrailer) - 1;

void copyName(const char* text, char* out, size_t capacity)
{
    std::memset(out, 0, capacity);
    juce::String::fromUTF8(text).copyToUTF8(out, capacity);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// creation and the clap_plugin_t table

ClapPlugin::ClapPlugin(const clap_host_t* hostIn, const clap_plugin_descriptor_t* descriptor,
                       ProcessorFactory createProcessorIn)
    : host(hostIn), createProcessor(createProcessorIn)
{
    // Only the table is filled here; the processor, the editor host and the main loop come in
    // init. The lambdas capture nothing and so convert to the plain function pointers CLAP wants,
    // reaching the instance through the clap_plugin_t they are given.
    plugin.desc = descriptor;
    plugin.plugin_data = this;
    plugin.init = [](const clap_plugin_t* p) { return of(p).init(); };
    // The table is part of the instance, so the pointer the host holds dies with this call.
    plugin.destroy = [](const clap_plugin_t* p) { delete &of(p); };
    plugin.activate = [](const clap_plugin_t* p, double rate, uint32_t minFrames, uint32_t maxFramesCount)
    { return of(p).activate(rate, minFrames, maxFramesCount); };
    plugin.deactivate = [](const clap_plugin_t* p) { of(p).deactivate(); };
    plugin.start_processing = [](const clap_plugin_t* p) { return of(p).startProcessing(); };
    plugin.stop_processing = [](const clap_plugin_t* p) { of(p).stopProcessing(); };
    plugin.reset = [](const clap_plugin_t* p) { of(p).reset(); };
    plugin.process = [](const clap_plugin_t* p, const clap_process_t* data)
    { return data == nullptr ? CLAP_PROCESS_ERROR : of(p).process(*data); };
    plugin.get_extension = [](const clap_plugin_t* p, const char* id) { return of(p).extension(id); };
    plugin.on_main_thread = [](const clap_plugin_t* p) { of(p).onMainThread(); };
}

const clap_plugin_t* ClapPlugin::create(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor,
                                        ProcessorFactory createProcessor)
{
    auto* instance = new (std::nothrow) ClapPlugin(host, descriptor, createProcessor);
    return instance == nullptr ? nullptr : &instance->plugin;
}

ClapPlugin::~ClapPlugin()
{
    // If the host destroys the plug-in without stopping it first, the missing steps are made up
    // here, while the processor still exists.
    if (processing)
        stopProcessing();
    if (active)
        deactivate();
    // The order matters: the editor host was built on the processor and goes before it, the
    // processor must drop its pointers to this object and playHead before they end, and
    // juceLibrary, created first in init, goes last.
    editorHost.reset();
    if (processor != nullptr)
    {
        for (auto* parameter : processor->getParameters())
            parameter->removeListener(this);
        processor->removeListener(this);
        processor->setPlayHead(nullptr);
        processor.reset();
    }
    mainLoop.reset();
    juceLibrary.reset();
}

bool ClapPlugin::init()
{
    if (initialised)
        return true;

    juceLibrary.emplace();
    // init runs on the host's main thread, which JUCE must take as its message thread before the
    // processor, timers or editor exist; isMessageThread relies on this.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    // JUCE has no CLAP wrapper type; the processor sees "undefined", as in any unknown host.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    // The wrapper type is picked up when the processor is constructed, so it has to be set first.
    // If this fails, initialised stays false.
    processor.reset(createProcessor());
    if (processor == nullptr)
        return false;

    // Stereo when the processor takes it, otherwise mono.
    for (const auto& set : {juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono()})
        if (processor->setBusesLayout(mainLayout(set)))
            break;
    processor->setProcessingPrecision(juce::AudioProcessor::singlePrecision);

    // Fails on colliding ids. The tables must exist before the listeners go on, since
    // queueOutgoing looks changes up in them.
    if (! parameters.build(*processor))
        return false;

    hostParams = hostExtension<clap_host_params_t>(host, CLAP_EXT_PARAMS);
    hostLatency = hostExtension<clap_host_latency_t>(host, CLAP_EXT_LATENCY);
    hostTail = hostExtension<clap_host_tail_t>(host, CLAP_EXT_TAIL);
    hostState = hostExtension<clap_host_state_t>(host, CLAP_EXT_STATE);

    processor->addListener(this);
    for (auto* parameter : processor->getParameters())
        parameter->addListener(this);
    processor->setPlayHead(&playHead);

    mainLoop = std::make_unique<ClapMainLoop>(host);
    editorHost = std::make_unique<ClapEditorHost>(*processor, host, mainLoop->isDriven());
    reportedLatency = static_cast<uint32_t>(std::max(0, processor->getLatencySamples()));
    tail = tailSamples(processor->getTailLengthSeconds());
    initialised = true;
    return true;
}

// ---------------------------------------------------------------------------------------------
// lifecycle

bool ClapPlugin::activate(double rate, uint32_t, uint32_t maxFramesCount)
{
    // The negated test also turns away NaN, which a plain rate <= 0.0 would let by. JUCE counts
    // block sizes in int, hence the upper limit.
    if (! initialised || active || ! (rate > 0.0) || maxFramesCount == 0 ||
        maxFramesCount > static_cast<uint32_t>(std::numeric_limits<int>::max()))
        return false;

    sampleRate = rate;
    maxFrames = maxFramesCount;
    const int blockSize = static_cast<int>(maxFramesCount);
    processor->setRateAndBufferSizeDetails(rate, blockSize);
    processor->setProcessingPrecision(juce::AudioProcessor::singlePrecision);
    processor->setNonRealtime(false);
    processor->prepareToPlay(rate, blockSize);

    // process hands the processor this many channels in one buffer, as JUCE works in place: 1 in
    // and 2 out gives 2 channels. Channels the host does not supply point into scratch, sized here
    // so that process need not allocate it.
    bufferChannels =
        std::min(kMaxChannels, std::max(processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels()));
    scratch.setSize(std::max(1, bufferChannels), blockSize);
    scratch.clear();
    midi.ensureSize(4096);
    midi.clear();
    playHead.position = {};

    const auto latency = static_cast<uint32_t>(std::max(0, processor->getLatencySamples()));
    // CLAP lets the latency change only during activation, so it is settled before active is set;
    // a change while running goes through request_restart in audioProcessorChanged.
    if (latency != reportedLatency)
    {
        reportedLatency = latency;
        if (hostLatency != nullptr && hostLatency->changed != nullptr)
            hostLatency->changed(host);
    }
    tail = tailSamples(processor->getTailLengthSeconds());
    active = true;
    return true;
}

void ClapPlugin::deactivate()
{
    if (! active)
        return;
    if (processing)
        stopProcessing();
    active = false;
    processor->releaseResources();
}

bool ClapPlugin::startProcessing()
{
    if (! active)
        return false;
    processing = true;
    return true;
}

void ClapPlugin::stopProcessing()
{
    processing = false;
    // Edits queued for the next process now need a flush instead.
    if (flushRequested)
    {
        // flushRequested stays set, so queueOutgoing makes no second request; onMainThread sends
        // the one noted here.
        flushWanted = true;
        requestMainThread();
    }
}

void ClapPlugin::reset()
{
    if (active)
        processor->reset();
}

// ---------------------------------------------------------------------------------------------
// processing (audio thread: no locks, no allocation)

clap_process_status ClapPlugin::process(const clap_process_t& data)
{
    if (! active || data.frames_count > maxFrames)
        return CLAP_PROCESS_ERROR;
    // suppressingOutgoing compares against this id; it is stored for each block because a host may
    // process on changing threads.
    audioThread.store(std::this_thread::get_id());
    const uint32_t frames = data.frames_count;
    const int totalIn = std::min(kMaxChannels, processor->getTotalNumInputChannels());
    const int totalOut = std::min(kMaxChannels, processor->getTotalNumOutputChannels());

    // Output channels of all ports are numbered through in one row: with 2 processor outputs and
    // two stereo ports, the first port takes channels 0 and 1, and the second is filled with
    // zeros.
    int channel = 0;
    for (uint32_t port = 0; port < data.audio_outputs_count && data.audio_outputs != nullptr; ++port)
    {
        auto& buffer = data.audio_outputs[port];
        buffer.constant_mask = 0;
        if (buffer.channel_count > 0 && buffer.data32 == nullptr)
            return CLAP_PROCESS_ERROR;
        for (uint32_t c = 0; c < buffer.channel_count; ++c)
        {
            if (channel < totalOut)
                channelPointers[static_cast<size_t>(channel++)] = buffer.data32[c];
            else // more than the processor has: silent
                std::fill(buffer.data32[c], buffer.data32[c] + frames, 0.0f);
        }
    }
    // Channels without a host buffer get scratch memory, so that the processor finds
    // bufferChannels usable pointers.
    for (; channel < bufferChannels; ++channel)
        channelPointers[static_cast<size_t>(channel)] = scratch.getWritePointer(channel);

    // Inputs are copied into the buffers the processor will write, because processBlock reads and
    // writes the same channels. When the host works in place, source and target are the same
    // pointer and the copy is left out.
    channel = 0;
    for (uint32_t port = 0; port < data.audio_inputs_count && data.audio_inputs != nullptr; ++port)
    {
        const auto& buffer = data.audio_inputs[port];
        if (buffer.channel_count > 0 && buffer.data32 == nullptr)
            return CLAP_PROCESS_ERROR;
        for (uint32_t c = 0; c < buffer.channel_count && channel < totalIn; ++c, ++channel)
        {
            const float* source = buffer.data32[c];
            float* target = channelPointers[static_cast<size_t>(channel)];
            if (source != target)
                std::copy(source, source + frames, target);
        }
    }
    for (; channel < bufferChannels; ++channel) // missing inputs and outputs beyond the inputs start silent
        std::fill(channelPointers[static_cast<size_t>(channel)], channelPointers[static_cast<size_t>(channel)] + frames,
                  0.0f);

    updateTransport(data.transport);
    midi.clear();

    // start is the first frame not yet rendered. With 64 frames and a parameter event at 16,
    // frames 0 to 15 are rendered with the old value, start becomes 16, and the last 48 frames
    // follow after the loop. A second event at 16 renders nothing more.
    uint32_t start = 0;
    const uint32_t eventCount =
        data.in_events != nullptr && data.in_events->size != nullptr ? data.in_events->size(data.in_events) : 0;
    for (uint32_t i = 0; i < eventCount; ++i)
    {
        const auto* header = data.in_events->get(data.in_events, i);
        if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID)
            continue;
        // A time past the end is moved to the last frame, which keeps the segments inside the
        // block.
        const uint32_t time = frames == 0 ? 0 : std::min(header->time, frames - 1);
        switch (header->type)
        {
        case CLAP_EVENT_PARAM_VALUE:
        case CLAP_EVENT_TRANSPORT:
            // Split the block so the change lands on its own frame.
            if (time > start)
            {
                renderSegment(start, time - start);
                start = time;
            }
            if (header->type == CLAP_EVENT_PARAM_VALUE)
                applyParameterEvent(*header, true);
            else if (header->size >= sizeof(clap_event_transport_t))
                updateTransport(reinterpret_cast<const clap_event_transport_t*>(header));
            break;
        case CLAP_EVENT_MIDI:
        case CLAP_EVENT_NOTE_ON:
        case CLAP_EVENT_NOTE_OFF:
            // Offsets count from the current segment: after a split at 16, a note at 20 goes in at
            // 4. The test keeps the unsigned difference from wrapping if the time lies before
            // start.
            if (processor->acceptsMidi())
                addMidiEvent(*header, time > start ? time - start : 0);
            break;
        default:
            break;
        }
    }
    if (frames > start)
        renderSegment(start, frames - start);

    // Drained after rendering, so changes the processor itself made during the block go out with
    // it. Clearing flushRequested lets the next edit ask for a flush again.
    outgoing.drainTo(data.out_events);
    flushRequested = false;

    const uint32_t newTail = tailSamples(processor->getTailLengthSeconds());
    // The host is told only when the tail differs from the one stored last; the exchange stores
    // the new value for the tail extension in the same step.
    if (tail.exchange(newTail) != newTail && hostTail != nullptr && hostTail->changed != nullptr)
        hostTail->changed(host);
    return CLAP_PROCESS_CONTINUE;
}

void ClapPlugin::renderSegment(uint32_t start, uint32_t length)
{
    // The view points into the block's channels from start on and copies no audio, so the
    // processor sees each segment as a short block of its own.
    blockView.setDataToReferTo(channelPointers.data(), bufferChannels, static_cast<int>(start),
                               static_cast<int>(length));
    if (processor->isSuspended())
        blockView.clear();
    else
        processor->processBlock(blockView, midi);
    // These events belong to the segment just rendered; left in, they would play again in the next
    // one.
    midi.clear();
    // At 48000 Hz and 120 bpm a segment of 480 frames moves the time on by 0.01 s and the musical
    // position by 480 / 48000 * 120 / 60 = 0.02 quarter notes. Values the host did not give stay
    // absent.
    if (auto position = playHead.position; position.hasValue() && position->getIsPlaying())
    {
        // Later segments of the same block start later on the timeline.
        if (auto samples = position->getTimeInSamples())
            position->setTimeInSamples(*samples + length);
        if (auto seconds = position->getTimeInSeconds())
            position->setTimeInSeconds(*seconds + length / sampleRate);
        if (auto ppq = position->getPpqPosition(); ppq.hasValue() && position->getBpm().hasValue())
            position->setPpqPosition(*ppq + length / sampleRate * *position->getBpm() / 60.0);
        playHead.position = position;
    }
}

void ClapPlugin::addMidiEvent(const clap_event_header_t& header, uint32_t offsetInSegment)
{
    const int time = static_cast<int>(offsetInSegment);
    if (header.type == CLAP_EVENT_MIDI && header.size >= sizeof(clap_event_midi_t))
    {
        const auto& e = reinterpret_cast<const clap_event_midi_t&>(header);
        // The event carries three bytes, so a message that JUCE counts as longer than that is left
        // out.
        const int length = juce::MidiMessage::getMessageLengthFromFirstByte(e.data[0]);
        if (length >= 1 && length <= 3)
            midi.addEvent(e.data, length, time);
    }
    else if (header.size >= sizeof(clap_event_note_t))
    {
        const auto& e = reinterpret_cast<const clap_event_note_t&>(header);
        // CLAP uses -1 for any channel or key; a MIDI note cannot say that, so these events are
        // dropped.
        if (e.channel < 0 || e.channel > 15 || e.key < 0 || e.key > 127)
            return;
        // Velocity 0.5 becomes 63.5, rounded to 64. A note-on must not end up at 0, because MIDI
        // reads that as a note-off, so 0.003, which rounds to 0, is sent as 1.
        const auto velocity = static_cast<juce::uint8>(std::clamp(std::lround(e.velocity * 127.0), 0L, 127L));
        if (header.type == CLAP_EVENT_NOTE_ON)
            midi.addEvent(juce::MidiMessage::noteOn(e.channel + 1, e.key, std::max<juce::uint8>(1, velocity)), time);
        else
            midi.addEvent(juce::MidiMessage::noteOff(e.channel + 1, e.key, velocity), time);
    }
}

void ClapPlugin::updateTransport(const clap_event_transport_t* transport)
{
    if (transport == nullptr)
    {
        // No transport from the host means an unknown position, not one at zero.
        playHead.position = {};
        return;
    }
    // Starts empty, so a field the host does not flag as present stays unset instead of keeping
    // the last block's value.
    juce::AudioPlayHead::PositionInfo info;
    const auto flags = transport->flags;
    if (flags & CLAP_TRANSPORT_HAS_TEMPO)
        info.setBpm(transport->tempo);
    if (flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE)
        info.setTimeSignature(juce::AudioPlayHead::TimeSignature{transport->tsig_num, transport->tsig_denom});
    if (flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE)
    {
        // CLAP gives beats as fixed-point integers; dividing by the factor gives quarter notes, so
        // 3 * CLAP_BEATTIME_FACTOR / 2 is 1.5.
        info.setPpqPosition(static_cast<double>(transport->song_pos_beats) / CLAP_BEATTIME_FACTOR);
        info.setPpqPositionOfLastBarStart(static_cast<double>(transport->bar_start) / CLAP_BEATTIME_FACTOR);
        info.setBarCount(transport->bar_number);
        info.setLoopPoints(
            juce::AudioPlayHead::LoopPoints{static_cast<double>(transport->loop_start_beats) / CLAP_BEATTIME_FACTOR,
                                            static_cast<double>(transport->loop_end_beats) / CLAP_BEATTIME_FACTOR});
    }
    if (flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE)
    {
        const double seconds = static_cast<double>(transport->song_pos_seconds) / CLAP_SECTIME_FACTOR;
        info.setTimeInSeconds(seconds);
        info.setTimeInSamples(static_cast<int64_t>(std::llround(seconds * sampleRate)));
    }
    info.setIsPlaying((flags & CLAP_TRANSPORT_IS_PLAYING) != 0);
    info.setIsRecording((flags & CLAP_TRANSPORT_IS_RECORDING) != 0);
    info.setIsLooping((flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0);
    playHead.position = info;
}

uint32_t ClapPlugin::tailSamples(double seconds) const
{
    // CLAP reads a tail of INT32_MAX or more as infinite. The comparison is made in double before
    // the cast, because infinity or a huge tail has no uint32_t value; 0.5 s at 44100 Hz gives
    // 22050.
    constexpr auto infinite = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    if (std::isnan(seconds) || seconds <= 0.0)
        return 0;
    const double samples = std::ceil(seconds * sampleRate);
    return samples >= infinite ? infinite : static_cast<uint32_t>(samples);
}

// ---------------------------------------------------------------------------------------------
// parameters

void ClapPlugin::applyParameterEvent(const clap_event_header_t& header, bool onAudioThread)
{
    if (header.type != CLAP_EVENT_PARAM_VALUE || header.size < sizeof(clap_event_param_value_t))
        return;
    const auto& event = reinterpret_cast<const clap_event_param_value_t&>(header);
    // The cookie saves the search but may be missing or belong to another parameter, so its id has
    // to match; otherwise the id decides.
    const auto* entry = parameters.fromCookie(event.cookie);
    if (entry == nullptr || entry->id != event.param_id)
        entry = parameters.find(event.param_id);
    if (entry == nullptr || ! std::isfinite(event.value))
        return;

    const float normalised = ClapParameters::toNormalised(*entry, event.value);
    if (entry->parameter->getValue() == normalised)
        return;
    // Listeners hear of it at once, on this thread, as in JUCE's own plug-in wrappers: the
    // processor's parameter tree keeps its raw values only through them. Our own listener
    // recognises the change as the host's and sends nothing back.
    auto& applying = onAudioThread ? applyingOnAudioThread : applyingHostChange;
    // The audio and the main thread each have their own flag, so one finishing its change does not
    // clear the mark of the other.
    applying = true;
    entry->parameter->setValueNotifyingHost(normalised);
    applying = false;
}

void ClapPlugin::flush(const clap_input_events_t* in, const clap_output_events_t* out)
{
    if (! initialised)
        return;
    // While active the host calls this on the audio thread.
    const bool onAudioThread = active.load();
    if (onAudioThread)
        audioThread.store(std::this_thread::get_id());
    const uint32_t count = in != nullptr && in->size != nullptr ? in->size(in) : 0;
    for (uint32_t i = 0; i < count; ++i)
        if (const auto* header = in->get(in, i); header != nullptr && header->space_id == CLAP_CORE_EVENT_SPACE_ID)
            applyParameterEvent(*header, onAudioThread);
    outgoing.drainTo(out);
    flushRequested = false;
}

bool ClapPlugin::parameterValue(clap_id id, double& value) const
{
    const auto* entry = parameters.find(id);
    if (entry == nullptr)
        return false;
    value = ClapParameters::toPlain(*entry, entry->parameter->getValue());
    return true;
}

bool ClapPlugin::suppressingOutgoing() const
{
    // Each flag counts only on the thread it belongs to: while the audio thread applies
    // automation, a knob moved in the editor on the message thread is still reported to the host.
    if (applyingOnAudioThread.load() && audioThread.load() == std::this_thread::get_id())
        return true;
    return applyingHostChange.load() && isMessageThread();
}

void ClapPlugin::queueOutgoing(uint16_t type, int parameterIndex, float normalised)
{
    if (suppressingOutgoing())
        return;
    const auto* entry = parameters.forParameterIndex(parameterIndex);
    if (entry == nullptr)
        return;
    OutgoingParameterEvents::Event event;
    event.type = type;
    event.id = entry->id;
    event.cookie = const_cast<ClapParameters::Entry*>(entry);
    event.value = ClapParameters::toPlain(*entry, normalised);
    outgoing.push(event);

    // Only the first edit since the last drain asks for anything: a drag of 100 steps leads to one
    // request, and the drain picks up all that are queued by then.
    if (flushRequested.exchange(true))
        return;
    // While processing, the next process call drains the queue by itself. Otherwise the main
    // thread asks for a flush directly, and another thread leaves the request to onMainThread
    // through flushWanted.
    if (isMessageThread() && ! processing)
    {
        if (hostParams != nullptr && hostParams->request_flush != nullptr)
            hostParams->request_flush(host);
    }
    else if (! processing)
    {
        flushWanted = true;
        requestMainThread();
    }
}

void ClapPlugin::parameterValueChanged(int parameterIndex, float newValue)
{
    queueOutgoing(CLAP_EVENT_PARAM_VALUE, parameterIndex, newValue);
}

void ClapPlugin::parameterGestureChanged(int parameterIndex, bool gestureIsStarting)
{
    queueOutgoing(gestureIsStarting ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END, parameterIndex,
                  0.0f);
}

void ClapPlugin::audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details)
{
    if (details.latencyChanged && active &&
        static_cast<uint32_t>(std::max(0, processor->getLatencySamples())) != reportedLatency)
    {
        // Latency may only be reported from inside activate: ask for a restart.
        if (host != nullptr && host->request_restart != nullptr)
            host->request_restart(host);
    }
    // The changes are only noted here, and onMainThread passes them to the host. fetch_or gathers
    // several of them: a program change followed by new parameter info leaves the bits of both for
    // one rescan.
    uint32_t rescan = 0;
    if (details.parameterInfoChanged)
        rescan |= CLAP_PARAM_RESCAN_INFO | CLAP_PARAM_RESCAN_TEXT | CLAP_PARAM_RESCAN_VALUES;
    if (details.programChanged)
        rescan |= CLAP_PARAM_RESCAN_VALUES;
    if (rescan != 0)
        rescanWanted.fetch_or(rescan);
    if (details.nonParameterStateChanged)
        dirtyWanted = true;
    if (rescan != 0 || details.nonParameterStateChanged)
        requestMainThread();
}

void ClapPlugin::requestMainThread()
{
    if (host != nullptr && host->request_callback != nullptr)
        host->request_callback(host);
}

void ClapPlugin::onMainThread()
{
    if (! initialised)
        return;
    // Runs first because pending JUCE callbacks can set the flags taken below.
    mainLoop->dispatchIfNotDriven();
    // exchange empties a flag before the host is called, so a request that comes in meanwhile
    // stays noted for the next callback.
    if (const auto rescan = rescanWanted.exchange(0); rescan != 0 && hostParams != nullptr && hostParams->rescan)
        hostParams->rescan(host, rescan);
    if (dirtyWanted.exchange(false) && hostState != nullptr && hostState->mark_dirty != nullptr)
        hostState->mark_dirty(host);
    if (flushWanted.exchange(false) && hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush(host);
}

// ---------------------------------------------------------------------------------------------
// ports

uint32_t ClapPlugin::audioPortCount(bool isInput) const
{
    // Buses without channels are left out, by the same test as in audioPortInfo: the host asks for
    // the indexes 0 to this count - 1.
    uint32_t count = 0;
    for (int i = 0; i < processor->getBusCount(isInput); ++i)
        if (auto* bus = processor->getBus(isInput, i); bus != nullptr && bus->getNumberOfChannels() > 0)
            ++count;
    return count;
}

bool ClapPlugin::audioPortInfo(uint32_t index, bool isInput, clap_audio_port_info_t& info) const
{
    uint32_t seen = 0;
    for (int i = 0; i < processor->getBusCount(isInput); ++i)
    {
        auto* bus = processor->getBus(isInput, i);
        // seen is raised only for buses with channels, as the earlier conditions cut the test
        // short. With buses of 2, 0 and 1 channels, index 1 finds the third bus.
        if (bus == nullptr || bus->getNumberOfChannels() == 0 || seen++ != index)
            continue;
        std::memset(&info, 0, sizeof(info));
        const int channels = bus->getNumberOfChannels();
        // The id is the bus index, so it stays the same when a bus before it loses its channels
        // and the port index moves.
        info.id = static_cast<clap_id>(i);
        copyName(bus->getName().toRawUTF8(), info.name, sizeof(info.name));
        info.flags = index == 0 ? uint32_t{CLAP_AUDIO_PORT_IS_MAIN} : 0u;
        info.channel_count = static_cast<uint32_t>(channels);
        info.port_type = channels == 1 ? CLAP_PORT_MONO : channels == 2 ? CLAP_PORT_STEREO : nullptr;
        info.in_place_pair = CLAP_INVALID_ID;
        return true;
    }
    return false;
}

namespace
{
// One main layout the host can choose. The id belongs to the layout, whereas the index the host
// enumerates with counts just the supported ones.
struct PortsConfig
{
    clap_id id;
    const char* name;
    int channels;
    const char* portType;
};
constexpr PortsConfig kPortsConfigs[] = {{0, "Stereo", 2, CLAP_PORT_STEREO}, {1, "Mono", 1, CLAP_PORT_MONO}};

juce::AudioChannelSet channelSetOf(const PortsConfig& config)
{
    return config.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}
} // namespace

juce::AudioProcessor::BusesLayout ClapPlugin::mainLayout(const juce::AudioChannelSet& set) const
{
    // Only the first input and output bus get the new set; further buses keep their current
    // layout, so the processor is asked about a complete arrangement.
    auto layout = processor->getBusesLayout();
    if (! layout.inputBuses.isEmpty())
        layout.inputBuses.getReference(0) = set;
    if (! layout.outputBuses.isEmpty())
        layout.outputBuses.getReference(0) = set;
    return layout;
}

uint32_t ClapPlugin::audioPortsConfigCount() const
{
    uint32_t count = 0;
    for (const auto& config : kPortsConfigs)
        if (processor->checkBusesLayoutSupported(mainLayout(channelSetOf(config))))
            ++count;
    return count;
}

bool ClapPlugin::audioPortsConfig(uint32_t index, clap_audio_ports_config_t& info) const
{
    uint32_t seen = 0;
    for (const auto& config : kPortsConfigs)
    {
        // If the processor takes mono alone, index 0 gives the configuration with id 1.
        const auto layout = mainLayout(channelSetOf(config));
        if (! processor->checkBusesLayoutSupported(layout) || seen++ != index)
            continue;
        std::memset(&info, 0, sizeof(info));
        info.id = config.id;
        copyName(config.name, info.name, sizeof(info.name));
        info.input_port_count = static_cast<uint32_t>(layout.inputBuses.size());
        info.output_port_count = static_cast<uint32_t>(layout.outputBuses.size());
        info.has_main_input = ! layout.inputBuses.isEmpty();
        info.main_input_channel_count = info.has_main_input ? static_cast<uint32_t>(config.channels) : 0u;
        info.main_input_port_type = info.has_main_input ? config.portType : nullptr;
        info.has_main_output = ! layout.outputBuses.isEmpty();
        info.main_output_channel_count = info.has_main_output ? static_cast<uint32_t>(config.channels) : 0u;
        info.main_output_port_type = info.has_main_output ? config.portType : nullptr;
        return true;
    }
    return false;
}

bool ClapPlugin::selectAudioPortsConfig(clap_id id)
{
    // Ports are frozen while active.
    if (active)
        return false;
    for (const auto& config : kPortsConfigs)
        if (config.id == id)
            return processor->setBusesLayout(mainLayout(channelSetOf(config)));
    return false;
}

uint32_t ClapPlugin::notePortCount(bool isInput) const
{
    return isInput && processor->acceptsMidi() ? 1 : 0;
}

bool ClapPlugin::notePortInfo(uint32_t index, bool isInput, clap_note_port_info_t& info) const
{
    if (index >= notePortCount(isInput))
        return false;
    std::memset(&info, 0, sizeof(info));
    info.id = 0;
    info.supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    info.preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
    copyName("MIDI In", info.name, sizeof(info.name));
    return true;
}

// ---------------------------------------------------------------------------------------------
// state

bool ClapPlugin::saveState(const clap_ostream_t& stream)
{
    if (stream.write == nullptr)
        return false;
    // Lets pending JUCE updates reach the processor first, so that they are part of the saved
    // state.
    mainLoop->dispatchIfNotDriven();
    juce::MemoryBlock block;
    processor->getStateInformation(block);
    // The processor's blob leaves its bypass out; a CLAP host that reloads a session restores it too.
    if (const auto* bypass = processor->getBypassParameter())
    {
        block.append(kBypassTrailer, kBypassTrailerPrefix);
        const char on = bypass->getValue() >= 0.5f ? '1' : '0';
        block.append(&on, 1);
    }
    const auto* bytes = static_cast<const char*>(block.getData());
    uint64_t written = 0;
    // A stream may take less than offered: 1000 bytes can go as 400, 400 and 200. Zero or a
    // negative result ends the save as failed, which also keeps the loop from running for ever.
    while (written < block.getSize())
    {
        const int64_t n = stream.write(&stream, bytes + written, block.getSize() - written);
        if (n <= 0)
            return false;
        written += static_cast<uint64_t>(n);
    }
    return true;
}

bool ClapPlugin::loadState(const clap_istream_t& stream)
{
    if (stream.read == nullptr)
        return false;
    // No state the processor takes is longer than this with the bypass after it: a longer stream
    // is refused before it is all held in memory.
    constexpr size_t kMostBytes = AmpProcessor::kMaxStateBlobBytes + kBypassTrailerPrefix + 1;
    juce::MemoryOutputStream data;
    char chunk[16384];
    for (;;)
    {
        const int64_t n = stream.read(&stream, chunk, sizeof(chunk));
        // Negative is an error, 0 the end of the stream, and a count above the chunk size would
        // make data.write read past the chunk.
        if (n < 0 || static_cast<uint64_t>(n) > sizeof(chunk))
            return false;
        if (n == 0)
            break;
        if (data.getDataSize() + static_cast<size_t>(n) > kMostBytes)
            return false;
        data.write(chunk, static_cast<size_t>(n));
    }
    // A stream saved before the bypass travelled with it is the processor's blob alone.
    auto size = data.getDataSize();
    const auto* bytes = static_cast<const char*>(data.getData());
    // -1 means the stream says nothing about bypass, and none is set below.
    int bypassed = -1;
    // With 108 bytes the text is compared at offset 100 and the digit read at 107; on a match 100
    // bytes are left for the processor. The length test comes first, so that a short stream is not
    // read before its start.
    if (size >= kBypassTrailerPrefix + 1 &&
        std::memcmp(bytes + size - kBypassTrailerPrefix - 1, kBypassTrailer, kBypassTrailerPrefix) == 0 &&
        (bytes[size - 1] == '0' || bytes[size - 1] == '1'))
    {
        bypassed = bytes[size - 1] == '1' ? 1 : 0;
        size -= kBypassTrailerPrefix + 1;
    }
    if (size == 0 || size > static_cast<size_t>(std::numeric_limits<int>::max()))
        return false;

    // Parameter changes made by loading must not come back as edits. The flag is set after the
    // checks that return early, and cleared before the result is looked at, so that a refusal does
    // not leave it on.
    applyingHostChange = true;
    bool taken = true;
    if (auto* amp = dynamic_cast<AmpProcessor*>(processor.get()))
        taken = amp->takeState(bytes, static_cast<int>(size));
    else
        processor->setStateInformation(bytes, static_cast<int>(size));
    // Bypass follows only when the state was accepted, so a refused stream does not switch it.
    // setStateInformation reports nothing, so on that path taken stays true.
    if (auto* bypass = processor->getBypassParameter(); taken && bypass != nullptr && bypassed >= 0)
        bypass->setValueNotifyingHost(static_cast<float>(bypassed));
    applyingHostChange = false;
    if (! taken)
        return false;
    // Since the changes were not queued, the host has to read the values again by itself.
    if (hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan(host, CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT);
    return true;
}

// ---------------------------------------------------------------------------------------------
// extensions

const void* ClapPlugin::extension(const char* extensionId) const
{
    // Before init there is no processor, editor host or main loop for the callbacks to use.
    if (extensionId == nullptr || ! initialised)
        return nullptr;

    // The tables are static because the host keeps the pointers, and they are shared by all
    // instances: a lambda finds its instance through p. The lambdas are matched to the CLAP struct
    // by position, so their order must not change.
    static const clap_plugin_audio_ports_t audioPorts{
        [](const clap_plugin_t* p, bool isInput) { return of(p).audioPortCount(isInput); },
        [](const clap_plugin_t* p, uint32_t index, bool isInput, clap_audio_port_info_t* info)
        { return info != nullptr && of(p).audioPortInfo(index, isInput, *info); }};
    static const clap_plugin_audio_ports_config_t audioPortsConfig{
        [](const clap_plugin_t* p) { return of(p).audioPortsConfigCount(); },
        [](const clap_plugin_t* p, uint32_t index, clap_audio_ports_config_t* config)
        { return config != nullptr && of(p).audioPortsConfig(index, *config); },
        [](const clap_plugin_t* p, clap_id id) { return of(p).selectAudioPortsConfig(id); }};
    static const clap_plugin_note_ports_t notePorts{
        [](const clap_plugin_t* p, bool isInput) { return of(p).notePortCount(isInput); },
        [](const clap_plugin_t* p, uint32_t index, bool isInput, clap_note_port_info_t* info)
        { return info != nullptr && of(p).notePortInfo(index, isInput, *info); }};
    static const clap_plugin_params_t params{
        [](const clap_plugin_t* p) { return static_cast<uint32_t>(of(p).parameters.size()); },
        [](const clap_plugin_t* p, uint32_t index, clap_param_info_t* info)
        {
            auto& self = of(p);
            if (info == nullptr || index >= static_cast<uint32_t>(self.parameters.size()))
                return false;
            self.parameters.fillInfo(self.parameters[static_cast<int>(index)], *info);
            return true;
        },
        [](const clap_plugin_t* p, clap_id id, double* value)
        { return value != nullptr && of(p).parameterValue(id, *value); },
        [](const clap_plugin_t* p, clap_id id, double value, char* out, uint32_t capacity)
        {
            const auto* entry = of(p).parameters.find(id);
            return entry != nullptr && of(p).parameters.valueToText(*entry, value, out, capacity);
        },
        [](const clap_plugin_t* p, clap_id id, const char* text, double* value)
        {
            const auto* entry = of(p).parameters.find(id);
            return entry != nullptr && value != nullptr && of(p).parameters.textToValue(*entry, text, *value);
        },
        [](const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
        { of(p).flush(in, out); }};
    static const clap_plugin_state_t state{[](const clap_plugin_t* p, const clap_ostream_t* stream)
                                           { return stream != nullptr && of(p).saveState(*stream); },
                                           [](const clap_plugin_t* p, const clap_istream_t* stream)
                                           { return stream != nullptr && of(p).loadState(*stream); }};
    static const clap_plugin_latency_t latency{
        [](const clap_plugin_t* p)
        {
            // While active the host gets the latency settled in activate; a new one shows after
            // the restart.
            auto& self = of(p);
            return self.active ? self.reportedLatency.load()
                               : static_cast<uint32_t>(std::max(0, self.processor->getLatencySamples()));
        }};
    static const clap_plugin_tail_t tailExtension{[](const clap_plugin_t* p) { return of(p).tail.load(); }};
    static const clap_plugin_gui_t gui{
        [](const clap_plugin_t* p, const char* api, bool isFloating)
        { return of(p).editorHost->isApiSupported(api, isFloating); },
        [](const clap_plugin_t* p, const char** api, bool* isFloating)
        {
            if (api == nullptr || isFloating == nullptr ||
                ! of(p).editorHost->isApiSupported(ClapEditorHost::nativeApi(), false))
                return false;
            *api = ClapEditorHost::nativeApi();
            *isFloating = false;
            return true;
        },
        [](const clap_plugin_t* p, const char* api, bool isFloating)
        { return of(p).editorHost->create(api, isFloating); },
        [](const clap_plugin_t* p) { of(p).editorHost->destroy(); },
        [](const clap_plugin_t*, double) { return false; }, // JUCE follows the desktop scale itself
        [](const clap_plugin_t* p, uint32_t* width, uint32_t* height)
        { return width != nullptr && height != nullptr && of(p).editorHost->getSize(*width, *height); },
        [](const clap_plugin_t* p) { return of(p).editorHost->canResize(); },
        [](const clap_plugin_t* p, clap_gui_resize_hints_t* hints)
        { return hints != nullptr && of(p).editorHost->getResizeHints(*hints); },
        [](const clap_plugin_t* p, uint32_t* width, uint32_t* height)
        { return width != nullptr && height != nullptr && of(p).editorHost->adjustSize(*width, *height); },
        [](const clap_plugin_t* p, uint32_t width, uint32_t height)
        { return of(p).editorHost->setSize(width, height); },
        [](const clap_plugin_t* p, const clap_window_t* window)
        { return window != nullptr && of(p).editorHost->setParent(*window); },
        [](const clap_plugin_t*, const clap_window_t*) { return false; },
        [](const clap_plugin_t*, const char*) {},
        [](const clap_plugin_t* p) { return of(p).editorHost->show(); },
        [](const clap_plugin_t* p) { return of(p).editorHost->hide(); }};
    static const clap_plugin_timer_support_t timerSupport{[](const clap_plugin_t* p, clap_id timerId)
                                                          {
                                                              // The loop runs first, because the callbacks it
                                                              // handles may resize the editor, and that resize can
                                                              // then be sent on in the same call.
                                                              of(p).mainLoop->onTimer(timerId);
                                                              of(p).editorHost->sendPendingResize();
                                                          }};
    static const clap_plugin_posix_fd_support_t fdSupport{[](const clap_plugin_t* p, int fd, uint32_t flags)
                                                          {
                                                              of(p).mainLoop->onFd(fd, flags);
                                                              of(p).editorHost->sendPendingResize();
                                                          }};

    const auto is = [extensionId](const char* name) { return std::strcmp(extensionId, name) == 0; };
    if (is(CLAP_EXT_AUDIO_PORTS))
        return &audioPorts;
    if (is(CLAP_EXT_AUDIO_PORTS_CONFIG))
        return &audioPortsConfig;
    if (is(CLAP_EXT_NOTE_PORTS))
        return &notePorts;
    if (is(CLAP_EXT_PARAMS))
        return &params;
    if (is(CLAP_EXT_STATE))
        return &state;
    if (is(CLAP_EXT_LATENCY))
        return &latency;
    if (is(CLAP_EXT_TAIL))
        return &tailExtension;
    if (is(CLAP_EXT_GUI))
        return &gui;
#if JUCE_LINUX || JUCE_BSD
    if (is(CLAP_EXT_TIMER_SUPPORT))
        return &timerSupport;
    if (is(CLAP_EXT_POSIX_FD_SUPPORT))
        return &fdSupport;
#else
    juce::ignoreUnused(timerSupport, fdSupport);
#endif
    return nullptr;
}
} // namespace selvaneamp::clap
