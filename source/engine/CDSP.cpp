/*
 * A stereo three-band compressor with two ways to run it that share one state. DoProcess takes one
 * frame: it drives the input, splits it with a 500 Hz low-pass and a 4 kHz high-pass biquad, and
 * keeps the rest as the mid band. Each band goes through a soft-knee compressor whose release
 * follows that band's peak-over-RMS ratio, and the bands are then summed and scaled. processBlock
 * copies the filter histories, envelopes and level windows into lane structures, runs the engine
 * passes over pipelined runs, then copies them back, so the two paths can be mixed from block to
 * block. After construction or reset(), updateCoefficients must run before any processing: reset()
 * zeroes a0, and filterStep divides by it.
 */
#include "engine/CDSP.h"
#include "engine/CorrectlyRoundedTrig.h"
#include "engine/VectorMaths.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// dbToGain uses exp(dB / 20 · ln 10), which is 10^(dB / 20).
constexpr double ln10 = 2.302585092994046;
constexpr double lnOnePercent = -4.605170185988091; // the envelope covers 99 % of a step in its time
// Magnitudes below this count as silence: levelDb reports −160 dB for them, and filterStep stores
// a zero in its feedback history.
constexpr double flushBelow = 1e-8;
// The envelope is clamped here, so no band ever reduces its gain by more than 6 dB.
constexpr double envelopeFloorDb = -6.0;
constexpr double levelOffset = 0.00001; // keeps the peak-over-RMS ratio finite in silence

// −6 dB gives about 0.501 and +20 dB gives 10.
double dbToGain (double db)
{
    return std::exp (db / 20.0 * ln10);
}

double levelDb (double sample)
{
    const auto magnitude = std::abs (sample);
    return magnitude < flushBelow ? -160.0 : 20.0 * std::log10 (magnitude);
}

// The block path's settings use the engine's own exp (decibelsToGain,
// coefficientForTime), so that they do not depend on which variant of the C
// library's exp this processor gets.

template <typename Array>
void clear (Array& array)
{
    // All-zero bytes are +0.0 for these double and integer arrays.
    std::memset (&array, 0, sizeof (array));
}

// Bitwise, so that −0 and +0 or two NaNs count as different arguments.
bool sameValue (double a, double b)
{
    return karvel::vector_maths::bitsOf (a) == karvel::vector_maths::bitsOf (b);
}
} // namespace

// Starts on the fastest pass set; useEnginePath can switch to another.
CDSP::CDSP() : passes (&karvel::engine::fastestEnginePasses()) {}

CDSP::~CDSP()
{
    releaseLevelWindows();
}

void CDSP::releaseLevelWindows()
{
    // The windows are owned raw arrays; each is nulled after deletion so that prepareLevelWindows
    // or releaseFromPeakOverRms allocates it again.
    for (auto& window : rmsBuf)
    {
        delete[] window;
        window = nullptr;
    }
}

void CDSP::reset()
{
    // Clearing rmsRate and releasing the windows forces new windows on the next block, and
    // clearing haveCoefficients forces updateCoefficients to recompute.
    releaseLevelWindows();
    clear (envL);
    clear (envR);
    clear (w0);
    clear (alpha);
    clear (a0);
    clear (a1);
    clear (a2);
    clear (b0);
    clear (b1);
    clear (b2);
    clear (x1);
    clear (x2);
    clear (y1);
    clear (y2);
    clear (rmsPos);
    clear (rmsRate);
    clear (rmsOut);
    clear (rmsSum);
    haveCoefficients = false;
    laneCoefficientsStale = true;
}

double CDSP::timeCoefficient (double timeMs, double sampleRate)
{
    // Gives the per-sample factor that leaves 1 % of a step after timeMs. At 10 ms and 48 kHz that
    // is 480 samples, and the factor is exp(−4.605 / 480) ≈ 0.99045.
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
    // The trailing () zero-fills the array, so a rate change starts the window empty with a zero
    // sum.
    rmsBuf[band] = new double[(size_t) levelWindowLength (sampleRate)]();
    rmsPos[band] = 0;
    rmsSum[band] = 0.0;
}

void CDSP::prepareLevelWindows (double sampleRate)
{
    // A window is kept only while its rate matches; otherwise its contents are discarded.
    for (int band = 0; band < 3; ++band)
        if (rmsRate[band] != sampleRate || rmsBuf[band] == nullptr)
            resizeLevelWindow (band, sampleRate);
}

void CDSP::updateCoefficients (double sampleRate)
{
    // Hosts call this for every block; the coefficients depend on the rate alone.
    if (haveCoefficients && sameValue (sampleRate, coefficientRate))
        return;
    // Marks the lanes stale so that processBlock copies the new coefficients before its next run.
    haveCoefficients = true;
    coefficientRate = sampleRate;
    laneCoefficientsStale = true;

    // At 48 kHz, w0[0] ≈ 0.06545 rad per sample.
    w0[0] = 3141.592653589793 / sampleRate;  // 2π · 500 Hz
    w0[1] = 25132.741228718343 / sampleRate; // 2π · 4000 Hz

    // Correctly rounded, so the coefficients do not depend on the C library's
    // variant; at the rates hosts use they are the bits its sin and cos gave.
    for (int filter = 0; filter < 2; ++filter)
    {
        const auto trig = karvel::engine::correctlyRoundedSinCos (w0[filter]);
        const auto cosW0 = trig.cos;
        // alpha = sin(w0) / (2Q). Filter 0 gets low-pass numerators and filter 1 high-pass ones,
        // both sharing this denominator.
        alpha[filter] = trig.sin / 1.6; // Q = 0.8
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

double CDSP::filterStep (int filter, int channel, double x)
{
    // Direct form I, normalised by a0 on every sample; each filter keeps separate histories per
    // channel.
    auto y = (b0[filter] * x + b1[filter] * x1[filter][channel] + b2[filter] * x2[filter][channel]
              - a1[filter] * y1[filter][channel] - a2[filter] * y2[filter][channel])
             / a0[filter];

    if (std::abs (y) < flushBelow)
        y = 0.0;

    // The histories shift only after y is computed, because y uses the previous values.
    x2[filter][channel] = x1[filter][channel];
    x1[filter][channel] = x;
    y2[filter][channel] = y1[filter][channel];
    y1[filter][channel] = y;
    return y;
}

double CDSP::releaseFromPeakOverRms (int band, double sampleL, double sampleR, double sampleRate)
{
    // A rate that differs from the window's rate replaces the window, discarding its 400 ms of
    // history.
    if (rmsRate[band] != sampleRate || rmsBuf[band] == nullptr)
        resizeLevelWindow (band, sampleRate);

    const auto length = levelWindowLength (sampleRate);
    const auto peak = std::max (std::abs (sampleL), std::abs (sampleR));

    // The window holds 400 ms of squared peaks; the running sum keeps the mean O(1).
    rmsOut[band] = rmsBuf[band][rmsPos[band]];
    // The clamp keeps rounding drift in the running sum from going negative before the square
    // root.
    rmsSum[band] = std::max (0.0, rmsSum[band] - rmsOut[band]) + peak * peak;
    rmsBuf[band][rmsPos[band]] = peak * peak;
    if (++rmsPos[band] >= length)
        rmsPos[band] = 0;

    const auto r = std::sqrt (rmsSum[band] / length) + levelOffset;
    const auto q = peak + levelOffset;
    // The release is 50 ms when the peak is below the RMS, and falls toward 6 ms as the peak rises
    // above it. A peak four times the RMS gives 44 · 0.25 + 6 = 17 ms, offsets aside.
    return q < r ? 50.0 : 44.0 * (r / q) + 6.0;
}

// Works in dB: unchanged up to threshold − knee, a slope of 1/ratio above threshold + knee, and
// quadratic between them. With −3 dB, ratio 30 and a 6 dB knee, an input of 9 dB gives 12/30 − 3 =
// −2.6 dB. A zero knee never reaches the quadratic branch, so there is no division by zero.
double CDSP::gainComputer (double x, double threshold, double ratio, double knee)
{
    if (x <= threshold - knee)
        return x;
    if (x > threshold + knee)
        return (x - threshold) / ratio + threshold;
    const auto d = x - threshold + knee;
    return x + (1.0 / ratio - 1.0) * d * d / (4.0 * knee);
}

void CDSP::comp (int band, double inL, double inR, double sampleRate, double attackMs, double* outL, double* outR,
                 double releaseMs, double thresholdDb, double ratio, double kneeDb, double link)
{
    const auto att = timeCoefficient (attackMs, sampleRate);
    const auto rel = timeCoefficient (releaseMs, sampleRate);

    const auto levelL = levelDb (inL);
    const auto levelR = levelDb (inR);
    // For a ratio of 1 or more, this gain change in dB is zero or negative.
    const auto grL = gainComputer (levelL, thresholdDb, ratio, kneeDb) - levelL;
    const auto grR = gainComputer (levelR, thresholdDb, ratio, kneeDb) - levelR;

    // Link 1 gives both channels the deeper reduction; link 0 leaves them independent. With grL
    // −4, grR −1 and link 0.9, targetR = −0.1 − 3.6 = −3.7.
    const auto deeper = std::min (grL, grR);
    const auto targetL = grL * (1.0 - link) + deeper * link;
    const auto targetR = grR * (1.0 - link) + deeper * link;

    const auto follow = [&] (double previous, double target) {
        // A deeper target moves with the attack coefficient and a shallower one with the release;
        // a coefficient nearer 1 moves more slowly.
        const auto coef = target < previous ? att : rel;
        const auto next = coef * (previous - target) + target;
        return next < envelopeFloorDb ? envelopeFloorDb : next;
    };

    envL[band] = follow (envL[band], targetL);
    envR[band] = follow (envR[band], targetR);

    *outL = dbToGain (envL[band]) * inL;
    *outR = dbToGain (envR[band]) * inR;
}

void CDSP::DoProcess (double inL, double inR, double* outL, double* outR, double sampleRate, double amount, double snap,
                      double output, bool mono)
{
    // Amount 1 drives by +20 dB and compensates by 16 dB after the sum, a net +4 dB before the
    // output gain.
    const auto drive = dbToGain (20.0 * amount);
    const auto compensation = dbToGain (16.0 * amount);

    const bool finiteL = std::isfinite (inL);
    const bool finiteR = std::isfinite (inR);
    // A non-finite sample feeds a zero to the filters so their state stays finite; the raw sample
    // is still passed to the output below.
    const auto xL = (finiteL ? inL : 0.0) * drive;
    const auto xR = (finiteR ? inR : 0.0) * drive;

    const auto lowL = filterStep (0, 0, xL);
    const auto lowR = filterStep (0, 1, xR);
    const auto highL = filterStep (1, 0, xL);
    const auto highR = filterStep (1, 1, xR);
    // The mid band is the remainder, so the three bands add back to the driven signal.
    const auto midL = xL - lowL - highL;
    const auto midR = xR - lowR - highR;

    // Snap 0 gives 1.6 ms attack, ratio 30 and a 6 dB knee; snap 1 gives 19.6 ms, 25 and 1 dB. The
    // low band keeps ratio 30 and a 6 dB knee.
    const auto attackMs = 18.0 * snap + 1.6;
    const auto upperRatio = 30.0 - 5.0 * snap;
    const auto upperKnee = 6.0 - 5.0 * snap;

    double lowOutL, lowOutR, midOutL, midOutR, highOutL, highOutR;
    // Each band's release is computed first, which also advances that band's level window by one
    // sample.
    comp (0, lowL, lowR, sampleRate, attackMs, &lowOutL, &lowOutR, releaseFromPeakOverRms (0, lowL, lowR, sampleRate),
          -3.0, 30.0, 6.0, 1.0);
    comp (1, midL, midR, sampleRate, attackMs, &midOutL, &midOutR, releaseFromPeakOverRms (1, midL, midR, sampleRate),
          -3.0, upperRatio, upperKnee, 0.9);
    comp (2, highL, highR, sampleRate, attackMs, &highOutL, &highOutR,
          releaseFromPeakOverRms (2, highL, highR, sampleRate), -3.5, upperRatio, upperKnee, 0.7);

    // Output 0 gives −6 dB, 0.5 gives 0 dB and 1 gives +6 dB.
    const auto outGain = dbToGain (12.0 * output - 6.0);
    *outL = finiteL ? ((lowOutL + midOutL + highOutL) / compensation) * outGain : inL;
    // In mono only the left output is written; *outR is left as it was.
    if (! mono)
        *outR = finiteR ? outGain * ((lowOutR + midOutR + highOutR) / compensation) : inR;
}

bool CDSP::useEnginePath (karvel::engine::EnginePath path)
{
    const auto* chosen = karvel::engine::enginePasses (path);
    // When that path is unavailable, the current passes stay in use.
    if (chosen == nullptr)
        return false;
    passes = chosen;
    return true;
}

void CDSP::refreshFrameSettings (double sampleRate, double amount, double snap, double output)
{
    auto& f = frameSettings;
    const bool newAmount = ! sameValue (amount, amountKey);
    if (newAmount)
    {
        amountKey = amount;
        f.drive = karvel::engine::decibelsToGain (20.0 * amount);
        compensation = karvel::engine::decibelsToGain (16.0 * amount);
    }

    const bool newOutput = ! sameValue (output, outputKey);
    if (newOutput)
    {
        outputKey = output;
        outGain = karvel::engine::decibelsToGain (12.0 * output - 6.0);
    }

    // One factor after the band sum: a multiplication per sample instead of a division.
    if (newAmount || newOutput)
    {
        // For example, amount 0.5 and output 0.5 give 0 dB − 8 dB, a factor of about 0.398.
        f.gainAfterSum = outGain / compensation;
        ++gainGeneration;
    }

    // The attack coefficient depends on the rate as well, so a rate change also recomputes this
    // group.
    if (! sameValue (snap, snapKey) || ! sameValue (sampleRate, snapRateKey))
    {
        snapKey = snap;
        snapRateKey = sampleRate;
        f.attackCoef = karvel::engine::coefficientForTime (18.0 * snap + 1.6, sampleRate);
        for (int band = 0; band < 3; ++band)
            f.bands[band] = karvel::engine::bandCurveForSnap (band, snap);
        ++snapGeneration;
    }
}

void CDSP::fillGainSettings (int frames)
{
    auto& run = runBuffers[fillingBuffer];
    std::fill_n (run.drive, frames, frameSettings.drive);
    std::fill_n (run.gainAfterSum, frames, frameSettings.gainAfterSum);
}

void CDSP::fillSnapSettings (int frames)
{
    auto& run = runBuffers[fillingBuffer];
    const auto& f = frameSettings;
    std::fill_n (run.attackCoef, frames, f.attackCoef);
    for (int b = 0; b < 3; ++b)
    {
        const auto& band = f.bands[b];
        std::fill_n (run.threshold[b], frames, band.threshold);
        std::fill_n (run.knee[b], frames, band.knee);
        std::fill_n (run.kneeStart[b], frames, band.kneeStart);
        std::fill_n (run.kneeEnd[b], frames, band.kneeEnd);
        std::fill_n (run.slope[b], frames, band.slope);
        std::fill_n (run.inverseKneeWidth[b], frames, band.inverseKneeWidth);
    }
}

void CDSP::fillWholeRun (FilledSettings& filled, uint64_t generation, int frames, void (CDSP::*fill) (int))
{
    // The run buffer still holds these values from an earlier fill of the same generation and at
    // least as many frames, so it is not filled again.
    if (filled.generation == generation && frames <= filled.frames)
        return;
    (this->*fill) (frames);
    filled = { generation, frames };
}

void CDSP::settleRunSettings (const double* amount, const double* snap, const double* output, double sampleRate,
                              int frames)
{
    auto& run = runBuffers[fillingBuffer];
    auto& gainsFilled = gainsFilledIn[fillingBuffer];
    auto& snapFilled = snapFilledIn[fillingBuffer];

    // A group whose values change within the run: every frame's settings from
    // its own values, as DoProcess works them out.
    const auto differ = passes->settingsDiffer (amount, snap, output, frames);
    // Per-frame settings are written only for the groups that vary within the run.
    if (differ.gains || differ.snap)
        passes->frameSettings (amount, snap, output, sampleRate, run, frames, differ.gains, differ.snap);
    run.curvesHoldStill = ! differ.snap;

    // A group that holds still: the settings cached for its values, over the whole run.
    refreshFrameSettings (sampleRate, amount[0], snap[0], output[0]);
    // Clearing the marker makes the next steady run refill, because per-frame values have just
    // overwritten this buffer.
    if (differ.gains)
        gainsFilled = {};
    else
        fillWholeRun (gainsFilled, gainGeneration, frames, &CDSP::fillGainSettings);
    if (differ.snap)
        snapFilled = {};
    else
        fillWholeRun (snapFilled, snapGeneration, frames, &CDSP::fillSnapSettings);
}

void CDSP::processBlock (const double* inL, const double* inR, double* outL, double* outR, int frames,
                         double sampleRate, const double* amount, const double* snap, const double* output, bool mono)
{
    if (frames <= 0)
        return;

    // The block's one sample rate: windows for another rate are replaced first.
    prepareLevelWindows (sampleRate);

    // The coefficients change only with the sample rate.
    if (laneCoefficientsStale)
    {
        // Lanes 0 and 1 are filter 0 for left and right; lanes 2 and 3 are filter 1.
        for (int lane = 0; lane < 4; ++lane)
        {
            const int filter = lane / 2;
            filterLanes.b0[lane] = b0[filter];
            filterLanes.b1[lane] = b1[filter];
            filterLanes.b2[lane] = b2[filter];
            filterLanes.a1[lane] = a1[filter];
            filterLanes.a2[lane] = a2[filter];
            filterLanes.a0[lane] = a0[filter];
        }
        laneCoefficientsStale = false;
    }
    // The histories move into the lanes for each block and back out afterwards, so DoProcess
    // continues from where the block left off.
    for (int lane = 0; lane < 4; ++lane)
    {
        const int filter = lane / 2, channel = lane % 2;
        filterLanes.x1[lane] = x1[filter][channel];
        filterLanes.x2[lane] = x2[filter][channel];
        filterLanes.y1[lane] = y1[filter][channel];
        filterLanes.y2[lane] = y2[filter][channel];
    }
    for (int band = 0; band < 3; ++band)
    {
        // The window's length comes from this block's rate, which matches the windows
        // prepareLevelWindows has just set up.
        levelWindows[band] = { rmsBuf[band], levelWindowLength (sampleRate), rmsPos[band], rmsSum[band], rmsOut[band] };
        // The low band's two envelopes are always equal; the left one stands for both.
        envelopeLanes[karvel::engine::envelopeLane (band, 1)] = envR[band];
        // The left envelope is written after the right one, so where both map to one lane the left
        // value is kept.
        envelopeLanes[karvel::engine::envelopeLane (band, 0)] = envL[band];
    }

    blockSettings.sampleRate = sampleRate;
    blockSettings.envelopeQuietDb = envelopeQuietDb;
    // The links do not depend on the parameters; any frame's settings hold them.
    refreshFrameSettings (sampleRate, amount[0], snap[0], output[0]);
    for (int band = 0; band < 3; ++band)
    {
        blockSettings.link[band] = frameSettings.bands[band].link;
        blockSettings.unlinked[band] = frameSettings.bands[band].unlinked;
    }

    processRuns (inL, inR, outL, outR, frames, sampleRate, amount, snap, output, mono);

    for (int lane = 0; lane < 4; ++lane)
    {
        const int filter = lane / 2, channel = lane % 2;
        x1[filter][channel] = filterLanes.x1[lane];
        x2[filter][channel] = filterLanes.x2[lane];
        y1[filter][channel] = filterLanes.y1[lane];
        y2[filter][channel] = filterLanes.y2[lane];
    }
    for (int band = 0; band < 3; ++band)
    {
        rmsPos[band] = levelWindows[band].position;
        rmsSum[band] = levelWindows[band].sum;
        rmsOut[band] = levelWindows[band].leaving;
        envL[band] = envelopeLanes[karvel::engine::envelopeLane (band, 0)];
        envR[band] = envelopeLanes[karvel::engine::envelopeLane (band, 1)];
    }
}

int CDSP::runLength (int frames)
{
    // At least two runs where the block has 16 frames or more, so that the
    // envelopes of one run can step beside the filters of the next; whole
    // vectors of eight frames where it can.
    if (frames < 16)
        return frames;
    // 100 frames give (50 + 7) / 8 · 8 = 56, so runs of 56 and 44; 16 frames give two runs of 8;
    // 20 frames give runs of 16 and 4.
    return std::min (karvel::engine::runCapacity, (frames / 2 + 7) / 8 * 8);
}

void CDSP::processRuns (const double* inL, const double* inR, double* outL, double* outR, int frames, double sampleRate,
                        const double* amount, const double* snap, const double* output, bool mono)
{
    const int length = runLength (frames);
    int previousStart = 0, previousCount = 0;
    for (int start = 0; start < frames; start += length)
    {
        const int count = std::min (frames - start, length);
        // Switches between the two run buffers, so the previous run's results stay readable while
        // this run fills the other buffer.
        fillingBuffer ^= 1;
        auto& run = runBuffers[fillingBuffer];
        auto& previous = runBuffers[fillingBuffer ^ 1];

        // Each frame's settings, worked out again only where Amount, Snap or Output changes.
        settleRunSettings (amount + start, snap + start, output + start, sampleRate, count);
        run.input[0] = inL + start;
        run.input[1] = inR + start;

        // Filters and windows; the run before goes through its envelopes
        // alongside, then its gains and sum.
        if (start == 0)
            passes->filtersAndWindows (filterLanes, levelWindows, run, count);
        else
        {
            passes->filtersBesideEnvelopes (filterLanes, levelWindows, run, count, envelopeLanes, blockSettings,
                                            previous, previousCount);
            passes->gainsAndSum (previous, previousCount, outL + previousStart, outR + previousStart, mono);
        }
        passes->levelsAndCurve (blockSettings, run, count);
        passes->release (blockSettings, levelWindows, run, count);
        previousStart = start;
        previousCount = count;
    }

    // The last run's envelopes and gains are still pending when the loop ends, so they are
    // finished here.
    auto& last = runBuffers[fillingBuffer];
    passes->envelopes (envelopeLanes, blockSettings, last, previousCount);
    passes->gainsAndSum (last, previousCount, outL + previousStart, outR + previousStart, mono);
}

void CDSP::recoverFromNonFiniteState()
{
    // All filter histories, envelopes and window sums are checked; when every one is finite,
    // nothing changes.
    bool finite = true;
    for (int filter = 0; filter < 2; ++filter)
        for (int channel = 0; channel < 2; ++channel)
            finite = finite && std::isfinite (x1[filter][channel]) && std::isfinite (x2[filter][channel])
                     && std::isfinite (y1[filter][channel]) && std::isfinite (y2[filter][channel]);
    for (int band = 0; band < 3; ++band)
        finite = finite && std::isfinite (envL[band]) && std::isfinite (envR[band]) && std::isfinite (rmsSum[band])
                 && std::isfinite (rmsOut[band]);
    if (finite)
        return;

    // Only the running state is cleared; the coefficients, cached settings and window allocations
    // stay.
    clear (envL);
    clear (envR);
    clear (x1);
    clear (x2);
    clear (y1);
    clear (y2);
    clear (rmsPos);
    clear (rmsOut);
    clear (rmsSum);
    for (int band = 0; band < 3; ++band)
        if (rmsBuf[band] != nullptr)
            std::fill_n (rmsBuf[band], levelWindowLength (rmsRate[band]), 0.0);
}
