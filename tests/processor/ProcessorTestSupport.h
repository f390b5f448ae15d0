#pragma once

#include "foundation/Product.h"
#include "processor/AmpProcessor.h"
#include "support/ProcessorRun.h"
#include "support/Signals.h"
#include "support/TempProductFolders.h"
#include "support/TempUserFolders.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace selvaneamp::test
{
// A bass product built from the same descriptor type, with no product parameters of its own.
inline const Product kTestBass{"TestBass", nullptr, nullptr, nullptr, nullptr, nullptr, true,  Product::kBassKind,
                               false,      false,   false,   false,   false,   40.0,    false, nullptr,
                               "1.0.0"};

// Every processor test runs with the user and machine folders redirected and a message manager.
class ProcessorTest : public ::testing::Test
{
protected:
    TempProductFolders folders;
    juce::ScopedJuceInitialiser_GUI juce;

    static std::unique_ptr<AmpProcessor> make(const Product& product)
    {
        removeStoreLocksAtExit(product.projectId);
        return std::make_unique<AmpProcessor>(product);
    }
};
} // namespace selvaneamp::test
