/*
 * Replaces the global new and delete and, outside sanitizer builds, glibc's malloc family and
 * pthread_mutex_lock, so that tests can see what code allocates and locks. Every hook feeds two
 * kinds of tally: counts for one thread, kept while an AllocationScope is active there, and live
 * blocks and bytes for the whole process, kept all the time. A scope resets no counts but
 * subtracts a snapshot taken at its start. HeapPeakScope also has the highest number of live bytes
 * tracked.
 */
#include "support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <malloc.h>
#include <new>
#include <pthread.h>

// Sanitizer runtimes own malloc: there only operator new and delete are counted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SELVANE_WRAP_LIBC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SELVANE_WRAP_LIBC 0
#endif
#endif
#ifndef SELVANE_WRAP_LIBC
#define SELVANE_WRAP_LIBC 1
#endif

#if SELVANE_WRAP_LIBC
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
void* __libc_memalign(std::size_t, std::size_t);
}
// The hooks call glibc's inner entry points, because plain malloc would lead back into the wrapper
// below: the wrapper would call itself, and operator new would be counted twice.
#define SELVANE_RAW_MALLOC __libc_malloc
#define SELVANE_RAW_FREE __libc_free
#define SELVANE_RAW_MEMALIGN __libc_memalign
#else
#define SELVANE_RAW_MALLOC std::malloc
#define SELVANE_RAW_FREE std::free
#define SELVANE_RAW_MEMALIGN std::aligned_alloc
#endif

namespace selvaneamp::test
{
namespace
{
// One flag and one tally per thread, so a scope does not count what other threads do meanwhile.
thread_local bool active = false;
thread_local AllocationCounts current;
std::atomic<std::int64_t> liveBlocks{0}, liveBytes{0}; // all threads
std::atomic<int> peakScopes{0};
std::atomic<std::int64_t> peakBytes{0};

// Needs a block that is still allocated, since its size is read from the heap: call it after
// allocating but before freeing. The usable size may exceed the request (20 bytes typically count
// as 24 on 64-bit glibc), but both directions use the same measure and so cancel out.
void noteLive(void* p, int sign)
{
    if (p == nullptr)
        return;
    liveBlocks.fetch_add(sign, std::memory_order_relaxed);
    const auto bytes = sign * static_cast<std::int64_t>(malloc_usable_size(p));
    const auto now = liveBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    if (sign > 0 && peakScopes.load(std::memory_order_relaxed) > 0)
    {
        auto peak = peakBytes.load(std::memory_order_relaxed);
        // A failed exchange reloads peak, so the loop ends once the stored value is at least now.
        // With peak 100 and now 150, if another thread stores 180 first, the exchange fails, peak
        // becomes 180 and nothing is written.
        while (now > peak && ! peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed))
        {
        }
    }
}

// Called before the attempt, so a failed allocation counts as well.
void noteAllocation()
{
    if (active)
        ++current.allocations;
}

// Has to come before the release, as noteLive still reads the block. Freeing null counts as
// nothing.
void noteFree(void* p)
{
    if (active && p != nullptr)
        ++current.frees;
    noteLive(p, -1);
}

void* allocateOrThrow(std::size_t size)
{
    noteAllocation();
    // operator new may not return null for size 0, which malloc may, so one byte is requested.
    if (void* p = SELVANE_RAW_MALLOC(size == 0 ? 1 : size))
    {
        noteLive(p, 1);
        return p;
    }
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t align)
{
    noteAllocation();
    const auto a = static_cast<std::size_t>(align);
    const std::size_t alignment = a < sizeof(void*) ? sizeof(void*) : a;
    // aligned_alloc wants a size that is a multiple of the alignment: 20 bytes at 64 become 64,
    // and 65 become 128.
    const std::size_t rounded = ((size == 0 ? 1 : size) + alignment - 1) / alignment * alignment;
    if (void* p = SELVANE_RAW_MEMALIGN(alignment, rounded))
    {
        noteLive(p, 1);
        return p;
    }
    throw std::bad_alloc();
}
} // namespace

// The former flag is put back at the end, so an inner scope leaves an outer one counting. As the
// flag belongs to the thread, a scope must end on the thread that opened it.
AllocationScope::AllocationScope() : start(current), wasActive(active) { active = true; }

AllocationScope::~AllocationScope() { active = wasActive; }

AllocationCounts AllocationScope::counts() const
{
    return {current.allocations - start.allocations, current.frees - start.frees, current.locks - start.locks};
}

bool allocationCountingActive() { return active; }

LiveHeap liveHeap() { return {liveBlocks.load(), liveBytes.load()}; }

// The peak is set to the current level before the count rises, so tracking starts from this
// scope's own base.
HeapPeakScope::HeapPeakScope() : start(liveBytes.load())
{
    peakBytes.store(start);
    peakScopes.fetch_add(1);
}

HeapPeakScope::~HeapPeakScope() { peakScopes.fetch_sub(1); }

// The rise above the start: from 1000 live bytes with a highest level of 1600 this gives 600, and
// later frees don't lower it.
std::int64_t HeapPeakScope::peak() const { return peakBytes.load() - start; }

void noteLock()
{
    if (active)
        ++current.locks;
}
} // namespace selvaneamp::test

void* operator new(std::size_t size) { return selvaneamp::test::allocateOrThrow(size); }
void* operator new[](std::size_t size) { return selvaneamp::test::allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // This form reports failure as null, and an exception leaving a noexcept function would end
    // the program.
    try { return selvaneamp::test::allocateOrThrow(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try { return selvaneamp::test::allocateOrThrow(size); } catch (...) { return nullptr; }
}
void* operator new(std::size_t size, std::align_val_t a) { return selvaneamp::test::allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return selvaneamp::test::allocateAligned(size, a); }
// All the delete forms are alike: free also releases aligned blocks, and the size is read from the
// heap rather than taken from the caller.
void operator delete(void* p) noexcept { selvaneamp::test::noteFree(p); SELVANE_RAW_FREE(p); }
void operator delete[](void* p) noexcept { selvaneamp::test::noteFree(p); SELVANE_RAW_FREE(p); }
void operator delete(void* p, std::size_t) noexcept { selvaneamp::test::noteFree(p); SELVANE_RAW_FREE(p); }
void operator delete[](void* p, std::size_t) noexcept { selvaneamp::test::noteFree(p); SELVANE_RAW_FREE(p); }
void operator delete(void* p, std::align_val_t) noexcept { selvaneamp::test::noteFree(p); SELVANE_RAW_FREE(p); }
void operator delete[](void* p, std::align_val_t) noexcept { selvaneamp::test::noteFree(p); SELVANE_RAW_FREE(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { selvaneamp::test::noteFree(p); SELVANE_RAW_FREE(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { selvaneamp::test::noteFree(p); SELVANE_RAW_FREE(p); }

#if SELVANE_WRAP_LIBC
// C allocations (FFTW, Eigen's aligned malloc) and mutex locks go through glibc;
// wrap them so code that bypasses operator new is counted too.
extern "C" {
void* malloc(std::size_t size)
{
    selvaneamp::test::noteAllocation();
    void* p = __libc_malloc(size);
    selvaneamp::test::noteLive(p, 1);
    return p;
}
void* calloc(std::size_t n, std::size_t size)
{
    selvaneamp::test::noteAllocation();
    void* p = __libc_calloc(n, size);
    selvaneamp::test::noteLive(p, 1);
    return p;
}
void* realloc(void* p, std::size_t size)
{
    selvaneamp::test::noteAllocation();
    // The old block is taken off first, since its size can't be read once it has been resized or
    // moved. Growing from 24 to 40 usable bytes thus notes -24 and then +40, leaving the number of
    // blocks unchanged. The call counts as an allocation but not as a free.
    selvaneamp::test::noteLive(p, -1);
    void* q = __libc_realloc(p, size);
    // A failed resize leaves the old block in place.
    selvaneamp::test::noteLive(q != nullptr || size == 0 ? q : p, 1);
    return q;
}
void free(void* p)
{
    selvaneamp::test::noteFree(p);
    __libc_free(p);
}
int posix_memalign(void** out, std::size_t align, std::size_t size)
{
    selvaneamp::test::noteAllocation();
    void* p = __libc_memalign(align, size);
    // Failure comes back as the result, and *out is left untouched.
    if (p == nullptr)
        return 12; // ENOMEM
    selvaneamp::test::noteLive(p, 1);
    *out = p;
    return 0;
}
void* aligned_alloc(std::size_t align, std::size_t size)
{
    selvaneamp::test::noteAllocation();
    void* p = __libc_memalign(align, size);
    selvaneamp::test::noteLive(p, 1);
    return p;
}

int pthread_mutex_lock(pthread_mutex_t* m)
{
    using Fn = int (*)(pthread_mutex_t*);
    // RTLD_NEXT finds the definition after this one, the real lock; calling it by name would
    // recurse. The lookup is done once, at the first lock.
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    // Counted before the wait, so a lock counts whether or not it was contended.
    selvaneamp::test::noteLock();
    return real(m);
}
}
#endif
