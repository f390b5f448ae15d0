#pragma once

#include "capture/rigplayer/RigPlayer.h"
#include "library/Rig.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace selvaneamp::test
{
// One control of a rig's model set; role as in rig.json.
device::RigControl rigControl(const std::string& name, device::RigControl::Role role, std::vector<std::string> values,
                              int sweep = 0);

// A rig's neural stage built in code, with model files served from memory.
struct RigFixture
{
    device::RigStage stage;
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::shared_ptr<int> fetches = std::make_shared<int>(0);

    RigFixture();

    // Adds a control; role as in rig.json.
    device::RigControl& addControl(const std::string& name, device::RigControl::Role role,
                                   std::vector<std::string> values, int sweep = 0);
    // Adds a measured file with its settings; bytes may be empty (the loader then gives nothing).
    device::CaptureFile& addFile(const std::string& name, std::map<std::string, std::string> settings,
                                 std::vector<std::uint8_t> bytes);

    vantrel::rigplayer::RigPlayer::Loader loader() const;
};

// Gain measured at 0, 5 and 10 on the clean channel (files 0..2, identity Linear models) and at 5 on the lead
// channel (file 3, gain 0.5); file 0 was measured 6 dB down. A swept bass control before the models, a stepped
// presence control after them.
RigFixture gainRig();

// Runs every load job the player has at once, as the captured block does without a model pool.
int pumpLoads(vantrel::rigplayer::RigPlayer& player);

// Processes blocks of the given signal (mono or stereo copies) and pumps loads between blocks,
// as the message thread would between audio callbacks. Returns the output of channel 0.
std::vector<float> playAndPump(vantrel::rigplayer::RigPlayer& player, const std::vector<float>& input, int block,
                               int channels, bool pump = true);
} // namespace selvaneamp::test
