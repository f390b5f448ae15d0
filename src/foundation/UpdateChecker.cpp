/*
 * Runs an update check on a background thread and delivers the result on the message thread.
 * check() starts run(), whose fetch() builds a request, reads a bounded body and hands it to one
 * of two parsers, depending on whether a product id is set. handleAsyncUpdate() then records the
 * outcome in the update store and calls the waiting callback. A timer cancels a body read that
 * overruns its deadline, and requestLock guards the request pointer shared with the thread.
 */
#include "foundation/UpdateChecker.h"

#include "foundation/BuildSettings.h"

#include <optional>
#include <string>

namespace vantrel::appkit
{
namespace
{
constexpr int kMaxProductIdLength = 64;
constexpr int kDefaultHttpsPort = 443;
constexpr int kWatchIntervalMs = 100;

// A counter rather than the wall clock, so a change of the system time cannot shift a running
// deadline.
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// The id goes into the query string unescaped, so these limits also keep separators such as '&'
// out of it.
bool isValidProductId(const juce::String& id)
{
    if (id.isEmpty() || id.length() > kMaxProductIdLength || id[0] == '-')
        return false;
    return id.containsOnly("-0123456789abcdefghijklmnopqrstuvwxyz");
}

bool isRedirectStatus(int code)
{
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

struct Origin
{
    juce::String scheme;
    juce::String host;
    int port = 0;
    juce::String rest; // path, query and fragment
};

// "scheme://host[:port]rest" without user information or bracketed hosts; anything else gives nothing.
std::optional<Origin> parseOrigin(const juce::String& address)
{
    const int schemeEnd = address.indexOf("://");
    if (schemeEnd <= 0)
        return std::nullopt;
    Origin o;
    o.scheme = address.substring(0, schemeEnd).toLowerCase();
    const int start = schemeEnd + 3;
    int end = start;
    while (end < address.length() && address[end] != '/' && address[end] != '?' && address[end] != '#')
        ++end;
    const auto authority = address.substring(start, end);
    if (authority.isEmpty() || authority.containsAnyOf("@[]"))
        return std::nullopt;
    // "Host:8443" gives host "host" and port 8443; lower-casing lets hosts be compared with plain
    // equality.
    const int colon = authority.lastIndexOfChar(':');
    o.host = (colon < 0 ? authority : authority.substring(0, colon)).toLowerCase();
    if (o.host.isEmpty())
        return std::nullopt;
    if (colon >= 0)
    {
        const auto digits = authority.substring(colon + 1);
        if (digits.isEmpty() || ! digits.containsOnly("0123456789") || digits.length() > 5)
            return std::nullopt;
        o.port = digits.getIntValue();
    }
    else
        o.port = o.scheme == "https" ? kDefaultHttpsPort : 0;
    o.rest = address.substring(end);
    return o;
}

bool isPlainAscii(const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p <= 0x20 || *p >= 0x7f)
            return false;
    return true;
}
} // namespace

//==============================================================================
UpdateChecker::WebRequest::WebRequest(const juce::URL& address, const juce::String& extraHeaders, int timeout)
    : url(address), headers(extraHeaders), timeoutMs(timeout)
{
}

UpdateChecker::WebRequest::~WebRequest() = default;

std::unique_ptr<juce::WebInputStream> UpdateChecker::WebRequest::connect(const juce::URL& address)
{
    auto s = std::make_unique<juce::WebInputStream>(address, false);
    // JUCE would follow redirects to any scheme and host; each hop is checked here instead.
    s->withExtraHeaders(headers).withConnectionTimeout(timeoutMs).withNumRedirectsToFollow(0);
    return s;
}

bool UpdateChecker::WebRequest::isSameOriginRedirect(const juce::URL& from, const juce::String& location,
                                                     juce::URL& target)
{
    const auto source = parseOrigin(from.toString(true));
    const auto where = location.trim();
    if (! source || source->scheme != "https" || where.isEmpty() || ! isPlainAscii(where))
        return false;
    juce::String address;
    // "/new" from a source on port 443 becomes the same host with ":443/new". "//other/x" names a
    // host, so it goes to the other branch and is refused there for lacking an https scheme.
    if (where.startsWith("/") && ! where.startsWith("//"))
        address = "https://" + source->host + ":" + juce::String(source->port) + where;
    else
    {
        const auto next = parseOrigin(where);
        if (! next || next->scheme != "https" || next->host != source->host || next->port != source->port)
            return false;
        address = where;
    }
    target = juce::URL(address);
    return true;
}

// Tries each address in turn until a final status, a refused redirect or the limit: at most four
// connections with kMaxRedirects at 3. True means that a server answered, whatever the status, so
// the caller must still check statusCode().
bool UpdateChecker::WebRequest::open()
{
    auto address = url;
    for (int hop = 0;; ++hop)
    {
        auto next = connect(address);
        auto* s = next.get();
        {
            // cancel() takes the same lock: a cancel before this point is seen here, a later one
            // finds the new stream. The lock also keeps cancel() off a stream that is being
            // replaced. The blocking connect below stays outside it, so that cancel() can
            // interrupt the wait.
            const juce::ScopedLock sl(streamLock);
            if (cancelled.load())
                return false;
            stream = std::move(next);
        }
        // JUCE's curl stream connects "successfully" to a refused port or a failed handshake;
        // only a status line tells that the server answered.
        if (! s->connect(nullptr) || s->getStatusCode() <= 0)
            return false;
        const int code = s->getStatusCode();
        if (! isRedirectStatus(code) || hop >= kMaxRedirects)
            return true;
        juce::URL target;
        if (! isSameOriginRedirect(address, s->getResponseHeaders()["Location"], target))
            return true; // the redirect's own status then tells the caller no
        address = target;
    }
}

int UpdateChecker::WebRequest::statusCode()
{
    return stream != nullptr ? stream->getStatusCode() : 0;
}

int UpdateChecker::WebRequest::read(void* buffer, int maxBytes)
{
    if (cancelled.load() || stream == nullptr)
        return 0;
    const int n = stream->read(buffer, maxBytes);
    if (n > 0)
        total += n;
    return n;
}

bool UpdateChecker::WebRequest::finished()
{
    if (cancelled.load() || stream == nullptr || stream->isError() || ! stream->isExhausted())
        return false;
    const auto length = stream->getTotalLength();
    if (length < 0)
        return true;
    // The announced length counts encoded bytes, while total counts what the stream delivered,
    // which may be decoded, so the two are compared only for plain bodies.
    const auto encoding = stream->getResponseHeaders()["Content-Encoding"];
    if (encoding.isNotEmpty() && ! encoding.equalsIgnoreCase("identity"))
        return true;
    return total >= length;
}

void UpdateChecker::WebRequest::cancel()
{
    const juce::ScopedLock sl(streamLock);
    cancelled.store(true);
    if (stream != nullptr)
        stream->cancel();
}

//==============================================================================
UpdateChecker::UpdateChecker(Config config)
    : juce::Thread(config.productName + " UpdateChecker"), cfg(std::move(config))
{
    cfg.timeoutMs = juce::jlimit(kMinTimeoutMs, kMaxTimeoutMs, cfg.timeoutMs);
    if (auto* file = storeFile())
    {
        refreshStore(*file);
        // After an upgrade the remembered release may be the one now running: a stored 1.4.0 is
        // not newer than a running 1.4.0 and is dropped.
        const auto latest = file->getValue(cfg.keyLatest);
        if (latest.isNotEmpty() && ! isNewerVersion(cfg.version, latest))
            forgetLatest();
    }
}

UpdateChecker::~UpdateChecker()
{
    // The exit flag must be set before the cancel. fetch() tests it under requestLock before
    // publishing its request, so it either sees the flag or has the request cancelled here.
    signalThreadShouldExit();
    cancelInFlight();
    watch.stopTimer();
    if (! waitForThreadToExit(cfg.timeoutMs + kShutdownGraceMs))
        waitForThreadToExit(-1); // never leave the thread running on freed members
    // Comes last, when the thread can no longer trigger another update; a queued one must not
    // reach a destroyed object.
    cancelPendingUpdate();
}

juce::PropertiesFile* UpdateChecker::storeFile() const
{
    return cfg.store ? cfg.store() : nullptr;
}

void UpdateChecker::refreshStore(juce::PropertiesFile& file) const
{
    // Other processes replace the file whole; a change of its bytes is a change of the store.
    const auto stored = file.getFile();
    const auto size = stored.getSize();
    if (size > kMaxBodyBytes)
        return;
    juce::MemoryBlock bytes;
    if (stored.existsAsFile() && ! stored.loadFileAsData(bytes))
        return;
    // storeRead forces the first load, since a missing file would equal the initially empty block.
    if (storeRead && bytes == storeBytes)
        return;
    if (file.needsToBeSaved())
        return; // what this process changed is newer
    // reload() adds to what is there, so keys removed by another process would survive without the
    // clear. Clearing the array directly does not mark the properties as changed, which would get
    // them saved.
    file.getAllProperties().clear();
    file.reload();
    storeBytes = std::move(bytes);
    storeRead = true;
}

void UpdateChecker::check(std::function<void(Result)> callback)
{
    pending = std::move(callback);
    // A check under way answers the newest callback.
    if (resultOwed)
        return;
    // The last check has delivered its result and its thread is only returning: a new one waits
    // for it, or it would be asked for and never run.
    if (isThreadRunning())
        waitForThreadToExit(kShutdownGraceMs);
    if (isThreadRunning() || ! startThread())
    {
        // Emptied before the call, so that a callback which calls check() again does not have its
        // new callback wiped.
        auto call = std::move(pending);
        pending = nullptr;
        if (call)
            call(Result{});
        return;
    }
    resultOwed = true;
    watch.startTimer(kWatchIntervalMs);
}

bool UpdateChecker::checkIfDue()
{
    if (! autoCheck())
        return false;
    if (auto* file = storeFile())
    {
        // A missing epoch counts as 0, which makes the first check due. The time is written when a
        // result arrives, not here, so a check that reached no server is tried again on the next
        // call.
        const auto last = file->getValue(cfg.keyEpoch, "0").getLargeIntValue();
        if (juce::Time::currentTimeMillis() - last < cfg.intervalMs)
            return false;
    }
    check({});
    return true;
}

bool UpdateChecker::autoCheck() const
{
    // Without a store this reports off, which also keeps checkIfDue() from starting checks whose
    // time could not be remembered.
    auto* file = storeFile();
    if (file == nullptr)
        return false;
    refreshStore(*file);
    return file->getBoolValue(cfg.keyAutoCheck, true);
}

void UpdateChecker::setAutoCheck(bool on)
{
    if (auto* file = storeFile())
    {
        // Refreshing first keeps the save from writing back values that another process has since
        // replaced.
        refreshStore(*file);
        file->setValue(cfg.keyAutoCheck, on ? "1" : "0");
        file->saveIfNeeded();
    }
}

juce::String UpdateChecker::latestKnown() const
{
    return updateAvailable() ? storeFile()->getValue(cfg.keyLatest) : juce::String();
}

bool UpdateChecker::updateAvailable() const
{
    auto* file = storeFile();
    if (file == nullptr)
        return false;
    refreshStore(*file);
    // Compared anew on each call, since another process running an older version may have stored a
    // release that this one already has.
    const auto latest = file->getValue(cfg.keyLatest);
    return latest.isNotEmpty() && isNewerVersion(cfg.version, latest);
}

void UpdateChecker::forgetLatest()
{
    if (auto* file = storeFile())
    {
        file->removeValue(cfg.keyLatest);
        file->saveIfNeeded();
    }
}

juce::String UpdateChecker::siteHost() const
{
    // Empty when the site is more than a bare https host; makeRequest() then refuses to build a
    // request.
    if (cfg.productId.isNotEmpty())
        return hostOfSite(cfg.site);
    return selvaneamp::build::codeHost;
}

juce::String UpdateChecker::releasePageLink() const
{
    if (cfg.productId.isNotEmpty())
        return cfg.pageUrl.isNotEmpty() ? cfg.pageUrl : cfg.site;
    // In a shared repository the latest release may belong to another product, so a tag prefix
    // leads to the full list.
    return juce::String(selvaneamp::build::codeWebBase) + "/" + cfg.repo +
           (cfg.tagPrefix.isNotEmpty() ? "/releases" : "/releases/latest");
}

std::unique_ptr<UpdateChecker::Request> UpdateChecker::makeRequest(bool& valid) const
{
    valid = false;
    const auto agent = "User-Agent: " + cfg.productName.removeCharacters(" ") + "-UpdateChecker\r\n";
    juce::String address, headers;
    if (cfg.productId.isNotEmpty())
    {
        if (! isValidProductId(cfg.productId) || siteHost().isEmpty())
            return nullptr;
        address = cfg.site + "/api/latest?product=" + cfg.productId + "&v=" + normalizeVersion(cfg.version);
        headers = agent + "Accept: application/json";
    }
    else
    {
        address = juce::String(selvaneamp::build::codeApiBase) + "/repos/" + cfg.repo +
                  (cfg.tagPrefix.isNotEmpty() ? "/releases?per_page=20" : "/releases/latest");
        headers = agent + "Accept: application/vnd.github+json\r\nX-GitHub-Api-Version: 2022-11-28";
    }
    valid = true;
    const juce::URL url(address);
    if (cfg.requestFactory)
        return cfg.requestFactory(url, headers, cfg.timeoutMs);
    return std::make_unique<WebRequest>(url, headers, cfg.timeoutMs);
}

void UpdateChecker::cancelInFlight()
{
    // Holding the lock through cancel() keeps the request alive: fetch() needs the same lock to
    // clear the pointer before it destroys the request.
    const juce::ScopedLock sl(requestLock);
    if (inFlight != nullptr)
        inFlight->cancel();
}

UpdateChecker::Result UpdateChecker::fetch()
{
    bool valid = false;
    auto request = makeRequest(valid);
    if (! valid || request == nullptr)
        return {};
    {
        const juce::ScopedLock sl(requestLock);
        if (threadShouldExit())
            return {};
        inFlight = request.get();
    }

    const bool opened = request->open();
    std::string body;
    bool complete = false;
    if (opened && request->statusCode() == 200)
    {
        // The body gets twice the timeout, so 5000 ms allows 10 seconds, with connecting not
        // counted. The loop checks the time between reads; DeadlineWatch uses the stored value to
        // break off a read that blocks.
        const double end = nowMs() + 2.0 * cfg.timeoutMs;
        deadline.store(end);
        char buffer[kReadBytes];
        while (body.size() < static_cast<std::size_t>(kMaxBodyBytes) && ! threadShouldExit() && nowMs() < end)
        {
            // With 1048000 bytes held the next read asks for 576, so the body cannot pass the
            // limit. Reaching it ends the loop with complete still false.
            const int want = juce::jmin(kReadBytes, kMaxBodyBytes - static_cast<int>(body.size()));
            const int n = request->read(buffer, want);
            if (n <= 0)
            {
                complete = request->finished() && nowMs() < end;
                break;
            }
            body.append(buffer, static_cast<std::size_t>(n));
        }
        deadline.store(0.0);
    }

    {
        const juce::ScopedLock sl(requestLock);
        inFlight = nullptr;
    }
    request.reset();

    Result result;
    // A status other than 200 also ends here with an empty body; reached still records that the
    // server answered.
    if (threadShouldExit() || body.empty())
    {
        result.reached = opened;
        return result;
    }
    if (cfg.productId.isNotEmpty())
    {
        // A truncated answer is not parsed but counts as reached, so handleAsyncUpdate() still
        // records the check time.
        if (complete)
            result = checkVendorAnswer(body, siteHost(), releasePageLink(), cfg.version);
        result.reached = true;
        return result;
    }
    if (! isWellFormedUtf8(body))
    {
        result.reached = opened;
        return result;
    }
    result = parseReleases(body, cfg.tagPrefix, selvaneamp::build::codeHost, releasePageLink(), cfg.version);
    result.reached = true;
    return result;
}

void UpdateChecker::run()
{
    auto result = fetch();
    if (threadShouldExit())
        return;
    // Needs no lock: check() starts no new thread while a result is owed, and the message thread
    // reads this after the trigger.
    pendingResult = std::move(result);
    triggerAsyncUpdate();
}

void UpdateChecker::handleAsyncUpdate()
{
    resultOwed = false;
    // A copy, because the callback may start a new check, whose thread could overwrite
    // pendingResult while the result is still in use.
    const auto result = pendingResult;
    if (auto* file = storeFile())
    {
        refreshStore(*file);
        const auto now = juce::String(juce::Time::currentTimeMillis());
        if (result.ok)
        {
            // An answer with nothing newer removes a release remembered earlier, for instance one
            // that was since withdrawn.
            if (result.newer && result.version.isNotEmpty())
            {
                file->setValue(cfg.keyLatest, result.version);
                file->setValue(cfg.keyEpoch, now);
            }
            else
                file->removeValue(cfg.keyLatest);
            file->saveIfNeeded();
        }
        // With a product id even an unusable answer counts as a check, so automatic checks leave
        // the site alone until the interval ends. A failed release listing leaves the time as it
        // was and can be retried on the next call.
        if (result.ok || (cfg.productId.isNotEmpty() && result.reached))
        {
            file->setValue(cfg.keyEpoch, now);
            file->saveIfNeeded();
        }
    }
    auto call = std::move(pending);
    pending = nullptr;
    if (call)
        call(result);
}

void UpdateChecker::DeadlineWatch::timerCallback()
{
    // 0 means that no body is being read, so a slow connect is not cut off here.
    const double end = owner.deadline.load();
    if (end > 0.0 && nowMs() >= end)
        owner.cancelInFlight();
    if (! owner.isThreadRunning())
        stopTimer();
}
} // namespace vantrel::appkit
