#include "processor/AmpProcessor.h"
#include "processor/GuitarProduct.h"

#include <new>

// The one factory every deliverable obtains its processor from. The class is 64-byte
// aligned, so this new and the deleting destructor use the aligned allocation functions.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new (std::nothrow) selvaneamp::AmpProcessor(selvaneamp::guitarProduct);
}
