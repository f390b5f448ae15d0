/*
 * Places the bytes at the end of a mapping whose last page is made inaccessible, or on the heap
 * when no mapping can be had; the destructor tells the two apart by region.
 */
#include "support/GuardedBytes.h"

#include <cstring>
#include <new>

#ifdef __unix__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace selvaneamp::test
{
GuardedBytes::GuardedBytes(const void* data, std::size_t size) : length(size)
{
#ifdef __unix__
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // A size that fills whole pages gains one more, so with 4096-byte pages size 0 still maps 4096
    // readable bytes.
    const std::size_t readable = (size + page - 1) / page * page + (size % page == 0 ? page : 0);
    regionSize = readable + page;
    region = mmap(nullptr, regionSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region != MAP_FAILED)
    {
        protectedPage = mprotect(static_cast<unsigned char*>(region) + readable, page, PROT_NONE) == 0;
        start = static_cast<unsigned char*>(region) + readable - size;
        std::memcpy(start, data, size);
        return;
    }
    // The destructor would unmap any non-null value, MAP_FAILED included.
    region = nullptr;
#endif
    start = new unsigned char[size == 0 ? 1 : size];
    std::memcpy(start, data, size);
}

GuardedBytes::~GuardedBytes()
{
#ifdef __unix__
    if (region != nullptr)
    {
        munmap(region, regionSize);
        return;
    }
#endif
    delete[] start;
}
} // namespace selvaneamp::test
