/*
 * Fills a devices folder with rig packs and loose captures whose model data is copied from a
 * folder of shared models. The smaller writer lays down two rigs and a loose capture; the larger
 * one runs it first, then adds two more rigs and a second loose capture. The rig descriptions
 * refer to captures and the picture by file name, so those names and the ones passed to writeBytes
 * have to change together.
 */
#include "support/AmpLibraryFixture.h"

#include "support/CaptureLibrary.h"
#include "support/RigPackWriter.h"

#include <juce_graphics/juce_graphics.h>

namespace selvaneamp::test
{
namespace
{
std::string model(const juce::File& folder, const char* name)
{
    // A file that cannot be read gives an empty string here, not an error.
    return folder.getChildFile(name).loadFileAsString().toStdString();
}

// A 64 x 40 picture with a bright band, so its place on a scope is easy to find.
std::string photoPng()
{
    juce::Image image(juce::Image::RGB, 64, 40, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xff203040u));
    g.setColour(juce::Colour(0xffe0c080u));
    g.fillRect(8, 12, 48, 16);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    // PNG data contains zero bytes, so the length is passed along; a string built from the pointer
    // alone would stop at the first one.
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

const char* const kCleanRig = R"({"format":"selvanerig","rig_id":"test-clean","name":"Test Amp Clean",
 "family_id":"Test Amp","modeled_by":"Lab Bench","picture":"photo.png","chain":[{"kind":"nam","slot":"amp",
 "gear":{"make":"Corvid","model":"Lead 50","year":1987,"serial_number":"A123","designed_in":"UK","made_in":"USA"},
 "circuit":"tube:3,ic:1","tone_type":"clean",
 "controls":[{"name":"Gain","role":"gain","values":["2","8"]}],
 "files":[{"file":"a.nam","settings":{"Gain":"2"}},{"file":"b.nam","settings":{"Gain":"8"}}],
 "tone":[{"name":"Bass","sweep":10,"reference":"5","sections":[{"type":"low_shelf","hz":120,"q":0.7,"range_db":[-9,9]}]},
         {"name":"Treble","sweep":10,"reference":"5","sections":[{"type":"high_shelf","hz":3200,"q":0.7,"range_db":[-8,8]}]}]}]})";

// Shares its family_id with the clean rig, which ties the two together as one amp. Without
// controls, its single file needs no settings.
const char* const kLeadRig = R"({"format":"selvanerig","rig_id":"test-lead","name":"Test Amp Lead",
 "family_id":"Test Amp","chain":[{"kind":"nam","slot":"amp","gear":{"make":"Corvid","model":"Lead 50"},"tone_type":"high",
 "files":[{"file":"a.nam"}]}]})";
} // namespace

bool writeAmpLibrary(const juce::File& devices, const juce::File& models)
{
    // Checked before the first write, so a false from here leaves the devices folder untouched.
    if (! models.isDirectory())
        return false;
    writeBytes(devices.getChildFile("Test Amp Clean/a.nam"), model(models, "wavenet.nam"));
    writeBytes(devices.getChildFile("Test Amp Clean/b.nam"), model(models, "wavenet_a1_standard.nam"));
    writeBytes(devices.getChildFile("Test Amp Clean/photo.png"), photoPng());
    writeBytes(devices.getChildFile("Test Amp Clean/rig.json"), kCleanRig);
    writeBytes(devices.getChildFile("Test Amp Lead/a.nam"), model(models, "lstm.nam"));
    writeBytes(devices.getChildFile("Test Amp Lead/rig.json"), kLeadRig);
    writeBytes(devices.getChildFile("loose.nam"), model(models, "wavenet_condition_dsp.nam"));
    return true;
}

bool writeFourRigLibrary(const juce::File& devices, const juce::File& models)
{
    // The smaller library is written before the two model files are looked for, so it stays in
    // place when that second check fails.
    if (! writeAmpLibrary(devices, models) || ! captureModelsPresent(models))
        return false;
    const auto folder = devices.getChildFile("Boost Rig");
    std::string files;
    for (const char* gain : {"0", "5", "10"})
        for (const char* boost : {"Off", "On"})
        {
            // Three gains times two boost positions give six files, g0Off.nam to g10On.nam. Gain 5
            // with boost on becomes g5On.nam, which holds the wavenet model.
            const std::string file = std::string("g") + gain + boost + ".nam";
            writeBytes(folder.getChildFile(file),
                       model(models, std::string(boost) == "On" ? "wavenet.nam" : "lstm.nam"));
            files += std::string(files.empty() ? "" : ",") + R"({"file":")" + file + R"(","settings":{"Gain":")" +
                     gain + R"(","Boost":")" + boost + R"("}})";
        }
    const std::string stage = R"({"kind":"nam","slot":"amp","gear":{"make":"Corvid","model":"Boost 30"},)"
                              R"("controls":[{"name":"Gain","role":"gain","values":["0","5","10"],"sweep":10},)"
                              R"({"name":"Boost","role":"boost","values":["Off","On"]}],"files":[)" +
                              files + "]}";
    writeBytes(folder.getChildFile("rig.json"), rigJson("test-boost", "Boost Rig", "", stage));
    writeCaptureRig(devices, models, "Channel Rig", "test-channel");
    // A capture that names no gear at all.
    const auto bare = juce::String(model(models, "lstm.nam"))
                          .replace("\"gear_make\": \"Darkglass Electronics\", ", "")
                          .replace("\"gear_model\": \"Microtubes 900 v2\", ", "");
    // The replaced text must match the model's metadata to the space, and takes its trailing comma
    // along so that the JSON stays valid.
    writeBytes(devices.getChildFile("bare.nam"), bare.toStdString());
    return true;
}
} // namespace selvaneamp::test
