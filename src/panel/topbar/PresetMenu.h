#pragma once

#include <string>
#include <vector>

// The preset menu of the top bar as plain data: what it lists and the order the step arrows follow.
namespace vantrel::appkit::presetmenu
{
enum Kind
{
    none = 0,
    defaultPreset = 1,
    factoryPreset = 2,
    userPreset = 3
};

struct FactoryPreset
{
    int group = 0;
    std::string name;

    bool operator==(const FactoryPreset&) const = default;
};

struct Model
{
    std::vector<std::string> groups;
    std::vector<FactoryPreset> factory;
    std::vector<std::string> user;
    int kind = none;
    int factoryIndex = -1;
    std::string current;
    bool modified = false;
    std::string title;
    std::string defaultText;
    std::string groupText;

    bool operator==(const Model&) const = default;
};

struct Item
{
    enum Type
    {
        item = 0,
        submenu = 1,
        separator = 2,
        header = 3
    };

    int kind = item;
    std::string text;
    int id = 0;
    bool enabled = true;
    bool ticked = false;
    std::vector<Item> children;
};

struct Step
{
    int kind = defaultPreset;
    int index = -1;

    bool operator==(const Step&) const = default;
};

// Menu ids.
constexpr int kDefaultId = 1;
constexpr int kSaveAsId = 2;
constexpr int kDeleteId = 3;
constexpr int kRevealId = 4;
constexpr int kRevertId = 5;
constexpr int kSaveId = 6;
constexpr int kFactoryBase = 100;
constexpr int kUserBase = 100000;

std::vector<Item> build(const Model& model);
std::vector<Step> steps(const Model& model);
// The step the arrows go to from the model's current preset; the first step when it is not listed.
Step neighbour(const Model& model, bool forward);
} // namespace vantrel::appkit::presetmenu
