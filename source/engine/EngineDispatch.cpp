#include "engine/EnginePasses.h"

// Each instruction set's build of EnginePasses.cpp, chosen here and nowhere else.
namespace karvel::engine
{
#if defined(__x86_64__)
namespace scalar
{
extern const EnginePasses passes;
}
namespace sse2
{
extern const EnginePasses passes;
}
namespace avx2
{
extern const EnginePasses passes;
}
namespace avx512
{
extern const EnginePasses passes;
}

const EnginePasses* enginePasses (EnginePath path)
{
    __builtin_cpu_init();
    switch (path)
    {
        case EnginePath::scalar:
            return &scalar::passes;
        case EnginePath::neon:
            return nullptr;
        case EnginePath::sse2:
            return &sse2::passes;
        case EnginePath::avx2:
            return __builtin_cpu_supports ("avx2") ? &avx2::passes : nullptr;
        case EnginePath::avx512:
            // The 512-bit build also uses the AVX-512 forms of 256-bit operations (VL, DQ).
            return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl")
                           && __builtin_cpu_supports ("avx512dq")
                       ? &avx512::passes
                       : nullptr;
    }
    return nullptr;
}
#elif defined(__aarch64__)
// Every aarch64 processor has NEON: the generic vectors are its two lanes.
namespace scalar
{
extern const EnginePasses passes;
}
namespace neon
{
extern const EnginePasses passes;
}

const EnginePasses* enginePasses (EnginePath path)
{
    switch (path)
    {
        case EnginePath::scalar:
            return &scalar::passes;
        case EnginePath::neon:
            return &neon::passes;
        case EnginePath::sse2:
        case EnginePath::avx2:
        case EnginePath::avx512:
            return nullptr;
    }
    return nullptr;
}
#else
// Elsewhere the compiler's own vector width for the target is the one path.
namespace scalar
{
extern const EnginePasses passes;
}

const EnginePasses* enginePasses (EnginePath path)
{
    return path == EnginePath::scalar ? &scalar::passes : nullptr;
}
#endif

const EnginePasses& fastestEnginePasses()
{
    static const EnginePasses& fastest = []() -> const EnginePasses& {
        const EnginePasses* best = nullptr;
        for (const auto path : allEnginePaths)
            if (const auto* passes = enginePasses (path))
                best = passes;
        return *best;
    }();
    return fastest;
}
} // namespace karvel::engine
