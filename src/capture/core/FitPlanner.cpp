/*
 * Finds clean matches for models whose rig states none, and merges them into the player's delay
 * table. planFits fills a queue, serveFit takes one request from it per call, and takeReply
 * gathers the results and hands them to applyFits. The generation must be advanced before planning
 * for a new selection, so that a reply to the old one is recognised and dropped. Apart from the
 * fit itself, the state here belongs to the message thread.
 */
#include "capture/core/FitPlanner.h"

#include <algorithm>
#include <cstring>
#include <juce_events/juce_events.h>

namespace selvaneamp::core
{
namespace
{
constexpr double kFitRate = 48000.0;
}

FitPlanner::FitPlanner(Target& fitTarget, std::weak_ptr<int> aliveToken)
    : target(fitTarget), alive(std::move(aliveToken))
{
}

void FitPlanner::planFits()
{
    fitQueue.clear();
    fitMatches.clear();
    rigMatches.clear();

    const auto pack = target.selectedPack();
    if (! fittingOn || pack == nullptr || ! target.rigLoaded())
        return;

    // A table built from the model set alone yields the matches the rig states. If they cover each
    // model name, nothing is left to fit.
    rigMatches = vantrel::rigplayer::DelayTable(target.modelSet()).matches;
    const auto names = target.modelNames();
    if (std::all_of(names.begin(), names.end(), [this](const std::string& n) { return rigMatches.count(n) > 0; }))
        return;

    fitKey = device::DeviceLibrary::fitKey(*pack);
    if (const auto cached = fitCache.find(fitKey); cached != fitCache.end())
    {
        // An empty cached result means that the fits ran and found nothing, so the table is left
        // alone and no fit is repeated.
        if (! cached->second.empty())
            applyFits(cached->second);
        return;
    }

    const auto& set = target.modelSet();
    for (const auto& name : names)
    {
        // Each request holds exactly one file, so front() is valid and names the model it is for.
        const bool queued = std::any_of(fitQueue.begin(), fitQueue.end(),
                                        [&name](const FitAsk& a) { return a.models.files.front().file == name; });
        if (rigMatches.count(name) > 0 || queued)
            continue;
        const auto entry = std::find_if(set.files.begin(), set.files.end(),
                                        [&name](const device::CaptureFile& f) { return f.file == name; });
        if (entry == set.files.end())
            continue;

        // The request copies the table and shares the pack, so the worker does not read the target
        // while the selection may be changing.
        FitAsk ask;
        ask.pack = pack;
        ask.models = set;
        ask.models.files = {*entry};
        ask.table = target.delayTable();
        ask.trimDb = target.fitTrimDb(name);
        fitQueue.push_back(std::move(ask));
    }
}

void FitPlanner::serveFit(juce::ThreadPool* pool)
{
    // A running fit is left to finish even after a new selection; its reply clears fitBusy and the
    // next call goes on with the queue.
    if (fitBusy || fitQueue.empty())
        return;
    auto ask = std::make_shared<const FitAsk>(std::move(fitQueue.front()));
    fitQueue.erase(fitQueue.begin());

    if (pool == nullptr)
    {
        takeReply(generation, fitOne(*ask));
        return;
    }

    fitBusy = true;
    pool->addJob(
        [this, token = alive, ask, replyGeneration = generation]() mutable
        {
            auto matches = std::make_shared<const Matches>(fitOne(*ask));
            // The request travels on with the reply, so it is let go on the message thread.
            juce::MessageManager::callAsync(
                [this, token, request = std::move(ask), matches, replyGeneration]
                {
                    if (token.expired())
                        return;
                    takeReply(replyGeneration, *matches);
                });
        });
}

void FitPlanner::takeReply(int replyGeneration, const Matches& matches)
{
    // Cleared before the generation test, because a dropped reply must also free the planner for
    // the next fit.
    fitBusy = false;
    if (replyGeneration != generation)
        return;
    for (const auto& [name, match] : matches)
        fitMatches.emplace(name, match);
    // Passes on everything gathered so far, since applyFits rebuilds the matches from the rig's
    // own and would otherwise lose the earlier fits.
    if (! matches.empty())
        applyFits(fitMatches);
    // Waits for the last request, so a half-finished set is not taken for the pack's full result
    // later.
    if (fitQueue.empty() && ! fitBusy)
        fitCache[fitKey] = fitMatches;
}

void FitPlanner::applyFits(const Matches& matches)
{
    // The rig's stated matches win over fitted ones.
    auto table = target.delayTable();
    table.matches = rigMatches;
    // emplace leaves an existing name untouched, which is what gives the rig's entries precedence.
    for (const auto& [name, match] : matches)
        table.matches.emplace(name, match);
    target.takeDelayTable(std::move(table));
}

FitPlanner::Matches FitPlanner::fitOne(const FitAsk& ask)
{
    return vantrel::rigplayer::fitModels(ask.models, packLoader(ask.pack), ask.table, ask.trimDb, kFitRate);
}

vantrel::rigplayer::FitLoader FitPlanner::packLoader(std::shared_ptr<const Pack> pack)
{
    if (pack == nullptr)
        return {};
    // Capturing the shared pointer keeps the pack alive for as long as the loader exists.
    return [pack](const std::string& member)
    {
        const auto block = device::DeviceLibrary::readMember(
            *pack, juce::String::fromUTF8(member.data(), static_cast<int>(member.size())));
        std::vector<std::byte> bytes(block.getSize());
        if (! bytes.empty())
            std::memcpy(bytes.data(), block.getData(), bytes.size());
        return bytes;
    };
}
} // namespace selvaneamp::core
