/*
 * Checks the way from a locale text to a shown string. System codes and environment values are
 * first reduced to a language code, then the whole table is compared row by row with its second
 * entry, and finally single texts are looked up and named placeholders filled in. The tests share
 * no state and can run in any order; only the table test uses the helper below.
 */
#include "panel/about/Translation.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>

using namespace vantrel::appkit;

namespace
{
// The set drops order and repeats, so a translation may move {version} within its sentence, while
// losing or misspelling it makes the sets differ.
std::set<std::string> placeholders(const std::string& text)
{
    std::set<std::string> names;
    static const std::regex pattern("\\{[a-z]+\\}");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        names.insert(it->str());
    return names;
}
} // namespace

TEST(Translation, LanguagePickFromSystemAndLocaleTexts)
{
    // "sr_RS@latin" falls back to "en" because the table has no "sr", not because of the modifier:
    // "it@euro" still gives "it".
    const struct
    {
        const char* system;
        const char* expected;
    } cases[] = {
        {"de-AT", "de"},
        {"pt_BR", "pt"},
        {"ja", "en"},
        {"de_AT.UTF-8", "de"},
        {"uk_UA.utf8", "uk"},
        {"FR_fr", "fr"},
        {"  tr_TR.UTF-8 ", "tr"},
        {"sr_RS@latin", "en"},
        {"ca_ES@valencia", "en"},
        {"it@euro", "it"},
        {"C", "en"},
        {"C.UTF-8", "en"},
        {"POSIX", "en"},
        {"", "en"},
        {"english", "en"},
        {"en_GB", "en"},
        {"cs", "cs"},
        {"ro-RO", "ro"},
        {"ru_RU.KOI8-R", "ru"},
        {"pl_PL", "pl"},
        {"es_419", "es"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(languageForSystemCode(c.system), c.expected) << c.system;

    // LC_ALL wins over LC_MESSAGES, which wins over LANG; empty ones are skipped.
    EXPECT_EQ(localeFromEnvironment("fr_FR.UTF-8", "de_DE.UTF-8", "it_IT"), "fr_FR.UTF-8");
    EXPECT_EQ(localeFromEnvironment("", "de_DE.UTF-8", "it_IT"), "de_DE.UTF-8");
    // A lone blank counts as empty, so the search goes on to the third argument.
    EXPECT_EQ(localeFromEnvironment(" ", "", "it_IT"), "it_IT");
    EXPECT_EQ(localeFromEnvironment("", "", ""), "");
}

TEST(Translation, TableHasEveryKeyInEveryLanguageWithItsPlaceholders)
{
    const auto& table = languages();
    // The order matters: entry 0 is English, the source, and entry 1 supplies the reference keys
    // below. A new language has to be added here too.
    const char* const order[] = {"en", "de", "uk", "ru", "cs", "es", "fr", "it", "pl", "pt", "ro", "tr"};
    ASSERT_EQ(table.size(), std::size(order));
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_STREQ(table[i].code, order[i]);
    // English needs no rows because its texts are the keys themselves, and a failed lookup returns
    // the key.
    EXPECT_TRUE(table[0].pairs.empty());

    const auto& keys = table[1].pairs;
    // Adding or removing a text changes this count as well as every language's rows.
    ASSERT_EQ(keys.size(), 17u);
    for (std::size_t l = 1; l < table.size(); ++l)
    {
        const auto& lang = table[l];
        // Must be an ASSERT, since the inner loop indexes this language's rows by the reference
        // length.
        ASSERT_EQ(lang.pairs.size(), keys.size()) << lang.code;
        for (std::size_t k = 0; k < keys.size(); ++k)
        {
            const std::string english = lang.pairs[k].english;
            const std::string translated = lang.pairs[k].translated;
            EXPECT_EQ(english, keys[k].english) << lang.code;
            EXPECT_FALSE(translated.empty()) << lang.code << ": " << english;
            // Equal text counts as untranslated, so a word that is spelled the same in both
            // languages would fail here.
            EXPECT_NE(translated, english) << lang.code << ": " << english;
            EXPECT_EQ(placeholders(translated), placeholders(english)) << lang.code << ": " << translated;
            EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(translated.c_str(), static_cast<int>(translated.size())))
                << lang.code;
        }
    }
}

TEST(Translation, TellingRowsAndLookups)
{
    const struct
    {
        const char* code;
        const char* english;
        const char* expected;
    } rows[] = {
        {"de", "Check for updates", "Nach Updates suchen"},
        {"de", "Could not check (offline?)", "Prüfung fehlgeschlagen (offline?)"},
        {"de", "Up to date", "Aktuell"},
        {"fr", "Check for updates", "Rechercher des mises à jour"},
        {"fr", "Could not check (offline?)", "Vérification impossible (hors ligne ?)"},
        {"fr", "Up to date", "À jour"},
        {"uk", "Check for updates", "Перевірити оновлення"},
        {"uk", "Could not check (offline?)", "Не вдалося перевірити (немає мережі?)"},
        {"uk", "Up to date", "Остання версія"},
        {"en", "Up to date", "Up to date"},
        {"de", "Not a key", "Not a key"},
        {"xx", "Up to date", "Up to date"},
        {"de", texts::githubNoteShort, "Fragt GitHub nach der neuesten Version. An uns wird nichts gesendet."},
    };
    // The expected literals hold UTF-8 bytes, so they go through fromUTF8; JUCE's plain char
    // constructor is meant for ASCII.
    for (const auto& r : rows)
        EXPECT_EQ(translate(r.english, r.code), juce::String::fromUTF8(r.expected)) << r.code << " " << r.english;
    // Null gives an empty string, unlike an unknown key or language, which gives back the English
    // text.
    EXPECT_EQ(translate(nullptr, "de"), "");
    EXPECT_EQ(tr(nullptr), "");
    // The long note names the code host as the build sets it.
    EXPECT_TRUE(juce::String(texts::githubNoteLong).contains(SELVANEAMP_CODE_HOST));
    EXPECT_TRUE(translate(texts::githubNoteLong, "pl").contains(SELVANEAMP_CODE_HOST));
}

TEST(Translation, FillReplacesOnlyListedClosedNames)
{
    // Inserted values are not scanned again: with a = "{a}", the text "{a} {a}" stays as it is. In
    // "{{a}}" the outer braces are plain text, giving "{1}". Of two values with the same name the
    // first one counts.
    const struct
    {
        const char* text;
        std::vector<std::pair<juce::String, juce::String>> values;
        const char* expected;
    } cases[] = {
        {"v{version}", {{"version", "1.2.3"}}, "v1.2.3"},
        {"{x} {", {}, "{x} {"},
        {"{a}{b}{a}", {{"a", "1"}, {"b", "2"}}, "121"},
        {"{a", {{"a", "1"}}, "{a"},
        {"{{a}}", {{"a", "1"}}, "{1}"},
        {"{}", {{"", "empty"}}, "empty"},
        {"{a} {a}", {{"a", "{a}"}}, "{a} {a}"},
        {"{site} sees", {{"site", "vashmoor.example"}, {"site", "second"}}, "vashmoor.example sees"},
        {"Ä {v} ü", {{"v", juce::String::fromUTF8("Ω")}}, "Ä Ω ü"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fill(juce::String::fromUTF8(c.text), c.values), juce::String::fromUTF8(c.expected)) << c.text;
}
