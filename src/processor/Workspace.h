#pragma once

#include <cstdint>
#include <functional>
#include <juce_data_structures/juce_data_structures.h>
#include <vector>

namespace selvaneamp
{
// The compare registers (slots) of the processor and their undo history. The live parameter
// state is the active slot; the others keep stored copies. Message thread only: the busy flag
// guards against re-entry from the applier's notifications, not against other threads.
class Workspace
{
public:
    // One undo history per slot, or one history for the whole workspace whose steps may also
    // hold whole workspace trees (a slot switch, a store into another slot).
    enum HistoryMode
    {
        sharedHistory = 0,
        perSlotHistory = 1
    };

    struct Configuration
    {
        int slots = 4;
        int undoDepth = 64;
        int settleTicks = 12;
        int historyMode = perSlotHistory;
    };

    enum StepKind
    {
        settledChange = 0,
        slotSwitch = 1,
        storedSnapshot = 4,
        gesture = 6
    };

    enum ChangeReason
    {
        slotSwitched = 1,
        undone = 2,
        redone = 3,
        snapshotStored = 4,
        stateRestored = 5
    };

    struct Step
    {
        juce::ValueTree state;
        juce::String label;
        int kind = settledChange;
    };

    struct History
    {
        std::vector<Step> undoSteps, redoSteps; // oldest first
        juce::ValueTree baseline;               // the live state as last committed
        juce::ValueTree lastSeen;               // the live state at the previous tick
        int quietTicks = 0;
    };

    using Supplier = std::function<juce::ValueTree()>;
    using Applier = std::function<void(const juce::ValueTree&)>;

    // Ends one hold when destroyed, but only if taking it counted: a hold asked for while an
    // operation ran did nothing and must not release someone else's.
    class [[nodiscard]] Hold
    {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        ~Hold() { release(); }
        void release();
        bool counted() const { return owner != nullptr; }

    private:
        friend class Workspace;
        Hold(Workspace* w, std::uint64_t e) : owner(w), epoch(e) {}
        Workspace* owner = nullptr;
        std::uint64_t epoch = 0;
    };

    // Marks the workspace busy for its lifetime; false when it already was.
    class [[nodiscard]] BusyScope
    {
    public:
        explicit BusyScope(Workspace& w) : owner(w.busy ? nullptr : &w)
        {
            if (owner != nullptr)
                owner->busy = true;
        }
        ~BusyScope()
        {
            if (owner != nullptr)
                owner->busy = false;
        }
        explicit operator bool() const { return owner != nullptr; }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        Workspace* owner;
    };

    Workspace(Supplier supplier, Applier applier, Configuration configuration);

    void settleTick();
    bool commitLive();
    void rebaseLive();
    void beginGesture(const juce::String& label);
    void endGesture();
    void finishGestures();
    // Drops an open gesture without making it a step (a restore replaces what it was editing).
    void abandonGestures();
    Hold hold();
    void selectSlot(int index);
    void switchSlot(int index);
    void storeSnapshot(int index, const juce::ValueTree& tree, const juce::String& label);
    void undo();
    void redo();
    void clear();
    // Empties every slot's history (lists, baseline, last seen); slots and live state stay.
    void resetHistories();
    juce::ValueTree toTree() const;
    void fromTree(const juce::ValueTree& tree);

    // The clean point: a change counter equal to the mark means nothing changed since.
    void markClean() { cleanMark = changeCounter; }
    bool isClean() const { return cleanMark == changeCounter; }
    std::uint64_t getChangeCounter() const { return changeCounter; }
    std::uint64_t getCleanMark() const { return cleanMark; }
    void setCleanMark(std::uint64_t mark) { cleanMark = mark; }

    // A fresh copy of the live state from the supplier.
    juce::ValueTree liveState() const { return supplier(); }
    int getActiveSlot() const { return activeSlot; }
    int getSlotCount() const { return config.slots; }
    bool slotHoldsState(int index) const;
    // The stored tree of a slot (invalid for the active slot and empty slots); shared, not copied.
    juce::ValueTree getSlotState(int index) const;
    const History& getHistory(int index) const { return histories[static_cast<std::size_t>(index)]; }
    // The history a slot's undo and redo work on: its own, or the shared one.
    const History& historyOf(int slot) const { return getHistory(historyIndex(slot)); }
    const History& currentHistory() const { return historyOf(activeSlot); }
    int getHistoryMode() const { return config.historyMode; }
    // Changes the mode; every history starts empty from the live state.
    void setHistoryMode(int mode);
    bool canUndo() const { return ! currentHistory().undoSteps.empty(); }
    bool canRedo() const { return ! currentHistory().redoSteps.empty(); }
    int getGestureDepth() const { return gestureDepth; }
    int getHoldCount() const { return holdCount; }
    bool isBusy() const { return busy; }
    const Configuration& getConfiguration() const { return config; }

    std::function<void(int reason)> onChanged;
    std::function<void()> onHistoryChanged;
    std::function<void(int previousCount, int currentCount)> onSlotCountChanged;

    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

private:
    int historyIndex(int slot) const { return config.historyMode == sharedHistory ? 0 : slot; }
    History& current() { return histories[static_cast<std::size_t>(historyIndex(activeSlot))]; }
    bool shared() const { return config.historyMode == sharedHistory; }
    void applyStep(const juce::ValueTree& state);
    juce::ValueTree currentStepState() const;
    void pushStep(History& history, Step step);
    void trimHistory(std::vector<Step>& list) const;
    void commitGesture();
    void travel(bool forward);
    void release(std::uint64_t epoch);
    void notifyChanged(int reason) const;
    void notifyHistoryChanged() const;

    Supplier supplier;
    Applier applier;
    Configuration config;
    std::vector<juce::ValueTree> slots;
    std::vector<History> histories;
    int activeSlot = 0;
    int gestureDepth = 0;
    juce::String pendingLabel;
    int holdCount = 0;
    std::uint64_t holdEpoch = 0; // advanced by clear, which drops every hold
    juce::ValueTree heldLive, heldWorkspace;
    bool busy = false;
    std::uint64_t changeCounter = 0, cleanMark = 0;
};
} // namespace selvaneamp
