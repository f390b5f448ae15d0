/*
 * Starts and ends the standalone program. At start it fills the editor's hooks and then builds
 * either a window around a plug-in holder or, with no display, a bare holder, so at most one of
 * the two owns the running processor. Both borrow the same settings file, which is created on
 * first use and has to outlive them. A quit request, whether from the system or from SIGTERM by
 * way of a flag and a timer, first stores the processor state, then dismisses open dialogs, then
 * quits; shutdown writes the settings to disk.
 */
#include "foundation/Product.h"
#include "foundation/ProductFolders.h"
#include "panel/shell/EditorHooks.h"
#include "processor/GuitarProduct.h"
#include "standalone/InputPicker.h"
#include "standalone/StandaloneWindow.h"
#include "tools/faceplate-export/WebFaceplate.h"

#include <atomic>
#include <csignal>
#include <cstring>

namespace selvaneamp
{
namespace
{
constexpr int kQuitRetryMs = 100;
constexpr int kSignalPollMs = 200;

// The desktop's logout and `kill` ask a Linux program to quit with SIGTERM; it becomes the same
// quit request the system sends elsewhere, so the state is saved.
std::atomic<bool> terminationRequested{false};

extern "C" void onTerminationSignal(int)
{
    // Only an atomic store, since a signal handler may interrupt any code and must not lock,
    // allocate or call JUCE; timerCallback picks the flag up within about 200 ms.
    terminationRequested.store(true);
}

void stopDevicePlayer()
{
    if (auto* holder = StandaloneHolder::current())
        holder->stopPlaying();
}

class StandaloneApp : public juce::JUCEApplication, private juce::Timer
{
public:
    ~StandaloneApp() override
    {
        pluginHolder = nullptr;
        mainWindow = nullptr;
        settings = nullptr;
    }

    const juce::String getApplicationName() override { return productDisplayName(guitarProduct.projectId); }
    const juce::String getApplicationVersion() override { return juce::String::fromUTF8(guitarProduct.version); }

    void initialise(const juce::String&) override
    {
        // Set before createWindow, so whatever the window opens can already find them.
        auto& hooks = editorHooks();
        hooks.openInputPicker = &standaloneInputs::openPicker;
        hooks.addInputPicker = &standaloneInputs::addPickerTo;
        hooks.exportAfterOpening = &WebFaceplate::exportAfterOpening;
        hooks.liveShotAfterOpening = &WebFaceplate::liveShotAfterOpening;
        hooks.stopDevicePlayer = &stopDevicePlayer;

        std::signal(SIGTERM, onTerminationSignal);
        startTimer(kSignalPollMs);

        mainWindow = createWindow();
        if (mainWindow != nullptr)
            mainWindow->setVisible(true);
        else
            pluginHolder = createPluginHolder();
    }

    void shutdown() override
    {
        stopTimer();
        // The holder's destructor still writes the device setup into the settings, so holder and
        // window go before saveIfNeeded; saving first would lose that.
        pluginHolder = nullptr;
        mainWindow = nullptr;
        if (settings != nullptr)
            settings->saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (pluginHolder != nullptr)
            pluginHolder->savePluginState();
        if (mainWindow != nullptr)
            mainWindow->getPluginHolder()->savePluginState();
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            // Cancelled dialogs need the message loop to unwind, so the whole request runs again
            // 100 ms later and saves the state afresh. The lambda looks the application up again
            // because it may be gone by then.
            juce::Timer::callAfterDelay(kQuitRetryMs,
                                        []
                                        {
                                            if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                app->systemRequestedQuit();
                                        });
            return;
        }
        quit();
    }

private:
    void timerCallback() override
    {
        // The exchange takes the request and clears it in one step, so one signal does not start a
        // quit on each later tick.
        if (terminationRequested.exchange(false))
            systemRequestedQuit();
    }

    std::unique_ptr<StandaloneWindow> createWindow()
    {
        // No primary display means no window can be shown; the null makes initialise run a holder
        // alone.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            return nullptr;
        const char* id = guitarProduct.projectId;
        const auto* info = findProductInfo(id, std::strlen(id));
        const auto title = info != nullptr ? fullProductTitle(*info) : getApplicationName();
        return std::make_unique<StandaloneWindow>(
            title, juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            createPluginHolder());
    }

    std::unique_ptr<StandaloneHolder> createPluginHolder()
    {
        if (settings == nullptr)
        {
            juce::PropertiesFile::Options options;
            options.applicationName = getApplicationName();
            options.filenameSuffix = ".settings";
            options.osxLibrarySubFolder = "Application Support";
            options.folderName = "";
            // The file is given outright, so the name, suffix and folder in the options do not
            // decide the path.
            settings = std::make_unique<juce::PropertiesFile>(
                folders::standaloneSettingsFile(juce::String::fromUTF8(guitarProduct.projectId)), options);
        }
        return std::make_unique<StandaloneHolder>(settings.get());
    }

    // Destroyed in reverse: the holder and window before the settings they borrow.
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<StandaloneWindow> mainWindow;
    std::unique_ptr<StandaloneHolder> pluginHolder;
};
} // namespace
} // namespace selvaneamp

// The program's entry (JUCE's main) asks for the application through this.
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    // JUCE's startup code takes ownership of the object.
    return new selvaneamp::StandaloneApp();
}
