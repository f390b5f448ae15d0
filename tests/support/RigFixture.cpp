#include "support/RigFixture.h"

#include <algorithm>

namespace selvaneamp::test
{
RigFixture::RigFixture()
{
    stage.kind = device::RigStage::nam;
    stage.kindText = "nam";
}

device::RigControl& RigFixture::addControl(const std::string& name, device::RigControl::Role role,
                                           std::vector<std::string> values, int sweep)
{
    device::RigControl c;
    c.name = name;
    c.role = role;
    c.values = std::move(values);
    c.sweep = sweep;
    stage.models.controls.push_back(c);
    return stage.models.controls.back();
}

device::CaptureFile& RigFixture::addFile(const std::string& name, std::map<std::string, std::string> settings,
                                         std::vector<std::uint8_t> bytes)
{
    device::CaptureFile f;
    f.file = name;
    f.settings = std::move(settings);
    stage.models.files.push_back(f);
    if (! bytes.empty())
        files[name] = std::move(bytes);
    return stage.models.files.back();
}

vantrel::rigplayer::RigPlayer::Loader RigFixture::loader() const
{
    auto served = files;
    auto counter = fetches;
    return [served, counter](const std::string& name)
    {
        ++*counter;
        const auto it = served.find(name);
        return it != served.end() ? it->second : std::vector<std::uint8_t>{};
    };
}

int pumpLoads(vantrel::rigplayer::RigPlayer& player)
{
    int count = 0;
    player.freeRetired();
    while (auto job = player.nextLoadJob())
    {
        player.installLoaded(vantrel::rigplayer::RigPlayer::runLoadJob(std::move(*job)));
        ++count;
    }
    return count;
}

std::vector<float> playAndPump(vantrel::rigplayer::RigPlayer& player, const std::vector<float>& input, int block,
                               int channels, bool pump)
{
    std::vector<float> out;
    out.reserve(input.size());
    std::vector<std::vector<float>> buffers(static_cast<std::size_t>(channels), std::vector<float>(block));
    for (std::size_t o = 0; o < input.size(); o += static_cast<std::size_t>(block))
    {
        const int n = static_cast<int>(std::min<std::size_t>(block, input.size() - o));
        float* ch[2]{};
        for (int c = 0; c < channels; ++c)
        {
            std::copy(input.begin() + static_cast<long>(o), input.begin() + static_cast<long>(o) + n,
                      buffers[static_cast<std::size_t>(c)].begin());
            ch[c] = buffers[static_cast<std::size_t>(c)].data();
        }
        player.process(ch, channels, n);
        out.insert(out.end(), ch[0], ch[0] + n);
        if (pump)
            pumpLoads(player);
    }
    return out;
}
} // namespace selvaneamp::test
