#include "tools/faceplate-export/WebFaceplate.h"

namespace selvaneamp
{
void WebFaceplate::exportAfterOpening(AmpEditor&, const juce::File&)
{
}

void WebFaceplate::liveShotAfterOpening(AmpEditor&, const juce::File&, const juce::File&)
{
}
} // namespace selvaneamp
