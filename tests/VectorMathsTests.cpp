#include <gtest/gtest.h>

#include "EnginePasses.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

// The engine's own exp and log10, measured against long double on every
// instruction set's build: within 1 ulp where the engine uses them and far
// beyond, and the same bits on every path.

namespace
{
using karvel::engine::allEnginePaths;
using karvel::engine::EnginePasses;

/** Distance from the correctly rounded result, in units of its last place. */
double ulpError (double actual, long double exact)
{
    const auto rounded = (double) exact;
    if (std::isinf (rounded))
        return actual == rounded ? 0.0 : INFINITY;
    const auto ulp = std::nextafter (std::abs (rounded), INFINITY) - std::abs (rounded);
    return (double) (std::abs ((long double) actual - exact) / ulp);
}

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

struct Range
{
    const char* what;
    double low, high;
    bool logarithmic;
};

template <typename Exact>
void expectWithinOneUlp (void (*function) (const double*, double*, int), const char* path, const Range& range,
                         Exact exact, std::vector<double>& results)
{
    const auto in = sweep (range.low, range.high, 200000, range.logarithmic, 17);
    results.assign (in.size(), 0.0);
    function (in.data(), results.data(), (int) in.size());
    double worst = 0.0;
    for (size_t i = 0; i < in.size(); ++i)
    {
        const auto error = ulpError (results[i], exact ((long double) in[i]));
        ASSERT_LE (error, 1.0) << path << " " << range.what << " at " << in[i];
        worst = std::max (worst, error);
    }
    std::printf ("[ %-6s ] %-40s worst %.3f ulp\n", path, range.what, worst);
}

template <typename Exact>
void measure (void (*EnginePasses::*function) (const double*, double*, int), const Range* ranges, size_t count,
              Exact exact)
{
    for (size_t r = 0; r < count; ++r)
    {
        std::vector<double> first, results;
        for (const auto path : allEnginePaths)
            if (const auto* passes = karvel::engine::enginePasses (path))
            {
                expectWithinOneUlp (passes->*function, passes->name, ranges[r], exact, results);
                if (first.empty())
                    first = results;
                else
                    EXPECT_EQ (std::memcmp (first.data(), results.data(), first.size() * sizeof (double)), 0)
                        << passes->name << " " << ranges[r].what;
            }
    }
}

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
    measure (&EnginePasses::exp, ranges, std::size (ranges), [] (long double x) { return std::exp (x); });
}

TEST (VectorMaths, SmallExpWithinOneUlpOnEveryPath)
{
    const Range ranges[] = {
        { "envelope gains, [-0.7, 0]", -0.6907755278982137, 0.0, false },
        { "release coefficients, [-1, 0]", -1.0, 0.0, false },
        { "where it is exp, [-1.03, 0.34]", -1.0397, 0.3465, false },
        { "near 0, [-1e-6, 1e-6]", -1e-6, 1e-6, false },
    };
    measure (&EnginePasses::expSmall, ranges, std::size (ranges), [] (long double x) { return std::exp (x); });
}

TEST (VectorMaths, Log10WithinOneUlpOnEveryPath)
{
    const Range ranges[] = {
        { "band levels, [1e-8, 1e3]", 1e-8, 1e3, true },
        { "near 1, [0.9, 1.1]", 0.9, 1.1, false },
        { "normal doubles, [1e-307, 1e308]", 1e-307, 1e308, true },
    };
    measure (&EnginePasses::log10, ranges, std::size (ranges), [] (long double x) { return std::log10 (x); });
}

TEST (VectorMaths, EdgesOnEveryPath)
{
    for (const auto path : allEnginePaths)
        if (const auto* p = karvel::engine::enginePasses (path))
        {
            // A gain this close to 0 dB is exactly 1: the quiet-envelope mend relies on it.
            for (const auto tiny : { 0.0, -0.0, 1e-30, -1e-30, 1e-300, -5e-324, 5.5e-17, -5.5e-17 })
                EXPECT_EQ (apply (p->exp, tiny), 1.0) << p->name << " " << tiny;
            EXPECT_EQ (apply (p->exp, 710.0), INFINITY) << p->name;
            EXPECT_EQ (apply (p->exp, INFINITY), INFINITY) << p->name;
            EXPECT_EQ (apply (p->exp, -INFINITY), 0.0) << p->name;
            EXPECT_EQ (apply (p->exp, -1000.0), 0.0) << p->name;
            EXPECT_TRUE (std::isnan (apply (p->exp, NAN))) << p->name;

            for (const auto tiny : { 0.0, -0.0, 1e-30, -1e-30, 1e-300, -5e-324, 5.5e-17, -5.5e-17 })
                EXPECT_EQ (apply (p->expSmall, tiny), 1.0) << p->name << " " << tiny;
            EXPECT_EQ (apply (p->expSmall, -0.6931471805599453), 0.5) << p->name; // −ln 2, where the halving starts
            EXPECT_TRUE (std::isnan (apply (p->expSmall, NAN))) << p->name;

            EXPECT_EQ (apply (p->log10, 1.0), 0.0) << p->name;
            double exactPower = 1.0; // powers of ten up to 1e22 are exact doubles
            for (int power = 0; power <= 22; ++power)
            {
                EXPECT_EQ (apply (p->log10, exactPower), (double) power) << p->name << " 1e" << power;
                exactPower *= 10.0;
            }
            EXPECT_EQ (apply (p->log10, INFINITY), INFINITY) << p->name;
            EXPECT_TRUE (std::isnan (apply (p->log10, NAN))) << p->name;
        }
}
} // namespace
