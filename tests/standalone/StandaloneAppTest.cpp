#include "foundation/ProductFolders.h"
#include "processor/AmpProcessor.h"
#include "standalone/StandaloneHolder.h"
#include "standalone/StandaloneWindow.h"
#include "support/BareXServer.h"
#include "support/MessagePump.h"
#include "support/TempProductFolders.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

juce::JUCEApplicationBase* juce_CreateApplication();

// The application class itself, run in this process on the test's message loop.
TEST(StandaloneApp, QuitWithAModalWindowOpenClosesItAndQuitsAFractionOfASecondLater)
{
    if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    selvaneamp::test::prepareBareXServer();
    selvaneamp::test::TempProductFolders folders;
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::JUCEApplicationBase> app(juce_CreateApplication());
    EXPECT_EQ(app->getApplicationName(), "Guitar Amp");
    EXPECT_EQ(app->getApplicationVersion(), "1.0.0");
    app->initialise({});

    // The window holds the holder, which plays the processor the editor shows.
    auto* holder = selvaneamp::StandaloneHolder::current();
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(holder->processor, nullptr);
    EXPECT_EQ(holder->processor->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_NE(holder->processor->getActiveEditor(), nullptr);
    auto* window = holder->processor->getActiveEditor()->findParentComponentOfClass<juce::DocumentWindow>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "Vashmoor Guitar Amp");
    EXPECT_TRUE(window->isVisible());

    // The options menu's reset makes the processor again with its defaults, and the editor with it.
    auto* gain = holder->processor->getParameters()[0];
    gain->setValueNotifyingHost(gain->getDefaultValue() > 0.5f ? 0.0f : 1.0f);
    auto* standaloneWindow = dynamic_cast<selvaneamp::StandaloneWindow*>(window);
    ASSERT_NE(standaloneWindow, nullptr);
    standaloneWindow->handleMenuResult(selvaneamp::StandaloneWindow::resetItem);
    ASSERT_NE(holder->processor, nullptr);
    auto* fresh = holder->processor->getParameters()[0];
    EXPECT_EQ(fresh->getValue(), fresh->getDefaultValue());
    EXPECT_NE(standaloneWindow->getEditor(), nullptr);
    EXPECT_EQ(standaloneWindow->getEditor()->getAudioProcessor(), holder->processor.get());

    // A plain modal component rather than a menu: an open menu shuts itself when another program's
    // window on the shared test display takes the focus, and the quit would then not wait.
    bool dismissed = false;
    juce::Component modal;
    modal.setSize(40, 20);
    modal.addToDesktop(0);
    modal.setVisible(true);
    modal.enterModalState(false, juce::ModalCallbackFunction::create([&](int) { dismissed = true; }));
    selvaneamp::test::pumpMessagesUntil(
        [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }, 2000);
    ASSERT_GT(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    const auto asked = juce::Time::getMillisecondCounterHiRes();
    app->systemRequestedQuit();
    EXPECT_FALSE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    ASSERT_TRUE(selvaneamp::test::pumpMessagesUntil(
        [] { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); }, 3000));
    const auto waited = juce::Time::getMillisecondCounterHiRes() - asked;
    EXPECT_TRUE(dismissed);
    EXPECT_GE(waited, 95.0);
    EXPECT_LT(waited, 1000.0);

    app->shutdown();
    EXPECT_EQ(selvaneamp::StandaloneHolder::current(), nullptr);
    juce::PropertiesFile saved(selvaneamp::folders::standaloneSettingsFile("SelvaneAmp"), {});
    EXPECT_TRUE(saved.getValue("filterState").isNotEmpty());
    EXPECT_TRUE(saved.containsKey("windowX"));
}
