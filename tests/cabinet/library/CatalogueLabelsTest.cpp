/*
 * Checks the static label and lookup helpers of Catalogue, which work on the active catalogue.
 * Each of the two main tests builds a small catalogue, makes it active through a guard object and
 * queries it by box index; the guard puts the former one back at the end.
 */
#include "cabinet/library/Catalogue.h"

#include <gtest/gtest.h>

namespace cabir
{
namespace
{
// Points the active catalogue at a fixture for one test.
struct ActiveCatalogue
{
    // Initialised before the constructor body replaces the slot, so it holds the former pointer.
    // Only an address is stored, so the fixture catalogue must be declared before the guard and
    // outlive it.
    const Catalogue* saved = activeCatalogueSlot();
    explicit ActiveCatalogue(const Catalogue& c) { activeCatalogueSlot() = &c; }
    ~ActiveCatalogue() { activeCatalogueSlot() = saved; }
};

Catalogue::Box boxOf(const char* id, std::size_t speakers, float radius, const char* mic = "sm57",
                     const char* voice = "")
{
    Catalogue::Box b;
    b.id = id;
    // All speakers sit at the origin, as the labels depend only on their number and radius.
    b.drivers.assign(speakers, {0.0f, 0.0f});
    b.effectiveRadius = radius;
    b.mic = mic;
    b.voice = voice;
    return b;
}

TEST(CatalogueLabels, BoxLabelsCountSpeakersAndClassTheirSize)
{
    Catalogue c;
    c.boxes = {boxOf("a", 4, 0.125f), boxOf("b", 2, 0.105f), boxOf("c", 1, 0.15f), boxOf("d", 1, 0.151f),
               boxOf("e", 8, 0.12f),  boxOf("f", 1, 0.095f), boxOf("g", 6, 0.07f), boxOf("h", 1, 0.0701f)};
    const ActiveCatalogue active(c);
    // The size limits are inclusive: a radius of 0.15 still counts as 12 while 0.151 is 15, and
    // 0.07 is 6 while 0.0701 is already 8.
    const char* expected[] = {"4x12", "2x10", "1x12", "1x15", "8x10", "1x8", "6x6", "1x8"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Catalogue::boxLabel(i), expected[i]) << i;
    EXPECT_EQ(Catalogue::boxLabel(-1), "");
    EXPECT_EQ(Catalogue::boxLabel(8), "");
    EXPECT_EQ(Catalogue::indexOfBox("c"), 2);
    EXPECT_EQ(Catalogue::indexOfBox("zz"), -1);
}

TEST(CatalogueLabels, BacksSpeakersAndMicrophonesFallBackToTheBox)
{
    Catalogue c;
    c.boxes = {boxOf("closed", 1, 0.1f, "md421", "dark"), boxOf("open", 1, 0.1f), boxOf("half", 1, 0.1f),
               boxOf("plain", 1, 0.1f, "sm57", "gone")};
    c.closedBoxes = {"closed"};
    c.openBoxes = {"open"};
    c.halfBoxes = {"half"};
    c.voiceIds = {"mid", "dark"};
    const ActiveCatalogue active(c);
    // The codes are 0 closed, 1 ported, 2 open and 3 half. A box in none of the three lists, like
    // plain, counts as ported.
    EXPECT_EQ(Catalogue::defaultBack(0), 0);
    EXPECT_EQ(Catalogue::defaultBack(1), 2);
    EXPECT_EQ(Catalogue::defaultBack(2), 3);
    EXPECT_EQ(Catalogue::defaultBack(3), 1);
    EXPECT_EQ(Catalogue::defaultSpeaker(0), 1);
    EXPECT_EQ(Catalogue::defaultSpeaker(3), -1);
    EXPECT_EQ(Catalogue::defaultSpeaker(-1), -1);

    MicSpot spot;
    spot.model = "";
    EXPECT_EQ(Catalogue::micLabel(3, spot), "SM57");
    EXPECT_EQ(Catalogue::micLabel(0, spot), "MD421");
    spot.model = "u87";
    EXPECT_EQ(Catalogue::micLabel(3, spot), "U87");
    // A bad box index gives an empty label even though the spot names a model.
    EXPECT_EQ(Catalogue::micLabel(-1, spot), "");

    EXPECT_EQ(Catalogue::indexOf({}, "a"), -1);
    EXPECT_EQ(Catalogue::indexOf({"a", "b", "b"}, "b"), 1);
    // Only ASCII letters change; the two bytes of the accented letter pass through untouched.
    EXPECT_EQ(Catalogue::upper("4x12 open \xc3\xa9-z"), "4X12 OPEN \xc3\xa9-Z");
}
} // namespace
} // namespace cabir
