/*
 * Builds the block panels the product calls for, wires their meters and menus, and lays them out
 * in two rows. The constructor decides which optional pedals exist, while the presence and place
 * parameters are read again at layout time, so a change to them shows at the next resized().
 * stripOrder() gives the chain order that resized() turns into positions through blockForStage().
 * Option menus go through openMenu(), which finds the block by its label.
 */
#include "panel/shell/FaceplateView.h"

#include "panel/effects/OctaveScope.h"
#include "processor/AmpProcessor.h"
#include "processor/ChainStages.h"

namespace selvaneamp
{
namespace
{
// Each mark is computed from its index, so rounding does not pile up, and the end bound has a
// slack of a hundredth of a step to keep the last mark. A mark gets a label when it is a whole
// multiple of labelEvery: from -80 to -30 by 5 with labels every 10, -80 is labelled and -75
// (ratio -7.5) is not. The step must be above zero or the loop never ends.
std::vector<GuardBlock::Mark> marksFrom(float from, float to, float step, float labelEvery)
{
    std::vector<GuardBlock::Mark> marks;
    for (int i = 0;; ++i)
    {
        const float v = from + step * static_cast<float>(i);
        if (v > to + step * 0.01f)
            break;
        const float ratio = v / labelEvery;
        marks.push_back({v, std::abs(ratio - std::round(ratio)) < 1e-3f});
    }
    return marks;
}
} // namespace

FaceplateView::FaceplateView(AmpProcessor& p, const PanelLink& l)
    : processor(p), link(l), effects(effectLinkOf(p)),
      amp(p, p.capturedBlock(), "AMP", "preamp", 0, p.spectrum(AmpProcessor::preEqSpectrum),
          p.spectrum(AmpProcessor::postEqSpectrum)),
      delay(p, effects), reverb(p, effects), cabinet(p),
      gate("GATE", p.getParameterTree(), "gate_threshold", "gate_on", -80.0f, -30.0f,
           marksFrom(-80.0f, -30.0f, 5.0f, 10.0f), 0),
      limit("LIMIT", p.getParameterTree(), "limiter_ceiling", "limiter_on", -3.0f, -0.1f,
            marksFrom(-3.0f, -0.5f, 0.5f, 0.5f), 1),
      bassKind(p.getProduct().isBass())
{
    amp.setName("Amp");
    amp.eqRowFirst = &eqRowOnTop;
    amp.storeDeviceChoice = [&p] { return p.commitDeviceChoice(); };
    const auto* gateDb = link.gateDb;
    const auto* inputDb = link.inputDb;
    // The meters capture the link's pointers by value, so what they point to must outlive the
    // blocks. An input at or below -89.5 dB shows an empty gate meter; otherwise a gate value of
    // -20 reads 0.5.
    gate.meterSource = [gateDb, inputDb]
    {
        if (inputDb == nullptr || gateDb == nullptr || inputDb->load() <= -89.5f)
            return 0.0f;
        return -gateDb->load() / 40.0f;
    };
    const auto* limiterDb = link.limiterGrDb;
    limit.meterSource = [limiterDb] { return limiterDb != nullptr ? -limiterDb->load() / 6.0f : 0.0f; };

    for (auto* block : {static_cast<juce::Component*>(&amp), static_cast<juce::Component*>(&delay),
                        static_cast<juce::Component*>(&reverb), static_cast<juce::Component*>(&cabinet)})
        addAndMakeVisible(*block);

    const auto& product = p.getProduct();
    // A bass product gets the compressor and the octave whatever its flags say, and never the
    // drive.
    if (product.isBass() || product.hasComp)
    {
        comp = std::make_unique<CompBlock>(p.getParameterTree(), effects);
        addAndMakeVisible(*comp);
    }
    if (! product.isBass() && product.hasDrive)
    {
        drive = std::make_unique<DriveBlock>(p.getParameterTree());
        addAndMakeVisible(*drive);
    }
    if (product.isBass() || product.hasOctave)
        buildOctaveBlock();
    addAndMakeVisible(gate);
    addAndMakeVisible(limit);

    if (bassKind)
    {
        if (auto* rail = gate.getRail())
            rail->setTooltip("GATE: threshold");
        if (auto* rail = limit.getRail())
            rail->setTooltip("LIMIT: ceiling");
        for (auto* block : {static_cast<BlockFrame*>(&amp), static_cast<BlockFrame*>(&cabinet)})
            block->setRightClickHandler([this, block](const juce::MouseEvent&)
                                        { openMenu(block == &amp ? "AMP" : "CAB IR"); });
    }
}

// The octave block opens its option menu from both rails and from a right click on the frame. The
// menu lambda ignores the point it is given, so the frame passes an empty one.
void FaceplateView::buildOctaveBlock()
{
    auto& tree = processor.getParameterTree();
    octave = std::make_unique<GuardBlock>("OCTAVE", tree, "octave", "octave_on", 0.0f, 1.0f,
                                          marksFrom(0.0f, 1.0f, 0.1f, 0.5f), 1);
    auto menu = [this](juce::Point<int>) { openMenu("OCTAVE"); };
    if (auto* rail = octave->getRail())
    {
        bass::asBassAmount(*rail, "MIX");
        rail->setTooltip("MIX: WET/DRY");
        rail->onMenu = menu;
    }
    if (auto* tone = tree.getParameter("octave_tone_hz"))
    {
        auto& rail = octave->addSecondRail(*tone, 50.0f, 500.0f);
        rail.label = "TONE";
        rail.formatter = [](float v) { return juce::String(juce::roundToInt(v)) + " Hz"; };
        rail.decimals = 0;
        rail.setReadout(true);
        rail.setTooltip("TONE");
        rail.onMenu = menu;
    }
    const auto activity = effects.octaveActivity;
    octave->meterSource = [activity] { return activity && activity() ? 1.0f : 0.0f; };
    octave->setPicture(std::make_unique<OctaveScope>(processor.getProduct(), effects));
    octave->setRightClickHandler([menu](const juce::MouseEvent&) { menu({}); });
    addAndMakeVisible(*octave);
}

FaceplateView::~FaceplateView() = default;

// A missing parameter counts as present; an existing one hides the block at 0.5 or below.
bool FaceplateView::presentById(const char* id) const
{
    auto* parameter = processor.getParameterTree().getParameter(id);
    return parameter == nullptr || parameter->getValue() > 0.5f;
}

bool FaceplateView::compPresent() const
{
    return comp != nullptr && presentById("comp_present");
}

bool FaceplateView::drivePresent() const
{
    return drive != nullptr && presentById("drive_present");
}

// The amplifier comes first, and delay precedes reverb when both are on the same side of the
// cabinet. With only delay placed after, the order is amp, reverb, cab, delay; a missing place
// parameter leaves the effect before the cabinet.
std::vector<int> FaceplateView::stripOrder() const
{
    auto placedAfter = [this](const char* id)
    {
        auto* parameter = processor.getParameterTree().getParameter(id);
        return parameter != nullptr && parameter->getValue() > 0.5f;
    };
    std::vector<int> order{stage::amp};
    const bool delayPost = placedAfter("delay_place"), reverbPost = placedAfter("reverb_place");
    if (! delayPost)
        order.push_back(stage::delay);
    if (! reverbPost)
        order.push_back(stage::reverb);
    order.push_back(stage::cab);
    if (delayPost)
        order.push_back(stage::delay);
    if (reverbPost)
        order.push_back(stage::reverb);
    return order;
}

BlockFrame* FaceplateView::blockForStage(int s)
{
    switch (s)
    {
    case stage::gate:
        return &gate;
    case stage::comp:
        return comp.get();
    case stage::drive:
        return drive.get();
    case stage::amp:
        return &amp;
    case stage::delay:
        return &delay;
    case stage::reverb:
        return &reverb;
    case stage::cab:
        return &cabinet;
    case stage::limit:
        return &limit;
    default:
        return nullptr;
    }
}

BlockFrame* FaceplateView::blockForLabel(const juce::String& label)
{
    if (label == "COMP")
        return comp.get();
    if (label == "OCTAVE")
        return octave.get();
    if (label == "DELAY")
        return &delay;
    if (label == "REVERB")
        return &reverb;
    if (label == "AMP")
        return &amp;
    if (label == "CAB IR")
        return &cabinet;
    return nullptr;
}

void FaceplateView::openMenu(const juce::String& label)
{
    // Stored before the check, so lastMenuLabel() reports the request even when no menu opens.
    menuLabel = label;
    auto* block = blockForLabel(label);
    if (block == nullptr || ! block->isShowing())
        return;
    bass::show(bass::menuFor(processor.getParameterTree(), label), block);
}

// t is the width left for the pedals once the gate, the gaps and the amplifier's reserve are taken
// off, and u is what they want. With both pedals in a row of 1362, t is 550 and u is 570, so 20 /
// 40 gives 0.5; from 1382 up the result is 0.
float FaceplateView::squeezeFor(int rowWidth) const
{
    const bool hasComp = compPresent(), hasDrive = drivePresent();
    const int pedals = (hasComp ? 1 : 0) + (hasDrive ? 1 : 0);
    const int t = rowWidth - kGuardWidth - kGap - kGap * pedals - kAmpRowReserve;
    const int u = (hasComp ? kCompWidth : 0) + (hasDrive ? kDriveWidth : 0);
    if (t >= u)
        return 0.0f;
    return juce::jlimit(0.0f, 1.0f, static_cast<float>(u - t) / 40.0f);
}

void FaceplateView::resized()
{
    if (frozen)
        return;
    const int width = getWidth();
    const int height = juce::jmax(0, getHeight() - 4);
    const bool secondFlags = rowFlags[1] != 0 || rowFlags[2] != 0;

    // At a height of 420 the usable 416 split into 200, a gap of 12 and 200. In a low view the top
    // row is served first and the second can end up with no height, which hides its blocks below.
    juce::Rectangle<int> top, second;
    if (topRowShown())
    {
        top = {0, 0, width, juce::jmin(kRowHeight, height)};
        if (secondFlags)
        {
            const int gap = juce::jmin(kRowGap, height - top.getHeight());
            second = {0, top.getBottom() + gap, width, juce::jmin(kRowHeight, height - top.getHeight() - gap)};
        }
    }
    else
    {
        second = {0, 0, width, height};
    }

    const bool topHas = top.getWidth() > 0 && top.getHeight() > 0;
    const bool secondHas = second.getWidth() > 0 && second.getHeight() > 0;
    // Visibility is settled before the bounds, because the row pass below skips a pedal by its own
    // isVisible() flag.
    gate.setVisible(topHas);
    limit.setVisible(secondHas);
    if (comp != nullptr)
        comp->setVisible(topHas && compPresent());
    if (drive != nullptr)
        drive->setVisible(topHas && drivePresent());
    if (octave != nullptr)
        octave->setVisible(topHas && presentById("octave_present"));

    if (topHas)
    {
        auto row = top;
        const float s = squeezeFor(width);
        gate.setBounds(row.removeFromLeft(juce::jmin(kGuardWidth, row.getWidth())));
        row.removeFromLeft(juce::jmin(kGap, row.getWidth()));
        if (comp != nullptr && comp->isVisible())
        {
            comp->setBounds(row.removeFromLeft(juce::jmin(kCompWidth, row.getWidth())));
            row.removeFromLeft(juce::jmin(kGap, row.getWidth()));
        }
        if (drive != nullptr && drive->isVisible())
        {
            drive->setBounds(row.removeFromLeft(juce::jmin(juce::roundToInt(kDriveWidth - 40.0f * s), row.getWidth())));
            row.removeFromLeft(juce::jmin(kGap, row.getWidth()));
        }
        if (octave != nullptr && octave->isVisible())
        {
            octave->setBounds(row.removeFromLeft(juce::jmin(kPedalGuardWidth, row.getWidth())));
            row.removeFromLeft(juce::jmin(kGap, row.getWidth()));
        }
        amp.setBounds(row);
    }
    else
    {
        // With no top row the amplifier shrinks to zero height; taking 0 off the top leaves the
        // second row whole.
        amp.setBounds(second.removeFromTop(0));
    }

    if (secondHas)
    {
        auto row = second;
        limit.setBounds(row.removeFromRight(juce::jmin(kGuardWidth, row.getWidth())));
        row.removeFromRight(juce::jmin(kGap, row.getWidth()));
        std::vector<BlockFrame*> blocks;
        for (int s : stripOrder())
            if (s != stage::amp)
                blocks.push_back(blockForStage(s));
        // The last block, next to the limiter, gets at most 256 and the others share the rest. In
        // a row of 1382 the limiter and its gap leave 1288, so room is 1260, last is 256 and the
        // others get 502 each. stripOrder() without the amplifier gives three blocks, so n is
        // never zero.
        const int n = static_cast<int>(blocks.size());
        const int room = juce::jmax(0, row.getWidth() - kGap * (n - 1));
        const int last = juce::jmin(kBesideLimitWidth, room / n);
        const int others = n > 1 ? (room - last) / (n - 1) : 0;
        for (int i = 0; i < n; ++i)
        {
            // The last block takes the full remainder, so pixels lost in the integer division land
            // there.
            const int w = i == n - 1 ? row.getWidth() : others;
            blocks[static_cast<size_t>(i)]->setBounds(row.removeFromLeft(juce::jmin(w, row.getWidth())));
            row.removeFromLeft(juce::jmin(kGap, row.getWidth()));
        }
    }
    for (auto* b :
         {static_cast<BlockFrame*>(&delay), static_cast<BlockFrame*>(&reverb), static_cast<BlockFrame*>(&cabinet)})
        b->setVisible(secondHas);
}
} // namespace selvaneamp
