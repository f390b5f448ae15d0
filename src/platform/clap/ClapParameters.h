#pragma once

#include "platform/clap/ClapAbi.h"

#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <vector>

namespace selvaneamp::clap
{
// Stable 32-bit id of a parameter id string (FNV-1a), never CLAP_INVALID_ID.
clap_id clapIdForParameterId(const juce::String& parameterId);

// The processor's parameters as the host sees them. Built once on the main thread;
// lookups and conversions are lock- and allocation-free so the audio thread can use them.
class ClapParameters
{
public:
    struct Entry
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        clap_id id = CLAP_INVALID_ID;
        int steps = 0; // 0: continuous, exposed as its normalised value
        bool isBypass = false;
        bool isEnum = false;
    };

    // False when two ids collide (automation would go to the wrong parameter).
    bool build(juce::AudioProcessor& processor);

    int size() const noexcept { return static_cast<int>(entries.size()); }
    const Entry& operator[](int index) const noexcept { return entries[static_cast<size_t>(index)]; }
    const Entry* find(clap_id id) const noexcept;
    // A cookie is trusted only when it points at one of our entries.
    const Entry* fromCookie(const void* cookie) const noexcept;
    const Entry* forParameterIndex(int parameterIndex) const noexcept;
    int indexOf(const Entry& entry) const noexcept { return static_cast<int>(&entry - entries.data()); }

    static double toPlain(const Entry& entry, float normalised) noexcept;
    static float toNormalised(const Entry& entry, double plain) noexcept;

    void fillInfo(const Entry& entry, clap_param_info_t& info) const;
    bool valueToText(const Entry& entry, double plain, char* out, uint32_t capacity) const;
    bool textToValue(const Entry& entry, const char* text, double& plain) const;

private:
    std::vector<Entry> entries;
    std::vector<std::pair<clap_id, int>> byId; // sorted by id
    std::vector<int> byParameterIndex;         // processor parameter index -> entry index or -1
    const juce::AudioProcessorParameterGroup* tree = nullptr;
};

// Parameter events raised by the plug-in side (editor gestures, processor changes) on any
// non-audio thread, drained into the host's output events by the audio or main thread.
class OutgoingParameterEvents
{
public:
    struct Event
    {
        uint16_t type = CLAP_EVENT_PARAM_VALUE;
        clap_id id = CLAP_INVALID_ID;
        void* cookie = nullptr;
        double value = 0.0;
    };

    OutgoingParameterEvents();

    // False when the queue is full; the event is dropped.
    bool push(const Event& event);
    // Pushes every queued event to the host list, oldest first, all at time 0.
    void drainTo(const clap_output_events_t* out);
    void clear();

private:
    static constexpr int kCapacity = 4096;
    juce::AbstractFifo fifo{kCapacity};
    std::unique_ptr<Event[]> slots;
    juce::SpinLock producerLock; // producers are never the audio thread
};
} // namespace selvaneamp::clap
