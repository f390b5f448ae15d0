#pragma once

#include <cstdint>

namespace selvaneamp::test
{
// Counts heap allocations, frees and mutex locks made by the current thread while
// a scope is open. The hooks live in AllocationCounter.cpp and are linked into
// every test program.
struct AllocationCounts
{
    std::int64_t allocations = 0;
    std::int64_t frees = 0;
    std::int64_t locks = 0;

    bool none() const { return allocations == 0 && frees == 0 && locks == 0; }
};

class AllocationScope
{
public:
    AllocationScope();
    ~AllocationScope();
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;

    AllocationCounts counts() const;

private:
    AllocationCounts start;
    bool wasActive;
};

// True while some AllocationScope is open on this thread.
bool allocationCountingActive();

// Heap blocks not yet freed and their usable bytes, over all threads: the difference across a
// piece of work that should leave nothing behind is what it leaked.
struct LiveHeap
{
    std::int64_t blocks = 0;
    std::int64_t bytes = 0;
};
LiveHeap liveHeap();

// The most heap bytes live at once over all threads while the scope is open, above what was live
// when it opened. One scope at a time.
class HeapPeakScope
{
public:
    HeapPeakScope();
    ~HeapPeakScope();
    HeapPeakScope(const HeapPeakScope&) = delete;
    HeapPeakScope& operator=(const HeapPeakScope&) = delete;

    std::int64_t peak() const;

private:
    std::int64_t start;
};
} // namespace selvaneamp::test
