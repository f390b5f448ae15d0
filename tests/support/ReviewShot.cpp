/*
 * Saves pictures for viewing, either from an image in memory or from the screen through an
 * external program, and clicks buttons with their messages delivered.
 */
#include "support/ReviewShot.h"

#include "support/MessagePump.h"

namespace selvaneamp::test
{
void keepForReview(const juce::Image& image, const juce::String& name)
{
    const auto dir = juce::SystemStats::getEnvironmentVariable("SELVANE_REVIEW_DIR", {});
    if (dir.isEmpty() || ! image.isValid())
        return;
    const auto file = juce::File(dir).getChildFile(name + ".png");
    // FileOutputStream appends to an existing file, so an older picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
}

void captureScreen(const juce::String& name)
{
    const auto dir = juce::SystemStats::getEnvironmentVariable("SELVANE_REVIEW_DIR", {});
    if (dir.isEmpty() || ! juce::File("/usr/bin/import").existsAsFile())
        return;
    juce::ChildProcess child;
    // Stream flags of 0 leave the child's output uncaptured, so no unread pipe can block it. The
    // wait ends after 20 seconds at most.
    if (child.start(juce::StringArray{"/usr/bin/import", "-window", "root",
                                      juce::File(dir).getChildFile(name + ".png").getFullPathName()},
                    0))
        child.waitForProcessToFinish(20000);
}

void clickAndDeliver(juce::Button& button)
{
    button.triggerClick();
    pumpPendingMessages();
}
} // namespace selvaneamp::test
