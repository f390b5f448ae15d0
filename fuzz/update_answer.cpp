// Hostile update answers: the flat reader, the answer checks, the note sanitiser and the release
// listing must answer every body without crashing, and never let an unchecked link through.
#include "foundation/UpdateAnswer.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vantrel::appkit;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const juce::String fallback = "https://vashmoor.example/page";

    FlatJson json;
    if (FlatJson::parse(body, json) && json.members.size() > FlatJson::kMaxMembers)
        __builtin_trap();

    const auto vendor = checkVendorAnswer(body, "vashmoor.example", fallback, "1.0.0");
    if (vendor.ok && vendor.url != fallback && ! isAcceptedPageUrl(vendor.url, "vashmoor.example"))
        __builtin_trap();
    if (! vendor.ok && (vendor.url.isNotEmpty() || vendor.version.isNotEmpty()))
        __builtin_trap();
    if (vendor.notes.length() > 1000)
        __builtin_trap();

    (void)sanitizeNotes(body);
    if (isWellFormedUtf8(body))
        for (const char* prefix : {"", "amp-"})
        {
            const auto listed = parseReleases(body, prefix, "github.com", fallback, "1.0.0");
            if (listed.ok && listed.url != fallback && ! isAcceptedPageUrl(listed.url, "github.com"))
                __builtin_trap();
        }
    (void)isNewerVersion("1.0.0", juce::String::fromUTF8(body.data(), static_cast<int>(body.size())));
    return 0;
}
