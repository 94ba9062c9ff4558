// The bundles carry their own copy of the C++ runtime, so that they load on
// distributions with an older compiler. That copy's std::random_device asks
// the C library for arc4random, which only C libraries from 2.36 on have; this
// definition, local to the bundle, keeps it loadable on 2.35.

#include <cstdint>
#include <sys/random.h>

extern "C" std::uint32_t arc4random()
{
    std::uint32_t value = 0;
    // getentropy fails only for requests over 256 bytes or when interrupted.
    while (getentropy (&value, sizeof value) != 0)
    {}
    return value;
}
