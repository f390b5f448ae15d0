#include "processor/AmpProcessor.h"

#include "cabinet/synth/PairRenderer.h"
#include "foundation/Preferences.h"
#include "processor/ChainStages.h"
#include "processor/DeviceDefaults.h"
#include "processor/GuitarProduct.h"
#include "processor/ParameterLayout.h"

#include <cmath>

namespace selvaneamp
{
namespace
{
constexpr int kIdVersion = 1;
constexpr double kGuitarTailSeconds = 0.1;
constexpr double kBassTailSeconds = 0.17101265341043473;
constexpr double kShortestTailSeconds = 8.0;
constexpr double kLongestTailSeconds = 30.0;
constexpr std::int32_t kMonoMode = 0, kStereoMode = 1, kStereoSpaceMode = 2;
constexpr int kTimerHz = 30;
constexpr int kSlots = 4, kUndoDepth = 64, kSettleTicks = 12;
} // namespace

AmpProcessor::AmpProcessor(const Product& productToBuild)
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      product(&productToBuild),
      parameters(*this, nullptr, "state", params::createParameterLayout(productToBuild, deriveStereoMode())),
      workspace([this] { return parameters.copyState(); },
                [this](const juce::ValueTree& tree) { applyLiveState(tree); }, {kSlots, kUndoDepth, kSettleTicks})
{
    // Registered after the tree so the host lists it last; it is not part of the saved state.
    auto bypassParameter =
        std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"bypass", kIdVersion}, "Bypass", false);
    bypass = bypassParameter.get();
    addParameter(bypassParameter.release());

    // Seeded with the same derivation as the stereo default, so an untouched value follows the layout.
    lastDerivedStereoMode = deriveStereoMode();

    updateStore = prefs::UpdateStore::shared(productToBuild);
    updateChecker = std::make_unique<vantrel::appkit::UpdateChecker>(
        prefs::updateConfigFor(productToBuild, wrapperType == wrapperType_Standalone, updateStore));

    resolveParameters();
    for (int i = 0; i < static_cast<int>(devices.meas.size()); ++i)
    {
        devices.meas[static_cast<std::size_t>(i)] = parameters.getParameter(params::preampMeasId(i));
        devices.measRaw[static_cast<std::size_t>(i)] = parameters.getRawParameterValue(params::preampMeasId(i));
    }
    devices.device = parameters.getParameter("preamp_device");
    cabSync.index = parameters.getParameter("cab_ir");
    installDefaultCabinet();
    refreshDeviceList();
    devices.defaultIndex = 0;
    for (int i = 0; i < captured.devices.size(); ++i)
        if (captured.devices.getReference(i).shownName() == params::kDefaultDeviceName)
        {
            devices.defaultIndex = i;
            break;
        }
    buildGuardTable();
    if (product->createMissingFiles != nullptr)
        missingFiles = product->createMissingFiles(*this);
    storeDeviceChoice(false);
    devices.positionsPrimed = true;
    installCabinetFromState();
    applyCabinetSettings();
    workspace.clear();
    if (! workspace.isBusy())
        workspace.markClean();

    parameters.state.addListener(this);
    refreshStateCache(true);
    // Made here, so a restore posted from a host thread never races to create it.
    [[maybe_unused]] const juce::WeakReference<AmpProcessor> master(this);
    viewLitByGuitar = &prefs::viewLitByGuitar(*product);
    startTimerHz(kTimerHz);
}

AmpProcessor::~AmpProcessor()
{
    stopTimer();
    parameters.state.removeListener(this);
    // A cabinet job writes into the renderer and reads the generation: it must finish first.
    cabJobs.pool.removeAllJobs(true, -1);
    // A model load or fit still running finishes too: a pool that gives up on it stops its
    // worker by force, with whatever that worker holds.
    modelPool.removeAllJobs(true, -1);
    masterReference.clear();
    missingFiles.reset();
    // Everything else goes in reverse order of declaration.
}

void AmpProcessor::installDefaultCabinet()
{
    // Rendered once per process and kept with the other drawn cabinets, so a fresh state names it at once.
    const auto text = product->defaultCabinet != nullptr ? product->defaultCabinet() : juce::String();
    auto wav = drawnCabinet(text);
    if (wav == nullptr)
        if (const auto cabinet = cabinetFromText(text))
        {
            wav = renderCabinet(*cabinet, false);
            if (wav->getSize() > 0)
                storeDrawnCabinet(text, wav);
        }
    if (wav != nullptr && wav->getSize() > 0)
        cab.setDefaultImpulse(wav->getData(), wav->getSize());
    cab.useDefault();
}

void AmpProcessor::loadDemoRiff(int index)
{
    loadDemoRiff(demoRiffs(product->isBass()), index);
}

void AmpProcessor::loadDemoRiff(const DemoRiffList& list, int index)
{
    if (list.fileNames.isEmpty())
        return;
    riff.index = std::clamp(index, 0, list.fileNames.size() - 1);
    riff.load(juce::File::getSpecialLocation(juce::File::userHomeDirectory)
                  .getChildFile(list.loopFolder)
                  .getChildFile(list.fileNames[riff.index]));
}

const juce::String AmpProcessor::getName() const
{
    return productDisplayName(product->projectId);
}

double AmpProcessor::clampedTailSeconds(double sum)
{
    // A NaN would reach the host as the tail; an infinite sum is just very long.
    if (std::isnan(sum))
        return kShortestTailSeconds;
    return std::min(kLongestTailSeconds, std::max(kShortestTailSeconds, sum));
}

double AmpProcessor::getTailLengthSeconds() const
{
    double sum = product->isBass() ? static_cast<double>(bass.tailSeconds()) + kBassTailSeconds
                                   : static_cast<double>(delay.tailSeconds()) + static_cast<double>(reverb.tail()) +
                                         kGuitarTailSeconds;
    sum += static_cast<double>(cab.impulseLengthSeconds());
    return clampedTailSeconds(sum);
}

juce::AudioProcessorEditor* AmpProcessor::createEditor()
{
    auto* editor = product->createEditor != nullptr ? product->createEditor(*this) : nullptr;
    if (editor != nullptr && product->createMissingFiles != nullptr)
        addMissingFileBanner(*editor, *this);
    return editor;
}

std::int32_t AmpProcessor::deriveStereoMode() const
{
    if (product->isBass())
        return kMonoMode;
    if (wrapperType == wrapperType_Standalone)
        return kStereoSpaceMode;
    return getTotalNumInputChannels() >= 2 ? kStereoMode : kMonoMode;
}

void AmpProcessor::processorLayoutsChanged()
{
    // A restored state owns the mode from then on.
    if (hostStateReceived)
        return;
    auto* stereoMode = parameters.getParameter("stereo_mode");
    if (stereoMode == nullptr)
        return;

    const auto derived = deriveStereoMode();
    const auto current = static_cast<std::int32_t>(std::lrint(stereoMode->convertFrom0to1(stereoMode->getValue())));
    const auto last = lastDerivedStereoMode.load();
    // Follow the layout only while the value is still the one derived last, i.e. not the user's.
    if (current == last && derived != last)
    {
        stereoMode->setValueNotifyingHost(stereoMode->convertTo0to1(static_cast<float>(derived)));
        lastDerivedStereoMode = derived;
    }
}

bool AmpProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == output;
}

bool AmpProcessor::blockExists(int row) const
{
    if (row < 0 || row >= kNumChainStages)
        return false;
    if (product->isBass())
        return row != stage::drive && row != stage::phaser;
    switch (row)
    {
    case stage::envelope:
    case stage::chorus:
        return false;
    case stage::comp:
        return product->hasComp;
    case stage::octave:
        return product->hasOctave;
    case stage::drive:
        return product->hasDrive;
    case stage::phaser:
        return product->hasPhaser;
    default:
        return true;
    }
}

bool AmpProcessor::blockIsOptional(int row) const
{
    if (! blockExists(row))
        return false;
    const auto* presenceId = chainStages[static_cast<std::size_t>(row)].presenceId;
    return presenceId != nullptr && parameters.getParameter(presenceId) != nullptr;
}

bool AmpProcessor::blockIsPresent(int row) const
{
    if (! blockExists(row))
        return false;
    const auto* presenceId = chainStages[static_cast<std::size_t>(row)].presenceId;
    const auto* presence = presenceId != nullptr ? parameters.getParameter(presenceId) : nullptr;
    return presence == nullptr || presence->getValue() > 0.5f;
}
} // namespace selvaneamp
