#pragma once

namespace karvel::engine
{
struct SinCos
{
    double sin = 0.0, cos = 0.0;
};

/** sin and cos of x, each the double nearest the exact value (ties to even),
    from plain double arithmetic alone, so that they are the same on every
    processor and C library. Checked against MPFR at every crossover angle of
    the integer sample rates from 8 kHz to 768 kHz; elsewhere below 2^28 the
    error before the last rounding is about 2^-100 of the value. From 2^28 on
    (no sample rate's angle) the value is of lower accuracy, still in [-1, 1];
    NaN for a NaN or an infinity. No allocation; for the crossover coefficients, computed when the
    sample rate changes. */
SinCos correctlyRoundedSinCos (double x);
} // namespace karvel::engine
