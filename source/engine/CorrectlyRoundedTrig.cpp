#include "engine/CorrectlyRoundedTrig.h"

#include <cmath>
#include <limits>

// Double-double arithmetic: a value is hi + lo with |lo| at most half an ulp of
// hi, about 106 bits. Every step below is plain multiply and add; the engine is
// built without contraction, so no step fuses into an FMA and the bits are the
// same everywhere.
namespace
{
struct DoubleDouble
{
    double hi = 0.0, lo = 0.0;
};

DoubleDouble twoSum (double a, double b)
{
    const auto s = a + b;
    const auto bb = s - a;
    return { s, (a - (s - bb)) + (b - bb) };
}

DoubleDouble fastTwoSum (double a, double b) // |a| >= |b|
{
    const auto s = a + b;
    return { s, b - (s - a) };
}

DoubleDouble split (double a)
{
    const auto c = 134217729.0 * a; // 2^27 + 1
    const auto hi = c - (c - a);
    return { hi, a - hi };
}

// The exact product, by Dekker's splitting rather than an FMA.
DoubleDouble twoProduct (double a, double b)
{
    const auto p = a * b;
    const auto as = split (a);
    const auto bs = split (b);
    return { p, ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo };
}

DoubleDouble add (DoubleDouble a, DoubleDouble b)
{
    // Both halves summed exactly, so that cancellation keeps its accuracy.
    auto s = twoSum (a.hi, b.hi);
    const auto t = twoSum (a.lo, b.lo);
    s.lo += t.hi;
    s = fastTwoSum (s.hi, s.lo);
    s.lo += t.lo;
    return fastTwoSum (s.hi, s.lo);
}

DoubleDouble negate (DoubleDouble a)
{
    return { -a.hi, -a.lo };
}

DoubleDouble multiply (DoubleDouble a, DoubleDouble b)
{
    auto p = twoProduct (a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return fastTwoSum (p.hi, p.lo);
}

// π/2 as four doubles, about 215 bits: enough that x − k·π/2 keeps its
// accuracy however close x comes to a multiple of π/2 below 2^28.
constexpr double piOver2[4] = { 0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54, -0x1.f1976b7ed8fbcp-110,
                                0x1.4cf98e804177dp-164 };
constexpr double twoOverPi = 0x1.45f306dc9c883p-1;

// ±1/n! as double-doubles, n odd for sin and even for cos, the alternating
// signs included; Taylor series to n = 29 and 28 leave less than 2^-110 out
// for |r| <= π/4.
constexpr DoubleDouble sinTerms[] = {
    { -0x1.5555555555555p-3, -0x1.5555555555555p-57 },   { 0x1.1111111111111p-7, 0x1.1111111111111p-63 },
    { -0x1.a01a01a01a01ap-13, -0x1.a01a01a01a01ap-73 },  { 0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73 },
    { -0x1.ae64567f544e4p-26, 0x1.c062e06d1f209p-80 },   { 0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87 },
    { -0x1.ae7f3e733b81fp-41, -0x1.1d8656b0ee8cbp-97 },  { 0x1.952c77030ad4ap-49, 0x1.ac981465ddc6cp-103 },
    { -0x1.2f49b46814157p-57, -0x1.2650f61dbdcb4p-112 }, { 0x1.71b8ef6dcf572p-66, -0x1.d043ae40c4647p-120 },
    { -0x1.761b41316381ap-75, 0x1.3423c7d91404fp-130 },  { 0x1.3f3ccdd165fa9p-84, -0x1.58ddadf344487p-139 },
    { -0x1.d1ab1c2dccea3p-94, -0x1.054d0c78aea14p-149 }, { 0x1.259f98b4358adp-103, 0x1.eaf8c39dd9bc5p-157 },
};
constexpr DoubleDouble cosTerms[] = {
    { -0x1.0000000000000p-1, 0.0 },
    { 0x1.5555555555555p-5, 0x1.5555555555555p-59 },
    { -0x1.6c16c16c16c17p-10, 0x1.f49f49f49f49fp-65 },
    { 0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76 },
    { -0x1.27e4fb7789f5cp-22, -0x1.cbbc05b4fa99ap-76 },
    { 0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83 },
    { -0x1.93974a8c07c9dp-37, -0x1.05d6f8a2efd1fp-92 },
    { 0x1.ae7f3e733b81fp-45, 0x1.1d8656b0ee8cbp-101 },
    { -0x1.6827863b97d97p-53, -0x1.eec01221a8b0bp-107 },
    { 0x1.e542ba4020225p-62, 0x1.ea72b4afe3c2fp-120 },
    { -0x1.0ce396db7f853p-70, 0x1.aebcdbd20331cp-124 },
    { 0x1.f2cf01972f578p-80, -0x1.9ada5fcc1ab14p-135 },
    { -0x1.88e85fc6a4e5ap-89, 0x1.71c37ebd16540p-143 },
    { 0x1.0a18a2635085dp-98, 0x1.b9e2e28e1aa54p-153 },
};

// 1 + z·(t[0] + z·(t[1] + …)) by Horner's rule.
template <size_t count>
DoubleDouble series (DoubleDouble z, const DoubleDouble (&terms)[count])
{
    auto sum = terms[count - 1];
    for (auto i = count - 1; i-- > 0;)
        sum = add (terms[i], multiply (z, sum));
    return add ({ 1.0, 0.0 }, multiply (z, sum));
}
} // namespace

namespace karvel::engine
{
SinCos correctlyRoundedSinCos (double x)
{
    if (! std::isfinite (x))
        return { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN() };

    // No sample rate gives an angle this large; an exact fmod keeps the value
    // in [-1, 1] and the same everywhere, at lower accuracy.
    if (std::abs (x) >= 0x1p28)
        x = std::fmod (x, 2.0 * piOver2[0]);

    // r = x − k·π/2 with |r| <= π/4, to about 106 bits of r itself.
    const auto k = std::floor (x * twoOverPi + 0.5);
    DoubleDouble r { x, 0.0 };
    for (const auto part : piOver2)
        r = add (r, negate (twoProduct (k, part)));

    const auto z = multiply (r, r);
    const auto sinR = multiply (r, series (z, sinTerms));
    const auto cosR = series (z, cosTerms);

    // The nearest double to hi + lo is hi, |lo| being at most half its ulp.
    const auto quadrant = static_cast<int> (std::fmod (k, 4.0) + 4.0) % 4;
    switch (quadrant)
    {
        case 0:
            return { sinR.hi, cosR.hi };
        case 1:
            return { cosR.hi, -sinR.hi };
        case 2:
            return { -sinR.hi, -cosR.hi };
        default:
            return { -cosR.hi, sinR.hi };
    }
}
} // namespace karvel::engine
