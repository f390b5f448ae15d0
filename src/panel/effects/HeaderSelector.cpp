/*
 * Ties a selector to a choice parameter in both directions and fits it into a block's header. The
 * selector's callback holds a raw pointer to the returned attachment, and the attachment refers to
 * the selector, so neither may be used once the other is gone.
 */
#include "panel/effects/HeaderSelector.h"

#include "panel/shell/Theme.h"

namespace selvaneamp
{
std::unique_ptr<FrameAttachment> bindHeaderSelector(VoicingSelector& selector, juce::RangedAudioParameter* parameter,
                                                    std::function<void()> moved)
{
    selector.fontHeight = 16.0f;
    selector.tracking = 0.15f;
    selector.boxed = false;
    selector.fixedColour = palette::lilac;
    // The cast gives null for a missing parameter and for one of another kind, so both leave here,
    // with the styling already applied.
    auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter);
    if (choice == nullptr)
        return nullptr;
    juce::Array<VoicingSelector::Item> items;
    for (const auto& name : choice->choices)
        items.add({name, 0});
    selector.setItems(items);
    auto attachment =
        std::make_unique<FrameAttachment>(*choice,
                                          [&selector, count = items.size(), moved = std::move(moved)](float v)
                                          {
                                              selector.setIndex(juce::jlimit(0, count - 1, juce::roundToInt(v)));
                                              if (moved)
                                                  moved();
                                          });
    selector.onChange = [a = attachment.get()](int index) { a->setValueAsCompleteGesture(static_cast<float>(index)); };
    return attachment;
}

void placeHeaderSelector(BlockFrame& frame, VoicingSelector& selector)
{
    const auto slot = frame.headerSlot();
    selector.setBounds(
        slot.withSizeKeepingCentre(juce::jmin(selector.preferredWidth(), slot.getWidth()), slot.getHeight()));
    // Read after setBounds, so the gap matches the width actually given.
    frame.headerGap = selector.getBounds();
}
} // namespace selvaneamp
