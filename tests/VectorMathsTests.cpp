/*
 * Checks the engine's batch exp, small-argument exp and decibel conversion on every
 * instruction-set path this machine offers, against long double references. Each range is swept
 * with 200000 seeded random inputs. Every output's error is measured in units in the last place,
 * and optionally as an absolute distance, and the worst of each is printed. measure runs each path
 * through expectWithin in turn, and each later path's outputs must match the first path's bit for
 * bit, since all paths get the same inputs. A separate test pins exact results at edges: tiny
 * arguments, overflow, infinities and NaN.
 */
#include <gtest/gtest.h>

#include "engine/EnginePasses.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

// The engine's own exp and level in dB, measured against long double on every
// instruction set's build: within their bounds where the engine uses them and
// far beyond, and the same bits on every path.

namespace
{
using karvel::engine::allEnginePaths;
using karvel::engine::EnginePasses;

/** Distance from the correctly rounded result, in units of its last place. */
double ulpError (double actual, long double exact)
{
    // The long double reference rounded to double is the correctly rounded result, and the ulp is
    // measured at that value.
    const auto rounded = (double) exact;
    // When the exact value overflows double, only a result of the same infinity counts as exact;
    // any finite result reports as infinitely wrong.
    if (std::isinf (rounded))
        return actual == rounded ? 0.0 : INFINITY;
    // One ulp is the gap from |rounded| up to the next double, e.g. 2^-52 at 1.0. The absolute
    // value lets negative results use the same gap, and a zero result uses the smallest subnormal.
    const auto ulp = std::nextafter (std::abs (rounded), INFINITY) - std::abs (rounded);
    // The difference is taken in long double so it is not rounded away before the division.
    return (double) (std::abs ((long double) actual - exact) / ulp);
}

// Returns count values in [low, high). With logarithmic they are uniform in log, so each decade
// gets an equal share; for example, [1e-8, 1e3] puts about 1/11 in each decade, and both bounds
// must then be positive. A fixed seed gives the same inputs on every call, which the bit-for-bit
// comparison between paths depends on.
std::vector<double> sweep (double low, double high, int count, bool logarithmic, unsigned seed)
{
    std::mt19937_64 random (seed);
    std::uniform_real_distribution<double> uniform (0.0, 1.0);
    std::vector<double> values;
    for (int i = 0; i < count; ++i)
    {
        const auto u = uniform (random);
        values.push_back (logarithmic ? std::exp (std::log (low) + u * (std::log (high) - std::log (low)))
                                      : low + u * (high - low));
    }
    return values;
}

// One swept interval of inputs; what labels failure messages and the printed summary.
struct Range
{
    const char* what;
    double low, high;
    bool logarithmic;
    double absoluteBound = INFINITY; // also at most this far from the exact value
};

// Runs the kernel once over the whole sweep as a single batch, then checks every output against
// the reference. A failing ASSERT returns only from this function, so measure goes on to the next
// path. results is left holding this path's outputs for measure to compare.
template <typename Exact>
void expectWithin (double ulpBound, void (*function) (const double*, double*, int), const char* path,
                   const Range& range, Exact exact, std::vector<double>& results)
{
    const auto in = sweep (range.low, range.high, 200000, range.logarithmic, 17);
    results.assign (in.size(), 0.0);
    function (in.data(), results.data(), (int) in.size());
    // The worst ulp and absolute errors over the sweep, printed as a summary line even when every
    // check passes.
    double worst = 0.0, worstAbsolute = 0.0;
    for (size_t i = 0; i < in.size(); ++i)
    {
        const auto want = exact ((long double) in[i]);
        const auto error = ulpError (results[i], want);
        ASSERT_LE (error, ulpBound) << path << " " << range.what << " at " << in[i];
        const auto absolute = (double) std::abs ((long double) results[i] - want);
        ASSERT_LE (absolute, range.absoluteBound) << path << " " << range.what << " at " << in[i];
        worst = std::max (worst, error);
        worstAbsolute = std::max (worstAbsolute, absolute);
    }
    std::printf ("[ %-6s ] %-40s worst %.3f ulp, %.3g\n", path, range.what, worst, worstAbsolute);
}

// function points to an EnginePasses member holding a kernel pointer, so passes->*function picks
// the same kernel from each path's table. Paths for which enginePasses gives null are skipped.
template <typename Exact>
void measure (double ulpBound, void (*EnginePasses::*function) (const double*, double*, int), const Range* ranges,
              size_t count, Exact exact)
{
    for (size_t r = 0; r < count; ++r)
    {
        // Fresh vectors per range, so first always holds this range's outputs from the first
        // available path.
        std::vector<double> first, results;
        for (const auto path : allEnginePaths)
            if (const auto* passes = karvel::engine::enginePasses (path))
            {
                expectWithin (ulpBound, passes->*function, passes->name, ranges[r], exact, results);
                // memcmp compares bit patterns, so a -0.0 against 0.0 or a different NaN counts as
                // a mismatch where == would not.
                if (first.empty())
                    first = results;
                else
                    EXPECT_EQ (std::memcmp (first.data(), results.data(), first.size() * sizeof (double)), 0)
                        << passes->name << " " << ranges[r].what;
            }
    }
}

// Runs a batch kernel on a single value, for checking exact results at chosen points.
double apply (void (*function) (const double*, double*, int), double x)
{
    double y = 0.0;
    function (&x, &y, 1);
    return y;
}

TEST (VectorMaths, ExpWithinOneUlpOnEveryPath)
{
    const Range ranges[] = {
        { "envelope gains, [-0.7, 0]", -0.6907755278982137, 0.0, false },
        { "time coefficients, [-80, 0]", -80.0, 0.0, false },
        { "whole range, [-745, 709]", -745.0, 709.0, false },
    };
    // At the low end of the whole range the results are subnormal, where ulpError's gap is the
    // smallest subnormal step.
    measure (1.0, &EnginePasses::exp, ranges, std::size (ranges), [] (long double x) { return std::exp (x); });
}

TEST (VectorMaths, SmallExpWithinOneUlpOnEveryPath)
{
    const Range ranges[] = {
        { "envelope gains, [-0.7, 0]", -0.6907755278982137, 0.0, false },
        { "release coefficients, [-1, 0]", -1.0, 0.0, false },
        { "where it is exp, [-1.03, 0.34]", -1.0397, 0.3465, false },
        { "near 0, [-1e-6, 1e-6]", -1e-6, 1e-6, false },
    };
    measure (1.0, &EnginePasses::expSmall, ranges, std::size (ranges), [] (long double x) { return std::exp (x); });
}

TEST (VectorMaths, DecibelsWithinTwoUlpOnEveryPath)
{
    const Range ranges[] = {
        { "band levels, [1e-8, 1e3]", 1e-8, 1e3, true, 3e-14 },
        { "near 1, [0.9, 1.1]", 0.9, 1.1, false, 3e-15 },
        { "normal doubles, [1e-307, 1e308]", 1e-307, 1e308, true },
    };
    // 20·log10 is taken in long double as the reference. The first two ranges also carry an
    // absolute bound, and both checks must hold.
    measure (2.0, &EnginePasses::decibels, ranges, std::size (ranges),
             [] (long double x) { return 20.0L * std::log10 (x); });
}

// These checks use exact equality rather than an ulp bound, at special inputs on each available
// path.
TEST (VectorMaths, EdgesOnEveryPath)
{
    for (const auto path : allEnginePaths)
        if (const auto* p = karvel::engine::enginePasses (path))
        {
            // A gain this close to 0 dB is exactly 1: the quiet-envelope mend relies on it.
            for (const auto tiny : { 0.0, -0.0, 1e-30, -1e-30, 1e-300, -5e-324, 5.5e-17, -5.5e-17 })
                EXPECT_EQ (apply (p->exp, tiny), 1.0) << p->name << " " << tiny;
            // 710 lies above ln of the largest double (about 709.78), so the result must overflow
            // to infinity.
            EXPECT_EQ (apply (p->exp, 710.0), INFINITY) << p->name;
            EXPECT_EQ (apply (p->exp, INFINITY), INFINITY) << p->name;
            EXPECT_EQ (apply (p->exp, -INFINITY), 0.0) << p->name;
            // exp(-1000) is below the smallest subnormal, so the result must be exactly zero and
            // not a tiny denormal.
            EXPECT_EQ (apply (p->exp, -1000.0), 0.0) << p->name;
            EXPECT_TRUE (std::isnan (apply (p->exp, NAN))) << p->name;

            for (const auto tiny : { 0.0, -0.0, 1e-30, -1e-30, 1e-300, -5e-324, 5.5e-17, -5.5e-17 })
                EXPECT_EQ (apply (p->expSmall, tiny), 1.0) << p->name << " " << tiny;
            EXPECT_EQ (apply (p->expSmall, -0.6931471805599453), 0.5) << p->name; // −ln 2, where the halving starts
            EXPECT_TRUE (std::isnan (apply (p->expSmall, NAN))) << p->name;

            // log10 of 1 is exactly zero, so the scaled result must be exactly 0, not just within
            // two ulp.
            EXPECT_EQ (apply (p->decibels, 1.0), 0.0) << p->name;
            EXPECT_EQ (apply (p->decibels, INFINITY), INFINITY) << p->name;
            EXPECT_TRUE (std::isnan (apply (p->decibels, NAN))) << p->name;
        }
}
} // namespace
