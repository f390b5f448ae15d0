#pragma once

#include "panel/about/VersionBadge.h"

namespace selvaneamp
{
struct Product;

// The badge's build facts, credits and links for a title, a product page link and a link query.
vantrel::appkit::VersionBadge::Config aboutConfig(const juce::String& title, const juce::String& pageLink,
                                                  const juce::String& query);

// aboutConfig for a product, with its product row when the product table has one.
vantrel::appkit::VersionBadge::Config badgeConfig(const Product& product, bool standalone);

// The platform and processor this build runs on, as the build facts name them.
juce::String buildPlatform();
juce::String buildArchitecture();
} // namespace selvaneamp
