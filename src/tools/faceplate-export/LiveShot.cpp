/*
 * Photographs the live editor while a recorded riff plays through its processor, then quits the
 * application. liveShotAfterOpening() waits, then creates a run object that lives as long as the
 * editor; its worker loads the riff, sets the panel up from environment variables and hands the
 * processor to a thread of its own. After a settling time shoot() renders the editor and writes
 * the images. The file done.txt is written last, and a folder that already has one takes no new
 * shot.
 */
#include "foundation/Preferences.h"
#include "panel/amp/CapturedBlockPanel.h"
#include "panel/shell/AmpEditor.h"
#include "panel/shell/EditorHooks.h"
#include "panel/shell/Theme.h"
#include "processor/AmpProcessor.h"
#include "tools/faceplate-export/WebFaceplate.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace selvaneamp
{
namespace
{
constexpr int kRiffBlock = 256;
constexpr int kSettleMs = 9000;
constexpr int kStopTimeoutMs = 2000;
// Added to the shot's height for the framed image, which leaves 98 pixels above and below.
constexpr int kFrameExtra = 196;
constexpr float kDefaultScale = 2.0f, kLowestScale = 1.0f, kHighestScale = 8.0f;
// Ten minutes at 48 kHz: a riff longer than that is cut there.
constexpr juce::int64 kLongestRiff = 48000 * 600;
constexpr const char* kDone = "done.txt";

// An unset variable gives an empty string, which the callers treat as not asked for.
juce::String variable(const char* name)
{
    return juce::SystemStats::getEnvironmentVariable(name, {});
}

// Owns the live shot's worker and ends it with the editor, so the riff never outlives the processor.
class LiveShotRun : private juce::ComponentListener
{
public:
    // Created with new and held by no one: listening to the editor is what gets this object
    // deleted.
    LiveShotRun(AmpEditor& shotEditor, const juce::File& folder) : editor(&shotEditor), worker(shotEditor, folder)
    {
        shotEditor.addComponentListener(this);
    }
    // On the usual path the editor is already null here, because componentBeingDeleted() has
    // detached from it.
    ~LiveShotRun() override
    {
        if (editor != nullptr)
            editor->removeComponentListener(this);
    }

    WebFaceplate& getWorker() { return worker; }

private:
    // Detaches and clears the pointer first, so the destructor leaves the dying editor alone.
    // Deleting this object takes the worker and its riff thread along, and has to be the last step
    // because no member may be used afterwards.
    void componentBeingDeleted(juce::Component&) override
    {
        editor->removeComponentListener(this);
        editor = nullptr;
        delete this;
    }

    AmpEditor* editor;
    WebFaceplate worker;
};
} // namespace

// Empty text gives 2, "0.5" is raised to 1 and "12" is lowered to 8. Text that isn't a number
// reads as 0 and so also gives 1.
float WebFaceplate::shotScale(const juce::String& text)
{
    return juce::jlimit(kLowestScale, kHighestScale, text.isEmpty() ? kDefaultScale : text.getFloatValue());
}

// Loops a mono riff through the processor at real-time pace, in place of the audio device. The
// riff needs at least one sample, since the position is taken modulo its length; playAndShoot()
// turns empty files away beforehand.
class WebFaceplate::RiffPlayer : public juce::Thread
{
public:
    RiffPlayer(juce::AudioProcessor& p, juce::AudioBuffer<float> samples, double sampleRate)
        : juce::Thread("live still riff"), processor(p), riff(std::move(samples)), rate(sampleRate)
    {
    }
    ~RiffPlayer() override { stopThread(kStopTimeoutMs); }

    void run() override
    {
        // processBlock() takes its input from and leaves its output in the same buffer, so that
        // has to be wide enough for the larger of the two.
        const int channels = std::max({processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels(), 1});
        juce::AudioBuffer<float> buffer(channels, kRiffBlock);
        juce::MidiBuffer midi;
        const int inputs = processor.getTotalNumInputChannels();
        const auto* source = riff.getReadPointer(0);
        const int length = riff.getNumSamples();
        int position = 0;
        double target = juce::Time::getMillisecondCounterHiRes();
        while (! threadShouldExit())
        {
            // Removes the output of the previous block, which would otherwise remain in channels
            // that get no input.
            buffer.clear();
            for (int i = 0; i < kRiffBlock; ++i)
            {
                const float sample = source[position];
                // Wraps on each sample, so the riff's length need not be a multiple of 256.
                position = (position + 1) % length;
                for (int c = 0; c < inputs; ++c)
                    buffer.setSample(c, i, sample);
            }
            {
                // Keeps the block apart from code that takes the same lock to change the
                // processor. It is released before the wait below, so others aren't held up while
                // this thread sleeps.
                const juce::ScopedLock lock(processor.getCallbackLock());
                processor.processBlock(buffer, midi);
            }
            ++blocks;
            // The deadline advances by a block's length, about 5.33 ms at 48 kHz, rather than from
            // the present time. Oversleeping therefore doesn't add up: late blocks follow each
            // other without a wait until they have caught up.
            target += kRiffBlock * 1000.0 / rate;
            // Sleeping a millisecond at a time lets a stop request through quickly.
            while (! threadShouldExit() && target - juce::Time::getMillisecondCounterHiRes() > 1.0)
                juce::Thread::sleep(1);
        }
    }

    // Raised by the riff thread after each block; atomic, so another thread may read it meanwhile.
    std::atomic<int> blocks{0};

private:
    juce::AudioProcessor& processor;
    juce::AudioBuffer<float> riff;
    double rate;
};

// Here, where the riff player is a whole type.
WebFaceplate::WebFaceplate(AmpEditor& e, const juce::File& f)
    : editor(e), processor(*dynamic_cast<AmpProcessor*>(e.getAudioProcessor())), folder(f), output(f)
{
}

WebFaceplate::~WebFaceplate() = default;

void WebFaceplate::liveShotAfterOpening(AmpEditor& editor, const juce::File& folder, const juce::File& riff)
{
    // The editor may be closed during the delay, and then no shot is started.
    juce::Component::SafePointer<AmpEditor> safe(&editor);
    juce::Timer::callAfterDelay(kDelayMs,
                                [safe, folder, riff]
                                {
                                    if (auto* e = safe.getComponent())
                                        (new LiveShotRun(*e, folder))->getWorker().playAndShoot(riff);
                                });
}

void WebFaceplate::playAndShoot(const juce::File& riffFile)
{
    // This refusal goes to the log, because the folder either can't be written to or already holds
    // the done.txt of an earlier shot.
    if (! output.isUsable() || output.exists(kDone))
    {
        juce::Logger::writeToLog("Live shot: " + folder.getFullPathName() + " cannot take a new shot");
        juce::JUCEApplicationBase::quit();
        return;
    }
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(riffFile.existsAsFile() ? formats.createReaderFor(riffFile)
                                                                            : nullptr);
    if (reader == nullptr || reader->lengthInSamples <= 0)
    {
        // The failure is written to done.txt, so this run also ends with that file.
        output.writeText(kDone, "no riff: " + riffFile.getFullPathName() + "\r\n");
        juce::JUCEApplicationBase::quit();
        return;
    }
    // The limit is applied before the cast, so a long file's 64-bit length can't overflow the int;
    // at most 28,800,000 samples remain.
    const int length = static_cast<int>(std::min(reader->lengthInSamples, kLongestRiff));
    juce::AudioBuffer<float> riff(1, length);
    // Only the reader's left channel is taken; RiffPlayer copies it to every input.
    reader->read(&riff, 0, length, 0, true, false);
    const double riffRate = reader->sampleRate;
    reader = nullptr;
    freeze();

    // The width is given before scaling: 1000 at an editor scale of 1.5 sets 1004 x 1.5 = 1506.
    // Unset or non-numeric text reads as 0 and keeps the present width.
    if (const int width = variable("SELVANEAMP_LIVE_SHOT_WIDTH").getIntValue(); width > 0)
        editor.setSize(juce::roundToInt(static_cast<float>(width + 4) * editor.getScale()), editor.getHeight());

    setUpShot();

    // Only one thread may play the processor: the device's player lets it go before it is prepared again.
    if (auto* stop = editorHooks().stopDevicePlayer)
        stop();
    // Prepared with the riff's own rate and the player's block size, before the thread that uses
    // them starts.
    processor.setRateAndBufferSizeDetails(riffRate, kRiffBlock);
    processor.prepareToPlay(riffRate, kRiffBlock);

    riffPlayer = std::make_unique<RiffPlayer>(processor, std::move(riff), riffRate);
    riffPlayer->startThread(juce::Thread::Priority::highest);
    // Guards this object too: the run object deletes the worker along with the editor, so a live
    // editor means a live worker.
    juce::Component::SafePointer<AmpEditor> safe(&editor);
    juce::Timer::callAfterDelay(kSettleMs,
                                [safe, this]
                                {
                                    if (safe != nullptr)
                                        shoot();
                                });
}

void WebFaceplate::setUpShot()
{
    // An unknown name doesn't stop the shot: a note is left in the folder and the channel already
    // selected plays.
    if (const auto pack = variable("SELVANEAMP_LIVE_SHOT_PACK").trim(); ! selectChannel(pack))
        output.writeText("no-pack.txt", "no channel named " + pack + "; played what was up\r\n");

    auto& panel = editor.getFaceplate().ampPanel();
    panel.setGlyphsShown(variable("SELVANEAMP_LIVE_SHOT_GLYPHS") == "1");
    if (variable("SELVANEAMP_LIVE_SHOT_OPEN") == "1" && panel.onOpen)
        panel.onOpen();
    const auto picture = variable("SELVANEAMP_LIVE_SHOT_PICTURE").trim();
    // A name that matches no page leaves the present picture up.
    for (int page = 0; page < CapturedBlockPanel::kPictureCount; ++page)
        if (picture.equalsIgnoreCase(CapturedBlockPanel::pageNames[page]))
            panel.setViz(page);

    setReal("preamp_gain", 6.0f);
    const float tones[] = {0.78f, 0.28f, 0.74f};
    const auto records = panel.toneRecords();
    // Ends with the shorter list, so a panel with two tone controls gets 0.78 and 0.28 only.
    for (std::size_t i = 0; i < records.size() && i < std::size(tones); ++i)
        setNormalised(records[i].paramId, tones[i]);
    setReal("delay_mix", 22.0f);
    const auto& product = processor.getProduct();
    auto* tree = &processor.getParameterTree();
    // The parameter is looked up first, since a product may not have it in its tree.
    if (variable("SELVANEAMP_LIVE_SHOT_COMP") == "1" && (product.isBass() || product.hasComp) &&
        tree->getParameter("comp_present") != nullptr)
        setReal("comp_present", 1.0f);
    if (variable("SELVANEAMP_LIVE_SHOT_DRIVE") == "1" && ! product.isBass() && product.hasDrive &&
        tree->getParameter("drive_present") != nullptr)
        setReal("drive_present", 1.0f);

    panel.setBodyOverlay(true);
    prefs::showSpectra(product).store(true);
    editor.updateSizeLimits();
    // Called directly because the size may not have changed, in which case nothing else would
    // trigger a new layout.
    editor.resized();
}

// A full name such as "Lead Crunch" picks that very channel, while "Lead" alone picks the one the
// group would open. The loop runs on after a match, so an exact match found later replaces a group
// match, but not the other way round. With an empty name, Crunch in the current group is chosen if
// there is one, and the result is true either way.
bool WebFaceplate::selectChannel(const juce::String& name)
{
    auto& panel = editor.getFaceplate().ampPanel();
    int found = -1;
    if (name.isNotEmpty())
    {
        for (const int device : panel.deviceTree().packOrder())
        {
            const auto* group = panel.channelGroupOf(device);
            if (group == nullptr)
                continue;
            if (group->name + " " + group->labels[group->packs.indexOf(device)] == name)
                found = device;
            else if (group->name == name && found < 0)
                found = panel.channelToOpen(*group);
        }
    }
    else if (const auto* group = panel.channelGroupOf(panel.selectedDeviceIndex()))
    {
        for (int i = 0; i < group->packs.size(); ++i)
            if (group->labels[i].equalsIgnoreCase("Crunch"))
                found = group->packs[i];
    }
    if (found >= 0)
        panel.switchChannel(found);
    return found >= 0 || name.isEmpty();
}

// The editor is rendered while the riff still plays, so the picture shows it at work.
void WebFaceplate::shoot()
{
    const auto shot = renderEditor(shotScale(variable("SELVANEAMP_LIVE_SHOT_SCALE")));
    output.writeImage("live.png", shot);
    const int h = shot.getHeight() + kFrameExtra;
    // A shot 1000 high gives a frame 1196 high and 2126 wide, with the shot centred. A shot wider
    // than the frame would be cut equally at both sides.
    const int w = juce::roundToInt(static_cast<double>(h) * 16.0 / 9.0);
    juce::Image framed(juce::Image::RGB, w, h, true);
    {
        juce::Graphics g(framed);
        g.fillAll(palette::ground);
        g.drawImageAt(shot, (w - shot.getWidth()) / 2, (h - shot.getHeight()) / 2);
    }
    output.writeImage("live-16x9.png", framed);
    // Destroying the player stops its thread, waiting up to two seconds, before the application is
    // asked to quit and the processor can go away.
    riffPlayer = nullptr;
    output.writeText(kDone, "done\r\n");
    juce::JUCEApplicationBase::quit();
}
} // namespace selvaneamp
