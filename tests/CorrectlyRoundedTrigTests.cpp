#include <gtest/gtest.h>

#include "engine/CDSP.h"
#include "engine/CorrectlyRoundedTrig.h"

#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <tuple>

// The engine's sin and cos against MPFR's correctly rounded ones, at the
// crossover angles of every integer sample rate a host may run at, and the
// crossover coefficients at the rates hosts use pinned to their bits.

namespace
{
using karvel::engine::correctlyRoundedSinCos;
using karvel::engine::SinCos;

uint64_t bitsOf (double value)
{
    uint64_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

double fromBits (uint64_t bits)
{
    double value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

/** sin and cos rounded to the nearest double by MPFR. */
class MpfrSinCos
{
public:
    MpfrSinCos() { mpfr_inits2 (53, x, sinX, cosX, static_cast<mpfr_ptr> (nullptr)); }
    ~MpfrSinCos() { mpfr_clears (x, sinX, cosX, static_cast<mpfr_ptr> (nullptr)); }
    MpfrSinCos (const MpfrSinCos&) = delete;
    MpfrSinCos& operator= (const MpfrSinCos&) = delete;

    SinCos operator() (double angle)
    {
        mpfr_set_d (x, angle, MPFR_RNDN);
        mpfr_sin_cos (sinX, cosX, x, MPFR_RNDN);
        return { mpfr_get_d (sinX, MPFR_RNDN), mpfr_get_d (cosX, MPFR_RNDN) };
    }

private:
    mpfr_t x, sinX, cosX;
};

std::string describe (const char* what, double angle, double actual, double exact)
{
    std::ostringstream text;
    text.precision (17);
    text << what << " (" << std::hexfloat << angle << ") = " << actual << ", correctly rounded " << exact << "\n";
    return text.str();
}

/** Counts where the engine's sin and cos at an angle differ from MPFR's. */
void compareAt (double angle, const SinCos& engine, const SinCos& exact, int& mismatches, std::string& firstFew)
{
    for (const auto& [what, actual, rounded] :
         { std::tuple { "sin", engine.sin, exact.sin }, std::tuple { "cos", engine.cos, exact.cos } })
        if (bitsOf (actual) != bitsOf (rounded) && ++mismatches <= 10)
            firstFew += describe (what, angle, actual, rounded);
}
} // namespace

// Every integer rate from 8 kHz to 768 kHz, both filters: the angle as the
// engine computes it, its sin and cos, and the coefficients made from them.
TEST (CorrectlyRoundedTrig, EqualsMpfrAtEveryIntegerRate)
{
    MpfrSinCos mpfr;
    CDSP engine;
    int mismatches = 0, coefficientMismatches = 0;
    std::string firstFew;
    for (int rate = 8000; rate <= 768000; ++rate)
    {
        engine.updateCoefficients (rate);
        for (int filter = 0; filter < 2; ++filter)
        {
            const auto angle = engine.w0[filter];
            const auto exact = mpfr (angle);
            compareAt (angle, correctlyRoundedSinCos (angle), exact, mismatches, firstFew);
            if (bitsOf (engine.a1[filter]) != bitsOf (-2.0 * exact.cos)
                || bitsOf (engine.alpha[filter]) != bitsOf (exact.sin / 1.6))
                ++coefficientMismatches;
        }
    }
    EXPECT_EQ (mismatches, 0) << firstFew;
    EXPECT_EQ (coefficientMismatches, 0) << "crossover coefficients not made from the correctly rounded values";
}

// Angles of no integer rate, both signs, from far below the highest rates'
// to far beyond the lowest's: the same rounding.
TEST (CorrectlyRoundedTrig, EqualsMpfrAtAnglesOfAnyRate)
{
    MpfrSinCos mpfr;
    std::mt19937_64 random (19);
    std::uniform_real_distribution<double> exponent (-30.0, 28.0);
    int mismatches = 0;
    std::string firstFew;
    for (int i = 0; i < 200000; ++i)
    {
        const auto angle = (i % 2 == 0 ? 1.0 : -1.0) * std::exp2 (exponent (random));
        compareAt (angle, correctlyRoundedSinCos (angle), mpfr (angle), mismatches, firstFew);
    }
    // Next to π/2 and π, where the reduction cancels all but a few bits.
    for (const auto nearMultiple : { 0x1.921fb54442d18p+0, 0x1.921fb54442d18p+1, 0x1.2d97c7f3321d2p+2 })
        for (int step = -64; step <= 64; ++step)
        {
            const auto angle = nearMultiple + step * 0x1p-50;
            compareAt (angle, correctlyRoundedSinCos (angle), mpfr (angle), mismatches, firstFew);
        }
    EXPECT_EQ (mismatches, 0) << firstFew;
}

// A rate of 0 Hz makes the angle infinite; the filters get NaN as from the C
// library. Beyond the accurate range the values stay sines and cosines.
TEST (CorrectlyRoundedTrig, StaysDefinedOutsideTheRatesRange)
{
    for (const auto angle : { INFINITY, -INFINITY, NAN })
    {
        const auto result = correctlyRoundedSinCos (angle);
        EXPECT_TRUE (std::isnan (result.sin) && std::isnan (result.cos)) << angle;
    }
    for (const auto angle : { 0x1p28, -0x1p40, 1e300, -0x1.fffffffffffffp+1023 })
    {
        const auto result = correctlyRoundedSinCos (angle);
        EXPECT_LE (std::abs (result.sin), 1.0) << angle;
        EXPECT_LE (std::abs (result.cos), 1.0) << angle;
        EXPECT_NEAR (result.sin * result.sin + result.cos * result.cos, 1.0, 1e-15) << angle;
    }
}

// The coefficients at the rates hosts use, as the C library's sin and cos made
// them before the engine had its own (alpha and a1 of the low-pass, then of the
// high-pass; the other coefficients follow from these two): rendered output at
// these rates keeps its bits.
TEST (CrossoverCoefficients, KeepTheirBitsAtTheRatesHostsUse)
{
    struct Case
    {
        int rate;
        uint64_t bits[4];
    };
    const Case cases[] = {
        { 22050, { 0x3fb6b81656e7554c, 0xbfffacfe8cded93f, 0x3fe22bca5b9e98a5, 0xbfeabcbe5835119f } },
        { 24000, { 0x3fb4e25a53490b84, 0xbfffb9ea92ec689b, 0x3fe1520cd1372fea, 0xbff0000000000001 } },
        { 32000, { 0x3faf5d906b342137, 0xbfffd88da3d12526, 0x3fdc48c6001f0abf, 0xbff6a09e667f3bcd } },
        { 44100, { 0x3fa6c6e05b9108af, 0xbfffeb38e45aff39, 0x3fd594ffe674af8a, 0xbffaf1479806e206 } },
        { 48000, { 0x3fa4edd3085fd92d, 0xbfffee75d62a9c46, 0x3fd3ffffffffffff, 0xbffbb67ae8584cab } },
        { 88200, { 0x3f96ca93c370a0cd, 0xbffffacdcd176bc3, 0x3fc67d27d57820ec, 0xbffeb5a8d285fe8f } },
        { 96000, { 0x3f94f0b1ccafc5a8, 0xbffffb9d2897136e, 0x3fc4b49d31f7c834, 0xbffee8dd4748bf15 } },
        { 176400, { 0x3f86cb80abd59b3d, 0xbffffeb36c859f87, 0x3fb6b81656e7554c, 0xbfffacfe8cded93f } },
        { 192000, { 0x3f84f16987355cd9, 0xbffffee74556616f, 0x3fb4e25a53490b84, 0xbfffb9ea92ec689b } },
        { 352800, { 0x3f76cbbbe6d5b227, 0xbfffffacdab56313, 0x3fa6c6e05b9108af, 0xbfffeb38e45aff39 } },
        { 384000, { 0x3f74f197766de049, 0xbfffffb9d108a17c, 0x3fa4edd3085fd92d, 0xbfffee75d62a9c46 } },
        { 705600, { 0x3f66cbcab5a42583, 0xbfffffeb36a69873, 0x3f96ca93c370a0cd, 0xbffffacdcd176bc3 } },
        { 768000, { 0x3f64f1a2f245730e, 0xbfffffee743d58ee, 0x3f94f0b1ccafc5a8, 0xbffffb9d2897136e } },
    };
    CDSP engine;
    for (const auto& c : cases)
    {
        engine.updateCoefficients (c.rate);
        const double actual[4] = { engine.alpha[0], engine.a1[0], engine.alpha[1], engine.a1[1] };
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (bitsOf (actual[i]), c.bits[i])
                << c.rate << " Hz, " << (i < 2 ? "low-pass " : "high-pass ") << (i % 2 == 0 ? "alpha" : "a1") << ": "
                << std::hexfloat << actual[i] << ", was " << fromBits (c.bits[i]);
    }
}
