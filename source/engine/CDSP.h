#pragma once

#include "engine/EnginePasses.h"

#include <cstdint>
#include <limits>

/** The three-band dynamics engine: drive, 500 Hz / 4 kHz crossover, one
    adaptive-release soft-knee compressor per band, band sum and output gain.
    Plain numeric state; one thread at a time. Channel index 0 is left, 1 right;
    band 0 low, 1 mid, 2 high; filter 0 the low-pass, 1 the high-pass.
*/
class CDSP
{
public:
    CDSP();
    ~CDSP();

    CDSP (const CDSP&) = delete;
    CDSP& operator= (const CDSP&) = delete;

    /** Releases the level windows and returns every field to zero. */
    void reset();

    /** Sizes the level windows for a sample rate ahead of the first frame, so
        the audio thread does not allocate them. Leaves every result unchanged:
        a frame at this rate would have created exactly these empty windows. */
    void prepareLevelWindows (double sampleRate);

    /** Sets both crossover filters' coefficients for the sample rate,
        computing them only when the rate differs from the last call's;
        histories stay. */
    void updateCoefficients (double sampleRate);

    /** Processes one stereo frame, step by step as the maths is written, with
        the C library's exp and log10: the reference the block path is held to.
        outL and outR may alias the input samples; with mono set the right
        result is not written, but its state advances. A sample that is not
        finite reaches the filters as 0 and comes out as it went in, so one bad
        sample cannot lock its channel up. */
    void DoProcess (double inL, double inR, double* outL, double* outR, double sampleRate, double amount, double snap,
                    double output, bool mono);

    /** Processes a block of frames as DoProcess would one after another, with
        amount[i], snap[i] and output[i] for frame i, at one sample rate. The
        audio path: runs of frames that share the three values go through the
        passes of EnginePasses.h together. Outputs may alias the inputs. Within
        1e-12 of the band terms of DoProcess; the filters and level windows
        match it bit for bit. */
    void processBlock (const double* inL, const double* inR, double* outL, double* outR, int frames, double sampleRate,
                       const double* amount, const double* snap, const double* output, bool mono);

    /** Runs the block path on one instruction set's build of the passes, for
        tests and benchmarks; false, and no change, when this processor lacks it.
        Every path gives the same bits. */
    bool useEnginePath (karvel::engine::EnginePath path);
    const char* enginePathName() const { return passes->name; }

    /** Envelopes closer to 0 dB than this become 0 in the block path (their
        gain is exactly 1.0 either way); tests set 0 to show that this changes
        no sample. */
    void setEnvelopeQuietDb (double decibels) { envelopeQuietDb = decibels; }

    /** Once per block: if overflow from enormous input has left the signal
        state non-finite, it returns to silence (coefficients and window sizes
        stay), so the next block plays again. Finite state is left untouched. */
    void recoverFromNonFiniteState();

    /** One band's stereo-linked soft-knee compressor; updates envL/envR[band]. */
    void comp (int band, double inL, double inR, double sampleRate, double attackMs, double* outL, double* outR,
               double releaseMs, double thresholdDb, double ratio, double kneeDb, double link);

    double envL[4] {};
    double envR[4] {};
    double w0[4] {};
    double alpha[4] {};
    double a0[4] {}, a1[4] {}, a2[4] {};
    double b0[4] {}, b1[4] {}, b2[4] {};
    double x1[4][2] {}, x2[4][2] {};
    double y1[4][2] {}, y2[4][2] {};
    int32_t rmsPos[4] {};
    double* rmsBuf[4] {};
    double rmsRate[4] {};
    double rmsOut[4] {};
    double rmsSum[4] {};

    /** Entries of a level window at a sample rate: 400 ms of samples. */
    static int32_t levelWindowLength (double sampleRate);

    /** The static soft-knee curve, in dB. */
    static double gainComputer (double levelDb, double thresholdDb, double ratio, double kneeDb);

    /** One-pole coefficient that covers 99 % of a step in the given time. */
    static double timeCoefficient (double timeMs, double sampleRate);

    /** Pushes a band's peak into its level window and returns the release time
        in ms: 50 below the window's RMS, shorter the further the peak rises. */
    double releaseFromPeakOverRms (int band, double sampleL, double sampleR, double sampleRate);

private:
    void releaseLevelWindows();
    void resizeLevelWindow (int band, double sampleRate);
    double filterStep (int filter, int channel, double x);

    void refreshFrameSettings (double sampleRate, double amount, double snap, double output);
    void fillGainSettings (int frames);
    void fillSnapSettings (int frames);
    /** Each frame's settings of the run being filled. */
    void settleRunSettings (const double* amount, const double* snap, const double* output, double sampleRate,
                            int frames);
    struct FilledSettings;
    /** Fills the whole run being filled with one group's cached settings, unless it holds them already. */
    void fillWholeRun (FilledSettings& filled, uint64_t generation, int frames, void (CDSP::*fill) (int));
    static int runLength (int frames);
    void processRuns (const double* inL, const double* inR, double* outL, double* outR, int frames, double sampleRate,
                      const double* amount, const double* snap, const double* output, bool mono);

    static constexpr double unset = std::numeric_limits<double>::quiet_NaN();

    /** What one frame's Amount, Snap and Output make of the settings. */
    struct FrameSettings
    {
        double drive = 0.0, gainAfterSum = 0.0, attackCoef = 0.0;
        karvel::engine::BandCurve bands[3] {};
    };

    bool haveCoefficients = false;
    double coefficientRate = 0.0;      // the rate the filter coefficients were computed for
    bool laneCoefficientsStale = true; // filterLanes does not hold the coefficients above yet

    // The block path's settings; each group keeps the exact arguments it was
    // computed from, so a frame recomputes only what changed.
    double amountKey = unset, outputKey = unset, snapKey = unset, snapRateKey = unset;
    double compensation = 0.0, outGain = 0.0;
    FrameSettings frameSettings;
    // Settings change seldom: a run whose frames all share the settings the
    // run buffers already hold for as many frames leaves them as they are.
    // Two groups: the gains (Amount, Output) and what Snap sets.
    struct FilledSettings
    {
        uint64_t generation = ~uint64_t { 0 };
        int frames = 0;
    };
    uint64_t gainGeneration = 0, snapGeneration = 0;
    FilledSettings gainsFilledIn[2], snapFilledIn[2]; // for each of the run buffers
    karvel::engine::BlockSettings blockSettings {};
    double envelopeQuietDb = 1e-30;

    // The block path's state while a block runs, copied from and back to the fields above.
    karvel::engine::FilterLanes filterLanes {};
    karvel::engine::LevelWindow levelWindows[3] {};
    double envelopeLanes[karvel::engine::envelopeCount] {};

    const karvel::engine::EnginePasses* passes;
    // Two runs' buffers: one run's envelopes and gains are worked out while
    // the next run fills the other.
    karvel::engine::RunBuffers runBuffers[2];
    int fillingBuffer = 0;
};
