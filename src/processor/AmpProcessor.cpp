#include "processor/AmpProcessor.h"

#include "foundation/Preferences.h"
#include "foundation/WavEncoder.h"
#include "processor/ChainStages.h"
#include "processor/ParameterLayout.h"
#include "synth/PairRenderer.h"

#include <cmath>
#include <map>
#include <mutex>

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
constexpr std::size_t kCabinetLength = 16384;
constexpr double kCabinetRate = 48000.0;

// The product's default cabinet rendered once per process: the synthesised impulse every fresh
// instance plays until a cabinet is chosen, as a WAV file for the cabinet slot.
std::shared_ptr<const std::vector<std::uint8_t>> defaultCabinetImpulse(const Product& product)
{
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>> rendered;
    const std::scoped_lock hold(lock);
    auto& entry = rendered[product.projectId];
    if (entry != nullptr)
        return entry;
    std::vector<std::uint8_t> wav;
    if (product.defaultCabinet != nullptr)
    {
        const auto text = product.defaultCabinet().toStdString();
        if (const auto state = cabir::State::fromToml(text))
        {
            cabir::synth::PairRenderer renderer;
            const auto parts = renderer.renderPair(cabir::synth::definitionSections(state->catalogueOf()), state->box,
                                                   cabir::synth::Pair::fromState(*state), kCabinetLength, kCabinetRate);
            wav = device::encodeWav24(parts.mix);
        }
    }
    entry = std::make_shared<const std::vector<std::uint8_t>>(std::move(wav));
    return entry;
}
} // namespace

AmpProcessor::AmpProcessor(const Product& productToBuild)
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      product(&productToBuild),
      parameters(*this, nullptr, "state", params::createParameterLayout(productToBuild, deriveStereoMode()))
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
    captured.devices = device::DeviceLibrary::scan(product->projectId, device::DeviceLibrary::none, true);
    buildGuardTable();
    installDefaultCabinet();

    parameters.state.addListener(this);
    viewLitByGuitar = &prefs::viewLitByGuitar(*product);
    startTimerHz(kTimerHz);
}

AmpProcessor::~AmpProcessor()
{
    stopTimer();
    parameters.state.removeListener(this);
    // The worker pools are drained here, each without a time limit and before any engine is
    // destroyed: a job that is still running writes into the engines it was handed.
    masterReference.clear();
    // Everything else goes in reverse order of declaration.
}

void AmpProcessor::timerCallback()
{
    applyDeviceControls();
}

void AmpProcessor::installDefaultCabinet()
{
    const auto wav = defaultCabinetImpulse(*product);
    if (! wav->empty())
        cab.setDefaultImpulse(wav->data(), wav->size());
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
    return product->createEditor != nullptr ? product->createEditor(*this) : nullptr;
}

void AmpProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    if (const auto xml = parameters.copyState().createXml())
        copyXmlToBinary(*xml, destData);
}

void AmpProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    hostStateReceived = true;
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml != nullptr && xml->hasTagName(parameters.state.getType()))
        parameters.replaceState(juce::ValueTree::fromXml(*xml));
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
