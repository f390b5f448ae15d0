/*
 * Builds a plug-in state by hand as XML inside a binary envelope, takes such blobs apart again and
 * checks what a save made of them. composedState writes the tree and its header, xmlOf undoes the
 * header, and slotState, paramValue and embeddedImpulses read the tree for the two expect
 * functions. The slot constants and the bytes of userImpulse link both sides: what is composed
 * from them is later looked for in the save.
 */
#include "support/HostStateFixture.h"

#include "support/CaptureLibrary.h"
#include "support/ImpulseFiles.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace selvaneamp::test::hoststate
{
namespace
{
juce::XmlElement* addParam(juce::XmlElement& state, const char* id, float value)
{
    auto* param = state.createNewChildElement("PARAM");
    param->setAttribute("id", id);
    param->setAttribute("value", value);
    return param;
}

// Gain and delay mix both follow the slot, so mixed-up slots show: slot 2 gets gain 7 and a mix of
// 20. The caller owns the element until addChildElement hands it to a tree.
juce::XmlElement* newState(float gain, int slot)
{
    auto* state = new juce::XmlElement("state");
    state->setAttribute("cab_opening", 29);
    addParam(*state, "preamp_gain", gain);
    addParam(*state, "delay_mix", 10.0f * static_cast<float>(slot));
    return state;
}
} // namespace

juce::File devicesFolder()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Vashmoor/Amps/Guitar Amp/Devices");
}

void writeLibrary(const juce::File& models)
{
    writeCaptureRig(devicesFolder(), models, "Crunch Amp", "crunch");
    writeCaptureRig(devicesFolder(), models, kDevice, "lead");
}

void growLibrary(const juce::File& models)
{
    for (const auto* name : {"Amp One", "Amp Two", "Bass Amp", "Clean Amp"})
        writeCaptureRig(devicesFolder(), models, name, juce::String(name).removeCharacters(" ").toLowerCase());
}

juce::MemoryBlock userImpulse()
{
    // composedState embeds these bytes and expectComposedSave searches for them, so each call has
    // to yield the same ones.
    const auto wav = monoWav(decayingNoise(2400, 11, 0.5f), 48000, SampleFormat::pcm24);
    return {wav.data(), wav.size()};
}

juce::String bankKey(const juce::MemoryBlock& bytes)
{
    std::uint64_t h = 14695981039346656037ull;
    // The cast keeps a byte such as 0x80 from being sign-extended into the upper bits of the hash.
    // An empty block leaves the start value and gives cbf29ce484222325-0.
    for (std::size_t i = 0; i < bytes.getSize(); ++i)
        h = (h ^ static_cast<std::uint8_t>(bytes[i])) * 1099511628211ull;
    // toHexString drops leading zeros, hence the padding to 16 digits.
    return juce::String::toHexString(static_cast<juce::int64>(h)).paddedLeft('0', 16) + "-" +
           juce::String(static_cast<juce::uint64>(bytes.getSize()));
}

juce::MemoryBlock composedState(int deviceIndex, const juce::String& cabinetDocument)
{
    juce::XmlElement root("Workspace");
    root.setAttribute("schema", 1);
    root.setAttribute("count", 4);
    root.setAttribute("active", kActiveSlot);
    root.setAttribute("product", "SelvaneAmp");
    root.setAttribute("chain", "guitar");
    root.setAttribute("input", "left");

    // The live slot plays its device and cabinet through nothing that keeps time of its own.
    auto* live = newState(kGains[kActiveSlot], kActiveSlot);
    // The device is stated twice, by its index here and by its name in preamp_device_dev below.
    addParam(*live, "preamp_device", static_cast<float>(deviceIndex));
    for (const char* off : {"preamp_on", "reverb_on", "delay_on", "limiter_on", "gate_on"})
        addParam(*live, off, 0.0f);
    live->setAttribute("preamp_device_dev", kDevice);
    live->setAttribute("cab_ir_name", "drawn");
    live->setAttribute("cab_ir_from", cabinetDocument);
    root.createNewChildElement("Live")->addChildElement(live);

    const auto impulse = userImpulse();
    auto* snaps = root.createNewChildElement("Snaps");
    for (int slot = 0; slot < 4; ++slot)
    {
        auto* snap = snaps->createNewChildElement("Snap");
        snap->setAttribute("i", slot);
        // The active slot's Snap stays empty, since its state sits under Live, where slotState
        // looks first.
        if (slot == kActiveSlot)
            continue;
        auto* state = newState(kGains[slot], slot);
        if (slot == kUserImpulseSlot)
        {
            state->setAttribute("cab_ir_name", "room mic");
            state->setAttribute("cab_ir_from", "Cab/room mic.wav");
            // The key ties this slot to the bytes embedded below, so it must be computed from the
            // same block.
            state->setAttribute("cab_ir_user", bankKey(impulse));
        }
        snap->addChildElement(state);
    }
    root.createNewChildElement("EmbeddedIRs")
        ->createNewChildElement("IR")
        ->setAttribute("base64:data", impulse.toBase64Encoding()); // how the framework writes binary values

    // "VC2!", the text length with its zero byte, the single-line text and the zero byte.
    const auto text = root.toString(juce::XmlElement::TextFormat().singleLine());
    juce::MemoryOutputStream out;
    out.writeInt(0x21324356);
    // The stored length counts the zero byte but not the header: 500 bytes of text store 501 and
    // make a blob of 509.
    out.writeInt(static_cast<int>(text.getNumBytesAsUTF8()) + 1);
    out.write(text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte(0);
    return out.getMemoryBlock();
}

std::unique_ptr<juce::XmlElement> xmlOf(const juce::MemoryBlock& blob)
{
    if (blob.getSize() <= 8 || static_cast<std::uint32_t>(blob.getBitRange(0, 32)) != 0x21324356u)
        return nullptr;
    // A length beyond the blob, or a negative one that turns huge as size_t, is cut to the bytes
    // after the header.
    const auto length = std::min(static_cast<std::size_t>(blob.getBitRange(32, 32)), blob.getSize() - 8);
    return juce::parseXML(
        juce::String::fromUTF8(static_cast<const char*>(blob.getData()) + 8, static_cast<int>(length)));
}

const juce::XmlElement* slotState(const juce::XmlElement& workspace, int slot)
{
    // Without a Live element the active slot falls through to its Snap. The result points into
    // workspace and lives no longer than it.
    if (slot == workspace.getIntAttribute("active"))
        if (const auto* live = workspace.getChildByName("Live"))
            return live->getFirstChildElement();
    // A Snap without an index reads as -1 and so cannot pass for slot 0.
    if (const auto* snaps = workspace.getChildByName("Snaps"))
        for (const auto* snap : snaps->getChildIterator())
            if (snap->getIntAttribute("i", -1) == slot)
                return snap->getFirstChildElement();
    return nullptr;
}

juce::String paramValue(const juce::XmlElement& state, const juce::String& id)
{
    for (const auto* param : state.getChildWithTagNameIterator("PARAM"))
        if (param->getStringAttribute("id") == id)
            return param->getStringAttribute("value");
    // Can be told from an empty value, but getIntValue and getFloatValue read it as 0.
    return "absent";
}

juce::Array<juce::MemoryBlock> embeddedImpulses(const juce::XmlElement& workspace)
{
    juce::Array<juce::MemoryBlock> result;
    if (const auto* embedded = workspace.getChildByName("EmbeddedIRs"))
        for (const auto* ir : embedded->getChildIterator())
        {
            juce::MemoryBlock bytes;
            // Text that does not decode is left out, which shows as a smaller count.
            if (bytes.fromBase64Encoding(ir->getStringAttribute("base64:data")))
                result.add(bytes);
        }
    return result;
}
int deviceIndex(const juce::XmlElement& workspace)
{
    const auto* live = slotState(workspace, workspace.getIntAttribute("active"));
    // -1 means no live state; a live state without the parameter yields 0.
    return live != nullptr ? paramValue(*live, "preamp_device").getIntValue() : -1;
}

juce::String drawnCabinetDocument(const juce::MemoryBlock& freshState)
{
    const auto xml = xmlOf(freshState);
    // Null when the blob has no readable header or XML, or when slot 0 has no state; the caller
    // then gets an empty string.
    const auto* live = xml != nullptr ? slotState(*xml, 0) : nullptr;
    if (live == nullptr)
        return {};
    juce::StringArray lines;
    lines.addLines(live->getStringAttribute("cab_ir_from"));
    for (auto& line : lines)
        if (line.startsWith("blend = "))
            line = "blend = 0.150";
    return lines.joinIntoString("\n") + "\n";
}

void expectComposedSave(const juce::XmlElement& saved)
{
    const auto impulses = embeddedImpulses(saved);
    EXPECT_EQ(impulses.size(), 2) << "the user's file and the rendered cabinet";
    EXPECT_TRUE(impulses.contains(userImpulse()));
    EXPECT_EQ(saved.getIntAttribute("active"), kActiveSlot);
    for (int slot = 0; slot < 4; ++slot)
    {
        const auto* state = slotState(saved, slot);
        ASSERT_NE(state, nullptr) << slot;
        // Comparing floats for equality works because 1, 3, 7 and 9 survive the trip through text
        // exactly.
        EXPECT_EQ(paramValue(*state, "preamp_gain").getFloatValue(), kGains[slot]) << slot;
    }
    // Not null: the loop has asserted the state of every slot, this one included.
    const auto* live = slotState(saved, kActiveSlot);
    EXPECT_EQ(live->getStringAttribute("preamp_device_dev"), kDevice);
    EXPECT_TRUE(live->getStringAttribute("cab_ir_from").contains("blend = 0.150"));
    EXPECT_TRUE(live->getStringAttribute("cab_ir_user").isNotEmpty()) << "the rendered cabinet plays";
}

void expectSameSlots(const juce::XmlElement& before, const juce::XmlElement& after)
{
    EXPECT_EQ(after.getIntAttribute("active"), before.getIntAttribute("active"));
    for (int slot = 0; slot < 4; ++slot)
    {
        SCOPED_TRACE(slot);
        const auto* was = slotState(before, slot);
        const auto* now = slotState(after, slot);
        ASSERT_TRUE(was != nullptr && now != nullptr);
        // A parameter missing from after reads as "absent" and fails here.
        for (const auto* param : was->getChildWithTagNameIterator("PARAM"))
            if (const auto id = param->getStringAttribute("id"); id != "preamp_device")
                EXPECT_EQ(paramValue(*now, id), param->getStringAttribute("value")) << id;
        for (const char* property : {"cab_ir_user", "cab_ir_name", "cab_ir_from", "preamp_device_dev"})
            EXPECT_EQ(now->getStringAttribute(property), was->getStringAttribute(property)) << property;
    }
    // Arrays compare element by element, so the order counts as well as the bytes.
    EXPECT_EQ(embeddedImpulses(after), embeddedImpulses(before)) << "bit for bit";
}
} // namespace selvaneamp::test::hoststate
