#pragma once

#include <cstddef>

namespace selvaneamp::test
{
// A copy of some bytes that ends exactly where readable memory ends, so a reader that looks even
// one byte past them faults at once instead of reading whatever happens to follow. Where pages
// cannot be protected (not a Unix), it is a plain copy and guarded() says so.
class GuardedBytes
{
public:
    GuardedBytes(const void* data, std::size_t size);
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    const void* data() const { return start; }
    std::size_t size() const { return length; }
    bool guarded() const { return protectedPage; }

private:
    void* region = nullptr;
    std::size_t regionSize = 0;
    unsigned char* start = nullptr;
    std::size_t length = 0;
    bool protectedPage = false;
};
} // namespace selvaneamp::test
