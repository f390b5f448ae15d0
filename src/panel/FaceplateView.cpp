/*
 * Builds the front panel and lays its blocks out in up to two rows: gate, optional pedals and amp
 * on top; effects, cabinet and limiter below. The constructor makes the compressor and drive
 * blocks only for products that have them, so later code tests their pointers. resized does the
 * layout, taking the second row's order from stripOrder and the drive block's narrowing from
 * squeezeFor. Presence and order are read from the parameters afresh on each layout.
 */
#include "panel/FaceplateView.h"

#include "processor/AmpProcessor.h"
#include "processor/ChainStages.h"

namespace selvaneamp
{
namespace
{
// Step must be positive or the loop would not end. Each value is computed from i, so rounding
// errors do not pile up, and the 1% tolerance keeps the final mark. From -80 to -30 by 5 gives 11
// marks; with labelEvery 10, -70 is labelled and -75 is not, its ratio being -7.5.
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
    : processor(p), link(l), amp("AMP", 0, p.getParameterTree(), "preamp_on"),
      delay("DELAY", 1, p.getParameterTree(), "delay_on"), reverb("REVERB", 1, p.getParameterTree(), "reverb_on"),
      cabinet("CAB IR", 0, p.getParameterTree(), "cab_on"),
      gate("GATE", p.getParameterTree(), "gate_threshold", "gate_on", -80.0f, -30.0f,
           marksFrom(-80.0f, -30.0f, 5.0f, 10.0f), 0),
      limit("LIMIT", p.getParameterTree(), "limiter_ceiling", "limiter_on", -3.0f, -0.1f,
            marksFrom(-3.0f, -0.5f, 0.5f, 0.5f), 1),
      bassKind(p.getProduct().isBass())
{
    amp.setName("Amp");
    const auto* gateDb = link.gateDb;
    const auto* inputDb = link.inputDb;
    // The lambda copies the pointers, so the values behind them must outlive the block. An input
    // at or below -89.5 shows an empty meter whatever the gate does; otherwise a gate value of -20
    // gives 0.5.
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
    if (product.isBass() || product.hasComp)
    {
        comp = std::make_unique<PlaceholderBlock>("COMP", 1, p.getParameterTree(), "comp_on");
        addAndMakeVisible(*comp);
    }
    // A bass product gets no drive block even when hasDrive is set, while it always gets the
    // compressor.
    if (! product.isBass() && product.hasDrive)
    {
        drive = std::make_unique<DriveBlock>(p.getParameterTree());
        addAndMakeVisible(*drive);
    }
    addAndMakeVisible(gate);
    addAndMakeVisible(limit);
}

FaceplateView::~FaceplateView() = default;

// A parameter that does not exist counts as present, unlike in stripOrder, where a missing
// placement parameter means before the cabinet.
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

// Delay comes before reverb when both sit on the same side of the cabinet. With only the delay
// placed after it, the order is amp, reverb, cab, delay.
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

void FaceplateView::openMenu(const juce::String& label)
{
    menuLabel = label;
    // The blocks' option menus come with their panels.
}

// Compares the room left for pedals, t, with the width they want, u. A shortfall of 10 pixels
// gives 0.25, and resized then takes 40 * 0.25 = 10 pixels off the drive block, so the ramp makes
// up the shortfall exactly until it reaches 40.
float FaceplateView::squeezeFor(int rowWidth) const
{
    const bool hasComp = compPresent(), hasDrive = drivePresent();
    const int pedals = (hasComp ? 1 : 0) + (hasDrive ? 1 : 0);
    const int t = rowWidth - kGuardWidth - kGap - kGap * pedals - kAmpRowReserve;
    const int u = (hasComp ? kCompWidth : 0) + (hasDrive ? kDriveWidth : 0);
    if (t >= u)
        return 0.0f;
    // Reached only when room is short; pedals wider than this together skip the ramp.
    if (u > kCompWidth + 210)
        return 1.0f;
    return juce::jlimit(0.0f, 1.0f, static_cast<float>(u - t) / 40.0f);
}

void FaceplateView::resized()
{
    if (frozen)
        return;
    const int width = getWidth();
    const int height = juce::jmax(0, getHeight() - 4);
    const bool secondFlags = rowFlags[1] != 0 || rowFlags[2] != 0;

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
        // Without the top row the second one gets the full height, whatever its flags say.
        second = {0, 0, width, height};
    }

    const bool topHas = top.getWidth() > 0 && top.getHeight() > 0;
    const bool secondHas = second.getWidth() > 0 && second.getHeight() > 0;
    // Visibility is settled before any bounds, because the top row's layout asks comp and drive
    // isVisible to decide whether they take up space.
    gate.setVisible(topHas);
    limit.setVisible(secondHas);
    if (comp != nullptr)
        comp->setVisible(topHas && compPresent());
    if (drive != nullptr)
        drive->setVisible(topHas && drivePresent());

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
        amp.setBounds(row);
    }
    else
    {
        // The amp is not hidden but gets zero height, and taking nothing off the top leaves
        // `second` unchanged.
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
        // stripOrder always yields delay, reverb and cab besides the amp, so n is 3, the divisions
        // are sound and no block pointer is null.
        const int n = static_cast<int>(blocks.size());
        const int room = juce::jmax(0, row.getWidth() - kGap * (n - 1));
        const int last = juce::jmin(kBesideLimitWidth, room / n);
        const int others = n > 1 ? (room - last) / (n - 1) : 0;
        for (int i = 0; i < n; ++i)
        {
            // The last block takes what remains, including pixels lost to division. With a room of
            // 601 and `last` at 200, the others get 401 / 2 = 200 each and the last ends up 201
            // wide.
            const int w = i == n - 1 ? row.getWidth() : others;
            blocks[static_cast<size_t>(i)]->setBounds(row.removeFromLeft(juce::jmin(w, row.getWidth())));
            row.removeFromLeft(juce::jmin(kGap, row.getWidth()));
        }
    }
    for (auto* b : {&delay, &reverb, &cabinet})
        b->setVisible(secondHas);
}
} // namespace selvaneamp
