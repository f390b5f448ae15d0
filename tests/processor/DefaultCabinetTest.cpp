#include "processor/GuitarProduct.h"
#include "synth/Cabinets.h"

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
