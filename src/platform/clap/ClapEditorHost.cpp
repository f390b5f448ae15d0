/*
 * Runs the processor's editor as a child of a window the host owns, and keeps both sides agreed on
 * its size. create makes the editor and starts listening to it, setParent puts it in the host
 * window, and destroy undoes both. Sizes from the host go through adjustSize into the editor.
 * Sizes the editor takes on by itself only set a flag, which sendPendingResize later turns into a
 * request. requestedWidth and requestedHeight hold the last size both sides know, so it is not
 * asked for twice.
 */
#include "platform/clap/ClapEditorHost.h"

#include <cmath>
#include <cstring>

namespace selvaneamp::clap
{
ClapEditorHost::ClapEditorHost(juce::AudioProcessor& processorIn, const clap_host_t* hostIn, bool loopRuns)
    : processor(processorIn), host(hostIn), messageLoopRuns(loopRuns)
{
    // hostGui stays null for a host without this extension; the editor still works, but resize
    // requests are dropped.
    if (host != nullptr && host->get_extension != nullptr)
        hostGui = static_cast<const clap_host_gui_t*>(host->get_extension(host, CLAP_EXT_GUI));
}

ClapEditorHost::~ClapEditorHost()
{
    destroy();
}

const char* ClapEditorHost::nativeApi() noexcept
{
#if JUCE_WINDOWS
    return CLAP_WINDOW_API_WIN32;
#else
    return CLAP_WINDOW_API_X11;
#endif
}

bool ClapEditorHost::isApiSupported(const char* api, bool isFloating) const
{
    // Without a running message loop an embedded editor would never paint.
    return api != nullptr && ! isFloating && std::strcmp(api, nativeApi()) == 0 && messageLoopRuns &&
           processor.hasEditor();
}

bool ClapEditorHost::create(const char* api, bool isFloating)
{
    // A second create without destroy is refused, so a live editor is not replaced.
    if (! isApiSupported(api, isFloating) || editor != nullptr)
        return false;
    editor.reset(processor.createEditorIfNeeded());
    if (editor == nullptr)
        return false;
    editor->addComponentListener(this);
    resizePending = false;
    getSize(requestedWidth, requestedHeight); // the size the host reads before it embeds us
    return true;
}

void ClapEditorHost::destroy()
{
    // Makes repeated calls harmless, including the one from the destructor after the host has
    // already destroyed the GUI.
    if (editor == nullptr)
        return;
    // Stop listening first, so that the teardown below cannot call back into this object.
    editor->removeComponentListener(this);
    editor->setVisible(false);
    editor->removeFromDesktop();
    editor.reset();
}

double ClapEditorHost::physicalScale() const
{
    // The editor has a peer only once it is on the desktop. Until then the primary display's scale
    // is the best estimate, and 1.0 is used if there is no display.
    if (editor != nullptr)
        if (auto* peer = editor->getPeer())
            return peer->getPlatformScaleFactor();
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->scale;
    return 1.0;
}

bool ClapEditorHost::getSize(uint32_t& width, uint32_t& height) const
{
    if (editor == nullptr)
        return false;
    const double scale = physicalScale();
    // At a scale of 1.25, a logical width of 601 gives 751.25 and is reported as 751.
    width = static_cast<uint32_t>(std::lround(editor->getWidth() * scale));
    height = static_cast<uint32_t>(std::lround(editor->getHeight() * scale));
    return true;
}

bool ClapEditorHost::canResize() const
{
    return editor != nullptr && editor->isResizable();
}

bool ClapEditorHost::getResizeHints(clap_gui_resize_hints_t& hints) const
{
    if (! canResize())
        return false;
    // Clears the ratio fields too, so they read as zero when no fixed ratio applies.
    std::memset(&hints, 0, sizeof(hints));
    hints.can_resize_horizontally = true;
    hints.can_resize_vertically = true;
    if (auto* constrainer = editor->getConstrainer())
    {
        const double ratio = constrainer->getFixedAspectRatio();
        if (ratio > 0.0)
        {
            hints.preserve_aspect_ratio = true;
            // The ratio becomes integers with three decimals kept: 1.5 turns into 1500 to 1000.
            hints.aspect_ratio_width = static_cast<uint32_t>(std::lround(ratio * 1000.0));
            hints.aspect_ratio_height = 1000;
        }
    }
    return true;
}

bool ClapEditorHost::adjustSize(uint32_t& width, uint32_t& height) const
{
    if (! canResize())
        return false;
    const double scale = physicalScale();
    // The casts round down, so before the constrainer runs the result never exceeds the host's
    // offer: 1000 at 1.5 becomes 666, which goes back as 999. The constrainer is told that the
    // bottom and right edges move, which keeps the origin fixed.
    juce::Rectangle<int> bounds(0, 0, static_cast<int>(width / scale), static_cast<int>(height / scale));
    if (auto* constrainer = editor->getConstrainer())
        constrainer->checkBounds(bounds, editor->getBounds().withZeroOrigin(), {}, false, false, true, true);
    width = static_cast<uint32_t>(std::lround(bounds.getWidth() * scale));
    height = static_cast<uint32_t>(std::lround(bounds.getHeight() * scale));
    return true;
}

bool ClapEditorHost::setSize(uint32_t width, uint32_t height)
{
    if (! canResize())
        return false;
    uint32_t w = width;
    uint32_t h = height;
    adjustSize(w, h);
    const double scale = physicalScale();
    const juce::ScopedValueSetter<bool> fromHost(settingSizeFromHost, true);
    // Rounds to undo the rounding in adjustSize. At 1.25 a host width of 752 is adjusted to 751,
    // and 751 / 1.25 = 600.8 must become 601 again, not 600. The setter above keeps the flag up
    // while the resize callback runs inside this call.
    editor->setSize(static_cast<int>(std::lround(w / scale)), static_cast<int>(std::lround(h / scale)));
    return true;
}

bool ClapEditorHost::setParent(const clap_window_t& window)
{
    if (editor == nullptr || window.api == nullptr || std::strcmp(window.api, nativeApi()) != 0)
        return false;
#if JUCE_WINDOWS
    void* native = window.win32;
#else
    void* native = reinterpret_cast<void*>(static_cast<uintptr_t>(window.x11));
#endif
    if (native == nullptr)
        return false;
    // Set before the native window exists, because opacity affects how the peer is created.
    editor->setOpaque(true);
    editor->addToDesktop(0, native);
    editor->setVisible(true);
    return true;
}

bool ClapEditorHost::show()
{
    if (editor == nullptr)
        return false;
    editor->setVisible(true);
    return true;
}

bool ClapEditorHost::hide()
{
    if (editor == nullptr)
        return false;
    editor->setVisible(false);
    return true;
}

void ClapEditorHost::componentMovedOrResized(juce::Component&, bool, bool wasResized)
{
    if (! wasResized)
        return;
    if (settingSizeFromHost)
    {
        // The host's own size is what it has, not something to ask it for again.
        getSize(requestedWidth, requestedHeight);
        return;
    }
    // Only noted here, so several changes between two callbacks end in one request.
    resizePending = true;
}

void ClapEditorHost::sendPendingResize()
{
    if (! resizePending)
        return;
    resizePending = false;
    uint32_t width = 0;
    uint32_t height = 0;
    if (hostGui == nullptr || hostGui->request_resize == nullptr || ! getSize(width, height) ||
        (width == requestedWidth && height == requestedHeight))
        return;
    // Stored before the call: a host that answers by calling setSize at once updates these values,
    // and they must not be overwritten afterwards.
    requestedWidth = width;
    requestedHeight = height;
    hostGui->request_resize(host, width, height);
}
} // namespace selvaneamp::clap
