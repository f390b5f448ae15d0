#pragma once

#include "foundation/UpdateAnswer.h"

#include <atomic>
#include <functional>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <memory>

namespace vantrel::appkit
{
// Asks, on its own thread, whether a newer release exists, and reports on the message thread.
// The last answer and the time of the last check live in the update store.
class UpdateChecker : private juce::Thread, private juce::AsyncUpdater
{
public:
    using Result = UpdateResult;

    // One HTTP exchange, as the checker drives it.
    class Request
    {
    public:
        virtual ~Request() = default;
        virtual bool open() = 0;
        virtual int statusCode() = 0;
        virtual int read(void* buffer, int maxBytes) = 0;
        virtual bool finished() = 0; // the whole body has arrived
        virtual void cancel() = 0;
    };

    // GET through JUCE. Redirects are followed (three at most) only to https on the same host and port.
    class WebRequest : public Request
    {
    public:
        WebRequest(const juce::URL& url, const juce::String& extraHeaders, int timeoutMs);
        ~WebRequest() override;

        bool open() override;
        int statusCode() override;
        int read(void* buffer, int maxBytes) override;
        bool finished() override;
        void cancel() override;

        static constexpr int kMaxRedirects = 3;

        // Where a redirect from `from` may go: an absolute https address or a path, on the same origin.
        static bool isSameOriginRedirect(const juce::URL& from, const juce::String& location, juce::URL& target);

    private:
        std::unique_ptr<juce::WebInputStream> connect(const juce::URL& address);

        juce::URL url;
        juce::String headers;
        int timeoutMs;
        std::atomic<bool> cancelled{false};
        juce::int64 total = 0;
        juce::CriticalSection streamLock;
        std::unique_ptr<juce::WebInputStream> stream; // replaced under streamLock while redirects are followed
    };

    using RequestFactory =
        std::function<std::unique_ptr<Request>(const juce::URL&, const juce::String& extraHeaders, int timeoutMs)>;

    struct Config
    {
        juce::String repo;      // "owner/repo" on the code host (releases source)
        juce::String tagPrefix; // this product's tags in a shared repository
        juce::String productName;
        juce::String version;
        std::function<juce::PropertiesFile*()> store;
        juce::String keyLatest = "updateLastSeenLatest";
        juce::String keyEpoch = "updateLastCheckEpoch";
        juce::String keyAutoCheck = "updateAutoCheck";
        juce::int64 intervalMs = 86400000;
        int timeoutMs = 5000;
        juce::String productId;
        juce::String site;
        juce::String pageUrl;
        RequestFactory requestFactory;
    };

    explicit UpdateChecker(Config config);
    ~UpdateChecker() override;

    // Starts a check unless one is running or its result waits for delivery; the newest callback wins.
    void check(std::function<void(Result)> callback);

    // The editor's daily check: starts one when automatic checks are on and the last is old enough.
    bool checkIfDue();

    bool autoCheck() const;
    // Stores the automatic-check setting and saves it at once.
    void setAutoCheck(bool on);
    bool updateAvailable() const;
    // The stored newer release, or empty.
    juce::String latestKnown() const;
    void forgetLatest();

    juce::String siteHost() const;
    juce::String releasePageLink() const;
    const Config& config() const { return cfg; }

    static constexpr int kMinTimeoutMs = 1000;
    static constexpr int kMaxTimeoutMs = 30000;
    static constexpr int kMaxBodyBytes = 1048576;
    static constexpr int kReadBytes = 1024;
    static constexpr int kShutdownGraceMs = 3000;

private:
    void run() override;
    void handleAsyncUpdate() override;

    Result fetch();
    std::unique_ptr<Request> makeRequest(bool& valid) const;
    juce::PropertiesFile* storeFile() const;
    // Takes in what another process wrote to the store file since it was last read.
    void refreshStore(juce::PropertiesFile& file) const;
    void cancelInFlight();

    // Ends a read that runs past the exchange's deadline; the thread itself is blocked in it.
    struct DeadlineWatch : juce::Timer
    {
        explicit DeadlineWatch(UpdateChecker& c) : owner(c) {}
        void timerCallback() override;
        UpdateChecker& owner;
    };

    Config cfg;
    std::function<void(Result)> pending;
    Result pendingResult;    // written by the thread before it triggers the update
    bool resultOwed = false; // message thread: a started check has not delivered its result yet
    juce::CriticalSection requestLock;
    Request* inFlight = nullptr;       // guarded by requestLock
    std::atomic<double> deadline{0.0}; // ms counter; 0 while no body is read
    DeadlineWatch watch{*this};
    mutable juce::MemoryBlock storeBytes; // the store file as last read
    mutable bool storeRead = false;
};
} // namespace vantrel::appkit
