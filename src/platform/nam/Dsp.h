#pragma once

#include <optional>
#include <vector>

namespace nam
{
// One neural model instance. Samples are float32 throughout, non-interleaved: input[ch][frame].
// Reset sizes every buffer (and allocates); process allocates, locks and frees nothing and
// accepts any frame count: blocks longer than the maximum are run in pieces.
class DSP
{
public:
    static constexpr int kDefaultMaxBufferSize = 4096;

    DSP(int inputChannels, int outputChannels, double expectedSampleRate);
    virtual ~DSP();
    DSP(const DSP&) = delete;
    DSP& operator=(const DSP&) = delete;

    // Sizes the buffers for blocks of up to maxBufferSize frames (clearing convolution histories),
    // then prewarms when the prewarm-on-reset switch is on.
    void Reset(double sampleRate, int maxBufferSize);
    // Settles the model on silence: whole maximum-size blocks of zeros until at least
    // GetPrewarmSamples() frames have run.
    virtual void prewarm();
    virtual int GetPrewarmSamples() const { return 0; }

    virtual void process(const float* const* input, float* const* output, int numFrames);

    virtual void SetPrewarmOnReset(bool on) { prewarmOnReset = on; }
    bool GetPrewarmOnReset() const { return prewarmOnReset; }
    // Resizes the buffers without prewarming (what Reset does first).
    virtual void SetMaxBufferSize(int maxBufferSize);
    int GetMaxBufferSize() const { return maxBufferSize; }

    double GetExpectedSampleRate() const { return expectedSampleRate; } // -1 when not stated
    int NumInputChannels() const { return inputChannels; }
    int NumOutputChannels() const { return outputChannels; }

    bool HasLoudness() const { return loudness.has_value(); }
    double GetLoudness() const; // throws when unknown
    void SetLoudness(double dB) { loudness = dB; }
    bool HasInputLevel() const { return inputLevel.has_value(); }
    double GetInputLevel() const { return inputLevel.value_or(0.0f); }
    void SetInputLevel(double dBu) { inputLevel = static_cast<float>(dBu); }
    bool HasOutputLevel() const { return outputLevel.has_value(); }
    double GetOutputLevel() const { return outputLevel.value_or(0.0f); }
    void SetOutputLevel(double dBu) { outputLevel = static_cast<float>(dBu); }

protected:
    // numFrames is 1 .. GetMaxBufferSize().
    virtual void processBlock(const float* const* input, float* const* output, int numFrames) = 0;
    // Called by SetMaxBufferSize after the size is stored: size scratch, clear histories.
    virtual void resizeBuffers(int newMaxBufferSize) {}

    double hostSampleRate = 0.0;

private:
    int inputChannels;
    int outputChannels;
    double expectedSampleRate;
    int maxBufferSize = 0;
    bool prewarmOnReset = true;
    std::optional<double> loudness;
    std::optional<float> inputLevel, outputLevel;
    std::vector<float> silence, discard;
    std::vector<const float*> silencePtrs;
    std::vector<float*> discardPtrs;
    std::vector<const float*> pieceIn;
    std::vector<float*> pieceOut;
};
} // namespace nam
