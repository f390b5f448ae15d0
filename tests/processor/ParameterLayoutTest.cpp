/*
 * Pins down the parameters that a processor shows to the host and keeps in its tree. The guitar
 * product is compared row by row with a stored golden table, which covers identity, range, default
 * and text. Other products then show how a hook can change defaults, and which of its choices are
 * overruled. The counts tie the tests together: the host sees 90 parameters, the tree holds 89,
 * and the difference is the bypass.
 */
#include "processor/ParameterLayout.h"

#include "ProcessorTestSupport.h"
#include "processor/GuitarProduct.h"
#include "support/ParameterGolden.h"

#include <cmath>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
juce::String kindOf(juce::AudioProcessorParameter* p)
{
    if (dynamic_cast<juce::AudioParameterBool*>(p) != nullptr)
        return "bool";
    if (dynamic_cast<juce::AudioParameterChoice*>(p) != nullptr)
        return "choice";
    if (dynamic_cast<juce::AudioParameterInt*>(p) != nullptr)
        return "int";
    if (dynamic_cast<juce::AudioParameterFloat*>(p) != nullptr)
        return "float";
    return "other";
}

class ParameterLayout : public ProcessorTest
{
};
} // namespace

TEST_F(ParameterLayout, MatchesGoldenTable)
{
    const auto golden = loadGoldenParameters(goldenFolder(juce::File(SELVANE_SOURCE_DIR)));
    // Both sizes are asserted before the loop, because it indexes the golden table by the host's
    // parameter position.
    ASSERT_EQ(golden.size(), 90u);
    auto processor = make(guitarProduct);
    const auto& hostParameters = processor->getParameters();
    ASSERT_EQ(hostParameters.size(), 90);

    // Rows are matched by position and not by ID, so a parameter that only changes its place in
    // the list fails too.
    for (int i = 0; i < hostParameters.size(); ++i)
    {
        const auto& g = golden[static_cast<std::size_t>(i)];
        SCOPED_TRACE(g.id.toStdString());
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(hostParameters[i]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getParameterID(), g.id);
        EXPECT_EQ(p->getVersionHint(), 1);
        EXPECT_EQ(p->getName(100), g.name);
        EXPECT_EQ(kindOf(p), g.kind);
        EXPECT_EQ(p->getLabel(), g.label);
        EXPECT_TRUE(p->isAutomatable());
        EXPECT_FALSE(p->isMetaParameter());
        EXPECT_FALSE(p->isOrientationInverted());
        EXPECT_EQ(p->getCategory(), juce::AudioProcessorParameter::genericParameter);

        const auto& range = p->getNormalisableRange();
        // The range holds floats, so the golden number is narrowed the same way before the
        // comparison. Without the cast a bound such as 0.1 would fail, since 0.1f widened to
        // double is not 0.1.
        EXPECT_DOUBLE_EQ(range.start, static_cast<float>(g.start));
        EXPECT_DOUBLE_EQ(range.end, static_cast<float>(g.end));
        EXPECT_FALSE(range.symmetricSkew);
        if (g.kind == "float")
        {
            EXPECT_DOUBLE_EQ(range.interval, static_cast<float>(g.interval));
            EXPECT_NEAR(range.skew, g.skew, 1e-5);
        }
        // The default is stored normalised from 0 to 1 and has to go through the range to be
        // compared in real units.
        EXPECT_NEAR(p->convertFrom0to1(p->getDefaultValue()), g.defaultValue, 1e-4);

        if (g.kind == "choice")
            EXPECT_EQ(dynamic_cast<juce::AudioParameterChoice*>(p)->choices, g.items);
        if (g.kind != "bool") // bool texts are the framework's own
            EXPECT_EQ(p->getText(p->getDefaultValue(), 1024), g.defaultText);
    }
}

TEST_F(ParameterLayout, BypassIsAHostParameterOutsideTheTree)
{
    auto processor = make(guitarProduct);
    auto& tree = processor->getParameterTree();
    EXPECT_EQ(tree.getParameter("bypass"), nullptr);
    ASSERT_NE(processor->getBypassParameter(), nullptr);
    // The host list and the tree are separate views: the bypass comes last in the first and is
    // absent from the second.
    EXPECT_EQ(processor->getBypassParameter(), processor->getParameters().getLast());
    EXPECT_EQ(tree.state.getNumChildren(), 89);
}

TEST_F(ParameterLayout, ProductHooksShapeTheTree)
{
    static const auto stretchDefaults = [](const Product&, params::LayoutOptions& options)
    {
        options.reverbType = "Hall";
        options.reverbMix = 55.0f;
        options.delayMix = 12.0f;
        options.delayOn = false;
        options.reverbOn = false;
        options.bandOneHz = 500.0f;
        options.boostLevel = 6.0f;
        // The table below expects stereo_mode to be 1 for this product, so the 2 written here must
        // have no effect.
        options.stereoMode = 2; // not the hook's to choose
    };
    // A reverb name that matches no entry exactly must fall back to index 0 and not fail; the
    // lower-case spelling tests that.
    static const auto unknownReverb = [](const Product&, params::LayoutOptions& options)
    { options.reverbType = "plate"; };

    const Product stretched{"SelvaneAmp", nullptr, nullptr, nullptr, nullptr, stretchDefaults, false,   0,      true,
                            false,        true,    false,   false,   40.0,    false,           nullptr, "1.0.0"};
    const Product caseMismatch{"SelvaneAmp", nullptr, nullptr, nullptr, nullptr, unknownReverb, false,   0,      true,
                               false,        true,    false,   false,   40.0,    false,         nullptr, "1.0.0"};
    const struct
    {
        const Product* product;
        std::map<juce::String, float> defaults;
    } cases[] = {
        {&stretched,
         {{"reverb_type", 2.0f},
          {"reverb_mix", 55.0f},
          {"delay_mix", 12.0f},
          {"delay_on", 0.0f},
          {"reverb_on", 0.0f},
          {"preamp_eq_b1_hz", 500.0f},
          {"out_boost", 6.0f},
          {"stereo_mode", 1.0f}}},
        {&caseMismatch, {{"reverb_type", 0.0f}}},
        {&kTestBass, {{"stereo_mode", 0.0f}, {"reverb_type", 3.0f}}},
    };
    // Only the listed IDs are checked for each product, so a case names just the defaults it is
    // about.
    for (const auto& c : cases)
    {
        auto processor = make(*c.product);
        auto& tree = processor->getParameterTree();
        // The hooks change defaults and not the number of parameters, so all three products have
        // the same 76 entries, 13 fewer than the guitar product's tree.
        EXPECT_EQ(tree.state.getNumChildren(), 76) << c.product->projectId;
        EXPECT_EQ(tree.getParameter("comp_on"), nullptr);
        for (const auto& [id, expected] : c.defaults)
        {
            auto* p = tree.getParameter(id);
            ASSERT_NE(p, nullptr) << id;
            EXPECT_FLOAT_EQ(p->convertFrom0to1(p->getDefaultValue()), expected) << c.product->projectId << " " << id;
        }
    }
}
