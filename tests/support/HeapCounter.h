#pragma once

namespace karvel::testing
{
/** Counts the calls to the heap that the calling thread makes while a scope
    is open on it. The test program defines malloc, calloc, realloc, free,
    posix_memalign, aligned_alloc, memalign and valloc itself and forwards to
    the real ones (the C library calls them too, as it supports replacing
    them), and replaces operator new and delete in every form with calls to
    them, so every route is seen: the plug-in's, the framework's buffers and
    the standard library's. */
class HeapCallScope
{
public:
    HeapCallScope();
    ~HeapCallScope();

    HeapCallScope (const HeapCallScope&) = delete;
    HeapCallScope& operator= (const HeapCallScope&) = delete;

    /** Blocks handed out or resized on this thread since the scope opened. */
    long allocations() const;

    /** Blocks given back on this thread since the scope opened; freeing a null pointer is no call. */
    long releases() const;

private:
    long startAllocations, startReleases;
    bool wasCounting;
};
} // namespace karvel::testing
