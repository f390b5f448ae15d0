#pragma once

#include <cstdint>
#include <juce_core/juce_core.h>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::appkit
{
// What an update check learned.
struct UpdateResult
{
    bool ok = false;    // a valid answer was understood
    bool newer = false; // the offered version is newer than the running one
    juce::String version;
    juce::String url;
    juce::String notes;
    bool reached = false; // the request was opened, or a body was received
};

struct VersionParts
{
    int major = 0;
    int minor = 0;
    int patch = 0;

    auto operator<=>(const VersionParts&) const = default;
};

// Lenient: one leading 'v', up to three dotted decimal parts; a part over six digits gives 0.0.0.
VersionParts parseVersion(std::string_view text);

// Optional 'v', then exactly three dotted parts of one to six digits, nothing else.
bool isStrictVersion(std::string_view text);

bool isNewerVersion(const juce::String& current, const juce::String& candidate);
juce::String normalizeVersion(const juce::String& text);
juce::String tagToVersion(const juce::String& tag);

// One object of scalar members, as the maker's update endpoint answers.
struct FlatJson
{
    enum class Type
    {
        string,
        integer,
        fractional,
        boolean,
        null,
    };

    struct Member
    {
        std::string name;
        Type type = Type::null;
        std::string text; // strings, as UTF-8
        std::int64_t integer = 0;
        bool flag = false;
    };

    static constexpr int kMaxMembers = 32;
    static constexpr std::int64_t kMaxInteger = (std::int64_t{1} << 53) - 1;

    std::vector<Member> members;

    const Member* find(std::string_view name) const;

    // False, leaving nothing, for anything but one flat object within the limits.
    static bool parse(std::string_view text, FlatJson& out);
};

// Notes fit to show: well-formed prefix, at most 1000 code points, no invisible or control characters.
juce::String sanitizeNotes(std::string_view utf8);

// The host of "https://<host>" when that is all the site holds, else empty.
juce::String hostOfSite(const juce::String& site);

// An address from an answer that may be opened: https on exactly this host, plain characters.
bool isAcceptedPageUrl(const juce::String& url, const juce::String& host);

// Well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF) up to the first zero byte.
bool isWellFormedUtf8(std::string_view bytes);

// What the maker's endpoint said, for a running version; links that fail the checks become fallbackLink.
UpdateResult checkVendorAnswer(std::string_view body, const juce::String& siteHost, const juce::String& fallbackLink,
                               const juce::String& runningVersion);

// Index of the highest stable release whose tag is the prefix and a strict version, or -1.
int pickLatestRelease(const juce::var& releases, const juce::String& tagPrefix);

// A release listing of the code host: the latest release, or with a tag prefix the best of a list.
UpdateResult parseReleases(std::string_view body, const juce::String& tagPrefix, const juce::String& codeHost,
                           const juce::String& fallbackLink, const juce::String& runningVersion);
} // namespace vantrel::appkit
