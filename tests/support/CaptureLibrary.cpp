/*
 * Builds a rig pack from two model files and a rig.json put together from string pieces: the
 * controls with their file list, then the tone switches, then the wrapper from rigJson. The writer
 * does not check its sources, so captureModelsPresent is to be asked beforehand.
 */
#include "support/CaptureLibrary.h"

#include "support/RigPackWriter.h"

namespace selvaneamp::test
{
namespace
{
std::string toneCurves(const juce::StringArray& presence)
{
    std::string positions;
    // Position i gets a 2 kHz bell of 2 * i dB: Low 0, Mid 2 and High 4 with the default names.
    // The first is thus flat, which suits its use as the reference below.
    for (int i = 0; i < presence.size(); ++i)
        positions += std::string(i > 0 ? "," : "") + R"({"value":")" + presence[i].toStdString() +
                     R"(","sections":[{"type":"bell","hz":2000,"q":1,"gain_db":)" + std::to_string(2 * i) + "}]}";
    return R"("tone":[{"name":"Bright","reference":"Off","positions":[{"value":"Off","sections":[]},)"
           R"({"value":"On","sections":[{"type":"high_shelf","hz":3000,"q":0.7,"gain_db":6}]}]},)"
           R"({"name":"Presence","reference":")" +
           presence[0].toStdString() + R"(","positions":[)" + positions + "]}]";
}
} // namespace

bool captureModelsPresent(const juce::File& models)
{
    return models.getChildFile("lstm.nam").existsAsFile() && models.getChildFile("wavenet.nam").existsAsFile();
}

void writeCaptureRig(const juce::File& devices, const juce::File& models, const juce::String& name,
                     const juce::String& rigId, bool withGain, const juce::StringArray& presence)
{
    const auto folder = devices.getChildFile(name);
    writeBytes(folder.getChildFile("a.nam"), models.getChildFile("lstm.nam").loadFileAsString().toStdString());
    writeBytes(folder.getChildFile("b.nam"), models.getChildFile("wavenet.nam").loadFileAsString().toStdString());
    // Both variants name the same two files and differ only in the control that picks between
    // them. The file list ends in a comma because the tone list follows it in the stage object.
    const std::string controls =
        withGain ? R"("controls":[{"name":"Gain","role":"gain","values":["2","8"],"sweep":10}],)"
                   R"("files":[{"file":"a.nam","settings":{"Gain":"2"}},{"file":"b.nam","settings":{"Gain":"8"}}],)"
                 : R"("controls":[{"name":"Channel","role":"channel","values":["Clean","Lead"]}],)"
                   R"("files":[{"file":"a.nam","settings":{"Channel":"Clean"}},)"
                   R"({"file":"b.nam","settings":{"Channel":"Lead"}}],)";
    const std::string stage = R"({"kind":"nam","slot":"amp",)" + controls + toneCurves(presence) + "}";
    writeBytes(folder.getChildFile("rig.json"), rigJson(rigId.toStdString(), name.toStdString(), "", stage));
}
} // namespace selvaneamp::test
