/*
 * Runs model files from the shared data folder and compares them with stored outputs, then checks
 * that processing them allocates nothing. The helpers list the models, load them and push a whole
 * input through in blocks of a chosen size. Each pass begins with Reset, since one model object
 * serves all passes for its file. Without shared models both tests skip rather than fail.
 */
#include "platform/nam/Kernels.h"
#include "platform/nam/ModelFactory.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <vector>

namespace
{
namespace fs = std::filesystem;

const fs::path kNamData = fs::path(SELVANE_SHARED_DATA) / "nam";

std::vector<float> readFloats(const fs::path& path)
{
    // The files are bare floats in the machine's own byte order with no header, so the length
    // alone gives the sample count. The position is at the end after measuring and has to go back
    // to 0 before reading.
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    std::vector<float> data(static_cast<size_t>(in.tellg()) / sizeof(float));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size() * sizeof(float)));
    return data;
}

std::unique_ptr<nam::DSP> loadModel(const fs::path& path)
{
    std::ifstream in(path);
    return nam::createDsp(nlohmann::json::parse(in));
}

std::vector<fs::path> sharedModels()
{
    std::vector<fs::path> models;
    // A missing folder gives an empty list, which the tests take as the sign to skip.
    if (fs::is_directory(kNamData / "models"))
        for (const auto& entry : fs::directory_iterator(kNamData / "models"))
            if (entry.path().extension() == ".nam")
                models.push_back(entry.path());
    // Directory iteration has no defined order; sorting keeps the printed results comparable
    // between runs.
    std::sort(models.begin(), models.end());
    return models;
}

// Runs the whole input through the model in blocks of `block` frames after Reset(48000, maxBlock).
std::vector<float> run(nam::DSP& model, const std::vector<float>& input, int maxBlock, int block)
{
    model.Reset(48000.0, maxBlock);
    std::vector<float> output(input.size());
    for (size_t start = 0; start < input.size(); start += static_cast<size_t>(block))
    {
        // The last block is cut to what is left of the input.
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), input.size() - start));
        const float* in = input.data() + start;
        float* out = output.data() + start;
        model.process(&in, &out, n);
    }
    return output;
}

TEST(NamReference, EveryModelMatchesTheReferenceOutputAtEveryBlockSize)
{
    const auto models = sharedModels();
    if (models.empty())
        GTEST_SKIP() << "no shared NAM data";
    const auto input = readFloats(kNamData / "input.f32");
    struct Cut
    {
        int maxBlock, block;
    };
    // Covers single frames, an odd size, full blocks, and 2000 frames against a maximum of 512,
    // which process has to split.
    const Cut cuts[] = {{512, 512}, {512, 1}, {512, 7}, {512, 64}, {512, 2000}, {64, 64}};
    struct Kernels
    {
        bool avx2;
        // Range of indices into cuts, with the end excluded. A cut added to the table runs only if
        // endCut grows with it.
        int firstCut, endCut;
    };
    // The baseline kernels (SSE2, no fused multiply-add) once, the dispatched ones at every cut.
    const Kernels kernelChoices[] = {{true, 0, 6}, {false, 0, 1}};
    for (const auto& path : models)
    {
        // For a model x.nam the stored output is reference/x.out.f32. The sizes must agree because
        // the comparison below indexes both by the same position.
        const auto reference = readFloats(kNamData / "reference" / (path.stem().string() + ".out.f32"));
        ASSERT_EQ(reference.size(), input.size()) << path;
        auto model = loadModel(path);
        for (const auto& choice : kernelChoices)
            for (int cutIndex = choice.firstCut; cutIndex < choice.endCut; ++cutIndex)
            {
                const auto& cut = cuts[cutIndex];
                nam::kernels::setAvx2Enabled(choice.avx2);
                const auto output = run(*model, input, cut.maxBlock, cut.block);
                double worst = 0.0;
                for (size_t i = 0; i < output.size(); ++i)
                    worst = std::max(worst, static_cast<double>(std::fabs(output[i] - reference[i])));
                EXPECT_LT(worst, 1e-5) << path.filename() << " max " << cut.maxBlock << " block " << cut.block;
                std::printf("%-28s max %4d block %4d  %-8s worst %.3g\n", path.filename().c_str(), cut.maxBlock,
                            cut.block, nam::kernels::usesAvx2() ? "avx2" : "baseline", worst);
            }
        // Restored after each model, so a size mismatch that ends the test at the next file still
        // leaves AVX2 on for later tests.
        nam::kernels::setAvx2Enabled(true);
    }
}
} // namespace

namespace
{
TEST(NamReference, ProcessAllocatesNothingAfterReset)
{
    const auto models = sharedModels();
    if (models.empty())
        GTEST_SKIP() << "no shared NAM data";
    std::vector<float> input(3000), output(3000);
    // A tone whose phase jumps about, giving the models a varied signal within 0.5 either way.
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.5f * std::sin(0.003f * static_cast<float>(i * i % 10007));
    for (const auto& path : models)
    {
        auto model = loadModel(path);
        model->Reset(48000.0, 512);
        const float* in = input.data();
        float* out = output.data();
        selvaneamp::test::AllocationScope scope;
        // Every call starts again at the front of the buffers, so they need to hold only the
        // largest block. 2000 is above the 512 set by Reset, so the splitting of long blocks must
        // not allocate either.
        for (const int block : {1, 7, 64, 512, 2000})
            model->process(&in, &out, block);
        EXPECT_TRUE(scope.counts().none()) << path.filename();
    }
}
} // namespace
