/*
 * Exercises how an AmpProcessor saves its state to a binary blob and restores it, mostly by
 * carrying a blob from one instance to another. Small helpers turn a blob into a ValueTree and
 * back, so a test can save a real state, damage or edit the tree, and load the result. The test
 * body stands in for the message thread: cabinet jobs, deferred restores and calls from a host
 * thread finish only while it pumps messages, so the place of a pump or join decides what a test
 * proves. Timer work is driven by calling timerCallback directly. Outcomes are read from
 * restoreCount, restoreInProgress, the raw parameter values, the workspace slots and a second
 * save.
 */
#include "ProcessorTestSupport.h"
#include "cabinet/library/Cabinets.h"
#include "foundation/IrLibrary.h"
#include "processor/GuitarProduct.h"
#include "support/CaptureLibrary.h"
#include "support/GuardedBytes.h"
#include "support/ImpulseFiles.h"
#include "support/MessagePump.h"
#include "support/Signals.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
// Properties on the root of a parameter tree, beside its PARAM children: kUser holds the key of an
// impulse in the IR bank, kFrom the text of the cabinet document that the impulse was rendered
// from.
const juce::Identifier kUser{"cab_ir_user"}, kFrom{"cab_ir_from"};

// The root comes from a build-time macro. The models may be absent there, so a test that needs
// them checks with captureModelsPresent and skips.
juce::File sharedModels()
{
    return juce::File(SELVANE_SHARED_DATA).getChildFile("nam").getChildFile("models");
}

// Starts from an empty block, so two results can be compared byte for byte.
juce::MemoryBlock save(AmpProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation(blob);
    return blob;
}

// Callable from any thread a test wants to imitate. On return the restore may still be pending, so
// callers check restoreInProgress or pump before they read values.
void load(AmpProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
}

// Produces the framework's binary form: a four-byte magic number, a four-byte length, the XML text
// and a zero byte. The tree must be valid, because createXml gives null for an invalid one and the
// result is dereferenced.
juce::MemoryBlock blobOf(const juce::ValueTree& tree)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(*tree.createXml(), blob);
    return blob;
}

// The text has to be well-formed XML; broken text would give an invalid tree, which blobOf cannot
// take. Malformed input is therefore built by hand in the tests that need it.
juce::MemoryBlock blobOfText(const juce::String& xml)
{
    return blobOf(juce::ValueTree::fromXml(xml));
}

// Gives an invalid tree when the bytes do not parse. Looking up children or properties on such a
// tree is harmless and finds nothing, so a failure shows up in the caller's expectations.
juce::ValueTree treeOf(const juce::MemoryBlock& blob)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
    return xml != nullptr ? juce::ValueTree::fromXml(*xml) : juce::ValueTree{};
}

// The value of a PARAM child of a state tree, as text; "absent" when there is none.
juce::String paramOf(const juce::ValueTree& state, const juce::String& id)
{
    // The marker text keeps a missing parameter apart from one that is stored with an empty value.
    const auto child = state.getChildWithProperty("id", id);
    return child.isValid() ? child.getProperty("value").toString() : "absent";
}

// The state of a slot: the live state for the active one.
juce::ValueTree slotTree(AmpProcessor& p, int slot)
{
    // The parameter tree is asked for the active slot because edits go there first; copyState also
    // brings the current parameter values into the copy.
    auto& w = p.getWorkspace();
    return slot == w.getActiveSlot() ? p.getParameterTree().copyState() : w.getSlotState(slot);
}

// Runs the message thread until the cabinet pool is idle and its hand-overs are delivered.
void drainCabinetJobs(AmpProcessor& p)
{
    // The order matters: a job can leave the pool while its result still waits in the message
    // queue, so the queue is emptied after the pool has become idle.
    pumpMessagesUntil([&] { return p.cabinetPool().getNumJobs() == 0; }, 60000);
    pumpPendingMessages();
}

// The index is a position in the built-in list for the guitar product. An index outside the list
// throws through at() instead of reading past the end.
cabir::State catalogueCabinet(int index)
{
    const auto& builtIn = device::Cabinets::forProduct(device::Cabinets::kGuitar, {}).builtIn();
    return builtIn.at(static_cast<std::size_t>(index)).state;
}

class PluginState : public ProcessorTest
{
protected:
    // Calls the timer callback by hand, so a test counts callbacks rather than waiting for real
    // time to pass.
    static void ticks(AmpProcessor& p, int n)
    {
        for (int i = 0; i < n; ++i)
            p.timerCallback();
    }
};
} // namespace

// Four different slots, a capture device, a user impulse file and a synthesised cabinet come back
// in a fresh instance; the device is found by name although the library moved it.
TEST_F(PluginState, RoundTripIntoAFreshInstance)
{
    if (! captureModelsPresent(sharedModels()))
        GTEST_SKIP() << "no public models";
    // Two devices exist before the save. The names added later sort ahead of "Lead Amp", which is
    // meant to shift its index between saving and loading.
    writeCaptureRig(folders.devicesFolder(), sharedModels(), "Crunch Amp", "crunch");
    writeCaptureRig(folders.devicesFolder(), sharedModels(), "Lead Amp", "lead");

    // A user impulse file of the IR folder.
    const auto irFolder = folders::userIrFolder("SelvaneAmp");
    const auto irFile = irFolder.getChildFile("Cab").getChildFile("room mic.wav");
    // The encoded bytes stay in memory because the file is deleted later, and the restored bank
    // entry is compared with them.
    const auto wav = monoWav(decayingNoise(2400, 7, 0.5f), 48000, SampleFormat::pcm24);
    ASSERT_TRUE(irFile.getParentDirectory().createDirectory());
    ASSERT_TRUE(irFile.replaceWithData(wav.data(), wav.size()));

    auto a = make(guitarProduct);
    prepareProcessor(*a, 48000.0, 512);
    auto& w = a->getWorkspace();
    // A different gain and delay mix per slot (mixes 0, 10, 20 and 30) makes a swapped or repeated
    // slot visible in the comparison.
    const char* const gains[] = {"1", "3", "7", "9"};
    juce::String synthText, userKey;
    for (int slot = 0; slot < 4; ++slot)
    {
        // Switching comes before the edits, since parameters and tree properties are written to
        // whichever slot is active.
        w.switchSlot(slot);
        setParameter(*a, "preamp_gain", juce::String(gains[slot]).getFloatValue());
        setParameter(*a, "delay_mix", 10.0f * static_cast<float>(slot));
        if (slot == 1)
        {
            const auto cabinet = catalogueCabinet(1);
            // Rendering runs on the cabinet pool, so the result has to be drained before the
            // property is checked and before the loop leaves slot 1.
            a->requestCabSynth(cabinet, false);
            drainCabinetJobs(*a);
            synthText = AmpProcessor::cabinetDocumentText(cabinet);
            ASSERT_EQ(a->getParameterTree().state.getProperty(kFrom).toString(), synthText);
        }
        if (slot == 2)
        {
            // The slot that plays the user's file, through nothing else that keeps time.
            juce::MemoryBlock bytes;
            ASSERT_TRUE(irFile.loadFileAsData(bytes));
            // The bank returns the key under which it holds the bytes. Writing that key to the
            // live tree ties this slot to the file's contents rather than just its path.
            userKey = a->irBank().add(bytes);
            AmpProcessor::setCabIrProperties(a->getParameterTree().state, irFile, irFolder, userKey);
            // The parameter stores a position in the device list, which is valid only for the
            // library as it stands now.
            const int lead = a->capturedBlock().findDevice("Lead Amp");
            setParameter(*a, "preamp_device", static_cast<float>(lead));
            for (const char* off : {"preamp_on", "reverb_on", "delay_on", "limiter_on", "gate_on"})
                setParameter(*a, off, 0.0f);
        }
        ticks(*a, 3);
    }
    // Saving with slot 2 active, not the last one edited, puts the active index itself to the test
    // as well as the audio of the user's impulse.
    w.switchSlot(2);
    ticks(*a, 3);
    ASSERT_EQ(a->capturedBlock().selectedKey, "Lead Amp");
    ASSERT_FALSE(w.currentHistory().undoSteps.empty()) << "the fixture leaves history to forget";
    const auto blob = save(*a);

    // The library grew in front of Lead Amp.
    for (const auto* name : {"Amp One", "Amp Two", "Bass Amp", "Clean Amp"})
        writeCaptureRig(folders.devicesFolder(), sharedModels(), name, juce::String(name).removeCharacters(" "));
    irFile.deleteFile(); // the file travels in the state

    auto b = make(guitarProduct);
    prepareProcessor(*b, 48000.0, 512);
    const int leadNow = b->capturedBlock().findDevice("Lead Amp");
    // Guards the premise of the test: if the index had not moved, a restore that trusted the
    // stored number would pass too.
    ASSERT_NE(leadNow, a->capturedBlock().findDevice("Lead Amp"));
    load(*b, blob);
    // The synthesised cabinet and its hand-overs must be finished before slots are compared, and
    // the timer callbacks then let the processor catch up with the restored values.
    drainCabinetJobs(*b);
    ticks(*b, 5);

    auto& v = b->getWorkspace();
    EXPECT_EQ(v.getActiveSlot(), 2);
    for (int slot = 0; slot < 4; ++slot)
    {
        SCOPED_TRACE(slot);
        const auto before = slotTree(*a, slot), after = slotTree(*b, slot);
        for (const auto& child : before)
        {
            // The device index is left out because it is expected to differ between the two
            // libraries; the name is compared through preamp_device_dev and the index against
            // leadNow.
            const auto id = child.getProperty("id").toString();
            if (id != "preamp_device")
                EXPECT_EQ(paramOf(after, id), child.getProperty("value").toString()) << id;
        }
        for (const char* property : {"cab_ir_user", "cab_ir_name", "cab_ir_from", "preamp_device_dev"})
            EXPECT_EQ(after.getProperty(property).toString(), before.getProperty(property).toString()) << property;
        EXPECT_TRUE(v.getHistory(slot).undoSteps.empty() && v.getHistory(slot).redoSteps.empty());
    }
    EXPECT_EQ(b->capturedBlock().selectedKey, "Lead Amp");
    EXPECT_EQ(juce::roundToInt(b->getParameterTree().getRawParameterValue("preamp_device")->load()), leadNow);

    // The embedded files are the same bytes, and the user's plays the same samples.
    const auto* restored = b->irBank().find(userKey);
    // Looking up the key from the first instance shows that the bytes came with the blob, since
    // the file was already gone when the second instance was made.
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(*restored, juce::MemoryBlock(wav.data(), wav.size()));
    const auto synthKey = slotTree(*a, 1).getProperty(kUser).toString();
    ASSERT_NE(b->irBank().find(synthKey), nullptr);
    EXPECT_EQ(*b->irBank().find(synthKey), *a->irBank().find(synthKey));
    // Both instances go through the same steps: controls applied, impulse installed, then 48000
    // silent samples, one second at the prepared rate, so start-up transients can fade before the
    // outputs are compared.
    for (auto* p : {a.get(), b.get()})
    {
        p->applyDeviceControls();
        ASSERT_TRUE(p->cabinet().waitUntilInstalled(10.0));
        render(*p, {std::vector<float>(48000, 0.0f), std::vector<float>(48000, 0.0f)}, 512);
    }
    const auto x = impulse(4096, 100);
    // Exact equality, with no tolerance: the same state and the same impulse bytes must give
    // identical samples.
    EXPECT_EQ(render(*a, {x, x}, 512), render(*b, {x, x}, 512));
}

// A host thread whose message thread does not answer (busy, or held by the host that calls) waits a
// bounded time; its restore stays posted, and a save hands back exactly what came in until it has run.
TEST_F(PluginState, HostThreadSaveReturnsTheIncomingBytesUntilTheRestoreRuns)
{
    auto a = make(guitarProduct);
    setParameter(*a, "out_trim", 4.5f);
    const auto blob = save(*a);

    auto b = make(guitarProduct);
    juce::MemoryBlock during, duringHere;
    // The load runs on a second thread while this one, the message thread, goes straight to join
    // and pumps nothing. That is how the unresponsive message thread is staged.
    std::thread host(
        [&]
        {
            load(*b, blob);
            b->getStateInformation(during);
        });
    host.join();
    EXPECT_EQ(during, blob);
    // Still pending, and out_trim still reads 0 below, so the save returned the incoming blob and
    // not a state built from the parameters.
    EXPECT_TRUE(b->restoreInProgress());
    b->getStateInformation(duringHere); // the message thread refreshes nothing meanwhile
    EXPECT_EQ(duringHere, blob);
    EXPECT_FLOAT_EQ(b->getParameterTree().getRawParameterValue("out_trim")->load(), 0.0f);

    // Pumping finally lets the posted restore run; a count of 1 then shows that neither the
    // timeout nor the saves in between made it run twice.
    pumpMessagesUntil([&] { return ! b->restoreInProgress(); });
    EXPECT_FLOAT_EQ(b->getParameterTree().getRawParameterValue("out_trim")->load(), 4.5f);
    EXPECT_EQ(b->restoreCount(), 1);
}

// A restore from a host thread, with the message thread running its loop as in a host: when the call
// returns, the parameters, the stored slots and the undo history hold the restored state, read at
// once; no restore is left pending for the host's next call to race.
TEST_F(PluginState, AHostThreadRestoreIsCompleteWhenItReturns)
{
    auto a = make(guitarProduct);
    setParameter(*a, "out_trim", 4.5f);
    setParameter(*a, "in_trim", -3.0f);
    // Slot 2 keeps in_trim at -3 while the live value moves on to 2, so a mix-up between stored
    // and live state would be noticed.
    a->getWorkspace().storeSnapshot(2, a->getParameterTree().copyState(), "copy");
    setParameter(*a, "in_trim", 2.0f);
    const auto blob = save(*a);

    auto b = make(guitarProduct);
    setParameter(*b, "out_trim", 0.9f);
    ticks(*b, 14); // a settled change: one undo step to forget
    ASSERT_FALSE(b->getWorkspace().currentHistory().undoSteps.empty());

    // The plain variables are written before done is set and read after the join, so they need no
    // lock of their own.
    std::atomic<bool> done{false};
    float outTrim = 0.0f, inTrim = 0.0f;
    bool pending = true;
    std::thread host(
        [&]
        {
            // The values are read on the host thread directly after the call; reading them after
            // the join would also pass if the restore had finished late.
            load(*b, blob);
            outTrim = b->getParameterTree().getRawParameterValue("out_trim")->load();
            inTrim = b->getParameterTree().getRawParameterValue("in_trim")->load();
            pending = b->restoreInProgress();
            done = true;
        });
    // Has to come before the join. Joining first would block the message thread that the restore
    // is waiting for, which is the situation of the previous test.
    pumpMessagesUntil([&] { return done.load(); });
    host.join();
    EXPECT_FLOAT_EQ(outTrim, 4.5f);
    EXPECT_FLOAT_EQ(inTrim, 2.0f);
    EXPECT_FALSE(pending);
    EXPECT_EQ(b->restoreCount(), 1);
    const auto& w = b->getWorkspace();
    ASSERT_TRUE(w.slotHoldsState(2));
    EXPECT_EQ(paramOf(w.getSlotState(2), "in_trim"), "-3.0");
    for (int slot = 0; slot < w.getSlotCount(); ++slot)
        EXPECT_TRUE(w.getHistory(slot).undoSteps.empty() && w.getHistory(slot).redoSteps.empty()) << slot;
}

// A save carries what the parameters hold at the moment of the call: from the message thread right
// after the values were set, with no loop turn between, and from a host thread that has just set
// them while the message thread runs its loop.
TEST_F(PluginState, ASaveCarriesTheValuesOfTheMomentFromEveryThread)
{
    auto p = make(guitarProduct);
    save(*p); // a blob built before the change, for a stale save to hand back
    // A fixed seed repeats the same values on every run. The bypass parameter is left out of the
    // list below.
    juce::Random random(11);
    std::vector<std::pair<juce::RangedAudioParameter*, float>> moved;
    for (auto* parameter : p->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            ranged != nullptr && ranged != p->getBypassParameter())
            moved.emplace_back(ranged, 0.0f);
    const auto move = [&]
    {
        for (auto& [parameter, plain] : moved)
        {
            const auto& range = parameter->getNormalisableRange();
            // Snapping makes the expected value one that the parameter can really hold. On a
            // linear range of 0 to 3 in steps of 1, a draw of 0.4 gives 1.2 and is expected back
            // as 1.
            plain = range.snapToLegalValue(range.convertFrom0to1(random.nextFloat()));
            parameter->setValueNotifyingHost(range.convertTo0to1(plain));
        }
    };
    // Counts the parameters whose saved text matches the value set. The tolerance is relative plus
    // a small absolute part, to absorb rounding through the normalised range and text: a value of
    // 80 may be off by 0.0801, a value of 0 by 0.0001.
    const auto carried = [&](const juce::MemoryBlock& blob)
    {
        // In a saved workspace the parameter tree is the first child of the "Live" node.
        const auto live = treeOf(blob).getChildWithName("Live").getChild(0);
        int count = 0;
        for (const auto& [parameter, plain] : moved)
            if (std::abs(paramOf(live, parameter->getParameterID()).getFloatValue() - plain) <=
                1e-3f * std::abs(plain) + 1e-4f)
                ++count;
        return count;
    };

    move();
    // No message is pumped between setting and saving, so a save that relied on a later refresh
    // would hand back the old blob.
    EXPECT_EQ(carried(save(*p)), static_cast<int>(moved.size())) << "on the message thread";

    std::atomic<bool> done{false};
    juce::MemoryBlock fromHost;
    std::thread host(
        [&]
        {
            move();
            p->getStateInformation(fromHost);
            done = true;
        });
    // The host thread's save may need the message thread, so the loop runs until the thread
    // reports done, and only then is it joined.
    pumpMessagesUntil([&] { return done.load(); });
    host.join();
    EXPECT_EQ(carried(fromHost), static_cast<int>(moved.size())) << "on a host thread";
}

// A restore that comes in while a workspace operation runs waits for it instead of being lost.
TEST_F(PluginState, RestoreDuringAWorkspaceOperationIsPostedAgain)
{
    auto a = make(guitarProduct);
    setParameter(*a, "out_trim", -3.0f);
    const auto blob = save(*a);
    auto b = make(guitarProduct);
    {
        // Marks the workspace as busy for this block alone. The scope has to close before the pump
        // below, or the restore would keep finding the workspace busy.
        Workspace::BusyScope busy(b->getWorkspace());
        load(*b, blob);
        EXPECT_FLOAT_EQ(b->getParameterTree().getRawParameterValue("out_trim")->load(), 0.0f);
    }
    EXPECT_TRUE(b->restoreInProgress());
    pumpMessagesUntil([&] { return ! b->restoreInProgress(); });
    EXPECT_FLOAT_EQ(b->getParameterTree().getRawParameterValue("out_trim")->load(), -3.0f);
}

// Loads damaged or foreign blobs into one processor and expects its next save to be byte-identical
// to the one before. Since the load happens on the message thread, a refusal must also leave no
// restore pending.
TEST_F(PluginState, RefusedBlobsChangeNothing)
{
    auto p = make(guitarProduct);
    setParameter(*p, "out_trim", 2.0f);
    const auto before = save(*p);
    auto valid = treeOf(before);

    // Works on a deep copy, so the valid tree stays intact for the other cases.
    const auto withChain = [&](const char* chain)
    {
        auto t = valid.createCopy();
        t.setProperty("chain", chain, nullptr);
        return blobOf(t);
    };
    const auto liveOf = [&](const char* type)
    {
        auto t = valid.createCopy();
        // A ValueTree is a handle to a shared node, so changing live changes t. A null type leaves
        // "Live" without children.
        auto live = t.getChildWithName("Live");
        live.removeAllChildren(nullptr);
        if (type != nullptr)
            live.appendChild(juce::ValueTree(type), nullptr);
        return blobOf(t);
    };
    // Nests depth elements inside the root: 2 gives <state><a><a></a></a></state>.
    const auto deep = [](int depth)
    {
        juce::String xml = "<state>";
        for (int i = 0; i < depth; ++i)
            xml << "<a>";
        for (int i = 0; i < depth; ++i)
            xml << "</a>";
        return blobOfText(xml + "</state>");
    };
    const auto raw = [](std::vector<std::uint8_t> bytes) { return juce::MemoryBlock(bytes.data(), bytes.size()); };
    // Writes the header by hand, low byte first, so magic 0x21324356 becomes 56 43 32 21. The
    // length is taken as given and not derived from the text, which lets a case claim a false one;
    // "<state/>" with its zero byte would truly be 9.
    const auto withHeader = [&](std::uint32_t magic, std::int32_t length, const std::string& text)
    {
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(magic >> (8 * i)));
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(length) >> (8 * i)));
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return raw(bytes);
    };
    juce::MemoryBlock oversized(65u * 1024u * 1024u, true);
    // Sixteen bytes are the eight of the header and the eight characters of "<state/>"; the rest
    // of the 65 MiB stays zero, while the header claims 0x7fffffff bytes.
    oversized.copyFrom(withHeader(0x21324356, 0x7fffffff, "<state/>").getData(), 0, 16);
    juce::MemoryBlock trailed(65u * 1024u * 1024u, true);
    // The front is a complete guitar state, the same one that is accepted at the end of this test,
    // so the surplus bytes are what must cause the refusal.
    trailed.copyFrom(withChain("guitar").getData(), 0, withChain("guitar").getSize());

    const struct
    {
        const char* what;
        juce::MemoryBlock blob;
    } cases[] = {
        {"empty", {}},
        {"header only", raw({0x56, 0x43, 0x32, 0x21, 1, 0, 0, 0})},
        {"other magic", withHeader(0x21324357, 9, "<state/>")},
        {"zero length", withHeader(0x21324356, 0, "<state/>")},
        {"negative length", withHeader(0x21324356, -5, "<state/>")},
        {"not XML", withHeader(0x21324356, 12, "state value")},
        {"invalid UTF-8", withHeader(0x21324356, 16, "<state a=\"\xff\xfe\"/>")},
        {"a comment", withHeader(0x21324356, 30, "<!-- x --><state/>")},
        {"other root", blobOfText("<Preset/>")},
        {"workspace without live", blobOfText("<Workspace schema=\"1\"><Snaps/></Workspace>")},
        {"empty live", liveOf(nullptr)},
        {"live of another type", liveOf("Other")},
        {"bass chain", withChain("bass")},
        {"too deep", deep(40)},
        {"larger than any state of ours", oversized},
        {"a state trailed by more bytes than any state", trailed},
    };
    for (const auto& c : cases)
    {
        load(*p, c.blob);
        EXPECT_FALSE(p->restoreInProgress()) << c.what;
        EXPECT_EQ(save(*p), before) << c.what;
    }
    // Checked after the loop as well, because a restore that happened to reproduce the same state
    // would pass the byte comparison.
    EXPECT_EQ(p->restoreCount(), 0);

    // Nesting of our own depth and a guitar chain are fine.
    load(*p, deep(3));
    EXPECT_EQ(p->restoreCount(), 1);
    load(*p, withChain("guitar"));
    EXPECT_EQ(p->restoreCount(), 2);
    EXPECT_FLOAT_EQ(p->getParameterTree().getRawParameterValue("out_trim")->load(), 2.0f);
}

// A blob whose text never ends (a declaration, a tag, a comment cut off, and no zero byte after it),
// lying at the very end of readable memory: the reader keeps to the bytes it was given. The preset
// reader shares the text reader.
TEST_F(PluginState, TextsThatNeverEndAreReadWithinTheirBytes)
{
    const struct
    {
        const char* text;
        bool accepted;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"", false},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?", false},
        {"<?", false},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?> <state a=\"1", false},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?> <!-- never closed", false},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?> <state a=\"1\"/>", true},
        // An instruction among the elements: the framework's parser never returned from these.
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?> <state> c<?t?>a</state>", false},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?> <s-->t ca\"29?x<?t?>a\"", false},
    };
    auto p = make(guitarProduct);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // The string's size leaves out the terminator, so the buffers built from it end with the
        // last character of the text.
        const std::string text(c.text);
        juce::MemoryOutputStream blob;
        blob.writeInt(0x21324356);
        blob.writeInt(static_cast<int>(text.size()) + 1); // claims the zero byte that is not there
        blob.write(text.data(), text.size());
        const GuardedBytes bytes(blob.getData(), blob.getDataSize());
        // Without protected memory behind the buffer, reading too far could go unnoticed and the
        // test would pass for nothing.
        ASSERT_TRUE(bytes.guarded()) << "pages cannot be protected here";
        // Taken afresh for each case, since the accepted text raises the count for the cases after
        // it.
        const int restores = p->restoreCount();
        p->setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(p->restoreCount(), restores + (c.accepted ? 1 : 0));

        // The same text without header or terminator goes to the parser directly; its size is the
        // only sign of where it ends.
        const GuardedBytes preset(text.data(), text.size());
        EXPECT_EQ(AmpProcessor::parseStateText(static_cast<const char*>(preset.data()), preset.size()) != nullptr,
                  c.accepted);
    }
}

// Every accepted restore resyncs once, whatever its schema; a legacy parameter tree clears the slots.
TEST_F(PluginState, OneResyncPerRestoreAndLegacyTrees)
{
    auto a = make(guitarProduct);
    setParameter(*a, "in_trim", 6.0f);
    a->getWorkspace().storeSnapshot(3, a->getParameterTree().copyState(), "copy");
    auto tree = treeOf(save(*a));
    auto b = make(guitarProduct);
    int expected = 0;
    // The empty string stands for a tree without the schema property, not for an empty property.
    for (const char* schema : {"", "1", "2"})
    {
        auto t = tree.createCopy();
        if (juce::String(schema).isEmpty())
            t.removeProperty("schema", nullptr);
        else
            t.setProperty("schema", schema, nullptr);
        load(*b, blobOf(t));
        EXPECT_EQ(b->restoreCount(), ++expected) << "schema '" << schema << "'";
        EXPECT_TRUE(b->getWorkspace().slotHoldsState(3));
    }

    // Slot 3 is already filled by the restores above; filling slot 1 too gives the legacy tree
    // more than one slot to clear.
    b->getWorkspace().storeSnapshot(1, b->getParameterTree().copyState(), "copy");
    setParameter(*a, "in_trim", -6.0f);
    // A bare parameter tree, with no "Workspace" root around it, is the legacy form.
    load(*b, blobOf(a->getParameterTree().copyState()));
    EXPECT_EQ(b->restoreCount(), ++expected);
    EXPECT_FLOAT_EQ(b->getParameterTree().getRawParameterValue("in_trim")->load(), -6.0f);
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_FALSE(b->getWorkspace().slotHoldsState(slot)) << slot;
    EXPECT_EQ(b->getWorkspace().getActiveSlot(), 0);
}

// A damaged state whose numbers read as NaN or infinity, in the live state, a stored slot or a bare
// parameter tree: those parameters come back at their defaults and the next save is clean.
TEST_F(PluginState, NonFiniteStoredValuesComeBackAsDefaults)
{
    auto a = make(guitarProduct);
    setParameter(*a, "in_trim", 6.0f);
    setParameter(*a, "out_trim", 2.0f);
    // This parameter is left undamaged, to show that the repair touches single values and does not
    // reset the whole state.
    setParameter(*a, "comp_threshold", -30.0f);
    a->getWorkspace().storeSnapshot(3, a->getParameterTree().copyState(), "copy");
    // Recursive, hence the std::function that captures itself by reference. Passing the tree by
    // value still edits the original, because copies of a ValueTree share their node. In a
    // workspace this reaches the live state and the stored slot alike.
    const std::function<void(juce::ValueTree)> damage = [&damage](juce::ValueTree t)
    {
        const auto id = t.getProperty("id").toString();
        if (t.hasType("PARAM") && (id == "in_trim" || id == "out_trim"))
            t.setProperty("value", id == "in_trim" ? "nan" : "-inf", nullptr);
        for (auto child : t)
            damage(child);
    };
    auto workspace = treeOf(save(*a));
    damage(workspace);
    auto bare = a->getParameterTree().copyState();
    damage(bare);

    // getDefaultValue is normalised from 0 to 1, so it is converted to the plain units that
    // getRawParameterValue reports.
    const auto defaultOf = [](AmpProcessor& p, const char* id)
    {
        auto* parameter = p.getParameterTree().getParameter(id);
        return parameter->convertFrom0to1(parameter->getDefaultValue());
    };
    for (const auto& damaged : {workspace, bare})
    {
        auto b = make(guitarProduct);
        load(*b, blobOf(damaged));
        ASSERT_EQ(b->restoreCount(), 1);
        const auto& tree = b->getParameterTree();
        EXPECT_EQ(tree.getRawParameterValue("in_trim")->load(), defaultOf(*b, "in_trim"));
        EXPECT_EQ(tree.getRawParameterValue("out_trim")->load(), defaultOf(*b, "out_trim"));
        EXPECT_FLOAT_EQ(tree.getRawParameterValue("comp_threshold")->load(), -30.0f) << "the rest is kept";
        int nonFinite = 0;
        const std::function<void(const juce::ValueTree&)> count = [&](const juce::ValueTree& t)
        {
            if (t.hasType("PARAM") && ! std::isfinite(static_cast<double>(t.getProperty("value"))))
                ++nonFinite;
            for (const auto& child : t)
                count(child);
        };
        // The new save is parsed and walked to the bottom, so a bad value left in a stored slot is
        // found even though it is not live.
        count(treeOf(save(*b)));
        EXPECT_EQ(nonFinite, 0);
        if (damaged.hasType("Workspace"))
        {
            // Making slot 3 active brings its stored values into the parameters, where the repair
            // can be checked.
            b->getWorkspace().switchSlot(3);
            EXPECT_EQ(b->getParameterTree().getRawParameterValue("in_trim")->load(), defaultOf(*b, "in_trim"));
            EXPECT_FLOAT_EQ(b->getParameterTree().getRawParameterValue("comp_threshold")->load(), -30.0f);
        }
    }
}

// A state records in cab_opening which cabinet was the opening one when it was saved. The rows pin
// down the rule: a selection equal to the old opening moves to 29, any other stays. With opening
// 5, cabinet 5 becomes 29 but 6 stays 6; with no record, 21 becomes 29 but 4 stays 4.
TEST_F(PluginState, CabinetOpeningMigration)
{
    const struct
    {
        const char* what;
        const char* opening; // nullptr: absent
        int cabIr;
        int expected;
    } cases[] = {
        {"current state keeps its cabinet", "29", 21, 21},
        {"no opening: DARK MATTER becomes RED GIANT", nullptr, 21, 29},
        {"no opening, another cabinet", nullptr, 4, 4},
        {"old opening 5 taken as chosen", "5", 5, 29},
        {"old opening 5, another cabinet", "5", 6, 6},
        {"opening out of range", "40", 21, 21},
    };
    auto source = make(guitarProduct);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto state = source->getParameterTree().copyState();
        // Edits a copy of the tree, so the source processor serves the following rows unchanged.
        state.getChildWithProperty("id", "cab_ir").setProperty("value", c.cabIr, nullptr);
        if (c.opening != nullptr)
            state.setProperty("cab_opening", c.opening, nullptr);
        else
            state.removeProperty("cab_opening", nullptr);
        auto p = make(guitarProduct);
        load(*p, blobOf(state));
        auto* cabIr = p->getParameterTree().getParameter("cab_ir");
        EXPECT_EQ(juce::roundToInt(cabIr->convertFrom0to1(cabIr->getValue())), c.expected);
        // The restored state carries the current opening in each row, so saving and loading it
        // again would not migrate the cabinet a second time.
        EXPECT_EQ(static_cast<int>(p->getParameterTree().state.getProperty("cab_opening")), 29);
    }
}

TEST_F(PluginState, EmbeddedImpulsesOncePerFileAndNoneForUnknownKeys)
{
    auto p = make(guitarProduct);
    const auto wav = monoWav(decayingNoise(960, 3, 0.5f), 48000, SampleFormat::pcm24);
    const auto key = p->irBank().add(juce::MemoryBlock(wav.data(), wav.size()));
    auto& state = p->getParameterTree().state;
    state.setProperty(kUser, key, nullptr);
    // The live state and slots 1 and 2 now refer to one key, yet the save is expected to embed a
    // single file.
    auto copy = p->getParameterTree().copyState();
    p->getWorkspace().storeSnapshot(1, copy, "b");
    p->getWorkspace().storeSnapshot(2, copy, "c");
    auto tree = treeOf(save(*p));
    const auto embedded = tree.getChildWithName("EmbeddedIRs");
    ASSERT_TRUE(embedded.isValid());
    EXPECT_EQ(tree.indexOf(embedded), tree.getNumChildren() - 1) << "always the last child";
    ASSERT_EQ(embedded.getNumChildren(), 1);
    EXPECT_EQ(*embedded.getChild(0).getProperty("data").getBinaryData(), juce::MemoryBlock(wav.data(), wav.size()));

    auto q = make(guitarProduct);
    // A well-formed key for which this bank holds no bytes: there is nothing to embed, so the
    // whole node is left out.
    q->getParameterTree().state.setProperty(kUser, "0123456789abcdef-12", nullptr);
    EXPECT_FALSE(treeOf(save(*q)).getChildWithName("EmbeddedIRs").isValid());
    EXPECT_TRUE(q->currentCabIr().missingName.isNotEmpty()) << "a key the bank lacks is a missing impulse";

    // An embedded file larger than the bank takes is dropped; the state then names a missing one.
    const juce::MemoryBlock tooLarge(core::IrBank::kMaxFileBytes + 1, true);
    // The key really belongs to the oversized bytes, so the refusal comes from their size, one
    // byte over the limit, and not from a key that does not match.
    const auto tooLargeKey = core::IrBank::keyOf(tooLarge.getData(), tooLarge.getSize());
    auto big = treeOf(save(*p));
    big.getChildWithName("EmbeddedIRs").getChild(0).setProperty("data", tooLarge, nullptr);
    // The live state must point at the dropped file; otherwise the restore would have no missing
    // impulse to report.
    big.getChildWithName("Live").getChild(0).setProperty(kUser, tooLargeKey, nullptr);
    auto r = make(guitarProduct);
    load(*r, blobOf(big));
    EXPECT_EQ(r->irBank().find(tooLargeKey), nullptr);
    EXPECT_TRUE(r->currentCabIr().missingName.isNotEmpty());
    // The state's cabinet document is rendered again in place of the missing file.
    drainCabinetJobs(*r);
    // The state still has its cabinet document, so once the pool has rendered it the missing name
    // is cleared and bytes are available again.
    EXPECT_TRUE(r->currentCabIr().missingName.isEmpty());
    EXPECT_NE(r->currentCabIr().bankBytes, nullptr);
}

TEST_F(PluginState, RefreshRunsEveryTenthCallAfterAChange)
{
    auto p = make(guitarProduct);
    const auto cached = [&] { return p->cachedStateBlob(); };
    // Builds the cache up front, giving the ticks below a known blob to compare with.
    p->refreshStateCache(true);
    const auto first = cached();
    setParameter(*p, "out_trim", 1.0f);
    // Nine callbacks must leave the old blob in place although the parameter has changed; the
    // tenth, after the loop, replaces it.
    for (int tick = 1; tick <= 9; ++tick)
    {
        p->timerCallback();
        EXPECT_EQ(cached(), first) << tick;
    }
    p->timerCallback();
    EXPECT_NE(cached(), first);
    // A different blob alone would prove little, so the new value is looked up in it.
    EXPECT_EQ(paramOf(treeOf(cached()).getChildWithName("Live").getChild(0), "out_trim"), "1.0");
}

TEST_F(PluginState, ResetToDefaults)
{
    auto p = make(guitarProduct);
    // The values set here differ from the defaults expected below, so each expectation can fail if
    // the reset skips a parameter.
    setParameter(*p, "reverb_type", 0.0f);
    setParameter(*p, "reverb_mix", 80.0f);
    setParameter(*p, "delay_mix", 50.0f);
    setParameter(*p, "stereo_mode", 2.0f);
    setParameter(*p, "out_trim", -7.0f);
    p->timerCallback();
    p->resetToDefaults();
    const auto plain = [&](const char* id)
    {
        auto* parameter = p->getParameterTree().getParameter(id);
        return parameter->convertFrom0to1(parameter->getValue());
    };
    EXPECT_EQ(plain("reverb_type"), 3.0f) << "Plate";
    EXPECT_EQ(plain("reverb_mix"), 30.0f);
    EXPECT_EQ(plain("delay_mix"), 0.0f);
    EXPECT_EQ(plain("stereo_mode"), 0.0f);
    EXPECT_EQ(plain("out_trim"), 0.0f);
    const auto& history = p->getWorkspace().currentHistory();
    // The reset is itself an undo step, stored as a snapshot, so the user can go back to the
    // earlier settings.
    ASSERT_FALSE(history.undoSteps.empty());
    EXPECT_EQ(history.undoSteps.back().label, "Reset to default");
    EXPECT_EQ(history.undoSteps.back().kind, Workspace::storedSnapshot);
    // The cabinet document is a tree property and not a parameter, so the reset has to restore it
    // separately from the values above.
    EXPECT_EQ(p->getParameterTree().state.getProperty("cab_ir_from").toString(), guitarProduct.defaultCabinet());
}
