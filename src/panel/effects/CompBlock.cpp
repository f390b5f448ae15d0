/*
 * Builds the compressor panel from threshold and mix rails, a level graph, a gain-reduction bar, a
 * ratio box and a transfer view. Attachments carry parameter changes to the widgets, and edits go
 * back through the rails, the graph and the ratio list. The bar has no meter source of its own:
 * its timer reads entries that CompGraph has already copied, so it needs a live graph. The
 * children's menu callbacks all lead to openMenu, and layoutBody sizes the graph before its
 * neighbours because their heights follow from its plot.
 */
#include "panel/effects/CompBlock.h"

#include "panel/effects/BlockMenus.h"
#include "panel/effects/HeaderSelector.h"
#include "panel/shell/Theme.h"
#include "panel/widgets/MenuHelpers.h"

#include <cmath>

namespace selvaneamp
{
namespace
{
// Tolerance for ticking a menu item, so a ratio that comes back from its normalised form slightly
// off still matches its step.
constexpr float kRatioMatch = 0.005f;
constexpr float kWholeRatio = 0.01f;
constexpr int kThresholdColumn = 30;
constexpr int kGap = 10;
constexpr int kMixRailWidth = 30;
constexpr int kRatioColumn = 70;
constexpr int kGrColumn = 8;
constexpr int kGraphGap = 6;
constexpr int kRatioBoxHeight = 26;
constexpr float kGrScaleDb = 24.0f;
constexpr float kGrChangeDb = 0.05f;
const juce::Colour kBox{0xff0d0d14};
const juce::Colour kWell{0xff121218};
} // namespace

CompRatioCombo::CompRatioCombo(juce::AudioProcessorValueTreeState& tree) : params(tree)
{
    if (params.ratio != nullptr)
        attachment = std::make_unique<FrameAttachment>(*params.ratio, [this](float) { repaint(); });
}

juce::String CompRatioCombo::ratioText(float ratio)
{
    // A ratio within 0.01 of a whole number loses its decimals: 4.004 reads "4:1", while 2.5 keeps
    // one decimal and reads "2.5:1".
    const float whole = std::round(ratio);
    const auto number =
        std::abs(ratio - whole) <= kWholeRatio ? juce::String(static_cast<int>(whole)) : juce::String(ratio, 1);
    return number + ":1";
}

juce::PopupMenu CompRatioCombo::buildMenu() const
{
    juce::PopupMenu menu;
    const float current = params.ratioValue();
    for (size_t i = 0; i < CompTransfer::kRatios.size(); ++i)
    {
        const float r = CompTransfer::kRatios[i];
        // Ids start at 1 because a JUCE popup menu returns 0 when it is dismissed;
        // handleMenuResult subtracts the 1 again.
        menu.addItem(static_cast<int>(i) + 1, ratioText(r), true, std::abs(r - current) <= kRatioMatch);
    }
    return menu;
}

void CompRatioCombo::handleMenuResult(int id)
{
    // Drops the 0 of a dismissed menu and keeps the array index in range; id 3 picks kRatios[2].
    if (id < 1 || id > static_cast<int>(CompTransfer::kRatios.size()))
        return;
    params.beginRatioEdit(findWorkspaceGestures(this));
    params.setRatio(CompTransfer::kRatios[static_cast<size_t>(id - 1)]);
    params.endRatioEdit();
}

void CompRatioCombo::openList()
{
    // The list closes asynchronously, perhaps after the panel has gone, so the callback holds a
    // SafePointer instead of this.
    juce::Component::SafePointer<CompRatioCombo> safe(this);
    showMenuAsync(buildMenu(), juce::PopupMenu::Options().withTargetComponent(this).withMinimumWidth(getWidth()),
                  [safe](int id)
                  {
                      if (auto* combo = safe.getComponent())
                          combo->handleMenuResult(id);
                  });
}

void CompRatioCombo::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    // Trimming two pixels and moving down one leaves a one-pixel inset at top and bottom: a
    // 26-pixel box is filled from 1 to 25.
    const auto box = b.withTrimmedBottom(2.0f).translated(0.0f, 1.0f);
    g.setColour(kBox);
    g.fillRoundedRectangle(box, 5.0f);
    g.setColour(hover ? palette::orange : palette::orange.withAlpha(0.45f));
    g.drawRoundedRectangle(b.reduced(0.5f), 5.0f, 1.0f);
    g.setColour(palette::orange);
    // The 16 pixels cut from the right keep the centred text clear of the chevron, which is
    // centred 8 pixels from that edge.
    theme::drawTracked(g, ratioText(params.ratioValue()), b.withTrimmedRight(16.0f), theme::font(13.0f), 0.02f,
                       juce::Justification::centred);
    const float cx = b.getRight() - 8.0f, cy = b.getCentreY() - 1.0f;
    juce::Path chevron;
    chevron.startNewSubPath(cx - 3.0f, cy - 1.5f);
    chevron.lineTo(cx, cy + 1.5f);
    chevron.lineTo(cx + 3.0f, cy - 1.5f);
    g.strokePath(chevron, juce::PathStrokeType(1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void CompRatioCombo::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        // A right click never opens the ratio list, even with no callback set; calling an empty
        // std::function would throw.
        if (onRightClick)
            onRightClick(e.getScreenPosition());
        return;
    }
    if (e.mods.isLeftButtonDown())
        openList();
}

void CompRatioCombo::mouseEnter(const juce::MouseEvent&)
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    hover = true;
    repaint();
}

void CompRatioCombo::mouseExit(const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

CompGrColumn::CompGrColumn(const CompGraph& g) : graph(g)
{
    // Clicks fall through to the block behind, so a right click on the bar still reaches
    // CompBlock::mouseDown.
    setInterceptsMouseClicks(false, false);
    startTimerHz(kTimerHz);
}

void CompGrColumn::timerCallback()
{
    // While the graph is hidden it copies no new history, so the bar keeps its last value.
    if (! graph.isShowing())
        return;
    const int held = graph.heldCount();
    float value = 0.0f;
    // Takes the deepest reduction, the lowest number, of the newest seven entries, so a short dip
    // between two ticks can still show. With 600 held it scans 593 to 599; with none held the
    // value is 0 and the bar empties.
    for (int i = juce::jmax(0, held - kRecentEntries); i < held; ++i)
        value = juce::jmin(value, graph.entry(i).reductionDb);
    // Compares with the value last accepted, not the previous tick, so a slow drift adds up until
    // it passes 0.05 dB and is drawn.
    if (std::abs(value - shown) > kGrChangeDb)
    {
        shown = value;
        repaint();
    }
}

void CompGrColumn::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour(kWell);
    g.fillRoundedRectangle(b, 2.0f);
    g.setColour(palette::hair);
    for (const float db : {6.0f, 12.0f, 18.0f})
        g.fillRect(b.getX(), b.getY() + db / kGrScaleDb * b.getHeight(), b.getWidth(), 1.0f);
    // Reductions are negative dB, so the sign is flipped before clamping: -12 fills half of the 24
    // dB scale, and -30 fills all of it.
    const float reduction = juce::jlimit(0.0f, kGrScaleDb, -shown);
    if (reduction <= kGrChangeDb)
        return;
    // The gradient is tied to the column, not to the bar's length, so a given depth keeps its
    // colour; full orange is reached at the centre, 12 dB.
    g.setGradientFill(juce::ColourGradient(palette::violet.brighter(0.3f), 0.0f, b.getY(), palette::orange, 0.0f,
                                           b.getCentreY(), false));
    g.fillRoundedRectangle(b.withHeight(reduction / kGrScaleDb * b.getHeight()), 2.0f);
}

// The bar keeps a reference to the graph, so graph must stay declared before grColumn: it is then
// built first and destroyed last. Rails whose parameter is absent stay null, which layoutBody
// allows for.
CompBlock::CompBlock(juce::AudioProcessorValueTreeState& t, const EffectLink& link)
    : BlockFrame(kLabel, 1), tree(t), graph(t, link), grColumn(graph), ratio(t), transfer(t)
{
    unit.setText("dB", juce::dontSendNotification);
    unit.setFont(theme::font(13.0f));
    unit.setColour(juce::Label::textColourId, palette::txDim);
    unit.setJustificationType(juce::Justification::centred);
    // Label's default border would take width from a column only 30 pixels wide.
    unit.setBorderSize({});
    unit.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(unit);

    auto* onParameter = tree.getParameter("comp_on");
    auto menuRequest = [this](juce::Point<int>) { openMenu(); };
    if (auto* p = tree.getParameter("comp_threshold"))
    {
        // The -48 and 0 given here equal the ends of the graph's dB scale; change them together
        // with CompGraph::kRangeDb.
        threshold = std::make_unique<GuardRail>(*p, onParameter, -48.0f, 0.0f, false);
        bass::asBassRail(*threshold);
        // These fields are set after asBassRail so that the values here have the last word.
        threshold->railColour = palette::orange;
        threshold->fontHeight = 13.0f;
        threshold->decimals = 0;
        threshold->displayScale = 1.0f;
        threshold->formatter = [](float v) { return juce::String(juce::roundToInt(v)); };
        threshold->setTooltip("THRESHOLD");
        threshold->onMenu = menuRequest;
        addAndMakeVisible(*threshold);
    }
    if (auto* p = tree.getParameter("comp"))
    {
        mix = std::make_unique<GuardRail>(*p, onParameter, 0.0f, 1.0f, false);
        bass::asBassAmount(*mix, "MIX");
        mix->setTooltip("MIX: WET/DRY");
        mix->onMenu = menuRequest;
        addAndMakeVisible(*mix);
    }
    addAndMakeVisible(graph);
    addAndMakeVisible(grColumn);
    ratio.setTooltip("RATIO");
    addAndMakeVisible(ratio);
    addAndMakeVisible(transfer);
    graph.onRightClick = menuRequest;
    ratio.onRightClick = menuRequest;
    transfer.onRightClick = menuRequest;

    addAndMakeVisible(characterSelector);
    characterAttachment =
        bindHeaderSelector(characterSelector, tree.getParameter("comp_character"), [this] { resized(); });
    if (characterAttachment != nullptr)
        characterAttachment->sendInitialUpdate();

    if (onParameter != nullptr)
        attachPower(*onParameter);
    if (auto* p = tree.getParameter("comp"))
        dimWhenIdle(graph, *p);
}

CompBlock::~CompBlock()
{
    // The attachment's callback calls resized() on this block, so it goes first, while the widgets
    // that a layout touches still exist.
    characterAttachment.reset();
}

// Cuts fixed columns from both sides and gives the graph what is left. The columns and gaps take
// 174 pixels, so a body 400 wide leaves the graph 226, and one of 174 or less leaves it no width.
void CompBlock::layoutBody(juce::Rectangle<int> body)
{
    placeHeaderSelector(*this, characterSelector);

    auto rest = body;
    auto thresholdColumn = rest.removeFromLeft(juce::jmin(rest.getWidth(), kThresholdColumn));
    rest.removeFromLeft(juce::jmin(rest.getWidth(), kGap));
    const auto mixColumn = rest.removeFromRight(juce::jmin(rest.getWidth(), kMixRailWidth));
    rest.removeFromRight(juce::jmin(rest.getWidth(), kGap));
    const auto ratioColumn = rest.removeFromRight(juce::jmin(rest.getWidth(), kRatioColumn));
    rest.removeFromRight(juce::jmin(rest.getWidth(), kGap));
    const auto grArea = rest.removeFromRight(juce::jmin(rest.getWidth(), kGrColumn));
    rest.removeFromRight(juce::jmin(rest.getWidth(), kGraphGap));
    graph.setBounds(rest);

    // Valid only once the graph has its bounds. The plot is in the graph's own coordinates, hence
    // the graph.getY() added below.
    const auto plot = graph.plotArea();
    // The bar runs from one pixel below the graph's top to the plot's bottom; a graph 200 high has
    // its plot end at 187, giving a bar of 186.
    grColumn.setBounds(grArea.getX(), graph.getY() + 1, grArea.getWidth(),
                       juce::jmax(0, graph.getY() + plot.getBottom() - (graph.getY() + 1)));

    // The plot starts 34 pixels down, so the unit label gets 21. It must be cut off first, as the
    // rail takes the rest of the column.
    const int unitHeight = juce::jmax(0, juce::jmin(body.getHeight(), juce::roundToInt(plot.getY() - 13.0f)));
    unit.setBounds(thresholdColumn.removeFromTop(unitHeight));
    if (threshold != nullptr)
        threshold->setBounds(thresholdColumn);
    if (mix != nullptr)
        mix->setBounds(mixColumn);

    // Leaves four pixels or more above the plot: 34 - 4 = 30 is offered and the limit makes it 26.
    const int ratioHeight = juce::jlimit(0, kRatioBoxHeight, graph.getY() + plot.getY() - body.getY() - 4);
    ratio.setBounds(ratioColumn.withHeight(ratioHeight));
    // One pixel taller than the plot at each end, which keeps the two views level with each other.
    transfer.setBounds(ratioColumn.getX(), graph.getY() + plot.getY() - 1, ratioColumn.getWidth(),
                       plot.getHeight() + 2);
}

void CompBlock::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        openMenu();
        return;
    }
    // The power switch in the header still answers left clicks.
    BlockFrame::mouseDown(e);
}

void CompBlock::openMenu()
{
    bass::openBlockMenu(*this, tree, kLabel);
}
} // namespace selvaneamp
