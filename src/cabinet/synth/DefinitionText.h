#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cabir::synth
{
// Keys are exact byte strings, ordered byte-wise; a later write replaces.
using KeyMap = std::map<std::string, std::string>;

struct Section
{
    std::string name;
    KeyMap entries;
};

// Sections in text order; two sections may share a name.
using Sections = std::vector<Section>;

using Triple = std::array<double, 3>;

// The line parser: every section in text order, option sections included and not applied.
Sections parseSections(std::string_view text);

// Parses and lays the option sections over their targets, except the options named in switchedOff.
Sections parseTable(std::string_view text, const std::vector<std::string>& switchedOff);

// Merges every section of that name with what it inherits; callers pass depth 0.
KeyMap resolveSection(const Sections& sections, const std::string& name, int depth);

// The longest decimal prefix after leading white space, 0 when none; never the locale's.
double parseLeadingNumber(std::string_view text);

double readNumber(const KeyMap& map, const std::string& key, double fallback);
std::string readText(const KeyMap& map, const std::string& key, const std::string& fallback);
std::vector<double> readNumbers(std::string_view text);
std::vector<std::pair<double, double>> readPairs(const KeyMap& map, const std::string& key);
std::vector<Triple> readTriples(const KeyMap& map, const std::string& key);
std::pair<double, double> readRange(const KeyMap& map, const std::string& key, double low, double high);

// The built-in definition sets, parsed once per process: kind 2 the guitar set, any other the bass set.
const Sections& definitionSections(int kind);
} // namespace cabir::synth
