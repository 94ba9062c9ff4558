#include "LockCounter.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace
{
// Plain thread-locals of the executable: reading them takes no lock and
// allocates nothing, which matters inside a lock function.
thread_local bool countingLocks = false;
thread_local long locksTaken = 0;

void noteLock()
{
    if (countingLocks)
        ++locksTaken;
}

// Looked up on first use. A function-local static would take a lock in its
// guard and so recurse; two threads racing here store the same address.
template <typename Function>
Function* realFunction (std::atomic<Function*>& cache, const char* name)
{
    auto* function = cache.load (std::memory_order_acquire);
    if (function == nullptr)
    {
        function = reinterpret_cast<Function*> (dlsym (RTLD_NEXT, name));
        if (function == nullptr)
        {
            std::fprintf (stderr, "LockCounter: %s not found\n", name);
            std::abort();
        }
        cache.store (function, std::memory_order_release);
    }
    return function;
}

using MutexFunction = int (pthread_mutex_t*);
using TimedMutexFunction = int (pthread_mutex_t*, const struct timespec*);
using RwLockFunction = int (pthread_rwlock_t*);
using SpinFunction = int (pthread_spinlock_t*);

std::atomic<MutexFunction*> realMutexLock { nullptr }, realMutexTryLock { nullptr };
std::atomic<TimedMutexFunction*> realMutexTimedLock { nullptr };
std::atomic<RwLockFunction*> realReadLock { nullptr }, realWriteLock { nullptr };
std::atomic<SpinFunction*> realSpinLock { nullptr };
} // namespace

// The program's own definitions come first in symbol lookup; each counts and
// forwards to the next definition (the sanitizer's interceptor or the C library).
extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
{
    noteLock();
    return realFunction (realMutexLock, "pthread_mutex_lock") (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex) noexcept
{
    noteLock();
    return realFunction (realMutexTryLock, "pthread_mutex_trylock") (mutex);
}

int pthread_mutex_timedlock (pthread_mutex_t* mutex, const struct timespec* until) noexcept
{
    noteLock();
    return realFunction (realMutexTimedLock, "pthread_mutex_timedlock") (mutex, until);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* lock) noexcept
{
    noteLock();
    return realFunction (realReadLock, "pthread_rwlock_rdlock") (lock);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* lock) noexcept
{
    noteLock();
    return realFunction (realWriteLock, "pthread_rwlock_wrlock") (lock);
}

int pthread_spin_lock (pthread_spinlock_t* lock) noexcept
{
    noteLock();
    return realFunction (realSpinLock, "pthread_spin_lock") (lock);
}
}

namespace karvel::testing
{
LockCountScope::LockCountScope() : startCount (locksTaken), wasCounting (countingLocks)
{
    countingLocks = true;
}

LockCountScope::~LockCountScope()
{
    countingLocks = wasCounting;
}

long LockCountScope::count() const
{
    return locksTaken - startCount;
}
} // namespace karvel::testing
