#pragma once

#include "foundation/BuildSettings.h"

#include <juce_core/juce_core.h>
#include <utility>
#include <vector>

namespace vantrel::appkit
{
// English texts that more than one place needs byte for byte (they are translation keys).
namespace texts
{
inline constexpr const char* githubNoteShort = "Asks GitHub for the latest release. Nothing is sent to us.";
inline constexpr const char* githubNoteLong =
    "The request goes to " SELVANEAMP_CODE_HOST ", which sees your IP address and this product's name and "
    "version. Nothing reaches us, and the versions are compared here on your machine.";
} // namespace texts

struct TranslationPair
{
    const char* english;
    const char* translated;
};

struct Language
{
    const char* code;
    std::vector<TranslationPair> pairs;
};

// Every language of the table, "en" first (without pairs).
const std::vector<Language>& languages();

// The table's language for a system language or locale text ("de-AT", "pt_BR", "uk_UA.UTF-8"),
// else "en".
juce::String languageForSystemCode(const juce::String& systemCode);

// The POSIX locale variables in their order of precedence for messages: the first one set wins.
juce::String localeFromEnvironment(const juce::String& lcAll, const juce::String& lcMessages, const juce::String& lang);

// The user interface language, worked out once per process.
const juce::String& uiLanguage();

// The translation of an English text into a language of the table, else the text itself.
juce::String translate(const char* english, const juce::String& languageCode);

// The translation into the user interface language.
juce::String tr(const char* english);

// Replaces every "{key}" whose key is listed by its value; anything else stays as it is.
juce::String fill(const juce::String& text, const std::vector<std::pair<juce::String, juce::String>>& values);
} // namespace vantrel::appkit
