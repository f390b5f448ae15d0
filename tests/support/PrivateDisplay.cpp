/*
 * Starts an Xvfb server on a randomly chosen free display number and sets DISPLAY once its socket
 * appears. All of it happens in the constructor of a static Server, so later calls return the
 * first result, and the destructor stops the server and deletes its folder at exit.
 */
#include "support/PrivateDisplay.h"

#include "support/ChildProgram.h"
#include "support/TempUserFolders.h"

#include <cstdlib>

namespace selvaneamp::test
{
namespace
{
constexpr int kTries = 20;

juce::File socketOf(int number)
{
    return juce::File("/tmp/.X11-unix/X" + juce::String(number));
}

struct Server
{
    Server()
    {
        const auto xvfb = juce::File("/usr/bin/Xvfb");
        if (! xvfb.existsAsFile())
            return;
        // Programs started side by side may pick the same number: the one whose server did not come up
        // tries another.
        juce::Random random;
        for (int attempt = 0; attempt < kTries; ++attempt)
        {
            // Gives numbers from 200 to 799.
            const int candidate = 200 + random.nextInt(600);
            if (socketOf(candidate).exists() || juce::File("/tmp/.X" + juce::String(candidate) + "-lock").exists())
                continue;
            if (! program.start({xvfb.getFullPathName(), ":" + juce::String(candidate), "-screen", "0", "1920x1080x24",
                                 "-nolisten", "tcp"},
                                folder.getChildFile("xvfb.log")))
                return;
            // Waits up to 200 x 10 ms, or 2 seconds, and stops early if the server exits.
            for (int i = 0; i < 200 && program.running() && ! socketOf(candidate).exists(); ++i)
                juce::Thread::sleep(10);
            // The socket alone proves nothing, as another program's server may have made it; ours
            // must still be running too.
            if (program.running() && socketOf(candidate).exists())
            {
                ::setenv("DISPLAY", (":" + juce::String(candidate)).toRawUTF8(), 1);
                running = true;
                return;
            }
            program.kill();
        }
    }

    ~Server()
    {
        program.terminate(5000);
        folder.deleteRecursively();
    }

    juce::File folder = makeTempFolder("selvane-display-");
    ChildProgram program;
    bool running = false;
};
} // namespace

bool usePrivateDisplay()
{
    static Server server;
    return server.running;
}
} // namespace selvaneamp::test
