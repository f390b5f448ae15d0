/*
 * Drives the processor's timer callback by hand, so that tests count ticks instead of waiting for
 * a real timer. SpyProcessor notes the name and thread of each overridden step in a shared log and
 * then runs the base step, so the real work still happens; the missing-files step is replaced by a
 * spy that only logs. The log outlives the single test, so a test clears it after building its
 * processor and before the ticks it judges. OverlapProcessor instead counts device steps that run
 * at the same time.
 */
#include "ProcessorTestSupport.h"
#include "processor/GuitarProduct.h"

#include <mutex>
#include <thread>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
// Which step ran, on which thread.
struct StepLog
{
    std::mutex lock;
    std::vector<std::pair<std::string, std::thread::id>> steps;

    void add(const char* step)
    {
        const std::scoped_lock hold(lock);
        steps.emplace_back(step, std::this_thread::get_id());
    }
    std::vector<std::string> names()
    {
        const std::scoped_lock hold(lock);
        std::vector<std::string> result;
        for (const auto& s : steps)
            result.push_back(s.first);
        return result;
    }
    void clear()
    {
        const std::scoped_lock hold(lock);
        steps.clear();
    }
};

// The missing-files spy is made by a plain function that is given only the processor, so the log
// is reached through a function-local static instead of being passed in.
StepLog& stepLog()
{
    static StepLog log;
    return log;
}

struct MissingFilesSpy : MissingFiles
{
    void tick() override { stepLog().add("missing files"); }
};

std::unique_ptr<MissingFiles> makeSpy(AmpProcessor&)
{
    return std::make_unique<MissingFilesSpy>();
}

// The processor refers to its product by address, so this altered copy of the guitar product is
// static and outlives every spy built on it.
const Product& spyProduct()
{
    static const Product product = []
    {
        Product p = guitarProduct;
        p.createMissingFiles = makeSpy;
        return p;
    }();
    return product;
}

class SpyProcessor : public AmpProcessor
{
public:
    SpyProcessor() : AmpProcessor(spyProduct()) {}
    void settleWorkspace() override
    {
        record("settle", [this] { AmpProcessor::settleWorkspace(); });
    }
    void reselectStep() override
    {
        record("reselect", [this] { AmpProcessor::reselectStep(); });
    }
    void applyDeviceControls() override
    {
        record("device controls", [this] { AmpProcessor::applyDeviceControls(); });
    }
    void tunerTick() override
    {
        record("tuner", [this] { AmpProcessor::tunerTick(); });
    }
    void syncMeasurementParams() override
    {
        record("measurements", [this] { AmpProcessor::syncMeasurementParams(); });
    }
    void refreshStateCache(bool force) override
    {
        record("state cache", [this, force] { AmpProcessor::refreshStateCache(force); });
    }

private:
    // The name is logged before the step runs, so the log gives the order in which steps start,
    // and a step called from within another would appear after its caller.
    template <typename Step> void record(const char* name, Step&& step)
    {
        stepLog().add(name);
        step();
    }
};

// Counts the device steps that ran while another one was still running.
class OverlapProcessor : public AmpProcessor
{
public:
    OverlapProcessor() : AmpProcessor(guitarProduct) {}
    void applyDeviceControls() override
    {
        // fetch_add returns the count before the addition: the first thread in gets 0, and a
        // second one arriving before it leaves gets 1 and is counted as an overlap.
        if (inside.fetch_add(1) > 0)
            ++overlaps;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        AmpProcessor::applyDeviceControls();
        inside.fetch_sub(1);
        ++calls;
    }
    std::atomic<int> inside{0}, overlaps{0}, calls{0};
};

const std::vector<std::string> kTick{"missing files", "settle",       "device controls",
                                     "tuner",         "measurements", "state cache"};
} // namespace

TEST_F(ProcessorTest, TimerRunsItsStepsInOrder)
{
    SpyProcessor p;
    stepLog().clear();
    p.timerCallback();
    EXPECT_EQ(stepLog().names(), kTick);

    // With the re-selection window open after a restore, its step comes after the settle.
    p.getParameterTree().state.setProperty("preamp_device_dev", "Somewhere Amp", nullptr);
    juce::MemoryBlock named;
    p.getStateInformation(named);
    p.setStateInformation(named.getData(), static_cast<int>(named.getSize()));
    // If the restore had not opened the window, the next tick would only repeat the first half of
    // the test.
    ASSERT_GT(p.deviceRetryTicks(), 0);
    stepLog().clear();
    p.timerCallback();
    auto withWindow = kTick;
    withWindow.insert(withWindow.begin() + 2, "reselect");
    EXPECT_EQ(stepLog().names(), withWindow);
}

TEST_F(ProcessorTest, NoTimerWorkRunsOnTheAudioThread)
{
    SpyProcessor p;
    prepareProcessor(p, 48000.0, 256);
    stepLog().clear();
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            for (int i = 0; i < 200; ++i)
            {
                buffer.clear();
                p.processBlock(buffer, midi);
            }
        });
    // The id is taken before join(), because a joined thread reports the empty id, which would
    // differ from every logged one and let the check below pass for nothing.
    const auto audioId = audio.get_id();
    for (int i = 0; i < 20; ++i)
        p.timerCallback();
    audio.join();
    // The steps are read directly under the lock; names() would lock the same mutex a second time.
    const std::scoped_lock hold(stepLog().lock);
    EXPECT_EQ(stepLog().steps.size(), 20 * kTick.size());
    for (const auto& step : stepLog().steps)
        EXPECT_NE(step.second, audioId) << step.first;
}

// A parameter moved once becomes one undo step of kind 0 once it has stayed 12 ticks; moved back
// within them it makes none.
TEST_F(ProcessorTest, TimerCommitsSettledChanges)
{
    auto p = make(guitarProduct);
    const auto& history = [&]() -> const Workspace::History& { return p->getWorkspace().currentHistory(); };
    setParameter(*p, "out_trim", 3.0f);
    for (int i = 0; i < 12; ++i)
        p->timerCallback();
    EXPECT_TRUE(history().undoSteps.empty());
    p->timerCallback();
    ASSERT_EQ(history().undoSteps.size(), 1u);
    EXPECT_EQ(history().undoSteps[0].kind, Workspace::settledChange);

    setParameter(*p, "out_trim", 5.0f);
    for (int i = 0; i < 6; ++i)
        p->timerCallback();
    // 3.0 is the value last committed, so after 6 ticks at 5.0 there is nothing left to record; 30
    // ticks are well past the 13 that the first change took.
    setParameter(*p, "out_trim", 3.0f);
    for (int i = 0; i < 30; ++i)
        p->timerCallback();
    EXPECT_EQ(history().undoSteps.size(), 1u);
}

// A host that prepares on its own thread while the timer runs: the two never touch the chain at
// once, the timer skips its turn instead of waiting, and catches up once the preparation ends.
TEST_F(ProcessorTest, APrepareOnAnotherThreadNeverRunsWithTheTimer)
{
    OverlapProcessor p;
    std::atomic<bool> done{false};
    std::thread host(
        [&]
        {
            // Rate and block size both change from call to call (48000/128, 44100/256, 48000/512,
            // 44100/128), so no preparation repeats the one before.
            for (int i = 0; i < 20; ++i)
                p.prepareToPlay(i % 2 == 0 ? 48000.0 : 44100.0, 128 << (i % 3));
            done.store(true);
        });
    int ticks = 0;
    while (! done.load())
    {
        p.timerCallback();
        ++ticks;
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // a timer, not a spin
    }
    host.join();
    EXPECT_EQ(p.overlaps.load(), 0);
    EXPECT_GT(ticks, 0);
    // Earlier ticks may have been skipped, so the total is not known; only the difference made by
    // one undisturbed tick is checked.
    const int before = p.calls.load();
    p.timerCallback();
    EXPECT_EQ(p.calls.load(), before + 1);
}
