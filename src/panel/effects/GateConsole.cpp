/*
 * Sets a noise gate from a pop-up menu or from a listening run, and draws that run. A menu pick
 * reaches handleResult, which writes parameters or starts the learner; the learner samples the
 * input level on a timer, writes the threshold and reports an outcome, which the console turns
 * into text. The overlay reads the sample vector through a pointer on its own timer. JUCE runs
 * both timers on the message thread, so the vector needs no lock, and the input level is atomic.
 */
#include "panel/effects/GateConsole.h"

#include "panel/shell/Theme.h"
#include "panel/widgets/MenuHelpers.h"

#include <cmath>

namespace selvaneamp
{
namespace
{
// Compared with normalised values, where the full range of a parameter is 1.
constexpr float kTolerance = 1e-6f;

// These attachments serve for writing, so the callback ignores changes. A missing parameter gives
// null, which callers test before use.
std::unique_ptr<FrameAttachment> silentAttachment(juce::RangedAudioParameter* p)
{
    if (p == nullptr)
        return nullptr;
    return std::make_unique<FrameAttachment>(*p, [](float) {});
}

// Gives the value in the parameter's own units, not the normalised 0 to 1.
float plainOf(const juce::RangedAudioParameter* p, float fallback)
{
    return p != nullptr ? p->convertFrom0to1(p->getValue()) : fallback;
}
} // namespace

// Members are initialised in the order of their declaration, so the two parameter pointers are set
// before the attachments are made from them.
GateLearner::GateLearner(juce::AudioProcessorValueTreeState& state, const std::atomic<float>& inputLevel)
    : level(inputLevel), gateOn(state.getParameter("gate_on")), gateThreshold(state.getParameter("gate_threshold")),
      onAttachment(silentAttachment(gateOn)), thresholdAttachment(silentAttachment(gateThreshold))
{
    samples.reserve(kTicks);
}

GateLearner::~GateLearner()
{
    stopTimer();
}

// A call during a run starts it over from the first tick, with no onDone for the run it replaces.
void GateLearner::start()
{
    learning = true;
    ticks = 0;
    noisePeak = -120.0f;
    samples.clear();
    samples.reserve(kTicks);
    // These normalised values are what each tick compares against to notice that someone else
    // moved the gate.
    startOn = gateOn != nullptr ? gateOn->getValue() : 0.0f;
    startThreshold = gateThreshold != nullptr ? gateThreshold->getValue() : 0.0f;
    startTimerHz(kTimerHz);
    if (onStart)
        onStart();
}

float GateLearner::liveThreshold() const
{
    // The peak stays at -120 until the first tick that counts, so there is no threshold to show
    // before then. Afterwards a peak of -62 gives -56, and a peak of -90 gives -84, which is
    // raised to -80.
    if (! learning || noisePeak <= -119.0f)
        return -999.0f;
    return juce::jlimit(kLowestDb, kHighestDb, noisePeak + kMarginDb);
}

void GateLearner::finish(const Take& take)
{
    // The run is closed before the callback, so onDone finds an idle learner and may start another
    // run.
    learning = false;
    stopTimer();
    if (onDone)
        onDone(take);
}

void GateLearner::timerCallback()
{
    if (! learning)
    {
        stopTimer();
        return;
    }
    // A change of either parameter during the run cancels it, so the learner does not overwrite a
    // setting just made by hand or by the host.
    const bool touched =
        (gateOn != nullptr && std::abs(gateOn->getValue() - startOn) > kTolerance) ||
        (gateThreshold != nullptr && std::abs(gateThreshold->getValue() - startThreshold) > kTolerance);
    if (touched)
    {
        finish({Take::cancelled, -999.0f});
        return;
    }
    const float l = level.load(std::memory_order_relaxed);
    ++ticks;
    // Each tick is kept for the drawing, but the peak takes in ticks 16 to 75 alone. That leaves
    // out half a second at either end and listens for the two seconds between.
    samples.push_back(l);
    if (ticks >= kListenFrom && ticks <= kListenTo)
        noisePeak = juce::jmax(noisePeak, l);
    if (ticks < kTicks)
        return;

    // Too quiet an input ends the run with both parameters as they were.
    if (noisePeak < kHeardAboveDb)
    {
        finish({Take::nothingHeard, -999.0f});
        return;
    }
    const float threshold = juce::jlimit(kLowestDb, kHighestDb, noisePeak + kMarginDb);
    {
        // The threshold is written before the gate is switched on, so the gate does not come on
        // with the old value. The inner block destroys the gesture before finish calls out. The
        // next tick cannot mistake these writes for a touch, because finish ends the run first.
        OpenGesture gesture;
        gesture.begin(gestures, {});
        if (thresholdAttachment != nullptr)
            thresholdAttachment->setValueAsCompleteGesture(threshold);
        if (onAttachment != nullptr)
            onAttachment->setValueAsCompleteGesture(1.0f);
    }
    finish({Take::thresholdSet, threshold});
}

GateConsole::GateConsole(juce::AudioProcessorValueTreeState& tree, const std::atomic<float>& inputLevel)
    : learner(tree, inputLevel), state(tree), gateOn(tree.getParameter("gate_on")),
      gateThreshold(tree.getParameter("gate_threshold")), gateDecay(tree.getParameter("gate_decay")),
      gatePos(tree.getParameter("gate_pos")), onAttachment(silentAttachment(gateOn)),
      thresholdAttachment(silentAttachment(gateThreshold)), decayAttachment(silentAttachment(gateDecay)),
      posAttachment(silentAttachment(gatePos))
{
    // The callbacks capture this and belong to a member, so they go when the console goes. They
    // test the console's own callbacks at each call, which lets an owner set those later.
    learner.onStart = [this]
    {
        if (onLearnStart)
            onLearnStart();
    };
    learner.onDone = [this](const GateLearner::Take& take)
    {
        if (onMessage)
            onMessage(messageFor(take));
    };
}

GateConsole::~GateConsole()
{
    // Weak references held by a menu that is still open become null here, before the members are
    // destroyed.
    masterReference.clear();
}

void GateConsole::setGestures(WorkspaceGestures* g)
{
    gestures = g;
    // The learner writes under its own gesture, so it needs the same pointer.
    learner.gestures = g;
}

bool GateConsole::isOn() const
{
    return gateOn != nullptr && gateOn->getValue() > 0.5f;
}

float GateConsole::thresholdDb() const
{
    // Without the parameter the threshold reads as -50, the level of the MEDIUM preset.
    return plainOf(gateThreshold, -50.0f);
}

bool GateConsole::isMetal() const
{
    return gateDecay != nullptr && gateDecay->getValue() > 0.5f;
}

juce::String GateConsole::messageFor(const GateLearner::Take& take)
{
    switch (take.kind)
    {
    case GateLearner::Take::thresholdSet:
        return "SET " + juce::String(juce::roundToInt(take.thresholdDb)) + " DB";
    case GateLearner::Take::cancelled:
        return "CANCELLED";
    default:
        return "NOTHING HEARD";
    }
}

// Here just the presence of onThreshold counts: it adds an ON item that is ticked while the gate
// is on, and it drops the separate OFF item. The value itself is used in handleResult, which
// should get the same argument.
juce::PopupMenu GateConsole::buildMenu(std::optional<float> onThreshold) const
{
    const bool gateIsOn = isOn();
    const float thr = thresholdDb();
    const bool metal = isMetal();
    juce::PopupMenu menu;
    if (onThreshold.has_value())
    {
        menu.addItem(on, "ON", true, gateIsOn);
        menu.addSeparator();
    }
    menu.addSectionHeader(gateIsOn ? "GATE  " + juce::String(juce::roundToInt(thr)) + " DB"
                                   : juce::String("GATE  OFF"));
    if (gateIsOn && ! onThreshold.has_value())
    {
        menu.addItem(off, "OFF");
        menu.addSeparator();
    }
    menu.addItem(learn, "LEARN", true, learner.isLearning());
    menu.addSeparator();
    // A preset is ticked when the gate is on, the threshold lies within half a dB and the decay
    // matches. At -50.3 with normal decay MEDIUM is ticked; at -50.3 with metal decay none is.
    menu.addItem(soft, "SOFT   -60", true, gateIsOn && std::abs(thr + 60.0f) < 0.5f && ! metal);
    menu.addItem(medium, "MEDIUM -50", true, gateIsOn && std::abs(thr + 50.0f) < 0.5f && ! metal);
    menu.addItem(hard, "HARD   -40", true, gateIsOn && std::abs(thr + 40.0f) < 0.5f && metal);

    juce::PopupMenu decay;
    decay.addItem(decayNormal, "NORMAL", true, ! metal);
    decay.addItem(decayMetal, "METAL", true, metal);
    menu.addSubMenu("DECAY", decay);

    juce::PopupMenu mutes;
    // The labels come from the parameter, so they follow its wording; the fixed pair stands in
    // when it is missing.
    const auto names = gatePos != nullptr ? gatePos->getAllValueStrings() : juce::StringArray{"Start", "End"};
    const bool atEnd = gatePos != nullptr && gatePos->getValue() > 0.5f;
    mutes.addItem(mutesAtStart, names[0].toUpperCase(), true, ! atEnd);
    mutes.addItem(mutesAtEnd, names[1].toUpperCase(), true, atEnd);
    menu.addSubMenu("MUTES AT", mutes);

    if (offersReset)
    {
        menu.addSeparator();
        menu.addItem(reset, "RESET");
    }
    return menu;
}

void GateConsole::showMenu(juce::Point<int> screenPosition, std::optional<float> onThreshold)
{
    // The menu answers later, when the console may already be destroyed. The weak reference then
    // yields null and the pick is dropped.
    juce::WeakReference<GateConsole> weak(this);
    showMenuAsync(buildMenu(onThreshold),
                  juce::PopupMenu::Options().withTargetScreenArea({screenPosition.x, screenPosition.y, 1, 1}),
                  [weak, onThreshold](int id)
                  {
                      if (auto* console = weak.get())
                          console->handleResult(id, onThreshold);
                  });
}

// Takes the value in the parameter's own units and does nothing for a null attachment.
void GateConsole::set(FrameAttachment* attachment, float plain)
{
    if (attachment != nullptr)
        attachment->setValueAsCompleteGesture(plain);
}

void GateConsole::handleResult(int id, std::optional<float> onThreshold)
{
    // JUCE reports 0 for a menu closed without a pick.
    if (id == 0)
        return;
    // Learning returns before a gesture is opened, since the learner opens one of its own when it
    // writes.
    if (id == learn)
    {
        learner.start();
        return;
    }
    // One gesture object spans the whole pick, so the three writes of a preset fall under it
    // together.
    OpenGesture gesture;
    gesture.begin(gestures, {});
    switch (id)
    {
    case off:
        set(onAttachment.get(), 0.0f);
        break;
    case on:
        // ON works as a toggle. From off, it sets the given threshold first and then switches on;
        // from on, it switches off and leaves the threshold alone.
        if (! isOn())
        {
            if (onThreshold.has_value())
                set(thresholdAttachment.get(), *onThreshold);
            set(onAttachment.get(), 1.0f);
        }
        else
        {
            set(onAttachment.get(), 0.0f);
        }
        break;
    // A preset writes the decay as well, so going from HARD to SOFT also takes the decay back to
    // normal.
    case soft:
    case medium:
    case hard:
        set(onAttachment.get(), 1.0f);
        set(thresholdAttachment.get(), id == soft ? -60.0f : id == medium ? -50.0f : -40.0f);
        set(decayAttachment.get(), id == hard ? 1.0f : 0.0f);
        break;
    case decayNormal:
    case decayMetal:
        set(decayAttachment.get(), id == decayMetal ? 1.0f : 0.0f);
        break;
    case mutesAtStart:
    case mutesAtEnd:
        set(posAttachment.get(), id == mutesAtEnd ? 1.0f : 0.0f);
        break;
    case reset:
        // The gate's on state is left as it is. Defaults are normalised values, so they go
        // straight to the parameter rather than through set, which takes plain ones.
        for (auto* p : {gateThreshold, gateDecay, gatePos})
            if (p != nullptr)
            {
                p->beginChangeGesture();
                p->setValueNotifyingHost(p->getDefaultValue());
                p->endChangeGesture();
            }
        break;
    default:
        break;
    }
}

LearnOverlay::LearnOverlay()
{
    // Clicks pass through to whatever lies beneath, for the overlay and its children.
    setInterceptsMouseClicks(false, false);
}

// The vector is not copied: it must stay alive while the overlay can paint, and it grows as the
// learner runs. Clearing the message keeps the overlay up until showMessage is called.
void LearnOverlay::begin(const std::vector<float>* learnerSamples, std::function<float()> thresholdNow)
{
    samples = learnerSamples;
    expected = GateLearner::kTicks;
    threshold = std::move(thresholdNow);
    message.clear();
    countdown = 0;
    setVisible(true);
    toFront(false);
    startTimerHz(kTimerHz);
}

// The countdown runs on the timer that begin started, so begin comes first.
void LearnOverlay::showMessage(const juce::String& text)
{
    message = text;
    countdown = kMessageTicks;
    repaint();
}

void LearnOverlay::timerCallback()
{
    // With no message the test stops at its first half, so the countdown stands still and the
    // overlay stays visible.
    if (message.isNotEmpty() && --countdown <= 0)
    {
        setVisible(false);
        stopTimer();
    }
    repaint();
}

void LearnOverlay::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour(palette::panel.withAlpha(0.96f));
    g.fillRoundedRectangle(b, 9.0f);
    g.setColour(palette::violet.withAlpha(0.85f));
    g.drawRoundedRectangle(b.reduced(0.75f), 9.0f, 1.5f);

    const float L = b.getX() + 18.0f, W = juce::jmax(0.0f, b.getWidth() - 36.0f);
    // Each height is cut to what remains, so a tiny overlay gives zero rather than negative sizes.
    // At 128 high, H0 is 100, the title takes 22, the gap 6 and the plot 72, with its bottom B at
    // 114.
    const float H0 = juce::jmax(0.0f, b.getHeight() - 28.0f);
    const float top = b.getY() + 14.0f;
    const float titleHeight = juce::jmin(H0, 22.0f);
    const float gap = juce::jmin(H0 - titleHeight, 6.0f);
    const float P = juce::jmax(0.0f, H0 - titleHeight - gap);
    const float B = top + H0;
    // Maps -80 to the plot's bottom and 0 to its top, clamping values outside. With P at 72 and B
    // at 114, -40 lands at 114 - 36 = 78.
    const auto yOf = [&](float v) { return B - (juce::jlimit(-80.0f, 0.0f, v) + 80.0f) * P / 80.0f; };

    g.setColour(palette::lilac);
    theme::drawTracked(g, "LEARN", {L, top, W, titleHeight}, theme::font(16.0f), 0.15f,
                       juce::Justification::centredLeft);

    for (int v : {-20, -40, -60})
    {
        const float y = yOf(static_cast<float>(v));
        g.setColour(palette::hair);
        g.fillRect(L, y, W, 1.0f);
        g.setColour(palette::txFaint);
        theme::drawTracked(g, juce::String(v), {L + 4.0f, y - 13.0f, 40.0f, 12.0f}, theme::font(10.0f), 0.06f,
                           juce::Justification::centredLeft);
    }

    // A line needs two points. The step is set by the expected count, not the present one, so the
    // curve grows from left to right and reaches the right edge with sample 90.
    if (samples != nullptr && samples->size() >= 2)
    {
        const float dx = W / static_cast<float>(juce::jmax(expected - 1, 1));
        juce::Path line, area;
        for (size_t j = 0; j < samples->size(); ++j)
        {
            const juce::Point<float> p(L + static_cast<float>(j) * dx, yOf((*samples)[j]));
            if (j == 0)
            {
                line.startNewSubPath(p);
                // The fill starts on the baseline under the first point and later drops back to it
                // under the last one.
                area.startNewSubPath(p.x, B);
                area.lineTo(p);
            }
            else
            {
                line.lineTo(p);
                area.lineTo(p);
            }
        }
        area.lineTo(L + static_cast<float>(samples->size() - 1) * dx, B);
        area.closeSubPath();
        g.setColour(palette::violet.withAlpha(0.18f));
        g.fillPath(area);
        g.setColour(palette::violet);
        g.strokePath(line, juce::PathStrokeType(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    const float thr = threshold ? threshold() : -999.0f;
    // The learner's -999 means no threshold yet, and the cut at -200 catches it. Once a message is
    // up, the line gives way to it.
    if (thr > -200.0f && message.isEmpty())
    {
        const float y = yOf(thr);
        const float dashes[] = {5.0f, 4.0f};
        g.setColour(palette::lilac);
        g.drawDashedLine({L, y, L + W, y}, dashes, 2, 1.4f);
        theme::drawTracked(g, juce::String(juce::roundToInt(thr)) + " DB", {L + W - 74.0f, y - 18.0f, 70.0f, 14.0f},
                           theme::font(13.0f), 0.08f, juce::Justification::centredRight);
    }
    if (message.isNotEmpty())
    {
        g.setColour(juce::Colours::white);
        theme::drawTracked(g, message, {L, B - P, W, P}, theme::font(24.0f), 0.12f, juce::Justification::centred);
    }
}
} // namespace selvaneamp
