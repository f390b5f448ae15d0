/*
 * Lets a test drive an audio callback block by block without hardware. FakeDeviceType turns a
 * fixed list of names into devices; on a FakeDevice, open settles which channels are on, start
 * attaches a callback, and pump calls it synchronously on the calling thread. Samples move only
 * inside pump, so a block sent before start or after stop leaves the outputs silent. Two public
 * fields let a test reach the device made last and count how often it was opened.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <vector>

namespace selvaneamp::test
{
// An audio device without a thread of its own: a test hands it each block, which it passes to its
// callback with only the active channels, packed, as real devices do.
class FakeDevice : public juce::AudioIODevice
{
public:
    static constexpr double kRate = 48000.0;
    static constexpr int kBlock = 256;

    FakeDevice(const juce::String& name, int inputs, int outputs)
        : juce::AudioIODevice(name, "Fake"), inputCount(inputs), outputCount(outputs)
    {
    }
    ~FakeDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return names("out ", outputCount); }
    juce::StringArray getInputChannelNames() override { return names("in ", inputCount); }
    juce::Array<double> getAvailableSampleRates() override { return {kRate}; }
    juce::Array<int> getAvailableBufferSizes() override { return {kBlock}; }
    int getDefaultBufferSize() override { return kBlock; }
    // The requested rate and block size are ignored, since one of each is offered. The empty
    // string returned is how JUCE reports success.
    juce::String open(const juce::BigInteger& ins, const juce::BigInteger& outs, double, int) override
    {
        activeInputs = ins;
        // Drops requested channels that the device lacks: with two inputs, a request for channels
        // 0 to 7 keeps bits 0 and 1.
        activeInputs.setRange(inputCount, 256, false);
        activeOutputs = outs;
        activeOutputs.setRange(outputCount, 256, false);
        opened = true;
        ++opens;
        return {};
    }
    void close() override
    {
        // Runs first, so the callback hears of the stop while isOpen still answers true.
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    void start(juce::AudioIODeviceCallback* callback) override
    {
        // A second start without a stop between is ignored, and the callback attached first stays.
        if (callback == nullptr || current != nullptr)
            return;
        // The callback prepares itself before it is attached, so no block can reach it unprepared.
        callback->audioDeviceAboutToStart(this);
        current = callback;
    }
    void stop() override
    {
        // Cleared before the call, so a repeated or nested stop finds null and does not notify
        // twice.
        if (auto* callback = std::exchange(current, nullptr))
            callback->audioDeviceStopped();
    }
    bool isPlaying() override { return current != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return kBlock; }
    double getCurrentSampleRate() override { return kRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // One block: inputs holds every device channel; outputs receives the active output channels.
    void pump(const std::vector<std::vector<float>>& inputs, std::vector<std::vector<float>>& outputs, int n)
    {
        // Position here is not the channel number: with channels 0 and 4 on, in[1] is channel 4.
        std::vector<const float*> in;
        for (int c = 0; c < inputCount; ++c)
            if (activeInputs[c])
                in.push_back(inputs[static_cast<size_t>(c)].data());
        // Gives silence if no callback writes. It must precede the pointers below, because
        // resizing can move the buffers.
        outputs.assign(static_cast<size_t>(activeOutputs.countNumberOfSetBits()),
                       std::vector<float>(static_cast<size_t>(n)));
        std::vector<float*> out;
        for (auto& o : outputs)
            out.push_back(o.data());
        if (current != nullptr)
            current->audioDeviceIOCallbackWithContext(in.data(), static_cast<int>(in.size()), out.data(),
                                                      static_cast<int>(out.size()), n, {});
    }

    int opens = 0;

private:
    static juce::StringArray names(const juce::String& prefix, int count)
    {
        juce::StringArray result;
        for (int i = 1; i <= count; ++i)
            result.add(prefix + juce::String(i));
        return result;
    }

    int inputCount, outputCount;
    juce::BigInteger activeInputs, activeOutputs;
    bool opened = false;
    juce::AudioIODeviceCallback* current = nullptr;
};

// Offers named fake devices with their input counts; remembers the device it made last.
class FakeDeviceType : public juce::AudioIODeviceType
{
public:
    struct Entry
    {
        juce::String name;
        int inputs;
    };

    explicit FakeDeviceType(std::vector<Entry> devices) : juce::AudioIODeviceType("Fake"), entries(std::move(devices))
    {
    }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool) const override
    {
        juce::StringArray names;
        for (const auto& e : entries)
            names.add(e.name);
        return names;
    }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool) const override
    {
        return device != nullptr ? getDeviceNames(false).indexOf(device->getName()) : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    // The caller owns the result. The output name wins when both are given, and an unlisted name
    // yields null.
    juce::AudioIODevice* createDevice(const juce::String& outputName, const juce::String& inputName) override
    {
        const auto name = outputName.isNotEmpty() ? outputName : inputName;
        for (const auto& e : entries)
            if (e.name == name)
                return latest = new FakeDevice(name, e.inputs, 2);
        return nullptr;
    }

    // Not owned and not reset on deletion, so use it only while that device lives.
    FakeDevice* latest = nullptr;

private:
    std::vector<Entry> entries;
};
} // namespace selvaneamp::test
