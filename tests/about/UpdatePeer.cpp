/*
 * Makes throwaway certificates and runs a Python HTTPS server with them for the update tests.
 * start() depends on its order: the certificates must exist before one authority is trusted and
 * the server is launched, and the ports are known only once the server has written its port file.
 * get() does this once per process and turns any failure into null.
 */
#include "UpdatePeer.h"

#include "TestTrust.h"
#include "support/TempUserFolders.h"

#include <memory>

namespace selvaneamp::test
{
namespace
{
// Succeeds only on exit code 0 within 60 seconds. The stream flags are 0, so no output is captured
// and a full pipe cannot block the child.
bool run(const juce::StringArray& command)
{
    juce::ChildProcess child;
    return child.start(command, 0) && child.waitForProcessToFinish(60000) && child.getExitCode() == 0;
}

// An authority and a "localhost" server certificate signed by it, named <stem>-ca.pem, <stem>.pem, <stem>.key.
bool makeAuthorityAndServer(const juce::File& folder, const juce::String& stem)
{
    const juce::String openssl = "/usr/bin/openssl";
    const auto at = [&folder, &stem](const char* suffix)
    { return folder.getChildFile(stem + suffix).getFullPathName(); };
    // Shared by both key-making commands. -nodes leaves the key unencrypted, so openssl does not
    // stop to ask for a passphrase.
    const juce::StringArray ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    juce::StringArray ca{openssl, "req", "-x509"};
    ca.addArray(ec);
    ca.addArray({"-keyout", at("-ca.key"), "-out", at("-ca.pem"), "-days", "2", "-subj", "/CN=" + stem + " CA",
                 "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    juce::StringArray request{openssl, "req"};
    request.addArray(ec);
    request.addArray({"-keyout", at(".key"), "-out", at(".csr"), "-subj", "/CN=localhost"});
    // Written before the signing command runs, which reads it through -extfile. Clients match the
    // host against subjectAltName, so localhost has to be listed there.
    folder.getChildFile(stem + ".ext")
        .replaceWithText("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                         "extendedKeyUsage=serverAuth\n");
    const juce::StringArray sign{
        openssl,           "x509", "-req",     "-in",   at(".csr"), "-CA",      at("-ca.pem"), "-CAkey", at("-ca.key"),
        "-CAcreateserial", "-out", at(".pem"), "-days", "2",        "-extfile", at(".ext")};
    // The order matters: signing reads the files that the first two commands write, and && stops
    // at the first failure.
    return run(ca) && run(request) && run(sign);
}
} // namespace

// The static is set up once, so a failed start is remembered as null and not tried again.
UpdatePeer* UpdatePeer::get()
{
    static std::unique_ptr<UpdatePeer> peer = []
    {
        // Uses new because the constructor is private and std::make_unique could not call it.
        std::unique_ptr<UpdatePeer> p(new UpdatePeer());
        if (! p->start())
            p.reset();
        return p;
    }();
    return peer.get();
}

bool UpdatePeer::start()
{
    if (! juce::File("/usr/bin/openssl").existsAsFile() || ! juce::File("/usr/bin/python3").existsAsFile())
        return false;
    folder = makeTempFolder("update-peer-");
    // Both server certificates are made for localhost in the same way, so only the signing
    // authority sets them apart.
    if (! makeAuthorityAndServer(folder, "trusted") || ! makeAuthorityAndServer(folder, "rogue"))
        return false;
    trustOnlyCertificateAuthority(folder.getChildFile("trusted-ca.pem"));

    const auto portFile = folder.getChildFile("ports.json");
    const juce::File script = juce::File(SELVANE_SOURCE_DIR).getChildFile("tests/about/update_server.py");
    if (! server.start(juce::StringArray{"/usr/bin/python3", script.getFullPathName(),
                                         folder.getChildFile("trusted.pem").getFullPathName(),
                                         folder.getChildFile("trusted.key").getFullPathName(),
                                         folder.getChildFile("rogue.pem").getFullPathName(),
                                         folder.getChildFile("rogue.key").getFullPathName(),
                                         portFile.getFullPathName()},
                       0))
        return false;
    // Waits at most 200 * 50 ms, ten seconds. If the file never appears, the ports below read as 0
    // and the last line reports failure.
    for (int i = 0; i < 200 && ! portFile.existsAsFile(); ++i)
        juce::Thread::sleep(50);
    const auto ports = juce::JSON::parse(portFile);
    good = ports.getProperty("good", 0);
    bad = ports.getProperty("bad", 0);

    // A port that was free a moment ago: connections to it are refused.
    juce::StreamingSocket probe;
    // Port 0 lets the system choose a free one. It must be read before the socket is closed.
    if (probe.createListener(0, "127.0.0.1"))
        closed = probe.getBoundPort();
    probe.close();
    return good > 0 && bad > 0 && closed > 0;
}

UpdatePeer::~UpdatePeer()
{
    // The server goes first, since it was started with files from this folder. This runs after a
    // failed start as well.
    server.kill();
    folder.deleteRecursively();
}
} // namespace selvaneamp::test
