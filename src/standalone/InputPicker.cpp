/*
 * Keeps the user's input choice per device and turns it into the routing word that the meters use.
 * A 30 Hz timer updates the shown levels and calls refresh, which follows the current device and
 * the amp mode, loads or seeds the stored choices and publishes a new word when the outcome
 * changes. A click in the menu's grid goes through choose, which edits and stores one choice and
 * then refreshes too. The audio calls pass their buffers to the same meters object, so the word is
 * the link between choosing and routing.
 */
#include "standalone/InputPicker.h"

#include "panel/amp/CapturedBlockPanel.h"
#include "panel/shell/Theme.h"
#include "processor/AmpProcessor.h"
#include "standalone/InputList.h"

#include <bit>
#include <cmath>

namespace selvaneamp::standaloneInputs
{
namespace
{
constexpr int kTimerHz = 30;
constexpr const char* kKeyPrefix = "inputOf ";
constexpr const char* kStereoSuffix = " (STEREO)";
constexpr int kLeftSelection = 0, kRightSelection = 1, kBothSelection = 2;

// The current picker, set by the constructor and cleared by the destructor. Menu callbacks look it
// up at each call instead of holding a reference, so a list that outlives the picker finds null.
Picker* onlyPicker = nullptr;
std::array<float, kMaxInputs> levels{};

// Bits from 64 up are dropped; channels 0 and 2 give the mask 5.
std::uint64_t maskOf(const juce::BigInteger& bits)
{
    std::uint64_t mask = 0;
    for (int i = 0; i < kMaxInputs; ++i)
        if (bits[i])
            mask |= std::uint64_t{1} << i;
    return mask;
}

// The channel must be 0 to 63, as a shift by 64 is undefined.
std::uint64_t bit(int channel)
{
    return std::uint64_t{1} << channel;
}

// The first two active channels, -1 where there are fewer.
std::pair<int, int> firstActive(std::uint64_t mask)
{
    int found[2] = {-1, -1};
    for (int c = 0, n = 0; c < kMaxInputs && n < 2; ++c)
        if ((mask & bit(c)) != 0)
            found[n++] = c;
    return {found[0], found[1]};
}

// Null without a holder, without a processor, or when the processor is of another type.
AmpProcessor* ampOf(StandaloneHolder* holder)
{
    return holder != nullptr ? dynamic_cast<AmpProcessor*>(holder->processor.get()) : nullptr;
}

vantrel::appkit::InputListStyle pickerStyle()
{
    // Filled by position in the order of InputListStyle's fields: eight colours, then the meter
    // floor, the hot threshold and the font height. The text functions keep their defaults.
    vantrel::appkit::InputListStyle style{palette::panel.getARGB(),
                                          palette::txFaint.getARGB(),
                                          palette::txDim.getARGB(),
                                          palette::orange.getARGB(),
                                          palette::panel2.getARGB(),
                                          palette::bezel.getARGB(),
                                          palette::violet.getARGB(),
                                          palette::orange.getARGB(),
                                          -60.0f,
                                          -3.0f,
                                          13.0f};
    return style;
}
} // namespace

class Picker::ListItem : public juce::PopupMenu::CustomComponent
{
public:
    explicit ListItem(Picker& picker)
        : juce::PopupMenu::CustomComponent(false),
          list(picker.getDeviceName(), picker.getChannelCount(), pickerStyle(),
               {[](int i) { return onlyPicker != nullptr && onlyPicker->isSelected(i); },
                [](int i) { return onlyPicker != nullptr ? onlyPicker->badgeOf(i) : juce::String(); },
                [](int i) { return Picker::displayedLevel(i); },
                [](int i, juce::ModifierKeys mods)
                {
                    if (onlyPicker != nullptr)
                        onlyPicker->choose(i, mods.isShiftDown());
                }})
    {
        addAndMakeVisible(list);
    }

    void getIdealSize(int& width, int& height) override
    {
        width = list.getWidth();
        height = list.getHeight();
    }

    void resized() override { list.setTopLeftPosition(0, 0); }

    vantrel::appkit::InputList& getList() { return list; }

private:
    vantrel::appkit::InputList list;
};

Picker::Picker(StandaloneHolder& holderToUse)
{
    // The holder is looked up at each call. Without one, or without settings, reading gives an
    // empty string, which parses as no choice, and writing does nothing.
    readSetting = [](const juce::String& key)
    {
        auto* h = StandaloneHolder::current();
        return h != nullptr && h->settings != nullptr ? h->settings->getValue(key) : juce::String();
    };
    writeSetting = [](const juce::String& key, const juce::String& value)
    {
        if (auto* h = StandaloneHolder::current(); h != nullptr && h->settings != nullptr)
            h->settings->setValue(key, value);
    };
    onlyPicker = this;
    // Needs readSetting and writeSetting in place, and runs before registering so that the choice
    // is worked out when the holder learns of this picker.
    refresh();
    holderToUse.registerInputPicker(*this);
    startTimerHz(kTimerHz);
}

Picker::~Picker()
{
    // The holder goes first at shutdown; one that is still running must stop routing through us.
    if (auto* h = StandaloneHolder::current(); h != nullptr && h->getInputPicker() == this)
        h->unregisterInputPicker(*this);
    // A picker created later may have taken the place, and must keep it.
    if (onlyPicker == this)
        onlyPicker = nullptr;
}

Picker* Picker::instance()
{
    return onlyPicker;
}

float Picker::displayedLevel(int channel)
{
    return channel >= 0 && channel < kMaxInputs ? levels[static_cast<size_t>(channel)] : 0.0f;
}

void Picker::deviceStarted(juce::AudioIODevice* device)
{
    if (device == nullptr)
        return;
    meters.reset(device->getCurrentSampleRate(), maskOf(device->getActiveInputChannels()));
}

void Picker::routeInputs(const float* const* deviceInputs, int deviceInputCount, float* const* processorInputs,
                         int processorInputCount, int numSamples)
{
    // The choice is not passed along here; it reaches the meters through setRoutingWord.
    meters.measure(deviceInputs, deviceInputCount, processorInputs, processorInputCount, numSamples);
}

void Picker::timerCallback()
{
    for (int i = 0; i < channelCount; ++i)
    {
        auto& shown = levels[static_cast<size_t>(i)];
        // A peak above the faded level shows at once; otherwise the shown level is multiplied by
        // kLevelFall on each tick.
        shown = std::max(shown * kLevelFall, meters.takePeak(i));
    }
    // Polling here is how a changed device, channel set or amp mode gets noticed.
    refresh();
}

// The plain key holds the choice for one amp, the suffixed key the pair for two.
juce::String Picker::keyFor(bool stereo) const
{
    return kKeyPrefix + deviceName + (stereo ? kStereoSuffix : "");
}

void Picker::refresh()
{
    auto* h = StandaloneHolder::current();
    auto* device = h != nullptr ? h->deviceManager.getCurrentAudioDevice() : nullptr;
    if (device == nullptr)
    {
        // The device name and the choices stay, so if the same device returns they are used again
        // without a reload. A count of 0 also keeps the picker out of the menu.
        channelCount = 0;
        return;
    }
    channelCount = std::min(device->getInputChannelNames().size(), kMaxInputs);
    activeMask = maskOf(device->getActiveInputChannels());

    const auto name = h->deviceManager.getAudioDeviceSetup().inputDeviceName;
    if (name != deviceName)
    {
        deviceName = name;
        // The one-amp key alone decides whether the device is new, since both keys are written
        // together below.
        if (! parseChoice(readSetting(keyFor(false))))
        {
            // The first choice follows the amp's own routing: with channels 2 and 3 active and
            // both selected, it stores "3+4" and "3/4". A lone active channel 2 gives "3" and
            // "3/3", feeding both amps from one input.
            const auto [c0, c1] = firstActive(activeMask);
            const auto* amp = ampOf(h);
            const int selection = amp != nullptr ? amp->getInputRouting() : kLeftSelection;
            InputChoice mono;
            if (c1 >= 0 && selection == kBothSelection)
                mono = {InputChoice::summed, c0, c1};
            else if (c1 >= 0 && selection == kRightSelection)
                mono = {InputChoice::single, c1, 0};
            else if (c0 >= 0)
                mono = {InputChoice::single, c0, 0};
            InputChoice stereo{InputChoice::pair, 0, 1};
            if (c1 >= 0)
                stereo = {InputChoice::pair, c0, c1};
            else if (c0 >= 0)
                stereo = {InputChoice::pair, c0, c0};
            writeSetting(keyFor(false), textOf(mono));
            writeSetting(keyFor(true), textOf(stereo));
            // Opens all inputs of a new device, after the seeds were taken from those already
            // active. Eight channels give bit(8) - 1 = 255; 64 need their own case because bit(64)
            // is undefined.
            ensureInputsActive(channelCount >= kMaxInputs ? ~std::uint64_t{0} : bit(channelCount) - 1);
        }
        monoChoice = parseChoice(readSetting(keyFor(false))).value_or(InputChoice{InputChoice::single, 0, 0});
        stereoChoice = parseChoice(readSetting(keyFor(true))).value_or(InputChoice{InputChoice::pair, 0, 1});
    }

    const auto* amp = ampOf(h);
    twoAmps = amp != nullptr && twoAmpsPlay(*amp);
    // The stored choices are left as they are, so a choice whose channel is inactive for now comes
    // back once that channel is active again.
    const auto candidate = validated(twoAmps ? stereoChoice : monoChoice, activeMask);
    // Most ticks end here. The second test still publishes when the word does not yet carry the
    // candidate.
    if (sameChoice(candidate, effective) && sameChoice(choiceOfWord(published), candidate))
        return;
    effective = candidate;
    published = choiceWord(candidate);
    meters.setRoutingWord(published);
}

void Picker::ensureInputsActive(std::uint64_t mask)
{
    // Stops when nothing new is asked for, which avoids reconfiguring the device on each click.
    if ((mask & ~activeMask) == 0)
        return;
    auto* h = StandaloneHolder::current();
    if (h == nullptr)
        return;
    auto setup = h->deviceManager.getAudioDeviceSetup();
    // With the default flag set, the device manager would ignore the channel bits set below. Bits
    // are only added, so inputs that are already open stay open.
    setup.useDefaultInputChannels = false;
    for (int i = 0; i < channelCount; ++i)
        if ((mask & bit(i)) != 0)
            setup.inputChannels.setBit(i);
    h->deviceManager.setAudioDeviceSetup(setup, true);
    if (h->settings != nullptr)
        h->saveAudioDeviceState();
}

// One amp: a click picks a single input, and a shift-click sums it with the current first one,
// lower channel first. From channel 2, shift-clicking 0 stores "1+3", and shift-clicking 2 itself
// stays single. Two amps: a click sets the left input and a shift-click the right, keeping the
// other side.
void Picker::choose(int channel, bool shift)
{
    if (onlyPicker != this || channel < 0 || channel >= channelCount)
        return;
    ensureInputsActive(bit(channel));
    auto& edited = twoAmps ? stereoChoice : monoChoice;
    // Edits start from the choice as it is in effect, not from stored channels that may be
    // inactive. activeMask is still the one from the last refresh, but the clicked channel is used
    // directly and refresh reads the mask again.
    const auto v = validated(edited, activeMask);
    InputChoice next;
    if (! twoAmps)
        next = shift && channel != v.first
                   ? InputChoice{InputChoice::summed, std::min(channel, v.first), std::max(channel, v.first)}
                   : InputChoice{InputChoice::single, channel, 0};
    else
        next = shift ? InputChoice{InputChoice::pair, v.first, channel}
                     : InputChoice{InputChoice::pair, channel, v.mode != InputChoice::single ? v.second : v.first};
    edited = next;
    writeSetting(keyFor(twoAmps), textOf(next));
    refresh();
}

bool Picker::isSelected(int channel) const
{
    // The second channel counts only in a sum or a pair; in a single choice it is 0 and would
    // wrongly mark the first input.
    return channel == effective.first || (effective.mode != InputChoice::single && channel == effective.second);
}

juce::String Picker::badgeOf(int channel) const
{
    if (effective.mode == InputChoice::pair)
    {
        // Both amps on one input need a joint badge, as the test for L would hide the R.
        if (effective.first == effective.second)
            return channel == effective.first ? "LR" : "";
        if (channel == effective.first)
            return "L";
        return channel == effective.second ? "R" : "";
    }
    if (effective.mode == InputChoice::summed && (channel == effective.first || channel == effective.second))
        return "+";
    return {};
}

juce::String Picker::hintText() const
{
    return juce::String(twoAmps ? "Click: the left amp's input, Shift-click: the right one's"
                                : "Shift-click adds a second input: the two together, which combs a DI with a mic")
        .toUpperCase();
}

void Picker::addTo(juce::PopupMenu& menu)
{
    juce::PopupMenu::Item grid;
    grid.itemID = kListItemId;
    // The item holds the component by a reference-counted pointer, so the menu frees it.
    grid.customComponent = new ListItem(*this);
    menu.addItem(std::move(grid));
    // Added disabled and unticked: it is a line of help, not a choice.
    menu.addItem(kHintItemId, hintText(), false, false);
}

bool addPickerTo(juce::PopupMenu& menu)
{
    auto* picker = Picker::instance();
    // Returns false with the menu untouched when there is no picker or no input to offer.
    if (picker == nullptr || picker->getChannelCount() <= 0)
        return false;
    menu.addSectionHeader("IN  " + label(picker->getEffective()));
    picker->addTo(menu);
    return true;
}

void openPicker()
{
    if (Picker::instance() == nullptr)
        if (auto* h = StandaloneHolder::current())
            new Picker(*h);
}
} // namespace selvaneamp::standaloneInputs
