/*
 * Runs processBlock on a separate audio thread while the main thread keeps swapping amp models and
 * cabinets, and requires that the audio thread allocates, frees and locks nothing. The threads
 * meet only in the processor, in the raw parameter atomics and in one finished flag. The counts
 * are read after the join, and further counters show that models and cabinets really changed
 * during the run.
 */
#include "ProcessorTestSupport.h"
#include "processor/GuitarProduct.h"
#include "support/AllocationCounter.h"
#include "support/ImpulseFiles.h"
#include "support/MessagePump.h"
#include "support/NamReference.h"
#include "support/RigPackWriter.h"
#include "support/Signals.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
class ChainAllocation : public ProcessorTest
{
};

// The file name inside rig.json must match the model file written beside it. The pack's folder
// name also serves as its names in the JSON.
void writePack(const juce::File& devices, const char* name, const std::string& model)
{
    const auto pack = devices.getChildFile(name);
    writeBytes(pack.getChildFile("amp.nam"), model);
    writeBytes(pack.getChildFile("rig.json"),
               rigJson(name, name, "", R"({"kind":"nam","files":[{"file":"amp.nam"}]})"));
}
} // namespace

// 10,000 chunks on an audio thread of its own with every stage running, stages switched on and off
// between chunks, while the message thread changes the device and installs cabinets: the audio
// thread never allocates, frees or locks.
TEST_F(ChainAllocation, TheAudioThreadNeverAllocatesLocksOrWaits)
{
    if (! sharedNam().isDirectory())
        GTEST_SKIP() << "no public models";
    // Both packs must be on disk before the processor is made, since the check for two devices
    // follows directly.
    writePack(folders.devicesFolder(), "Amp A", sharedModelText("wavenet.nam"));
    writePack(folders.devicesFolder(), "Amp B", sharedModelText("lstm.nam"));

    constexpr int kChunk = 128;
    auto processor = make(guitarProduct);
    ASSERT_EQ(processor->capturedBlock().devices.size(), 2);
    for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>>{{"gate_on", 1.0f},
                                                                                        {"comp_present", 1.0f},
                                                                                        {"drive_present", 1.0f},
                                                                                        {"delay_mix", 40.0f},
                                                                                        {"preamp_boost", 1.0f},
                                                                                        {"preamp_eq_b3_on", 1.0f},
                                                                                        {"preamp_eq_lo_db", 3.0f},
                                                                                        {"in_trim", 6.0f}})
        setParameter(*processor, id, value);
    prepareProcessor(*processor, 48000.0, kChunk);
    processor->compGraphShown = true;

    // Raw switches the audio thread flips itself, as automation would land between chunks.
    auto& tree = processor->getParameterTree();
    // Looked up before the thread starts, so the search by name stays out of the counted code.
    std::atomic<float>* switches[] = {
        tree.getRawParameterValue("gate_on"),     tree.getRawParameterValue("comp_on"),
        tree.getRawParameterValue("drive_on"),    tree.getRawParameterValue("preamp_on"),
        tree.getRawParameterValue("delay_on"),    tree.getRawParameterValue("reverb_on"),
        tree.getRawParameterValue("cab_on"),      tree.getRawParameterValue("limiter_on"),
        tree.getRawParameterValue("delay_place"), tree.getRawParameterValue("gate_pos"),
    };

    std::atomic<bool> finished{false};
    AllocationCounts counts;
    // Nothing between here and the join may return early, as an ASSERT would: destroying a thread
    // that is still joinable terminates the program.
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, kChunk);
            juce::MidiBuffer midi;
            const auto input = noise(kChunk * 64, 12, 0.3f);
            // Counting starts after the buffers and the noise have been allocated.
            AllocationScope scope;
            for (int chunk = 0; chunk < 10000; ++chunk)
            {
                // Flips one switch at chunks 299, 599 and so on, 33 times in all, so each of the
                // ten changes at least three times.
                if (chunk % 300 == 299)
                {
                    auto* s = switches[(chunk / 300) % std::size(switches)];
                    s->store(s->load() > 0.5f ? 0.0f : 1.0f);
                }
                // Wraps after 64 chunks; the last offset, 63 * 128 = 8064, plus one chunk ends
                // exactly at the input's 8192 samples.
                const int at = (chunk % 64) * kChunk;
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom(c, 0, input.data() + at, kChunk);
                processor->processBlock(buffer, midi);
            }
            // Taken before the lambda ends, so freeing its buffers is not counted.
            counts = scope.counts();
            finished = true;
        });

    const auto cabinetFile = monoWav(decayingNoise(4800, 3, 0.5f, 7.0f), 44100);
    int round = 0, modelsHeard = 0, cabinets = 0;
    while (! finished)
    {
        const auto& player = processor->capturedBlock().player;
        modelsHeard += player.slotModel[0].load() + player.slotModel[1].load() != 0 ? 1 : 0;
        // Rounds 0 to 9 use device 0 and rounds 10 to 19 device 1, which leaves each at least 200
        // ms to load.
        setParameter(*processor, "preamp_device", static_cast<float>((round / 10) % 2));
        processor->applyDeviceControls();
        // Every third round loads the file, the next returns to the default, and the third leaves
        // the cabinet alone.
        if (round % 3 == 0)
            cabinets += processor->cabinet().loadFromMemory(cabinetFile.data(), cabinetFile.size()) ? 1 : 0;
        else if (round % 3 == 1)
            processor->cabinet().useDefault();
        pumpPendingMessages();
        juce::Thread::sleep(20);
        ++round;
    }
    audio.join();
    // These minimums keep the test from passing when the main thread did little while the audio
    // ran.
    EXPECT_GT(round, 5) << "the message thread had its turns";
    EXPECT_GT(modelsHeard, 2) << "models landed between the device changes";
    EXPECT_GT(cabinets, 1);
    EXPECT_TRUE(counts.none()) << counts.allocations << " allocations, " << counts.frees << " frees, " << counts.locks
                               << " locks";
}
