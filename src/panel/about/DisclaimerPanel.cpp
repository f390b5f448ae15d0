/*
 * Shows a card over the editor with the disclaimer prose above and a table of captured devices
 * below. open() scans the library, collect() folds the packs into one entry per device, and
 * rebuildRows() turns the entries into rows with fixed bounds that painting and mouse handling
 * share. Rows point into the shipped and added lists, so a change to those lists must be followed
 * by a rebuild before the rows are used again. resized() sets the widths of both scrolled children
 * before their heights are worked out.
 */
#include "panel/about/DisclaimerPanel.h"

#include "panel/about/DisclaimerText.h"
#include "panel/amp/PackPicture.h"
#include "panel/shell/Theme.h"

#include <algorithm>
#include <map>

namespace selvaneamp
{
namespace
{
constexpr const char* kTitle = "DEVICES & TRADEMARKS";
constexpr float kTextFont = 13.0f;
constexpr int kCardMaxWidth = 760;
constexpr int kCardMaxHeight = 620;
constexpr int kArrowGutter = 16;
constexpr int kLabelWidth = 96;
constexpr int kDetailLine = 17;

struct Column
{
    const char* title;
    int width; // 0: the rest
};
// The fixed widths add up to 592 and ORIGIN takes what is left. The cells in Table::paint() must
// keep this order.
constexpr Column kColumns[] = {{"MAKER", 120}, {"MODEL", 150},  {"CAPTURES", 96},
                               {"YEAR", 56},   {"SERIAL", 170}, {"ORIGIN", 0}};

// The trim makes a field of blanks count as empty in the checks that follow.
juce::String utf8(const std::string& s)
{
    return juce::String::fromUTF8(s.data(), static_cast<int>(s.size())).trim();
}

juce::String joined(const juce::Array<int>& years)
{
    juce::StringArray parts;
    for (const int y : years)
        parts.add(juce::String(y));
    return parts.joinIntoString(", ");
}

juce::String dotJoined(const juce::StringArray& parts)
{
    return parts.joinIntoString(juce::String::fromUTF8(" \xc2\xb7 "));
}

// Shows both places with an arrow between them only when they are known and differ; otherwise the
// one known place, or nothing.
juce::String originCell(const DisclaimerPanel::Entry& e)
{
    if (e.designedIn.isNotEmpty() && e.madeIn.isNotEmpty() && e.designedIn != e.madeIn)
        return e.designedIn + juce::String::fromUTF8(" \xe2\x86\x92 ") + e.madeIn;
    return e.madeIn.isNotEmpty() ? e.madeIn : e.designedIn;
}

// The first test also takes a design place that is missing or equal to the other, so the second is
// reached only when both are known and differ.
juce::String originLine(const DisclaimerPanel::Entry& e)
{
    if (e.madeIn.isNotEmpty() && (e.designedIn.isEmpty() || e.designedIn == e.madeIn))
        return "Made in " + e.madeIn;
    if (e.madeIn.isNotEmpty())
        return "Designed in " + e.designedIn + juce::String::fromUTF8(" \xc2\xb7 ") + "made in " + e.madeIn;
    return e.designedIn.isNotEmpty() ? "Designed in " + e.designedIn : juce::String();
}

juce::String capturesText(int n)
{
    return juce::String(n) + (n == 1 ? " NAM capture" : " NAM captures");
}

int captureTotal(const std::vector<DisclaimerPanel::Entry>& list)
{
    int n = 0;
    for (const auto& e : list)
        n += juce::jmax(0, e.captures);
    return n;
}

// Text heights of the prose as drawFittedText lays it out.
float proseHeight(const juce::String& text, float width)
{
    juce::GlyphArrangement glyphs;
    // The huge height and the minimum scale of 1 keep the text from being squeezed, so the lowest
    // glyph gives the full height at this width. Font, line limit and scale must match
    // Prose::paint(), or the measured height would not fit the drawn text.
    glyphs.addFittedText(juce::Font(kTextFont), text, 0.0f, 0.0f, width, 1.0e6f, juce::Justification::topLeft, 200,
                         1.0f);
    return glyphs.getBoundingBox(0, -1, true).getBottom();
}

// Folds another pack of the same device into its entry. Captures add up, years and controls join
// without duplicates, and channels are appended. The first pack with a picture supplies the photo,
// while single values such as capturedBy stay those of the first pack.
void merge(DisclaimerPanel::Entry& into, DisclaimerPanel::Entry&& e)
{
    into.captures += e.captures;
    for (const int y : e.years)
        into.years.addIfNotAlreadyThere(y);
    into.years.sort();
    into.channels.insert(into.channels.end(), e.channels.begin(), e.channels.end());
    for (const auto& c : e.controls)
        into.controls.addIfNotAlreadyThere(c);
    if (into.photoPack == nullptr)
        into.photoPack = std::move(e.photoPack);
}

// Orders one list and numbers the devices that share maker and model. It needs the complete list,
// because the first loop counts namesakes before a name is given out.
void finish(std::vector<DisclaimerPanel::Entry>& list)
{
    std::map<std::pair<juce::String, juce::String>, int> shared;
    for (const auto& e : list)
        ++shared[{e.maker, e.model}];
    // This sort fixes the order in which namesakes are numbered, so the numbers follow maker,
    // model and key and not the order of the scan.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) {
                         return device::DeviceLibrary::rowBefore({a.maker, a.model, a.key}, {b.maker, b.model, b.key});
                     });
    std::map<std::pair<juce::String, juce::String>, int> seen;
    for (auto& e : list)
        device::DeviceLibrary::sortCaptures(e.channels);
    // A model without namesakes keeps its plain name. A missing map entry starts at 0 and is
    // raised before use, so two entries of model X become "X #1" and "X #2".
    for (auto& e : list)
        e.shownModel =
            shared[{e.maker, e.model}] > 1 ? e.model + " #" + juce::String(++seen[{e.maker, e.model}]) : e.model;
    // Sorted again because rows are now compared by the name they show, which exists only after
    // the numbering.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) {
                         return device::DeviceLibrary::rowBefore({a.maker, a.shownModel, a.serial},
                                                                 {b.maker, b.shownModel, b.serial});
                     });
}
} // namespace

//==============================================================================
void DisclaimerPanel::Prose::paint(juce::Graphics& g)
{
    g.setColour(palette::txDim);
    g.setFont(juce::Font(kTextFont));
    g.drawFittedText(disclaimerText().trim(), getLocalBounds(), juce::Justification::topLeft, 200, 1.0f);
}

//==============================================================================
DisclaimerPanel::Table::Table(juce::String id) : projectId(std::move(id))
{
}

// Lays everything out from the top down and sets the table's height to match. Row indices run on
// across both lists, shipped first; expanded and hovered use the same numbering. The open row
// pushes all that follows down by the height of its detail box.
void DisclaimerPanel::Table::rebuildRows()
{
    rows.clear();
    headers.clear();
    detail = {};
    int y = 19;
    int index = 0;
    for (auto* list : {&shipped, &added})
    {
        if (list->empty())
            continue;
        y += 6;
        juce::String text = list == &shipped ? "SHIPPED WITH SELVANEAMP" : "ADDED BY YOU";
        const int n = captureTotal(*list);
        // A total of 0 leaves the count out of the heading.
        if (n > 0)
            text << juce::String::fromUTF8(" \xe2\x80\x94 ") << n << (n == 1 ? " NAM CAPTURE" : " NAM CAPTURES");
        headers.push_back({text, {0, y, width, kHeaderHeight}});
        y += kHeaderHeight;
        for (auto& entry : *list)
        {
            // Holds the address of an element in the shipped or added vector, valid only until
            // that vector is cleared or grows.
            rows.push_back({&entry, {0, y, width, kRowHeight}});
            y += kRowHeight;
            if (index++ == expanded)
            {
                detail = {0, y, width, kDetailHeight};
                y += kDetailHeight;
            }
        }
    }
    // Makes room for the message paint() draws at 29 with a height of 40: 19 + 50 is 69, its lower
    // edge.
    if (rows.empty())
        y += 50;
    setSize(width, y + 8);
    repaint();
}

// Headings and the open detail box belong to no row and give -1, which toggleRow() ignores, so a
// press inside the details does not close them.
int DisclaimerPanel::Table::rowAt(juce::Point<int> p) const
{
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].bounds.contains(p))
            return static_cast<int>(i);
    return -1;
}

// Opens a row or closes the one already open. A single index holds the state, so opening one row
// closes another.
void DisclaimerPanel::Table::toggleRow(int row)
{
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return;
    if (expanded == row)
        expanded = -1;
    else
    {
        expanded = row;
        auto& entry = *rows[static_cast<std::size_t>(row)].entry;
        // The picture is loaded when its row is first opened. The flag is set before the load, so
        // a picture that fails to load is not tried again for this entry.
        if (! entry.photoTried && entry.photoPack != nullptr)
        {
            entry.photoTried = true;
            entry.photo = loadPackPicture(*entry.photoPack, utf8(entry.photoPack->rig.picture));
        }
    }
    // Must come before the scrolling below, which relies on the new row and detail bounds and on
    // the table's new height.
    rebuildRows();

    if (auto* view = findParentComponentOfClass<juce::Viewport>())
    {
        const auto& r = rows[static_cast<std::size_t>(row)].bounds;
        const int top = r.getY();
        const int bottom = expanded == row ? detail.getBottom() : r.getBottom();
        const int viewTop = view->getViewPositionY();
        const int viewHeight = view->getViewHeight();
        // Scrolls no further than needed to show the row with its details. In a view 200 high at
        // position 0, a span of 180 to 300 scrolls to 100. A span of 180 to 420 would scroll to
        // 220, but the second check brings that back to 180, so the row itself stays visible when
        // both do not fit.
        int y = viewTop;
        if (bottom > viewTop + viewHeight)
            y = bottom - viewHeight;
        if (top < y)
            y = top;
        view->setViewPosition(view->getViewPositionX(), y);
    }
}

void DisclaimerPanel::Table::paint(juce::Graphics& g)
{
    const int restWidth = width - kArrowGutter;
    std::vector<juce::Rectangle<int>> columns;
    int x = 0;
    for (const auto& c : kColumns)
    {
        // With a table width of 700 the last column gets 700 - 16 - 592 = 92, drawn 82 wide
        // because of the gap of 10. On a narrow table it shrinks to 0 instead of going negative.
        const int w = c.width > 0 ? c.width : juce::jmax(0, restWidth - x);
        columns.push_back({x, 0, juce::jmax(0, w - 10), kHeaderHeight});
        x += w;
    }
    g.setColour(palette::txFaint);
    for (std::size_t i = 0; i < columns.size(); ++i)
        theme::drawTracked(g, kColumns[i].title, columns[i].toFloat(), theme::font(11.0f), 0.08f,
                           juce::Justification::centredLeft);
    g.setColour(palette::hair2);
    g.fillRect(0, kHeaderHeight, width, 1);

    for (const auto& h : headers)
    {
        g.setColour(palette::violet);
        theme::drawTracked(g, h.text, h.bounds.toFloat(), theme::font(11.0f), 0.1f, juce::Justification::centredLeft);
    }

    g.setFont(juce::Font(kTextFont));
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        const auto& r = rows[i].bounds;
        const auto& e = *rows[i].entry;
        const bool open = static_cast<int>(i) == expanded;
        // The open row keeps its stronger tint even while the mouse is over it.
        if (open || static_cast<int>(i) == hovered)
        {
            g.setColour(palette::violet.withAlpha(open ? 0.16f : 0.08f));
            g.fillRoundedRectangle(r.toFloat(), 3.0f);
        }
        const auto centre = juce::Point<float>(static_cast<float>(r.getRight() - 8), r.toFloat().getCentreY());
        juce::Path arrow;
        if (open)
            arrow.addTriangle(centre.translated(-4, -2), centre.translated(4, -2), centre.translated(0, 3));
        else
            arrow.addTriangle(centre.translated(-2, -4), centre.translated(-2, 4), centre.translated(3, 0));
        g.setColour(open ? palette::violet : palette::txFaint);
        g.fillPath(arrow);

        // One index picks both the cell and its column, so the order has to follow kColumns. A
        // device without captures shows a blank cell, not 0.
        const juce::String cells[] = {e.maker.isNotEmpty() ? e.maker : juce::String("-"),
                                      e.shownModel,
                                      e.captures >= 1 ? juce::String(e.captures) : juce::String(),
                                      joined(e.years),
                                      e.serial,
                                      originCell(e)};
        for (std::size_t c = 0; c < columns.size(); ++c)
        {
            g.setColour(c < 2 ? palette::tx : palette::txFaint);
            g.drawText(cells[c], columns[c].withY(r.getY()).withHeight(r.getHeight()), juce::Justification::centredLeft,
                       true);
        }
    }
    if (expanded >= 0 && expanded < static_cast<int>(rows.size()))
        paintDetail(g, *rows[static_cast<std::size_t>(expanded)].entry);

    if (rows.empty())
    {
        g.setColour(palette::txFaint);
        g.setFont(juce::Font(kTextFont));
        g.drawFittedText("No packs installed. Drop an .selvanerig pack into the Devices folder and every device it "
                         "names appears here.",
                         {0, 29, width, 40}, juce::Justification::topLeft, 2, 1.0f);
    }
}

// Draws into the box rebuildRows() reserved beneath the open row, with the photo on the left and
// the labelled lines on the right.
void DisclaimerPanel::Table::paintDetail(juce::Graphics& g, const Entry& e)
{
    const auto box = detail.toFloat().withTrimmedTop(6.0f).withTrimmedBottom(6.0f);
    g.setColour(palette::bezel.withAlpha(0.55f));
    g.fillRoundedRectangle(box, 5.0f);
    g.setColour(palette::hair2);
    g.drawRoundedRectangle(box.reduced(0.5f), 5.0f, 1.0f);

    // The 32 is the 6 trimmed from the box plus 10 of padding, at top and bottom alike. Capping
    // the width at the height keeps the photo box square unless the table is too narrow.
    const float photoHeight = static_cast<float>(juce::jmax(0, detail.getHeight() - 32));
    const float photoWidth = juce::jmin(static_cast<float>(juce::jmax(0, detail.getWidth() - 24)), photoHeight);
    const juce::Rectangle<float> photoBox{box.getX() + 12.0f, box.getY() + 10.0f, photoWidth, photoHeight};
    g.setColour(palette::bezel);
    g.fillRoundedRectangle(photoBox, 5.0f);
    // Larger pictures are scaled down to fit, while smaller ones keep their size and are centred.
    if (e.photo.isValid())
        g.drawImage(e.photo, photoBox.reduced(6.0f),
                    juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    else
    {
        g.setColour(palette::txFaint);
        g.setFont(juce::Font(kTextFont));
        g.drawFittedText("No photograph\nin this pack", photoBox.toNearestInt(), juce::Justification::centred, 2);
    }

    const float x = photoBox.getRight() + 18.0f;
    const float w = juce::jmax(0.0f, box.getRight() - 12.0f - x);
    float y = photoBox.getY();
    g.setColour(palette::tx);
    const auto title = (e.maker.isNotEmpty() ? e.maker + " " + e.shownModel : e.shownModel).toUpperCase();
    theme::drawTracked(g, title, {x, y, w, 22.0f}, theme::font(14.0f), 0.08f, juce::Justification::centredLeft);
    y += 22.0f + 4.0f;

    // Packs that share a name are listed once, and the number of distinct names decides between
    // "Channel" and "Channels".
    juce::StringArray packNames;
    for (const auto& c : e.channels)
        packNames.addIfNotAlreadyThere(c.second);
    const std::pair<const char*, juce::String> lines[] = {
        {"Serial", e.serial},
        {"Recorded", joined(e.years)},
        {"Origin", originLine(e)},
        {"Captures", e.captures > 0 ? capturesText(e.captures) : juce::String()},
        {packNames.size() == 1 ? "Channel" : "Channels", dotJoined(packNames)},
        {"Controls", dotJoined(e.controls)},
        {"Captured by", e.capturedBy},
    };
    g.setFont(juce::Font(kTextFont));
    for (const auto& [label, value] : lines)
    {
        // An empty value takes no line at all, so the next one moves up and leaves no gap.
        if (value.isEmpty())
            continue;
        g.setColour(palette::txFaint);
        g.drawText(label, juce::Rectangle<float>{x, y, static_cast<float>(kLabelWidth), kDetailLine},
                   juce::Justification::centredLeft, true);
        g.setColour(palette::tx);
        g.drawText(value,
                   juce::Rectangle<float>{x + kLabelWidth, y, juce::jmax(0.0f, w - kLabelWidth),
                                          static_cast<float>(kDetailLine)},
                   juce::Justification::centredLeft, true);
        y += kDetailLine;
    }
}

void DisclaimerPanel::Table::mouseMove(const juce::MouseEvent& e)
{
    const int row = rowAt(e.getPosition());
    // Mouse moves within one row change nothing, so the repaint is kept for a change of row.
    if (row == hovered)
        return;
    hovered = row;
    setMouseCursor(row >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void DisclaimerPanel::Table::mouseExit(const juce::MouseEvent&)
{
    hovered = -1;
    setMouseCursor(juce::MouseCursor::NormalCursor);
    repaint();
}

void DisclaimerPanel::Table::mouseDown(const juce::MouseEvent& e)
{
    toggleRow(rowAt(e.getPosition()));
}

//==============================================================================
DisclaimerPanel::DisclaimerPanel(const juce::String& id) : projectId(id), table(id)
{
    for (auto* view : {&proseView, &tableView})
    {
        view->setScrollBarsShown(true, false);
        view->setScrollBarThickness(kScrollBarThickness);
        view->getVerticalScrollBar().setColour(juce::ScrollBar::thumbColourId, palette::violet.withAlpha(0.45f));
        addAndMakeVisible(*view);
    }
    // The false leaves ownership with this panel; prose and table are its members and must not be
    // deleted by the viewports.
    proseView.setViewedComponent(&prose, false);
    tableView.setViewedComponent(&table, false);
    closeButton.onClick = [this] { setVisible(false); };
    addAndMakeVisible(closeButton);
    // Without keyboard focus the Escape key would not reach keyPressed().
    setWantsKeyboardFocus(true);
}

DisclaimerPanel::~DisclaimerPanel() = default;

// Turns packs into device entries, grouped by maker, model and key. Two packs of one device with 3
// and 5 captures become one row with 8. The lists are added to and not cleared, which fill() does
// beforehand.
void DisclaimerPanel::collect(const juce::Array<Pack>& packs, std::vector<Entry>& shipped, std::vector<Entry>& added)
{
    for (const auto& pack : packs)
    {
        Entry e;
        // The first NAM stage describes the device. A pack without one still gets a row under its
        // own name, with no maker and no captures.
        const auto stage = std::find_if(pack.rig.chain.begin(), pack.rig.chain.end(),
                                        [](const auto& s) { return s.kind == device::RigStage::nam; });
        if (stage != pack.rig.chain.end())
        {
            e.maker = utf8(stage->make);
            e.model = utf8(stage->model);
            e.serial = utf8(stage->serial_number);
            e.designedIn = utf8(stage->designed_in);
            e.madeIn = utf8(stage->made_in);
            if (stage->year > 0)
                e.years.add(stage->year);
            e.captures = static_cast<int>(stage->models.files.size());
            for (const auto& control : stage->models.controls)
                if (const auto name = utf8(control.name); name.isNotEmpty())
                    e.controls.addIfNotAlreadyThere(name);
        }
        e.packName = pack.shownName().trim();
        if (e.model.isEmpty())
            e.model = e.packName;
        // With neither a model nor a pack name there is nothing to show, so the pack is left out.
        if (e.model.isEmpty())
            continue;
        // The serial number tells two units of one model apart. Without it the rig id, then the
        // pack name, takes its place, so packs are not merged on maker and model alone.
        e.key = e.serial.isNotEmpty() ? e.serial : pack.rigId.isNotEmpty() ? pack.rigId : e.packName;
        e.capturedBy = utf8(pack.rig.modeled_by);
        e.channels.push_back({pack.tone, e.packName});
        // The entry keeps its own copy of the pack, because the photo is loaded only when the row
        // is opened, after the scanned array may be gone. Packs without a picture skip the copy.
        if (utf8(pack.rig.picture).isNotEmpty())
            e.photoPack = std::make_shared<const Pack>(pack);

        // The same device in a factory pack and in an added one gives a row in each list, since
        // matches are sought only within the pack's own list.
        auto& list = pack.factory ? shipped : added;
        const auto same =
            std::find_if(list.begin(), list.end(),
                         [&e](const Entry& x) { return x.maker == e.maker && x.model == e.model && x.key == e.key; });
        if (same != list.end())
            merge(*same, std::move(e));
        else
            list.push_back(std::move(e));
    }
    finish(shipped);
    finish(added);
}

// The open and hovered rows are plain indices into the old rows, so they are reset with the lists.
// The rebuild then replaces the row pointers that clearing made invalid.
void DisclaimerPanel::fill(const juce::Array<Pack>& packs)
{
    table.shipped.clear();
    table.added.clear();
    table.expanded = -1;
    table.hovered = -1;
    collect(packs, table.shipped, table.added);
    table.rebuildRows();
}

// Scans afresh each time, so packs installed since the last opening appear.
void DisclaimerPanel::open()
{
    fill(device::DeviceLibrary::scan(projectId, device::DeviceLibrary::none, false));
    setVisible(true);
    toFront(true);
    // JUCE expects a component to be on screen before it takes keyboard focus, which being visible
    // does not ensure when a parent is hidden.
    if (isShowing())
        grabKeyboardFocus();
    // Called directly because showing the panel is not a change of size.
    resized();
}

// Centres the card and splits its body between prose and table. In a window of 1000 x 800 the card
// is 760 x 620 and 546 remain below the title: 273 for the prose, 19 for the divider and its
// margins, 254 for the table. The lower bounds of 0 keep sizes from going negative in a tiny
// window.
void DisclaimerPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const int cardWidth = juce::jmax(0, juce::jmin(kCardMaxWidth, w - 40));
    const int cardHeight = juce::jmax(0, juce::jmin(kCardMaxHeight, h - 40));
    card = juce::Rectangle<int>(cardWidth, cardHeight).withCentre(getLocalBounds().getCentre());
    const int inner = juce::jmax(0, cardWidth - 52);
    const int innerHeight = juce::jmax(0, cardHeight - 40);
    titleRow = {card.getX() + 26, card.getY() + 20, inner, juce::jmin(20, innerHeight)};
    const int side = juce::jmin(20, inner, titleRow.getHeight());
    closeButton.setBounds(titleRow.getRight() - side, titleRow.getY(), side, side);

    const int top = titleRow.getBottom() + 14;
    const int rest = juce::jmax(0, card.getY() + 20 + innerHeight - top);
    const int upper = rest / 2;
    proseView.setBounds(titleRow.getX(), top, inner, upper);
    // The divider gets no height when the body is too short to hold it.
    divider = {titleRow.getX(), top + upper + 9, inner, rest > upper + 9 ? 1 : 0};
    const int tableTop = top + upper + 9 + 1 + 9;
    tableView.setBounds(titleRow.getX(), juce::jmin(tableTop, top + rest), inner, juce::jmax(0, top + rest - tableTop));

    // The width has to be set before measuring, as it decides where the text wraps. It leaves out
    // the scroll bar and a gap of 6, and the minimum of 160 still gives the text room to wrap on a
    // very narrow card.
    prose.width = juce::jmax(160, inner - 6 - kScrollBarThickness);
    const float textHeight = proseHeight(disclaimerText().trim(), static_cast<float>(prose.width));
    // One font height is added and the sum rounded up, so the last line stays inside the
    // component.
    prose.setSize(prose.width, static_cast<int>(std::ceil(textHeight + juce::Font(kTextFont).getHeight())));
    // rebuildRows() copies this width into the row bounds, so it must be set first. Below 320 the
    // table is wider than its view.
    table.width = juce::jmax(320, inner - 6 - kScrollBarThickness);
    table.rebuildRows();
}

void DisclaimerPanel::paint(juce::Graphics& g)
{
    g.fillAll(palette::ground.withAlpha(0.78f));
    const auto c = card.toFloat();
    g.setColour(palette::panel);
    g.fillRoundedRectangle(c, 15.0f);
    g.setColour(palette::hair2);
    g.drawRoundedRectangle(c.reduced(0.75f), 15.0f, 1.5f);
    g.setColour(palette::tx);
    theme::drawTracked(g, kTitle, {c.getX() + 26.0f, c.getY() + 20.0f, c.getWidth() - 52.0f, 20.0f}, theme::font(13.0f),
                       0.1f, juce::Justification::centredLeft);
    g.setColour(palette::hair2);
    g.fillRect(divider);
}

void DisclaimerPanel::mouseDown(const juce::MouseEvent& e)
{
    // A press on the card's own background also arrives here and must leave the panel open.
    if (! card.contains(e.getPosition()))
        setVisible(false);
}

bool DisclaimerPanel::keyPressed(const juce::KeyPress& key)
{
    // Other keys are reported as unused, so JUCE can offer them to the parent components.
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    setVisible(false);
    return true;
}
} // namespace selvaneamp
