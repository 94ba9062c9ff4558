/*
 * Compresses stereo audio in three bands: the input, scaled by a drive gain, is split by a 500 Hz
 * low-pass and a 4 kHz high-pass biquad, the mid band being the remainder. Each band's level in dB
 * passes a soft-knee curve, the channels' reductions are linked, and a dB envelope follows them,
 * attacking at a rate set by Snap and releasing by the band's peak over its 400 ms RMS. The gained
 * bands are summed, divided by the compensation gain and scaled by the output gain. Settings are
 * cached by each parameter's bits; updateCoefficients must run first, as reset leaves the filter
 * divisor a0 at zero.
 */
#include "CDSP.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GLIBC__)
 #include <immintrin.h>
 // Defined only on x86-64 with glibc; elsewhere the lanes fall back to scalar std::exp and
 // std::log10 loops.
 #define KARVEL_LANE_MATHS_X86 1

// glibc's vector maths library: each lane is within a few ulp of the scalar function.
// The names are the ones the vector function ABI gives them.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C"
{
__m128d _ZGVbN2v_exp (__m128d);
__m128d _ZGVbN2v_log10 (__m128d);
__attribute__ ((target ("avx2"))) __m256d _ZGVdN4v_exp (__m256d);
__attribute__ ((target ("avx2"))) __m256d _ZGVdN4v_log10 (__m256d);
__attribute__ ((target ("avx512f"))) __m512d _ZGVeN8v_exp (__m512d);
__attribute__ ((target ("avx512f"))) __m512d _ZGVeN8v_log10 (__m512d);
}
// NOLINTEND(bugprone-reserved-identifier)
#endif

namespace
{
// Turns dB into an exp argument: 10^(dB / 20) = exp(dB / 20 · ln 10).
constexpr double ln10 = 2.302585092994046;
constexpr double lnOnePercent = -4.605170185988091; // the envelope covers 99 % of a step in its time
// 1e-8 is −160 dB: below it a level counts as −160 dB and a filter output as zero.
constexpr double flushBelow = 1e-8;
// Envelopes are clamped at −6 dB, so no band is turned down by more than 6 dB, a gain of about
// 0.501.
constexpr double envelopeFloorDb = -6.0;
constexpr double levelOffset = 0.00001; // keeps the peak-over-RMS ratio finite in silence

double dbToGain (double db) { return std::exp (db / 20.0 * ln10); }

double levelDb (double sample)
{
    const auto magnitude = std::abs (sample);
    return magnitude < flushBelow ? -160.0 : 20.0 * std::log10 (magnitude);
}

// Zeroes the whole object with memset, so Array must be an array type rather than a pointer for
// sizeof to cover every element; all-zero bits are 0.0 in IEEE doubles.
template <typename Array>
void clear (Array& array) { std::memset (&array, 0, sizeof (array)); }

uint64_t bitsOf (double value)
{
    uint64_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

// Bitwise, so that −0 and +0 or two NaNs count as different arguments.
bool sameValue (double a, double b) { return bitsOf (a) == bitsOf (b); }

// Eight lanes of exp or log10 at once, with the widest vector unit the processor has.
using LaneFunction = void (*) (const double* in, double* out);

// Each function reads eight doubles and writes eight, so callers pass eight-entry buffers even
// when only six lanes matter.
struct LaneMaths
{
    LaneFunction exp, log10;
};

#if KARVEL_LANE_MATHS_X86
void sseExp (const double* in, double* out)
{
    for (int i = 0; i < 8; i += 2)
        _mm_storeu_pd (out + i, _ZGVbN2v_exp (_mm_loadu_pd (in + i)));
}

void sseLog10 (const double* in, double* out)
{
    for (int i = 0; i < 8; i += 2)
        _mm_storeu_pd (out + i, _ZGVbN2v_log10 (_mm_loadu_pd (in + i)));
}

__attribute__ ((target ("avx2"))) void avx2Exp (const double* in, double* out)
{
    _mm256_storeu_pd (out, _ZGVdN4v_exp (_mm256_loadu_pd (in)));
    _mm256_storeu_pd (out + 4, _ZGVdN4v_exp (_mm256_loadu_pd (in + 4)));
}

__attribute__ ((target ("avx2"))) void avx2Log10 (const double* in, double* out)
{
    _mm256_storeu_pd (out, _ZGVdN4v_log10 (_mm256_loadu_pd (in)));
    _mm256_storeu_pd (out + 4, _ZGVdN4v_log10 (_mm256_loadu_pd (in + 4)));
}

__attribute__ ((target ("avx512f"))) void avx512Exp (const double* in, double* out)
{
    _mm512_storeu_pd (out, _ZGVeN8v_exp (_mm512_loadu_pd (in)));
}

__attribute__ ((target ("avx512f"))) void avx512Log10 (const double* in, double* out)
{
    _mm512_storeu_pd (out, _ZGVeN8v_log10 (_mm512_loadu_pd (in)));
}
#else
void scalarExp (const double* in, double* out)
{
    for (int i = 0; i < 8; ++i)
        out[i] = std::exp (in[i]);
}

void scalarLog10 (const double* in, double* out)
{
    for (int i = 0; i < 8; ++i)
        out[i] = std::log10 (in[i]);
}
#endif

// Prefers the widest unit the running processor reports, falling back to the two-lane SSE2 code,
// which every x86-64 processor has.
LaneMaths chooseLaneMaths()
{
#if KARVEL_LANE_MATHS_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx512f"))
        return { avx512Exp, avx512Log10 };
    if (__builtin_cpu_supports ("avx2"))
        return { avx2Exp, avx2Log10 };
    return { sseExp, sseLog10 };
#else
    return { scalarExp, scalarLog10 };
#endif
}

const LaneMaths& laneMaths()
{
    // A function-local static, so the choice is made once at first use, and the language makes its
    // initialisation thread-safe.
    static const LaneMaths maths = chooseLaneMaths();
    return maths;
}
} // namespace

CDSP::~CDSP() { releaseLevelWindows(); }

// Nulls each pointer after freeing it, so a later release does not free twice, and
// prepareLevelWindows sees the window as missing and allocates it again.
void CDSP::releaseLevelWindows()
{
    for (auto& window : rmsBuf)
    {
        delete[] window;
        window = nullptr;
    }
}

// Frees the windows and zeroes the filter state, envelopes, level sums and filter coefficients, so
// updateCoefficients must run again before processing; the settings cache, its keys and the cached
// gains are left as they were.
void CDSP::reset()
{
    releaseLevelWindows();
    clear (envL); clear (envR);
    clear (w0); clear (alpha);
    clear (a0); clear (a1); clear (a2);
    clear (b0); clear (b1); clear (b2);
    clear (x1); clear (x2); clear (y1); clear (y2);
    clear (rmsPos); clear (rmsRate); clear (rmsOut); clear (rmsSum);
}

// Coefficient of an exponential that covers 99 % of a step in timeMs: 10 ms at 48 kHz is 480
// samples, and exp(−4.605 / 480) ≈ 0.9905, whose 480th power is 0.01.
double CDSP::timeCoefficient (double timeMs, double sampleRate)
{
    return std::exp (lnOnePercent / (timeMs * sampleRate * 0.001));
}

int32_t CDSP::levelWindowLength (double sampleRate)
{
    // Below 2.5 Hz 400 ms holds no sample; one entry keeps the mean defined.
    return std::max (static_cast<int32_t> (0.4 * sampleRate), int32_t { 1 });
}

void CDSP::resizeLevelWindow (int band, double sampleRate)
{
    rmsRate[band] = sampleRate;
    delete[] rmsBuf[band];
    rmsBuf[band] = new double[(size_t) levelWindowLength (sampleRate)]();
    rmsPos[band] = 0;
    rmsSum[band] = 0.0;
}

// Reallocates a band only when its rate changed or it has no window, which keeps allocation out of
// the per-sample path when this is called ahead of processing.
void CDSP::prepareLevelWindows (double sampleRate)
{
    for (int band = 0; band < 3; ++band)
        if (rmsRate[band] != sampleRate || rmsBuf[band] == nullptr)
            resizeLevelWindow (band, sampleRate);
}

void CDSP::updateCoefficients (double sampleRate)
{
    w0[0] = 3141.592653589793 / sampleRate;  // 2π · 500 Hz
    w0[1] = 25132.741228718343 / sampleRate; // 2π · 4000 Hz

    for (int filter = 0; filter < 2; ++filter)
    {
        const auto cosW0 = std::cos (w0[filter]);
        alpha[filter] = std::sin (w0[filter]) / 1.6; // Q = 0.8
        a0[filter] = 1.0 + alpha[filter];
        a1[filter] = -2.0 * cosW0;
        a2[filter] = 1.0 - alpha[filter];

        if (filter == 0)
        {
            // Low-pass numerator of the standard biquad; a0 is not folded in, as filterStep
            // divides by it.
            b0[0] = b2[0] = (1.0 - cosW0) * 0.5;
            b1[0] = 1.0 - cosW0;
        }
        else
        {
            b0[1] = b2[1] = (1.0 + cosW0) * 0.5;
            b1[1] = -(1.0 + cosW0);
        }
    }
}

// Direct form I: each filter and channel keeps its last two inputs and outputs, so the calls for
// one filter and channel must come in sample order.
double CDSP::filterStep (int filter, int channel, double x)
{
    auto y = (b0[filter] * x + b1[filter] * x1[filter][channel] + b2[filter] * x2[filter][channel]
              - a1[filter] * y1[filter][channel] - a2[filter] * y2[filter][channel])
             / a0[filter];

    // Outputs under −160 dB become exactly zero, so a decaying tail stops rather than shrinking
    // toward subnormals.
    if (std::abs (y) < flushBelow)
        y = 0.0;

    x2[filter][channel] = x1[filter][channel];
    x1[filter][channel] = x;
    y2[filter][channel] = y1[filter][channel];
    y1[filter][channel] = y;
    return y;
}

// Release time in ms from the band's crest: 50 when the frame's peak is below the window's RMS,
// otherwise 44 · RMS / peak + 6, which lies between 6 and 50; a peak four times the RMS gives 17
// ms, so transients release faster.
double CDSP::releaseFromPeakOverRms (int band, double sampleL, double sampleR, double sampleRate)
{
    if (rmsRate[band] != sampleRate || rmsBuf[band] == nullptr)
        resizeLevelWindow (band, sampleRate);

    const auto length = levelWindowLength (sampleRate);
    const auto peak = std::max (std::abs (sampleL), std::abs (sampleR));

    // The window holds 400 ms of squared peaks; the running sum keeps the mean O(1).
    rmsOut[band] = rmsBuf[band][rmsPos[band]];
    // The max with zero stops rounding in the running sum from driving it negative, which would
    // make the square root NaN.
    rmsSum[band] = std::max (0.0, rmsSum[band] - rmsOut[band]) + peak * peak;
    rmsBuf[band][rmsPos[band]] = peak * peak;
    if (++rmsPos[band] >= length)
        rmsPos[band] = 0;

    const auto r = std::sqrt (rmsSum[band] / length) + levelOffset;
    const auto q = peak + levelOffset;
    return q < r ? 50.0 : 44.0 * (r / q) + 6.0;
}

// Soft-knee curve, with knee as the half-width: at or below threshold − knee the level is
// unchanged, above threshold + knee it rises at 1 / ratio, and in between it bends quadratically.
// With threshold −3, ratio 30 and knee 6, a level of 0 dB gives 0 − 0.967 · 81 / 24 ≈ −3.26 dB.
// With a knee of 0 the middle branch is never reached.
double CDSP::gainComputer (double x, double threshold, double ratio, double knee)
{
    if (x <= threshold - knee)
        return x;
    if (x > threshold + knee)
        return (x - threshold) / ratio + threshold;
    const auto d = x - threshold + knee;
    return x + (1.0 / ratio - 1.0) * d * d / (4.0 * knee);
}

void CDSP::comp (int band, double inL, double inR, double sampleRate, double attackMs,
                 double* outL, double* outR, double releaseMs, double thresholdDb,
                 double ratio, double kneeDb, double link)
{
    const auto att = timeCoefficient (attackMs, sampleRate);
    const auto rel = timeCoefficient (releaseMs, sampleRate);

    const auto levelL = levelDb (inL);
    const auto levelR = levelDb (inR);
    const auto grL = gainComputer (levelL, thresholdDb, ratio, kneeDb) - levelL;
    const auto grR = gainComputer (levelR, thresholdDb, ratio, kneeDb) - levelR;

    const auto deeper = std::min (grL, grR);
    // Link blends each channel's reduction toward the deeper, more negative one: at 1 both follow
    // the deeper, and at 0 each follows its own.
    const auto targetL = grL * (1.0 - link) + deeper * link;
    const auto targetR = grR * (1.0 - link) + deeper * link;

    const auto follow = [&] (double previous, double target)
    {
        // A fall toward more reduction is attack, and equal or rising is release; each step closes
        // 1 − coef of the gap to the target.
        const auto coef = target < previous ? att : rel;
        const auto next = coef * (previous - target) + target;
        return next < envelopeFloorDb ? envelopeFloorDb : next;
    };

    envL[band] = follow (envL[band], targetL);
    envR[band] = follow (envR[band], targetR);

    *outL = dbToGain (envL[band]) * inL;
    *outR = dbToGain (envR[band]) * inR;
}

void CDSP::refreshSettings (double sampleRate, double amount, double snap, double output)
{
    // Each group is recomputed only when its inputs' bits change, so steady parameters cost no exp
    // or pow per frame.
    if (! sameValue (amount, amountKey))
    {
        amountKey = amount;
        // Amount 0.5 gives 10 dB of drive and 8 dB of compensation.
        drive = dbToGain (20.0 * amount);
        compensation = dbToGain (16.0 * amount);
    }

    if (! sameValue (output, outputKey))
    {
        outputKey = output;
        // Output 0 gives −6 dB, 0.5 gives 0 dB and 1 gives +6 dB.
        outGain = dbToGain (12.0 * output - 6.0);
    }

    if (! sameValue (sampleRate, rateKey))
    {
        rateKey = sampleRate;
        // The 50 ms coefficient, which is the release releaseFromPeakOverRms returns when the peak
        // is under the RMS; it is kept so DoProcess can skip the exp in that case.
        slowReleaseCoef = timeCoefficient (50.0, sampleRate);
    }

    // The attack and band settings depend on Snap, and attackCoef also depends on the rate, so a
    // change in either recomputes them.
    if (! sameValue (snap, snapKey) || ! sameValue (sampleRate, snapRateKey))
    {
        snapKey = snap;
        snapRateKey = sampleRate;
        // Snap 0.6 gives 12.4 ms of attack, and Snap 0 gives 1.6 ms.
        attackCoef = timeCoefficient (18.0 * snap + 1.6, sampleRate);

        // Precomputes the fixed terms of gainComputer's three branches for the band.
        const auto setBand = [] (BandSettings& band, double threshold, double ratio, double knee, double link)
        {
            band.threshold = threshold;
            band.ratio = ratio;
            band.knee = knee;
            band.link = link;
            band.kneeStart = threshold - knee;
            band.kneeEnd = threshold + knee;
            band.slope = 1.0 / ratio - 1.0;
            band.kneeWidth = 4.0 * knee;
            band.unlinked = 1.0 - link;
            // A billionth below the knee's start in magnitude is 9e-9 dB below it in
            // level, far beyond the logarithm's rounding: such a level is surely
            // left alone by the curve, so its reduction is 0 without the logarithm.
            band.quietMagnitude = std::pow (10.0, band.kneeStart / 20.0) * (1.0 - 1e-9);
        };
        // The low band is fixed; the mid and high bands soften with Snap: at 0.6 their ratio is 27
        // and their knee 3.
        setBand (bands[0], -3.0, 30.0, 6.0, 1.0);
        setBand (bands[1], -3.0, 30.0 - 5.0 * snap, 6.0 - 5.0 * snap, 0.9);
        setBand (bands[2], -3.5, 30.0 - 5.0 * snap, 6.0 - 5.0 * snap, 0.7);
    }
}

void CDSP::DoProcess (double inL, double inR, double* outL, double* outR, double sampleRate,
                      double amount, double snap, double output, bool mono)
{
    // The same arithmetic as comp() for the three bands at once: per-parameter values
    // come from the cache, the logarithms and exponentials of the six lanes
    // (band · 2 + channel) go through the vector maths library together.
    refreshSettings (sampleRate, amount, snap, output);

    // A non-finite input goes to the filters as zero, and that channel's output is the input
    // itself, passed through.
    const bool finiteL = std::isfinite (inL);
    const bool finiteR = std::isfinite (inR);
    const auto xL = (finiteL ? inL : 0.0) * drive;
    const auto xR = (finiteR ? inR : 0.0) * drive;

    const auto lowL = filterStep (0, 0, xL);
    const auto lowR = filterStep (0, 1, xR);
    const auto highL = filterStep (1, 0, xL);
    const auto highR = filterStep (1, 1, xR);
    // With the mid band as the remainder, the three bands sum back to the driven input before
    // gains, up to rounding.
    const auto midL = xL - lowL - highL;
    const auto midR = xR - lowR - highR;

    const double sample[6] = { lowL, lowR, midL, midR, highL, highR };

    double releaseMs[3];
    for (int band = 0; band < 3; ++band)
        releaseMs[band] = releaseFromPeakOverRms (band, sample[2 * band], sample[2 * band + 1], sampleRate);

    // Lanes that skip the logarithm, and lanes 6 and 7, hold 1.0, whose log10 is 0, rather than
    // leftover values.
    alignas (64) double logInput[8] { 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 };
    alignas (64) double logOutput[8] {};
    bool needsLog[6];
    bool anyLog = false;
    for (int lane = 0; lane < 6; ++lane)
    {
        const auto magnitude = std::abs (sample[lane]);
        // A lane needs its logarithm only above −160 dB and above the band's quietMagnitude; at or
        // below the latter its reduction is 0.
        needsLog[lane] = ! (magnitude < flushBelow) && ! (magnitude <= bands[lane / 2].quietMagnitude);
        if (needsLog[lane])
            logInput[lane] = magnitude;
        anyLog |= needsLog[lane];
    }
    // When all six lanes are quiet, as in silence, the vector call is skipped.
    if (anyLog)
        laneMaths().log10 (logInput, logOutput);

    // Every branch of the curve is worked out and the right one picked, so the
    // six lanes run without jumps; each branch is the curve's own arithmetic.
    double reduction[6];
    for (int lane = 0; lane < 6; ++lane)
    {
        const auto& band = bands[lane / 2];
        const auto quiet = std::abs (sample[lane]) < flushBelow;
        // Lanes that are neither quiet nor logged read 0 here, and their reduction is forced to 0
        // below.
        const auto x = quiet ? -160.0 : 20.0 * logOutput[lane];
        const auto above = (x - band.threshold) / band.ratio + band.threshold;
        const auto d = x - band.threshold + band.knee;
        const auto inKnee = x + band.slope * d * d / band.kneeWidth;
        const auto curve = x <= band.kneeStart ? x : x > band.kneeEnd ? above : inKnee;
        // At or below the knee's start the curve returns the level itself.
        reduction[lane] = needsLog[lane] || quiet ? curve - x : 0.0;
    }

    for (int b = 0; b < 3; ++b)
    {
        const auto& band = bands[b];
        const auto grL = reduction[2 * b];
        const auto grR = reduction[2 * b + 1];
        const auto deeper = std::min (grL, grR);
        const auto targetL = grL * band.unlinked + deeper * band.link;
        const auto targetR = grR * band.unlinked + deeper * band.link;

        // The release coefficient is only worked out when an envelope releases.
        const bool releasingL = ! (targetL < envL[b]);
        const bool releasingR = ! (targetR < envR[b]);
        auto releaseCoef = slowReleaseCoef;
        // At 50 ms the cached slowReleaseCoef is the same value, so the exp is skipped.
        if ((releasingL || releasingR) && releaseMs[b] != 50.0)
            releaseCoef = timeCoefficient (releaseMs[b], sampleRate);

        const auto follow = [&] (double previous, double target, bool releasing)
        {
            const auto coef = releasing ? releaseCoef : attackCoef;
            const auto next = coef * (previous - target) + target;
            return next < envelopeFloorDb ? envelopeFloorDb : next;
        };
        envL[b] = follow (envL[b], targetL, releasingL);
        envR[b] = follow (envR[b], targetR, releasingR);
    }

    alignas (64) double exponent[8] {};
    bool moved = false;
    for (int b = 0; b < 3; ++b)
    {
        exponent[2 * b] = envL[b] / 20.0 * ln10;
        exponent[2 * b + 1] = envR[b] / 20.0 * ln10;
    }
    // Compares bitwise with the exponents of the last exp call; while the envelopes hold still, as
    // at the −6 dB floor or at zero reduction, the gains are reused without recomputing them.
    for (int lane = 0; lane < 8; ++lane)
        moved |= ! sameValue (exponent[lane], gainExponent[lane]);
    if (moved)
    {
        std::memcpy (gainExponent, exponent, sizeof (exponent));
        laneMaths().exp (gainExponent, envelopeGain);
    }

    const auto lowOutL = envelopeGain[0] * lowL;
    const auto lowOutR = envelopeGain[1] * lowR;
    const auto midOutL = envelopeGain[2] * midL;
    const auto midOutR = envelopeGain[3] * midR;
    const auto highOutL = envelopeGain[4] * highL;
    const auto highOutR = envelopeGain[5] * highR;

    *outL = finiteL ? ((lowOutL + midOutL + highOutL) / compensation) * outGain : inL;
    if (! mono)
        *outR = finiteR ? outGain * ((lowOutR + midOutR + highOutR) / compensation) : inR;
}

// If any filter memory, envelope or level sum is non-finite, clears them and zeroes the windows'
// contents, keeping the coefficients, settings and window allocations.
void CDSP::recoverFromNonFiniteState()
{
    bool finite = true;
    for (int filter = 0; filter < 2; ++filter)
        for (int channel = 0; channel < 2; ++channel)
            finite = finite && std::isfinite (x1[filter][channel]) && std::isfinite (x2[filter][channel])
                     && std::isfinite (y1[filter][channel]) && std::isfinite (y2[filter][channel]);
    for (int band = 0; band < 3; ++band)
        finite = finite && std::isfinite (envL[band]) && std::isfinite (envR[band])
                 && std::isfinite (rmsSum[band]) && std::isfinite (rmsOut[band]);
    if (finite)
        return;

    clear (envL); clear (envR);
    clear (x1); clear (x2); clear (y1); clear (y2);
    clear (rmsPos); clear (rmsOut); clear (rmsSum);
    for (int band = 0; band < 3; ++band)
        if (rmsBuf[band] != nullptr)
            std::fill_n (rmsBuf[band], levelWindowLength (rmsRate[band]), 0.0);
}
