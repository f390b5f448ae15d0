/*
 * Renders the panel into viz0.png to viz7.png, one picture per visual mode, when AMPPANEL_SHOT_DIR
 * names a folder, and skips otherwise.
 */
#include "panel/AmpPanelTestSupport.h"

namespace selvaneamp::test
{
TEST_F(AmpPanelTest, Screens)
{
    const auto dir = juce::SystemStats::getEnvironmentVariable("AMPPANEL_SHOT_DIR", {});
    if (dir.isEmpty())
        GTEST_SKIP();
    panel->switchChannel(deviceNamed("Test Amp Clean"));
    ASSERT_TRUE(waitForRig());
    panel->refreshNameplate();
    play(300);
    for (int viz = 0; viz < 8; ++viz)
    {
        panel->setViz(viz);
        for (int k = 0; k < 7; ++k)
            panel->scope(k).timerCallback();
        play(4);
        pumpPendingMessages();
        const auto image = panel->createComponentSnapshot(panel->getLocalBounds(), true, 1.0f);
        juce::FileOutputStream out(juce::File(dir).getChildFile("viz" + juce::String(viz) + ".png"));
        // The stream opens an existing file at its end, so without these two calls a second run
        // would append to the old picture.
        out.setPosition(0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream(image, out);
    }
}
} // namespace selvaneamp::test
