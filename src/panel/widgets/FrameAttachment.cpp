/*
 * Carries parameter changes to controls and control changes back to parameters. Each change is
 * stored in lastValue; on the message thread it is delivered at once, elsewhere it sets a mark
 * that the shared FrameClock picks up on its next tick. FrameSliderAttachment builds on this for
 * sliders and blocks the echo its own updates would cause.
 */
#include "panel/widgets/FrameAttachment.h"

#include <algorithm>

namespace selvaneamp
{
FrameAttachment::FrameAttachment(juce::RangedAudioParameter& p, std::function<void(float)> callback)
    : parameter(p), setValue(std::move(callback))
{
    // The value is stored before the clock and the parameter know this object, so a delivery finds
    // a real value.
    lastValue.store(parameter.getValue());
    clock->add(this);
    parameter.addListener(this);
}

FrameAttachment::~FrameAttachment()
{
    // Listening stops first, so no new change arrives while the clock lets go of this object.
    parameter.removeListener(this);
    clock->remove(this);
}

void FrameAttachment::sendInitialUpdate()
{
    parameterValueChanged({}, parameter.getValue());
}

void FrameAttachment::setValueAsCompleteGesture(float plain)
{
    const auto v = normalise(plain);
    // An unchanged value sends no gesture at all, so the host sees no empty edit.
    if (parameter.getValue() == v)
        return;
    beginGesture();
    parameter.setValueNotifyingHost(v);
    endGesture();
}

void FrameAttachment::beginGesture()
{
    parameter.beginChangeGesture();
}

void FrameAttachment::setValueAsPartOfGesture(float plain)
{
    const auto v = normalise(plain);
    if (parameter.getValue() != v)
        parameter.setValueNotifyingHost(v);
}

void FrameAttachment::endGesture()
{
    parameter.endChangeGesture();
}

void FrameAttachment::parameterValueChanged(int, float newValue)
{
    lastValue.store(newValue, std::memory_order_relaxed);
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // This delivery already carries the newest value, so an older mark is dropped to avoid a
        // second call on the next frame.
        changed.store(false, std::memory_order_relaxed);
        deliver();
    }
    else
    {
        // The release pairs with the acquire in FrameClock::timerCallback: a clock that sees the
        // mark also sees the value stored before it.
        changed.store(true, std::memory_order_release);
    }
}

void FrameAttachment::deliver()
{
    if (setValue != nullptr)
        setValue(parameter.convertFrom0to1(lastValue.load(std::memory_order_relaxed)));
}

FrameSliderAttachment::FrameSliderAttachment(juce::RangedAudioParameter& p, juce::Slider& s)
    : slider(s), attachment(p, [this](float f) { setValue(f); })
{
    // Both text functions hold the parameter by reference and stay on the slider after this object
    // is gone, so the parameter must outlive their use.
    slider.valueFromTextFunction = [&p](const juce::String& text)
    { return static_cast<double>(p.convertFrom0to1(p.getValueForText(text))); };
    slider.textFromValueFunction = [&p](double value)
    { return p.getText(p.convertTo0to1(static_cast<float>(value)), 0); };
    slider.setDoubleClickReturnValue(true, p.convertFrom0to1(p.getDefaultValue()));

    // The slider keeps the parameter's own mapping, whatever range the slider is later given.
    auto range = p.getNormalisableRange();
    // The range is captured by value and only its ends are replaced, so a custom mapping or skew
    // survives in the three conversions below.
    auto withEnds = [range](double start, double end) mutable
    {
        range.start = static_cast<float>(start);
        range.end = static_cast<float>(end);
        return range;
    };
    juce::NormalisableRange<double> sliderRange{
        range.start, range.end,
        [withEnds](double s0, double s1, double v) mutable
        { return static_cast<double>(withEnds(s0, s1).convertFrom0to1(static_cast<float>(v))); },
        [withEnds](double s0, double s1, double v) mutable
        { return static_cast<double>(withEnds(s0, s1).convertTo0to1(static_cast<float>(v))); },
        [withEnds](double s0, double s1, double v) mutable
        { return static_cast<double>(withEnds(s0, s1).snapToLegalValue(static_cast<float>(v))); }};
    sliderRange.interval = range.interval;
    sliderRange.skew = range.skew;
    sliderRange.symmetricSkew = range.symmetricSkew;
    slider.setNormalisableRange(sliderRange);

    // The listener is added last, so the first update is not written back to the parameter.
    // valueChanged is called by hand because setting an equal value would not trigger it.
    attachment.sendInitialUpdate();
    slider.valueChanged();
    slider.addListener(this);
}

FrameSliderAttachment::~FrameSliderAttachment()
{
    slider.removeListener(this);
}

void FrameSliderAttachment::setValue(float plain)
{
    // The synchronous notification also reaches sliderValueChanged below. Without the guard each
    // parameter change would be sent back to the host as a user edit.
    const juce::ScopedValueSetter<bool> guard(ignoreCallbacks, true);
    slider.setValue(plain, juce::sendNotificationSync);
}

void FrameSliderAttachment::sliderValueChanged(juce::Slider*)
{
    if (! ignoreCallbacks)
        attachment.setValueAsPartOfGesture(static_cast<float>(slider.getValue()));
}

void FrameClock::add(FrameAttachment* a)
{
    attachments.push_back(a);
    if (! isTimerRunning())
        startTimerHz(kFrameHz);
}

void FrameClock::remove(FrameAttachment* a)
{
    attachments.erase(std::remove(attachments.begin(), attachments.end(), a), attachments.end());
    // The count tells a running scan that its index and pointer may be stale, even if an add has
    // restored the old size.
    ++removals;
    if (attachments.empty())
        stopTimer();
}

void FrameClock::timerCallback()
{
    // A callback may rebuild a panel and so remove attachments; the scan then starts again, which is
    // safe because every attachment already called back has cleared its mark.
    for (std::size_t i = 0; i < attachments.size();)
    {
        auto* a = attachments[i];
        const auto seen = removals;
        // The mark is cleared before the callback, so a change arriving during it marks the
        // attachment again and is not lost.
        if (a->changed.exchange(false, std::memory_order_acquire))
        {
            a->deliver();
            // After deliver the attachment may be deleted, so only the counter is consulted. With
            // A, B, C in the list, if B's callback removes A, C moves to index 1 and a plain
            // increment to 2 would skip it.
            if (removals != seen)
            {
                i = 0;
                continue;
            }
        }
        ++i;
    }
}
} // namespace selvaneamp
