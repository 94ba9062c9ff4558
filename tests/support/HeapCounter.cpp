#include "HeapCounter.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
// Plain thread-locals of the executable: reading them takes no lock and
// allocates nothing, which matters inside an allocation function.
thread_local bool countingHeapCalls = false;
thread_local long allocationsMade = 0;
thread_local long releasesMade = 0;

void noteAllocation()
{
    if (countingHeapCalls)
        ++allocationsMade;
}

void noteRelease()
{
    if (countingHeapCalls)
        ++releasesMade;
}

// While the real functions are looked up, the dynamic linker's own blocks come
// from here, and what it gives back is let go: it may free an error text of an
// earlier lookup, and forwarding that would look up again.
alignas (std::max_align_t) char bootstrapArena[4096];
std::atomic<std::size_t> bootstrapUsed { 0 };
thread_local bool lookingUp = false;

void* bootstrapAllocate (std::size_t size)
{
    const auto rounded = (size + alignof (std::max_align_t) - 1) & ~(alignof (std::max_align_t) - 1);
    const auto start = bootstrapUsed.fetch_add (rounded);
    if (start + rounded > sizeof (bootstrapArena))
    {
        std::fputs ("HeapCounter: bootstrap arena exhausted\n", stderr);
        std::abort();
    }
    return bootstrapArena + start; // static storage: already zero, as calloc needs
}

bool fromBootstrap (const void* memory)
{
    const auto* byte = static_cast<const char*> (memory);
    return byte >= bootstrapArena && byte < bootstrapArena + sizeof (bootstrapArena);
}

using MallocFunction = void*(std::size_t);
using CallocFunction = void*(std::size_t, std::size_t);
using ReallocFunction = void*(void*, std::size_t);
using FreeFunction = void (void*);
using PosixMemalignFunction = int (void**, std::size_t, std::size_t);
using AlignedFunction = void*(std::size_t, std::size_t);

std::atomic<MallocFunction*> realMalloc { nullptr }, realValloc { nullptr };
std::atomic<CallocFunction*> realCalloc { nullptr };
std::atomic<ReallocFunction*> realRealloc { nullptr };
std::atomic<FreeFunction*> realFree { nullptr };
std::atomic<PosixMemalignFunction*> realPosixMemalign { nullptr };
std::atomic<AlignedFunction*> realAlignedAlloc { nullptr }, realMemalign { nullptr };

template <typename Function>
void lookUp (std::atomic<Function*>& cache, const char* name)
{
    auto* function = reinterpret_cast<Function*> (dlsym (RTLD_NEXT, name));
    if (function == nullptr)
    {
        std::fprintf (stderr, "HeapCounter: %s not found\n", name);
        std::abort();
    }
    cache.store (function, std::memory_order_release);
}

// All at the first call, so that no later call, on an audio thread say, goes
// through the dynamic linker. Two threads racing here store the same addresses.
void lookUpAll()
{
    lookingUp = true;
    lookUp (realMalloc, "malloc");
    lookUp (realCalloc, "calloc");
    lookUp (realRealloc, "realloc");
    lookUp (realPosixMemalign, "posix_memalign");
    lookUp (realAlignedAlloc, "aligned_alloc");
    lookUp (realMemalign, "memalign");
    lookUp (realValloc, "valloc");
    lookUp (realFree, "free"); // last: it tells the others that all are there
    lookingUp = false;
}

template <typename Function>
Function* real (std::atomic<Function*>& cache)
{
    if (realFree.load (std::memory_order_acquire) == nullptr)
        lookUpAll();
    return cache.load (std::memory_order_acquire);
}

void* newOrThrow (std::size_t size)
{
    if (auto* memory = std::malloc (size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void* alignedNewOrThrow (std::size_t size, std::align_val_t alignment)
{
    void* memory = nullptr;
    if (posix_memalign (&memory, (std::size_t) alignment, size == 0 ? 1 : size) == 0)
        return memory;
    throw std::bad_alloc();
}
} // namespace

// The program's own definitions come first in symbol lookup; each counts and
// forwards to the next definition (the sanitizer's interceptor or the C library).
extern "C"
{
void* malloc (std::size_t size) noexcept
{
    if (lookingUp)
        return bootstrapAllocate (size);
    noteAllocation();
    return real (realMalloc) (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    if (lookingUp)
        return bootstrapAllocate (count * size);
    noteAllocation();
    return real (realCalloc) (count, size);
}

void* realloc (void* memory, std::size_t size) noexcept
{
    if (lookingUp && memory == nullptr)
        return bootstrapAllocate (size);
    if (fromBootstrap (memory))
    {
        // Its size is not kept; copying up to the arena's end covers it.
        const auto upToTheEnd = (std::size_t) (bootstrapArena + sizeof (bootstrapArena) - static_cast<char*> (memory));
        auto* moved = malloc (size);
        if (moved != nullptr)
            std::memcpy (moved, memory, std::min (size, upToTheEnd));
        return moved;
    }
    noteAllocation();
    return real (realRealloc) (memory, size);
}

void free (void* memory) noexcept
{
    if (memory == nullptr || fromBootstrap (memory) || lookingUp)
        return;
    noteRelease();
    real (realFree) (memory);
}

int posix_memalign (void** memory, std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    return real (realPosixMemalign) (memory, alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    return real (realAlignedAlloc) (alignment, size);
}

void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    return real (realMemalign) (alignment, size);
}

void* valloc (std::size_t size) noexcept
{
    noteAllocation();
    return real (realValloc) (size);
}
}

// Every form of new and delete goes through the functions above, so each is
// counted once, and blocks and releases pair up whichever form made them.
void* operator new (std::size_t size)
{
    return newOrThrow (size);
}
void* operator new[] (std::size_t size)
{
    return newOrThrow (size);
}
void* operator new (std::size_t size, std::align_val_t alignment)
{
    return alignedNewOrThrow (size, alignment);
}
void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return alignedNewOrThrow (size, alignment);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return newOrThrow (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return newOrThrow (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try
    {
        return alignedNewOrThrow (size, alignment);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try
    {
        return alignedNewOrThrow (size, alignment);
    }
    catch (...)
    {
        return nullptr;
    }
}

void operator delete (void* memory) noexcept
{
    std::free (memory);
}
void operator delete[] (void* memory) noexcept
{
    std::free (memory);
}
void operator delete (void* memory, std::size_t) noexcept
{
    std::free (memory);
}
void operator delete[] (void* memory, std::size_t) noexcept
{
    std::free (memory);
}
void operator delete (void* memory, std::align_val_t) noexcept
{
    std::free (memory);
}
void operator delete[] (void* memory, std::align_val_t) noexcept
{
    std::free (memory);
}
void operator delete (void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free (memory);
}
void operator delete[] (void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free (memory);
}
void operator delete (void* memory, const std::nothrow_t&) noexcept
{
    std::free (memory);
}
void operator delete[] (void* memory, const std::nothrow_t&) noexcept
{
    std::free (memory);
}
void operator delete (void* memory, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free (memory);
}
void operator delete[] (void* memory, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free (memory);
}

namespace karvel::testing
{
HeapCallScope::HeapCallScope()
    : startAllocations (allocationsMade), startReleases (releasesMade), wasCounting (countingHeapCalls)
{
    countingHeapCalls = true;
}

HeapCallScope::~HeapCallScope()
{
    countingHeapCalls = wasCounting;
}

long HeapCallScope::allocations() const
{
    return allocationsMade - startAllocations;
}

long HeapCallScope::releases() const
{
    return releasesMade - startReleases;
}
} // namespace karvel::testing
