/*
 * Fills the configuration of the version badge. aboutConfig() gathers build constants, credits,
 * colours and links for a given title, and badgeConfig() looks a product up by its id, builds the
 * link query and lays the product row over that result. Platform and architecture are picked by
 * the preprocessor, so they describe the build and not the machine it runs on.
 */
#include "panel/about/AboutConfig.h"

#include "foundation/BuildSettings.h"
#include "foundation/Product.h"
#include "panel/about/DisclaimerText.h"
#include "panel/about/Translation.h"
#include "panel/shell/Theme.h"

#include <cstring>

namespace selvaneamp
{
using Config = vantrel::appkit::VersionBadge::Config;
using Credit = vantrel::appkit::VersionBadge::Credit;

juce::String buildPlatform()
{
#if JUCE_WINDOWS
    return "Windows";
#elif JUCE_MAC
    return "macOS";
#elif JUCE_LINUX
    return "Linux";
#else
    return "BSD";
#endif
}

juce::String buildArchitecture()
{
#if JUCE_WINDOWS && JUCE_64BIT && JUCE_INTEL
    // 64-bit Intel is called AMD64 on Windows and x86_64 elsewhere, so the Windows case has to be
    // tested first.
    return "AMD64";
#elif JUCE_INTEL && JUCE_64BIT
    return "x86_64";
#elif JUCE_INTEL
    return "x86";
#elif JUCE_ARM && JUCE_64BIT
    return "arm64";
#elif JUCE_ARM
    return "arm";
#else
    return "unknown";
#endif
}

Config aboutConfig(const juce::String& title, const juce::String& pageLink, const juce::String& query)
{
    Config c;
    c.title = title;
    c.byline = "by Vashmoor";
    c.pageLink = pageLink;
    // The query arrives without its question mark, which is added here and again for the donation
    // link.
    c.siteLink = juce::String(build::makerSite) + "?" + query;
    c.commit = build::commit;
    c.buildTime = build::buildTime;
    c.platform = buildPlatform();
    c.architecture = buildArchitecture();
    c.runner = build::runner;
    c.licence = "Freeware";
    // Keeps what follows the last space, so "JUCE vX.Y.Z" is credited as "vX.Y.Z".
    const auto juceVersion = juce::SystemStats::getJUCEVersion().fromLastOccurrenceOf(" ", false, false);
    c.credits = {
        {"vantrel-core", "v0.70.0", {}, {}, "pin"},
        {"vantrel-guitar-core", "v0.19.0", {}, {}, "pin"},
        {"vantrel-appkit", "v0.32.2", {}, {}, "pin"},
        {"namz", "v5.3.0", {}, {}, "pin"},
        {"NeuralAmpModelerCore", "v0.5.4", "sdatkinson/NeuralAmpModelerCore", "g1f42f88", "pin"},
        {"JUCE", juceVersion, "juce-framework/JUCE", {}, {}},
    };
    c.creditsHeading = "core ";
    c.violet = palette::violet;
    c.lilac = palette::lilac;
    c.orange = palette::orange;
    c.tx = palette::tx;
    c.panel = palette::panel;
    c.githubNoteShort = vantrel::appkit::texts::githubNoteShort;
    c.githubNoteLong = vantrel::appkit::texts::githubNoteLong;
    c.trademarkNote = trademarkNote();
    c.likeText = "Like the app?";
    c.donationLabel = build::donationLabel;
    c.donationLink = juce::String(build::donationLink) + "?" + query;
    return c;
}

Config badgeConfig(const Product& product, bool standalone)
{
    // strlen() below needs a real string, so a null id becomes an empty one.
    const char* id = product.projectId != nullptr ? product.projectId : "";
    const auto* row = findProductInfo(id, std::strlen(id));
    // A row with the slug abc gives "utm_source=abc&utm_medium=plugin" in a plugin; without a row
    // the source stays empty.
    const auto query = "utm_source=" + (row != nullptr ? row->updateSlug.toString() : juce::String()) +
                       "&utm_medium=" + (standalone ? "app" : "plugin");
    auto c = aboutConfig(juce::String::fromUTF8(id), productPageLink(product, standalone), query);
    if (row != nullptr)
    {
        c.product = vantrel::appkit::VersionBadge::ProductRow{
            row->maker.toString(),    row->displayName.toString(), row->slug.toString(),     row->pageUrl.toString(),
            row->updateId.toString(), row->updateSlug.toString(),  juce::Colour(row->accent)};
        // The row carries its own display name, so the title made from the id is cleared; without
        // a row the id remains the title.
        c.title = {};
    }
    return c;
}
} // namespace selvaneamp
