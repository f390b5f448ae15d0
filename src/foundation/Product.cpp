/*
 * Holds the static product table and derives names, window titles and page links from it. The
 * other functions take their row from findProductInfo or from the caller, and each decides for
 * itself what an unknown id yields.
 */
#include "foundation/Product.h"

#include <cstring>

#ifndef SELVANEAMP_WEB_HOST
// A build may define its own host; it must be a string literal, since it is pasted into kPageUrl.
#define SELVANEAMP_WEB_HOST "vashmoor.example"
#endif

namespace selvaneamp
{
namespace
{
template <std::size_t N>
constexpr TableText text(const char (&s)[N])
{
    // N counts the terminating zero, which the stored length leaves out.
    return {s, N - 1};
}

constexpr char kPageUrl[] = "https://" SELVANEAMP_WEB_HOST "/vantrel/guitar-amp";

const ProductInfo guitarAmpInfo{text("Vashmoor"),
                                text("Guitar Amp"),
                                text("guitar-amp"),
                                text(kPageUrl),
                                text("vashmoor-guitar-amp"),
                                text("guitar-amp"),
                                text(""),
                                0xff9778ffu};
} // namespace

// The number is the key's byte length and must match it, or the lookup misses the row.
const ProductTableRow productTable[] = {
    {"SelvaneAmp", 10, &guitarAmpInfo},
};
const std::size_t productTableSize = sizeof(productTable) / sizeof(productTable[0]);

const ProductInfo* findProductInfo(const char* id, std::size_t length)
{
    if (id == nullptr)
        return nullptr;
    for (std::size_t i = 0; i < productTableSize; ++i)
    {
        const auto& row = productTable[i];
        // Lengths are compared first, so memcmp stays within the key.
        if (row.keyLength == length && std::memcmp(row.key, id, length) == 0)
            return row.info;
    }
    return nullptr;
}

juce::String productDisplayName(const char* projectId)
{
    if (projectId == nullptr)
        return {};
    if (const auto* info = findProductInfo(projectId, std::strlen(projectId)))
        return info->displayName.toString();
    // An id without a row is shown as it stands.
    return juce::String::fromUTF8(projectId);
}

juce::String fullProductTitle(const ProductInfo& info)
{
    const juce::String apostrophe(juce::CharPointer_UTF8("\xe2\x80\x99"));
    return (info.maker.toString() + " " + info.displayName.toString()).replace("'", apostrophe);
}

juce::String productPageLink(const Product& product, bool standalone)
{
    const char* id = product.projectId;
    const auto* info = id != nullptr ? findProductInfo(id, std::strlen(id)) : nullptr;
    if (info == nullptr)
        return {};
    // The slug goes in unescaped, so it must hold only characters valid in a query.
    return info->pageUrl.toString() + "?utm_source=" + info->slug.toString() + "&utm_medium=" +
           (standalone ? "app" : "plugin");
}
} // namespace selvaneamp
