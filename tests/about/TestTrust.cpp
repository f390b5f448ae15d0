// Test-only trust for the update checker's end-to-end tests: every curl handle that JUCE makes in
// this program trusts exactly the certificate authority the test generated, with peer and host
// verification on. The product code is untouched; this program's own curl_easy_init comes first.
#include "TestTrust.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <mutex>
#include <string>

namespace
{
std::mutex& trustMutex()
{
    static std::mutex m;
    return m;
}

std::string& trustedFile()
{
    static std::string path;
    return path;
}
} // namespace

namespace selvaneamp::test
{
void trustOnlyCertificateAuthority(const juce::File& caFile)
{
    const std::lock_guard<std::mutex> guard(trustMutex());
    trustedFile() = caFile.getFullPathName().toStdString();
}
} // namespace selvaneamp::test

extern "C" CURL* curl_easy_init(void)
{
    using Init = CURL* (*)();
    static const auto realInit = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "curl_easy_init"));
    CURL* handle = realInit != nullptr ? realInit() : nullptr;
    if (handle == nullptr)
        return nullptr;
    const std::lock_guard<std::mutex> guard(trustMutex());
    if (! trustedFile().empty())
    {
        curl_easy_setopt(handle, CURLOPT_CAINFO, trustedFile().c_str());
        curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    return handle;
}
