// A broken invariant in a fuzz target: the message goes to stderr and the
// process aborts, which libFuzzer reports as a crash and keeps as an artifact.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace karvel::fuzz
{
[[noreturn]] [[gnu::format (printf, 2, 3)]] inline void failInvariant (const char* what, const char* format, ...)
{
    std::fprintf (stderr, "\n%s invariant broken: ", what);
    va_list args;
    va_start (args, format);
    std::vfprintf (stderr, format, args);
    va_end (args);
    std::fputc ('\n', stderr);
    std::abort();
}
} // namespace karvel::fuzz
