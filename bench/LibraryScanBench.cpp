// A scan of a well-filled devices folder: 100 archive packs, 100 folder packs and 100 loose
// captures (80 plain model files the size of the standard WaveNet capture, 20 containers with a
// metadata header), spread over ten sub-folders, plus a few links back into the tree.
#include "library/DeviceLibrary.h"
#include "support/NamzWriter.h"
#include "support/RigPackWriter.h"
#include "support/TempProductFolders.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

namespace
{
using selvaneamp::device::DeviceLibrary;
using namespace selvaneamp::test;

constexpr const char* kProject = "SelvaneAmp";

// The standard WaveNet shape with its 13,802 weights.
nlohmann::json standardModel(int index)
{
    // The arrays have to chain: the second one's input size of 16 is the first one's channel
    // count, and the first one's head size of 8 is the second one's channel count.
    auto array = [](int input, int channels, int head, bool bias)
    {
        return nlohmann::json{
            {"input_size", input},  {"condition_size", 1}, {"head_size", head},
            {"channels", channels}, {"kernel_size", 3},    {"dilations", {1, 2, 4, 8, 16, 32, 64, 128, 256, 512}},
            {"activation", "Tanh"}, {"gated", false},      {"head_bias", bias}};
    };
    // The first array takes 10864 weights, the second 2937 and the head scale 1, which makes
    // 13802. A change to the shape below needs a new count.
    std::vector<double> weights(13802);
    for (std::size_t i = 0; i < weights.size(); ++i)
        weights[i] = 0.1 * std::sin(0.37 * double(i) + index);
    // Metadata follows from the index alone: index 7 gives "Amp 7", type "amp" (7 % 3 is 1) and
    // tone "edge" (7 % 4 is 3).
    const char* tones[] = {"clean", "crunch", "hi-gain", "edge"};
    return {{"version", "0.5.4"},
            {"architecture", "WaveNet"},
            {"sample_rate", 48000},
            {"config", {{"layers", {array(1, 16, 8, false), array(16, 8, 1, true)}}, {"head_scale", 0.02}}},
            {"metadata",
             {{"gear_model", "Amp " + std::to_string(index)},
              {"gear_type", index % 3 == 0 ? "pedal" : "amp"},
              {"tone_type", tones[index % 4]},
              {"loudness", -20.0}}},
            {"weights", weights}};
}

void fillDevices(const juce::File& devices)
{
    // Serialised once and shared by the archive and folder packs; the loose captures each get a
    // model of their own.
    const std::string model = standardModel(0).dump();
    for (int i = 0; i < 100; ++i)
    {
        // The remainder spreads the entries evenly. Folder 3 gets numbers 3, 13 up to 93 of each
        // kind, so its captures are eight .nam files (3 to 73) and two .namz files (83 and 93).
        const auto folder = devices.getChildFile("Folder " + juce::String(i % 10));
        const std::string rig = rigJson("zip-" + std::to_string(i), "Zip " + std::to_string(i), "family",
                                        namChain(i % 2 == 0 ? "amp" : "pedal", "crunch"));
        writeZip(folder.getChildFile("Zip " + juce::String(i) + ".selvanerig.zip"),
                 {{"rig.json", rig}, {"a.nam", model}});
        const auto pack = folder.getChildFile("Pack " + juce::String(i));
        writeBytes(pack.getChildFile("rig.json"),
                   rigJson("folder-" + std::to_string(i), "Folder " + std::to_string(i), "", namChain("amp", "clean")));
        writeBytes(pack.getChildFile("a.nam"), model);
        if (i < 80)
        {
            writeBytes(folder.getChildFile("Capture " + juce::String(i) + ".nam"), standardModel(i).dump());
        }
        else
        {
            NamzOptions options;
            options.version = 2;
            options.metadata = R"({"gear_model":"Namz )" + std::to_string(i) + R"(","gear_type":"amp"})";
            const auto bytes = makeNamz(standardModel(i), options).bytes();
            writeBytes(folder.getChildFile("Capture " + juce::String(i) + ".namz"),
                       std::string(bytes.begin(), bytes.end()));
        }
    }
    // Both links lead back to the devices folder, one from a level below and one from the folder
    // itself. A scan that followed them without noticing would go round in circles or list packs
    // twice.
    writeLink(devices.getChildFile("Folder 0/Back"), "..");
    writeLink(devices.getChildFile("Here"), ".");
}

void BM_ScanDevicesFolder(benchmark::State& state)
{
    // Has to stay alive through the loop, as the scan reads the folder it provides. Filling that
    // folder comes before the loop and is not timed.
    TempProductFolders folders;
    fillDevices(folders.devicesFolder());
    int packs = 0;
    for (auto _ : state)
    {
        // The benchmark argument becomes the third parameter, with 1 as true and 0 as false.
        const auto result = DeviceLibrary::scan(kProject, DeviceLibrary::none, state.range(0) != 0);
        packs = result.size();
        benchmark::DoNotOptimize(result.size());
    }
    // 100 archives, 100 folder packs and 100 loose captures make 300. A higher count would point
    // to entries reached again through the links, a lower one to entries passed over. Only the
    // last iteration's count is checked.
    if (packs != 300)
        state.SkipWithError("the scan did not list every pack once");
    state.counters["packs"] = packs;
}
// Wall time is reported, so time spent waiting for files counts too.
BENCHMARK(BM_ScanDevicesFolder)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
