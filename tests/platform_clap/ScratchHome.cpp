// The plug-in reads and writes its user folder below HOME: every test of this program runs with
// HOME pointed at a scratch folder, removed at the end.
#include "support/StoreLocks.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace
{
class ScratchHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "selvane-clap-home-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        home = pattern;
        std::filesystem::create_directories(home / ".config");
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    }
    void TearDown() override
    {
        // The plug-in's stores leave their lock files, named after paths below this home.
        selvaneamp::test::removeStoreLocks(
            juce::File(juce::String((home / ".config" / "Vashmoor" / "Amps" / "Guitar Amp").string())));
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

private:
    std::filesystem::path home;
};

[[maybe_unused]] auto* const scratchHome = ::testing::AddGlobalTestEnvironment(new ScratchHome);
} // namespace
