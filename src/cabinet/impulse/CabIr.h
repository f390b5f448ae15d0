#pragma once

#include "cabinet/impulse/CabConvolver.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace selvaneamp::core
{
// The user's shaping of the cabinet impulse; applied to copies, never to the decoded samples.
struct CabShaping
{
    bool trimOn = false;
    float trim = 1.0f; // kept fraction of the length, 0.001 to 1
    bool hpfOn = false;
    float hpfHz = 80.0f;
    int hpfSlope = 12; // dB per octave: 6, 12, 18, 24 or 48
    bool lpfOn = false;
    float lpfHz = 7000.0f;
    int lpfSlope = 12;
    bool invert = false;

    bool operator==(const CabShaping&) const = default;
};

// The cabinet impulse slot: keeps the decoded impulse at its own rate, the shaping and a cache of
// the impulse at the run rate, and derives the running impulse it stages into the convolver.
// Every call below runs on the installing thread (message thread or the owner's prepare) and returns
// at once: the derivation runs on the slot's own worker, which hands the finished impulse to the
// convolver, newest request first. A new impulse, a prepare or the destructor stops a derivation
// under way. The audio thread only runs the convolver's process and flush.
class CabIr : public CabConvolver
{
public:
    static constexpr double kMinFileRate = 8000.0;
    static constexpr double kMaxFileRate = 768000.0;
    static constexpr double kMaxFileSeconds = 5.0;
    static constexpr unsigned int kMaxFileChannels = 256;

    CabIr() = default;
    ~CabIr();

    // Prepares the convolver and empties the slot: the owner installs an impulse afterwards.
    bool prepare(double sampleRate, int maxBlock, int channels);

    // False, changing nothing, when the bytes are not an acceptable WAV or AIFF file.
    bool loadFromMemory(const void* data, std::size_t size);
    // Plays the default cabinet: the impulse given to setDefaultImpulse, or until there is one a
    // unit pulse, so the stage passes the signal instead of going silent.
    void useDefault();
    // Decodes the default cabinet's file; a slot that plays the default switches to it.
    bool setDefaultImpulse(const void* data, std::size_t size);

    // Re-derive only on a change; non-finite values are ignored.
    void setShaping(const CabShaping& shaping);
    void setBassWeighting(bool bass);

    // Waits until the newest request is derived and handed to the convolver (which may still be
    // finishing its previous switch); false on time-out.
    bool waitUntilInstalled(double timeoutSeconds);
    // True while an installed impulse waits for the convolver to finish its previous switch.
    bool impulseWaiting() const;

    // A reader over the bytes (which must outlive it) when they pass the acceptance rules.
    static std::unique_ptr<juce::AudioFormatReader> decodeFile(const void* data, std::size_t size);

    // Each gives up part-way once stop reads true; the caller then drops the result.
    static void shape(std::vector<float>& samples, double rate, const CabShaping& shaping,
                      const std::atomic<bool>* stop = nullptr);
    // shape() that keeps only the first `keep` samples of the result (the filters look back only,
    // so these are the whole result's first samples); returns the whole result's length.
    static std::size_t shapeFront(std::vector<float>& samples, double rate, const CabShaping& shaping, std::size_t keep,
                                  const std::atomic<bool>* stop = nullptr);
    // How many of an impulse's first samples levelGain weighs at this rate.
    static std::size_t levelSamples(double rate, bool bassWeighting);
    static void filterCascade(std::vector<float>& samples, double rate, bool highPass, double cornerHz, int slope,
                              const std::atomic<bool>* stop = nullptr);
    static double levelGain(const std::vector<float>& samples, double rate, bool bassWeighting,
                            const std::atomic<bool>* stop = nullptr);
    static std::vector<float> resampleToRate(const std::vector<float>& samples, double fromRate, double toRate,
                                             const std::atomic<bool>* stop = nullptr);
    // Zeros in front of the samples before resampling: a whole number of input periods of the rate
    // ratio where one exists, so the cut lands on an exact output sample.
    static long long leadPad(double fromRate, double toRate);

    // For the waveform view and tests: copies taken under the lock.
    std::vector<float> runningImpulse() const;
    CabShaping currentShaping() const;
    std::uint64_t resampleRuns() const;

private:
    using Samples = std::shared_ptr<const std::vector<float>>;

    // Everything a derivation reads, taken under the lock.
    struct Request
    {
        std::uint64_t version = 0;
        std::uint64_t rawVersion = 0;
        Samples raw;
        double fileRate = kFallbackRate;
        double runRate = kFallbackRate;
        CabShaping shaping;
        bool bass = false;
        Samples resampled; // null when it must be made
    };
    struct Derived
    {
        std::vector<float> running;
        float seconds = 0.0f;
        Samples resampled; // set when this derivation made it
    };
    // Nothing once stop reads true.
    static std::optional<Derived> derive(const Request& request, const std::atomic<bool>& stop);

    void installLocked(Samples samples, double rate, bool isDefault);
    void requestLocked();
    void work();

    // Guarded by lock.
    Samples rawSamples;
    double sourceRate = kFallbackRate;
    Samples resampled;
    CabShaping shaping;
    bool bassWeighting = false;
    mutable std::mutex lock;

    bool playingDefault = false;
    Samples defaultSamples;
    double defaultRate = kFallbackRate;
    std::vector<float> running;
    std::uint64_t resampleCount = 0;
    std::uint64_t rawVersion = 0;
    std::uint64_t requested = 0; // newest request
    std::uint64_t handled = 0;   // newest request installed or dropped
    bool stopping = false;
    // Raised under the lock when the impulse being derived is replaced or the slot goes; the worker
    // lowers it as it takes the next request and its derivation polls it without the lock.
    std::atomic<bool> abandon{false};
    std::condition_variable wake, installed;
    std::thread worker;
};
} // namespace selvaneamp::core
