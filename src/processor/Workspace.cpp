/*
 * Manages several slots of state, one of them live, together with undo and redo lists. The live
 * state stays outside: the supplier reads it, the applier writes it, and the active slot's own
 * entry is kept empty. An edit becomes an undo step when it differs from the history's baseline,
 * either after a quiet spell or at the end of a gesture; slot switches in a shared history and
 * stored snapshots can add steps too. Holds suspend that recording while they last.
 */
#include "processor/Workspace.h"

#include <algorithm>
#include <utility>

namespace selvaneamp
{
namespace
{
const juce::Identifier kWorkspaceType{"Workspace"}, kLiveType{"Live"}, kSnapsType{"Snaps"}, kSnapType{"Snap"};
const juce::Identifier kSchema{"schema"}, kCount{"count"}, kActive{"active"}, kIndex{"i"};
constexpr int kSchemaVersion = 1;

// Compares contents, not identity, so two separate copies of one state match. Two empty trees are
// equal; an empty and a filled one never are.
bool equivalent(const juce::ValueTree& a, const juce::ValueTree& b)
{
    return a.isValid() == b.isValid() && (! a.isValid() || a.isEquivalentTo(b));
}
} // namespace

Workspace::Hold::Hold(Hold&& other) noexcept : owner(std::exchange(other.owner, nullptr))
{
}

Workspace::Hold& Workspace::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other)
    {
        // The hold already kept here is given back before the new one is taken over, or its count
        // would stay raised.
        release();
        owner = std::exchange(other.owner, nullptr);
        epoch = other.epoch;
    }
    return *this;
}

void Workspace::Hold::release()
{
    // Clearing the owner first makes a second release do nothing.
    if (auto* w = std::exchange(owner, nullptr))
        w->release(epoch);
}

Workspace::Workspace(Supplier liveSupplier, Applier liveApplier, Configuration configuration)
    : supplier(std::move(liveSupplier)), applier(std::move(liveApplier)), config(configuration)
{
    // At least one slot is needed, since the constructor uses histories[0] and toTree clamps to
    // slots - 1.
    config.slots = std::max(1, config.slots);
    config.undoDepth = std::max(1, config.undoDepth);
    config.settleTicks = std::max(1, config.settleTicks);
    config.historyMode = config.historyMode == perSlotHistory ? perSlotHistory : sharedHistory;
    slots.resize(static_cast<std::size_t>(config.slots));
    histories.resize(static_cast<std::size_t>(config.slots));
    // The supplier must work already during construction. ValueTree copies share their data, so it
    // has to return an independent tree; a reference to the live one would change along with the
    // baseline and hide every edit.
    auto live = supplier();
    histories[0].baseline = live;
    histories[0].lastSeen = live;
}

void Workspace::setHistoryMode(int mode)
{
    BusyScope scope(*this);
    if (! scope)
        return;
    config.historyMode = mode == perSlotHistory ? perSlotHistory : sharedHistory;
    // Setting the mode drops all undo and redo steps, even when the mode stays the same.
    resetHistories();
    rebaseLive();
    ++changeCounter;
    notifyHistoryChanged();
}

juce::ValueTree Workspace::currentStepState() const
{
    return shared() ? toTree() : supplier();
}

// A shared history holds live states and whole workspace trees; each is put back its own way.
void Workspace::applyStep(const juce::ValueTree& state)
{
    if (state.hasType(kWorkspaceType))
        fromTree(state);
    else
        applier(state);
}

void Workspace::notifyChanged(int reason) const
{
    if (onChanged)
        onChanged(reason);
}

void Workspace::notifyHistoryChanged() const
{
    if (onHistoryChanged)
        onHistoryChanged();
}

void Workspace::trimHistory(std::vector<Step>& list) const
{
    const auto depth = static_cast<std::size_t>(config.undoDepth);
    // The oldest steps sit at the front: with a depth of 50, a list of 51 loses its first entry.
    if (list.size() > depth)
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - depth));
}

void Workspace::pushStep(History& history, Step step)
{
    history.undoSteps.push_back(std::move(step));
    trimHistory(history.undoSteps);
    // A new edit starts another branch, so the steps that could be redone no longer apply.
    history.redoSteps.clear();
}

// Turns a change into a step once the live state has stopped moving. With settleTicks = 3, an edit
// seen on tick 1 sets lastSeen, ticks 2 and 3 count up, and tick 4 pushes the old baseline.
void Workspace::settleTick()
{
    BusyScope scope(*this);
    if (! scope)
        return;
    auto& h = current();
    auto live = supplier();
    // After the histories are reset a baseline can be empty; the live state is adopted without a
    // step.
    if (! h.baseline.isValid())
    {
        h.baseline = h.lastSeen = live;
        h.quietTicks = 0;
        return;
    }
    if (holdCount > 0)
    {
        // Under a hold the baseline follows the live state, so held changes are not recorded
        // later. During a gesture it stays where it is.
        if (gestureDepth == 0)
        {
            h.baseline = h.lastSeen = live;
            h.quietTicks = 0;
        }
        return;
    }
    if (gestureDepth > 0)
    {
        // Only lastSeen follows a gesture. The baseline keeps the state from its start, so the
        // whole movement becomes one step.
        h.lastSeen = live;
        return;
    }
    if (! equivalent(live, h.lastSeen))
    {
        h.lastSeen = live;
        h.quietTicks = 0;
        return;
    }
    // An edit that was taken back to the baseline leaves no step.
    if (equivalent(live, h.baseline))
        return;
    if (++h.quietTicks < config.settleTicks)
        return;
    pushStep(h, {h.baseline, {}, settledChange});
    h.baseline = live;
    h.quietTicks = 0;
    ++changeCounter;
    notifyHistoryChanged();
}

// Records a pending edit at once, without waiting for it to settle. Operations that change the
// state call this first, so the edit gets a step of its own. Under a hold it does nothing and
// returns false.
bool Workspace::commitLive()
{
    auto& h = current();
    if (holdCount > 0 || ! h.baseline.isValid())
        return false;
    auto live = supplier();
    if (equivalent(live, h.baseline))
        return false;
    pushStep(h, {h.baseline, {}, settledChange});
    h.baseline = h.lastSeen = live;
    h.quietTicks = 0;
    ++changeCounter;
    notifyHistoryChanged();
    return true;
}

void Workspace::rebaseLive()
{
    auto& h = current();
    auto live = supplier();
    h.baseline = h.lastSeen = live;
    h.quietTicks = 0;
}

void Workspace::beginGesture(const juce::String& label)
{
    BusyScope scope(*this);
    if (! scope)
        return;
    // Only the outermost gesture counts. An earlier unsettled edit is committed first, which keeps
    // it out of the gesture's step.
    if (gestureDepth++ == 0)
    {
        commitLive();
        rebaseLive();
        pendingLabel = label;
    }
}

void Workspace::commitGesture()
{
    auto& h = current();
    // A gesture that ends under a hold, or that changed nothing, leaves no step; the label is
    // dropped either way.
    if (holdCount == 0 && h.baseline.isValid())
    {
        auto live = supplier();
        if (! equivalent(live, h.baseline))
        {
            pushStep(h, {h.baseline, pendingLabel, gesture});
            h.baseline = h.lastSeen = live;
            h.quietTicks = 0;
            ++changeCounter;
            notifyHistoryChanged();
        }
    }
    pendingLabel = {};
}

void Workspace::endGesture()
{
    BusyScope scope(*this);
    if (! scope || gestureDepth <= 0)
        return;
    if (--gestureDepth == 0)
        commitGesture();
}

void Workspace::finishGestures()
{
    if (gestureDepth == 0)
        return;
    // Closes all nested levels at once. The endGesture calls still to come find a depth of 0 and
    // are ignored.
    gestureDepth = 0;
    commitGesture();
}

void Workspace::abandonGestures()
{
    // No step is pushed here. The change itself stays live and still differs from the baseline, so
    // settling can record it later.
    gestureDepth = 0;
    pendingLabel = {};
}

Workspace::Hold Workspace::hold()
{
    BusyScope scope(*this);
    if (! scope)
        return {};
    // Only the first hold takes the comparison copies; nested holds just raise the count. Outside
    // a gesture a pending edit is committed first, since nothing is recorded until the last
    // release.
    if (holdCount == 0)
    {
        if (gestureDepth == 0)
            commitLive();
        heldLive = supplier();
        heldWorkspace = toTree();
    }
    ++holdCount;
    return Hold(this, holdEpoch);
}

// Runs for every counted hold even while an operation is busy: it only reads the live state and
// edits the history, never calls the applier, and skipping it would leave the count raised for good.
void Workspace::release(std::uint64_t epoch)
{
    // A hold from before clear() carries an older epoch and must not lower the count of newer
    // holds.
    if (epoch != holdEpoch || holdCount <= 0 || --holdCount > 0)
        return;
    const auto live = supplier();
    const bool liveChanged = heldLive.isValid() && ! equivalent(heldLive, live);
    const bool workspaceChanged = heldWorkspace.isValid() && ! equivalent(heldWorkspace, toTree());
    heldLive = heldWorkspace = {};
    // The redo steps started from a live state that no longer exists.
    if (liveChanged)
        current().redoSteps.clear();
    if (workspaceChanged)
    {
        ++changeCounter;
        notifyHistoryChanged();
    }
    // Accepts whatever happened under the hold as the new baseline, so it gets no undo step.
    if (gestureDepth == 0)
        rebaseLive();
}

// Expects a valid index other than the active one. The outgoing live state is stored, then the
// target's state is applied and its entry emptied. A target that was empty leaves the live state
// alone, so that slot starts from the current settings.
void Workspace::selectSlot(int index)
{
    slots[static_cast<std::size_t>(activeSlot)] = supplier();
    activeSlot = index;
    auto& entry = slots[static_cast<std::size_t>(index)];
    if (entry.isValid())
        applier(entry);
    entry = {};
}

void Workspace::switchSlot(int index)
{
    BusyScope scope(*this);
    if (! scope || index < 0 || index >= config.slots || index == activeSlot)
        return;
    finishGestures();
    commitLive();
    if (shared())
    {
        // The switch is a step of its own; the baseline follows the new live state, so settling
        // never takes the switch for a change.
        auto before = toTree();
        selectSlot(index);
        if (equivalent(before, toTree()))
            return;
        rebaseLive();
        // No step or notice for a shared switch under a hold; the last release finds the workspace
        // changed and reports it.
        if (holdCount > 0)
            return;
        pushStep(current(), {std::move(before), {}, slotSwitch});
    }
    else
    {
        selectSlot(index);
        rebaseLive();
    }
    ++changeCounter;
    notifyChanged(slotSwitched);
    notifyHistoryChanged();
}

void Workspace::storeSnapshot(int index, const juce::ValueTree& tree, const juce::String& label)
{
    if (index < 0 || index >= config.slots || ! tree.isValid())
        return;
    // Commits a pending edit first, so that the snapshot's step does not swallow it.
    commitLive();
    if (index == activeSlot)
    {
        // Both sides are read through the supplier, so the comparison covers what the applier
        // really changed, not what the tree asked for.
        const auto before = supplier();
        applier(tree);
        const auto after = supplier();
        if (equivalent(after, before))
            return;
        auto& h = current();
        h.baseline = h.lastSeen = after;
        h.quietTicks = 0;
        if (holdCount > 0)
            return;
        pushStep(h, {before, label, storedSnapshot});
        ++changeCounter;
        notifyChanged(snapshotStored);
        notifyHistoryChanged();
        return;
    }
    auto& slot = slots[static_cast<std::size_t>(index)];
    auto& h = histories[static_cast<std::size_t>(historyIndex(index))];
    if (equivalent(slot, tree))
        return;
    if (holdCount > 0)
    {
        // Under a hold the slot still changes, but no step is added, and the redo steps are
        // dropped because they no longer fit.
        h.redoSteps.clear();
        slot = tree.createCopy();
        return;
    }
    // A shared history cannot tell whose slot a bare state was: it keeps the whole workspace.
    if (shared())
        pushStep(h, {toTree(), label, storedSnapshot});
    else if (slot.isValid())
        pushStep(h, {slot, label, storedSnapshot});
    // The copy separates the slot from later edits to the caller's tree.
    slot = tree.createCopy();
    ++changeCounter;
    notifyChanged(snapshotStored);
    notifyHistoryChanged();
}

void Workspace::undo()
{
    travel(false);
}

void Workspace::redo()
{
    travel(true);
}

// Undo takes the newest undo step and leaves the live state on the redo list; redo the mirror image.
// The list the live state goes to is trimmed, the other is left as it is.
void Workspace::travel(bool forward)
{
    BusyScope scope(*this);
    if (! scope)
        return;
    finishGestures();
    // A pending edit becomes the newest step, so undo takes back just that edit. For redo the same
    // push empties the redo list, and the call ends at the check below.
    commitLive();
    auto& h = current();
    auto& from = forward ? h.redoSteps : h.undoSteps;
    auto& to = forward ? h.undoSteps : h.redoSteps;
    if (from.empty())
        return;
    auto step = std::move(from.back());
    from.pop_back();
    // The present state must be saved before the step is applied. With undo steps A, B and live
    // state C, one undo leaves A on the undo list, C on the redo list and B live.
    to.push_back({currentStepState(), step.label, step.kind});
    trimHistory(to);
    applyStep(step.state);
    // Without this the settle tick would record the travel itself as a new edit.
    rebaseLive();
    ++changeCounter;
    notifyChanged(forward ? redone : undone);
    notifyHistoryChanged();
}

void Workspace::resetHistories()
{
    for (auto& h : histories)
        h = History{};
}

void Workspace::clear()
{
    BusyScope scope(*this);
    if (! scope)
        return;
    gestureDepth = 0;
    holdCount = 0;
    // The raised epoch makes holds that are still out harmless when they release. The applier is
    // not called, so the live state survives and becomes the new baseline.
    ++holdEpoch;
    heldLive = heldWorkspace = {};
    pendingLabel = {};
    activeSlot = 0;
    for (auto& slot : slots)
        slot = {};
    resetHistories();
    rebaseLive();
    ++changeCounter;
    notifyHistoryChanged();
}

bool Workspace::slotHoldsState(int index) const
{
    // False for the active slot as well, whose state is live and not stored here.
    return index >= 0 && index < config.slots && slots[static_cast<std::size_t>(index)].isValid();
}

juce::ValueTree Workspace::getSlotState(int index) const
{
    // The returned tree shares its data with the slot, so callers that want to edit it need a
    // copy.
    return slotHoldsState(index) ? slots[static_cast<std::size_t>(index)] : juce::ValueTree{};
}

juce::ValueTree Workspace::toTree() const
{
    juce::ValueTree root(kWorkspaceType);
    root.setProperty(kSchema, kSchemaVersion, nullptr);
    root.setProperty(kCount, config.slots, nullptr);
    root.setProperty(kActive, std::clamp(activeSlot, 0, config.slots - 1), nullptr);
    juce::ValueTree live(kLiveType);
    // A ValueTree can have only one parent, so the supplier has to return a tree that is not
    // attached anywhere.
    live.appendChild(supplier(), nullptr);
    root.appendChild(live, nullptr);
    juce::ValueTree snaps(kSnapsType);
    for (int i = 0; i < config.slots; ++i)
    {
        juce::ValueTree snap(kSnapType);
        snap.setProperty(kIndex, i, nullptr);
        // The active slot gets an entry without a child, because its state is already under Live.
        if (i != activeSlot && slots[static_cast<std::size_t>(i)].isValid())
            snap.appendChild(slots[static_cast<std::size_t>(i)].createCopy(), nullptr);
        snaps.appendChild(snap, nullptr);
    }
    root.appendChild(snaps, nullptr);
    return root;
}

void Workspace::fromTree(const juce::ValueTree& tree)
{
    // A tree of another type changes nothing. Histories and baseline are not touched here; travel
    // rebases after applying a step.
    if (! tree.hasType(kWorkspaceType))
        return;
    const int active = static_cast<int>(tree.getProperty(kActive, 0));
    // An active index outside the configured slots falls back to 0.
    activeSlot = active >= 0 && active < config.slots ? active : 0;
    for (auto& slot : slots)
        slot = {};
    const auto snaps = tree.getChildWithName(kSnapsType);
    for (const auto& snap : snaps)
    {
        const int i = static_cast<int>(snap.getProperty(kIndex, -1));
        // Entries with an index out of range, the active index or no child are skipped; those
        // slots stay empty.
        if (i >= 0 && i < config.slots && i != activeSlot && snap.getNumChildren() > 0)
            slots[static_cast<std::size_t>(i)] = snap.getChild(0).createCopy();
    }
    slots[static_cast<std::size_t>(activeSlot)] = {};
    const auto live = tree.getChildWithName(kLiveType);
    // Without a stored live state the applier is not called and the current one remains.
    if (live.isValid() && live.getNumChildren() > 0)
        applier(live.getChild(0).createCopy());
}
} // namespace selvaneamp
