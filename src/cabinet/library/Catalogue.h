#pragma once

#include "cabinet/library/State.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cabir
{
// The vocabulary of one builder catalogue: box shapes, microphone models, speaker voices and own backs.
struct Catalogue
{
    // Lengths and positions in metres; x to the right and y upwards from the centre of the baffle.
    struct Box
    {
        std::string id;
        std::int32_t style = 0; // 0 classic, 1 round, 2 plain, 3 neo, 4 light
        float width = 0.0f;
        float height = 0.0f;
        std::vector<std::pair<float, float>> drivers;
        float effectiveRadius = 0.0f;
        bool hasHorn = false;
        float hornX = 0.0f;
        float hornY = 0.0f;
        bool hasPort = false;
        float portX = 0.0f;
        float portY = 0.0f;
        std::string mic;
        bool hornOn = false;
        std::string voice;
    };

    std::vector<Box> boxes;
    std::vector<std::string> micIds;
    std::vector<std::string> closedBoxes;
    std::vector<std::string> openBoxes;
    std::vector<std::string> voiceIds;
    std::vector<std::string> voiceLabels;
    std::vector<std::string> halfBoxes;
    float distanceScaleCm = 0.0f;
    std::vector<std::string> roomIds;
    std::vector<std::string> roomLabels;

    // The box with exactly this id, or null.
    const Box* findBox(std::string_view id) const;
    // Closed, open or half from the three lists, ported for every other box.
    Back ownBackOf(std::string_view boxId) const;
    bool knowsMic(std::string_view model) const;

    // Labels with which the cabinet views name a built cabinet, all over the active catalogue.
    static int indexOf(const std::vector<std::string>& list, std::string_view id);
    static int indexOfBox(std::string_view boxId);
    // "<speaker count>x<size class in inches>", such as "4x12".
    static std::string boxLabel(int boxIndex);
    // 0 closed, 2 open, 3 half, else 1 (ported).
    static int defaultBack(int boxIndex);
    // Position of the box's own voice in the speaker list; -1 when absent.
    static int defaultSpeaker(int boxIndex);
    // The spot's microphone, else the box's own, in upper case; empty for no box.
    static std::string micLabel(int boxIndex, const MicSpot& spot);
    // ASCII letters upper-cased, every other byte kept.
    static std::string upper(std::string_view text);
};

// Built on first use, once, and alive until the process ends.
const Catalogue& bassCatalogue();
const Catalogue& guitarCatalogue();

// The catalogue the cabinet views show: the bass one until the cabinet block replaces it.
// Written and read on the message thread only.
const Catalogue* activeCatalogue();
const Catalogue*& activeCatalogueSlot();
} // namespace cabir
