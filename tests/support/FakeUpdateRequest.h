#pragma once

#include "foundation/UpdateChecker.h"

#include <cstring>
#include <string>

namespace selvaneamp::test
{
// An update request answered from memory, for tests that need no network: the status and body given.
class FakeUpdateRequest : public vantrel::appkit::UpdateChecker::Request
{
public:
    FakeUpdateRequest(int statusToGive, std::string bodyToGive) : status(statusToGive), body(std::move(bodyToGive)) {}

    bool open() override { return status > 0; }
    int statusCode() override { return status; }
    int read(void* buffer, int maxBytes) override
    {
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(maxBytes), body.size() - position);
        std::memcpy(buffer, body.data() + position, n);
        position += n;
        return static_cast<int>(n);
    }
    bool finished() override { return position == body.size(); }
    void cancel() override {}

    struct Answer
    {
        int status = 200; // 0: the server is not reached
        std::string body;
    };

    // A factory that answers with whatever the answer holds when a request is made.
    static vantrel::appkit::UpdateChecker::RequestFactory answeringFrom(const Answer& answer)
    {
        return [&answer](const juce::URL&, const juce::String&, int)
        { return std::make_unique<FakeUpdateRequest>(answer.status, answer.body); };
    }

    // The guitar product's checker settings on this store, asking through the factory.
    static vantrel::appkit::UpdateChecker::Config productConfig(std::function<juce::PropertiesFile*()> store,
                                                                vantrel::appkit::UpdateChecker::RequestFactory factory,
                                                                const juce::String& version = "1.0.0")
    {
        vantrel::appkit::UpdateChecker::Config c;
        c.productName = "guitar-amp";
        c.version = version;
        c.productId = "vashmoor-guitar-amp";
        c.site = "https://vashmoor.example";
        c.pageUrl = "https://vashmoor.example/page";
        c.store = std::move(store);
        c.requestFactory = std::move(factory);
        return c;
    }

private:
    int status;
    std::string body;
    std::size_t position = 0;
};
} // namespace selvaneamp::test
