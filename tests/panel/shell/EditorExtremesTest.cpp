#include "panel/PanelTestSupport.h"
#include "panel/amp/EqCurve.h"
#include "panel/cabinet/IrWaveView.h"
#include "panel/effects/ReverbBlock.h"
#include "panel/shell/AmpEditor.h"
#include "panel/shell/Theme.h"
#include "panel/widgets/GuardRail.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <thread>

// The whole editor painted with every parameter at the ends of its range and at its default, as
// automation, a preset or a saved session can leave it: no paint may hang or crash.
using namespace selvaneamp;
using namespace selvaneamp::test;

namespace
{
// Ends the program, naming the case, when one paint runs past the bound: a paint that never returns
// would otherwise hold the test until its time-out while its memory grows.
class PaintBound
{
public:
    static constexpr auto kBound = std::chrono::seconds(3);

    PaintBound()
        : watcher(
              [this]
              {
                  std::unique_lock lock(mutex);
                  while (! stopping)
                  {
                      if (armed && std::chrono::steady_clock::now() - since > kBound)
                      {
                          std::fprintf(stderr, "painting with %s did not end within the bound\n", label.c_str());
                          std::fflush(stderr);
                          std::_Exit(1);
                      }
                      changed.wait_for(lock, std::chrono::milliseconds(50));
                  }
              })
    {
    }

    ~PaintBound()
    {
        {
            const std::scoped_lock lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        watcher.join();
    }

    // Paints the component once under the bound; returns how long it took.
    std::chrono::milliseconds paint(juce::Component& c, const juce::String& what)
    {
        {
            const std::scoped_lock lock(mutex);
            label = what.toStdString();
            since = std::chrono::steady_clock::now();
            armed = true;
        }
        const auto start = std::chrono::steady_clock::now();
        const auto image = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        {
            const std::scoped_lock lock(mutex);
            armed = false;
        }
        EXPECT_TRUE(image.isValid()) << what;
        return took;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::string label;
    std::chrono::steady_clock::time_point since;
    bool armed = false, stopping = false;
    std::thread watcher;
};

class EditorExtremesTest : public PanelTest
{
protected:
    std::vector<juce::RangedAudioParameter*> parameters()
    {
        std::vector<juce::RangedAudioParameter*> all;
        for (auto* p : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
                all.push_back(ranged);
        return all;
    }

    static bool isSwitch(const juce::RangedAudioParameter* p)
    {
        return dynamic_cast<const juce::AudioParameterBool*>(p) != nullptr;
    }

    // Lets the attachments, timers and the processor's tick carry a change into the panels.
    static void settle()
    {
        pumpMessagesUntil([] { return false; }, 40);
    }
};
} // namespace

// Every switch on, so that every block, curve and marker is drawn; then all other parameters at
// once at their minimum, their maximum and their default, and then each one alone.
TEST_F(EditorExtremesTest, EveryParameterAtBothEndsAndItsDefaultPaints)
{
    for (auto* p : parameters())
        if (isSwitch(p))
            p->setValueNotifyingHost(1.0f);

    juce::DocumentWindow window("extremes", palette::ground, 0);
    auto* editor = new AmpEditor(*processor, link());
    window.setContentOwned(editor, true);
    window.addToDesktop();
    window.setVisible(true);
    settle();
    ASSERT_GT(editor->getWidth(), 0);

    PaintBound bound;
    const struct
    {
        const char* name;
        float (*of)(const juce::RangedAudioParameter&);
    } values[] = {{"minimum", [](const juce::RangedAudioParameter&) { return 0.0f; }},
                  {"maximum", [](const juce::RangedAudioParameter&) { return 1.0f; }},
                  {"default", [](const juce::RangedAudioParameter& p) { return p.getDefaultValue(); }}};

    for (const auto& v : values)
    {
        for (auto* p : parameters())
            if (! isSwitch(p))
                p->setValueNotifyingHost(v.of(*p));
        settle();
        bound.paint(*editor, juce::String("every parameter at its ") + v.name);
    }

    int painted = 0;
    for (auto* p : parameters())
    {
        const float before = p->getValue();
        for (const auto& v : values)
        {
            p->setValueNotifyingHost(v.of(*p));
            settle();
            bound.paint(*editor, p->getParameterID() + " at its " + v.name);
            ++painted;
        }
        p->setValueNotifyingHost(before);
    }
    EXPECT_EQ(painted, 3 * static_cast<int>(parameters().size()));
}

// The mappings from a parameter's value to a place on a plot: 0 Hz (a cut filter's lowest
// setting), negative, infinite and undefined values land on the plot's edges, never at infinity.
TEST_F(EditorExtremesTest, PlotPositionsOfHostileValuesStayOnThePlot)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float hostile[] = {0.0f, -0.0f, -80.0f, 20.0f, 20000.0f, 1.0e30f, inf, -inf, std::nanf("")};

    EqCurve curve;
    curve.setSize(400, 200);
    vantrel::appkit::IrWaveView wave;
    wave.setSize(300, 120);
    const juce::Rectangle<float> picture(10.0f, 5.0f, 200.0f, 60.0f);
    GuardRail rail(param("gate_threshold"), -80.0f, -10.0f);
    rail.setSize(40, 300);

    const auto within = [](float v, float low, float high) { return std::isfinite(v) && v >= low && v <= high; };
    for (const float v : hostile)
    {
        SCOPED_TRACE(v);
        EXPECT_TRUE(within(curve.xOfHz(v), 0.0f, 400.0f)) << curve.xOfHz(v);
        EXPECT_TRUE(std::isfinite(curve.yOfDb(v))) << curve.yOfDb(v);
        EXPECT_TRUE(within(wave.xOfHz(v), 0.0f, 300.0f)) << wave.xOfHz(v);
        EXPECT_TRUE(within(ReverbBlock::xOfFrequency(v, picture), 10.0f, 210.0f));
        EXPECT_TRUE(within(rail.yOfValue(v), 0.0f, 300.0f)) << rail.yOfValue(v);
        wave.filtersShown = wave.hpfOn = wave.lpfOn = true;
        wave.hpfHz = wave.lpfHz = v;
        for (const float hz : {20.0f, 1000.0f, 20000.0f})
            EXPECT_TRUE(within(wave.filterResponse(hz), 0.0f, 1.0f)) << hz;
    }
    EXPECT_EQ(curve.xOfHz(0.0), 0.0f) << "a cut filter at 0 Hz sits at the plot's low end";
    EXPECT_EQ(curve.xOfHz(20000.0), 400.0f);
}
