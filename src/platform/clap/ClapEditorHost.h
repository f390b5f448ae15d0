#pragma once

#include "platform/clap/ClapAbi.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

namespace selvaneamp::clap
{
// The processor's editor embedded in a host window. Sizes crossing the ABI are in
// physical pixels; the editor itself works in logical ones. Main thread only.
class ClapEditorHost : private juce::ComponentListener
{
public:
    ClapEditorHost(juce::AudioProcessor& processor, const clap_host_t* host, bool messageLoopRuns);
    ~ClapEditorHost() override;

    static const char* nativeApi() noexcept;

    bool isApiSupported(const char* api, bool isFloating) const;
    bool create(const char* api, bool isFloating);
    void destroy();
    bool getSize(uint32_t& width, uint32_t& height) const;
    bool canResize() const;
    bool getResizeHints(clap_gui_resize_hints_t& hints) const;
    bool adjustSize(uint32_t& width, uint32_t& height) const;
    bool setSize(uint32_t width, uint32_t height);
    bool setParent(const clap_window_t& window);
    bool show();
    bool hide();
    // Asks the host for the editor's size when it changed since the last request. Called once per
    // main-loop callback, so a width that follows switching stages costs one request per frame.
    void sendPendingResize();

private:
    void componentMovedOrResized(juce::Component&, bool wasMoved, bool wasResized) override;
    double physicalScale() const;

    juce::AudioProcessor& processor;
    const clap_host_t* host;
    const clap_host_gui_t* hostGui = nullptr;
    bool messageLoopRuns;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool settingSizeFromHost = false;
    bool resizePending = false;
    uint32_t requestedWidth = 0, requestedHeight = 0;
};
} // namespace selvaneamp::clap
