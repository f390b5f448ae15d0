#pragma once

#include "capture/rigplayer/CaptureFit.h"
#include "capture/rigplayer/DelayTable.h"
#include "library/DeviceLibrary.h"

#include <juce_core/juce_core.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace selvaneamp::core
{
// The captured block's capture fitting, on the message thread: plans one fit per model of the
// selected rig that states no clean match, serves them one at a time on the model pool, takes
// the replies of the current selection only and caches the results per pack for its own life.
class FitPlanner
{
public:
    using Pack = device::DeviceLibrary::Pack;
    using Matches = std::map<std::string, vantrel::rigplayer::CleanMatch>;

    // What fitting reads of the selected device and its rig player, and where results go.
    class Target
    {
    public:
        virtual ~Target() = default;
        virtual std::shared_ptr<const Pack> selectedPack() const = 0; // null: none selected
        virtual bool rigLoaded() const = 0;
        virtual const device::ModelSet& modelSet() const = 0;
        virtual std::vector<std::string> modelNames() const = 0; // distinct model files, in order
        virtual const vantrel::rigplayer::DelayTable& delayTable() const = 0;
        virtual float fitTrimDb(const std::string& model) const = 0;
        // The player takes the table and recomputes its delays and latency.
        virtual void takeDelayTable(vantrel::rigplayer::DelayTable table) = 0;
    };

    // One model to fit; owns everything the worker reads.
    struct FitAsk
    {
        std::shared_ptr<const Pack> pack;
        device::ModelSet models; // reduced to the one model's file entry
        vantrel::rigplayer::DelayTable table;
        float trimDb = 0.0f;
    };

    // aliveToken: expires when the owner goes; queued replies then do nothing.
    FitPlanner(Target& target, std::weak_ptr<int> aliveToken);

    void planFits();
    // Starts the next fit on the pool (null: runs it at once). Never waits for a running fit.
    void serveFit(juce::ThreadPool* pool);
    void applyFits(const Matches& matches);

    // Worker thread: runs one fit at 48 kHz.
    static Matches fitOne(const FitAsk& ask);
    // Reads pack members by name, holding the pack.
    static vantrel::rigplayer::FitLoader packLoader(std::shared_ptr<const Pack> pack);

    bool fittingOn = false; // set by the owner before its first planFits
    std::vector<FitAsk> fitQueue;
    bool fitBusy = false;
    Matches fitMatches, rigMatches;
    juce::String fitKey;
    std::map<juce::String, Matches> fitCache;
    int generation = 0; // advanced by every selection; replies of another generation are dropped

private:
    void takeReply(int replyGeneration, const Matches& matches);

    Target& target;
    std::weak_ptr<int> alive;
};
} // namespace selvaneamp::core
