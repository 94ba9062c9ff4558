#pragma once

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
    CDSP() = default;
    ~CDSP();

    CDSP (const CDSP&) = delete;
    CDSP& operator= (const CDSP&) = delete;

    /** Releases the level windows and returns every field to zero. */
    void reset();

    /** Sizes the level windows for a sample rate ahead of the first frame, so
        the audio thread does not allocate them. Leaves every result unchanged:
        a frame at this rate would have created exactly these empty windows. */
    void prepareLevelWindows (double sampleRate);

    /** Recomputes both crossover filters for the sample rate; histories stay. */
    void updateCoefficients (double sampleRate);

    /** Processes one stereo frame. outL and outR may alias the input samples;
        with mono set the right result is not written, but its state advances.
        A sample that is not finite reaches the filters as 0 and comes out as
        it went in, so one bad sample cannot lock its channel up. */
    void DoProcess (double inL, double inR, double* outL, double* outR, double sampleRate,
                    double amount, double snap, double output, bool mono);

    /** Once per block: if overflow from enormous input has left the signal
        state non-finite, it returns to silence (coefficients and window sizes
        stay), so the next block plays again. Finite state is left untouched. */
    void recoverFromNonFiniteState();

    /** One band's stereo-linked soft-knee compressor; updates envL/envR[band]. */
    void comp (int band, double inL, double inR, double sampleRate, double attackMs,
               double* outL, double* outR, double releaseMs, double thresholdDb,
               double ratio, double kneeDb, double link);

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

    void refreshSettings (double sampleRate, double amount, double snap, double output);

    /** A band's compressor settings and the values derived from them. */
    struct BandSettings
    {
        double threshold = 0.0, ratio = 1.0, knee = 0.0, link = 0.0;
        double kneeStart = 0.0, kneeEnd = 0.0; // threshold ∓ knee
        double slope = 0.0, kneeWidth = 0.0;   // 1/ratio − 1 and 4 · knee
        double unlinked = 1.0;                 // 1 − link
        double quietMagnitude = 0.0;           // magnitudes up to this read below the knee
    };

    static constexpr double unset = std::numeric_limits<double>::quiet_NaN();

    // Everything below depends only on the parameters and the sample rate.
    // Each group keeps the exact arguments it was computed from, so a frame
    // recomputes only what changed and gets bit for bit the same values.
    double amountKey = unset, drive = 0.0, compensation = 0.0;
    double outputKey = unset, outGain = 0.0;
    double snapKey = unset, snapRateKey = unset, attackCoef = 0.0;
    double rateKey = unset, slowReleaseCoef = 0.0; // the 50 ms release
    BandSettings bands[3];

    // The latest envelope gains per lane (band · 2 + channel), reused while
    // no envelope moves, as when every band sits on its floor.
    alignas (64) double gainExponent[8] { unset, unset, unset, unset, unset, unset, unset, unset };
    alignas (64) double envelopeGain[8] {};
};
