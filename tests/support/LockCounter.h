#pragma once

namespace karvel::testing
{
/** Counts the pthread mutex, read-write and spin locks that the calling
    thread takes while a scope is open on it. The test program defines the
    lock functions itself and forwards to the real ones, so every lock taken
    through them is seen: the plug-in's, the framework's and the standard
    library's (std::mutex). Locks that the C library takes internally, such
    as malloc's, do not pass through them. */
class LockCountScope
{
public:
    LockCountScope();
    ~LockCountScope();

    LockCountScope (const LockCountScope&) = delete;
    LockCountScope& operator= (const LockCountScope&) = delete;

    /** Locks taken on this thread since the scope opened. */
    long count() const;

private:
    long startCount;
    bool wasCounting;
};
} // namespace karvel::testing
