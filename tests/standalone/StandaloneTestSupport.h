/*
 * Gives each test derived from HolderTest a fresh holder and switches it to fake audio devices.
 * SetUp builds the settings, the holder and the device type in that order, and TearDown takes
 * things down from the holder's side back to the folder. In between, the helpers reach the device
 * and the processor through the holder, so their results should be fetched again after a change
 * that may replace either.
 */
#pragma once

#include "processor/AmpProcessor.h"
#include "standalone/FakeDevice.h"
#include "standalone/InputPicker.h"
#include "standalone/StandaloneHolder.h"
#include "support/MessagePump.h"
#include "support/TempProductFolders.h"
#include "support/TempUserFolders.h"

#include <gtest/gtest.h>
#include <memory>

namespace selvaneamp::test
{
// A holder on its own settings file, playing the fake devices "Fake 8" (eight inputs) and
// "Fake 2" (two), with the input unmuted.
class HolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settingsFolder = makeTempFolder("selvane-standalone-");
        settings = std::make_unique<juce::PropertiesFile>(settingsFolder.getChildFile("standalone.settings"),
                                                          juce::PropertiesFile::Options());
        holder = std::make_unique<StandaloneHolder>(settings.get());
        holder->getMuteInputValue() = false;
        pumpPendingMessages(); // the holder hears of the change asynchronously
        holder->deviceManager.addAudioDeviceType(
            std::make_unique<FakeDeviceType>(std::vector<FakeDeviceType::Entry>{{"Fake 8", 8}, {"Fake 2", 2}}));
        holder->deviceManager.setCurrentAudioDeviceType("Fake", true);
    }

    void TearDown() override
    {
        // The picker goes while the holder still exists, and the holder before the settings whose
        // raw pointer it was given.
        delete standaloneInputs::Picker::instance();
        holder = nullptr;
        settings = nullptr;
        settingsFolder.deleteRecursively();
    }

    FakeDevice* device() { return dynamic_cast<FakeDevice*>(holder->deviceManager.getCurrentAudioDevice()); }
    AmpProcessor& amp() { return *dynamic_cast<AmpProcessor*>(holder->processor.get()); }
    void useDevice(const juce::String& name)
    {
        auto setup = holder->deviceManager.getAudioDeviceSetup();
        setup.inputDeviceName = setup.outputDeviceName = name;
        // The call returns an error text, which is empty on success.
        ASSERT_EQ(holder->deviceManager.setAudioDeviceSetup(setup, true), juce::String());
    }
    void setStereoMode(int mode)
    {
        auto* p = amp().getParameterTree().getParameter("stereo_mode");
        // The host side of a parameter takes values from 0 to 1, so the mode is scaled by the
        // parameter's own range first.
        p->setValueNotifyingHost(p->convertTo0to1(static_cast<float>(mode)));
    }

    TempProductFolders folders;
    // Declared before settings and holder, so it is destroyed after them.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File settingsFolder;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<StandaloneHolder> holder;
};
} // namespace selvaneamp::test
