/*
 * Drives FitPlanner through its whole cycle with small delay models whose right answers are known.
 * planFits queues one request per model without a stated match, serveFit takes one request and
 * runs it at once or on a pool, and finished fits are merged with the stated matches and given to
 * the target. The results are cached once the queue is done. FakeTarget plays the owner and
 * records each table it receives, so the tests can count deliveries. The pool tests hold the only
 * worker at a gate to fix the order of events.
 */
#include "capture/core/FitPlanner.h"

#include "support/LinearModel.h"
#include "support/MessagePump.h"
#include "support/RigPackWriter.h"
#include "support/TempUserFolders.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

using selvaneamp::core::FitPlanner;
using vantrel::rigplayer::CleanMatch;
using Matches = FitPlanner::Matches;

namespace
{
// Taps of a plain delay, optionally inverted.
std::string delayModel(int delay, bool inverted)
{
    // A delay of 20 gives 21 taps with only index 20 set, so the fit should find exactly that lag,
    // and a last tap of -1 should read as inverted.
    std::vector<float> taps(static_cast<std::size_t>(delay + 1), 0.0f);
    taps.back() = inverted ? -1.0f : 1.0f;
    const auto bytes = selvaneamp::test::linearModel(taps);
    return {bytes.begin(), bytes.end()};
}

CleanMatch match(int lag, bool inverted, double rate)
{
    CleanMatch m;
    m.lag = static_cast<std::uint32_t>(lag);
    m.inverted = inverted ? 1u : 0u;
    m.rate = rate;
    return m;
}

// The lags and signs repeat those of the model files written by the fixture. Fitted matches carry
// the rate 48000 and stated ones 0, so a comparison can tell where a match came from.
const CleanMatch kFittedA = match(20, false, 48000.0);
const CleanMatch kFittedB = match(33, true, 48000.0);
const CleanMatch kStatedC = match(7, false, 0.0);

// Compares exactly, floating-point fields included; a difference in rate alone makes two matches
// unequal.
bool same(const CleanMatch& a, const CleanMatch& b)
{
    return a.lag == b.lag && a.inverted == b.inverted && a.allpassHz[0] == b.allpassHz[0] &&
           a.allpassHz[1] == b.allpassHz[1] && a.rate == b.rate;
}

::testing::AssertionResult sameMatches(const Matches& got, const Matches& want)
{
    // Equal sizes plus every wanted name being present rule out extra entries in got.
    bool equal = got.size() == want.size();
    for (const auto& [name, m] : want)
        equal = equal && got.count(name) > 0 && same(got.at(name), m);
    if (equal)
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "got";
    for (const auto& [name, m] : got)
        failure << " " << name << ":" << m.lag << (m.inverted ? "i" : "");
    return failure;
}

// Stands in for the planner's owner. Tests change pack, loaded and set directly, and the planner
// sees the change on its next call because the getters read these members.
struct FakeTarget : FitPlanner::Target
{
    std::shared_ptr<const FitPlanner::Pack> pack;
    bool loaded = true;
    selvaneamp::device::ModelSet set;
    vantrel::rigplayer::DelayTable table;
    // One entry per takeDelayTable call, in order, so its size counts the deliveries.
    std::vector<Matches> taken;

    // c.nam states its match; with all, every model does.
    void state(bool all)
    {
        for (auto& f : set.files)
            if (f.file == "c.nam" || all)
                f.clean_match = selvaneamp::device::CleanMatchSettings{f.file == "c.nam" ? 7 : 1, 1, {}};
            else
                f.clean_match.reset();
        // The table is derived from the set, so it has to be rebuilt after the settings change or
        // it would still hold the earlier stated matches.
        table = vantrel::rigplayer::DelayTable(set);
    }

    std::shared_ptr<const FitPlanner::Pack> selectedPack() const override { return pack; }
    bool rigLoaded() const override { return loaded; }
    const selvaneamp::device::ModelSet& modelSet() const override { return set; }
    std::vector<std::string> modelNames() const override
    {
        std::vector<std::string> names;
        // Gives each file name once, in order of first use: a, b, a, c becomes a, b, c.
        for (const auto& f : set.files)
            if (std::find(names.begin(), names.end(), f.file) == names.end())
                names.push_back(f.file);
        return names;
    }
    const vantrel::rigplayer::DelayTable& delayTable() const override { return table; }
    float fitTrimDb(const std::string&) const override { return 0.0f; }
    void takeDelayTable(vantrel::rigplayer::DelayTable t) override
    {
        // The matches are copied before t is moved from in the next statement.
        taken.push_back(t.matches);
        table = std::move(t);
    }
};

class FitPlannerTest : public ::testing::Test
{
protected:
    FitPlannerTest()
    {
        folder.createDirectory();
        selvaneamp::test::writeBytes(folder.getChildFile("a.nam"), delayModel(20, false));
        selvaneamp::test::writeBytes(folder.getChildFile("b.nam"), delayModel(33, true));
        selvaneamp::test::writeBytes(folder.getChildFile("c.nam"), delayModel(7, false));
        target.pack = makePack(1000);
        // a.nam is used by two captures, yet it should be fitted only once.
        for (const char* name : {"a.nam", "b.nam", "a.nam", "c.nam"})
        {
            selvaneamp::device::CaptureFile file;
            file.file = name;
            target.set.files.push_back(file);
        }
        // Must follow the loop above, since it works on the files already in the set.
        target.state(false);
        planner.fittingOn = true;
    }

    ~FitPlannerTest() override
    {
        // Dropping the token marks the owner as gone, so a reply that arrives later does nothing.
        token.reset(); // as the block's destructor does first
        folder.deleteRecursively();
    }

    // Each call returns a new object for the same folder. Only the modified time tells one pack's
    // contents from another's, which is what the caching test relies on.
    std::shared_ptr<const FitPlanner::Pack> makePack(std::int64_t modified) const
    {
        auto pack = std::make_shared<FitPlanner::Pack>();
        pack->file = folder;
        pack->modified = modified;
        return pack;
    }

    // A new selection of the same device, as the block's select does it.
    void reselect()
    {
        // Raising the generation first makes the reply to a fit already under way stale. Clearing
        // the queue then drops requests for the earlier selection before new ones are planned.
        ++planner.generation;
        planner.fitQueue.clear();
        planner.planFits();
    }

    // Declared first so that the JUCE message system exists before the other members and outlives
    // them. The planner comes last because it is built from target and token, and is therefore
    // destroyed before both.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    juce::File folder = selvaneamp::test::makeTempFolder("fits-");
    FakeTarget target;
    std::shared_ptr<int> token = std::make_shared<int>(0);
    FitPlanner planner{target, token};
};
} // namespace

TEST_F(FitPlannerTest, PlansOneFitPerUnstatedModelOnlyWithFittingAPackAndARig)
{
    struct Case
    {
        const char* name;
        bool fittingOn, withPack, loaded, allStated;
        std::vector<std::string> queued;
    };
    const Case cases[]{
        {"all there", true, true, true, false, {"a.nam", "b.nam"}},
        {"fitting off", false, true, true, false, {}},
        {"no pack", true, false, true, false, {}},
        {"no rig", true, true, false, false, {}},
        {"every model stated", true, true, true, true, {}},
    };
    for (const auto& c : cases)
    {
        planner.fittingOn = c.fittingOn;
        target.pack = c.withPack ? makePack(1000) : nullptr;
        target.loaded = c.loaded;
        target.state(c.allStated);
        // planFits has to replace the queue even when it plans nothing; otherwise these three
        // requests would survive in the cases that expect an empty one.
        planner.fitQueue.resize(3); // left from an earlier plan
        planner.planFits();

        std::vector<std::string> queued;
        for (const auto& ask : planner.fitQueue)
        {
            // Each request carries a model set cut down to the single file to be fitted.
            ASSERT_EQ(ask.models.files.size(), 1u) << c.name;
            EXPECT_EQ(ask.pack, target.pack) << c.name;
            queued.push_back(ask.models.files.front().file);
        }
        EXPECT_EQ(queued, c.queued) << c.name;
        // Planning alone delivers nothing as long as the cache has no entry for the pack.
        EXPECT_TRUE(target.taken.empty()) << c.name;
    }
}

TEST_F(FitPlannerTest, FitsWithoutAPoolRunAtOnceAndAreCachedWhenAllAreDone)
{
    planner.planFits();
    // With no pool the fit runs inside the call, so its result can be checked straight away. The
    // delivered table holds the new a.nam match and the stated c.nam one, while b.nam is still
    // queued.
    planner.serveFit(nullptr);
    ASSERT_EQ(target.taken.size(), 1u);
    EXPECT_TRUE(sameMatches(target.taken.back(), Matches{{"a.nam", kFittedA}, {"c.nam", kStatedC}}));
    EXPECT_TRUE(planner.fitCache.empty()) << "not cached while fits are left";

    planner.serveFit(nullptr);
    const Matches all{{"a.nam", kFittedA}, {"b.nam", kFittedB}, {"c.nam", kStatedC}};
    ASSERT_EQ(target.taken.size(), 2u);
    EXPECT_TRUE(sameMatches(target.taken.back(), all));
    // The cache keeps fitted matches only. Stated ones come from the model set and are merged in
    // on each delivery.
    EXPECT_TRUE(sameMatches(planner.fitCache.at(planner.fitKey), Matches{{"a.nam", kFittedA}, {"b.nam", kFittedB}}));

    // The same pack again: the cached matches apply at once and nothing is queued.
    reselect();
    EXPECT_TRUE(planner.fitQueue.empty());
    ASSERT_EQ(target.taken.size(), 3u);
    EXPECT_TRUE(sameMatches(target.taken.back(), all));

    // A pack file that changed is fitted afresh.
    target.pack = makePack(2000);
    // The new modified time misses the cache, so a.nam and b.nam are queued again and the delivery
    // count stays at 3.
    reselect();
    EXPECT_EQ(planner.fitQueue.size(), 2u);
    EXPECT_EQ(target.taken.size(), 3u);
}

TEST_F(FitPlannerTest, StatedMatchesWinOverFittedOnes)
{
    planner.planFits();
    // A fit for c.nam is handed in on purpose. Its lag of 20 must lose to the stated 7, while
    // a.nam, which states nothing, takes the lag of 33.
    planner.applyFits({{"c.nam", kFittedA}, {"a.nam", kFittedB}});
    ASSERT_EQ(target.taken.size(), 1u);
    EXPECT_TRUE(sameMatches(target.taken.back(), Matches{{"a.nam", kFittedB}, {"c.nam", kStatedC}}));
}

TEST_F(FitPlannerTest, PoolFitsRunOneAtATimeAndReplyOnTheMessageThread)
{
    juce::ThreadPool pool(1);
    juce::WaitableEvent gate;
    // Occupies the only worker, so the fit cannot start before the gate opens and the busy state
    // can be observed without a race.
    pool.addJob([&gate] { gate.wait(); });

    planner.planFits();
    planner.serveFit(&pool); // returns while the pool is held up
    EXPECT_TRUE(planner.fitBusy);
    // A call while a fit is busy leaves the queue alone: of two requests one was taken, so one
    // remains.
    planner.serveFit(&pool);
    EXPECT_EQ(planner.fitQueue.size(), 1u) << "one fit at a time";
    gate.signal();

    // The worker posts its reply to the message thread, which is this thread, so fitBusy cannot
    // clear until messages are pumped.
    ASSERT_TRUE(selvaneamp::test::pumpMessagesUntil([this] { return ! planner.fitBusy; }));
    ASSERT_EQ(target.taken.size(), 1u);
    EXPECT_TRUE(same(target.taken.back().at("a.nam"), kFittedA));

    planner.serveFit(&pool);
    ASSERT_TRUE(selvaneamp::test::pumpMessagesUntil([this] { return ! planner.fitBusy; }));
    ASSERT_EQ(target.taken.size(), 2u);
    EXPECT_TRUE(same(target.taken.back().at("b.nam"), kFittedB));
    // The entry appears with the last fit, when the queue is empty.
    EXPECT_EQ(planner.fitCache.count(planner.fitKey), 1u);
}

TEST_F(FitPlannerTest, StaleReplyChangesOnlyBusyAndLetsGoOfItsRequest)
{
    juce::ThreadPool pool(1);
    juce::WaitableEvent gate;
    pool.addJob([&gate] { gate.wait(); });

    planner.planFits();
    planner.serveFit(&pool);
    // A weak pointer watches the old pack without keeping it alive. Replacing target.pack and
    // clearing the queue drop two kinds of owner, which leaves the running fit and its reply.
    const std::weak_ptr<const FitPlanner::Pack> oldPack = target.pack;
    target.pack = makePack(3000); // another selection while the fit is under way
    reselect();
    // The reply must leave the new selection's queue as it is, so its length is noted before the
    // gate opens.
    const auto queuedAfterSelect = planner.fitQueue.size();
    gate.signal();

    ASSERT_TRUE(selvaneamp::test::pumpMessagesUntil([this] { return ! planner.fitBusy; }));
    EXPECT_TRUE(target.taken.empty());
    EXPECT_TRUE(planner.fitMatches.empty());
    EXPECT_TRUE(planner.fitCache.empty());
    EXPECT_EQ(planner.fitQueue.size(), queuedAfterSelect);
    // The reply can arrive before the pool has destroyed the finished job, which may still own the
    // request. Waiting for the pool to empty keeps the next check from failing by timing.
    while (pool.getNumJobs() > 0)
        juce::Thread::sleep(1);
    EXPECT_TRUE(oldPack.expired()) << "the dropped reply still held the old pack";
}

TEST_F(FitPlannerTest, ReplyAfterTheOwnerIsGoneDoesNothing)
{
    juce::ThreadPool pool(1);
    juce::WaitableEvent gate;
    pool.addJob([&gate] { gate.wait(); });
    {
        auto ownerToken = std::make_shared<int>(0);
        auto owned = std::make_unique<FitPlanner>(target, ownerToken);
        owned->fittingOn = true;
        owned->planFits();
        owned->serveFit(&pool);
        // The token goes first and the planner at the end of the block, both while the gate still
        // holds the worker. The fit therefore runs, and replies, with no owner left.
        ownerToken.reset();
    }
    gate.signal();
    // The job has to finish before the messages are pumped, or its reply might not be posted yet
    // and the test would pass without trying it.
    while (pool.getNumJobs() > 0)
        juce::Thread::sleep(1);
    selvaneamp::test::pumpPendingMessages();
    EXPECT_TRUE(target.taken.empty());
}
