/*
 * Checks how the body of an update answer becomes an UpdateResult, using literal bodies instead of
 * a network. Version parsing, the flat JSON parser, the link check and the notes filter are tested
 * alone and also through checkVendorAnswer, which combines them; release data goes through
 * parseReleases. One distinction runs through the tests: a body that breaks a rule gives ok ==
 * false, while a link that is refused only gets replaced by the caller's fallback page. The tests
 * share just constants and two helpers, so their order does not matter.
 */
#include "foundation/UpdateAnswer.h"

#include <gtest/gtest.h>
#include <string>

using namespace vantrel::appkit;

namespace
{
const juce::String kHost = "vashmoor.example";
// No link in the tested answers carries this query, so a result equal to kPage proves that the
// fallback was taken.
const juce::String kPage = "https://vashmoor.example/vantrel/guitar-amp?utm_source=guitar-amp&utm_medium=app";

// The default running version makes "1.0.1" an update and "1.0.0" none.
UpdateResult vendor(const std::string& body, const juce::String& running = "1.0.0")
{
    return checkVendorAnswer(body, kHost, kPage, running);
}

// Turns code points into UTF-8 bytes so that the tables can write invisible characters as escapes.
// The cast relies on juce_wchar being as wide as char32_t, and the text ends at its first zero.
std::string utf8(const char32_t* text)
{
    return juce::String(juce::CharPointer_UTF32(reinterpret_cast<const juce::juce_wchar*>(text))).toStdString();
}
} // namespace

TEST(UpdateVersions, ParseStrictNewerNormaliseAndTags)
{
    // The parser is lenient and keeps what it could read: "1.2.x" gives {1, 2, 0}, and in "1..3"
    // the empty part counts as 0 and reading goes on. Strict means three numbers after at most one
    // v or V, with nothing before or after. A part may have six digits, so 999999 is kept while
    // 1234567 becomes 0. Leading zeros are still strict here, though checkVendorAnswer refuses
    // them.
    const struct
    {
        const char* text;
        VersionParts parts;
        bool strict;
    } parses[] = {
        {"1.2.3", {1, 2, 3}, true},
        {"v1.2.3", {1, 2, 3}, true},
        {"V10.0.7", {10, 0, 7}, true},
        {"1.2.3-beta", {1, 2, 3}, false},
        {"1.2", {1, 2, 0}, false},
        {"v", {0, 0, 0}, false},
        {"", {0, 0, 0}, false},
        {"1.2.3.4", {1, 2, 3}, false},
        {"1234567.0.0", {0, 0, 0}, false},
        {"999999.999999.999999", {999999, 999999, 999999}, true},
        {"vv1.2.3", {0, 0, 0}, false},
        {"1..3", {1, 0, 3}, false},
        {" 1.2.3", {0, 0, 0}, false},
        {"1.2.3 ", {1, 2, 3}, false},
        {"01.02.03", {1, 2, 3}, true},
        {"1.2.x", {1, 2, 0}, false},
    };
    for (const auto& p : parses)
    {
        EXPECT_EQ(parseVersion(p.text), p.parts) << p.text;
        EXPECT_EQ(isStrictVersion(p.text), p.strict) << p.text;
    }

    // The candidate must be strict, so "1.2" is not offered over "1.0.0" although its numbers are
    // higher. A running version that is not strict counts as older: "1.0" against "1.0.0" is an
    // update even though parseVersion gives both the same parts. Parts compare as numbers, which
    // puts 1.0.10 above 1.0.9.
    const struct
    {
        const char* current;
        const char* candidate;
        bool newer;
    } comparisons[] = {
        {"1.0.0", "v1.0.1", true},   {"1.0.0", "1.0.0", false},
        {"1.0.0", "0.0.0", false},   {"", "1.0.0", true},
        {"garbage", "1.0.0", true},  {"1.0.0", "1.0.0-beta", false},
        {"1.0.0", "1.2", false},     {"1.0.0", "1.0.1234567", false},
        {"v", "0.0.1", true},        {"1.9.9", "2.0.0", true},
        {"1.10.0", "1.9.9", false},  {"1.0.9", "1.0.10", true},
        {"2.0.0", "1.99.99", false}, {"1.0.0", "", false},
        {"1.0", "1.0.0", true},
    };
    for (const auto& c : comparisons)
        EXPECT_EQ(isNewerVersion(c.current, c.candidate), c.newer) << c.current << " vs " << c.candidate;

    EXPECT_EQ(normalizeVersion("v2.1.0-beta"), "2.1.0");
    EXPECT_EQ(normalizeVersion("garbage"), "0.0.0");
    // The parsed parts are printed again, so leading zeros vanish and the absent third part
    // becomes 0.
    EXPECT_EQ(normalizeVersion("007.1"), "7.1.0");

    // The v is removed only if the whole tag is a strict version; "v1.2" keeps its v because it
    // has just two parts.
    const struct
    {
        const char* tag;
        const char* version;
    } tags[] = {{" v1.2.3 ", "1.2.3"},      {"V1.2.3", "1.2.3"},    {"1.2.3", "1.2.3"},          {"v1.2", "v1.2"},
                {"release-1", "release-1"}, {"vv1.2.3", "vv1.2.3"}, {"v1.2.3-rc1", "v1.2.3-rc1"}};
    for (const auto& t : tags)
        EXPECT_EQ(tagToVersion(t.tag), t.version) << t.tag;
}

TEST(UpdateFlatJson, AcceptsFlatObjectsWithinLimits)
{
    FlatJson j;
    ASSERT_TRUE(
        FlatJson::parse(" \t\r\n{\"s\":\"a\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\uD83D\\uDE00\",\"i\":-9007199254740991,"
                        "\"f\":1.5e-3,\"e\":2E+2,\"t\":true,\"n\":null,\"z\":0,\"raw\":\"\xC3\xA9\xF0\x9F\x98\x80\"}\n",
                        j));
    // The lookups below dereference find() directly, and find() returns null for an absent name,
    // so the test has to stop here on a failure.
    ASSERT_EQ(j.members.size(), 8u);
    EXPECT_EQ(j.find("s")->text, "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(j.find("i")->type, FlatJson::Type::integer);
    EXPECT_EQ(j.find("i")->integer, -9007199254740991LL);
    EXPECT_EQ(j.find("f")->type, FlatJson::Type::fractional);
    // An exponent alone makes a number fractional, even when its value is whole, as 2E+2 is 200.
    EXPECT_EQ(j.find("e")->type, FlatJson::Type::fractional);
    EXPECT_TRUE(j.find("t")->flag);
    EXPECT_EQ(j.find("n")->type, FlatJson::Type::null);
    EXPECT_EQ(j.find("z")->integer, 0);
    EXPECT_EQ(j.find("raw")->text, "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(j.find("missing"), nullptr);

    // Parsing into the same object replaces the earlier eight members instead of adding to them.
    ASSERT_TRUE(FlatJson::parse("{}", j));
    EXPECT_TRUE(j.members.empty());

    std::string thirtyTwo = "{";
    // Builds k0 to k31, exactly the limit of 32 members, and leaves the brace open so that a 33rd
    // can be appended below.
    for (int i = 0; i < 32; ++i)
        thirtyTwo += (i > 0 ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    EXPECT_TRUE(FlatJson::parse(thirtyTwo + "}", j));
    EXPECT_EQ(j.members.size(), 32u);
    EXPECT_FALSE(FlatJson::parse(thirtyTwo + ",\"k32\":1}", j));
    EXPECT_EQ(j.members.size(), 32u) << "a failed parse leaves the last good result alone";
}

TEST(UpdateFlatJson, RefusesEverythingElse)
{
    // The rows run from structure over number grammar and escapes to raw bytes. Integers outside
    // plus or minus 9007199254740991 are refused, not rounded. Among the raw bytes are overlong
    // forms (C0 AF), an encoded surrogate (ED A0 80) and a value above U+10FFFF (F4 90 80 80). A
    // byte order mark in front or a vertical tab behind fails too, since JSON allows neither as
    // white space.
    const std::string cases[] = {
        "",
        "[]",
        "{\"a\":1} x",
        "{\"a\":1}{}",
        "{\"a\":{}}",
        "{\"a\":[1]}",
        "{\"a\":1,\"a\":2}",
        "{\"a\":1,}",
        "{,\"a\":1}",
        "{\"a\" 1}",
        "{a:1}",
        "{'a':1}",
        "{\"a\":01}",
        "{\"a\":-}",
        "{\"a\":1.}",
        "{\"a\":.5}",
        "{\"a\":1e}",
        "{\"a\":1e+}",
        "{\"a\":+1}",
        "{\"a\":9007199254740992}",
        "{\"a\":-9007199254740992}",
        "{\"a\":99999999999999999999999}",
        "{\"a\":NaN}",
        "{\"a\":True}",
        "{\"a\":nul}",
        "{\"a\":\"tab\there\"}",
        "{\"a\":\"\x01\"}",
        "{\"a\":\"\\u0000\"}",
        "{\"a\":\"\\uDC00\"}",
        "{\"a\":\"\\uD800\"}",
        "{\"a\":\"\\uD800\\u0041\"}",
        "{\"a\":\"\\uD800x\"}",
        "{\"a\":\"\\u12G4\"}",
        "{\"a\":\"\\x\"}",
        "{\"a\":\"open}",
        "{\"a\":\"\xC0\xAF\"}",
        "{\"a\":\"\xE0\x80\xAF\"}",
        "{\"a\":\"\xED\xA0\x80\"}",
        "{\"a\":\"\xF4\x90\x80\x80\"}",
        "{\"a\":\"\xF5\x80\x80\x80\"}",
        "{\"a\":\"\x80\"}",
        "{\"a\":\"\xC3\"}",
        "{\"a\":\"\xE2\x82\"",
        "{\"\xFF\":1}",
        "\xEF\xBB\xBF{}",
        "{\"a\":1}\v",
    };
    for (const auto& text : cases)
    {
        // A fresh object for each text, so that empty members show the failed parse wrote nothing.
        FlatJson j;
        EXPECT_FALSE(FlatJson::parse(text, j)) << text;
        EXPECT_TRUE(j.members.empty());
    }
}

TEST(UpdateVendorAnswer, ValidAnswersAndTheirLinks)
{
    auto r = vendor(R"({"schema":1,"latest":"1.0.1","outdated":true})");
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.newer);
    EXPECT_EQ(r.version, "1.0.1");
    EXPECT_EQ(r.url, kPage);
    EXPECT_EQ(r.notes, "");
    EXPECT_FALSE(r.reached) << "reached is the transport's to say";

    r = vendor(R"({"schema":1,"latest":"1.0.0","outdated":false,"notes":null,"extra":[]})");
    EXPECT_FALSE(r.ok) << "an array value is not flat";
    // Unknown members are ignored if they are flat, null notes count as none, and a link of the
    // wrong type only leads to the fallback. Notes of the wrong type are treated more harshly:
    // they make the whole answer invalid.
    r = vendor(R"({"schema":1,"latest":"1.0.0","outdated":false,"notes":null,"extra":"x","url":5})");
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.newer);
    EXPECT_EQ(r.url, kPage);
    r = vendor(R"({"schema":1,"latest":"0.9.0","outdated":true})");
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.newer) << "outdated is not believed";
    // The reverse case: "outdated" says false, yet the versions decide. As text "10.0.0" would
    // sort before "9.99.99", so this also needs a comparison by number.
    r = vendor(R"({"schema":1,"latest":"10.0.0","outdated":false,"notes":"Faster"})", "9.99.99");
    EXPECT_TRUE(r.newer);
    EXPECT_EQ(r.notes, "Faster");

    const struct
    {
        const char* url;
        bool accepted;
    } urls[] = {
        {"https://vashmoor.example/download/1.0.1", true},
        {"https://VASHMOOR.example/x", true},
        {"https://vashmoor.example", true},
        {"https://vashmoor.example?x=1", true},
        {"https://vashmoor.example#top", true},
        {"https://vashmoor.example.evil.test/x", false},
        {"https://vashmoor.examples/x", false},
        {"https://vashmoor.example:8443/x", false},
        {"https://user@vashmoor.example/x", false},
        {"https://vashmoor.example@evil.test/x", false},
        {"http://vashmoor.example/x", false},
        {"https://vashmoor.example/a b", false},
        {"https://vashmoor.example/<script>", false},
        {"javascript:alert(1)", false},
        {"https://evil.test/vashmoor.example", false},
        {"//vashmoor.example/x", false},
        {"https://", false},
    };
    for (const auto& u : urls)
    {
        const std::string body = std::string(R"({"schema":1,"latest":"1.0.1","outdated":true,"url":")") + u.url + "\"}";
        r = vendor(body);
        ASSERT_TRUE(r.ok) << u.url;
        // An accepted link is kept letter for letter, upper-case host included.
        EXPECT_EQ(r.url, u.accepted ? juce::String(u.url) : kPage) << u.url;
    }
    // The prefix has 25 characters, so this link is 2048 long, the longest accepted; one more "a"
    // makes it fail.
    std::string longUrl = "https://vashmoor.example/" + std::string(2048 - 25, 'a');
    EXPECT_TRUE(isAcceptedPageUrl(longUrl.c_str(), kHost));
    EXPECT_FALSE(isAcceptedPageUrl((longUrl + "a").c_str(), kHost));
    // Without a valid site host nothing from the answer is used.
    r = checkVendorAnswer(R"({"schema":1,"latest":"1.0.1","outdated":true,"url":"https://vashmoor.example/x"})", {},
                          kPage, "1.0.0");
    EXPECT_EQ(r.url, kPage);
}

TEST(UpdateVendorAnswer, InvalidAnswersGiveNothing)
{
    // Three required members plus 30 extra ones make 33, one over the parser's limit, in a body
    // that is otherwise valid.
    std::string members33 = R"({"schema":1,"latest":"1.0.1","outdated":true)";
    for (int i = 0; i < 30; ++i)
        members33 += ",\"x" + std::to_string(i) + "\":0";
    members33 += "}";
    // "latest" must be in its plainest form: "01.0.1" and "v1.0.1" fail here although
    // isStrictVersion allows leading zeros and a v. The zero bytes are added as a char to a
    // std::string, because a C string literal would end at them.
    const std::string cases[] = {
        R"({"schema":1,"latest":"01.0.1","outdated":true})",
        R"({"schema":1,"latest":"1.00.1","outdated":true})",
        R"({"schema":1,"latest":"v1.0.1","outdated":true})",
        R"({"schema":1,"latest":"1.0","outdated":true})",
        R"({"schema":1,"latest":"0.0.0","outdated":true})",
        R"({"schema":1,"latest":"1.0.1-beta","outdated":true})",
        R"({"schema":1,"latest":" 1.0.1","outdated":true})",
        R"({"schema":1,"latest":1,"outdated":true})",
        R"({"schema":2,"latest":"1.0.1","outdated":true})",
        R"({"schema":"1","latest":"1.0.1","outdated":true})",
        R"({"schema":1.0,"latest":"1.0.1","outdated":true})",
        R"({"latest":"1.0.1","outdated":true})",
        R"({"schema":1,"outdated":true})",
        R"({"schema":1,"latest":"1.0.1"})",
        R"({"schema":1,"latest":"1.0.1","outdated":"yes"})",
        R"({"schema":1,"latest":"1.0.1","outdated":1})",
        R"({"schema":1,"latest":"1.0.1","outdated":true,"notes":5})",
        R"({"schema":1,"latest":"1.0.1","outdated":true,"notes":false})",
        R"({"schema":1,"latest":"1.0.1","outdated":true,"nested":{"a":1}})",
        R"({"schema":1,"latest":"1.0.1","latest":"1.0.2","outdated":true})",
        R"({"schema":1,"latest":"1.0.1","outdated":true} trailing)",
        members33,
        std::string(R"({"schema":1,"latest":"1.0.1","outdated":true})") + '\0',
        std::string(R"({"schema":1,"latest":"1.0.1",)") + '\0' + R"("outdated":true})",
        "<html>502 Bad Gateway</html>",
    };
    for (const auto& body : cases)
    {
        const auto r = vendor(body);
        EXPECT_FALSE(r.ok) << body;
        EXPECT_FALSE(r.newer);
        // Even the link stays empty: the fallback page is filled in only for a valid answer.
        EXPECT_TRUE(r.version.isEmpty() && r.url.isEmpty() && r.notes.isEmpty());
    }
}

TEST(UpdateNotes, SanitisedForShowing)
{
    std::string long1500(1500, 'x');
    // Tab and carriage return each become a space, the line feed stays, and the ends are trimmed.
    // Format and direction characters and other controls vanish. Text is cut at the first
    // malformed byte, so "good\xC3(bad" leaves "good". The limit of 1000 applies after the
    // removal: 990 y and three invisible characters still leave room for 10 z.
    const struct
    {
        std::string in;
        std::string out;
    } cases[] = {
        {"a\tb\r\nc", "a b \nc"},
        {utf8(U"in\u200Bvisi\u200E\u200Fble\u2028\u2029\u202A\u202E\u2066\u2069\uFEFF\u061C\U000E0001\U000E007F"),
         "invisible"},
        {utf8(U"ctl\u0001\u001F\u007F\u0080\u009F!"), "ctl!"},
        {"  \n\n spaced \n  ", "spaced"},
        {"\t\r", ""},
        {"good\xC3(bad", "good"},
        {"ok\xED\xA0\x80tail", "ok"},
        {long1500, std::string(1000, 'x')},
        {std::string(990, 'y') + utf8(U"\u200B\u200B\u200B") + std::string(20, 'z'),
         std::string(990, 'y') + std::string(10, 'z')},
        {utf8(U"Привіт, 世界 🎸"), utf8(U"Привіт, 世界 🎸")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sanitizeNotes(c.in).toStdString(), c.out) << c.in.substr(0, 40);
    // 1000 code points, not bytes.
    std::string cyr;
    // 1200 letters of two bytes each; a limit counted in bytes would leave only 500 of them.
    for (int i = 0; i < 1200; ++i)
        cyr += "\xD0\x96";
    EXPECT_EQ(sanitizeNotes(cyr).length(), 1000);
    const auto r = vendor(R"({"schema":1,"latest":"1.0.1","outdated":true,"notes":"Fix\t\u200bA\u2028"})");
    EXPECT_EQ(r.notes, "Fix A");
}

TEST(UpdateHosts, SiteHostAndUtf8)
{
    // Only a bare https origin in lower case yields a host; even a trailing slash gives an empty
    // string. That is stricter than the link check, which ignores the host's letter case. With an
    // empty host, checkVendorAnswer uses the fallback page for the link.
    const struct
    {
        const char* site;
        const char* host;
    } sites[] = {
        {"https://vashmoor.example", "vashmoor.example"},
        {"https://a", "a"},
        {"https://x-y.z9", "x-y.z9"},
        {"https://Vashmoor.example", ""},
        {"https://vashmoor.example/", ""},
        {"https://vashmoor.example:443", ""},
        {"https://vashmoor.example/api", ""},
        {"http://vashmoor.example", ""},
        {"https://-vashmoor.example", ""},
        {"https://.vashmoor.example", ""},
        {"https://vashmoor.example.", ""},
        {"https://", ""},
        {"https://vash moor", ""},
        {"https://user@host", ""},
        {"", ""},
    };
    for (const auto& s : sites)
        EXPECT_EQ(hostOfSite(s.site), s.host) << s.site;
    // 253 characters is the longest host accepted; one more gives an empty string, not a shortened
    // host.
    EXPECT_EQ(hostOfSite("https://" + juce::String::repeatedString("a", 253)).length(), 253);
    EXPECT_EQ(hostOfSite("https://" + juce::String::repeatedString("a", 254)), "");

    EXPECT_TRUE(isWellFormedUtf8(utf8(U"ok \u00e9 \U0010FFFF")));
    // The explicit length keeps the zero byte and the bad byte after it in the string. This check
    // alone therefore does not refuse a body with a zero byte; checkVendorAnswer does, as its
    // invalid answers show.
    EXPECT_TRUE(isWellFormedUtf8(std::string("ok\0\xFF", 4))) << "only what comes before the zero byte counts";
    // The four refused texts are an overlong form, a surrogate, a value above U+10FFFF and a
    // sequence that ends one byte early.
    EXPECT_FALSE(isWellFormedUtf8("\xC1\xBF"));
    EXPECT_FALSE(isWellFormedUtf8("\xED\xBF\xBF"));
    EXPECT_FALSE(isWellFormedUtf8("\xF4\x90\x80\x80"));
    EXPECT_FALSE(isWellFormedUtf8("\xE2\x82"));
}

TEST(UpdateReleases, LatestReleaseAndTaggedLists)
{
    // Stands in for any release link that is absent or refused.
    const juce::String fallback = "https://github.com/vashmoor/amps/releases/latest";
    // With an empty prefix the body must be a single release object. Its tag gives the version
    // without the v, and its "name" becomes the notes.
    auto r = parseReleases(R"({"tag_name":"v1.2.0","html_url":"https://github.com/vashmoor/amps/releases/tag/v1.2.0",
                              "name":"Spring"})",
                           {}, "github.com", fallback, "1.0.0");
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.newer);
    EXPECT_EQ(r.version, "1.2.0");
    EXPECT_EQ(r.url, "https://github.com/vashmoor/amps/releases/tag/v1.2.0");
    EXPECT_EQ(r.notes, "Spring");

    // The word "fallback" in the url column is only a label: the loop compares with the variable
    // above, and for refused bodies it checks ok alone. A bad link costs just the link, but a tag
    // that is not strict, such as "v1.0", makes the whole answer fail.
    const struct
    {
        const char* body;
        bool ok;
        const char* url;
    } latest[] = {
        {R"({"tag_name":"1.0.0"})", true, "fallback"},
        {R"({"tag_name":"v1.0.0","html_url":"https://evil.test/x"})", true, "fallback"},
        {R"({"tag_name":"v1.0.0","html_url":"http://github.com/x"})", true, "fallback"},
        {R"({"tag_name":"v1.0.0","html_url":"https://github.com.evil.test/x"})", true, "fallback"},
        {R"({"tag_name":"v1.0"})", false, ""},
        {R"({"tag_name":7})", false, ""},
        {R"({})", false, ""},
        {R"([{"tag_name":"v1.0.0"}])", false, ""},
        {R"("v1.0.0")", false, ""},
        {"not json", false, ""},
    };
    for (const auto& c : latest)
    {
        r = parseReleases(c.body, {}, "github.com", fallback, "1.0.0");
        EXPECT_EQ(r.ok, c.ok) << c.body;
        if (c.ok)
            EXPECT_EQ(r.url, fallback) << c.body;
    }

    // Entry 0 is a prerelease, 1 a draft, and 2 has another prefix. Entry 3 qualifies once its tag
    // is trimmed, as do 4 and 5. Later ones fail on the prefix's letter case, on a two-part
    // version, on "prerelease" being a string instead of a boolean, or on having no version. The
    // bare 7 must be passed over without spoiling the list.
    const char* listing = R"([
        {"tag_name":"amp-v3.0.0","prerelease":true,"html_url":"https://github.com/o/r/releases/tag/amp-v3.0.0"},
        {"tag_name":"amp-v2.5.0","draft":true},
        {"tag_name":"bass-v9.0.0"},
        {"tag_name":" amp-v2.0.0 ","draft":false,"prerelease":false,"name":"Two",
         "html_url":"https://github.com/o/r/releases/tag/amp-v2.0.0"},
        {"tag_name":"amp-v2.0.0","name":"Later twin"},
        {"tag_name":"amp-v1.9.9"},
        {"tag_name":"AMP-v4.0.0"},
        {"tag_name":"amp-v5.0","prerelease":false},
        {"tag_name":"amp-v6.0.0","prerelease":"false"},
        {"tag_name":"amp-"},
        7
    ])";
    const auto parsed = juce::JSON::parse(listing);
    // Entries 3 and 4 carry the same version, and the earlier one is picked.
    EXPECT_EQ(pickLatestRelease(parsed, "amp-"), 3);
    EXPECT_EQ(pickLatestRelease(parsed, "bass-"), 2);
    EXPECT_EQ(pickLatestRelease(parsed, "none-"), -1);
    // A value that is not a list gives -1, the same as a list without a match.
    EXPECT_EQ(pickLatestRelease(juce::JSON::parse("{}"), "amp-"), -1);
    r = parseReleases(listing, "amp-", "github.com", fallback, "1.0.0");
    EXPECT_TRUE(r.ok);
    // The prefix goes first and then the v, so " amp-v2.0.0 " ends as "2.0.0".
    EXPECT_EQ(r.version, "2.0.0");
    EXPECT_EQ(r.notes, "Two");
    EXPECT_EQ(r.url, "https://github.com/o/r/releases/tag/amp-v2.0.0");
    // With a prefix a list is required, so a single object is refused even though its tag fits.
    EXPECT_FALSE(parseReleases(R"({"tag_name":"amp-v1.0.0"})", "amp-", "github.com", fallback, "1.0.0").ok);

    // A deeply nested answer is refused before the recursive parser sees it.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // A recursive parser would need a stack frame for each of the 200000 levels. If the depth
    // check were lost, this could end the whole test program instead of failing one line.
    EXPECT_FALSE(parseReleases(deep, "amp-", "github.com", fallback, "1.0.0").ok);
    // This id has 19 digits and is refused; the one with 18 digits further down is accepted.
    EXPECT_FALSE(
        parseReleases(R"({"tag_name":"v1.0.1","id":1234567890123456789})", {}, "github.com", fallback, "1.0.0").ok)
        << "an integer JUCE's parser would overflow";
    // The exponent is far beyond the range of a double, whereas 1.5e-300 and 2E+12 in the next
    // check fit.
    EXPECT_FALSE(parseReleases(R"({"tag_name":"v1.0.1","x":4e10000333})", {}, "github.com", fallback, "1.0.0").ok);
    EXPECT_TRUE(
        parseReleases(R"({"tag_name":"v1.0.1","x":1.5e-300,"y":2E+12})", {}, "github.com", fallback, "1.0.0").ok);
    // The limit on digits holds for numbers only: the 20 digits in "body" are quoted text and
    // pass.
    EXPECT_TRUE(parseReleases(R"({"tag_name":"v1.0.1","id":123456789012345678,"body":"12345678901234567890"})", {},
                              "github.com", fallback, "1.0.0")
                    .ok);
    const std::string nestedInString = R"({"tag_name":"v1.0.1","name":")" + std::string(500, '[') + R"("})";
    // Brackets inside a string are not nesting, so the depth check has to know when it is within
    // quotes; otherwise a release name could make a good answer fail.
    EXPECT_TRUE(parseReleases(nestedInString, {}, "github.com", fallback, "1.0.0").ok);
}
