/*
 * Turns version and build texts into display forms, draws the emblem, and runs the small version
 * label that opens the about panel. The label asks the update checker whenever it paints and
 * stores no update state, so a change there needs a repaint of the label. A click ends either in
 * an overlay, which the badge owns and which covers a parent component, or in a call-out box,
 * which takes the panel over. The overlay follows its parent's size, and its close requests reach
 * the badge through the message queue, so no component is deleted inside its own event handler.
 */
#include "panel/about/VersionBadge.h"

#include "panel/about/AboutOverlay.h"
#include "panel/about/Translation.h"
#include "panel/shell/Theme.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vantrel::appkit
{
namespace
{
constexpr float kTopShare = 0.56f;
constexpr float kVersionFont = 14.0f;
constexpr float kFormatFont = 10.0f;
const juce::Colour kQuietVersion{0xff8a8a92u};

// One leading "v" is removed before the strict test. The last condition turns down a second one,
// so "vv1.0.0" fails whatever isStrictVersion makes of "v1.0.0".
bool isSixDigitTriple(const juce::String& text)
{
    const auto t = text.startsWithIgnoreCase("v") ? text.substring(1) : text;
    return isStrictVersion({t.toRawUTF8(), t.getNumBytesAsUTF8()}) && ! t.startsWithIgnoreCase("v");
}
} // namespace

juce::String normaliseVersion(const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty())
        return {};
    if (t.startsWithIgnoreCase("v"))
        return "v" + t.substring(1);
    if (juce::CharacterFunctions::isDigit(t[0]))
        return "v" + t;
    return t;
}

// Cuts at the first "-" and then at the first "+": "1.2.0-3-gabc1234" becomes "v1.2.0". When the
// cut part is no strict version, the whole normalised text comes back, so "main-2" stays "main-2".
juce::String releaseTag(const juce::String& text)
{
    const auto normalised = normaliseVersion(text);
    const auto cut = normalised.upToFirstOccurrenceOf("-", false, false).upToFirstOccurrenceOf("+", false, false);
    return isSixDigitTriple(cut) ? cut : normalised;
}

// For "v1.0.0-3-gabc1234-dirty (local)" the word before the space gives the tag "v1.0.0" and the
// commit "abc1234". The state first becomes "local" and then "local+dirty", so the two tests must
// keep this order.
BuildStamp parseBuildStamp(const juce::String& text)
{
    BuildStamp stamp;
    const auto t = text.trim();
    const auto word = t.upToFirstOccurrenceOf(" ", false, false);
    stamp.tag = word.upToFirstOccurrenceOf("-", false, false);
    if (t.contains("(local)"))
        stamp.state = "local";
    if (word.endsWith("-dirty"))
        stamp.state = stamp.state.isNotEmpty() ? "local+dirty" : "dirty";
    const int g = word.lastIndexOf("-g");
    if (g > 0)
        stamp.commit = word.substring(g + 2).upToFirstOccurrenceOf("-", false, false);
    return stamp;
}

// Zero, negative numbers and numbers without exactly 14 digits give an empty text. The last two
// digits, the seconds, are dropped.
juce::String formatBuildTime(juce::int64 stamp)
{
    const auto digits = juce::String(stamp);
    if (stamp <= 0 || digits.length() != 14)
        return {};
    return digits.substring(0, 4) + "-" + digits.substring(4, 6) + "-" + digits.substring(6, 8) + " " +
           digits.substring(8, 10) + ":" + digits.substring(10, 12);
}

// All sizes are in units of a fortieth of the width, so the emblem scales as a whole; the glow,
// with a radius of 19 units, still fits inside it.
void drawBadgeEmblem(juce::Graphics& g, float cx, float cy, float width, bool lit)
{
    // A knob in a ring: the face of an amplifier reduced to its mark.
    const float u = width / 40.0f;
    const juce::Colour ring = lit ? juce::Colour(0xffff8a3du) : juce::Colour(0xff9778ffu);
    if (lit)
    {
        g.setColour(ring.withAlpha(0.18f));
        g.fillEllipse(cx - 19.0f * u, cy - 19.0f * u, 38.0f * u, 38.0f * u);
    }
    g.setColour(ring);
    g.drawEllipse(cx - 16.0f * u, cy - 16.0f * u, 32.0f * u, 32.0f * u, 2.2f * u);
    juce::ColourGradient cap(juce::Colour(0xff2a2433u), cx, cy - 10.0f * u, juce::Colour(0xff100d15u), cx,
                             cy + 10.0f * u, false);
    g.setGradientFill(cap);
    g.fillEllipse(cx - 10.5f * u, cy - 10.5f * u, 21.0f * u, 21.0f * u);
    juce::Path pointer;
    // The pointer is built upright around the origin, so the rotation turns it about the knob's
    // centre before it is moved to (cx, cy).
    pointer.addRoundedRectangle(-1.3f * u, -9.5f * u, 2.6f * u, 7.5f * u, 1.3f * u);
    g.setColour(lit ? juce::Colour(0xffffffffu) : juce::Colour(0xffb9a6ffu));
    g.fillPath(pointer, juce::AffineTransform::rotation(0.75f).translated(cx, cy));
    for (int i = 0; i < 7; ++i)
    {
        // Seven ticks from -2.36 to 2.35 radians, about 45 degrees apart. With sin for x and -cos
        // for y, zero points straight up, which leaves the gap at the bottom.
        const float a = -2.36f + 4.71f * static_cast<float>(i) / 6.0f;
        const float r0 = 12.5f * u, r1 = 14.3f * u;
        g.drawLine(cx + r0 * std::sin(a), cy - r0 * std::cos(a), cx + r1 * std::sin(a), cy - r1 * std::cos(a),
                   1.1f * u);
    }
}

//==============================================================================
VersionBadge::VersionBadge(UpdateChecker& updateChecker, Config badgeConfig, juce::String formatText)
    : checker(updateChecker), config(std::move(badgeConfig)), format(std::move(formatText))
{
    if (config.product.has_value() && config.title.isEmpty())
        config.title = config.product->displayName;
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    setTooltip(
        fill(tr("{product} {version} ({format}). Click for updates"),
             {{"product", config.title}, {"version", normaliseVersion(checker.config().version)}, {"format", format}}));
}

// The overlay's type is incomplete in the header, so the destructor has to be defined where
// AboutOverlay is known.
VersionBadge::~VersionBadge()
{
    closeAbout();
}

void VersionBadge::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto top = bounds.withHeight(bounds.getHeight() * kTopShare);
    const auto bottom = bounds.withTrimmedTop(top.getHeight());
    const bool available = checker.updateAvailable();
    const auto version = normaliseVersion(checker.config().version);
    const auto versionFont =
        (typeface != nullptr ? juce::Font(typeface).withHeight(kVersionFont) : juce::Font(kVersionFont)).boldened();
    g.setFont(versionFont);
    g.setColour(available ? config.lilac : kQuietVersion);
    g.drawText(version, top, juce::Justification::centredLeft, false);
    g.setFont(typeface != nullptr ? juce::Font(typeface).withHeight(kFormatFont) : juce::Font(kFormatFont));
    g.setColour(config.violet.withAlpha(0.9f));
    g.drawText(format, bottom, juce::Justification::centredLeft, false);
    if (available)
    {
        // The version is drawn left-aligned, so its width plus 7 is the dot's centre; a radius of
        // 3 leaves a gap of 4 pixels.
        const float x = versionFont.getStringWidthFloat(version) + 7.0f;
        g.setColour(config.orange);
        g.fillEllipse(x - 3.0f, top.getCentreY() - 3.0f, 6.0f, 6.0f);
    }
}

// Letting go outside the badge cancels the click. The overlay is used here only if
// setOverlayParent named a component that still exists; otherwise the call-out box opens.
void VersionBadge::mouseUp(const juce::MouseEvent& e)
{
    if (! getLocalBounds().contains(e.getPosition()))
        return;
    if (overlayParent != nullptr)
        showAbout(overlayParent, Page::about);
    else
        showCallOut(Page::about);
}

void VersionBadge::showCallOut(Page page)
{
    auto panel = std::make_unique<Panel>(*this, config, format, typeface);
    // The call-out box takes its size from its content, so the panel must be laid out before
    // launch. The area is relative to the window when there is one, else in screen coordinates.
    panel->layoutFor(page);
    auto* top = getTopLevelComponent();
    const bool inWindow = top != nullptr && top != this;
    const auto area = inWindow ? top->getLocalArea(this, getLocalBounds()) : getScreenBounds();
    auto& box = juce::CallOutBox::launchAsynchronously(std::move(panel), area, inWindow ? top : nullptr);
    box.setLookAndFeel(&getLookAndFeel());
}

// Prefers the parent that was set, then the plug-in editor, then the top-level component. A badge
// without a parent gives null, which sends showAbout to the call-out box.
juce::Component* VersionBadge::findOverlayParent() const
{
    if (overlayParent != nullptr)
        return overlayParent;
    if (auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>())
        return editor;
    return getParentComponent() != nullptr ? getTopLevelComponent() : nullptr;
}

void VersionBadge::showAbout(juce::Component* parent, Page page)
{
    if (parent == nullptr)
        parent = findOverlayParent();
    if (parent == nullptr)
    {
        showCallOut(page);
        return;
    }
    // At most one overlay exists, so an open one goes before its successor is built.
    closeAbout();
    auto panel = std::make_unique<Panel>(*this, config, format, typeface);
    panel->setFramed(true);
    panel->layoutFor(page);
    juce::WeakReference<VersionBadge> self(this);
    const auto closeLater = [self]
    {
        // Both onClose callbacks fire from handlers of the overlay or its panel, and deleting them
        // there would destroy an object whose method is still running. The weak reference turns
        // the queued call into nothing if the badge has gone by then.
        juce::MessageManager::callAsync(
            [self]
            {
                if (auto* b = self.get())
                    b->closeAbout();
            });
    };
    panel->onClose = closeLater;
    overlay = std::make_unique<AboutOverlay>(*parent, std::move(panel));
    overlay->onClose = closeLater;
    parent->addAndMakeVisible(*overlay);
    overlay->setBounds(parent->getLocalBounds());
    overlay->toFront(true);
    // A component can take the keyboard focus only while it is showing; with the focus, Escape
    // reaches keyPressed.
    if (overlay->isShowing())
        overlay->grabKeyboardFocus();
}

void VersionBadge::closeAbout()
{
    if (overlay == nullptr)
        return;
    overlay->stopListening();
    overlay.reset();
}

//==============================================================================
VersionBadge::AboutOverlay::AboutOverlay(juce::Component& over, std::unique_ptr<Panel> shown)
    : parent(&over), panel(std::move(shown))
{
    setWantsKeyboardFocus(true);
    addAndMakeVisible(*panel);
    over.addComponentListener(this);
}

VersionBadge::AboutOverlay::~AboutOverlay()
{
    stopListening();
}

// May run twice, from closeAbout and again from the destructor: the cleared parent makes the
// second call do nothing.
void VersionBadge::AboutOverlay::stopListening()
{
    if (parent != nullptr)
        parent->removeComponentListener(this);
    parent = nullptr;
}

void VersionBadge::AboutOverlay::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff050509u).withAlpha(kBackdropAlpha));
}

void VersionBadge::AboutOverlay::resized()
{
    panel->setCentrePosition(getLocalBounds().getCentre());
}

// The panel changes its own height when the details open or close, and is centred again here.
// Centring it where it already is changes no bounds, so this does not loop.
void VersionBadge::AboutOverlay::childBoundsChanged(juce::Component* child)
{
    if (child == panel.get())
        resized();
}

void VersionBadge::AboutOverlay::mouseDown(const juce::MouseEvent& e)
{
    if (e.eventComponent == this && onClose)
        onClose();
}

// Escape counts as handled even without a callback; other keys are passed on.
bool VersionBadge::AboutOverlay::keyPressed(const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    if (onClose)
        onClose();
    return true;
}

void VersionBadge::AboutOverlay::componentMovedOrResized(juce::Component& component, bool, bool)
{
    setBounds(component.getLocalBounds());
}
} // namespace vantrel::appkit
