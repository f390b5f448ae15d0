/*
 * Checks which device a new processor starts with and where its controls stand. The first test
 * feeds hand-built packs to the function that turns a pack into control positions. The library
 * test writes pack folders to disk, scans them, and checks the device index and positions chosen
 * with and without an override. The processor's parameter layout must then agree with that choice,
 * so the packs have to be on disk before the processor is made. The last test pins the spelling of
 * parameter ids.
 */
#include "processor/DeviceDefaults.h"

#include "ProcessorTestSupport.h"
#include "processor/GuitarProduct.h"
#include "support/RigFixture.h"
#include "support/RigPackWriter.h"

using namespace selvaneamp;
using device::RigControl;

namespace
{
// The name is the same for every control, so only role and values tell them apart in these tests.
RigControl control(RigControl::Role role, std::vector<std::string> values, int sweep = 0)
{
    return selvaneamp::test::rigControl("c", role, std::move(values), sweep);
}

// A sweep above zero makes a continuous control whose values are numbers on that scale; with sweep
// 0 the control steps through the listed positions.
device::ToneCurve curve(int sweep, std::string reference, std::string defaultValue, std::vector<std::string> values)
{
    device::ToneCurve c;
    c.sweep = sweep;
    c.reference = std::move(reference);
    c.defaultValue = std::move(defaultValue);
    for (auto& v : values)
        c.positions.push_back(device::TonePosition{std::move(v)});
    return c;
}

// The nam stage comes second on purpose: its controls must be found by the stage's kind, not by
// taking the first stage.
device::DeviceLibrary::Pack packWith(std::vector<device::ToneCurve> tone, std::vector<RigControl> controls)
{
    device::DeviceLibrary::Pack pack;
    device::RigStage ir;
    ir.kind = device::RigStage::ir;
    device::RigStage nam;
    nam.kind = device::RigStage::nam;
    nam.tone = std::move(tone);
    nam.models.controls = std::move(controls);
    pack.rig.chain = {ir, nam};
    return pack;
}

// A rig pack folder whose nam stage carries the given tone text (JSON list items).
void writePack(const juce::File& devices, const std::string& folder, const std::string& rigId, const std::string& tone)
{
    // Only rig.json is written, not the a.nam it names, so the library test relies on the scan
    // listing a pack without its model file.
    test::writeBytes(
        devices.getChildFile(folder).getChildFile("rig.json"),
        test::rigJson(rigId, folder, "", R"({"kind":"nam","files":[{"file":"a.nam"}],"tone":[)" + tone + "]}"));
}
} // namespace

TEST(DeviceDefaults, ControlPositionsOfAPack)
{
    const struct
    {
        const char* what;
        device::ToneCurve tone;
        // A sweep gives value / sweep, held to at most 1: 7 of 10 is 0.7 and 12 of 10 is 1. An
        // empty default falls back to the reference, so 3 gives 0.3. A stepped control gives index
        // / (count - 1): c in a, b, c is 2 / 2 = 1, and the last b of five is 2 / 4 = 0.5, where
        // the first would give 0. A single position gives 0, where that division would be by zero.
        float expected;
    } toneCases[] = {
        {"continuous 7 of 10", curve(10, "5", "7", {}), 0.7f},
        {"continuous beyond the sweep", curve(10, "5", "12", {}), 1.0f},
        {"continuous from the reference", curve(10, "3", "", {}), 0.3f},
        {"signed default", curve(10, "5", "-3", {}), 0.5f},
        {"spelled-out default", curve(10, "5", "seven", {}), 0.5f},
        {"third of three positions", curve(0, "a", "c", {"a", "b", "c"}), 1.0f},
        {"last match wins", curve(0, "", "b", {"b", "a", "b", "c", "d"}), 0.5f},
        {"one matching position", curve(0, "only", "", {"only"}), 0.0f},
        {"no match", curve(0, "x", "", {"a", "b"}), 0.5f},
    };
    for (const auto& c : toneCases)
    {
        const auto got = params::defaultControlPositions(packWith({c.tone}, {}));
        EXPECT_FLOAT_EQ(got.positions[0], c.expected) << c.what;
        // The pack has one curve, so the second position must keep its start value of 0.5.
        EXPECT_FLOAT_EQ(got.positions[1], 0.5f) << c.what;
    }

    // Only six tone controls get defaults.
    std::vector<device::ToneCurve> seven(7, curve(0, "b", "", {"a", "b"}));
    // One curve more than there are positions to fill. Each stands at the second of two values, 1
    // / 1 = 1, which differs from the 0.5 start value.
    const auto sixOf = params::defaultControlPositions(packWith(seven, {}));
    for (float p : sixOf.positions)
        EXPECT_EQ(p, 1.0f);

    // Gain switches and one-value controls are no selectors; only the first two count.
    const auto switches = params::defaultControlPositions(
        packWith({}, {control(RigControl::gain, {"1", "2", "3"}), control(RigControl::channel, {"single"}),
                      control(RigControl::boost, {"on", "off"}), control(RigControl::channel, {"clean", "lead"}),
                      control(RigControl::boost, {"on", "off"})}));
    // The first selector is the on/off boost, at 1, the index of off. The second is the clean/lead
    // channel, at 0, the index of clean. The last boost would be a third and is left out.
    EXPECT_EQ(switches.selectors[0], 1);
    EXPECT_EQ(switches.selectors[1], 0);

    // A pack without a nam stage keeps the start values.
    device::DeviceLibrary::Pack bare;
    const auto none = params::defaultControlPositions(bare);
    EXPECT_EQ(none.positions, (params::ControlDefaults{}).positions);
    EXPECT_EQ(none.selectors, (params::ControlDefaults{}).selectors);
}

class DeviceDefaultsLibrary : public test::ProcessorTest
{
};

TEST_F(DeviceDefaultsLibrary, DefaultDeviceFromTheScannedLibrary)
{
    {
        // Asked before any pack is written: with nothing to scan, the index is 0 and the positions
        // keep their start values.
        const auto empty = params::deviceDefaults("SelvaneAmp", params::kDefaultDeviceName, nullptr, false);
        EXPECT_EQ(empty.deviceIndex, 0);
        EXPECT_EQ(empty.positions, (params::ControlDefaults{}).positions);
    }

    const auto devices = folders.devicesFolder();
    // The two tones differ so that a position tells its pack: this one has a default and gives
    // 0.7, the other has only a reference and gives 0.2.
    const std::string sweep7 = R"({"name":"Bass","sweep":10,"reference":"5","default":"7",
        "sections":[{"type":"low_shelf","hz":100,"q":0.7,"range_db":[-12,12]}]})";
    const std::string sweep2 = R"({"name":"Bass","sweep":10,"reference":"2",
        "sections":[{"type":"low_shelf","hz":100,"q":0.7,"range_db":[-12,12]}]})";
    writePack(devices, "A First Amp", "first", sweep2);
    writePack(devices, params::kDefaultDeviceName, "default", sweep7);
    writePack(devices, "Z Override Amp", "override", sweep2);

    const auto packs = device::DeviceLibrary::scan("SelvaneAmp", device::DeviceLibrary::none, true);
    // The expected indices are looked up in a scan made here, so the test does not fix the
    // library's sort order itself.
    int defaultAt = -1, overrideAt = -1;
    for (int i = 0; i < packs.size(); ++i)
    {
        if (packs[i].shownName() == params::kDefaultDeviceName)
            defaultAt = i;
        if (packs[i].rigId == "override")
            overrideAt = i;
    }
    ASSERT_GE(defaultAt, 1); // not first: the index must come from the name
    ASSERT_GE(overrideAt, 0);

    const struct
    {
        const char* what;
        // The override is matched against the rig id, while the default device is matched by its
        // shown name.
        const char* override;
        bool bass;
        int index;
        float position;
    } cases[] = {
        {"guitar, by name", nullptr, false, defaultAt, 0.7f},
        {"guitar with an override keeps the default device's positions", "override", false, overrideAt, 0.7f},
        {"bass with an override takes the override's positions", "override", true, overrideAt, 0.2f},
        {"an override that matches nothing", "nothing", true, defaultAt, 0.7f},
    };
    for (const auto& c : cases)
    {
        const auto got = params::deviceDefaults("SelvaneAmp", params::kDefaultDeviceName, c.override, c.bass);
        EXPECT_EQ(got.deviceIndex, c.index) << c.what;
        EXPECT_FLOAT_EQ(got.positions[0], c.position) << c.what;
    }

    // The layout takes the same defaults.
    auto processor = make(guitarProduct);
    // A parameter reports its default normalised to 0 to 1, so the device index is converted by
    // the same parameter before comparing.
    EXPECT_EQ(
        processor->getParameterTree().getParameter("preamp_device")->getDefaultValue(),
        processor->getParameterTree().getParameter("preamp_device")->convertTo0to1(static_cast<float>(defaultAt)));
}

TEST(DeviceDefaults, IdBuilders)
{
    // Callers count from zero and the ids from one, so index 5 is the sixth control. Parameters
    // are found by these ids, so a changed spelling would break the lookup.
    EXPECT_EQ(params::preampMeasId(0), "preamp_meas1");
    EXPECT_EQ(params::preampMeasId(5), "preamp_meas6");
    EXPECT_EQ(params::preampEqId("lo_db"), "preamp_eq_lo_db");
    EXPECT_EQ(params::preampEqHpfSlopeId(), "preamp_eq_hpf_slope");
    EXPECT_EQ(params::preampEqBandHzId(0), "preamp_eq_b1_hz");
    EXPECT_EQ(params::preampEqBandHzId(2), "preamp_eq_b3_hz");
}
