/*
 * Runs small made-up models against stored outputs, and checks the stated memory cost of models
 * against the heap they really take. The table holds each model as JSON text in which a plain
 * integer stands for a whole weight list; expandWeights turns those integers into lists before a
 * document reaches the factory. The first test then repeats each model over block sizes and kernel
 * sets, the second measures live heap bytes around building and resetting it. Both reuse the same
 * table, so a model added there is covered by both tests.
 */
#include "platform/nam/Kernels.h"
#include "platform/nam/ModelConfig.h"
#include "platform/nam/ModelFactory.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace
{
using nlohmann::json;

// Synthetic models covering what the public example files lack (gating and blending, every
// FiLM site, grouped convolutions, head 1x1, layer-array and post-stack heads, a condition
// model, batch norm, multi-output Linear, two-layer LSTM). A "weights" integer n stands for
// n weights w_i = 0.4 sin(1.3 i + 0.7) + offset; the input is x_t = 0.6 sin(0.05 t) +
// 0.3 sin(0.31 t + 1). Expected outputs (every 10th of 300 samples, starting from zero
// history) come from a naive per-sample Python evaluation of the format in double precision.
struct Synthetic
{
    const char* name;
    // Added to every generated weight, including those of a nested condition model. At 0 the
    // weights lie between -0.4 and 0.4, at 0.5 between 0.1 and 0.9 and are thus all positive.
    float offset;
    const char* model;
    // Entry i belongs to frame 10*i of the first output channel, so 30 entries reach frame 290.
    std::vector<double> expected;
};

// Each weight count must match its config exactly or the model will not load. For lstm_two_layers
// the first layer takes 4*4*5 + 24 = 104, the second 4*4*8 + 24 = 152 and the head 5, which makes
// 261. For legacy_gated the gate doubles the convolution and mix-in outputs: 3 for the input,
// three layers of 60 + 6 + 12, 4 for the head and 1 for the scale make 242. A changed config needs
// a new count and new expected values.
const Synthetic kModels[] = {
    {"features",
     0.0f,
     R"({"version":"0.7.0","architecture":"WaveNet","sample_rate":48000,"config":{"condition_dsp":{"version":"0.6.0","architecture":"WaveNet","sample_rate":48000,"config":{"layers":[{"input_size":1,"condition_size":1,"channels":2,"dilations":[1,2],"kernel_size":2,"activation":"Tanh","head_size":2,"head_bias":true}],"head_scale":1.0},"weights":45},"head_scale":0.5,"layers":[{"input_size":1,"condition_size":2,"channels":4,"bottleneck":2,"kernel_sizes":[2,3],"dilations":[1,2],"activation":["Tanh",{"type":"LeakyHardtanh","min_val":-0.5,"max_val":0.7,"min_slope":0.1,"max_slope":0.2}],"gating_mode":["gated","blended"],"secondary_activation":["Sigmoid",{"type":"PReLU","negative_slopes":[0.1,0.3]}],"groups_input":2,"groups_input_mixin":2,"layer1x1":{"active":true,"groups":2},"head1x1":{"active":true,"out_channels":2,"groups":1},"conv_pre_film":{"shift":false},"activation_post_film":{},"layer1x1_post_film":{"groups":2},"head1x1_post_film":{"shift":true},"input_mixin_pre_film":{},"conv_post_film":false,"head":{"out_channels":3,"kernel_size":2,"bias":true,"head_dilation":2}},{"input_size":4,"condition_size":2,"channels":3,"kernel_size":2,"dilations":[1,3],"activation":"SiLU","gating_mode":"none","secondary_activation":"","layer1x1":{"active":false,"groups":1},"conv_post_film":{},"input_mixin_post_film":{"shift":false},"activation_pre_film":{"groups":1},"head_size":2,"head_bias":false}],"head":{"channels":3,"out_channels":1,"kernel_sizes":[2,1],"activation":"Hardswish","in_channels":2}},"weights":413})",
     {0.238289201, 0.239529866, 0.238846434, 0.238871107, 0.238711577, 0.23914804,  0.239480059, 0.240031242,
      0.240373776, 0.240600158, 0.240636352, 0.240424442, 0.240173997, 0.239567629, 0.23930347,  0.238717137,
      0.238904121, 0.238718588, 0.239452015, 0.239535113, 0.240375499, 0.240307303, 0.240813104, 0.240359783,
      0.240557915, 0.239636329, 0.239761126, 0.238671365, 0.239140679, 0.238403866}},
    {"legacy_gated",
     0.0f,
     R"({"version":"0.5.4","architecture":"WaveNet","config":{"head_scale":0.3,"layers":[{"input_size":1,"condition_size":1,"channels":3,"dilations":[1,2,4],"kernel_size":3,"activation":"Hardtanh","gated":true,"head_size":1,"head_bias":true}]},"weights":242})",
     {0.00806029638, 0.0195347133, 0.0115190101, 0.018635741,  0.0125735106, 0.020619008,  0.014295885,  0.0236279072,
      0.0175867701,  0.0251361372, 0.0179222959, 0.023016379,  0.0146314284, 0.0191697493, 0.0115535069, 0.018076937,
      0.0124858163,  0.0192070956, 0.0143700281, 0.0215891473, 0.0181260044, 0.0236280355, 0.0197211021, 0.0224355769,
      0.0173082854,  0.0185734407, 0.0136875742, 0.0167738796, 0.0131455416, 0.0178595429}},
    {"blended_head1x1",
     0.0f,
     R"({"version":"0.6.0","architecture":"WaveNet","config":{"head_scale":0.3,"layers":[{"input_size":1,"condition_size":1,"channels":2,"dilations":[1,5],"kernel_size":2,"activation":"Fasttanh","gating_mode":"blended","secondary_activation":"Softsign","head1x1":{"active":true,"out_channels":3,"groups":1},"head":{"out_channels":1,"kernel_size":3,"bias":false}}]},"weights":90})",
     {-0.00429437725, -0.000330479942, -0.00727851091, 0.0011360453,   -0.00593646237, 0.00269652838,
      -0.00544089311, 0.00302935904,   -0.00653535193, 0.00183752651,  -0.0083657386,  0.000383491841,
      -0.00920269849, 0.000164503463,  -0.00837114822, 0.00115334199,  -0.00678026641, 0.00259340088,
      -0.00575159822, 0.00327165816,   -0.00623493376, 0.00224513639,  -0.00783197111, 0.00049953498,
      -0.00891308454, -0.000331727371, -0.00832340749, 0.000166843908, -0.00661920334, 0.00135460602}},
    {"convnet_batchnorm",
     0.5f,
     R"({"version":"0.5.4","architecture":"ConvNet","config":{"channels":3,"dilations":[1,2,4],"batchnorm":true,"activation":{"type":"LeakyReLU","negative_slope":0.2}},"weights":85})",
     {1.78233116, 3.23743412, 3.56396436, 3.94929835, 3.77304648, 3.72753965, 3.05273224, 2.83083754,
      2.20248274, 2.23307858, 1.97184192, 2.30840059, 2.31349217, 3.13309803, 3.15283026, 4.01764913,
      3.63130318, 4.06930787, 3.15051544, 3.26318443, 2.25853126, 2.43345876, 1.89714066, 2.30975779,
      2.06763703, 2.96873484, 2.75823721, 3.95114647, 3.47220693, 4.26803667}},
    {"convnet",
     0.0f,
     R"({"version":"0.5.4","architecture":"ConvNet","config":{"channels":2,"dilations":[1,3],"batchnorm":false,"activation":"Sigmoid"},"weights":19})",
     {-0.419980199, -0.426052326, -0.430594214, -0.428753977, -0.430935659, -0.427215992, -0.427329455, -0.422989376,
      -0.42288766,  -0.420164525, -0.421609895, -0.421371089, -0.42446488,  -0.425754468, -0.428735403, -0.429406483,
      -0.430266068, -0.429114063, -0.427545634, -0.425317666, -0.422863405, -0.421677399, -0.420441596, -0.421681729,
      -0.422219661, -0.425506416, -0.426516164, -0.429796653, -0.429169129, -0.430720851}},
    {"linear_two_outputs",
     0.0f,
     R"({"version":"0.5.4","architecture":"Linear","config":{"receptive_field":40,"bias":true,"out_channels":2},"weights":41})",
     {0.324895991, 0.260317097,  0.549508979, 0.422620995,  0.532405677, 0.293632402,  0.407700954,  0.138648577,
      0.231396504, 0.0143504825, 0.158253323, 0.0426224674, 0.247654018, 0.205582576,  0.409060849,  0.361966716,
      0.485313422, 0.376947365,  0.397182066, 0.24603128,   0.216274117, 0.0991263476, 0.0992636074, 0.081039056,
      0.143912845, 0.218272502,  0.29925777,  0.394591349,  0.412532927, 0.457819372}},
    {"lstm_two_layers",
     0.0f,
     R"({"version":"0.5.4","architecture":"LSTM","sample_rate":48000,"config":{"num_layers":2,"input_size":1,"hidden_size":4},"weights":261})",
     {-0.210792652, -0.330578404, -0.333566704, -0.333492251, -0.334093384, -0.33266009,  -0.331623937, -0.330066809,
      -0.328825956, -0.328307876, -0.327931233, -0.328687915, -0.329364765, -0.331159654, -0.332196419, -0.333824735,
      -0.333584996, -0.333841373, -0.331872273, -0.331338311, -0.329007363, -0.329019952, -0.327553352, -0.328737871,
      -0.328307257, -0.330804793, -0.33085272,  -0.33385329,  -0.332905402, -0.334799985}},
};

// Replaces the integers in place and descends through objects only. That reaches a condition model
// inside the config, but not models held in an array, such as the submodels of a container.
// Weights that are already a list stay as they are, so a second call changes nothing.
void expandWeights(json& node, float offset)
{
    if (node.is_object())
    {
        for (auto& [key, value] : node.items())
        {
            if (key == "weights" && value.is_number_integer())
            {
                // The index starts at 0 for each list, so a nested model of 45 weights gets the
                // same first 45 values as the model around it.
                std::vector<double> w(value.get<size_t>());
                for (size_t i = 0; i < w.size(); ++i)
                    w[i] = 0.4 * std::sin(1.3 * static_cast<double>(i) + 0.7) + offset;
                value = w;
            }
            else
                expandWeights(value, offset);
        }
    }
}

// The stored outputs were computed sample by sample, so agreement at every block size also shows
// that history is carried correctly from one block to the next.
TEST(NamSynthetic, MatchesNaiveEvaluationAtEveryBlockSizeWithoutAllocating)
{
    constexpr int kFrames = 300;
    std::vector<float> input(kFrames);
    for (int t = 0; t < kFrames; ++t)
        input[static_cast<size_t>(t)] = static_cast<float>(0.6 * std::sin(0.05 * t) + 0.3 * std::sin(0.31 * t + 1.0));
    for (const auto& m : kModels)
    {
        auto doc = json::parse(m.model);
        expandWeights(doc, m.offset);
        // The dispatched kernels at every block size, the baseline ones (SSE2, no fused
        // multiply-add) at two.
        for (const auto& [avx2, block] :
             {std::pair{true, 1}, {true, 7}, {true, 64}, {true, 100}, {false, 7}, {false, 64}})
        {
            // Set before the model is built, so that construction, Reset and processing all take
            // place under the same choice.
            nam::kernels::setAvx2Enabled(avx2);
            // A fresh model each time: an LSTM's state carries across Reset.
            auto model = nam::createDsp(doc);
            model->SetPrewarmOnReset(false); // start from zero history, as the evaluation does
            const int outputs = model->NumOutputChannels();
            // The maximum stays at 64 for all runs, so blocks of 100 are processed as 64 and 36
            // frames.
            model->Reset(48000.0, 64);
            // Filled with 1 rather than 0, so that a channel the model leaves unwritten fails the
            // silence check below instead of passing by chance.
            std::vector<std::vector<float>> out(static_cast<size_t>(outputs), std::vector<float>(kFrames, 1.0f));
            // Opened last, after everything that may allocate, and read directly after the loop,
            // before the checks can allocate anything themselves.
            selvaneamp::test::AllocationScope scope;
            for (int start = 0; start < kFrames; start += block)
            {
                const float* in = input.data() + start;
                // Room for two outputs, the most any model in the table has. With one output the
                // second pointer is null.
                float* outPtrs[2] = {out[0].data() + start, outputs > 1 ? out[1].data() + start : nullptr};
                model->process(&in, outPtrs, std::min(block, kFrames - start));
            }
            EXPECT_TRUE(scope.counts().none()) << m.name;
            double worst = 0.0;
            // Only the first channel has stored values; the others are covered by the check for
            // silence.
            for (size_t i = 0; i < m.expected.size(); ++i)
                worst = std::max(worst, std::fabs(out[0][i * 10] - m.expected[i]));
            EXPECT_LT(worst, 1e-5) << m.name << " block " << block << (avx2 ? "" : " baseline");
            // Applies to linear_two_outputs, whose 41 weights are 40 taps and a bias for one
            // channel. The second output must be exactly zero over all 300 frames, not just close
            // to it.
            for (int c = 1; c < outputs; ++c)
                for (const float v : out[static_cast<size_t>(c)])
                    ASSERT_EQ(v, 0.0f) << m.name << ": outputs beyond the filtered channels are silent";
        }
    }
    nam::kernels::setAvx2Enabled(true);
}

// The limits are checked against what a config says a model will hold; a model that holds more
// than that would slip past them.
TEST(NamSynthetic, StatedCostCoversWhatAModelHolds)
{
    // Name and complete document of each model to measure. All weights are written out by the time
    // a document is added, since the factory takes lists, not counts.
    std::vector<std::pair<std::string, json>> models;
    for (const auto& m : kModels)
    {
        auto doc = json::parse(m.model);
        expandWeights(doc, m.offset);
        models.emplace_back(m.name, std::move(doc));
    }
    // A condition model with many weights: its text must not stay with the model.
    auto conditioned = json::parse(kModels[1].model);
    // Relies on legacy_gated being second in the table, a model without a condition of its own.
    // The Linear model added next has one output, which fits the condition size of 1.
    expandWeights(conditioned, 0.0f);
    // 60000 weights take 240000 bytes as floats. As JSON values they take several times that, so a
    // model that kept a copy of its config would exceed the stated cost.
    conditioned["config"]["condition_dsp"] = {{"version", "0.5.4"},
                                              {"architecture", "Linear"},
                                              {"config", {{"receptive_field", 60000}, {"bias", false}}},
                                              {"weights", std::vector<double>(60000, 0.001)}};
    models.emplace_back("long condition", std::move(conditioned));
    // A long kernel keeps a product term per tap.
    models.emplace_back("long kernel", json{{"version", "0.5.4"},
                                            {"architecture", "WaveNet"},
                                            {"config",
                                             {{"head_scale", 1.0},
                                              {"layers",
                                               {{{"input_size", 1},
                                                 {"condition_size", 1},
                                                 {"channels", 1},
                                                 {"kernel_size", 1024},
                                                 {"dilations", {1}},
                                                 {"activation", "Tanh"},
                                                 {"head_size", 1},
                                                 {"head_bias", false}}}}}},
                                            {"weights", std::vector<double>(1031, 0.001)}});
    // The container has buffers of its own besides its submodels'.
    const json longLinear = {{"version", "0.5.4"},
                             {"architecture", "Linear"},
                             {"config", {{"receptive_field", 65536}, {"bias", false}}},
                             {"weights", std::vector<double>(65536, 0.001)}};
    models.emplace_back("container", json{{"version", "0.7.0"},
                                          {"architecture", "SlimmableContainer"},
                                          {"weights", json::array()},
                                          {"config", {{"submodels", {{{"max_value", 1.0}, {"model", longLinear}}}}}}});
    // Shared files join the list when they can be opened. A missing one is passed over, so the
    // test still runs on the models built above.
    for (const char* file : {"wavenet_a1_standard.nam", "wavenet_condition_dsp.nam", "slimmable_container.nam"})
        if (std::ifstream in(std::string(SELVANE_SHARED_DATA) + "/nam/models/" + file); in)
            models.emplace_back(file, json::parse(in));
    for (const auto& [name, doc] : models)
    {
        // Worked out from the document alone, before any model exists. An empty result means that
        // no cost could be stated, and there would be nothing to compare.
        const auto cost = nam::costOfModel(doc);
        ASSERT_TRUE(cost.has_value()) << name;
        // Read after the document and its cost exist, so neither is counted. The model of the
        // previous round is already destroyed by then.
        const auto before = selvaneamp::test::liveHeap().bytes;
        auto model = nam::createDsp(doc);
        model->SetPrewarmOnReset(false);
        // Measured after Reset because buffers depend on the maximum block size; reading the heap
        // straight after construction could miss them. The default maximum is the size the stated
        // cost is held against.
        model->Reset(48000.0, nam::DSP::kDefaultMaxBufferSize);
        const auto held = selvaneamp::test::liveHeap().bytes - before;
        // The cost counts floats, while the heap is measured in bytes.
        const auto stated = static_cast<std::int64_t>(cost->floats * sizeof(float));
        // Together the two checks keep the estimate within a factor of three. A model that holds
        // 100 kB may state between 100 and 300 kB: less would let it slip under a limit, more
        // would turn away models that fit.
        EXPECT_LE(held, stated) << name;
        // A container counts the buffers of every submodel, though only the playing one has them.
        EXPECT_GE(3 * held, stated) << name << ": so far above what it holds, real models would be refused";
    }
}
} // namespace
