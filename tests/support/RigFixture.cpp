/*
 * Builds a nam stage in memory and drives a player with it. addControl and addFile fill the stage
 * and a map of file bytes, and loader turns that map into the function through which a player gets
 * its models. pumpLoads and playAndPump then run the load jobs in the caller, so a test decides
 * exactly when a model arrives. Fill the fixture before taking its loader, as files added later
 * are not served.
 */
#include "support/RigFixture.h"

#include "support/LinearModel.h"

#include <algorithm>

namespace selvaneamp::test
{
RigFixture::RigFixture()
{
    stage.kind = device::RigStage::nam;
    stage.kindText = "nam";
}

device::RigControl rigControl(const std::string& name, device::RigControl::Role role, std::vector<std::string> values,
                              int sweep)
{
    device::RigControl c;
    c.name = name;
    c.role = role;
    c.values = std::move(values);
    c.sweep = sweep;
    return c;
}

// The returned reference points into the controls vector, so the next addControl may invalidate
// it.
device::RigControl& RigFixture::addControl(const std::string& name, device::RigControl::Role role,
                                           std::vector<std::string> values, int sweep)
{
    stage.models.controls.push_back(rigControl(name, role, std::move(values), sweep));
    return stage.models.controls.back();
}

device::CaptureFile& RigFixture::addFile(const std::string& name, std::map<std::string, std::string> settings,
                                         std::vector<std::uint8_t> bytes)
{
    device::CaptureFile f;
    f.file = name;
    f.settings = std::move(settings);
    stage.models.files.push_back(f);
    // Adding a name twice gives the stage two entries but the map one set of bytes: the later
    // bytes win, unless they are empty, in which case the earlier ones stay.
    if (! bytes.empty())
        files[name] = std::move(bytes);
    return stage.models.files.back();
}

vantrel::rigplayer::RigPlayer::Loader RigFixture::loader() const
{
    // The bytes are copied, so the loader can outlive the fixture. The counter is shared instead,
    // which lets a test read fetches while the player keeps loading.
    auto served = files;
    auto counter = fetches;
    return [served, counter](const std::string& name)
    {
        // Counted before the lookup, so requests for unknown names count too.
        ++*counter;
        const auto it = served.find(name);
        return it != served.end() ? it->second : std::vector<std::uint8_t>{};
    };
}

RigFixture gainRig()
{
    RigFixture rig;
    rig.addControl("gain", device::RigControl::gain, {"0", "5", "10"}, 10);
    rig.addControl("channel", device::RigControl::channel, {"clean", "lead"});
    for (const char* g : {"0", "5", "10"})
        rig.addFile(std::string("g") + g + ".nam", {{"gain", g}, {"channel", "clean"}},
                    selvaneamp::test::linearModel({1.0f}));
    rig.addFile("lead.nam", {{"gain", "5"}, {"channel", "lead"}}, selvaneamp::test::linearModel({0.5f}));
    // Index 0 is "g0.nam" only because the loop above adds it first; keep that order.
    rig.stage.models.files[0].input_db = -6.0;

    device::ToneCurve bass;
    bass.name = "bass";
    bass.sweep = 10;
    bass.placement = "pre";
    bass.reference = "5";
    device::SweepBand band;
    band.type = device::ToneBand::low_shelf;
    band.hz = 200.0;
    band.q = 0.7;
    band.range_db = {-12.0, 12.0};
    bass.sweeps = {band};
    device::ToneCurve presence;
    presence.name = "presence";
    presence.placement = "post";
    presence.defaultValue = "off";
    presence.positions = {device::TonePosition{"off"}, device::TonePosition{"on"}};
    // Index 1 is "on". The default, "off", keeps its empty section list.
    presence.positions[1].sections = {{device::ToneBand::bell, 3000.0, 1.0, 6.0, 0.5}};
    rig.stage.tone = {bass, presence};
    return rig;
}

int pumpLoads(vantrel::rigplayer::RigPlayer& player)
{
    int count = 0;
    player.freeRetired();
    // Each result is installed before the next job is asked for, and the loop ends when the player
    // has no job left, so 0 means nothing was waiting.
    while (auto job = player.nextLoadJob())
    {
        player.installLoaded(vantrel::rigplayer::RigPlayer::runLoadJob(std::move(*job)));
        ++count;
    }
    return count;
}

// Needs a positive block and 1 or 2 channels, since the channel array holds two pointers and
// channel 0 is read back.
std::vector<float> playAndPump(vantrel::rigplayer::RigPlayer& player, const std::vector<float>& input, int block,
                               int channels, bool pump)
{
    std::vector<float> out;
    out.reserve(input.size());
    std::vector<std::vector<float>> buffers(static_cast<std::size_t>(channels), std::vector<float>(block));
    for (std::size_t o = 0; o < input.size(); o += static_cast<std::size_t>(block))
    {
        // The last block may be short: 1000 samples in blocks of 256 run as 256, 256, 256 and 232.
        const int n = static_cast<int>(std::min<std::size_t>(block, input.size() - o));
        float* ch[2]{};
        for (int c = 0; c < channels; ++c)
        {
            std::copy(input.begin() + static_cast<long>(o), input.begin() + static_cast<long>(o) + n,
                      buffers[static_cast<std::size_t>(c)].begin());
            ch[c] = buffers[static_cast<std::size_t>(c)].data();
        }
        player.process(ch, channels, n);
        // process writes its output over the input buffers, which is why they are refilled for
        // every block.
        out.insert(out.end(), ch[0], ch[0] + n);
        if (pump)
            pumpLoads(player);
    }
    return out;
}
} // namespace selvaneamp::test
