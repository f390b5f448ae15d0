#include "processor/AmpProcessor.h"

// The processor's heartbeat on the message thread: each step reads the audio thread's results only
// through atomics and lock-free rings and never waits for it.
namespace selvaneamp
{
void AmpProcessor::timerCallback()
{
    const std::unique_lock turn(prepareLock, std::try_to_lock);
    if (! turn.owns_lock())
        return;
    if (missingFiles != nullptr)
        missingFiles->tick();
    settleWorkspace();
    if (devices.retryTicks > 0)
        reselectStep();
    applyDeviceControls();
    tunerTick();
    syncMeasurementParams();
    refreshStateCache(false);
}

void AmpProcessor::settleWorkspace()
{
    workspace.settleTick();
}

void AmpProcessor::tunerTick()
{
    auto* tunerOn = parameters.getRawParameterValue("tuner_on");
    TunerTick::Inputs in;
    in.hostRate = getSampleRate();
    in.analyse = getActiveEditor() != nullptr && (tunerOn == nullptr || tunerOn->load() > 0.5f);
    in.display = prefs::tunerDisplay(*product);
    in.referenceHz = prefs::tunerReferenceHz(*product);
    in.tuning = &prefs::tunerTuning(*product);
    in.floorDb = prefs::tunerFloorDb(*product);
    in.lowestHz = product->tunerLowestHz;
    tunerReadings.tick(tuner, in);
}
} // namespace selvaneamp
