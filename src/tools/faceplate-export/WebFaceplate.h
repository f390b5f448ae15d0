#pragma once

#include "tools/faceplate-export/ExportFiles.h"

#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <map>
#include <memory>
#include <vector>

namespace selvaneamp
{
class AmpEditor;
class AmpProcessor;
class Knob;
class VolumeColumn;

// Developer export of the faceplate for a web page (a cabin picture, sprites of every widget state
// and places.json), and the live shot of the editor while a riff plays. One object per run, on the
// message thread; both are honoured only in the standalone program.
class WebFaceplate
{
public:
    static constexpr int kDelayMs = 3000;

    // Three seconds after the editor opened, if it is still open: exports into folder.
    static void exportAfterOpening(AmpEditor& editor, const juce::File& folder);
    // Three seconds after the editor opened: plays riff through the processor, shoots and quits.
    static void liveShotAfterOpening(AmpEditor& editor, const juce::File& folder, const juce::File& riff);

    WebFaceplate(AmpEditor& editor, const juce::File& folder);
    ~WebFaceplate();

    // The whole export; false when the folder could not take it.
    bool exportAll();
    // Plays the riff in real time, shoots after the pictures settled, then quits the program.
    void playAndShoot(const juce::File& riff);

    // Puts processor and editor into the fixed export state, remembering everything for restore.
    void freeze();
    void restore();

    // SELVANEAMP_LIVE_SHOT_SCALE as a number, 2 when empty, within 1..8.
    static float shotScale(const juce::String& text);

    // Letters and digits kept, every run of anything else one "-", none at the ends.
    static juce::String slug(const juce::String& text);

    // Parameter setters that remember the first value they replace; unknown ids are ignored.
    void setNormalised(const juce::String& id, float value);
    void setReal(const juce::String& id, float value);
    void setChoiceText(const juce::String& id, const juce::String& text);
    float realValue(const juce::String& id) const;
    float normalisedValue(const juce::String& id) const;
    juce::String parameterText(const juce::String& id) const;

    // The editor at a scale, stage sized whatever the window's size.
    juce::Image renderEditor(float scale);
    // Saves "sprites/<name>" from a component (its local bounds when area is empty); returns the path.
    juce::var componentSprite(juce::Component& component, const juce::String& name, juce::Rectangle<float> area = {});
    juce::var saveSprite(const juce::Image& image, const juce::String& name);
    // A widget's bounds in stage units, through its parents up to the editor.
    juce::Rectangle<float> stageBounds(const juce::Component& widget) const;
    static juce::var box(juce::Rectangle<float> area);
    static juce::Rectangle<float> snapped(juce::Rectangle<float> area);
    // Smallest rectangle of the pixels whose alpha is above 128, all 0 when there is none.
    static juce::Rectangle<int> opaqueBox(const juce::Image& image);

    juce::var knobRecord(Knob* knob, const juce::String& id, const juce::String& base);
    juce::var toggleRecord(juce::Component* widget, const juce::String& id, const juce::String& colourWord);
    juce::var switchRecord(juce::Component* widget, const juce::String& id, const juce::String& base,
                           const std::vector<int>& values);
    juce::var columnRecord(VolumeColumn& column, const juce::String& base);

    juce::var placeRecord(juce::Component* widget, const juce::String& id);
    // Sprites of a picture with the parameter at each real value, keyed by the given key (its text when empty).
    juce::var picturesBy(juce::Component& picture, const juce::String& id,
                         const std::vector<std::pair<float, juce::String>>& values, const juce::String& base);
    std::vector<int> wholeValues(const juce::String& id) const;
    juce::var ampRecord();
    juce::var cabRecord();
    // The factory impulse responses 21 to 30 that the product has.
    std::vector<int> catalogueIrs() const;
    juce::var delayRecord();
    juce::var reverbRecord();
    juce::var placesRecord();
    juce::var referencesRecord();
    // Renders a poster per channel of the selected device's group and keeps what the device and
    // lineup records tell of them; an empty array without a group.
    juce::var postersRecord();
    juce::var deviceRecord() const;
    juce::var lineupRecord();
    // The live shot's pack, glyph, open and picture switches, tones and mixes (before the riff plays).
    void setUpShot();

    const ExportFiles& files() const { return output; }
    AmpProcessor& getProcessor() { return processor; }

private:
    class RiffPlayer;

    Knob* knobFor(const juce::String& id) const;
    void hideForCabin(std::vector<juce::Component*>& hiddenNow);
    void addPatch(const char* name, juce::Component* widget);
    void addPatch(const char* name, juce::Rectangle<float> area);
    void shoot();
    // Switches to the channel a live-shot pack value names ("<group> <channel>", or a group for the
    // channel it opens on; the group's last Crunch when empty); false when a name found nothing.
    bool selectChannel(const juce::String& name);
    // Lets the channel lever's handle reach its detent, so a picture shows it settled.
    void settleChannelLever();

    // One channel of the selected device's group, as the posters found it.
    struct Channel
    {
        juce::String pack, key, name;
        int tone = 0;
        std::vector<float> tones;
    };
    juce::String groupName;
    bool hasGroup = false;
    std::vector<Channel> channels;

    AmpEditor& editor;
    AmpProcessor& processor;
    juce::File folder;
    ExportFiles output;
    std::map<juce::String, float> saved;
    std::vector<std::function<void()>> restorers;
    std::vector<juce::Component*> hidden;
    juce::DynamicObject::Ptr sprites{new juce::DynamicObject()};
    juce::Array<juce::var> posterPatches;
    juce::ValueTree channelMemory;
    std::unique_ptr<RiffPlayer> riffPlayer;
};
} // namespace selvaneamp
