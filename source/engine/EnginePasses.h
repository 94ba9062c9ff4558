#pragma once

#include "engine/VectorMaths.h"

#include <cstdint>

/** The passes of the engine's block path over one run of frames. The passes
    that carry state from frame to frame (filters and windows, envelopes) run
    their lanes side by side; the rest are plain loops over the frames of the
    run. Amount, Snap and Output may change at any frame: each frame brings its
    own settings. EnginePasses.cpp is built once for each instruction set, so
    one source gives every width. */
namespace karvel::engine
{
/** Frames one run holds at most; longer runs are split. */
constexpr int runCapacity = 64;

/** The four crossover-filter lanes: filter · 2 + channel (low-pass left,
    low-pass right, high-pass left, high-pass right). */
struct FilterLanes
{
    double b0[4], b1[4], b2[4], a1[4], a2[4], a0[4];
    double x1[4], x2[4], y1[4], y2[4];
};

/** One band's 400 ms window of squared peaks and its running sum. */
struct LevelWindow
{
    double* entries;
    int32_t length;
    int32_t position;
    double sum;
    double leaving; // the squared peak that left the window at the latest frame
};

/** A band's compressor settings and the values derived from them. */
struct BandCurve
{
    double threshold, ratio, knee, link;
    double kneeStart, kneeEnd; // threshold ∓ knee
    double slope;              // 1/ratio − 1
    double inverseKneeWidth;   // 1/(4 · knee)
    double unlinked;           // 1 − link
};

/** A band's curve for its settings; the same arithmetic wherever it is built. */
static inline BandCurve makeBandCurve (double threshold, double ratio, double knee, double link)
{
    return { threshold,          ratio,     knee, link, threshold - knee, threshold + knee, 1.0 / ratio - 1.0,
             1.0 / (4.0 * knee), 1.0 - link };
}

/** The three bands' curves for a Snap value. */
static inline __attribute__ ((always_inline)) BandCurve bandCurveForSnap (int band, double snap)
{
    const double ratio = 30.0 - 5.0 * snap, knee = 6.0 - 5.0 * snap;
    return band == 0   ? makeBandCurve (-3.0, 30.0, 6.0, 1.0)
           : band == 1 ? makeBandCurve (-3.0, ratio, knee, 0.9)
                       : makeBandCurve (-3.5, ratio, knee, 0.7);
}

/** A gain in dB as a factor, with the engine's own exp. */
static inline __attribute__ ((always_inline)) double decibelsToGain (double db)
{
    return vector_maths::vectorExp (db / 20.0 * 2.302585092994046);
}

/** One-pole coefficient that covers 99 % of a step in the given time, with the engine's own exp. */
static inline __attribute__ ((always_inline)) double coefficientForTime (double timeMs, double sampleRate)
{
    return vector_maths::vectorExp (-4.605170185988091 / (timeMs * sampleRate * 0.001));
}

/** The envelopes the block path keeps: one for the low band, whose link of 1
    has both channels follow the louder one, then mid left, mid right, high
    left, high right. */
constexpr int envelopeCount = 5;

/** The envelope lane a band's channel follows. */
constexpr int envelopeLane (int band, int channel)
{
    return band == 0 ? 0 : 2 * band - 1 + channel;
}

/** What holds still over a block. */
struct BlockSettings
{
    double sampleRate;
    double link[3], unlinked[3];
    double envelopeQuietDb; // envelopes closer to 0 dB than this become 0 at the end of a run
};

/** A run of up to runCapacity frames, lane by lane (lane = band · 2 + channel),
    with what each frame's Amount, Snap and Output make of the settings. The
    arrays start at zero: passes that go on past a run's last frame to a whole
    vector read numbers there, never garbage. */
struct RunBuffers
{
    const double* input[2];                        // the run's samples where the caller keeps them, returned as they
                                                   // are when not finite; the outputs may be the same memory
    alignas (64) double finite[2][runCapacity] {}; // 1 where the input sample is finite, else 0
    alignas (64) double driven[2][runCapacity] {}; // the finite input times the drive: what the filters take
    alignas (64) double band[6][runCapacity] {};   // low, mid, high band samples
    alignas (64) double peak[3][runCapacity] {};   // max(|left|, |right|) per band
    alignas (64) double windowSum[3][runCapacity] {};
    // By envelope lane (envelopeLane): the gain reduction each envelope heads
    // for, then the envelope in dB, then its linear gain.
    alignas (64) double target[envelopeCount][runCapacity] {};
    alignas (64) double releaseCoef[3][runCapacity] {};
    alignas (64) double envelope[envelopeCount][runCapacity] {};

    // Per frame: Amount gives the drive and, with Output, the gain after the
    // band sum (outGain / compensation); Snap gives the attack and the curves.
    alignas (64) double drive[runCapacity] {};
    alignas (64) double gainAfterSum[runCapacity] {};
    alignas (64) double attackCoef[runCapacity] {};
    alignas (64) double threshold[3][runCapacity] {}, knee[3][runCapacity] {};
    alignas (64) double kneeStart[3][runCapacity] {}, kneeEnd[3][runCapacity] {};
    alignas (64) double slope[3][runCapacity] {}, inverseKneeWidth[3][runCapacity] {};
    bool curvesHoldStill = false; // Snap is the same for every frame of the run
};

/** Whether a run's Amount or Output, and its Snap, differ anywhere from its first frame's. */
struct SettingsDiffer
{
    bool gains, snap;
};

/** One instruction set's build of the passes. */
struct EnginePasses
{
    const char* name;
    SettingsDiffer (*settingsDiffer) (const double* amount, const double* snap, const double* output, int frames);
    void (*frameSettings) (const double* amount, const double* snap, const double* output, double sampleRate,
                           RunBuffers& run, int frames, bool gains, bool snapSettings);
    void (*filtersAndWindows) (FilterLanes& filters, LevelWindow* windows, RunBuffers& run, int frames);
    /** filtersAndWindows of one run and envelopes of the run before, in one loop. */
    void (*filtersBesideEnvelopes) (FilterLanes& filters, LevelWindow* windows, RunBuffers& filterRun, int filterFrames,
                                    double* envelopes, const BlockSettings& settings, RunBuffers& envelopeRun,
                                    int envelopeFrames);
    void (*levelsAndCurve) (const BlockSettings& settings, RunBuffers& run, int frames);
    void (*release) (const BlockSettings& settings, const LevelWindow* windows, RunBuffers& run, int frames);
    void (*envelopes) (double* envelopes, const BlockSettings& settings, RunBuffers& run, int frames);
    void (*gainsAndSum) (RunBuffers& run, int frames, double* outL, double* outR, bool mono);

    /** The vector maths over arrays, for tests and benchmarks. */
    void (*exp) (const double* in, double* out, int count);
    void (*expSmall) (const double* in, double* out, int count);
    void (*decibels) (const double* in, double* out, int count);
};

/** The instruction sets the passes are built for, narrowest first: x86-64
    has SSE2, AVX2 and AVX-512 builds, aarch64 a NEON one, and both the scalar. */
enum class EnginePath
{
    scalar,
    neon,
    sse2,
    avx2,
    avx512
};

constexpr EnginePath allEnginePaths[] = { EnginePath::scalar, EnginePath::neon, EnginePath::sse2, EnginePath::avx2,
                                          EnginePath::avx512 };

/** A path's passes, or nullptr when this build or this processor lacks it. */
const EnginePasses* enginePasses (EnginePath path);

/** The widest path this processor runs; chosen once. */
const EnginePasses& fastestEnginePasses();
} // namespace karvel::engine
