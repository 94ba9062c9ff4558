// Built once per instruction set, with KARVEL_ENGINE_PATH naming it; the build
// gives each copy its own flags and forbids fused multiply-add in all of them,
// so every copy computes the same bits at its own width.
#include "engine/EnginePasses.h"
#include "engine/VectorMaths.h"

#include <cstring>

#ifndef KARVEL_ENGINE_PATH
#error "KARVEL_ENGINE_PATH names the instruction set this unit is built for"
#endif

namespace karvel::engine
{
// The comparisons below are written out rather than taken from <algorithm>:
// an out-of-line template copy built for one instruction set could be picked
// by the linker for another.
namespace KARVEL_ENGINE_PATH
{
namespace
{
using karvel::engine::decibelsToGain;
using vector_maths::vectorDecibels;
using vector_maths::vectorExp;
using vector_maths::vectorExpSmall;

constexpr double flushBelow = 1e-8;
constexpr double largestFinite = 1.7976931348623157e308;
constexpr double ln10 = 2.302585092994046;
constexpr double lnOnePercent = -4.605170185988091;
constexpr double levelOffset = 0.00001;
constexpr double envelopeFloorDb = -6.0;

double magnitude (double x)
{
    return __builtin_fabs (x);
}

// Loops over the run's own buffers go on to a whole number of vectors of
// eight frames: the buffers hold runCapacity frames, what the frames past the
// run compute is never read, and the loops need no remainder or overlap checks.
int wholeVectors (int frames)
{
    return (frames + 7) & ~7;
}

// Four lanes of the recurrences in the compiler's generic vectors, every lane
// doing plain IEEE arithmetic. With AVX one vector holds them; narrower builds
// use a pair of two-lane vectors, which the compiler keeps in registers where
// a four-lane vector it cannot hold would go through memory at every step.
#if defined(__AVX__)
typedef double Lanes4 __attribute__ ((vector_size (4 * sizeof (double))));
typedef long long Mask4 __attribute__ ((vector_size (4 * sizeof (double))));

inline __attribute__ ((always_inline)) Lanes4 select (const Mask4& mask, const Lanes4& a, const Lanes4& b)
{
    return mask ? a : b;
}

inline __attribute__ ((always_inline)) Lanes4 lanesOf (double a, double b, double c, double d)
{
    return Lanes4 { a, b, c, d };
}

inline __attribute__ ((always_inline)) Lanes4 swapHalves (const Lanes4& v)
{
    return __builtin_shufflevector (v, v, 2, 3, 0, 1);
}

// (a0, b0, a2, b2) and (a1, b1, a3, b3).
inline __attribute__ ((always_inline)) Lanes4 interleaveLow (const Lanes4& a, const Lanes4& b)
{
    return __builtin_shufflevector (a, b, 0, 4, 2, 6);
}
inline __attribute__ ((always_inline)) Lanes4 interleaveHigh (const Lanes4& a, const Lanes4& b)
{
    return __builtin_shufflevector (a, b, 1, 5, 3, 7);
}

inline __attribute__ ((always_inline)) Lanes4 magnitudes (const Lanes4& v)
{
    constexpr long long noSign = 0x7fffffffffffffffLL;
    return (Lanes4) ((Mask4) v & Mask4 { noSign, noSign, noSign, noSign });
}
#else
typedef double Lanes2 __attribute__ ((vector_size (2 * sizeof (double))));
typedef long long Mask2 __attribute__ ((vector_size (2 * sizeof (double))));

struct Mask4
{
    Mask2 low, high;
    Mask4 operator& (const Mask4& other) const { return { low & other.low, high & other.high }; }
};

struct Lanes4
{
    Lanes2 low, high;
    Lanes4 operator+ (const Lanes4& o) const { return { low + o.low, high + o.high }; }
    Lanes4 operator- (const Lanes4& o) const { return { low - o.low, high - o.high }; }
    Lanes4 operator* (const Lanes4& o) const { return { low * o.low, high * o.high }; }
    Lanes4 operator/ (const Lanes4& o) const { return { low / o.low, high / o.high }; }
    Lanes4 operator-() const { return { -low, -high }; }
    Mask4 operator<(const Lanes4& o) const { return { low < o.low, high < o.high }; }
    Mask4 operator> (const Lanes4& o) const { return { low > o.low, high > o.high }; }
    double operator[] (int lane) const { return lane < 2 ? low[lane] : high[lane - 2]; }
};

inline __attribute__ ((always_inline)) Lanes4 select (const Mask4& mask, const Lanes4& a, const Lanes4& b)
{
    return { mask.low ? a.low : b.low, mask.high ? a.high : b.high };
}

inline __attribute__ ((always_inline)) Lanes4 lanesOf (double a, double b, double c, double d)
{
    return { Lanes2 { a, b }, Lanes2 { c, d } };
}

inline __attribute__ ((always_inline)) Lanes4 swapHalves (const Lanes4& v)
{
    return { v.high, v.low };
}

inline __attribute__ ((always_inline)) Lanes4 interleaveLow (const Lanes4& a, const Lanes4& b)
{
    return { __builtin_shufflevector (a.low, b.low, 0, 2), __builtin_shufflevector (a.high, b.high, 0, 2) };
}
inline __attribute__ ((always_inline)) Lanes4 interleaveHigh (const Lanes4& a, const Lanes4& b)
{
    return { __builtin_shufflevector (a.low, b.low, 1, 3), __builtin_shufflevector (a.high, b.high, 1, 3) };
}

inline __attribute__ ((always_inline)) Lanes4 magnitudes (const Lanes4& v)
{
    constexpr long long noSign = 0x7fffffffffffffffLL;
    return { (Lanes2) ((Mask2) v.low & Mask2 { noSign, noSign }),
             (Lanes2) ((Mask2) v.high & Mask2 { noSign, noSign }) };
}
#endif

inline __attribute__ ((always_inline)) Lanes4 broadcast (double value)
{
    return lanesOf (value, value, value, value);
}

void load (Lanes4& lanes, const double* from)
{
    std::memcpy (&lanes, from, sizeof (lanes));
}
void store (double* to, const Lanes4& lanes)
{
    std::memcpy (to, &lanes, sizeof (lanes));
}

// Most runs hold their settings still: one pass of bitwise ORs, which runs
// as vectors, tells.
SettingsDiffer settingsDiffer (const double* amount, const double* snap, const double* output, int frames)
{
    using vector_maths::bitsOf;
    const uint64_t firstAmount = bitsOf (amount[0]), firstSnap = bitsOf (snap[0]), firstOutput = bitsOf (output[0]);
    uint64_t gains = 0, snapBits = 0;
    for (int i = 1; i < frames; ++i)
    {
        gains |= (bitsOf (amount[i]) ^ firstAmount) | (bitsOf (output[i]) ^ firstOutput);
        snapBits |= bitsOf (snap[i]) ^ firstSnap;
    }
    return { gains != 0, snapBits != 0 };
}

// Each frame's settings from its own Amount, Snap and Output, for runs in
// which they change: the same arithmetic as CDSP's cached settings.
// gains: the drive and the gain after the sum (Amount, Output); snapSettings:
// the attack and the curves (Snap).
void frameSettings (const double* amount, const double* snap, const double* output, double sampleRate, RunBuffers& run,
                    int frames, bool gains, bool snapSettings)
{
    if (gains)
        for (int i = 0; i < frames; ++i)
        {
            run.drive[i] = decibelsToGain (20.0 * amount[i]);
            run.gainAfterSum[i] = decibelsToGain (12.0 * output[i] - 6.0) / decibelsToGain (16.0 * amount[i]);
        }
    if (! snapSettings)
        return;
    for (int i = 0; i < frames; ++i)
        run.attackCoef[i] = coefficientForTime (18.0 * snap[i] + 1.6, sampleRate);
    for (int b = 0; b < 3; ++b)
        for (int i = 0; i < frames; ++i)
        {
            const auto curve = bandCurveForSnap (b, snap[i]);
            run.threshold[b][i] = curve.threshold;
            run.knee[b][i] = curve.knee;
            run.kneeStart[b][i] = curve.kneeStart;
            run.kneeEnd[b][i] = curve.kneeEnd;
            run.slope[b][i] = curve.slope;
            run.inverseKneeWidth[b][i] = curve.inverseKneeWidth;
        }
}

// Every finite sample times its frame's drive; a sample that is not finite
// reaches the filters as 0 and comes out as it went in.
void driveInput (RunBuffers& run, int frames)
{
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < frames; ++i)
        {
            const double in = run.input[channel][i];
            const bool finite = magnitude (in) <= largestFinite;
            run.finite[channel][i] = finite ? 1.0 : 0.0;
            run.driven[channel][i] = (finite ? in : 0.0) * run.drive[i];
        }
}

// The filters and the level windows, one frame after another. The four filter
// lanes step side by side in one vector of the compiler's own, the same
// arithmetic as one lane at a time.
struct FilterRecurrence
{
    FilterLanes& state;
    LevelWindow* windows;
    Lanes4 b0, b1, b2, a1, a2, a0, x1, x2, y1, y2;
    double* entries[3];
    int32_t length[3], position[3];
    Lanes4 sum, leaving; // by band: low, mid, high; the fourth lane is idle

    FilterRecurrence (FilterLanes& f, LevelWindow* w) : state (f), windows (w)
    {
        load (b0, f.b0), load (b1, f.b1), load (b2, f.b2), load (a1, f.a1), load (a2, f.a2), load (a0, f.a0);
        load (x1, f.x1), load (x2, f.x2), load (y1, f.y1), load (y2, f.y2);
        for (int b = 0; b < 3; ++b)
            entries[b] = windows[b].entries, length[b] = windows[b].length, position[b] = windows[b].position;
        sum = lanesOf (windows[0].sum, windows[1].sum, windows[2].sum, 0.0);
        leaving = lanesOf (windows[0].leaving, windows[1].leaving, windows[2].leaving, 0.0);
    }

    ~FilterRecurrence()
    {
        store (state.x1, x1), store (state.x2, x2), store (state.y1, y1), store (state.y2, y2);
        for (int b = 0; b < 3; ++b)
            windows[b].position = position[b], windows[b].sum = sum[b], windows[b].leaving = leaving[b];
    }

    FilterRecurrence (const FilterRecurrence&) = delete;
    FilterRecurrence& operator= (const FilterRecurrence&) = delete;

    inline __attribute__ ((always_inline)) void step (RunBuffers& run, int i)
    {
        const double left = run.driven[0][i], right = run.driven[1][i];
        const Lanes4 x = lanesOf (left, right, left, right);
        const Lanes4 out = (b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
        const Lanes4 y = select ((out < broadcast (flushBelow)) & (out > broadcast (-flushBelow)), broadcast (0.0),
                                 out); // |out| < 1e-8 becomes 0
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;

        // Low: y0, y1; high: y2, y3; mid: what the two leave of the input.
        const Lanes4 mid = x - y - swapHalves (y);     // lanes 0, 1: mid left and right
        const Lanes4 lefts = interleaveLow (y, mid);   // low, mid, high left
        const Lanes4 rights = interleaveHigh (y, mid); // low, mid, high right
        for (int b = 0; b < 3; ++b)
        {
            run.band[2 * b][i] = lefts[b];
            run.band[2 * b + 1][i] = rights[b];
        }

        // The window holds 400 ms of squared peaks; the running sum keeps the
        // mean O(1). The three bands' windows step side by side.
        const Lanes4 peakLeft = magnitudes (lefts), peakRight = magnitudes (rights);
        const Lanes4 peak = select (peakLeft < peakRight, peakRight, peakLeft);
        const Lanes4 square = peak * peak;
        leaving = lanesOf (entries[0][position[0]], entries[1][position[1]], entries[2][position[2]], 0.0);
        const Lanes4 remaining = sum - leaving;
        sum = select (broadcast (0.0) < remaining, remaining, broadcast (0.0)) + square;
        for (int b = 0; b < 3; ++b)
        {
            entries[b][position[b]] = square[b];
            if (++position[b] >= length[b])
                position[b] = 0;
            run.peak[b][i] = peak[b];
            run.windowSum[b][i] = sum[b];
        }
    }
};

void filtersAndWindows (FilterLanes& filters, LevelWindow* windows, RunBuffers& run, int frames)
{
    driveInput (run, frames);
    FilterRecurrence recurrence (filters, windows);
    for (int i = 0; i < frames; ++i)
        recurrence.step (run, i);
}

// A run whose curves hold still reads each curve value once; otherwise every
// frame reads its own. The values are the same either way.
template <bool curvesHoldStill>
inline __attribute__ ((always_inline)) double curveAt (const double* values, int frame)
{
    return curvesHoldStill ? values[0] : values[frame];
}

template <bool curvesHoldStill>
void levelsAndCurveFor (const BlockSettings& settings, RunBuffers& run, int frames)
{
    // One level per envelope: the low band's from the louder channel (its
    // link of 1 makes both channels head for the deeper reduction, and the
    // curve reduces the louder level most), the others from their own channel.
    double reduction[envelopeCount][runCapacity];
    for (int lane = 0; lane < envelopeCount; ++lane)
    {
        const int b = (lane + 1) / 2;
        const double *thresholds = run.threshold[b], *knees = run.knee[b], *kneeStarts = run.kneeStart[b],
                     *kneeEnds = run.kneeEnd[b], *slopes = run.slope[b], *inverseKneeWidths = run.inverseKneeWidth[b];
        const double* samples = lane == 0 ? run.peak[0] : run.band[lane + 1];
        double* __restrict out = lane == 0 ? run.target[0] : reduction[lane];
        for (int i = 0; i < wholeVectors (frames); ++i)
        {
            const double threshold = curveAt<curvesHoldStill> (thresholds, i);
            const double knee = curveAt<curvesHoldStill> (knees, i);
            const double kneeStart = curveAt<curvesHoldStill> (kneeStarts, i);
            const double kneeEnd = curveAt<curvesHoldStill> (kneeEnds, i);
            const double slope = curveAt<curvesHoldStill> (slopes, i);
            const double inverseKneeWidth = curveAt<curvesHoldStill> (inverseKneeWidths, i);

            const double m = magnitude (samples[i]);
            const bool quiet = m < flushBelow;
            const double level = quiet ? -160.0 : vectorDecibels (quiet ? 1.0 : m);

            // The soft knee's reduction, curve − level, every piece worked out
            // and the right one picked: 0 below the knee, slope · d² / kneeWidth
            // in it, (level − threshold) · slope above it, slope being
            // 1/ratio − 1; the divisions are multiplications by reciprocals.
            // Picked in two plain steps: nested, the choice costs masked loads
            // and twice the comparisons.
            const double overThreshold = level - threshold;
            const double d = overThreshold + knee;
            const double inKnee = slope * d * d * inverseKneeWidth;
            const double aboveKnee = overThreshold * slope;
            const double fromKnee = level > kneeEnd ? aboveKnee : inKnee;
            out[i] = level <= kneeStart ? 0.0 : fromKnee;
        }
    }

    // The stereo link of the mid and high bands: each channel heads partly for
    // the deeper of the two reductions.
    for (int b = 1; b < 3; ++b)
    {
        const double link = settings.link[b], unlinked = settings.unlinked[b];
        const int leftLane = envelopeLane (b, 0), rightLane = envelopeLane (b, 1);
        double* __restrict leftTarget = run.target[leftLane], * __restrict rightTarget = run.target[rightLane];
        for (int i = 0; i < wholeVectors (frames); ++i)
        {
            const double left = reduction[leftLane][i], right = reduction[rightLane][i];
            const double deeper = right < left ? right : left;
            leftTarget[i] = left * unlinked + deeper * link;
            rightTarget[i] = right * unlinked + deeper * link;
        }
    }
}

void levelsAndCurve (const BlockSettings& settings, RunBuffers& run, int frames)
{
    if (run.curvesHoldStill)
        levelsAndCurveFor<true> (settings, run, frames);
    else
        levelsAndCurveFor<false> (settings, run, frames);
}

// The release coefficient's exponent for a band, for frames [0, frames).
template <typename Exp>
inline __attribute__ ((always_inline)) void releaseCoefficients (Exp exp, double perMs, double perEntry,
                                                                 const double* windowSum, const double* peak,
                                                                 double* __restrict coefficient, int frames)
{
    for (int i = 0; i < wholeVectors (frames); ++i)
    {
        const double r = __builtin_sqrt (windowSum[i] * perEntry) + levelOffset;
        const double q = peak[i] + levelOffset;
        const double exponent = q < r ? perMs / 50.0 : perMs * q / (44.0 * r + 6.0 * q);
        coefficient[i] = exp (exponent);
    }
}

void release (const BlockSettings& settings, const LevelWindow* windows, RunBuffers& run, int frames)
{
    // 50 ms below the window's RMS, shorter the further the peak rises above
    // it: 44 · r/q + 6 ms. The coefficient's exponent ln 0.01 / (ms · rate / 1000)
    // is then perMs · q / (44 · r + 6 · q), one division instead of two. It
    // lies in [perMs / 6, 0), within vectorExpSmall's range from 768 Hz up.
    const double perMs = lnOnePercent / (settings.sampleRate * 0.001);
    const bool smallExponents = perMs / 6.0 >= -1.0;
    for (int b = 0; b < 3; ++b)
    {
        const double perEntry = 1.0 / windows[b].length;
        if (smallExponents)
            releaseCoefficients ([] (double x) { return vectorExpSmall (x); }, perMs, perEntry, run.windowSum[b],
                                 run.peak[b], run.releaseCoef[b], frames);
        else
            releaseCoefficients ([] (double x) { return vectorExp (x); }, perMs, perEntry, run.windowSum[b],
                                 run.peak[b], run.releaseCoef[b], frames);
    }
}

// One envelope step for four lanes: towards the target with the attack
// coefficient if the reduction deepens, else with the release coefficient,
// never below the floor.
inline __attribute__ ((always_inline)) void followTarget (Lanes4& env, const Lanes4& target, const Lanes4& attack,
                                                          const Lanes4& release)
{
    const Lanes4 floor = broadcast (envelopeFloorDb);
    const Lanes4 toward = env - target;
    const Lanes4 next = select (target < env, attack * toward, release * toward) + target;
    env = select (floor > next, floor, next);
}

// Left alone, an envelope decays through the sub-normal range, which costs
// several times the normal CPU; so close to 0 dB its gain is exactly 1.0
// either way. Once per run is enough: within a run of runCapacity frames no
// release takes an envelope from this bound down to the sub-normal range.
inline __attribute__ ((always_inline)) void settleQuiet (Lanes4& env, const Lanes4& quiet)
{
    env = select ((env < quiet) & (env > -quiet), broadcast (0.0), env);
}

// The five envelopes step side by side in two vectors of four lanes, the last
// three idle, with selects instead of jumps.
struct EnvelopeRecurrence
{
    double* state;
    const BlockSettings& settings;
    Lanes4 low, high;

    EnvelopeRecurrence (double* envelopes, const BlockSettings& s)
        : state (envelopes), settings (s), low (lanesOf (envelopes[0], envelopes[1], envelopes[2], envelopes[3])),
          high (lanesOf (envelopes[4], 0.0, 0.0, 0.0))
    {}

    ~EnvelopeRecurrence()
    {
        const Lanes4 quiet = broadcast (settings.envelopeQuietDb);
        settleQuiet (low, quiet);
        settleQuiet (high, quiet);
        for (int lane = 0; lane < 4; ++lane)
            state[lane] = low[lane];
        state[4] = high[0];
    }

    EnvelopeRecurrence (const EnvelopeRecurrence&) = delete;
    EnvelopeRecurrence& operator= (const EnvelopeRecurrence&) = delete;

    inline __attribute__ ((always_inline)) void step (RunBuffers& run, int i)
    {
        const Lanes4 lowTarget = lanesOf (run.target[0][i], run.target[1][i], run.target[2][i], run.target[3][i]);
        const Lanes4 highTarget = lanesOf (run.target[4][i], 0.0, 0.0, 0.0);
        const Lanes4 lowRelease =
            lanesOf (run.releaseCoef[0][i], run.releaseCoef[1][i], run.releaseCoef[1][i], run.releaseCoef[2][i]);
        const Lanes4 highRelease = lanesOf (run.releaseCoef[2][i], 0.0, 0.0, 0.0);
        const Lanes4 attack = broadcast (run.attackCoef[i]);
        followTarget (low, lowTarget, attack, lowRelease);
        followTarget (high, highTarget, attack, highRelease);
        for (int lane = 0; lane < 4; ++lane)
            run.envelope[lane][i] = low[lane];
        run.envelope[4][i] = high[0];
    }
};

void envelopes (double* envelopes, const BlockSettings& settings, RunBuffers& run, int frames)
{
    EnvelopeRecurrence recurrence (envelopes, settings);
    for (int i = 0; i < frames; ++i)
        recurrence.step (run, i);
}

// The two recurrences in one loop: the filters of one run beside the
// envelopes of the run before. Each is a chain of dependent steps that leaves
// the processor mostly waiting; side by side, the waits overlap.
void filtersBesideEnvelopes (FilterLanes& filters, LevelWindow* windows, RunBuffers& filterRun, int filterFrames,
                             double* envelopes, const BlockSettings& settings, RunBuffers& envelopeRun,
                             int envelopeFrames)
{
    driveInput (filterRun, filterFrames);
    FilterRecurrence filterSteps (filters, windows);
    EnvelopeRecurrence envelopeSteps (envelopes, settings);
    const int both = filterFrames < envelopeFrames ? filterFrames : envelopeFrames;
    int i = 0;
    for (; i < both; ++i)
    {
        filterSteps.step (filterRun, i);
        envelopeSteps.step (envelopeRun, i);
    }
    for (int j = i; j < filterFrames; ++j)
        filterSteps.step (filterRun, j);
    for (int j = i; j < envelopeFrames; ++j)
        envelopeSteps.step (envelopeRun, j);
}

// out may be the run's input: each frame reads its input before writing its output.
void sumChannel (const RunBuffers& run, int channel, int frames, double* out)
{
    const double *low = run.band[channel], *mid = run.band[2 + channel], *high = run.band[4 + channel];
    const double *lowGain = run.envelope[envelopeLane (0, channel)], *midGain = run.envelope[envelopeLane (1, channel)],
                 *highGain = run.envelope[envelopeLane (2, channel)];
    const double *finite = run.finite[channel], *input = run.input[channel], *gainAfterSum = run.gainAfterSum;
    for (int i = 0; i < frames; ++i)
    {
        const double sum = lowGain[i] * low[i] + midGain[i] * mid[i] + highGain[i] * high[i];
        const double result = sum * gainAfterSum[i];
        out[i] = finite[i] != 0.0 ? result : input[i];
    }
}

void gainsAndSum (RunBuffers& run, int frames, double* outL, double* outR, bool mono)
{
    // Envelopes lie in [−6, 0] dB. One factor instead of dividing by 20: a
    // vector division costs as much as the rest of the exp.
    constexpr double nepersPerDecibel = ln10 / 20.0;
    for (int lane = 0; lane < envelopeCount; ++lane)
        for (int i = 0; i < wholeVectors (frames); ++i)
            run.envelope[lane][i] = vectorExpSmall (run.envelope[lane][i] * nepersPerDecibel);

    sumChannel (run, 0, frames, outL);
    if (! mono)
        sumChannel (run, 1, frames, outR);
}

void expOver (const double* in, double* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = vectorExp (in[i]);
}

void expSmallOver (const double* in, double* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = vectorExpSmall (in[i]);
}

void decibelsOver (const double* in, double* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = vectorDecibels (in[i]);
}
} // namespace

#define KARVEL_STRING2(x) #x
#define KARVEL_STRING(x) KARVEL_STRING2 (x)

extern const EnginePasses passes;
const EnginePasses passes { KARVEL_STRING (KARVEL_ENGINE_PATH),
                            settingsDiffer,
                            frameSettings,
                            filtersAndWindows,
                            filtersBesideEnvelopes,
                            levelsAndCurve,
                            release,
                            envelopes,
                            gainsAndSum,
                            expOver,
                            expSmallOver,
                            decibelsOver };
} // namespace KARVEL_ENGINE_PATH
} // namespace karvel::engine
