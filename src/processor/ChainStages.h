#pragma once

#include <array>

namespace selvaneamp
{
// One stage of the strip, in chain order; the row index is the stage's identity everywhere.
struct ChainStage
{
    const char* label;
    bool accent;
    const char* enableId;   // null: the stage has no switch
    int loadSlot;           // slot of the block timing table, kNoLoadSlot = none
    int loadSlot2;          // second slot of the same stage, kNoLoadSlot = none
    const char* presenceId; // null: the stage is always in the strip when it exists
};

constexpr int kNoLoadSlot = 16;
constexpr int kNumChainStages = 15;

namespace stage
{
constexpr int in = 0, tuner = 1, gate = 2, comp = 3, octave = 4, envelope = 5, drive = 6, amp = 7, chorus = 8,
              phaser = 9, delay = 10, reverb = 11, cab = 12, limit = 13, out = 14;
}

inline constexpr std::array<ChainStage, kNumChainStages> chainStages{{
    {"IN", false, nullptr, kNoLoadSlot, kNoLoadSlot, nullptr},
    {"TUNER", false, "tuner_on", 1, kNoLoadSlot, nullptr},
    {"GATE", false, "gate_on", 2, kNoLoadSlot, nullptr},
    {"COMP", false, "comp_on", 3, kNoLoadSlot, "comp_present"},
    {"OCTAVE", false, "octave_on", 4, kNoLoadSlot, "octave_present"},
    {"ENVELOPE", false, "filter_on", 5, kNoLoadSlot, "filter_present"},
    {"DRIVE", false, "drive_on", 6, kNoLoadSlot, "drive_present"},
    {"AMP", true, "preamp_on", 7, 8, nullptr},
    {"CHORUS", false, "chorus_on", 9, kNoLoadSlot, "chorus_present"},
    {"PHASER", false, "phaser_on", 10, kNoLoadSlot, nullptr},
    {"DELAY", false, "delay_on", 11, kNoLoadSlot, "delay_present"},
    {"REVERB", false, "reverb_on", 12, kNoLoadSlot, "reverb_present"},
    {"CAB IR", true, "cab_on", 13, kNoLoadSlot, nullptr},
    {"LIMIT", false, "limiter_on", 14, kNoLoadSlot, nullptr},
    {"OUT", false, nullptr, 15, kNoLoadSlot, nullptr},
}};
} // namespace selvaneamp
