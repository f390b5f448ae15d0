#pragma once

#include <juce_core/juce_core.h>

namespace selvaneamp::test
{
// From now on HTTPS requests of this program trust this authority alone (verification stays on).
void trustOnlyCertificateAuthority(const juce::File& caFile);
} // namespace selvaneamp::test
