#pragma once

#include "foundation/UpdateChecker.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel::appkit
{
// The product's emblem, centred at (cx, cy) and `width` wide; lit draws it glowing.
void drawBadgeEmblem(juce::Graphics& g, float cx, float cy, float width, bool lit);

// "v1.0.0" from "1.0.0", "V1.0.0" or "v1.0.0"; empty stays empty, anything else as it is.
juce::String normaliseVersion(const juce::String& text);
// The "vX.Y.Z" part of a version text, or the normalised text when it has none.
juce::String releaseTag(const juce::String& text);

struct BuildStamp
{
    juce::String tag;
    juce::String state; // "local", "dirty", "local+dirty" or empty
    juce::String commit;
};
// A "describe" text such as "v1.0.0-3-gabc1234-dirty (local)".
BuildStamp parseBuildStamp(const juce::String& text);

// yyyymmddhhmmss as "yyyy-mm-dd hh:mm"; empty when it is not such a number.
juce::String formatBuildTime(juce::int64 stamp);

// The two-line version label of the top bar; a click opens the version panel.
class VersionBadge : public juce::Component, public juce::SettableTooltipClient
{
public:
    struct Credit
    {
        juce::String name, version, repository, commit, pin;
    };

    struct ProductRow
    {
        juce::String maker, displayName, slug, pageLink, id, sourceSlug;
        juce::Colour accent;
    };

    struct Config
    {
        juce::String title; // the project id; emptied when a product row names the product
        juce::String byline;
        juce::String pageLink;
        juce::String siteLink;
        juce::String commit;
        juce::int64 buildTime = 0; // yyyymmddhhmmss
        int buildNumber = -1;
        bool dirty = false;
        juce::String platform, architecture, runner, licence;
        std::vector<Credit> credits;
        juce::String creditsHeading, creditsHeadingMiddle, creditsHeadingEnd;
        std::function<void(const juce::String&, const juce::String&, const juce::String&)> onLink;
        std::function<void(juce::Graphics&, float, float, float)> iconPainter; // maker's mark: cx, cy, side
        std::optional<ProductRow> product;
        juce::Colour accent{0xffac93ffu};
        juce::Colour text{juce::Colours::white};
        juce::uint32 unsetWord = 0;
        bool framed = false;
        juce::Colour violet, lilac, orange, tx, panel;
        juce::String githubNoteShort, githubNoteLong, trademarkNote, likeText, donationLabel, donationLink;
    };

    enum class Page
    {
        about = 0,
    };

    class Panel;
    class AboutOverlay;

    VersionBadge(UpdateChecker& checker, Config config, juce::String format);
    ~VersionBadge() override;

    // Where the about overlay goes; without one the badge looks for its editor or top-level component.
    void setOverlayParent(juce::Component* parent) { overlayParent = parent; }
    void setTypeface(juce::Typeface::Ptr face) { typeface = std::move(face); }

    void showAbout(juce::Component* parent = nullptr, Page page = Page::about);
    // The panel in a call-out box pointing at the badge.
    void showCallOut(Page page = Page::about);
    void closeAbout();
    AboutOverlay* getOverlay() const { return overlay.get(); }

    UpdateChecker& getChecker() const { return checker; }
    const Config& getConfig() const { return config; }
    const juce::String& getFormat() const { return format; }
    juce::Typeface::Ptr getTypeface() const { return typeface; }

    void paint(juce::Graphics& g) override;
    void mouseUp(const juce::MouseEvent& e) override;

private:
    juce::Component* findOverlayParent() const;

    UpdateChecker& checker;
    Config config;
    juce::String format;
    juce::Typeface::Ptr typeface;
    juce::Component::SafePointer<juce::Component> overlayParent;
    std::unique_ptr<AboutOverlay> overlay;

    JUCE_DECLARE_WEAK_REFERENCEABLE(VersionBadge)
};
} // namespace vantrel::appkit
