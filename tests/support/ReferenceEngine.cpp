/*
 * Processes one stereo frame at a time through a three-band compressor. The input is driven by the
 * amount and split at 500 Hz and 4 kHz into low, mid and high bands. Each band is compressed with
 * a linked envelope whose release time comes from its peak-over-RMS ratio, and the bands are then
 * summed, compensated and scaled by the output gain. The coefficients start at zero, so
 * updateCoefficients must run before DoProcess; with a0 at zero the filters would divide by zero.
 * The level windows are heap arrays built by prepareLevelWindows or on first use, and freed by
 * reset and the destructor.
 */
#include "ReferenceEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double ln10 = 2.302585092994046;
constexpr double lnOnePercent = -4.605170185988091; // the envelope covers 99 % of a step in its time
// Filter outputs and levels below this magnitude count as silence.
constexpr double flushBelow = 1e-8;
constexpr double envelopeFloorDb = -6.0;
constexpr double levelOffset = 0.00001; // keeps the peak-over-RMS ratio finite in silence

// Gives the same result as 10^(dB/20), so 20 dB gives 10.
double dbToGain (double db) { return std::exp (db / 20.0 * ln10); }

double levelDb (double sample)
{
    const auto magnitude = std::abs (sample);
    // Silence reads as -160 dB, not the minus infinity that log10 of zero would give.
    return magnitude < flushBelow ? -160.0 : 20.0 * std::log10 (magnitude);
}

template <typename Array>
void clear (Array& array) { std::memset (&array, 0, sizeof (array)); }
} // namespace

namespace karvel::test
{
ReferenceEngine::~ReferenceEngine() { releaseLevelWindows(); }

// Each pointer is nulled after its window is freed, so the next prepare or use allocates a fresh
// window.
void ReferenceEngine::releaseLevelWindows()
{
    for (auto& window : rmsBuf)
    {
        delete[] window;
        window = nullptr;
    }
}

void ReferenceEngine::reset()
{
    releaseLevelWindows();
    // With the envelopes at 0 dB, every band restarts at unity gain, and the filter history
    // restarts from silence.
    clear (envL); clear (envR);
    // The coefficients are cleared too, so updateCoefficients must run again before DoProcess.
    clear (w0); clear (alpha);
    clear (a0); clear (a1); clear (a2);
    clear (b0); clear (b1); clear (b2);
    clear (x1); clear (x2); clear (y1); clear (y2);
    // With rmsRate at zero and rmsBuf null, every band rebuilds its window on its next use.
    clear (rmsPos); clear (rmsRate); clear (rmsOut); clear (rmsSum);
}

double ReferenceEngine::timeCoefficient (double timeMs, double sampleRate)
{
    // This per-sample coefficient covers 99 % of a step in timeMs. At 48 kHz, 10 ms is 480
    // samples, so the coefficient is about 0.9904 and its 480th power is 0.01.
    return std::exp (lnOnePercent / (timeMs * sampleRate * 0.001));
}

int32_t ReferenceEngine::levelWindowLength (double sampleRate)
{
    // Below 2.5 Hz 400 ms holds no sample; one entry keeps the mean defined.
    return std::max (static_cast<int32_t> (0.4 * sampleRate), int32_t { 1 });
}

void ReferenceEngine::resizeLevelWindow (int band, double sampleRate)
{
    rmsRate[band] = sampleRate;
    delete[] rmsBuf[band];
    rmsBuf[band] = new double[(size_t) levelWindowLength (sampleRate)]();
    rmsPos[band] = 0;
    rmsSum[band] = 0.0;
}

void ReferenceEngine::prepareLevelWindows (double sampleRate)
{
    // Only bands with a changed rate or no window are rebuilt, so repeated calls at one rate keep
    // their history.
    for (int band = 0; band < 3; ++band)
        if (rmsRate[band] != sampleRate || rmsBuf[band] == nullptr)
            resizeLevelWindow (band, sampleRate);
}

void ReferenceEngine::updateCoefficients (double sampleRate)
{
    w0[0] = 3141.592653589793 / sampleRate;  // 2π · 500 Hz
    w0[1] = 25132.741228718343 / sampleRate; // 2π · 4000 Hz

    // Both filters are Q 0.8 biquads (alpha = sin w0 / 2Q) with the same denominator form; filter
    // 0 gets the low-pass numerator and filter 1 the high-pass one.
    for (int filter = 0; filter < 2; ++filter)
    {
        const auto cosW0 = std::cos (w0[filter]);
        alpha[filter] = std::sin (w0[filter]) / 1.6; // Q = 0.8
        a0[filter] = 1.0 + alpha[filter];
        a1[filter] = -2.0 * cosW0;
        a2[filter] = 1.0 - alpha[filter];

        if (filter == 0)
        {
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

double ReferenceEngine::filterStep (int filter, int channel, double x)
{
    auto y = (b0[filter] * x + b1[filter] * x1[filter][channel] + b2[filter] * x2[filter][channel]
              - a1[filter] * y1[filter][channel] - a2[filter] * y2[filter][channel])
             / a0[filter];

    // Tiny outputs snap to zero so the recursive state decays to exact silence.
    if (std::abs (y) < flushBelow)
        y = 0.0;

    x2[filter][channel] = x1[filter][channel];
    x1[filter][channel] = x;
    y2[filter][channel] = y1[filter][channel];
    y1[filter][channel] = y;
    return y;
}

double ReferenceEngine::releaseFromPeakOverRms (int band, double sampleL, double sampleR, double sampleRate)
{
    if (rmsRate[band] != sampleRate || rmsBuf[band] == nullptr)
        resizeLevelWindow (band, sampleRate);

    const auto length = levelWindowLength (sampleRate);
    const auto peak = std::max (std::abs (sampleL), std::abs (sampleR));

    // The window holds 400 ms of squared peaks; the running sum keeps the mean O(1).
    rmsOut[band] = rmsBuf[band][rmsPos[band]];
    // The oldest squared peak leaves the sum and the newest enters it; clamping at zero stops
    // rounding drift from making the square root undefined.
    rmsSum[band] = std::max (0.0, rmsSum[band] - rmsOut[band]) + peak * peak;
    rmsBuf[band][rmsPos[band]] = peak * peak;
    if (++rmsPos[band] >= length)
        rmsPos[band] = 0;

    // Release in ms: a peak equal to the RMS gives 50, and a peak four times the RMS gives 44·0.25
    // + 6 = 17. The range runs from 6 to 50.
    const auto r = std::sqrt (rmsSum[band] / length) + levelOffset;
    const auto q = peak + levelOffset;
    return q < r ? 50.0 : 44.0 * (r / q) + 6.0;
}

// Soft knee, where knee is half its width. With threshold -3, ratio 30 and knee 6, a level of -12
// passes unchanged, 9 becomes -2.6 and -3 bends to about -4.45. A zero knee never reaches the
// division.
double ReferenceEngine::gainComputer (double x, double threshold, double ratio, double knee)
{
    if (x <= threshold - knee)
        return x;
    if (x > threshold + knee)
        return (x - threshold) / ratio + threshold;
    const auto d = x - threshold + knee;
    return x + (1.0 / ratio - 1.0) * d * d / (4.0 * knee);
}

void ReferenceEngine::comp (int band, double inL, double inR, double sampleRate, double attackMs,
                 double* outL, double* outR, double releaseMs, double thresholdDb,
                 double ratio, double kneeDb, double link)
{
    const auto att = timeCoefficient (attackMs, sampleRate);
    const auto rel = timeCoefficient (releaseMs, sampleRate);

    const auto levelL = levelDb (inL);
    const auto levelR = levelDb (inR);
    const auto grL = gainComputer (levelL, thresholdDb, ratio, kneeDb) - levelL;
    const auto grR = gainComputer (levelR, thresholdDb, ratio, kneeDb) - levelR;

    // Each target moves toward the deeper reduction; with link 0.7 it takes 30 % of the channel's
    // own reduction and 70 % of the deeper one.
    const auto deeper = std::min (grL, grR);
    const auto targetL = grL * (1.0 - link) + deeper * link;
    const auto targetR = grR * (1.0 - link) + deeper * link;

    const auto follow = [&] (double previous, double target)
    {
        // A lower target means more reduction, so the envelope falls at the attack rate and
        // recovers at the release rate.
        const auto coef = target < previous ? att : rel;
        const auto next = coef * (previous - target) + target;
        // The clamp caps each band's reduction at 6 dB.
        return next < envelopeFloorDb ? envelopeFloorDb : next;
    };

    envL[band] = follow (envL[band], targetL);
    envR[band] = follow (envR[band], targetR);

    *outL = dbToGain (envL[band]) * inL;
    *outR = dbToGain (envR[band]) * inR;
}

void ReferenceEngine::DoProcess (double inL, double inR, double* outL, double* outR, double sampleRate,
                      double amount, double snap, double output, bool mono)
{
    // At amount 1 the input is driven by 20 dB and later cut by 16 dB, a net +4 dB; at amount 0
    // both gains are unity.
    const auto drive = dbToGain (20.0 * amount);
    const auto compensation = dbToGain (16.0 * amount);

    const auto xL = inL * drive;
    const auto xR = inR * drive;

    const auto lowL = filterStep (0, 0, xL);
    const auto lowR = filterStep (0, 1, xR);
    const auto highL = filterStep (1, 0, xL);
    const auto highR = filterStep (1, 1, xR);
    // The mid band is what the two filters leave, so the three bands add back to the driven input.
    const auto midL = xL - lowL - highL;
    const auto midR = xR - lowR - highR;

    // Snap 0 gives a 1.6 ms attack, ratio 30 and knee 6; snap 1 gives 19.6 ms, ratio 25 and knee
    // 1.
    const auto attackMs = 18.0 * snap + 1.6;
    const auto upperRatio = 30.0 - 5.0 * snap;
    const auto upperKnee = 6.0 - 5.0 * snap;

    double lowOutL, lowOutR, midOutL, midOutR, highOutL, highOutR;

    // The window takes in this frame before the release time is read from it.
    auto releaseMs = releaseFromPeakOverRms (0, lowL, lowR, sampleRate);
    comp (0, lowL, lowR, sampleRate, attackMs, &lowOutL, &lowOutR, releaseMs, -3.0, 30.0, 6.0, 1.0);

    releaseMs = releaseFromPeakOverRms (1, midL, midR, sampleRate);
    comp (1, midL, midR, sampleRate, attackMs, &midOutL, &midOutR, releaseMs, -3.0, upperRatio, upperKnee, 0.9);

    releaseMs = releaseFromPeakOverRms (2, highL, highR, sampleRate);
    comp (2, highL, highR, sampleRate, attackMs, &highOutL, &highOutR, releaseMs, -3.5, upperRatio, upperKnee, 0.7);

    // An output of 0 gives -6 dB, 0.5 gives unity and 1 gives +6 dB.
    const auto outGain = dbToGain (12.0 * output - 6.0);

    *outL = ((lowOutL + midOutL + highOutL) / compensation) * outGain;
    // In mono only the left output is written.
    if (! mono)
        *outR = outGain * ((lowOutR + midOutR + highOutR) / compensation);
}
} // namespace karvel::test
