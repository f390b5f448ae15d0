#pragma once

#include "processor/GuitarProduct.h"

#include <juce_events/juce_events.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

// What the targets that drive the whole processor share.
namespace selvaneamp::fuzzing
{
// The guitar product without its default cabinet: a restore then asks for no cabinet renders,
// which would spend the run in the synthesiser (its document reader has a fuzz target of its own).
inline const Product& fuzzedProduct()
{
    static const Product product = []
    {
        auto p = guitarProduct;
        p.defaultCabinet = nullptr;
        return p;
    }();
    return product;
}

// Delivers the hand-overs of finished renders; the renders themselves go on in the background.
inline void deliverMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
}
} // namespace selvaneamp::fuzzing
