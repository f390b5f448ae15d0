/*
 * Drives a processor's cabinet choices from request to installed impulse and checks what the
 * state, the undo history and the running convolution show afterwards. Requests queue jobs on the
 * cabinet pool, so a test has to drain the pool and the message loop before it reads a result.
 * Three state properties, for the user key, the display name and the origin, say which cabinet is
 * chosen, and currentCabIr() says what was resolved from them. Timer and device updates are called
 * by hand, which puts every step in a fixed order. The restore tests depend on that order: a
 * request, then a state change, and only then the drain.
 */
#include "ProcessorTestSupport.h"
#include "cabinet/library/Cabinets.h"
#include "foundation/BuiltInIrs.h"
#include "processor/GuitarProduct.h"
#include "support/ImpulseFiles.h"
#include "support/MessagePump.h"
#include "support/Signals.h"

using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
const juce::Identifier kUser{"cab_ir_user"}, kName{"cab_ir_name"}, kFrom{"cab_ir_from"};

cabir::State catalogueCabinet(int index)
{
    const auto& builtIn = device::Cabinets::forProduct(device::Cabinets::kGuitar, {}).builtIn();
    // at() throws for an index past the list, and a negative index becomes a huge size_t and
    // throws too, so a wrong row ends the test instead of reading stray memory.
    return builtIn.at(static_cast<std::size_t>(index)).state;
}

void drainCabinetJobs(AmpProcessor& p)
{
    pumpMessagesUntil([&] { return p.cabinetPool().getNumJobs() == 0; }, 60000);
    // An empty pool only means the jobs have ended. Messages they posted at the end may still be
    // queued, so the loop is pumped once more before a caller looks at the state.
    pumpPendingMessages();
}

// Counts how often the live state's cabinet origin was written.
struct OriginWrites : juce::ValueTree::Listener
{
    // Keeps a reference because JUCE attaches listeners to one ValueTree object, and the
    // destructor must detach from that same object. Declare it after the processor so that it is
    // destroyed first.
    explicit OriginWrites(juce::ValueTree& s) : state(s) { state.addListener(this); }
    ~OriginWrites() override { state.removeListener(this); }
    // The comparison adds 1 or 0. JUCE reports a removed property here as well, but not a
    // setProperty that leaves the value unchanged, so the count is of real changes.
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& id) override { count += id == kFrom; }
    juce::ValueTree& state;
    int count = 0;
};

juce::MemoryBlock save(AmpProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation(blob);
    return blob;
}

// A state without the property gives an empty string, so a missing origin and an empty one compare
// equal.
juce::String origin(AmpProcessor& p)
{
    return p.getParameterTree().state.getProperty(kFrom).toString();
}

class CabinetRequests : public ProcessorTest
{
};
} // namespace

// Order of precedence for the key: a missing name wins over a user impulse, and a user impulse
// wins over the factory index. It needs no processor, hence the plain TEST.
TEST(CabIrSource, Keys)
{
    juce::MemoryBlock bytes(4, true);
    CabIrSource factory, user, missing, both;
    factory.factoryIndex = 3;
    user.bankBytes = &bytes;
    user.userKey = "00ff-4";
    missing.missingName = "11-red-giant.wav";
    both = user;
    both.missingName = "gone";
    EXPECT_EQ(CabIrSource{}.key(), "factory:29");
    EXPECT_EQ(factory.key(), "factory:3");
    EXPECT_EQ(user.key(), "user:00ff-4");
    EXPECT_EQ(missing.key(), "missing:11-red-giant.wav");
    EXPECT_EQ(both.key(), "missing:gone");
}

TEST_F(CabinetRequests, BuiltInReferencesAndFileOrigins)
{
    // Out of range indices take the nearest row.
    EXPECT_EQ(AmpProcessor::builtInIrFor(guitarProduct, -1).category, device::builtInIrs.front().category);
    EXPECT_EQ(AmpProcessor::builtInIrFor(guitarProduct, 40).category, device::builtInIrs.back().category);
    EXPECT_FALSE(AmpProcessor::reloadBuiltInIr(guitarProduct, 31));

    const auto folder = folders.userFolder().getChildFile("IRs");
    juce::ValueTree state("state");
    AmpProcessor::setCabIrProperties(state, folder.getChildFile("Cab").getChildFile("a b.wav"), folder, "k-1");
    // The display name drops folder and extension, while the origin keeps the path relative to the
    // folder, extension included, so that the file can be found again.
    EXPECT_EQ(state.getProperty(kName).toString(), "a b");
    EXPECT_EQ(state.getProperty(kFrom).toString(), "Cab/a b.wav");
    EXPECT_EQ(state.getProperty(kUser).toString(), "k-1");

    // An origin from someone else's state names a file of the folder or nothing.
    const struct
    {
        const char* from;
        bool inside;
    } origins[] = {{"Cab/a b.wav", true},      {"a.wav", true},
                   {"Cab\\a.wav", true},       {"../a.wav", false},
                   {"Cab/../../a.wav", false}, {"/etc/passwd", false},
                   {"~/a.wav", false},         {"C:/a.wav", false},
                   {"Cab//a.wav", false},      {"", false},
                   {"./a.wav", false}};
    // "Cab/../../a.wav" goes one level down and two up, so it ends outside. "./a.wav" and
    // "Cab//a.wav" would resolve inside the folder but must be refused as well, so comparing
    // resolved paths alone is not enough.
    for (const auto& o : origins)
    {
        const auto file = AmpProcessor::userIrFileFor(o.from, folder);
        EXPECT_EQ(file != juce::File(), o.inside) << o.from;
        if (o.inside)
            EXPECT_TRUE(file.isAChildOf(folder)) << o.from;
    }
}

// Three quick choices install only the last; the earlier jobs are skipped or dropped.
TEST_F(CabinetRequests, QuickFinalRequestsInstallOnlyTheLast)
{
    auto p = make(guitarProduct);
    // Attached after construction, so whatever make() writes to the origin is not counted.
    OriginWrites writes(p->getParameterTree().state);
    for (int i = 1; i <= 3; ++i)
        p->requestCabSynth(catalogueCabinet(i), false);
    drainCabinetJobs(*p);
    // One write proves that rows 1 and 2 never reached the state, even briefly; the final origin
    // alone would not show that.
    EXPECT_EQ(writes.count, 1);
    EXPECT_EQ(origin(*p), AmpProcessor::cabinetDocumentText(catalogueCabinet(3)));
    EXPECT_EQ(p->getParameterTree().state.getProperty(kName).toString(), juce::String(catalogueCabinet(3).box));
    EXPECT_NE(p->currentCabIr().bankBytes, nullptr);
}

// A live result plays without entering the state; a restore in between drops live and final results.
TEST_F(CabinetRequests, LiveResultsAndResultsAcrossARestore)
{
    auto p = make(guitarProduct);
    const auto before = origin(*p);
    p->requestCabSynth(catalogueCabinet(2), true);
    drainCabinetJobs(*p);
    EXPECT_TRUE(p->cabinetLivePlaying());
    EXPECT_EQ(origin(*p), before);

    // A restore puts the state's impulse back in place of the live result.
    const auto blob = save(*p);
    p->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    // Restoring the state does not stop the live result by itself. The switch back happens in
    // applyDeviceControls(), so both calls are needed, in this order.
    EXPECT_TRUE(p->cabinetLivePlaying());
    p->applyDeviceControls();
    EXPECT_FALSE(p->cabinetLivePlaying());

    p->requestCabSynth(catalogueCabinet(3), true);
    p->requestCabSynth(catalogueCabinet(4), false);
    // No messages are pumped between the two requests and this restore, so a result that arrives
    // through the message loop can only land after it.
    p->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    drainCabinetJobs(*p);
    EXPECT_FALSE(p->cabinetLivePlaying()) << "a live result across a restore is dropped";
    EXPECT_EQ(origin(*p), before) << "a final result across a restore is refused";
}

// The re-render of a restored cabinet document yields to a newer choice of the user, and when it
// lands it leaves a saved workspace saved.
TEST_F(CabinetRequests, DrawnOnceRespectsTheUsersChoiceAndKeepsTheWorkspaceClean)
{
    const auto cabinet = catalogueCabinet(5);
    const auto text = AmpProcessor::cabinetDocumentText(cabinet);
    auto p = make(guitarProduct);
    auto& state = p->getParameterTree().state;
    auto& w = p->getWorkspace();
    // Puts the state in the form of a restored document that still waits for its render: name and
    // origin are set, but there is no user key.
    const auto nameDocument = [&]
    {
        auto hold = w.hold();
        state.removeProperty(kUser, nullptr);
        state.setProperty(kName, juce::String(cabinet.box), nullptr);
        state.setProperty(kFrom, text, nullptr);
    };

    nameDocument();
    p->requestDrawnOnce(cabinet, text);
    const auto wav = monoWav(decayingNoise(960, 5, 0.5f), 48000, SampleFormat::pcm24);
    const auto key = p->irBank().add(juce::MemoryBlock(wav.data(), wav.size()));
    // The user's file replaces the document after the render was requested and before the drain.
    // When the render finishes, the state no longer names that document, and the result must not
    // overwrite the new key.
    AmpProcessor::setCabIrProperties(state, juce::File("/irs/mine.wav"), juce::File("/irs"), key);
    drainCabinetJobs(*p);
    EXPECT_EQ(state.getProperty(kUser).toString(), key) << "the user's file stays";

    nameDocument();
    // Lets the timer deal with the edits above before the clean mark is set; otherwise they could
    // be taken for changes made by the render.
    for (int i = 0; i < 30; ++i)
        p->timerCallback();
    w.markClean();
    const auto steps = w.currentHistory().undoSteps.size();
    p->requestDrawnOnce(cabinet, text);
    drainCabinetJobs(*p);
    EXPECT_NE(state.getProperty(kUser).toString(), key);
    EXPECT_NE(p->currentCabIr().bankBytes, nullptr) << "the rendered cabinet is in the bank and plays";
    EXPECT_EQ(origin(*p), text);
    // The timer runs again before the check, so a change it only notices later would still show as
    // a dirty workspace or an extra undo step.
    for (int i = 0; i < 30; ++i)
        p->timerCallback();
    EXPECT_TRUE(w.isClean());
    EXPECT_EQ(w.currentHistory().undoSteps.size(), steps);
}

TEST_F(CabinetRequests, BuiltInChoiceAndRestoredUserImpulse)
{
    auto p = make(guitarProduct);
    auto& state = p->getParameterTree().state;
    ASSERT_TRUE(state.hasProperty(kUser)) << "a fresh state names the default cabinet";
    const auto blob = save(*p);

    // A restored user impulse is not taken for a choice of a built-in one.
    auto q = make(guitarProduct);
    // Gives q a built-in choice that has already been applied. The restore may then move cab_ir,
    // and the next applyDeviceControls() must not read that move as the user picking a built-in
    // row, which would drop the restored names.
    setParameter(*q, "cab_ir", 3.0f);
    q->applyDeviceControls();
    q->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    q->applyDeviceControls();
    EXPECT_TRUE(q->getParameterTree().state.hasProperty(kUser));
    EXPECT_NE(q->currentCabIr().bankBytes, nullptr);

    // Choosing a built-in cabinet drops the names of the other one.
    setParameter(*p, "cab_ir", 4.0f);
    p->applyDeviceControls();
    for (const auto& id : {kUser, kName, kFrom})
        EXPECT_FALSE(state.hasProperty(id)) << id.toString();
    EXPECT_EQ(p->currentCabIr().factoryIndex, 4);
}

TEST_F(CabinetRequests, FilterSlopesAndShapingFollowTheParameters)
{
    auto p = make(guitarProduct);
    const int slopes[] = {6, 12, 18, 24, 48};
    for (int index = 0; index < 5; ++index)
    {
        setParameter(*p, "cab_hpf_slope", static_cast<float>(index));
        // The two filters run through the table in opposite directions: index 1 expects 12 for the
        // high-pass and 24 for the low-pass. Swapped parameters would pass only at index 2, where
        // both are 18.
        setParameter(*p, "cab_lpf_slope", static_cast<float>(4 - index));
        p->applyDeviceControls();
        EXPECT_EQ(p->cabinet().currentShaping().hpfSlope, slopes[index]);
        EXPECT_EQ(p->cabinet().currentShaping().lpfSlope, slopes[4 - index]);
    }
    setParameter(*p, "cab_hpf_on", 1.0f);
    setParameter(*p, "cab_hpf_hz", 150.0f);
    setParameter(*p, "cab_trim_on", 1.0f);
    setParameter(*p, "cab_trim", 0.25f);
    setParameter(*p, "cab_phase", 1.0f);
    p->applyDeviceControls();
    const auto s = p->cabinet().currentShaping();
    // cab_lpf_on is never set here, so lpfOn also shows that switching on the high-pass leaves the
    // low-pass off.
    EXPECT_TRUE(s.hpfOn && s.trimOn && s.invert && ! s.lpfOn);
    EXPECT_FLOAT_EQ(s.hpfHz, 150.0f);
    EXPECT_FLOAT_EQ(s.trim, 0.25f);
}

// An install whose set list carries one built-in impulse, the default row's. A choice of a row the
// list does not carry plays the default row's impulse when its file is there, and reports that
// file missing (the default cabinet playing) when it is not, until the file appears and the
// device list is refreshed.
TEST_F(CabinetRequests, ARowTheSetListLacksFallsBackToTheDefaultRow)
{
    const auto& defaultRow = device::builtInIrs[CabIrSource::kDefaultFactoryIndex];
    constexpr int kUncarried = 5;
    constexpr int kSpikeAt = 700;
    const struct
    {
        const char* projectId;
        bool filePresent;
    } cases[] = {{"OneRowGuitar", true}, {"OneRowMissing", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.projectId);
        // Each case has folders under its own project id, so the file written for one cannot
        // satisfy the other. They must exist before the processor is made and outlive it.
        TempProductFolders install(c.projectId);
        const auto factory = install.factoryFolder();
        factory.getChildFile("sets").createDirectory();
        ASSERT_TRUE(factory.getChildFile("sets")
                        .getChildFile(juce::String(c.projectId) + ".txt")
                        .replaceWithText("# this install\n" + device::relativePath(defaultRow) + "\n"));
        const auto writeDefaultRow = [&]
        {
            // The largest sample, at 700, identifies this file in the running impulse. The file
            // has the processor's rate of 48000, so the position holds; at 44100 resampling would
            // move it to about 762.
            std::vector<float> spike(2400, 0.0f);
            spike[0] = 0.3f;
            spike[kSpikeAt] = 0.9f;
            const auto wav = monoWav(spike, 48000, SampleFormat::pcm24);
            const auto file = factory.getChildFile(device::relativePath(defaultRow));
            file.getParentDirectory().createDirectory();
            return file.replaceWithData(wav.data(), wav.size());
        };
        if (c.filePresent)
            ASSERT_TRUE(writeDefaultRow());

        auto product = guitarProduct;
        product.projectId = c.projectId;
        auto p = make(product);
        prepareProcessor(*p, 48000.0, 512);
        // The drawn default must be rendered, handed over and installed before the choice below,
        // or a late arrival could replace the impulse under test.
        drainCabinetJobs(*p);
        p->timerCallback();
        ASSERT_TRUE(p->cabinet().waitUntilInstalled(10.0));
        // Compares magnitudes, so a negative peak counts too. Equal peaks give the first position,
        // and an empty impulse gives 0.
        const auto peakOf = [](const std::vector<float>& x)
        {
            return static_cast<int>(
                std::max_element(x.begin(), x.end(), [](float a, float b) { return std::abs(a) < std::abs(b); }) -
                x.begin());
        };
        ASSERT_NE(peakOf(p->cabinet().runningImpulse()), kSpikeAt) << "the drawn default cabinet plays first";

        setParameter(*p, "cab_ir", static_cast<float>(kUncarried));
        p->timerCallback();
        ASSERT_TRUE(p->cabinet().waitUntilInstalled(10.0));
        const auto source = p->currentCabIr();
        // The source keeps the chosen row 5 in both cases, although the sound comes from
        // elsewhere; the choice is not rewritten to the default row.
        EXPECT_EQ(source.factoryIndex, kUncarried);
        EXPECT_FALSE(p->getParameterTree().state.hasProperty(kUser));
        if (c.filePresent)
        {
            EXPECT_EQ(source.key(), juce::String("factory:5"));
            EXPECT_FALSE(p->cabIrMissing.load());
            EXPECT_EQ(peakOf(p->cabinet().runningImpulse()), kSpikeAt) << "the default row's impulse plays";
        }
        else
        {
            EXPECT_EQ(source.missingName, juce::String(defaultRow.file));
            EXPECT_EQ(source.key(), juce::String("missing:") + defaultRow.file);
            EXPECT_TRUE(p->cabIrMissing.load());

            ASSERT_TRUE(writeDefaultRow());
            p->refreshDeviceList();
            p->timerCallback();
            ASSERT_TRUE(p->cabinet().waitUntilInstalled(10.0));
            // A missing name takes precedence in key(), so "factory:5" also proves that the
            // refresh cleared it.
            EXPECT_EQ(p->currentCabIr().key(), juce::String("factory:5"));
            EXPECT_FALSE(p->cabIrMissing.load());
            EXPECT_EQ(peakOf(p->cabinet().runningImpulse()), kSpikeAt) << "the file that appeared plays";
        }
    }
}
