/*
 * Changes are found by comparison: each pass reads the current parameter values, sets them against
 * cached copies and acts on what differs. applyDeviceControls brings the captured block in line
 * with the parameters, and syncMeasurementParams then writes the names of moved switch positions
 * to the state tree. After a restore the direction turns round: afterStateRestore opens a window
 * of ticks in which reselectStep moves the parameters to the stored names, while the normal sync
 * moves nothing but its caches. Code that changes the block's selection from the controls tries
 * prepareLock and gives up rather than waits, so a skipped change has to be picked up later.
 */
#include "capture/rigplayer/VariantPick.h"
#include "processor/AmpProcessor.h"
#include "processor/DeviceDefaults.h"

#include <algorithm>
#include <cmath>

// The captured device and its controls kept in step between the parameters, the state tree (which
// names the device and its switch positions) and the captured block. Message thread, except that
// applyDeviceControls also runs from prepareToPlay and getStateInformation.
namespace selvaneamp
{
namespace
{
const juce::Identifier kDeviceName{"preamp_device_dev"};
// Counted down once per reselectStep call, so this is how many attempts a restore gets before
// unmatched names are left alone.
constexpr int kRetryWindowTicks = 150;
constexpr float kSilenceDb = -100.0f;
constexpr float kDbPerGainStep = 4.0f;  // a rig without a gain control: 0..10 is -20..+20 dB
constexpr float kBoostDb = 6.0f;        // the plain boost of a rig without a gain control
constexpr float kDbPerExtraStep = 3.0f; // boost beyond the last measured gain
// Counted in places on the measured list, not in gain units, so the size of the boost depends on
// how far apart the neighbouring measurements lie.
constexpr double kBoostSteps = 2.0;

juce::Identifier positionId(int index)
{
    return juce::Identifier(params::preampMeasId(index) + "_pos");
}

float rawValue(std::atomic<float>* p, float fallback = 0.0f)
{
    // A parameter that does not exist reads as the fallback, so callers need no null check of
    // their own.
    return p != nullptr ? p->load() : fallback;
}

juce::String fromUtf8(const std::string& s)
{
    return juce::String::fromUTF8(s.data(), static_cast<int>(s.size()));
}

// The name of the switch position a normalised value stands at; empty for continuous controls.
juce::String positionLabel(const std::vector<vantrel::rigplayer::RigPlayer::Control>& controls, int index, float value)
{
    // Covers a parameter slot for which the current rig has no control. The index must not be
    // negative, as that is not checked.
    if (index >= static_cast<int>(controls.size()))
        return {};
    const auto& c = controls[static_cast<std::size_t>(index)];
    if (c.sweep >= 1 || c.positions.empty())
        return {};
    const int last = static_cast<int>(c.positions.size()) - 1;
    // With three positions last is 2, so a value of 0.3 gives 0.6 and rounds to position 1, while
    // 0.2 gives 0.4 and stays at 0. The clamp keeps values outside 0..1 on the list.
    const int at = std::clamp(juce::roundToInt(static_cast<float>(last) * value), 0, last);
    return fromUtf8(c.positions[static_cast<std::size_t>(at)].value);
}

void setOrRemove(juce::ValueTree& state, const juce::Identifier& id, const juce::String& text)
{
    // Empty text removes the property instead of storing a blank, so hasProperty stays a true test
    // for a stored name. The null undo manager keeps these writes out of the undo history.
    if (text.isNotEmpty())
        state.setProperty(id, text, nullptr);
    else
        state.removeProperty(id, nullptr);
}

// The measured values of the rig's gain control, ascending and distinct.
std::vector<double> measuredGains(const vantrel::rigplayer::RigPlayer& player)
{
    std::vector<double> values;
    for (const auto& control : player.stage.models.controls)
        if (control.name == player.gainControl)
            for (const auto& v : control.values)
                if (const long long n = vantrel::rigplayer::nonNegativeValue(v); n >= 0)
                    values.push_back(static_cast<double>(n));
    // Sorting has to come first, since unique drops equal neighbours alone. boostUp divides by the
    // distance between neighbours, so a duplicate left here would divide by zero.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

// Moves a gain value up the measured list; returns the steps left over beyond its top.
double boostUp(std::vector<double>& t, double& v)
{
    // Without measurements v stays as it is and the whole boost is handed back, to be made up in
    // level by the caller.
    if (t.empty())
        return kBoostSteps;
    const std::size_t n = t.size() - 1;
    if (n == 0)
    {
        v = t[0];
        return kBoostSteps;
    }
    // f is the place of v on the list, fractions included. It starts at the top, which is right
    // for a v at or above the last measurement, where the search below finds nothing.
    double f = static_cast<double>(n);
    if (v < t[1])
        f = (v - t[0]) / (t[1] - t[0]);
    else
        for (std::size_t l = 1; l < n; ++l)
            if (t[l + 1] > v)
            {
                f = static_cast<double>(l) + (v - t[l]) / (t[l + 1] - t[l]);
                break;
            }
    // For the list 2, 4, 6, 10 and v = 3, f is 0.5 and becomes 2.5, halfway from 6 to 10, so v
    // ends at 8 with nothing left over. For v = 5, f goes from 1.5 to 3.5, so v stops at 10 and
    // 0.5 is returned.
    f += kBoostSteps;
    if (f >= static_cast<double>(n))
    {
        v = t[n];
        return f - static_cast<double>(n);
    }
    // Reached when v lies more than two first intervals below the lowest measurement. The first
    // interval is extended downwards: with 10 and 12 measured, v = 1 has f = -2.5 after the boost
    // and moves to 5.
    if (f < 0.0)
    {
        v = t[0] + (t[1] - t[0]) * f;
        return 0.0;
    }
    // f is below n here, so low + 1 is still a valid index.
    const auto low = static_cast<std::size_t>(std::floor(f));
    v = t[low] + (t[low + 1] - t[low]) * (f - static_cast<double>(low));
    return 0.0;
}
} // namespace

bool AmpProcessor::approximately(float a, float b)
{
    // The relative tolerance shrinks to nothing near zero, so the smallest normal float serves as
    // an absolute one there. A NaN on either side compares as different.
    const float d = std::abs(a - b);
    return d <= std::numeric_limits<float>::min() ||
           d <= std::numeric_limits<float>::epsilon() * std::max(std::abs(a), std::abs(b));
}

float AmpProcessor::normalisedDevice() const
{
    // This is the 0..1 value the host sees, whereas deviceIndexParameter reads the raw value as an
    // index. The two must not be compared with each other.
    return devices.device != nullptr ? devices.device->getValue() : 0.0f;
}

int AmpProcessor::deviceIndexParameter() const
{
    return raw.preampDevice != nullptr ? juce::roundToInt(raw.preampDevice->load()) : 0;
}

// Writes the current device and its switch positions to the state by name and brings the caches
// level with what was written. Returns false, with nothing touched, while the block still has
// another index selected, because its controls would then supply names from the wrong device.
bool AmpProcessor::storeDeviceChoice(bool rewriteLabels)
{
    // The block has not caught up with the parameter yet.
    if (deviceIndexParameter() != captured.selectedIndex)
        return false;
    auto& state = parameters.state;
    if (captured.missingDeviceId.isNotEmpty())
    {
        // The labels stay as they are, so they survive until the device comes back.
        state.setProperty(kDeviceName, captured.missingDeviceId, nullptr);
        // The caches move although the labels do not, so the next sync does not take the present
        // values for a change and overwrite the labels kept here.
        devices.labelledDevice = rawValue(raw.preampDevice);
        for (std::size_t i = 0; i < devices.meas.size(); ++i)
            devices.labelledPositions[i] = rawValue(devices.measRaw[i]);
        return true;
    }
    setOrRemove(state, kDeviceName, captured.selectedKey);
    devices.labelledDevice = rawValue(raw.preampDevice);
    const auto controls = captured.player.controls();
    for (int i = 0; i < static_cast<int>(devices.meas.size()); ++i)
    {
        if (rewriteLabels)
            state.removeProperty(positionId(i), nullptr);
        const float v = rawValue(devices.measRaw[static_cast<std::size_t>(i)]);
        setOrRemove(state, positionId(i), positionLabel(controls, i, v));
        devices.labelledPositions[static_cast<std::size_t>(i)] = v;
    }
    return true;
}

// False means the chain was being prepared and nothing was selected. The parameter is not moved
// here, and applyDeviceControls later holds it against captured.selectedIndex, so the caller has
// to keep the two in agreement.
bool AmpProcessor::selectDevice(int index)
{
    const std::unique_lock turn(prepareLock, std::try_to_lock);
    if (! turn.owns_lock())
        return false;
    captured.select(index);
    return true;
}

void AmpProcessor::leaveMissingDevice()
{
    const std::unique_lock turn(prepareLock, std::try_to_lock);
    if (! turn.owns_lock())
    {
        // The request is left for applyDeviceControls, which carries it out the next time it gets
        // the lock.
        leaveMissingRequested.store(true);
        return;
    }
    forgetMissingDevice();
}

// The caller must hold prepareLock, as both leaveMissingDevice and applyDeviceControls do.
void AmpProcessor::forgetMissingDevice()
{
    captured.selectById({}, -1);
    captured.missing.store(false);
}

// True means new labels were written. If the block lags behind, labelledDevice keeps its old
// value, so a later call sees the same difference and tries again.
bool AmpProcessor::commitDeviceChoice()
{
    if (approximately(rawValue(raw.preampDevice), devices.labelledDevice))
        return false;
    return storeDeviceChoice(true);
}

// Relabels a single position and moves its cache with it, so syncMeasurementParams does not handle
// the same change again. The index must be valid for measRaw.
void AmpProcessor::storePositionLabel(int index)
{
    const float v = rawValue(devices.measRaw[static_cast<std::size_t>(index)]);
    setOrRemove(parameters.state, positionId(index), captured.positionNameAt(index, v));
    devices.labelledPositions[static_cast<std::size_t>(index)] = v;
}

void AmpProcessor::syncMeasurementParams()
{
    // While a restore settles, or on the very first pass, only the caches move.
    const bool quiet = devices.retryTicks > 0 || ! devices.positionsPrimed;
    const float device = rawValue(raw.preampDevice);
    if (! quiet && ! approximately(device, devices.labelledDevice))
    {
        // A new device brings new position names, so all labels are rewritten together and the
        // single comparisons below are skipped. If the store is refused, labelledDevice stays
        // behind and the next pass tries again.
        storeDeviceChoice(true);
        devices.positionsPrimed = true;
        return;
    }
    devices.labelledDevice = device;
    std::vector<vantrel::rigplayer::RigPlayer::Control> controls;
    for (int i = 0; i < static_cast<int>(devices.meas.size()); ++i)
    {
        auto& labelled = devices.labelledPositions[static_cast<std::size_t>(i)];
        const float v = rawValue(devices.measRaw[static_cast<std::size_t>(i)]);
        if (! quiet && ! approximately(v, labelled))
        {
            // Fetched at the first changed position, so a pass without changes does not ask the
            // player for its list.
            if (controls.empty())
                controls = captured.player.controls();
            setOrRemove(parameters.state, positionId(i), positionLabel(controls, i, v));
        }
        // The cache moves in quiet passes too. Otherwise the first pass after the window would see
        // the restored values as moves and rewrite their labels.
        labelled = v;
    }
    devices.positionsPrimed = true;
}

void AmpProcessor::afterStateRestore()
{
    devices.retryTicks = kRetryWindowTicks;
    ++devices.restoreCount;
    // A name the library cannot find is handed over with the current index and treated as missing.
    // An empty or known name clears any device still being waited for.
    const auto name = parameters.state.getProperty(kDeviceName).toString();
    if (name.isEmpty() || captured.findDevice(name) >= 0)
        captured.selectById({}, -1);
    else
        captured.selectById(name, deviceIndexParameter());

    cabinetStepAfterRestore();

    // From here on, a parameter that differs from these snapshots was moved after the restore.
    // reselectStep relies on this to tell a move by the user or host from a value it still has to
    // correct.
    devices.labelledDevice = rawValue(raw.preampDevice);
    if (devices.device != nullptr)
        devices.retryDevice = normalisedDevice();
    for (std::size_t i = 0; i < devices.meas.size(); ++i)
        devices.labelledPositions[i] = devices.retryPositions[i] = rawValue(devices.measRaw[i]);
}

// One attempt at matching the restored names to the parameters. The device is settled first,
// because position names have a meaning only among that device's controls. A pass that leaves
// nothing open ends the window early, and anything unresolved leaves it to the next tick.
void AmpProcessor::reselectStep()
{
    --devices.retryTicks;
    struct Change
    {
        juce::RangedAudioParameter* parameter;
        float value;
    };
    // Corrections are gathered first and sent together at the end, under one hold on the
    // workspace.
    std::vector<Change> pending;
    bool failed = false, deviceOk = true;

    const auto name = parameters.state.getProperty(kDeviceName).toString();
    if (name.isEmpty())
        captured.selectById({}, -1);
    else if (! approximately(normalisedDevice(), devices.retryDevice))
    {
        // The user or the host moved the device since: their choice wins over the stored name.
        if (storeDeviceChoice(true))
            devices.retryDevice = normalisedDevice();
        else
        {
            // The block has not reached the newly chosen device, so its names cannot be stored
            // yet. retryDevice stays unchanged and the next tick comes back to this branch.
            failed = true;
            deviceOk = false;
        }
    }
    else if (const int k = captured.findDevice(name); k < 0)
    {
        // A missing device keeps the window open until it runs out: it may still appear.
        captured.selectById(name, deviceIndexParameter());
        failed = true;
        deviceOk = false;
    }
    else
    {
        captured.selectById({}, -1);
        if (devices.device != nullptr)
        {
            const float v = devices.device->convertTo0to1(static_cast<float>(k));
            if (! approximately(v, devices.device->getValue()))
            {
                pending.push_back({devices.device, v});
                // The snapshot takes the corrected value before it is sent, so the next tick does
                // not mistake this correction for a move by the user.
                devices.retryDevice = v;
            }
        }
        // Correcting the parameter does not switch the block by itself. Until the block reports
        // the named device, by key or by the pack's rig id, the positions below have to wait.
        deviceOk = captured.selectedKey == name || (captured.pack != nullptr && captured.pack->rigId == name);
        failed = ! deviceOk;
    }

    if (deviceOk)
    {
        const auto controls = captured.player.controls();
        for (int i = 0; i < static_cast<int>(devices.meas.size()); ++i)
        {
            auto* meas = devices.meas[static_cast<std::size_t>(i)];
            const auto label = parameters.state.getProperty(positionId(i)).toString();
            if (label.isEmpty() || meas == nullptr)
                continue;
            // A position moved since the snapshot keeps its new value, and the stored label is
            // changed to match it instead of the other way round.
            auto& retry = devices.retryPositions[static_cast<std::size_t>(i)];
            const float v = meas->getValue();
            if (! approximately(v, retry))
            {
                storePositionLabel(i);
                retry = v;
                continue;
            }
            if (captured.player.rigLoaded && captured.positionNameAt(i, v) == label)
                continue;
            // The value already stands at the stored position as the player rounds it, loaded or
            // not: moving it to the position's exact fraction would rewrite what was restored.
            if (positionLabel(controls, i, v) == label)
                continue;
            // A negative value marks a label that was not found, which no real position can
            // produce.
            float fraction = -1.0f;
            if (i < static_cast<int>(controls.size()))
            {
                const auto& c = controls[static_cast<std::size_t>(i)];
                if (c.sweep < 1 && ! c.positions.empty())
                    for (std::size_t j = 0; j < c.positions.size(); ++j)
                        if (fromUtf8(c.positions[j].value) == label)
                        {
                            // The third of five positions is 2 / 4 = 0.5. A lone position is given
                            // 0, which avoids dividing by zero.
                            fraction = c.positions.size() > 1
                                           ? static_cast<float>(j) / static_cast<float>(c.positions.size() - 1)
                                           : 0.0f;
                            break;
                        }
            }
            if (fraction < 0.0f)
            {
                // A loaded rig without that position is taken as it is.
                failed = failed || ! captured.player.rigLoaded;
                continue;
            }
            if (! approximately(v, fraction))
                pending.push_back({meas, fraction});
            // The trip through the parameter's own range gives the value it will report after
            // snapping to a legal step. Storing the plain fraction could look like a user's move
            // on the next tick.
            retry = meas->convertTo0to1(meas->convertFrom0to1(fraction));
        }
    }

    if (! pending.empty())
    {
        // The corrections belong to the restored state, not to the undo history.
        auto hold = workspace.hold();
        for (const auto& change : pending)
            change.parameter->setValueNotifyingHost(change.value);
    }
    if (! failed)
        devices.retryTicks = 0;
}

// A rescan can shift indices, so the selection is followed by key and the parameter is moved to
// wherever that key now stands. If the playing device was at 3 and is found at 4, the block
// selects 4 and the parameter goes from 3 to 4.
void AmpProcessor::refreshDeviceList()
{
    retryMissingBuiltInIr();
    const int u = deviceIndexParameter();
    // Kept aside because the code below clears missingDeviceId once the device is found, and the
    // last step still needs to know which one was missing.
    const auto missingBefore = captured.missingDeviceId;

    captured.devices = device::DeviceLibrary::scan(product->projectId, device::DeviceLibrary::none, true);
    // Stays at -1 unless the wanted device was found in the new list, and then the parameter is
    // left where it is.
    int a = -1;
    if (captured.missingDeviceId.isNotEmpty())
    {
        if (const int k = captured.findDevice(captured.missingDeviceId); k >= 0)
        {
            captured.missingDeviceId = {};
            captured.select(k);
            a = k;
        }
        else
            captured.select(u);
    }
    else if (captured.selectedKey.isEmpty())
        captured.select(u);
    else if (captured.findDevice(captured.selectedKey) >= 0)
    {
        a = captured.indexOfDevice(captured.selectedKey);
        captured.select(a >= 0 ? a : u);
    }
    else
        captured.selectById(captured.selectedKey, u); // the playing device has left the list

    // Limits what is written to the parameter: an index of 128 or more can be selected in the
    // block but is not sent to the host.
    constexpr int kDeviceIndices = 128;
    const bool move = a >= 0 && a != u && a < kDeviceIndices && devices.device != nullptr;
    const bool storeNeeded = ! parameters.state.hasProperty(kDeviceName) && captured.selectedKey.isNotEmpty();
    if (move || storeNeeded)
    {
        // The parameter moves before the store, since storeDeviceChoice refuses to write while
        // parameter and block disagree.
        auto hold = workspace.hold();
        if (move)
            devices.device->setValueNotifyingHost(devices.device->convertTo0to1(static_cast<float>(a)));
        if (storeNeeded)
            storeDeviceChoice(false);
    }

    const auto isSelected = [this](const juce::String& key)
    { return captured.selectedKey == key || (captured.pack != nullptr && captured.pack->rigId == key); };
    // Both cases below reopen the restore window: a missing device that has come back still needs
    // its stored positions applied, and a device named in the state but not selected still has to
    // be switched to.
    const auto named = parameters.state.getProperty(kDeviceName).toString();
    if (missingBefore.isNotEmpty() && isSelected(missingBefore))
        afterStateRestore();
    else if (named.isNotEmpty() && ! isSelected(named) && captured.findDevice(named) >= 0)
        afterStateRestore();
}

juce::ValueTree AmpProcessor::stateCopy(bool stripDeviceAndCabinet)
{
    // The order matters: the block first follows the parameters, then the labels are written from
    // it. The other way round, a fresh device change would be refused by storeDeviceChoice and the
    // copy would carry the previous names.
    applyDeviceControls();
    syncMeasurementParams();
    auto copy = parameters.copyState();
    if (stripDeviceAndCabinet)
    {
        // Removed from the copy alone, so the live state keeps its names.
        copy.removeProperty(kDeviceName, nullptr);
        for (int i = 0; i < static_cast<int>(devices.meas.size()); ++i)
            copy.removeProperty(positionId(i), nullptr);
        for (const char* id : {"cab_ir_user", "cab_ir_name", "cab_ir_from"})
            copy.removeProperty(id, nullptr);
    }
    return copy;
}

void AmpProcessor::applyGainAndPositions(bool universal, bool boostSwitch)
{
    auto& player = captured.player;
    const bool smooth = rawValue(raw.preampSmooth) > 0.5f;
    if (smooth != captured.smooth)
    {
        captured.smooth = smooth;
        player.setVariantBlend(0.5, smooth ? 1.0 : 0.0);
        if (player.rigLoaded)
            player.resolveVariants();
        // No gain parameter value matches -1, so the gain is worked out again below. This is
        // needed because the smooth setting decides whether it snaps to a measured value.
        captured.lastGain = -1.0f;
    }

    const float g = rawValue(raw.preampGain, 5.0f);
    if (! player.rigLoaded)
        captured.inputDb.store(0.0f);
    else if (player.gainControl.empty())
    {
        // At g = 7.5 this is +10 dB, a factor of about 3.16, and the fallback of 5 gives 0 dB.
        const float d = (g - 5.0f) * kDbPerGainStep;
        captured.gainTarget.store(d <= kSilenceDb ? 0.0f : std::pow(10.0f, d / 20.0f));
        captured.inputDb.store(boostSwitch ? kBoostDb : 0.0f);
    }
    else
    {
        // The rig's own gain control does the work here, so the plain gain in front of it goes to
        // unity.
        captured.gainTarget.store(1.0f);
        if (! approximately(g, captured.lastGain) || boostSwitch != captured.lastBoost)
        {
            captured.lastGain = g;
            captured.lastBoost = boostSwitch;
            double v = std::clamp(static_cast<double>(g) / 10.0, 0.0, 1.0) * player.gainMax;
            auto measured = measuredGains(player);
            if (! smooth && ! measured.empty())
            {
                // The nearest measurement wins, and a tie goes to the lower one because the
                // comparison is strict. With g = 6 and gainMax = 8, v is 4.8, which snaps to 4
                // when 2, 4, 6 and 8 were measured.
                double best = measured.front();
                for (const double m : measured)
                    if (std::abs(m - v) < std::abs(best - v))
                        best = m;
                v = best;
            }
            // The boost starts from the snapped value. From 6 on the list 2, 4, 6, 8 it stops at 8
            // with one step over, which becomes 3 dB of input level.
            const double extra = boostSwitch ? boostUp(measured, v) : 0.0;
            captured.inputDb.store(static_cast<float>(kDbPerExtraStep * extra));
            captured.lastGainValue = v;
            player.setControlValue(player.gainControl, v);
            captured.refreshSlotGains();
        }
    }

    // With the universal tone in use the rig's controls are left alone, and without a loaded rig
    // there is nothing to set.
    if (universal || ! player.rigLoaded)
        return;
    const auto controls = player.controls();
    const int count = std::min(static_cast<int>(controls.size()), static_cast<int>(devices.meas.size()));
    for (int l = 0; l < count; ++l)
    {
        const float v = rawValue(devices.measRaw[static_cast<std::size_t>(l)]);
        // Holds the value last sent to the player. Filling it with -1, as applyDeviceControls does
        // on leaving the universal tone, makes each control go out again.
        auto& applied = captured.lastControlValues[static_cast<std::size_t>(l)];
        if (approximately(v, applied))
            continue;
        applied = v;
        const auto& c = controls[static_cast<std::size_t>(l)];
        if (c.sweep >= 1)
            player.setControlValue(c.name, c.sweep * std::clamp(static_cast<double>(v), 0.0, 1.0));
        else if (! c.positions.empty())
        {
            // Rounds the same way as positionLabel, so the position played is the one whose name
            // is stored.
            const int last = static_cast<int>(c.positions.size()) - 1;
            const int at = std::clamp(juce::roundToInt(static_cast<float>(last) * v), 0, last);
            player.setControlPosition(c.name, c.positions[static_cast<std::size_t>(at)].value);
        }
    }
    captured.refreshSlotGains();
}

void AmpProcessor::applyDeviceControls()
{
    // Another thread is preparing the chain; the next tick catches up.
    const std::unique_lock turn(prepareLock, std::try_to_lock);
    if (! turn.owns_lock())
        return;
    // The exchange takes the request and clears it in one step, so it is acted on once.
    if (leaveMissingRequested.exchange(false))
        forgetMissingDevice();
    if (const int index = deviceIndexParameter(); raw.preampDevice != nullptr && index != captured.selectedIndex)
        captured.select(index);

    const auto choices = captured.selectorChoices();
    // A rig with its own selector called "boost" among the first two takes over from the plugin's
    // switch, and the plain boost stays off. The index is published in boostSelector, with -1 for
    // none.
    int boostAt = -1;
    for (int k = 0; k < std::min(2, choices.size()); ++k)
        if (choices.getReference(k).name.trim().equalsIgnoreCase("boost"))
        {
            boostAt = k;
            break;
        }
    boostSelector.store(boostAt, std::memory_order_relaxed);
    const bool boostSwitch = boostAt < 0 && rawValue(raw.preampBoost) > 0.5f && ! product->isBass();

    // A bass falls back to the universal tone when the capture has none of its own. Otherwise the
    // eqMode parameter decides.
    const bool universal = product->isBass() ? ! captured.hasNativeTone : juce::roundToInt(rawValue(raw.eqMode)) == 1;
    if (universal != captured.universalEq)
    {
        captured.universalEq = universal;
        if (universal)
            captured.reapplyControls(); // the rig's own tone goes back to its stored values
        else
            captured.lastControlValues.fill(-1.0f);
    }

    for (int k = 0; k < std::min(2, choices.size()); ++k)
    {
        const auto& choice = choices.getReference(k);
        if (choice.positions.isEmpty())
            continue;
        const int p = juce::roundToInt(rawValue(raw.preampSel[static_cast<std::size_t>(k)]));
        // A parameter can point past a selector with fewer positions: 4 on a selector with three
        // gives 2, and anything negative gives 0.
        const int h = p < 0 ? 0 : std::min(p, choice.positions.size() - 1);
        auto& applied = captured.lastSelectorPositions[static_cast<std::size_t>(k)];
        if (h != applied)
        {
            applied = h;
            captured.player.setControlPosition(choice.name.toStdString(), choice.positions[h].toStdString());
        }
    }
    captured.refreshSlotGains();

    applyGainAndPositions(universal, boostSwitch);
    pumpModels();
    applyCabinetSettings();
}

// Hands finished models to the audio side and, on the message thread, starts new work.
// applyDeviceControls calls it after the controls are set, so changes they caused are moved along
// in the same pass.
void AmpProcessor::pumpModels()
{
    auto& player = captured.player;
    // A model left pending by a full retire ring goes out once the audio thread has moved on.
    for (int slot = 0; slot < vantrel::rigplayer::RigPlayer::kSlots; ++slot)
        player.currentStage(slot)->publishPending();
    player.freeRetired();
    player.activatePendingModel();
    // Tone changes that met a curve stage still fading to the previous impulse.
    player.preparePendingImpulses();
    captured.refreshSlotGains();
    // This can also be reached from prepareToPlay or a state save on another thread, so loading
    // and fitting are started on the message thread alone. Fitting is switched on at the first
    // such pass.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        captured.startLoadJob(modelPool);
        captured.serveFit(&modelPool);
        if (! captured.fits.fittingOn)
        {
            captured.fits.fittingOn = true;
            captured.planFits();
        }
    }
    deviceHasTone.store(captured.hasNativeTone, std::memory_order_relaxed);
    // Stored after deviceHasTone and with release order, so a thread that reads this flag with
    // acquire and sees the new value also sees the matching tone flag.
    deviceLoaded.store(captured.player.rigLoaded, std::memory_order_release);
    updateLatency();
}
} // namespace selvaneamp
