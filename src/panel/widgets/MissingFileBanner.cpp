/*
 * Lays a notice over the plug-in editor while the project names a device or cabinet that is
 * missing. addMissingFileBanner creates the banner, gives the editor ownership of it and supplies
 * a function that asks the processor for the text. A timer then calls refresh, which shows, hides
 * or rewrites the notice from that function's answer. Listening to the target keeps the size right
 * and tells the banner when the target goes.
 */
#include "panel/widgets/MissingFileBanner.h"

#include "panel/shell/Theme.h"
#include "processor/AmpProcessor.h"
#include "processor/GuitarProduct.h"

#include <memory>

namespace selvaneamp
{
namespace
{
constexpr int kBannerHz = 4;
const juce::Identifier kBannerProperty{"missingFileBanner"};

// Held in the editor's properties, which outlive its children: the banner goes with the editor.
struct BannerOwner : juce::ReferenceCountedObject
{
    ui::MissingFileBanner banner;
};
} // namespace

void addMissingFileBanner(juce::AudioProcessorEditor& editor, AmpProcessor& processor)
{
    // The local pointer keeps the object alive until the editor's property holds its own
    // reference.
    juce::ReferenceCountedObjectPtr<BannerOwner> owner = new BannerOwner;
    auto& banner = owner->banner;
    banner.setAlwaysOnTop(true);
    banner.setWantsKeyboardFocus(false);
    editor.getProperties().set(kBannerProperty, juce::var(owner.get()));
    // The processor is captured by reference and must outlive the banner. A missing device is
    // reported before a missing cabinet, so with both gone only the device is named.
    banner.attachTo(editor,
                    [&processor]
                    {
                        if (const auto device = processor.capturedBlock().missingDeviceId; device.isNotEmpty())
                            return ui::MissingFileBanner::textFor(device, "channel");
                        if (const auto cabinet = processor.currentCabIr().missingName; cabinet.isNotEmpty())
                            return ui::MissingFileBanner::textFor(cabinet, "cabinet");
                        return juce::String();
                    });
    banner.refreshEvery(kBannerHz);
}
} // namespace selvaneamp

namespace selvaneamp::ui
{
namespace
{
constexpr int kMargin = 12;
constexpr float kFontHeight = 12.0f;
constexpr int kMaxLines = 4;
} // namespace

juce::String MissingFileBanner::textFor(const juce::String& missingName, const juce::String& chooseAnother)
{
    return juce::String::fromUTF8("This project uses \xe2\x80\x9c") + missingName +
           juce::String::fromUTF8("\xe2\x80\x9d, which is not on this computer. Ask whoever sent the project for "
                                  "it, or choose another ") +
           chooseAnother + ".";
}

MissingFileBanner::MissingFileBanner()
{
    setInterceptsMouseClicks(false, false);
}

MissingFileBanner::~MissingFileBanner()
{
    if (target != nullptr)
        target->removeComponentListener(this);
}

void MissingFileBanner::attachTo(juce::Component& t, std::function<juce::String()> text)
{
    if (target != nullptr)
        target->removeComponentListener(this);
    target = &t;
    textSource = std::move(text);
    target->addComponentListener(this);
    // Added hidden; the refresh below decides whether it appears.
    target->addChildComponent(this);
    setBounds(target->getLocalBounds());
    refresh();
}

void MissingFileBanner::refresh()
{
    const auto text = textSource ? textSource() : juce::String();
    if (text != shown)
    {
        shown = text;
        repaint();
    }
    setVisible(shown.isNotEmpty());
    // Repeated on each refresh, so children added later do not stay on top; false leaves the
    // keyboard focus where it is.
    if (isVisible())
        toFront(false);
}

void MissingFileBanner::componentMovedOrResized(juce::Component&, bool, bool wasResized)
{
    // The bounds are in the target's own coordinates, so a mere move changes nothing.
    if (wasResized && target != nullptr)
        setBounds(target->getLocalBounds());
}

void MissingFileBanner::componentBeingDeleted(juce::Component&)
{
    // A component announces its deletion before it releases its properties, so the banner's
    // destructor finds null and leaves the dying target alone.
    target = nullptr;
}

void MissingFileBanner::paint(juce::Graphics& g)
{
    if (shown.isEmpty())
        return;
    const auto font = theme::font(kFontHeight);
    const auto area = getLocalBounds().reduced(kMargin);
    // Room for four lines plus one line of padding: 60 pixels for a font 12 high, less when the
    // area is lower.
    const int height = std::min(area.getHeight(), juce::roundToInt(font.getHeight() * (kMaxLines + 1)));
    const auto box = area.withSizeKeepingCentre(area.getWidth(), height).toFloat();
    g.setColour(palette::panel2.withAlpha(0.94f));
    g.fillRoundedRectangle(box, 6.0f);
    g.setColour(palette::orange.withAlpha(0.8f));
    g.drawRoundedRectangle(box.reduced(0.5f), 6.0f, 1.0f);
    g.setColour(palette::tx);
    g.setFont(font);
    g.drawFittedText(shown, box.reduced(10.0f, 4.0f).toNearestInt(), juce::Justification::centred, kMaxLines);
}
} // namespace selvaneamp::ui
