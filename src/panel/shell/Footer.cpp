/*
 * Shows the sample rate, the DSP load and the stereo mode, and opens a call-out that lists the
 * load stage by stage. Both views read the atomics behind link.load in their timer callbacks or
 * while painting; the footer repaints there only when its text changes, the breakdown at each tick
 * unless frozen. Slots index the load table and stages index chainStages, and stageOfSlot() leads
 * from one to the other to decide which rows show and which are dimmed. The footer follows the
 * call-out through safe pointers, because the box owns itself and the view.
 */
#include "panel/shell/Footer.h"

#include "panel/shell/Theme.h"
#include "panel/widgets/MenuHelpers.h"
#include "processor/AmpProcessor.h"
#include "processor/ChainStages.h"

#include <cstdio>

namespace selvaneamp
{
namespace
{
// Indexed by load slot, so the order must follow the load table; slot 0 is the total.
const char* const kSlotNames[LoadTable::kSlots] = {"TOTAL",  "TUNER", "GATE",   "COMP",   "OCTAVE", "ENVELOPE",
                                                   "DRIVE",  "AMP",   "AMP EQ", "CHORUS", "PHASER", "DELAY",
                                                   "REVERB", "CAB",   "LIMIT",  "OUT"};
constexpr int kGraphHeight = 64;
// Percent at the top of the graph: 100 falls at 100 / 250 = 0.4 of the height, where paint() draws
// the rule.
constexpr float kGraphFullScale = 250.0f;

// The pattern must take one string and two doubles in that order. A line longer than 127
// characters is cut.
juce::String format(const char* pattern, const juce::String& name, double a, double b)
{
    char line[128];
    std::snprintf(line, sizeof(line), pattern, name.toRawUTF8(), a, b);
    return line;
}

juce::String stereoModeName(AmpProcessor& processor)
{
    if (auto* p = processor.getParameterTree().getParameter("stereo_mode"))
        return p->getCurrentValueAsText().toUpperCase();
    return {};
}
} // namespace

LoadBreakdown::LoadBreakdown(AmpProcessor& p, const PanelLink& l) : processor(p), link(l)
{
}

juce::String LoadBreakdown::rawSlotName(int slot)
{
    return juce::isPositiveAndBelow(slot, LoadTable::kSlots) ? kSlotNames[slot] : "";
}

// Slot 0 is the total and belongs to no stage; without the test, a stage with 0 in either slot
// field would claim it. A stage has two slot fields, so two slots can lead to the same row. Gives
// -1 when no stage claims the slot.
int LoadBreakdown::stageOfSlot(int slot)
{
    for (int row = 0; row < kNumChainStages; ++row)
    {
        const auto& stage = chainStages[static_cast<size_t>(row)];
        if (slot != 0 && (stage.loadSlot == slot || stage.loadSlot2 == slot))
            return row;
    }
    return -1;
}

juce::Array<int> LoadBreakdown::shownSlots() const
{
    juce::Array<int> slots;
    for (int slot = 0; slot < LoadTable::kSlots; ++slot)
    {
        const int stage = stageOfSlot(slot);
        if (slot == 0 || (stage >= 0 && processor.blockExists(stage)))
            slots.add(slot);
    }
    return slots;
}

// A label from labelOf wins, and an empty one falls back to the fixed name. With two or more
// engine channels, slots 9, 13 and 14 (CHORUS, CAB and LIMIT) are marked x2.
juce::String LoadBreakdown::slotName(int slot) const
{
    auto name = labelOf ? labelOf(slot) : juce::String();
    if (name.isEmpty())
        name = rawSlotName(slot);
    const bool twoChannels = link.engineChannels && link.engineChannels() >= 2;
    if (twoChannels && (slot == 9 || slot == 13 || slot == 14))
        name << " x2";
    return name;
}

juce::String LoadBreakdown::reportText() const
{
    juce::String text;
    text << productDisplayName(processor.getProduct().projectId) << " DSP report  |  "
         << juce::String(processor.getSampleRate() / 1000.0, 1) << " kHz  |  block " << processor.getBlockSize()
         << "  |  " << stereoModeName(processor) << "\n";
    char header[64];
    // The column widths match the rows below: %7.1f plus the percent sign fills the same 8
    // characters as MEAN.
    std::snprintf(header, sizeof(header), "%-8s %8s %8s\n", "STAGE", "MEAN", "WORST");
    text << header;
    for (int slot : shownSlots())
        text << format("%-8s %7.1f%% %7.0f%%\n", slotName(slot), link.load->average[static_cast<size_t>(slot)].load(),
                       link.load->peak[static_cast<size_t>(slot)].load());
    text << "OVERRUNS " << link.load->overruns.load();
    return text;
}

void LoadBreakdown::timerCallback()
{
    if (frozen)
        return;
    if (copiedTicks > 0)
        --copiedTicks;
    repaint();
}

void LoadBreakdown::mouseDown(const juce::MouseEvent& e)
{
    if (frozen)
        return;
    const int x = e.x, y = e.y, h = getHeight();
    // These are the rectangles paint() draws as buttons: 12 to 90 and 98 to 176 across, and the 24
    // pixels from h - 32 down. A button that moves has to move in both places.
    if (y < h - 32 || y >= h - 8)
        return;
    if (x >= 12 && x < 90)
        resetLoad(*link.load);
    else if (x >= 98 && x < 176)
    {
        juce::SystemClipboard::copyTextToClipboard(reportText());
        copiedTicks = kCopiedTicks;
    }
    repaint();
}

void LoadBreakdown::paint(juce::Graphics& g)
{
    if (frozen)
        return;
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    const float left = 12.0f, width = w - 24.0f;
    const auto f = theme::font(13.0f);
    auto& load = *link.load;

    g.setColour(palette::tx);
    theme::drawTracked(g, "DSP LOAD", {left, 4.0f, width, 24.0f}, f, 0.1f, juce::Justification::centredLeft);
    g.setColour(palette::txDim);
    theme::drawTracked(g, "MEAN / WORST", {left, 4.0f, width, 24.0f}, f, 0.08f, juce::Justification::centredRight);

    const juce::Rectangle<float> graph(left, 30.0f, width, static_cast<float>(kGraphHeight));
    g.setColour(palette::bezel);
    g.fillRoundedRectangle(graph, 3.0f);
    g.setColour(palette::hair2);
    g.fillRect(graph.getX(), graph.getBottom() - graph.getHeight() * 0.4f, graph.getWidth(), 1.0f);
    const float barWidth = juce::jmax(1.0f, graph.getWidth() / LoadTable::kHistory);
    // The newest index is read once, so all bars are placed by one value. Starting one past it
    // puts the oldest entry on the left: in a ring of four with the newest at 1, the order is 2,
    // 3, 0, 1.
    const int newest = load.historyIndex.load();
    for (int i = 0; i < LoadTable::kHistory; ++i)
    {
        const int at = (newest + 1 + i) % LoadTable::kHistory;
        const float v = load.history[static_cast<size_t>(at)].load();
        if (v <= 0.01f)
            continue;
        // A load of 150 fills 0.6 of the height, and anything over 250 is cut at the top.
        const float bh = graph.getHeight() * juce::jlimit(0.0f, 1.0f, v / kGraphFullScale);
        g.setColour(v > 100.0f ? palette::orange : palette::violet.withAlpha(0.75f));
        g.fillRect(graph.getX() + graph.getWidth() * static_cast<float>(i) / LoadTable::kHistory,
                   graph.getBottom() - bh, barWidth, bh);
    }

    float y = graph.getBottom() + 8.0f;
    for (int slot : shownSlots())
    {
        const int stage = stageOfSlot(slot);
        // Switched-off blocks are dimmed, not left out. A stage with no enable id, or whose
        // parameter is absent, counts as on.
        bool enabled = true;
        if (stage >= 0)
            if (const char* id = chainStages[static_cast<size_t>(stage)].enableId)
                if (auto* p = processor.getParameterTree().getParameter(id))
                    enabled = p->getValue() > 0.5f;
        const auto rowColour = slot == 0 || enabled ? palette::tx : palette::txDim;
        const float mean = load.average[static_cast<size_t>(slot)].load();
        const float worst = load.peak[static_cast<size_t>(slot)].load();
        const juce::Rectangle<float> row(left, y, width, static_cast<float>(kRowHeight));
        g.setColour(rowColour);
        theme::drawTracked(g, slotName(slot), row.withWidth(110.0f), f, 0.08f, juce::Justification::centredLeft);
        g.setColour(worst > 100.0f ? palette::orange : palette::txFaint);
        theme::drawTracked(g, juce::String(juce::roundToInt(worst)) + "%",
                           {row.getRight() - 58.0f, y, 58.0f, row.getHeight()}, f, 0.06f,
                           juce::Justification::centredRight);
        g.setColour(mean > 50.0f ? palette::orange : rowColour);
        theme::drawTracked(g, juce::String(mean, 1) + "%", {row.getRight() - 110.0f, y, 52.0f, row.getHeight()}, f,
                           0.06f, juce::Justification::centredRight);
        // The bar fits between the name and the two figures: with a row width of 336 it gets 336 -
        // 112 - 118 = 106.
        const juce::Rectangle<float> track(left + 112.0f, y + row.getHeight() / 2.0f - 2.0f,
                                           juce::jmax(0.0f, width - 112.0f - 118.0f), 4.0f);
        g.setColour(palette::hair);
        g.fillRoundedRectangle(track, 2.0f);
        g.setColour(slot == 0 ? palette::violet : palette::orange.withAlpha(0.8f));
        g.fillRoundedRectangle(track.withWidth(track.getWidth() * juce::jlimit(0.0f, 1.0f, mean / 100.0f)), 2.0f);
        y += static_cast<float>(kRowHeight);
    }

    const int overruns = load.overruns.load();
    juce::String overrunText = "OVERRUNS  " + juce::String(overruns);
    if (overruns != 0)
        overrunText << "  = AUDIBLE DROPS";
    g.setColour(overruns != 0 ? palette::orange : palette::txDim);
    theme::drawTracked(g, overrunText, {left, y + 4.0f, width, 22.0f}, f, 0.08f, juce::Justification::centredLeft);

    const auto button = [&](float x, const juce::String& text, bool lit)
    {
        const juce::Rectangle<float> r(x, h - 32.0f, 78.0f, 24.0f);
        g.setColour(palette::panel);
        g.fillRoundedRectangle(r, 4.0f);
        g.setColour(lit ? palette::orange : palette::hair2);
        g.drawRoundedRectangle(r.reduced(0.5f), 4.0f, 1.0f);
        g.setColour(lit ? palette::orange : palette::txDim);
        theme::drawTracked(g, text, r, f, 0.1f, juce::Justification::centred);
    };
    button(12.0f, "RESET", false);
    button(98.0f, copiedTicks > 0 ? "COPIED" : "COPY", copiedTicks > 0);
}

void Footer::ClickTarget::paint(juce::Graphics& g)
{
    g.setColour(isMouseOver() ? palette::tx : palette::txDim);
    theme::drawTracked(g, text, getLocalBounds().toFloat(), theme::font(11.0f), 0.1f, juce::Justification::centred);
}

Footer::ModeButton::ModeButton(juce::RangedAudioParameter* p) : parameter(p)
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    // The callback ignores the value and just repaints, since paint() reads the text from the
    // parameter. Without a parameter there is no attachment and the menu stays empty.
    if (parameter != nullptr)
        attachment = std::make_unique<FrameAttachment>(*parameter, [this](float) { repaint(); });
}

// Measured over all values with the font and tracking of paint(), so the button keeps its width
// when the mode changes.
int Footer::ModeButton::preferredWidth() const
{
    float widest = 0.0f;
    if (parameter != nullptr)
        for (const auto& name : parameter->getAllValueStrings())
            widest = juce::jmax(widest, theme::trackedWidth(name.toUpperCase(), theme::font(13.0f), 0.08f));
    return juce::roundToInt(widest) + 20;
}

juce::PopupMenu Footer::ModeButton::buildMenu() const
{
    juce::PopupMenu menu;
    if (parameter == nullptr)
        return menu;
    const auto names = parameter->getAllValueStrings();
    // Turns the normalised value into the index to tick: with three choices, 0.5 becomes 1. This
    // takes the plain values to be 0, 1, 2 and so on, as handleResult() also does.
    const int current = juce::roundToInt(parameter->convertFrom0to1(parameter->getValue()));
    for (int i = 0; i < names.size(); ++i)
        menu.addItem(i + 1, names[i].toUpperCase(), true, i == current);
    return menu;
}

void Footer::ModeButton::handleResult(int id)
{
    if (id < 1 || attachment == nullptr)
        return;
    // The gesture object lives to the end of the function, so the value is set while it exists. A
    // dismissed menu gives id 0 and was turned away above.
    OpenGesture gesture;
    gesture.begin(findWorkspaceGestures(this), {});
    attachment->setValueAsCompleteGesture(static_cast<float>(id - 1));
}

void Footer::ModeButton::mouseDown(const juce::MouseEvent&)
{
    juce::Component::SafePointer<ModeButton> safe(this);
    showMenuAsync(buildMenu(), juce::PopupMenu::Options().withTargetComponent(this),
                  [safe](int id)
                  {
                      if (auto* b = safe.getComponent())
                          b->handleResult(id);
                  });
}

void Footer::ModeButton::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat().reduced(0.5f, 2.5f);
    g.setColour(palette::bezel);
    g.fillRoundedRectangle(b, 4.0f);
    g.setColour(isMouseOver() ? palette::violet : palette::hair2);
    g.drawRoundedRectangle(b, 4.0f, 1.0f);
    g.setColour(palette::txDim);
    const auto text = parameter != nullptr ? parameter->getCurrentValueAsText().toUpperCase() : juce::String();
    theme::drawTracked(g, text, b, theme::font(13.0f), 0.08f, juce::Justification::centred);
}

Footer::Footer(AmpProcessor& p, const PanelLink& l) : processor(p), link(l)
{
    loadTarget.setTooltip("DSP load");
    loadTarget.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    loadTarget.onClick = [this] { toggleBreakdown(); };
    devicesTarget.text = "DEVICES";
    devicesTarget.setTooltip("Devices and trademarks: every device the installed packs name");
    devicesTarget.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible(loadTarget);
    addAndMakeVisible(devicesTarget);
    if (! processor.getProduct().isBass())
    {
        modeButton = std::make_unique<ModeButton>(processor.getParameterTree().getParameter("stereo_mode"));
        addAndMakeVisible(*modeButton);
    }
    // Fills in the rate and the load at once instead of waiting for the first tick.
    timerCallback();
}

Footer::~Footer()
{
    // The box owns itself once launched and would otherwise stay open without its footer.
    if (auto* box = callOut.getComponent())
        box->dismiss();
}

juce::String Footer::rateText(double sampleRate)
{
    // Written this way round, the test also turns away NaN. Below, 44100 gives 44.1 KHZ, 96000
    // gives 96.0 KHZ and 192000 gives 192 KHZ.
    if (! (sampleRate > 0.0))
        return "- KHZ";
    const double khz = sampleRate / 1000.0;
    return (khz >= 100.0 ? juce::String(juce::roundToInt(khz)) : juce::String(khz, 1)) + " KHZ";
}

void Footer::timerCallback()
{
    const auto newRate = rateText(processor.getSampleRate());
    const auto newLoad = juce::String(juce::roundToInt(link.load->average[0].load())) + "%";
    // Compares the rounded texts, so a load moving from 12.3 to 12.4 repaints nothing.
    if (newRate == rate && newLoad == loadText)
        return;
    rate = newRate;
    loadText = newLoad;
    loadTarget.text = "DSP " + loadText;
    loadTarget.repaint();
    repaint();
}

void Footer::resized()
{
    auto b = getLocalBounds().reduced(10, 0);
    // Leaves 10 to 80 for the rate, which paint() draws there itself; the load starts at 80 and
    // DEVICES at 166.
    b.removeFromLeft(70);
    loadTarget.setBounds(b.removeFromLeft(80));
    b.removeFromLeft(6);
    devicesTarget.setBounds(b.removeFromLeft(74));
    if (modeButton != nullptr)
        modeButton->setBounds(b.removeFromRight(modeButton->preferredWidth()));
}

void Footer::paint(juce::Graphics& g)
{
    g.setColour(palette::panel);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 9.0f);
    g.setColour(palette::txDim);
    theme::drawTracked(g, rate, getLocalBounds().toFloat().reduced(10.0f, 0.0f).withWidth(70.0f), theme::font(11.0f),
                       0.1f, juce::Justification::centredLeft);
}

LoadBreakdown* Footer::openBreakdown() const
{
    return callOut != nullptr ? breakdown.getComponent() : nullptr;
}

void Footer::toggleBreakdown()
{
    if (auto* box = callOut.getComponent())
    {
        box->dismiss();
        // dismiss() only posts a message, so the pointer is cleared here to make openBreakdown()
        // and the next click treat the box as closed.
        callOut = nullptr;
        return;
    }
    auto view = std::make_unique<LoadBreakdown>(processor, link);
    view->setSize(360, view->preferredHeight());
    view->startTimerHz(LoadBreakdown::kTimerHz);
    // Kept before the move below empties view. The size is set earlier too, because the box fits
    // itself around its content.
    breakdown = view.get();
    auto* top = getTopLevelComponent();
    // With a window above, the box becomes its child and the area is in that window's coordinates;
    // otherwise the box goes on the desktop and needs screen coordinates.
    const auto area = top != nullptr && top != this ? top->getLocalArea(&loadTarget, loadTarget.getLocalBounds())
                                                    : loadTarget.getScreenBounds();
    callOut = &juce::CallOutBox::launchAsynchronously(std::move(view), area, top != this ? top : nullptr);
}
} // namespace selvaneamp
