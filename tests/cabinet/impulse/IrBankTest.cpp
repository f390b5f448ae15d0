/*
 * Checks a store of impulse files addressed by content: the key comes from the bytes alone, so
 * equal bytes get equal keys in every bank. add returns the key, or an empty string when it
 * refuses, and get copies the bytes out. toValueTree and addFromValueTree carry chosen files
 * through saved state without their keys.
 */
#include "cabinet/impulse/IrBank.h"

#include <gtest/gtest.h>

using selvaneamp::core::IrBank;

namespace
{
// The terminating null is not included, so "foobar" gives 6 bytes, the count that ends its key.
juce::MemoryBlock bytesOf(const char* text)
{
    return juce::MemoryBlock(text, std::strlen(text));
}

juce::MemoryBlock filled(std::size_t size, char value)
{
    juce::MemoryBlock block(size);
    block.fillWith(static_cast<juce::uint8>(value));
    return block;
}
} // namespace

TEST(IrBank, KeysAreTheFnv1aHashInSixteenHexDigitsAndTheByteCount)
{
    // The published FNV-1a 64 test vectors.
    struct Case
    {
        const char* text;
        std::uint64_t hash;
    };
    const Case cases[] = {{"", 0xcbf29ce484222325ull}, {"a", 0xaf63dc4c8601ec8cull}, {"foobar", 0x85944171f73967e8ull}};
    for (const auto& c : cases)
        EXPECT_EQ(IrBank::fnv1a64(c.text, std::strlen(c.text)), c.hash) << c.text;

    IrBank bank;
    EXPECT_EQ(bank.add(bytesOf("foobar")), "85944171f73967e8-6");
    EXPECT_EQ(bank.add(bytesOf("a")), "af63dc4c8601ec8c-1");

    // A hash with leading zero nibbles keeps all sixteen digits.
    const unsigned char three[] = {1, 2, 3};
    const auto key = IrBank::keyOf(three, 3);
    EXPECT_TRUE(key.endsWith("-3"));
    EXPECT_EQ(key.substring(0, 16),
              juce::String::toHexString(static_cast<juce::int64>(IrBank::fnv1a64(three, 3))).paddedLeft('0', 16));
    // About one hash in sixteen starts with a zero digit, so 4096 inputs should give some 256 keys
    // that need padding.
    for (std::uint32_t i = 0; i < 4096; ++i)
    {
        const auto k = IrBank::keyOf(&i, sizeof i);
        ASSERT_EQ(k.indexOfChar('-'), 16) << k;
        ASSERT_TRUE(k.substring(0, 16).containsOnly("0123456789abcdef")) << k;
    }
}

TEST(IrBank, TheSameBytesAreStoredOnceAndTheSizeIsBounded)
{
    IrBank bank;
    const auto first = bank.add(bytesOf("cabinet"));
    EXPECT_EQ(bank.add(bytesOf("cabinet")), first);
    EXPECT_EQ(bank.totalBytes(), 7u);
    juce::MemoryBlock out;
    ASSERT_TRUE(bank.get(first, out));
    EXPECT_EQ(out, bytesOf("cabinet"));
    // A well-formed key that was never handed out is not found, even though its byte count matches
    // a stored file.
    EXPECT_FALSE(bank.get("0000000000000000-7", out));

    EXPECT_TRUE(bank.add(juce::MemoryBlock()).isEmpty());
    // The limit is inclusive: 8388608 bytes (8 * 1024 * 1024) are stored, one more is refused and
    // adds nothing to the total.
    const auto largest = bank.add(filled(IrBank::kMaxFileBytes, 1));
    EXPECT_TRUE(largest.endsWith("-8388608"));
    EXPECT_TRUE(bank.add(filled(IrBank::kMaxFileBytes + 1, 1)).isEmpty());
    EXPECT_EQ(bank.totalBytes(), 7u + IrBank::kMaxFileBytes);
}

TEST(IrBank, AdditionsBeyondTheTotalAreRefusedButKnownFilesStillAnswer)
{
    IrBank bank;
    std::vector<juce::String> keys;
    // Each block needs its own fill value: a repeated one would be stored once, the total would
    // stop growing and the loop would not end. The total lands exactly on the limit because that
    // is a multiple of the file limit.
    for (char v = 0; bank.totalBytes() + IrBank::kMaxFileBytes <= IrBank::kMaxTotalBytes; ++v)
        keys.push_back(bank.add(filled(IrBank::kMaxFileBytes, v)));
    EXPECT_EQ(bank.totalBytes(), IrBank::kMaxTotalBytes);
    EXPECT_TRUE(bank.add(bytesOf("one more")).isEmpty());
    // The lookup for known bytes has to come before the check of the total, or a full bank would
    // refuse a file it already holds.
    EXPECT_EQ(bank.add(filled(IrBank::kMaxFileBytes, 0)), keys.front()); // already present: no growth
    EXPECT_EQ(bank.totalBytes(), IrBank::kMaxTotalBytes);
}

TEST(IrBank, EmbeddedTreeFollowsTheKeysOnceEachAndRestoresTheSameKeys)
{
    IrBank bank;
    const auto a = bank.add(bytesOf("first file"));
    const auto b = bank.add(bytesOf("second file"));
    const auto c = bank.add(bytesOf("third file"));

    // Children follow the first appearance of each key, here b, a, c; repeats and unknown keys are
    // skipped.
    const auto tree = bank.toValueTree(juce::StringArray{b, "missing-1", a, b, c, a});
    ASSERT_TRUE(tree.isValid());
    EXPECT_EQ(tree.getType().toString(), "EmbeddedIRs");
    ASSERT_EQ(tree.getNumChildren(), 3);
    const char* expected[] = {"second file", "first file", "third file"};
    for (int i = 0; i < 3; ++i)
    {
        const auto child = tree.getChild(i);
        EXPECT_EQ(child.getType().toString(), "IR");
        EXPECT_FALSE(child.hasProperty("key"));
        const auto* data = child.getProperty("data").getBinaryData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(*data, bytesOf(expected[i]));
    }

    // With no known key the result is an invalid tree, not a valid one without children.
    EXPECT_FALSE(bank.toValueTree(juce::StringArray{"missing-1"}).isValid());
    EXPECT_FALSE(bank.toValueTree(juce::StringArray()).isValid());

    // Through the state's XML form into a fresh bank: the keys come back from the bytes.
    const auto xml = tree.toXmlString();
    IrBank restored;
    // The returned keys follow the order of the children, not the order in which the first bank
    // got the files.
    const auto keys = restored.addFromValueTree(juce::ValueTree::fromXml(xml));
    EXPECT_EQ(keys, (juce::StringArray{b, a, c}));
    EXPECT_TRUE(restored.addFromValueTree(juce::ValueTree("Other")).isEmpty());
}
