#include "ProcessorTestSupport.h"
#include "cabinet/library/Cabinets.h"
#include "cabinet/synth/DefinitionText.h"
#include "cabinet/synth/PairRenderer.h"
#include "processor/GuitarProduct.h"
#include "support/Signals.h"

#include <cmath>
#include <gtest/gtest.h>

TEST(DefaultCabinet, IsTheDocumentOfTheFirstGuitarBuiltIn)
{
    ASSERT_NE(selvaneamp::guitarProduct.defaultCabinet, nullptr);
    const auto text = selvaneamp::guitarProduct.defaultCabinet().toStdString();
    const auto state = cabir::State::fromToml(text);
    ASSERT_TRUE(state.has_value()) << text;
    const auto& first = selvaneamp::device::Cabinets::forProduct(2, {}).builtIn().front();
    EXPECT_EQ(first.name, "1: 4x12 SELFISH GENE");
    EXPECT_TRUE(*state == first.state);
    EXPECT_EQ(text, first.state.toToml());
}

namespace
{
class FreshInstall : public selvaneamp::test::ProcessorTest
{
};
} // namespace

// With no capture library the amplifier has no device and passes its input, and the cabinet plays
// the synthesised first guitar built-in: the output is not silent for want of a file.
TEST_F(FreshInstall, PlaysTheSynthesisedDefaultCabinet)
{
    using namespace selvaneamp::test;
    auto processor = make(selvaneamp::guitarProduct);
    prepareProcessor(*processor, 48000.0, 512);
    EXPECT_TRUE(processor->capturedBlock().devices.isEmpty());
    EXPECT_FALSE(processor->capturedBlock().player.rigLoaded);

    const auto state = *cabir::State::fromToml(selvaneamp::guitarProduct.defaultCabinet().toStdString());
    cabir::synth::PairRenderer renderer;
    const auto rendered = renderer
                              .renderPair(cabir::synth::definitionSections(state.catalogueOf()), state.box,
                                          cabir::synth::Pair::fromState(state), 16384, 48000.0)
                              .mix;
    const auto playing = processor->cabinet().runningImpulse();
    ASSERT_GT(playing.size(), 1000u);
    // The slot plays the rendered response at its own level: the shapes agree.
    double dot = 0.0, a = 0.0, b = 0.0;
    for (std::size_t i = 0; i < playing.size(); ++i)
    {
        dot += double(playing[i]) * rendered[i];
        a += double(playing[i]) * playing[i];
        b += double(rendered[i]) * rendered[i];
    }
    EXPECT_GT(dot / std::sqrt(a * b), 0.999);

    const auto out = render(*processor, {noise(24000, 1, 0.2f), noise(24000, 2, 0.2f)}, 512);
    EXPECT_GT(rms(out[0], 12000), 0.01);
}
