#pragma once

#include <cstdint>
#include <cstring>

/** exp and level in dB written as branch-free polynomials, so that a plain loop of
    them vectorises at whatever width the unit including this header is built
    for, and every width gives the same bits: only IEEE additions,
    subtractions, multiplications, divisions and integer bit operations, in a
    fixed order (the including unit is built with -ffp-contract=off, so no
    fused multiply-add either).

    Accuracy, measured by VectorMathsTests against long double on every path
    (the C library's own exp and log10 are within about 0.5 ulp):
    - vectorExp: within 1 ulp of exp over [−745, 709] (0.95 ulp seen), the
      sub-normal results included; exactly 1 for |x| < 2^−54; 0 below −745.2;
      inf above 709.79; NaN stays NaN.
    - vectorDecibels: 20 · log10(x) within 2 ulp for positive normal x, and
      within 3e-14 dB over the band levels [1e-8, 1e3] (1.7 ulp and 2.3e-14 dB
      seen); exactly 0 at x = 1; +inf and NaN come back as they went in. Sub-normal, zero and
      negative x are not handled: the engine never asks for them.

    The functions are static so that each unit keeps its own copy, built with
    its own instruction set, and the linker never swaps one for another. */
namespace karvel::vector_maths
{
static inline uint64_t bitsOf (double value)
{
    uint64_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

static inline double fromBits (uint64_t bits)
{
    double value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

/** 2^k for an integer k in [−1022, 1023], given as k + 1023 in a uint64. */
static inline double powerOfTwo (uint64_t biasedExponent)
{
    return fromBits (biasedExponent << 52);
}

static inline __attribute__ ((always_inline)) double vectorExp (double x)
{
    constexpr double log2e = 1.4426950408889634;
    constexpr double shifter = 0x1.8p52;           // adding it rounds to an integer held in the low bits
    constexpr double ln2Hi = 0x1.62e42fee00000p-1; // trailing zeros: k · ln2Hi is exact
    constexpr double ln2Lo = 0x1.a39ef35793c76p-33;

    // Beyond these the result is 0 or inf anyway; NaN falls through both.
    x = x < -746.0 ? -746.0 : x;
    x = x > 710.0 ? 710.0 : x;

    // x = k · ln 2 + r with |r| ≤ ln 2 / 2.
    const double shifted = x * log2e + shifter;
    const double k = shifted - shifter;
    const uint64_t kBits = bitsOf (shifted) - bitsOf (shifter); // k as a two's-complement integer
    const double r = (x - k * ln2Hi) - k * ln2Lo;

    // e^r = 1 + (r + r² · q(r)), q the Taylor series of (e^r − 1 − r) / r² to
    // r^11 (the first term left out is below 5e-18); the big terms are added last.
    double q = 1.0 / 6227020800.0;
    q = q * r + 1.0 / 479001600.0;
    q = q * r + 1.0 / 39916800.0;
    q = q * r + 1.0 / 3628800.0;
    q = q * r + 1.0 / 362880.0;
    q = q * r + 1.0 / 40320.0;
    q = q * r + 1.0 / 5040.0;
    q = q * r + 1.0 / 720.0;
    q = q * r + 1.0 / 120.0;
    q = q * r + 1.0 / 24.0;
    q = q * r + 1.0 / 6.0;
    q = q * r + 0.5;
    const double p = 1.0 + (r + (r * r) * q);

    // 2^k as two factors, each within the normal range, so results near
    // overflow and in the sub-normal range are rounded once, at the last step.
    const uint64_t half = ((kBits + 2048u) >> 1) - 1024u; // ⌊k / 2⌋ for k ≥ −2048
    const uint64_t rest = kBits - half;
    return (p * powerOfTwo (half + 1023u)) * powerOfTwo (rest + 1023u);
}

/** e^x for x in [−1, 0], where the engine's gains and release coefficients
    lie, at half of vectorExp's cost: x = k · ln 2 + r with k 0 or −1, so 2^k
    is a factor of 1 or ½, and the same series as vectorExp, evaluated in
    Estrin's scheme so that its terms do not wait for one another. Accuracy
    as vectorExp's: within 1 ulp (0.95 seen on [−1, 0], 0.98 at the ends of its range); exactly 1 for |x| < 2^−54; NaN stays NaN.
    Outside [−1.03, 0.34] it is only finite arithmetic, not exp. */
static inline __attribute__ ((always_inline)) double vectorExpSmall (double x)
{
    constexpr double ln2Hi = 0x1.62e42fee00000p-1;
    constexpr double ln2Lo = 0x1.a39ef35793c76p-33;

    const bool halve = x < -0.34657359027997264; // below −ln 2 / 2
    const double k = halve ? -1.0 : 0.0;
    const double r = (x - k * ln2Hi) - k * ln2Lo;

    // e^r = 1 + (r + r² · q(r)), q to r^11 as in vectorExp, in pairs of terms.
    const double r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
    const double q01 = 0.5 + r * (1.0 / 6.0);
    const double q23 = 1.0 / 24.0 + r * (1.0 / 120.0);
    const double q45 = 1.0 / 720.0 + r * (1.0 / 5040.0);
    const double q67 = 1.0 / 40320.0 + r * (1.0 / 362880.0);
    const double q89 = 1.0 / 3628800.0 + r * (1.0 / 39916800.0);
    const double q1011 = 1.0 / 479001600.0 + r * (1.0 / 6227020800.0);
    const double q = ((q01 + r2 * q23) + r4 * (q45 + r2 * q67)) + r8 * (q89 + r2 * q1011);
    const double p = 1.0 + (r + r2 * q);
    return halve ? p * 0.5 : p;
}

static inline __attribute__ ((always_inline)) double vectorDecibels (double x)
{
    constexpr uint64_t sqrtHalfBits = 0x3fe6a09e667f3bcdu; // √½: the mantissa is kept in [√½, √2)
    constexpr uint64_t exponentOne = uint64_t { 1023 } << 52;
    constexpr double two52 = 0x1p52;

    // log(1 + f) = f − (f²/2 − s · (f²/2 + R)), s = f / (2 + f): the classic
    // minimax series for R on |s| ≤ 0.1716, R = lg1 · s² + lg2 · s⁴ + … + lg7 · s¹⁴.
    constexpr double lg1 = 6.666666666666735130e-01;
    constexpr double lg2 = 3.999999999940941908e-01;
    constexpr double lg3 = 2.857142874366239149e-01;
    constexpr double lg4 = 2.222219843214978396e-01;
    constexpr double lg5 = 1.818357216161805012e-01;
    constexpr double lg6 = 1.531383769920937332e-01;
    constexpr double lg7 = 1.479819860511658591e-01;

    // dB per octave, 20 · log10(2), split so that k times the high part is
    // exact; and dB per neper, 20 / ln 10.
    constexpr double decibelsPerOctaveHi = 0x1.8152a934p+2;
    constexpr double decibelsPerOctaveLo = 6.020599913279624 - 0x1.8152a934p+2;
    constexpr double decibelsPerNeper = 8.685889638065036;

    // x = 2^k · z with z in [√½, √2).
    const uint64_t bits = bitsOf (x);
    const uint64_t biasedK = (bits + exponentOne - sqrtHalfBits) >> 52;
    const double z = fromBits (bits - (biasedK << 52) + exponentOne);
    const double k = (fromBits (biasedK | bitsOf (two52)) - two52) - 1023.0;

    const double f = z - 1.0;
    const double halfSquare = 0.5 * f * f;
    const double s = f / (2.0 + f);
    const double s2 = s * s, s4 = s2 * s2, s8 = s4 * s4;
    const double odd = s2 * ((lg1 + s4 * lg3) + s8 * (lg5 + s4 * lg7));
    const double even = s4 * ((lg2 + s4 * lg4) + s8 * lg6);
    const double logZ = f - (halfSquare - s * (halfSquare + (odd + even)));
    const double result = k * decibelsPerOctaveHi + (logZ * decibelsPerNeper + k * decibelsPerOctaveLo);

    // +inf and NaN (a non-finite state the block recovers from) stay as they are.
    return x <= 1.7976931348623157e308 ? result : x;
}
} // namespace karvel::vector_maths
