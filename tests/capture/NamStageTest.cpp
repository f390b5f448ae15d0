/*
 * Drives a model stage from outside: a model is loaded from bytes, audio is processed in place in
 * short blocks, and the output is compared with hand-computed levels and delays or with a direct
 * run of the same model. The usual order is prepare, load, process. A stage without a model passes
 * audio through, while one whose prepare was refused outputs silence. A replaced model stays
 * counted as retired until the audio side has made another process call and publishPending runs.
 * Small linear models give exact expected values; the last two tests need shared data and skip
 * when it is absent.
 */
#include "capture/nam/NamStage.h"

#include "capture/rigplayer/ImpulseResampler.h"
#include "modelfile/ModelFile.h"
#include "platform/nam/Dsp.h"
#include "support/AllocationCounter.h"
#include "support/LinearModel.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

using selvaneamp::test::linearModel;
using vantrel::nam::NamStage;

namespace
{
// A one-tap model with this weight returns its input unchanged, so a difference at the output
// comes from the stage's own level, trim or rate conversion.
constexpr float kIdentity = 1.0f;

bool load(NamStage& stage, const std::vector<std::uint8_t>& bytes, float trimDb = 0.0f)
{
    return stage.load(bytes.data(), bytes.size(), trimDb);
}

// Runs `input` through the stage (same signal on every channel) in blocks; returns channel 0.
std::vector<float> run(NamStage& stage, const std::vector<float>& input, int block, int channels = 1,
                       bool applyLevel = true)
{
    // process writes over its buffers, so each channel gets its own copy and the caller's input
    // stays intact for the comparison.
    std::vector<float> left = input, right = input;
    for (std::size_t pos = 0; pos < input.size(); pos += static_cast<std::size_t>(block))
    {
        float* p[2] = {left.data() + pos, right.data() + pos};
        // The last block may be shorter: 300 samples in blocks of 128 run as 128, 128 and 44.
        const int n = std::min(block, static_cast<int>(input.size() - pos));
        EXPECT_TRUE(stage.process(p, channels, n, applyLevel));
    }
    return left;
}

// Reads raw floats in the machine's own byte order. A missing file gives an empty vector, which
// the callers use as the signal to skip.
std::vector<float> readFloats(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Integer division drops trailing bytes that do not fill a whole float.
    std::vector<float> v(raw.size() / sizeof(float));
    std::memcpy(v.data(), raw.data(), v.size() * sizeof(float));
    return v;
}

// A file that cannot be opened gives an empty vector, so callers test for that before they parse
// the bytes.
std::vector<std::uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string sharedData(const std::string& relative)
{
    return std::string(SELVANE_SHARED_DATA) + "/" + relative;
}

// Sums the squares over [from, to), stopping early at the end of v. It adds in double so that long
// signals lose little precision.
double energy(const std::vector<float>& v, std::size_t from, std::size_t to)
{
    double s = 0.0;
    for (std::size_t i = from; i < to && i < v.size(); ++i)
        s += double(v[i]) * v[i];
    return s;
}

// Lag in [0, maxLag] at which b best matches a delayed copy of a.
int bestLag(const std::vector<float>& a, const std::vector<float>& b, int maxLag)
{
    // Tries each lag in turn and keeps the one with the largest sum of products. The strict
    // comparison below keeps the smallest lag on a tie, and the very low starting value lets a
    // negative sum win too.
    int best = 0;
    double bestValue = -1e300;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double s = 0.0;
        for (std::size_t i = 0; i + static_cast<std::size_t>(lag) < b.size() && i < a.size(); ++i)
            s += double(a[i]) * b[i + static_cast<std::size_t>(lag)];
        if (s > bestValue)
        {
            bestValue = s;
            best = lag;
        }
    }
    return best;
}
} // namespace

TEST(NamStage, EmptyStagePassesAudioThrough)
{
    NamStage stage;
    // False here does not mean that the configuration was refused: the stage is usable afterwards,
    // and there was simply no model waiting to be taken up.
    ASSERT_FALSE(stage.prepare(48000.0, 256, 1)) << "nothing was pending";
    std::vector<float> x{0.1f, -0.2f, 0.3f};
    EXPECT_EQ(run(stage, x, 3), x);
    EXPECT_EQ(stage.latencySamples(), 0);
}

TEST(NamStage, LevelsTheModelToMinusEighteenDbPlusTrim)
{
    struct Case
    {
        std::optional<double> loudness;
        float trimDb;
        bool applyLevel;
        double expectedDb;
        bool used = true; // an absurd loudness is ignored: the level stays unity
    };
    // The expected level is -18 minus the loudness plus the trim. Loudness -10 gives -8 dB, and
    // loudness -30 with a trim of 2.5 gives 12 + 2.5 = 14.5 dB. Without a usable loudness the trim
    // still applies, so 1e39 with a trim of -3 gives -3 dB. With applyLevel off the output stays
    // at 0 dB whatever the loudness says.
    const Case cases[] = {
        {-10.0, 0.0f, true, -8.0},         {std::nullopt, 0.0f, true, 0.0},  {-30.0, 2.5f, true, 14.5},
        {std::nullopt, -6.0f, true, -6.0}, {-10.0, 0.0f, false, 0.0},        {-1000.0, 0.0f, true, 0.0, false},
        {1e39, -3.0f, true, -3.0, false},  {-150.0, 0.0f, true, 0.0, false},
    };
    for (const auto& c : cases)
    {
        NamStage stage;
        stage.prepare(48000.0, 128, 1);
        ASSERT_TRUE(load(stage, linearModel({kIdentity}, 48000.0, c.loudness), c.trimDb));
        // An ignored loudness must look exactly like an absent one: hasLoudness() is false and
        // loudness() reads 0.
        EXPECT_EQ(stage.hasLoudness(), c.loudness.has_value() && c.used);
        EXPECT_EQ(stage.loudness(), c.used ? c.loudness.value_or(0.0) : 0.0);
        // The input is constant, so the ratio of the last output sample to 0.5 is the applied
        // gain.
        const auto out = run(stage, std::vector<float>(300, 0.5f), 128, 1, c.applyLevel);
        EXPECT_NEAR(20.0 * std::log10(out[299] / 0.5), c.expectedDb, 1e-4) << c.expectedDb;
        EXPECT_EQ(stage.latencySamples(), 0) << "no conversion at 48 kHz";
    }
}

TEST(NamStage, RefusesModelsAndConfigurations)
{
    NamStage stage;
    stage.prepare(48000.0, 64, 1);
    EXPECT_FALSE(load(stage, linearModel({kIdentity}, 44100.0))) << "trained at 44.1 kHz";
    EXPECT_FALSE(load(stage, {'{', '}'})) << "not a model";
    EXPECT_TRUE(load(stage, linearModel({kIdentity}, 48000.4))) << "within 0.5 Hz";
    EXPECT_TRUE(load(stage, linearModel({kIdentity}, 0.0))) << "no stated rate reads as 48 kHz";
    EXPECT_LE(stage.modelSampleRate(), 0.0) << "reported raw";

    // The buffers and pointers are valid for two channels, so the calls below are refused for
    // their channel count, sample count or null array alone.
    std::vector<float> a(64, 1.0f), b(64, 1.0f);
    float* p[2] = {a.data(), b.data()};
    EXPECT_FALSE(stage.process(p, 2, 64, true)) << "two channels on a mono stage";
    EXPECT_FALSE(stage.process(p, 1, -1, true));
    EXPECT_FALSE(stage.process(nullptr, 1, 64, true));

    // A refused rate or channel count leaves the stage silent until a valid prepare.
    struct Config
    {
        double rate;
        int channels;
    };
    // Covers a rate that is too low, one that is too high, one that is not a number, and channel
    // counts on both sides of the valid 1 and 2.
    for (const Config c :
         {Config{500.0, 1}, Config{800000.0, 1}, Config{NAN, 1}, Config{48000.0, 3}, Config{48000.0, 0}})
    {
        // prepare also returns false when no model was pending, so this result alone does not
        // prove a refusal. The silent, failing process call below does.
        EXPECT_FALSE(stage.prepare(c.rate, 64, c.channels));
        std::fill(a.begin(), a.end(), 1.0f);
        EXPECT_FALSE(stage.process(p, 1, 64, true));
        EXPECT_EQ(a, std::vector<float>(64, 0.0f)) << c.rate << " " << c.channels;
    }
    // The stage recovers from the refusals with a valid prepare alone; nothing is loaded again.
    stage.prepare(48000.0, 64, 1);
    std::fill(a.begin(), a.end(), 1.0f);
    EXPECT_TRUE(stage.process(p, 1, 64, true));
    EXPECT_EQ(a[63], 1.0f);
}

TEST(NamStage, ConversionLatencyIsMeasuredThroughAnIdentityModel)
{
    struct Case
    {
        double rate;
        int latency;
    };
    // The latency is 32 + 32 * rate / 48000, rounded: 44.1 kHz gives 61.4, so 61, and 88.2 kHz
    // gives 90.8, so 91. A host rate within 0.5 Hz of the model's needs no conversion, which is
    // why 48000.5 expects 0.
    const Case cases[] = {{44100.0, 61}, {96000.0, 96}, {48000.0, 0}, {48000.5, 0}, {88200.0, 91}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(vantrel::nam::rateConversion(c.rate, 48000.0).latency, c.latency) << c.rate;
        EXPECT_EQ(vantrel::nam::rateConversion(c.rate, -1.0).latency, c.latency) << "unstated rate";
        NamStage stage;
        stage.prepare(c.rate, 256, 1);
        ASSERT_TRUE(load(stage, linearModel({kIdentity})));
        EXPECT_EQ(stage.latencySamples(), c.latency) << c.rate;

        std::vector<float> x(4000, 0.0f);
        x[1000] = 1.0f;
        const auto y = run(stage, x, 256);
        // The peak is searched by magnitude because a band-limited impulse also swings negative.
        const auto peak =
            std::max_element(y.begin(), y.end(), [](float l, float r) { return std::abs(l) < std::abs(r); });
        EXPECT_EQ(peak - y.begin() - 1000, c.latency) << c.rate;
        // Converted, the impulse comes out band-limited: its centre of energy sits at the exact delay of the two
        // converters (32 host samples plus 32 model samples; within a fraction, as the model grid falls
        // differently on every host sample) and its samples still sum to 1.
        double sum = 0.0, weighted = 0.0, power = 0.0;
        for (std::size_t i = 0; i < y.size(); ++i)
        {
            sum += y[i];
            weighted += double(i) * y[i] * y[i];
            power += double(y[i]) * y[i];
        }
        // The unrounded delay is compared here, 61.4 samples at 44.1 kHz, whereas latencySamples()
        // reports the whole number 61.
        const double exact = c.latency == 0 ? 0.0 : 32.0 + 32.0 * c.rate / 48000.0;
        EXPECT_NEAR(weighted / power - 1000.0, exact, 0.2) << c.rate;
        EXPECT_NEAR(sum, 1.0, 1e-3) << c.rate;
    }
    EXPECT_EQ(vantrel::nam::maxConversionLatency(44100.0), 61);
    EXPECT_EQ(vantrel::nam::maxConversionLatency(96000.0), 96);
}

TEST(NamStage, IdleChannelRingsOutForItsSettleLength)
{
    const auto bytes = linearModel({0.5f, 0.25f});
    // The file is also read directly because the expected ring-out length needs extraSettle, which
    // comes from the reader's info.
    vantrel::nam::ModelInstances instances;
    vantrel::nam::ModelFileInfo info;
    vantrel::nam::readModelFile(bytes.data(), bytes.size(), 1, instances, info);

    NamStage stage;
    stage.prepare(48000.0, 128, 2);
    ASSERT_TRUE(load(stage, bytes));
    // The expected length is the model's receptive field plus the extra settling that the reader
    // reports.
    const std::int64_t settle = stage.receptiveField() + info.extraSettle;
    ASSERT_GT(settle, 128) << "rings out over several blocks";
    // Both channels first carry signal, so channel 1 has something to ring out once the calls
    // below drop to one channel.
    run(stage, std::vector<float>(512, 0.1f), 128, 2);
    EXPECT_EQ(stage.ringOutSamples(), 0);
    std::int64_t before = 0;
    for (int i = 0; i < 100; ++i)
    {
        run(stage, std::vector<float>(128, 0.1f), 128, 1);
        const auto now = stage.ringOutSamples();
        EXPECT_LE(now - before, 128) << "in chunks of at most a block";
        before = now;
    }
    // The count stops at the settle length although the idle calls cover 100 * 128 = 12800
    // samples, so the idle channel stops costing time after that.
    EXPECT_EQ(stage.ringOutSamples(), settle);
}

TEST(NamStage, FullRetireRingLeavesTheModelPendingUntilTheAudioThreadMoves)
{
    NamStage stage;
    stage.prepare(48000.0, 32, 1);
    // Each measurement is also one process call, which is what lets the stage give up its retired
    // models. The order of levelDb and publishPending below therefore matters.
    auto levelDb = [&]
    {
        const auto out = run(stage, std::vector<float>(32, 1.0f), 32);
        return 20.0 * std::log10(out[31]);
    };
    // Trims tell the models apart: model k plays at -k/10 dB.
    for (int k = 0; k <= NamStage::kRetireSlots; ++k)
        ASSERT_TRUE(load(stage, linearModel({kIdentity}), -0.1f * k));
    // The loop loads one model more than there are slots. The first replaces nothing and each
    // later one retires its predecessor, so the ring is now exactly full.
    EXPECT_EQ(stage.retiredCount(), NamStage::kRetireSlots);
    EXPECT_TRUE(load(stage, linearModel({kIdentity}), -20.0f)) << "accepted, left pending";
    EXPECT_FALSE(stage.publishPending()) << "the audio thread has not moved on yet";
    EXPECT_NEAR(levelDb(), -6.4, 1e-3) << "the last published model plays";
    // The process call inside levelDb has released the old entries, so the waiting model now finds
    // a free slot for the one it replaces.
    EXPECT_TRUE(stage.publishPending());
    EXPECT_EQ(stage.retiredCount(), 1) << "the replaced model waits for the next process call";
    EXPECT_NEAR(levelDb(), -20.0, 1e-3);
    // Nothing is pending, hence false, but the call still clears the entry that the last process
    // call released.
    EXPECT_FALSE(stage.publishPending());
    EXPECT_EQ(stage.retiredCount(), 0);

    stage.clear();
    EXPECT_EQ(stage.retiredCount(), 1);
    EXPECT_EQ(levelDb(), 0.0) << "an empty slot passes audio through";
    EXPECT_FALSE(stage.hasLoudness());
}

TEST(NamStage, SecondInstanceComesFromTheKeptBytes)
{
    const auto bytes = linearModel({0.5f});
    // The box is made with a single instance and keeps the file bytes, from which a second
    // instance can be built later.
    auto box = vantrel::nam::prepareModel(bytes.data(), bytes.size(), nullptr, 48000.0, 64, 0.0f, 1, true);
    ASSERT_NE(box, nullptr);
    auto& model = *box->model;
    ASSERT_NE(model.keptBytes, nullptr);
    EXPECT_EQ(model.instances[1], nullptr);
    ASSERT_TRUE(model.prepare(48000.0, 64, 2));
    EXPECT_TRUE(model.ready);
    EXPECT_NE(model.instances[1], nullptr);
    EXPECT_EQ(model.keptBytes, nullptr) << "released once both instances exist";

    auto bare = vantrel::nam::prepareModel(bytes.data(), bytes.size(), nullptr, 48000.0, 64, 0.0f, 1, true);
    // With the bytes, their pointer and their size gone, there is nothing to build the second
    // instance from, so preparing for two channels must leave the model not ready.
    bare->model->keptBytes.reset();
    bare->model->keptData = nullptr;
    bare->model->keptSize = 0;
    bare->model->prepare(48000.0, 64, 2);
    EXPECT_FALSE(bare->model->ready);

    // A stereo stage adopts a one-instance box and plays both channels.
    NamStage stage;
    stage.prepare(48000.0, 64, 2);
    ASSERT_TRUE(
        stage.adopt(vantrel::nam::prepareModel(bytes.data(), bytes.size(), nullptr, 48000.0, 64, 0.0f, 1, true)));
    std::vector<float> l(64, 1.0f), r(64, 1.0f);
    float* p[2] = {l.data(), r.data()};
    ASSERT_TRUE(stage.process(p, 2, 64, true));
    EXPECT_EQ(l[10], 0.5f);
    EXPECT_EQ(r[10], 0.5f);
    EXPECT_FALSE(stage.adopt(nullptr));
}

TEST(NamStage, ProcessNeverAllocatesLocksOrFrees)
{
    // At 48 kHz the model runs directly; at 44.1 kHz the path through both rate converters is
    // covered as well.
    for (const double rate : {48000.0, 44100.0})
    {
        NamStage stage;
        stage.prepare(rate, 256, 2);
        ASSERT_TRUE(load(stage, linearModel(std::vector<float>(40, 0.02f))));
        std::vector<float> l(256, 0.3f), r(256, -0.3f);
        float* p[2] = {l.data(), r.data()};
        // Counting starts after prepare and load, so only the process calls are measured.
        selvaneamp::test::AllocationScope scope;
        for (int i = 0; i < 50; ++i)
        {
            ASSERT_TRUE(stage.process(p, i < 20 ? 2 : 1, 256 - i, true)); // also rings out channel 1
            // A call with no channels is valid and returns true.
            ASSERT_TRUE(stage.process(p, 0, 100, false));
        }
        EXPECT_TRUE(scope.counts().none()) << rate;
    }
}

TEST(NamStage, PublicModelMatchesTheRunnerAtFortyEightKilohertz)
{
    const auto input = readFloats(sharedData("nam/input.f32"));
    if (input.empty())
        GTEST_SKIP() << "public model data not present";
    for (const char* name : {"wavenet.nam", "lstm.nam"})
    {
        const auto bytes = readBytes(sharedData(std::string("nam/models/") + name));
        ASSERT_FALSE(bytes.empty()) << name;
        vantrel::nam::ModelInstances direct;
        vantrel::nam::ModelFileInfo info;
        ASSERT_GE(vantrel::nam::readModelFile(bytes.data(), bytes.size(), 1, direct, info), 1);
        // The direct run uses the same 48 kHz rate and 512-sample blocks as the stage, and must be
        // reset before its first block.
        direct[0]->Reset(48000.0, 512);
        std::vector<float> expected(input.size());
        for (std::size_t pos = 0; pos < input.size(); pos += 512)
        {
            const float* in = input.data() + pos;
            float* out = expected.data() + pos;
            direct[0]->process(&in, &out, static_cast<int>(std::min<std::size_t>(512, input.size() - pos)));
        }
        // The runner applies no level of its own here, so the stage's gain is worked out by the
        // same rule with zero trim. A loudness of -20 would give +2 dB, a factor of about 1.26.
        const double gain = direct[0]->HasLoudness() ? std::pow(10.0, (-18.0 - direct[0]->GetLoudness()) / 20.0) : 1.0;

        NamStage stage;
        stage.prepare(48000.0, 512, 1);
        ASSERT_TRUE(stage.load(bytes.data(), bytes.size(), 0.0f)) << name;
        const auto out = run(stage, input, 512);
        for (std::size_t i = 0; i < input.size(); ++i)
            ASSERT_NEAR(out[i], expected[i] * gain, 1e-5) << name << " at " << i;
    }
}

TEST(NamStage, PublicModelAtOtherRatesIsABandLimitedDelayedCopy)
{
    const auto input = readFloats(sharedData("nam/input.f32"));
    const auto bytes = readBytes(sharedData("nam/models/wavenet.nam"));
    if (input.empty() || bytes.empty())
        GTEST_SKIP() << "public model data not present";
    NamStage reference;
    reference.prepare(48000.0, 512, 1);
    ASSERT_TRUE(reference.load(bytes.data(), bytes.size(), 0.0f));
    const auto at48 = run(reference, input, 512);

    for (const double rate : {44100.0, 96000.0})
    {
        // The 48 kHz input and the 48 kHz result are both brought to the host rate. The stage gets
        // the first and should reproduce the second, delayed by its latency.
        const auto hostInput = vantrel::rigplayer::resampleBuffer(input.data(), int(input.size()), 48000.0, rate);
        const auto expected = vantrel::rigplayer::resampleBuffer(at48.data(), int(at48.size()), 48000.0, rate);
        NamStage stage;
        stage.prepare(rate, 480, 1);
        ASSERT_TRUE(stage.load(bytes.data(), bytes.size(), 0.0f));
        const auto out = run(stage, hostInput, 480);
        const int latency = stage.latencySamples();
        // A search up to 200 samples covers the delays expected here, 61 at 44.1 kHz and 96 at 96
        // kHz.
        EXPECT_EQ(bestLag(expected, out, 200), latency) << rate;
        // A tenth of a second is left out at both ends, 4410 samples at 44.1 kHz. This skips the
        // edges of the resampled buffers and leaves room to shift the window by the latency.
        const std::size_t from = std::size_t(rate * 0.1), to = hostInput.size() - std::size_t(rate * 0.1);
        const double ratioDb = 10.0 * std::log10(energy(out, from + std::size_t(latency), to + std::size_t(latency)) /
                                                 energy(expected, from, to));
        EXPECT_NEAR(ratioDb, 0.0, 0.5) << rate;
    }
}
