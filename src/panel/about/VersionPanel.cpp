/*
 * Builds, lays out and paints the about panel: a header, a table of the product and its credits,
 * the update controls, the privacy texts and a footer. Real child components take the input, while
 * the panel itself paints much of what they show, so a change of state often needs a repaint of
 * the panel. A check runs from the check button through runCheck to showResult, which chooses
 * between the status label and the download link; these share one place. The panel refers to its
 * badge weakly and copes with its absence. The height computed beforehand and the positions given
 * in resized use the same spacings and must change together.
 */
#include "panel/about/VersionPanel.h"

#include "foundation/BuildSettings.h"
#include "panel/about/Translation.h"
#include "panel/widgets/MenuHelpers.h"

namespace vantrel::appkit
{
namespace
{
constexpr float kTextFont = 13.0f;
// Text widths are measured at this height and scaled from there to find the title height that
// fits.
constexpr float kMeasureFont = 36.0f;
constexpr float kMinTitle = 15.84f;
constexpr float kMaxTitle = 44.64f;
constexpr int kSquare = 66;
constexpr int kHeaderHeight = 72;
constexpr int kCloseSide = 26;
constexpr int kFooterHeight = 72;
constexpr int kColumnGap = 14;
// Radians per timer tick, so one full pulse takes about 45 ticks.
constexpr float kGlowStep = 0.14f;
const juce::Colour kUpToDate{0xff7be29au};
const juce::Colour kOffline{0xffb0b0b8u};

juce::Font textFont()
{
    return juce::Font(kTextFont);
}

// Empty parts are left out, so no separator stands alone or doubled. The dot is given as UTF-8
// bytes and needs fromUTF8, since a plain juce::String literal is meant for ASCII.
juce::String dotJoined(const juce::StringArray& parts)
{
    juce::StringArray kept;
    for (const auto& p : parts)
        if (p.isNotEmpty())
            kept.add(p);
    return kept.joinIntoString(juce::String::fromUTF8(" \xc2\xb7 "));
}

// A Config text shown in the user's language only while it is the text this kit wrote.
juce::String translatedIfDefault(const juce::String& text, const char* english)
{
    return text == juce::String(english) ? tr(english) : text;
}
} // namespace

// An invisible click area over the left half of the header. The panel also listens to its mouse
// events, so a right click is left alone here and opens the panel's menu instead of the page.
struct VersionBadge::Panel::TitleHit : juce::Component, juce::SettableTooltipClient
{
    juce::String url;
    TitleHit()
    {
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
        setInterceptsMouseClicks(true, false);
    }
    void mouseUp(const juce::MouseEvent& e) override
    {
        if (e.mods.isPopupMenu() || ! getLocalBounds().contains(e.getPosition()))
            return;
        if (url.isNotEmpty())
            juce::URL(url).launchInDefaultBrowser();
    }
};

// Supplies clicks, toggle state and an accessible title but draws nothing; paintControls draws the
// look from the button's bounds and state.
struct VersionBadge::Panel::BareButton : juce::Button
{
    BareButton() : juce::Button({}) { setMouseCursor(juce::MouseCursor::PointingHandCursor); }
    void paintButton(juce::Graphics&, bool, bool) override {}
};

// One line of the table. The texts hold every cell, including those shown as links, because column
// widths and the build stamp are read from them. A linked cell uses its link button and leaves its
// label unused.
struct VersionBadge::Panel::Row
{
    std::array<juce::String, kColumns> texts;
    std::array<juce::Label, kColumns> labels;
    juce::HyperlinkButton versionLink, commitLink;
    bool linkedVersion = false, linkedCommit = false;
};

VersionBadge::Panel::Panel(VersionBadge& owner, Config panelConfig, juce::String formatText, juce::Typeface::Ptr face)
    : badge(&owner), config(std::move(panelConfig)), format(std::move(formatText)),
      defaultDownload(owner.getChecker().releasePageLink()), typeface(std::move(face))
{
    auto& checker = owner.getChecker();
    // The product's name stands in for an empty title here too, so a Config that has not passed
    // through the badge's constructor also gets one.
    shownTitle = config.title.isNotEmpty() || ! config.product.has_value() ? config.title : config.product->displayName;
    const auto running = normaliseVersion(checker.config().version);
    // Tells whether releaseTag leaves the running version unchanged, not whether an update exists.
    // "1.2.0" gives true; "1.2.0-3-gabc1234" gives false, because its tag is cut to "v1.2.0". It
    // selects the wording of the update line and lets the emblem glow.
    behind = releaseTag(checker.config().version) == running;

    titleHit = std::make_unique<TitleHit>();
    titleHit->url = config.pageLink;
    titleHit->setTooltip(config.pageLink);
    addAndMakeVisible(*titleHit);
    // The click area covers the panel, which would otherwise get no events there. As a listener it
    // can fill the hover line and open its menu.
    titleHit->addMouseListener(this, false);

    addLabel(factsLabel,
             dotJoined({config.platform, config.architecture, config.runner, config.licence,
                        config.buildNumber >= 0 ? "build " + juce::String(config.buildNumber) : ""}),
             config.tx.withAlpha(0.6f));
    addLabel(statusLabel, {}, config.tx);
    for (const auto& word : juce::StringArray::fromTokens(factsLabel.getText(), " ", ""))
        widestFact = juce::jmax(widestFact, textFont().getStringWidthFloat(word), 1.0f);

    // Both the product id and the site host must be set for the privacy texts to name the maker's
    // site; if either is empty, they are the GitHub texts.
    const bool vendor = checker.config().productId.isNotEmpty() && checker.siteHost().isNotEmpty();
    const auto site = checker.siteHost();
    addLabel(privacyShort,
             vendor ? fill(tr("Asks {site} for the latest release."), {{"site", site}})
                    : translatedIfDefault(config.githubNoteShort, texts::githubNoteShort),
             config.tx.withAlpha(0.7f));
    addLabel(privacyLong,
             vendor ? fill(tr("The request goes to {site}, the maker's site, which sees your IP address and this "
                              "product's name and version. Nothing else is sent, and the versions are compared "
                              "here on your machine."),
                           {{"site", site}})
                    : translatedIfDefault(config.githubNoteLong, texts::githubNoteLong),
             config.tx.withAlpha(0.7f));
    // These two calls must follow addLabel, which sets the text centred left and makes the label
    // visible.
    privacyLong.setJustificationType(juce::Justification::topLeft);
    privacyLong.setVisible(false);

    addLink(siteLink, config.byline, config.siteLink);
    addLink(donationLink, config.donationLabel, config.donationLink);
    // Font and visibility come after addLink for the same reason: it sets the ordinary text font
    // and shows the link.
    donationLink.setFont(juce::Font(18.0f, juce::Font::bold), false, juce::Justification::centredLeft);
    donationLink.setVisible(config.donationLink.isNotEmpty());
    addLink(downloadLink, {}, {});
    downloadLink.setVisible(false);

    checkArea = std::make_unique<BareButton>();
    checkArea->setTitle(tr("Check for updates"));
    checkArea->onClick = [this]
    {
        // The disabled button marks a running check and blocks a second one until showResult
        // enables it. Both this and the status are set before the check starts, so an answer that
        // arrives at once is not overwritten by "Checking for updates".
        checkArea->setEnabled(false);
        setStatus(tr("Checking for updates"), config.tx.withAlpha(0.8f));
        runCheck();
    };
    addAndMakeVisible(*checkArea);
    autoArea = std::make_unique<BareButton>();
    autoArea->setTitle(tr("Automatically, once a day"));
    autoArea->setClickingTogglesState(true);
    // Showing the stored setting must not count as a click, hence no notification.
    autoArea->setToggleState(checker.autoCheck(), juce::dontSendNotification);
    autoArea->onClick = [this]
    {
        if (auto* b = badge.get())
            b->getChecker().setAutoCheck(autoArea->getToggleState());
        // The tick is painted by the panel, not by the button.
        repaint(autoLine);
    };
    addAndMakeVisible(*autoArea);

    details.setButtonText("Details");
    details.setColour(juce::ToggleButton::textColourId, config.tx.withAlpha(0.7f));
    details.setColour(juce::ToggleButton::tickColourId, config.accent);
    details.onClick = [this]
    {
        // Visibility has to change before layoutFor, because contentHeight counts the long text
        // only while it is visible.
        privacyLong.setVisible(details.getToggleState());
        layoutFor(Page::about);
    };
    addAndMakeVisible(details);
    download.setButtonText(tr("Download"));
    download.onClick = [this]
    {
        // The address from the last result wins; before any result, or when it has none, the
        // checker's release page is used.
        const auto url = latestUrl.isNotEmpty() ? latestUrl : defaultDownload;
        if (url.isNotEmpty())
            juce::URL(url).launchInDefaultBrowser();
    };
    addAndMakeVisible(download);
    close.setButtonText(tr("Close"));
    close.onClick = [this]
    {
        // Looked up at click time, because the overlay's owner sets onClose only after the panel
        // has been constructed.
        if (onClose)
            onClose();
    };
    addAndMakeVisible(close);
    for (auto* b : {static_cast<juce::Button*>(&download), static_cast<juce::Button*>(&close)})
    {
        b->setColour(juce::TextButton::buttonColourId, config.panel.brighter(0.12f));
        b->setColour(juce::TextButton::textColourOffId, config.tx);
    }

    // Must come before the update line is shown: that calls resized, which needs the rows and
    // their column widths.
    buildRows();

    // An update the checker already knows of is shown at once, without a new request.
    if (checker.updateAvailable())
        showUpdateLine(checker.latestKnown(), defaultDownload);
    setMouseClickGrabsKeyboardFocus(false);
    startTimerHz(kTimerHz);
}

VersionBadge::Panel::~Panel()
{
    stopTimer();
}

// Switches the panel's own background and border on, as the overlay needs; in a call-out box it
// stays without them.
void VersionBadge::Panel::setFramed(bool on)
{
    framed = on;
    repaint();
}

// Labels let the mouse through, so a click on a table text reaches the panel itself, where
// mouseDown tests the position. Without a border the text starts at the label's edge and fits a
// width measured from the text alone.
juce::Label& VersionBadge::Panel::addLabel(juce::Label& label, const juce::String& text, juce::Colour colour)
{
    label.setText(text, juce::dontSendNotification);
    label.setFont(textFont());
    label.setJustificationType(juce::Justification::centredLeft);
    label.setColour(juce::Label::textColourId, colour);
    label.setBorderSize({});
    label.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(label);
    return label;
}

juce::HyperlinkButton& VersionBadge::Panel::addLink(juce::HyperlinkButton& link, const juce::String& text,
                                                    const juce::String& url)
{
    link.setButtonText(text);
    link.setURL(juce::URL(url));
    link.setFont(textFont(), false, juce::Justification::centredLeft);
    link.setColour(juce::HyperlinkButton::textColourId, config.accent);
    // No tooltip, because the address appears in the hover line through the mouse listener added
    // below.
    link.setTooltip({});
    link.changeWidthToFitText();
    link.addMouseListener(this, false);
    addAndMakeVisible(link);
    return link;
}

// Fills the table and then measures it. The product's own row must stay first: buildStamp reads
// the front row, and mouseDown treats the first line as the one to copy.
void VersionBadge::Panel::buildRows()
{
    auto& checker = badge->getChecker();
    const auto& v = checker.config().version;
    auto own = std::make_unique<Row>();
    own->texts = {shownTitle, releaseTag(v), config.commit.isNotEmpty() ? "g" + config.commit : juce::String(),
                  formatBuildTime(config.buildTime), config.dirty ? juce::String("dirty") : juce::String()};
    rows.push_back(std::move(own));
    for (const auto& credit : config.credits)
    {
        // Each row lives on the heap, so the labels and links that were added as children keep
        // their addresses while the vector grows.
        auto row = std::make_unique<Row>();
        row->texts = {credit.name, credit.version, credit.commit, credit.pin, {}};
        const auto base = juce::String(selvaneamp::build::codeWebBase) + "/" + credit.repository;
        if (credit.repository.isNotEmpty() && credit.version.isNotEmpty())
        {
            row->linkedVersion = true;
            addLink(row->versionLink, credit.version, base + "/releases/tag/" + credit.version);
        }
        if (credit.repository.isNotEmpty() && credit.commit.isNotEmpty())
        {
            row->linkedCommit = true;
            // The cell shows the commit as given, but the address needs the bare hash: "gabc1234"
            // links to ".../commit/abc1234".
            const auto hash = credit.commit.startsWith("g") ? credit.commit.substring(1) : credit.commit;
            addLink(row->commitLink, credit.commit, base + "/commit/" + hash);
        }
        rows.push_back(std::move(row));
    }
    for (auto& row : rows)
        for (int c = 0; c < kColumns; ++c)
        {
            const bool linked = (c == 1 && row->linkedVersion) || (c == 2 && row->linkedCommit);
            // Linked and empty cells get no label; a label under a link would draw the same text
            // twice.
            if (! linked && row->texts[static_cast<std::size_t>(c)].isNotEmpty())
                addLabel(row->labels[static_cast<std::size_t>(c)], row->texts[static_cast<std::size_t>(c)],
                         c == 0 ? config.tx : config.tx.withAlpha(0.62f));
        }
    for (int c = 0; c < kColumns; ++c)
    {
        float widest = 0.0f;
        for (const auto& row : rows)
            widest = juce::jmax(widest, textFont().getStringWidthFloat(row->texts[static_cast<std::size_t>(c)]));
        // The two extra pixels keep a text from being cut by rounding. A column that is empty in
        // all rows gets exactly zero, which tells resized to leave out its gap as well.
        columnWidths[static_cast<std::size_t>(c)] = widest > 0.0f ? widest + 2.0f : 0.0f;
    }
}

juce::Font VersionBadge::Panel::chromeFont(float height) const
{
    return typeface != nullptr ? juce::Font(typeface).withHeight(height) : juce::Font(height, juce::Font::bold);
}

// Adds up the same heights and gaps, in the same order, that resized steps through. With a footer
// and closed details this comes to 334 pixels plus kRowHeight for each row. A spacing changed in
// one of the two methods must be changed in the other, or the lower parts overlap or leave a hole.
int VersionBadge::Panel::contentHeight() const
{
    const int creditsHeight = 12 + static_cast<int>(rows.size()) * kRowHeight + 5;
    int h = 12 + kHeaderHeight + 8 + creditsHeight + 5 + 6 + 18 + 18 + 8 + 26 + 2 + 18 + 2 + 20 + 6;
    if (privacyLong.isVisible())
    {
        juce::AttributedString text(privacyLong.getText());
        text.setFont(textFont());
        juce::TextLayout layout;
        // Wrapped at the width the label gets in resized, the panel less 14 pixels on each side,
        // so the line count agrees.
        layout.createLayout(text, static_cast<float>(kWidth - 28));
        h += static_cast<int>(std::ceil(layout.getHeight())) + 6;
    }
    if (donationLink.isVisible() || close.isVisible())
        h += kFooterHeight;
    return h + 18 + 6;
}

// setSize calls resized only when the size really changes. The direct call covers a change of
// content at equal size; otherwise the layout runs twice with the same outcome.
void VersionBadge::Panel::layoutFor(Page)
{
    setSize(kWidth, contentHeight());
    resized();
}

// Places everything from top to bottom. It also runs from the constructor, by way of
// showUpdateLine, while the panel still has no size, so widths and heights are clamped instead of
// going negative.
void VersionBadge::Panel::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // Limits a height to the space left: 18 with 10 left gives 10, and with nothing or less left
    // gives 0.
    const auto cut = [](int value, int left) { return juce::jlimit(0, juce::jmax(0, left), value); };

    hoverLine = {14, juce::jmax(0, h - 6 - 18), juce::jmax(0, w - 28), cut(18, h - 6)};
    header = {14, 12, juce::jmax(0, w - 28), cut(kHeaderHeight, h - 12)};
    const int side = juce::jmin(kCloseSide, header.getHeight() + 4);
    closeCross = {w - 8 - side, 8, side, side};

    // The product takes the left half of the header and the maker the right, each with a square
    // mark followed by its text.
    const int half = header.getWidth() / 2;
    const int square = juce::jmin(kSquare, header.getHeight());
    iconSquare = {header.getX(), header.getCentreY() - square / 2, square, square};
    markSquare = {header.getX() + half, header.getCentreY() - square / 2, square, square};
    const float leftSpace = static_cast<float>(half - square - 10);
    const float rightSpace = static_cast<float>(half - square - 10 - closeCross.getWidth());
    // At least 1, so an empty title or byline does not divide by zero below.
    const float titleWidth = juce::jmax(1.0f, chromeFont(kMeasureFont).getStringWidthFloat(shownTitle));
    const float bylineWidth = juce::jmax(1.0f, chromeFont(kMeasureFont).getStringWidthFloat(config.byline));
    // Both texts share one height, so the tighter one decides. With 150 pixels for a title 200
    // wide at height 36, 36 * 140 / 200 gives 25.2; with 124 for a byline 190 wide, 36 * 114 / 190
    // gives 21.6, and 21.6 is used. Too little or even negative space ends at kMinTitle.
    const float fitted =
        juce::jmin(kMeasureFont * (leftSpace - 10.0f) / titleWidth, kMeasureFont * (rightSpace - 10.0f) / bylineWidth);
    titleHeight = juce::jlimit(kMinTitle, kMaxTitle, fitted);
    titleArea = {iconSquare.getRight() + 10, header.getY(), juce::jmax(0, static_cast<int>(leftSpace)),
                 header.getHeight()};
    titleHit->setBounds(header.withWidth(half));
    siteLink.setFont(chromeFont(titleHeight), false, juce::Justification::centredLeft);
    const int linkHeight = static_cast<int>(titleHeight) + 10;
    siteLink.setBounds(markSquare.getRight() + 10, header.getCentreY() - linkHeight / 2,
                       juce::jmax(0, static_cast<int>(rightSpace)), linkHeight);

    int y = header.getBottom() + 8;
    creditsBox = {8, y, juce::jmax(0, w - 16), 12 + static_cast<int>(rows.size()) * kRowHeight + 5};
    int rowY = y + 12;
    for (auto& row : rows)
    {
        int x = creditsBox.getX() + 24;
        for (int c = 0; c < kColumns; ++c)
        {
            const int width = static_cast<int>(std::ceil(columnWidths[static_cast<std::size_t>(c)]));
            const juce::Rectangle<int> cell{x, rowY, width, kRowHeight};
            row->labels[static_cast<std::size_t>(c)].setBounds(cell);
            if (c == 1 && row->linkedVersion)
                row->versionLink.setBounds(cell);
            if (c == 2 && row->linkedCommit)
                row->commitLink.setBounds(cell);
            // Empty columns take neither width nor gap. With widths 80, 0 and 60, the third column
            // starts 80 + kColumnGap after the first.
            if (width > 0)
                x += width + kColumnGap;
        }
        rowY += kRowHeight;
    }
    y = creditsBox.getBottom() + 5 + 6;

    statusLine = {14, y, juce::jmax(0, w - 28), 18};
    const int checkWidth = static_cast<int>(textFont().getStringWidthFloat(tr("Check for updates"))) + 10 + 16;
    checkArea->setBounds(statusLine.withLeft(statusLine.getRight() - checkWidth));
    // The status label and the download link get the same place, which works because showing one
    // hides the other.
    const auto statusArea = statusLine.withRight(statusLine.getRight() - checkWidth - 8);
    statusLabel.setBounds(statusArea);
    downloadLink.changeWidthToFitText();
    // The link is no wider than its text, so empty space beside it does not react to clicks, and
    // it is cut off before the check button.
    downloadLink.setBounds(statusArea.withWidth(juce::jmin(statusArea.getWidth(), downloadLink.getWidth())));
    y += 18;
    autoLine = {14, y, juce::jmax(0, w - 28), 18};
    // The first 18 pixels hold the painted box; paintControls trims the same amount before drawing
    // the text.
    autoArea->setBounds(autoLine.withWidth(
        juce::jmin(autoLine.getWidth(),
                   18 + static_cast<int>(textFont().getStringWidthFloat(tr("Automatically, once a day"))) + 4)));
    y += 18 + 8;
    const int buttonWidth =
        juce::jmin(220, static_cast<int>(textFont().getStringWidthFloat(download.getButtonText())) + 28);
    download.setBounds(14, y, buttonWidth, 26);
    privacyShort.setBounds(14 + buttonWidth + 14, y, juce::jmax(0, w - 28 - buttonWidth - 14), 26);
    y += 26 + 2;
    details.setBounds(14, y, 160, 18);
    y += 18 + 2;
    factsLabel.setBounds(14, y, juce::jmax(0, w - 28), 20);
    y += 20 + 6;

    // From here the space is shared out upwards from the hover line: the footer sits directly
    // above it, but not higher than the content already placed, and the long privacy text gets
    // what remains between.
    int bottom = hoverLine.getY();
    if (donationLink.isVisible() || close.isVisible())
    {
        footer = {14, juce::jmax(y, bottom - kFooterHeight), juce::jmax(0, w - 28),
                  juce::jmin(kFooterHeight, bottom - y)};
        // In a panel that is too low, bottom - y can be negative; the clamp leaves an empty
        // footer, which paint then skips.
        footer.setHeight(juce::jmax(0, footer.getHeight()));
        int x = footer.getX();
        const int closeWidth = static_cast<int>(juce::Font(18.0f).getStringWidthFloat(close.getButtonText())) + 16;
        close.setBounds(footer.getRight() - closeWidth, footer.getCentreY() - 15, closeWidth, 30);
        const int pawSpace = juce::jmin(102, footer.getWidth());
        // The paw is centred in its share of the footer: of 102 pixels, 34 stay free on either
        // side of its 34.
        pawArea = {x + (pawSpace - 34) / 2, footer.getCentreY() - 17, 34, 34};
        x += pawSpace;
        const int linkWidth =
            static_cast<int>(juce::Font(18.0f, juce::Font::bold).getStringWidthFloat(donationLink.getButtonText())) +
            10;
        // This line and the donation link below it both end 8 pixels before the Close button.
        likeArea = {x, footer.getCentreY() - 22, juce::jmax(0, close.getX() - x - 8), 16};
        donationLink.setBounds(x, footer.getCentreY() - 6, juce::jmin(linkWidth, juce::jmax(0, close.getX() - x - 8)),
                               26);
        bottom = footer.getY();
    }
    if (privacyLong.isVisible())
        privacyLong.setBounds(14, y, juce::jmax(0, w - 28), juce::jmax(0, bottom - y - 6));
}

void VersionBadge::Panel::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    if (framed)
    {
        g.setColour(config.panel);
        g.fillRoundedRectangle(bounds.reduced(1.0f), 8.0f);
        g.setColour(config.accent.withAlpha(0.35f));
        g.drawRoundedRectangle(bounds.reduced(1.0f), 8.0f, 1.0f);
    }
    paintHeader(g);

    // The cross is plain drawing without a component of its own, so its clicks are recognised by
    // position in mouseDown.
    const auto cross = closeCross.toFloat();
    const float inset = cross.getWidth() * 0.3f;
    const auto c = cross.reduced(inset);
    g.setColour(config.text.withAlpha(closeHovered ? 1.0f : 0.55f));
    g.drawLine(c.getX(), c.getY(), c.getRight(), c.getBottom(), 1.6f);
    g.drawLine(c.getRight(), c.getY(), c.getX(), c.getBottom(), 1.6f);

    paintCredits(g);
    paintControls(g);
    if (! footer.isEmpty())
    {
        paintPaw(g, pawArea.toFloat());
        g.setColour(config.tx.withAlpha(0.62f));
        g.setFont(textFont());
        g.drawText(tr("Like the app?"), likeArea, juce::Justification::centredLeft, true);
    }
    // The word disappears when timerCallback has counted the ticks down to zero.
    if (copiedTicks > 0)
    {
        g.setColour(config.text);
        g.setFont(textFont());
        g.drawText(tr("copied"), creditsBox.getX() + 8, creditsBox.getY() - 2, 120, 12,
                   juce::Justification::centredLeft, false);
    }
    if (hover.isNotEmpty())
    {
        g.setColour(config.text.withAlpha(0.62f));
        g.setFont(textFont());
        g.drawText(hover, hoverLine, juce::Justification::centred, true);
    }
}

void VersionBadge::Panel::paintHeader(juce::Graphics& g)
{
    const auto icon = iconSquare.toFloat();
    // The glow needs a living badge, a known update and a running version that is itself a plain
    // tag; a build some commits past its tag stays unlit.
    drawBadgeEmblem(g, icon.getCentreX(), icon.getCentreY(), icon.getWidth(),
                    badge != nullptr && behind && badge->getChecker().updateAvailable());
    g.setFont(chromeFont(titleHeight));
    g.setColour(config.text.withAlpha(titleHovered ? 0.35f : 1.0f));
    g.drawText(shownTitle, titleArea, juce::Justification::centredLeft, true);

    const auto mark = markSquare.toFloat();
    if (config.iconPainter)
        config.iconPainter(g, mark.getCentreX(), mark.getCentreY(), mark.getWidth());
    else
    {
        // The maker's mark: a shield in the logo's three greys.
        const auto m = mark.withSizeKeepingCentre(mark.getWidth() * 0.94f, mark.getHeight() * 0.94f);
        juce::Path shield;
        shield.startNewSubPath(m.getX(), m.getY() + m.getHeight() * 0.12f);
        shield.lineTo(m.getCentreX(), m.getY());
        shield.lineTo(m.getRight(), m.getY() + m.getHeight() * 0.12f);
        shield.quadraticTo(m.getRight(), m.getY() + m.getHeight() * 0.7f, m.getCentreX(), m.getBottom());
        shield.quadraticTo(m.getX(), m.getY() + m.getHeight() * 0.7f, m.getX(), m.getY() + m.getHeight() * 0.12f);
        shield.closeSubPath();
        juce::ColourGradient grey(juce::Colours::white, m.getCentreX(), m.getY(), juce::Colour(0xff444444u),
                                  m.getCentreX(), m.getBottom(), false);
        grey.addColour(0.45, juce::Colour(0xff999999u));
        g.setGradientFill(grey);
        g.fillPath(shield);
        juce::Path v;
        v.startNewSubPath(m.getX() + m.getWidth() * 0.28f, m.getY() + m.getHeight() * 0.28f);
        v.lineTo(m.getCentreX(), m.getY() + m.getHeight() * 0.74f);
        v.lineTo(m.getRight() - m.getWidth() * 0.28f, m.getY() + m.getHeight() * 0.28f);
        // The letter takes the panel's background colour, so it looks cut out of the shield.
        g.setColour(config.panel);
        g.strokePath(
            v, juce::PathStrokeType(m.getWidth() * 0.09f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void VersionBadge::Panel::paintCredits(juce::Graphics& g)
{
    const auto box = creditsBox.toFloat();
    g.setColour(juce::Colours::black.withAlpha(0.22f));
    g.fillRoundedRectangle(box, 5.0f);
    g.setColour(config.accent.withAlpha(0.16f));
    // Starts at 1, so lines run between rows and not above the first. The offset of 12 and the row
    // height repeat those in resized.
    for (std::size_t i = 1; i < rows.size(); ++i)
    {
        const float y = static_cast<float>(creditsBox.getY() + 12 + static_cast<int>(i) * kRowHeight);
        g.fillRect(box.getX() + 6.0f, y, box.getWidth() - 12.0f, 1.0f);
    }
    g.setColour(config.accent.withAlpha(0.28f));
    g.drawRoundedRectangle(box.reduced(0.5f), 5.0f, 1.0f);
}

void VersionBadge::Panel::paintControls(juce::Graphics& g)
{
    const auto check = checkArea->getBounds().toFloat();
    // While a check runs the button is disabled, and the fainter colours are what shows it.
    const bool enabled = checkArea->isEnabled();
    g.setColour(config.accent.withAlpha(enabled ? (checkArea->isOver() ? 0.3f : 0.16f) : 0.06f));
    g.fillRoundedRectangle(check, 4.0f);
    g.setColour(config.accent.withAlpha(enabled ? 0.6f : 0.25f));
    g.drawRoundedRectangle(check.reduced(0.5f), 4.0f, 1.0f);
    g.setColour(config.text.withAlpha(enabled ? 0.95f : 0.4f));
    g.setFont(textFont());
    g.drawText(tr("Check for updates"), check, juce::Justification::centred, false);

    const auto line = autoArea->getBounds().toFloat();
    const auto box = juce::Rectangle<float>(line.getX() + 1.0f, line.getCentreY() - 6.0f, 12.0f, 12.0f);
    g.setColour(config.accent.withAlpha(0.7f));
    g.drawRoundedRectangle(box, 2.5f, 1.2f);
    if (autoArea->getToggleState())
    {
        juce::Path tick;
        tick.startNewSubPath(box.getX() + 2.5f, box.getCentreY());
        tick.lineTo(box.getX() + 5.0f, box.getBottom() - 3.0f);
        tick.lineTo(box.getRight() - 2.5f, box.getY() + 3.0f);
        g.setColour(config.accent);
        g.strokePath(tick, juce::PathStrokeType(1.8f));
    }
    g.setColour(config.tx.withAlpha(0.85f));
    g.drawText(tr("Automatically, once a day"), line.withTrimmedLeft(18.0f), juce::Justification::centredLeft, true);
}

void VersionBadge::Panel::paintPaw(juce::Graphics& g, juce::Rectangle<float> area)
{
    const float side = area.getWidth();
    // The strength swings between 0 and 1 with the phase. Hovering over the donation link adds
    // 0.45 and the sum is capped at 1, so the paw then stays between 0.45 and 1.
    const float k = juce::jmin(1.0f, 0.5f + 0.5f * std::sin(glowPhase) + (donationHovered ? 0.45f : 0.0f));
    g.setColour(config.orange.withAlpha(0.06f + 0.1f * k));
    g.fillEllipse(area.expanded(side * 0.55f));
    g.setColour(config.orange.withAlpha(0.1f + 0.14f * k));
    g.fillEllipse(area.expanded(side * 0.22f));
    const float u = side / 40.0f;
    const auto colour = config.orange.withMultipliedBrightness(0.86f + 0.14f * k);
    g.setColour(colour);
    const float cx = area.getCentreX(), cy = area.getCentreY();
    g.fillEllipse(cx - 9.5f * u, cy + 0.0f * u, 19.0f * u, 14.0f * u);
    // Offsets from the paw's centre in fortieths of its side, and a turn in radians. Each toe is
    // built around the origin, so it turns about its own centre before being moved into place.
    const struct
    {
        float x, y, turn;
    } toes[] = {{-13.0f, -5.0f, -0.55f}, {13.0f, -5.0f, 0.55f}, {-5.0f, -12.0f, -0.18f}, {5.0f, -12.0f, 0.18f}};
    for (const auto& toe : toes)
    {
        juce::Path p;
        p.addEllipse(-3.3f * u, -4.7f * u, 6.6f * u, 9.4f * u);
        g.fillPath(p, juce::AffineTransform::rotation(toe.turn).translated(cx + toe.x * u, cy + toe.y * u));
    }
}

void VersionBadge::Panel::runCheck()
{
    auto* owner = badge.get();
    if (owner == nullptr)
        return;
    // The answer may come after the panel has been closed, hence the weak reference. showResult
    // touches components, so the callback has to arrive on the message thread.
    juce::WeakReference<Panel> self(this);
    owner->getChecker().check(
        [self](UpdateResult result)
        {
            if (auto* panel = self.get())
                panel->showResult(result);
        });
}

// Ends a check in one of four ways: up to date, a newer version, a failure with an update already
// known, or a failure with none. The third brings back the earlier update line, which the
// "Checking for updates" status had hidden.
void VersionBadge::Panel::showResult(const UpdateResult& result)
{
    checkArea->setEnabled(true);
    // The badge reads the checker only when painting, so it needs this to show or drop its dot.
    if (auto* owner = badge.get())
        owner->repaint();
    if (result.ok && ! result.newer)
    {
        // Forgetting the earlier version keeps a later failed check from offering an update that
        // no longer applies.
        latestVersion = {};
        latestUrl = {};
        setStatus(tr("Up to date"), kUpToDate);
    }
    else if (result.ok)
        showUpdateLine(result.version, result.url.isNotEmpty() ? result.url : defaultDownload);
    else if (latestVersion.isNotEmpty())
        showUpdateLine(latestVersion, latestUrl);
    else
        setStatus(tr("Could not check (offline?)"), kOffline);
    resized();
    repaint();
}

void VersionBadge::Panel::showUpdateLine(const juce::String& version, const juce::String& url)
{
    // After a failed check the arguments are these very members, so they must not be cleared
    // before the assignment.
    latestVersion = version;
    latestUrl = url;
    // The text already has a "v" before the placeholder, so the version is expected without one:
    // "1.3.0" gives "v1.3.0". A running version that is not a plain tag gets the neutral "Latest
    // release" wording.
    const auto text =
        fill(tr(behind ? "Update available: v{version}, download" : "Latest release: v{version}, download"),
             {{"version", version}});
    downloadLink.setButtonText(text);
    downloadLink.setURL(juce::URL(url));
    downloadLink.setVisible(true);
    statusLabel.setVisible(false);
    resized();
}

// Leaves the known version and address alone; showResult depends on that when a check fails.
void VersionBadge::Panel::setStatus(const juce::String& text, juce::Colour colour)
{
    statusLabel.setText(text, juce::dontSendNotification);
    statusLabel.setColour(juce::Label::textColourId, colour);
    statusLabel.setVisible(true);
    downloadLink.setVisible(false);
}

// Joins the product row with the format and platform facts. The dirty mark is moved ahead of the
// build time, and empty parts are removed so that no double spaces appear. It needs the rows from
// buildRows.
juce::String VersionBadge::Panel::buildStamp() const
{
    const auto& own = rows.front()->texts;
    juce::StringArray parts{shownTitle, own[1],          "(" + format + ")",  own[2],       own[4],
                            own[3],     config.platform, config.architecture, config.runner};
    parts.removeEmptyStrings();
    return parts.joinIntoString(" ");
}

void VersionBadge::Panel::copyBuildStamp()
{
    juce::SystemClipboard::copyTextToClipboard(buildStamp());
    copiedTicks = kCopiedTicks;
    repaint();
}

void VersionBadge::Panel::mouseDown(const juce::MouseEvent& e)
{
    // Tested first, so a right click opens the menu wherever the panel hears of it, including over
    // the title and the links it listens to.
    if (e.mods.isPopupMenu())
    {
        juce::PopupMenu menu;
        menu.addItem(1, tr("Copy build stamp"));
        // The menu answers later, when the panel may be gone. Dismissing it gives an id other than
        // 1 and copies nothing.
        juce::Component::SafePointer<Panel> self(this);
        selvaneamp::showMenuAsync(menu, juce::PopupMenu::Options().withTargetComponent(this),
                                  [self](int id)
                                  {
                                      if (self != nullptr && id == 1)
                                          self->copyBuildStamp();
                                  });
        return;
    }
    // Presses heard through a listener come in the child's coordinates, so they are converted
    // before being compared with the panel's areas.
    const auto at = e.getEventRelativeTo(this).getPosition();
    if (e.eventComponent == this && closeCross.contains(at))
    {
        if (onClose)
            onClose();
        return;
    }
    // The product's own row is the build stamp: a click copies it.
    const juce::Rectangle<int> ownRow{creditsBox.getX(), creditsBox.getY() + 12, creditsBox.getWidth(), kRowHeight};
    // The labels in this row let the mouse through, so a click on their text also counts as one on
    // the panel.
    if (e.eventComponent == this && ownRow.contains(at))
        copyBuildStamp();
}

void VersionBadge::Panel::mouseEnter(const juce::MouseEvent& e)
{
    juce::String text;
    if (e.eventComponent == titleHit.get())
    {
        text = config.pageLink;
        titleHovered = true;
        repaint(titleArea);
    }
    else if (auto* link = dynamic_cast<juce::HyperlinkButton*>(e.eventComponent))
    {
        text = link->getURL().toString(true);
        if (link == &donationLink)
            donationHovered = true;
    }
    else
    {
        const bool over = closeCross.contains(e.getPosition());
        if (over != closeHovered)
        {
            closeHovered = over;
            repaint(closeCross);
        }
        return;
    }
    // Remembers who supplied the hover text, so that mouseExit clears it only for that component.
    hoverSource = e.eventComponent;
    if (text != hover)
    {
        hover = text;
        repaint(hoverLine);
    }
}

void VersionBadge::Panel::mouseExit(const juce::MouseEvent& e)
{
    if (e.eventComponent == titleHit.get())
    {
        titleHovered = false;
        repaint(titleArea);
    }
    if (e.eventComponent == &donationLink)
        donationHovered = false;
    if (e.eventComponent == this && closeHovered)
    {
        closeHovered = false;
        repaint(closeCross);
    }
    if (e.eventComponent == hoverSource)
    {
        hoverSource = nullptr;
        hover = {};
        repaint(hoverLine);
    }
}

void VersionBadge::Panel::timerCallback()
{
    // Counts down only while the word is shown, and repaints once, on the tick that reaches zero.
    if (copiedTicks > 0 && --copiedTicks == 0)
        repaint();
    glowPhase += kGlowStep;
    // Taking off a full turn leaves the sine unchanged and keeps the phase small, so adding the
    // step does not lose precision over a long time.
    if (glowPhase >= juce::MathConstants<float>::twoPi)
        glowPhase -= juce::MathConstants<float>::twoPi;
    if (isShowing())
    {
        // The same brightness formula as in paintPaw without the hover part, so the link pulses in
        // step with the paw.
        const float scale = 0.86f + 0.14f * (0.5f + 0.5f * std::sin(glowPhase));
        donationLink.setColour(juce::HyperlinkButton::textColourId, config.orange.withMultipliedBrightness(scale));
        repaint(titleArea);
        // The glow reaches 0.55 of the paw's width beyond its area; a full width on every side
        // covers it.
        repaint(pawArea.expanded(pawArea.getWidth()));
    }
}

// Empty while the update line is shown, since the label keeps its old text when hidden.
juce::String VersionBadge::Panel::statusText() const
{
    return statusLabel.isVisible() ? statusLabel.getText() : juce::String();
}

juce::String VersionBadge::Panel::updateLineText() const
{
    return downloadLink.isVisible() ? downloadLink.getButtonText() : juce::String();
}

juce::String VersionBadge::Panel::updateLineUrl() const
{
    return downloadLink.isVisible() ? downloadLink.getURL().toString(true) : juce::String();
}

// The disabled button is the only record of a running check; code that enables it elsewhere would
// end this state too.
bool VersionBadge::Panel::isChecking() const
{
    return ! checkArea->isEnabled();
}

// Returns the long text even while the details are closed.
juce::StringArray VersionBadge::Panel::privacyTexts() const
{
    return {privacyShort.getText(), privacyLong.getText()};
}

// Row 0 is the product and the credits follow in their given order. The index is not checked, so
// it must be below the number of rows. Empty cells are kept, which leaves each text at its
// column's position.
juce::StringArray VersionBadge::Panel::creditRowTexts(int row) const
{
    juce::StringArray out;
    for (const auto& t : rows[static_cast<std::size_t>(row)]->texts)
        out.add(t);
    return out;
}

// Only the version and commit columns can have an address, and only when the credit names a
// repository; other cells give an empty text. The row index must be valid here too.
juce::String VersionBadge::Panel::creditLink(int row, int column) const
{
    const auto& r = *rows[static_cast<std::size_t>(row)];
    if (column == 1 && r.linkedVersion)
        return r.versionLink.getURL().toString(true);
    if (column == 2 && r.linkedCommit)
        return r.commitLink.getURL().toString(true);
    return {};
}

// Handed out as the base class, because BareButton is defined only here. The reference lasts as
// long as the panel.
juce::Button& VersionBadge::Panel::checkButton()
{
    return *checkArea;
}

juce::Button& VersionBadge::Panel::autoCheckButton()
{
    return *autoArea;
}

juce::Button& VersionBadge::Panel::detailsButton()
{
    return details;
}

juce::Button& VersionBadge::Panel::closeButton()
{
    return close;
}

juce::Button& VersionBadge::Panel::downloadButton()
{
    return download;
}
} // namespace vantrel::appkit
