/*
 * Declares the component that shows a product's version and build facts, its credits and the
 * controls for finding a newer release. It stores its own configuration value and reaches the
 * badge through a weak reference, so the badge can go first. layoutFor sets the size for a page,
 * the check and copy actions change the texts shown, and the private timer gives the panel a clock
 * for short-lived states.
 */
#pragma once

#include "panel/about/VersionBadge.h"

namespace vantrel::appkit
{
// Title, build facts, credits, the update controls and their privacy notes.
class VersionBadge::Panel : public juce::Component, private juce::Timer
{
public:
    Panel(VersionBadge& badge, Config config, juce::String format, juce::Typeface::Ptr typeface);
    // Needs a definition at a place where TitleHit, BareButton and Row are complete, because the
    // unique_ptr members cannot destroy a type that is merely declared.
    ~Panel() override;

    std::function<void()> onClose;

    // Sizes the panel for a page (its width is fixed, its height follows the content).
    void layoutFor(Page page);
    // Drawn on its own card: over the editor the backdrop alone would not carry the text.
    void setFramed(bool on);
    void runCheck();
    void copyBuildStamp();

    juce::String buildStamp() const;
    juce::String statusText() const;
    juce::String updateLineText() const;
    juce::String updateLineUrl() const;
    juce::String hoverText() const { return hover; }
    bool isChecking() const;
    bool showsCopied() const { return copiedTicks > 0; }
    juce::StringArray privacyTexts() const;
    int creditRowCount() const { return static_cast<int>(rows.size()); }
    juce::StringArray creditRowTexts(int row) const;
    juce::String creditLink(int row, int column) const;
    juce::Button& checkButton();
    juce::Button& autoCheckButton();
    juce::Button& detailsButton();
    juce::Button& closeButton();
    juce::Button& downloadButton();

    void resized() override;
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;

    static constexpr int kWidth = 640;
    // Counted in timer ticks: 27 ticks at 30 per second keep the copied state for 0.9 seconds.
    static constexpr int kCopiedTicks = 27;
    static constexpr int kTimerHz = 30;
    static constexpr int kRowHeight = 18;
    static constexpr int kColumns = 5;

private:
    struct TitleHit;
    struct BareButton;
    struct Row;

    void timerCallback() override;
    void showResult(const UpdateResult& result);
    void showUpdateLine(const juce::String& version, const juce::String& url);
    void setStatus(const juce::String& text, juce::Colour colour);
    void buildRows();
    juce::Label& addLabel(juce::Label& label, const juce::String& text, juce::Colour colour);
    juce::HyperlinkButton& addLink(juce::HyperlinkButton& link, const juce::String& text, const juce::String& url);
    int contentHeight() const;
    juce::Font chromeFont(float height) const;
    void paintHeader(juce::Graphics& g);
    void paintCredits(juce::Graphics& g);
    void paintControls(juce::Graphics& g);
    void paintPaw(juce::Graphics& g, juce::Rectangle<float> area);

    // Turns null once the badge is deleted, so test it before each use.
    juce::WeakReference<VersionBadge> badge;
    Config config;
    juce::String format;
    juce::String defaultDownload;
    juce::String latestVersion, latestUrl;
    float widestFact = 8.0f;
    float titleHeight = 34.0f;
    juce::Rectangle<int> titleArea;
    float glowPhase = 0.0f;
    int copiedTicks = 0;
    juce::Typeface::Ptr typeface;
    bool behind = true;
    juce::String shownTitle;
    juce::String hover;
    // A plain pointer that keeps nothing alive; it must be cleared before the component it points
    // to is destroyed.
    juce::Component* hoverSource = nullptr;

    std::unique_ptr<TitleHit> titleHit;
    juce::Label factsLabel, statusLabel, privacyShort, privacyLong;
    juce::HyperlinkButton siteLink, donationLink, downloadLink;
    std::unique_ptr<BareButton> checkArea, autoArea;
    juce::ToggleButton details;
    juce::TextButton download, close;
    // Row is incomplete here, so the rows sit behind unique_ptr, which also keeps their addresses
    // steady when the vector grows.
    std::vector<std::unique_ptr<Row>> rows;
    // The braces start the widths at zero; without them the floats would hold indeterminate
    // values.
    std::array<float, kColumns> columnWidths{};

    juce::Rectangle<int> header, closeCross, iconSquare, markSquare, creditsBox, statusLine, autoLine, footer, pawArea,
        hoverLine, likeArea;
    bool framed = false;
    bool closeHovered = false;
    bool titleHovered = false;
    bool donationHovered = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE(Panel)
};
} // namespace vantrel::appkit
