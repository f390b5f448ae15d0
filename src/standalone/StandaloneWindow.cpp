/*
 * Hosts a processor's editor in a desktop window, under a bar that appears while the input is
 * muted. Sizes travel two ways: when the editor resizes itself, the content grows or shrinks
 * around it and the window follows, while a drag of the window passes through the constrainer,
 * which consults the editor's own constrainer, and then reaches the editor through resized(). The
 * content owns the editor, so it has to be destroyed before the processor is deleted or the holder
 * released. The constrainer keeps a bare pointer to the content, which is cleared just before each
 * such teardown.
 */
#include "standalone/StandaloneWindow.h"

namespace selvaneamp
{
namespace
{
// Also the default for a missing setting, so a stored coordinate of exactly -100 counts as no
// position and the window is centred.
constexpr int kNoPosition = -100;
constexpr int kNoticeHeight = 30;

// The warning shown while the input is muted, with a button to the device dialog.
class MutedNotice : public juce::Component
{
public:
    explicit MutedNotice(std::function<void()> openSettings)
    {
        // Holds because paint() covers the whole bounds with its two fills.
        setOpaque(true);
        text.setColour(juce::Label::textColourId, juce::Colours::black);
        button.onClick = std::move(openSettings);
        addAndMakeVisible(text);
        addAndMakeVisible(button);
    }

    void paint(juce::Graphics& g) override
    {
        auto r = getLocalBounds();
        g.setColour(juce::Colours::darkgoldenrod);
        // removeFromBottom() also shrinks r, so the second fill gets what is left: in a bar 30
        // high, one dark row below 29 light ones.
        g.fillRect(r.removeFromBottom(1));
        g.setColour(juce::Colours::lightgoldenrodyellow);
        g.fillRect(r);
    }

    void resized() override
    {
        auto r = getLocalBounds().reduced(5);
        button.setBounds(r.removeFromRight(70));
        text.setBounds(r);
    }

private:
    juce::Label text{"notification", "Audio input is muted to avoid feedback loop"};
    juce::TextButton button{"Settings..."};
};
} // namespace

class StandaloneWindow::Content : public juce::Component, private juce::Value::Listener, private juce::ComponentListener
{
public:
    // The window's holder must already be set, as it is read throughout. The button's lambda keeps
    // a reference to the window and looks the holder up only when clicked.
    explicit Content(StandaloneWindow& window)
        : owner(window), notice([&window] { window.holder->showAudioSettingsDialog(); })
    {
        auto* processor = owner.getAudioProcessor();
        // A processor without an editor of its own gets JUCE's generic one. With no processor at
        // all the editor stays null, which the methods below allow for.
        if (processor != nullptr)
            editor.reset(processor->hasEditor() ? processor->createEditorIfNeeded()
                                                : new juce::GenericAudioProcessorEditor(*processor));
        // Shares the holder's value instead of copying it, so a change made there reaches
        // valueChanged().
        mutedValue.referTo(owner.holder->getMuteInputValue());
        if (editor != nullptr)
        {
            editor->addComponentListener(this);
            // The listener hears only later changes, so it is called once by hand to take the
            // editor's present size.
            componentMovedOrResized(*editor, false, true);
            addAndMakeVisible(*editor);
        }
        addChildComponent(notice);
        // Without a possible feedback loop the value is not listened to, and the bar stays hidden
        // even if the input is muted.
        if (owner.holder->hasPotentialFeedbackLoop())
        {
            mutedValue.addListener(this);
            showNotice = static_cast<bool>(mutedValue.getValue());
        }
        mutedChanged(showNotice);
    }

    // The processor keeps a pointer to its active editor, so it is told while the editor still
    // exists; otherwise a later createEditorIfNeeded() could hand out a dead one. The listener
    // goes first, so that teardown causes no resizing here.
    ~Content() override
    {
        if (editor == nullptr)
            return;
        editor->removeComponentListener(this);
        if (auto* processor = owner.getAudioProcessor())
            processor->editorBeingDeleted(editor.get());
        editor = nullptr;
    }

    juce::AudioProcessorEditor* getEditor() const { return editor.get(); }
    juce::ComponentBoundsConstrainer* editorConstrainer() const
    {
        return editor != nullptr ? editor->getConstrainer() : nullptr;
    }

    // Everything between the window's outer edge and the editor: the native frame if the peer
    // knows it, the title bar and border, and the mute bar on top. With no native frame and a
    // content border of 27 at the top, the top comes to 57 while the bar shows. Constrainer uses
    // it to convert window bounds to editor bounds and back.
    juce::BorderSize<int> border() const
    {
        juce::BorderSize<int> frame;
        if (auto* peer = owner.getPeer())
            if (const auto size = peer->getFrameSizeIfPresent())
                frame = *size;
        return frame.addedTo(owner.getContentComponentBorder())
            .addedTo(juce::BorderSize<int>(showNotice ? kNoticeHeight : 0, 0, 0, 0));
    }

    void resized() override
    {
        auto r = getLocalBounds();
        if (showNotice)
            notice.setBounds(r.removeFromTop(kNoticeHeight));
        if (editor == nullptr)
            return;
        // A component's bounds are set in coordinates that its transform is applied to afterwards,
        // so the wanted corner is mapped back first. With the bar shown and an editor scaled by 2,
        // (0, 30) becomes (0, 15), which lands on (0, 30) again.
        const auto position = r.getTopLeft().toFloat().transformedBy(editor->getTransform().inverted());
        // When the editor started the change its size is already settled and it is only moved.
        // Otherwise the space came from the window, and the editor is fitted to it within its own
        // constrainer's limits.
        if (holdEditorSize)
            editor->setTopLeftPosition(position.roundToInt());
        else
            editor->setBoundsConstrained(editor->getLocalArea(this, r.toFloat()).withPosition(position).toNearestInt());
    }

private:
    void valueChanged(juce::Value& value) override { mutedChanged(static_cast<bool>(value.getValue())); }

    // showNotice has to change before setSize(), because resized() and border() read it to place
    // the editor. An editor 500 high gives a content height of 530 with the bar and 500 without,
    // so the editor keeps its size and the window takes up the difference.
    void mutedChanged(bool muted)
    {
        showNotice = muted;
        notice.setVisible(muted);
        if (editor != nullptr)
        {
            const auto area = editorArea();
            setSize(area.getWidth(), area.getHeight() + (muted ? kNoticeHeight : 0));
        }
    }

    // Moving the editor in resized() calls this again. The setter puts back the value it found, so
    // the inner call leaves the flag true for the outer one, and the recursion ends because
    // setSize() with an unchanged size does nothing.
    void componentMovedOrResized(juce::Component&, bool, bool) override
    {
        const juce::ScopedValueSetter<bool> scope(holdEditorSize, true);
        if (editor == nullptr)
            return;
        const auto area = editorArea();
        setSize(area.getWidth(), area.getHeight() + (showNotice ? kNoticeHeight : 0));
    }

    // The editor's size as it appears in the content, transform included: 400 by 300 at a scale of
    // 2 gives 800 by 600.
    juce::Rectangle<int> editorArea() const
    {
        return editor != nullptr ? getLocalArea(editor.get(), editor->getLocalBounds()) : juce::Rectangle<int>();
    }

    StandaloneWindow& owner;
    MutedNotice notice;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Value mutedValue;
    bool showNotice = false;
    bool holdEditorSize = false;
};

// Takes the border off the proposed window bounds, lets the editor's constrainer judge the rest,
// and puts the border back. With an editor limited to 800 wide and borders of 1 on each side, a
// drag to 900 is judged as 898, cut to 800 and returned as 802. Without such a constrainer the
// window's own limits apply.
void StandaloneWindow::Constrainer::checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                                                const juce::Rectangle<int>& limits, bool top, bool left, bool bottom,
                                                bool right)
{
    auto* inner = content != nullptr ? content->editorConstrainer() : nullptr;
    if (inner == nullptr)
    {
        juce::ComponentBoundsConstrainer::checkBounds(bounds, previous, limits, top, left, bottom, right);
        return;
    }
    const auto frame = content->border();
    const auto requested = bounds;
    frame.subtractFrom(bounds);
    inner->checkBounds(bounds, frame.subtractedFrom(previous), limits, top, left, bottom, right);
    frame.addTo(bounds);
    // The inner constrainer may have moved the rectangle, so the requested corner is restored and
    // the edge opposite the dragged one is then pinned. If the top of a window spanning 100 to 600
    // is dragged to 50 and the height is cut to 520, the bounds 50 to 570 move to 80 to 600, so
    // the bottom edge stays still.
    bounds = bounds.withPosition(requested.getPosition());
    if (top && ! bottom)
        bounds = bounds.withBottomY(previous.getBottom());
    if (! top && bottom)
        bounds = bounds.withY(previous.getY());
    if (left && ! right)
        bounds = bounds.withRightX(previous.getRight());
    if (! left && right)
        bounds = bounds.withX(previous.getX());
}

// The holder must not be null, since building the content reads it straight away.
StandaloneWindow::StandaloneWindow(const juce::String& title, juce::Colour background,
                                   std::unique_ptr<StandaloneHolder> holderToUse)
    : juce::DocumentWindow(title, background, minimiseButton | closeButton), holder(std::move(holderToUse))
{
    setConstrainer(&constrainer);
    setTitleBarButtonsRequired(minimiseButton | closeButton, false);
    // Called through Component because ResizableWindow expects children to go into its content
    // component, while this button sits on the title bar.
    juce::Component::addAndMakeVisible(optionsButton);
    optionsButton.setTriggeredOnMouseDown(true);
    optionsButton.onClick = [this] { showOptionsMenu(); };

    // Gives the window its size, which the placement below depends on.
    updateContent();

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    juce::Rectangle<int> area(getWidth(), getHeight());
    const int x = holder->settings != nullptr ? holder->settings->getIntValue("windowX", kNoPosition) : kNoPosition;
    const int y = holder->settings != nullptr ? holder->settings->getIntValue("windowY", kNoPosition) : kNoPosition;
    if (x != kNoPosition && y != kNoPosition)
    {
        // Keeps the whole window on the chosen display. On a screen from 0 to 1920, a window 800
        // wide saved at 1500 moves to 1120. The jmax stops the upper limit falling below the lower
        // one when the window is wider or taller than the screen; it then starts at the left or
        // top edge.
        const auto screen = displays.getDisplayForRect(area.withPosition(x, y))->userArea;
        area.setPosition(
            juce::jlimit(screen.getX(), juce::jmax(screen.getX(), screen.getRight() - area.getWidth()), x),
            juce::jlimit(screen.getY(), juce::jmax(screen.getY(), screen.getBottom() - area.getHeight()), y));
    }
    else if (const auto* primary = displays.getPrimaryDisplay())
    {
        area.setCentre(primary->userArea.getCentre());
    }
    setBoundsConstrained(area);

    if (auto* editor = getEditor())
        setResizable(editor->isResizable(), false);
}

// The order matters: the position is stored while the holder can still reach the settings, audio
// stops before anything it uses goes, and the content with its editor goes before the holder and
// its processor.
StandaloneWindow::~StandaloneWindow()
{
    if (auto* settings = holder->settings)
    {
        settings->setValue("windowX", getX());
        settings->setValue("windowY", getY());
    }
    holder->stopPlaying();
    constrainer.content = nullptr;
    clearContentComponent();
    holder = nullptr;
}

juce::AudioProcessorEditor* StandaloneWindow::getEditor() const
{
    return constrainer.content != nullptr ? constrainer.content->getEditor() : nullptr;
}

// The constrainer learns of the content before setContentOwned(), because fitting the window to
// the content may already ask for a bounds check. The window then owns the content and deletes it
// when it is cleared.
void StandaloneWindow::updateContent()
{
    auto* content = new Content(*this);
    constrainer.content = content;
    setContentOwned(content, true);
}

// Playback stops and the editor goes before the processor it shows is deleted. The stored state is
// removed before the new processor is made, so it is no longer there to be picked up, and playback
// resumes only once the new editor is in place.
void StandaloneWindow::resetToDefaultState()
{
    holder->stopPlaying();
    constrainer.content = nullptr;
    clearContentComponent();
    holder->deletePlugin();
    if (auto* settings = holder->settings)
        settings->removeValue("filterState");
    holder->createPlugin();
    updateContent();
    holder->startPlaying();
}

// quit() only asks the message loop to end, so the state is saved here while the processor is
// still alive. The window's position is stored later, by the destructor.
void StandaloneWindow::closeButtonPressed()
{
    holder->savePluginState();
    juce::JUCEApplicationBase::quit();
}

void StandaloneWindow::handleMenuResult(int item)
{
    switch (item)
    {
    case audioSettingsItem:
        holder->showAudioSettingsDialog();
        break;
    case saveStateItem:
        holder->askUserToSaveState();
        break;
    case loadStateItem:
        holder->askUserToLoadState();
        break;
    case resetItem:
        resetToDefaultState();
        break;
    default:
        break;
    }
}

void StandaloneWindow::showOptionsMenu()
{
    juce::PopupMenu menu;
    menu.addItem(audioSettingsItem, "Audio/MIDI Settings...");
    menu.addSeparator();
    menu.addItem(saveStateItem, "Save current state...");
    menu.addItem(loadStateItem, "Load a saved state...");
    menu.addSeparator();
    menu.addItem(resetItem, "Reset to default state");
    // The menu returns at once and answers later, when the window may be gone; the safe pointer is
    // then null. An answer of 0 means the menu was closed without a choice.
    juce::Component::SafePointer<StandaloneWindow> safe(this);
    menu.showMenuAsync(juce::PopupMenu::Options(),
                       [safe](int item)
                       {
                           if (auto* window = safe.getComponent(); window != nullptr && item != 0)
                               window->handleMenuResult(item);
                       });
}

void StandaloneWindow::resized()
{
    juce::DocumentWindow::resized();
    optionsButton.setBounds(8, 6, 60, getTitleBarHeight() - 8);
}
} // namespace selvaneamp
