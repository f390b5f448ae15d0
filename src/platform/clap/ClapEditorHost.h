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

private:
    void componentMovedOrResized(juce::Component&, bool wasMoved, bool wasResized) override;
    double physicalScale() const;

    juce::AudioProcessor& processor;
    const clap_host_t* host;
    const clap_host_gui_t* hostGui = nullptr;
    bool messageLoopRuns;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool settingSizeFromHost = false;
};
} // namespace selvaneamp::clap
