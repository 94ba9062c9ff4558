/*
 * Unit tests for the CDSP band compressor, driven per frame through DoProcess, per band through
 * comp, or in 512-frame blocks through EngineBlockDriver. The groups check the static gain curve,
 * the time coefficients, the filter coefficients, the 400 ms level window behind the release time,
 * output gain, stereo link, aliasing, reset and prepare, and recovery from non-finite input. Many
 * tests read engine members directly, such as envL, envR, rmsPos, rmsBuf and y1, so renaming or
 * retyping those fields breaks these tests. Each test builds its own engine, so no state is shared
 * between tests.
 */
#include <gtest/gtest.h>

#include "engine/CDSP.h"
#include "support/EngineBlockDriver.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
// One stereo sample pair; a value-initialised vector of these is digital silence.
struct Frame
{
    double left = 0.0, right = 0.0;
};

// Runs an engine over frames the way block processing does, in blocks of 512.
std::vector<Frame> runEngine (CDSP& engine, const std::vector<Frame>& input, double rate, double amount, double snap,
                              double output)
{
    // The last block may be shorter: 2000 frames run as three blocks of 512 and one of 464.
    constexpr size_t blockSize = 512;
    // The driver is rebuilt on each call, but the engine keeps its state, so back-to-back calls on
    // one engine continue where the last call stopped.
    karvel::testing::EngineBlockDriver driver (engine, rate);
    std::vector<Frame> result (input.size());
    std::vector<double> left, right;
    for (size_t start = 0; start < input.size(); start += blockSize)
    {
        // Clamping to the input size keeps the final partial block from reading past the end.
        const auto end = std::min (start + blockSize, input.size());
        left.clear();
        right.clear();
        for (auto i = start; i < end; ++i)
        {
            left.push_back (input[i].left);
            right.push_back (input[i].right);
        }
        // The same amount, snap and output go to every block, so the parameters never change
        // during a run.
        driver.processBlock (left.data(), right.data(), (int) left.size(), { amount, snap, output });
        // The driver processes the block in place, so the processed samples are copied back from
        // the same buffers.
        for (auto i = start; i < end; ++i)
            result[i] = { left[i - start], right[i - start] };
    }
    return result;
}

// The right channel is the left scaled by 0.5, so every test input has a louder left and a quieter
// right channel.
std::vector<Frame> sine (double amplitude, double frequency, double rate, int frames)
{
    std::vector<Frame> signal ((size_t) frames);
    for (int i = 0; i < frames; ++i)
    {
        const auto value = amplitude * std::sin (2.0 * M_PI * frequency * i / rate);
        signal[(size_t) i] = { value, 0.5 * value };
    }
    return signal;
}

// A given seed always gives the same sequence, so two engines fed the same noise call must match
// bit for bit. Each frame draws its left value, then its right value.
std::vector<Frame> noise (double amplitude, int frames, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> uniform (-amplitude, amplitude);
    std::vector<Frame> signal ((size_t) frames);
    for (auto& frame : signal)
        frame = { uniform (random), uniform (random) };
    return signal;
}
} // namespace

// Checks the target reduction, which is the computer's output level minus the input level, in dB.
TEST (EngineStaticCurve, TargetReductionByLevel)
{
    struct Case
    {
        double threshold, ratio, knee, level, reduction;
    };
    // The expected values fit a knee running from threshold − knee to threshold + knee. For
    // example, at level −6 in the low band, (1/30 − 1)·(−6 + 3 + 6)²/(4·6) = −0.3625. Above the
    // knee, the output is threshold + (level − threshold)/ratio, so level 3 gives −2.8 − 3 = −5.8.
    const Case cases[] = {
        // Low band: threshold -3, ratio 30, knee 6.
        { -3.0, 30.0, 6.0, -9.0, 0.0 },
        { -3.0, 30.0, 6.0, -6.0, -0.3625 },
        { -3.0, 30.0, 6.0, -3.0, -1.45 },
        { -3.0, 30.0, 6.0, 0.0, -3.2625 },
        { -3.0, 30.0, 6.0, 3.0, -5.8 },
        { -3.0, 30.0, 6.0, 6.0, -8.7 },
        // High band at Snap 1: threshold -3.5, ratio 25, knee 1.
        { -3.5, 25.0, 1.0, -4.5, 0.0 },
        { -3.5, 25.0, 1.0, -3.0, -0.54 },
        { -3.5, 25.0, 1.0, 0.0, -3.36 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (CDSP::gainComputer (c.level, c.threshold, c.ratio, c.knee) - c.level, c.reduction, 1e-12)
            << "level " << c.level << " threshold " << c.threshold;
}

TEST (EngineTimeConstants, AttackCoefficientAt48k)
{
    // The times are 18·s + 1.6 ms for s of 0 and 0.6, giving 1.6 ms and the 12.4 ms also passed to
    // comp in EngineLink. Both values equal 100^(−1/(t·rate/1000)); at 1.6 ms and 48 kHz that is
    // 76.8 samples.
    EXPECT_DOUBLE_EQ (CDSP::timeCoefficient (18.0 * 0.0 + 1.6, 48000.0), 0.9417992349849259);
    EXPECT_DOUBLE_EQ (CDSP::timeCoefficient (18.0 * 0.6 + 1.6, 48000.0), 0.9922926738462678);
}

TEST (EngineFilters, CookbookCoefficientsAt48k)
{
    CDSP engine;
    engine.updateCoefficients (48000.0);

    struct Expected
    {
        int filter;
        double b0, b1, b2, a1, a2;
    };
    const Expected expected[] = {
        { 0, 0.0010285, 0.0020570, 0.0010285, -1.917343, 0.921457 },
        { 1, 0.710867, -1.421734, 0.710867, -1.319658, 0.523810 },
    };
    for (const auto& e : expected)
    {
        // The engine stores coefficients without dividing by a0, so each one is divided by a0
        // before the comparison.
        const auto a0 = engine.a0[e.filter];
        EXPECT_NEAR (engine.b0[e.filter] / a0, e.b0, 5e-7) << "filter " << e.filter;
        EXPECT_NEAR (engine.b1[e.filter] / a0, e.b1, 5e-7) << "filter " << e.filter;
        EXPECT_NEAR (engine.b2[e.filter] / a0, e.b2, 5e-7) << "filter " << e.filter;
        EXPECT_NEAR (engine.a1[e.filter] / a0, e.a1, 5e-7) << "filter " << e.filter;
        EXPECT_NEAR (engine.a2[e.filter] / a0, e.a2, 5e-7) << "filter " << e.filter;
    }
    EXPECT_EQ (engine.a0[2], 0.0); // unused entries stay zero
}

TEST (EngineLevelWindow, LengthIs400msAndWrapsAfterAFullWindow)
{
    // The window length is 0.4 · rate, for example 0.4 · 44100 = 17640.
    for (const auto& [rate, length] : { std::pair { 44100.0, 17640 }, { 48000.0, 19200 }, { 96000.0, 38400 } })
    {
        CDSP engine;
        engine.updateCoefficients (rate);
        double left = 0.0, right = 0.0;
        // After length − 1 frames, the write position sits on the last slot. The next frame then
        // wraps it to 0, which proves the buffer has exactly `length` entries.
        for (int i = 0; i < length - 1; ++i)
            engine.DoProcess (0.1, 0.1, &left, &right, rate, 0.5, 0.6, 0.5, false);
        EXPECT_EQ (engine.rmsPos[0], length - 1) << rate;
        EXPECT_EQ (CDSP::levelWindowLength (rate), length);
        engine.DoProcess (0.1, 0.1, &left, &right, rate, 0.5, 0.6, 0.5, false);
        EXPECT_EQ (engine.rmsPos[0], 0) << rate;
        // DoProcess records the rate the windows were built for, checked here on the high band.
        EXPECT_EQ (engine.rmsRate[2], rate);
    }
}

TEST (EngineLevelWindow, ReleaseFollowsPeakOverFullWindowMean)
{
    CDSP engine;
    const double rate = 10.0; // a window of four entries keeps the arithmetic visible
    ASSERT_EQ (CDSP::levelWindowLength (rate), 4);

    // The mean divides by the whole window from the first frame on.
    auto r = std::sqrt (0.25 / 4.0) + 0.00001;
    // With a peak of 0.5 and a square of 0.25 in a four-entry window, r = 0.25001 and q = 0.50001.
    // The release is then 44·(r/q) + 6 ≈ 28 ms, because the sum is divided by 4, not by the one
    // filled entry.
    auto q = 0.5 + 0.00001;
    EXPECT_DOUBLE_EQ (engine.releaseFromPeakOverRms (1, -0.5, 0.25, rate), 44.0 * (r / q) + 6.0);

    // Below the window's level the release is 50 ms.
    EXPECT_EQ (engine.releaseFromPeakOverRms (1, 0.0, 0.0, rate), 50.0);
    // Zero peak and zero square return exactly 50 ms while the earlier 0.25 is still inside the
    // window.
    EXPECT_EQ (engine.releaseFromPeakOverRms (1, 0.0, 0.0, rate), 50.0);
    EXPECT_EQ (engine.releaseFromPeakOverRms (1, 0.0, 0.0, rate), 50.0);

    // The fifth frame pushes the first peak out again.
    EXPECT_EQ (engine.rmsPos[1], 0);
    // After four calls the position has wrapped to 0, so this call overwrites the first entry.
    // rmsOut holds the 0.25 leaving the window and the sum drops back to 0.
    engine.releaseFromPeakOverRms (1, 0.0, 0.0, rate);
    EXPECT_EQ (engine.rmsOut[1], 0.25);
    EXPECT_EQ (engine.rmsSum[1], 0.0);

    // A huge peak over a quiet window approaches but never goes below 6 ms.
    const auto release = engine.releaseFromPeakOverRms (1, 1000.0, 0.0, rate);
    // Following 44·(r/q) + 6, a near-zero r/q keeps the release just above 6 ms.
    EXPECT_GE (release, 6.0);
    EXPECT_LT (release, 30.0);
}

TEST (EngineLevelWindow, NewSampleRateReplacesTheWindows)
{
    CDSP engine;
    double left = 0.0, right = 0.0;
    engine.updateCoefficients (48000.0);
    for (int i = 0; i < 100; ++i)
        engine.DoProcess (0.5, 0.5, &left, &right, 48000.0, 0.5, 0.6, 0.5, false);
    const auto envelopeBefore = engine.envL[0];

    // Changing the rate rebuilds all three windows, so each position reads 1 after a single frame.
    engine.updateCoefficients (44100.0);
    engine.DoProcess (0.5, 0.5, &left, &right, 44100.0, 0.5, 0.6, 0.5, false);
    for (int band = 0; band < 3; ++band)
    {
        EXPECT_EQ (engine.rmsRate[band], 44100.0);
        EXPECT_EQ (engine.rmsPos[band], 1);
    }
    EXPECT_LT (engine.envL[0], 0.0); // envelopes carry on across the change
    // envL values are negative dB, so this bound means at least half of the earlier reduction
    // survives the change of rate.
    EXPECT_LE (engine.envL[0], 0.5 * envelopeBefore);
}

TEST (EngineGain, BelowThresholdIsAPlainGain)
{
    struct Case
    {
        double amount, output, gainDb;
    };
    // The four cases fit a gain of 4·amount + 12·output − 6 dB. For example, (0.5, 0.5) gives 2 −
    // 6 + 6 = 2 dB.
    const Case cases[] = { { 0.0, 0.5, 0.0 }, { 0.5, 0.5, 2.0 }, { 1.0, 1.0, 10.0 }, { 0.25, 0.0, -5.0 } };
    const double rate = 48000.0;
    // The right channel is then at 0.005, lower still, so neither channel reaches a knee.
    const auto input = sine (0.01, 1000.0, rate, 4800); // -40 dBFS: every band stays under its knee

    for (const auto& c : cases)
    {
        CDSP engine;
        const auto result = runEngine (engine, input, rate, c.amount, 0.6, c.output);
        // The gain is converted from dB to linear, so 2 dB is about 1.259.
        const auto gain = std::pow (10.0, c.gainDb / 20.0);
        for (size_t i = 0; i < input.size(); ++i)
        {
            ASSERT_NEAR (result[i].left, input[i].left * gain, 1e-14) << "amount " << c.amount << " frame " << i;
            ASSERT_NEAR (result[i].right, input[i].right * gain, 1e-14) << "amount " << c.amount << " frame " << i;
        }
        // Zero envelopes confirm that no band applied any reduction, so the output is the plain
        // gain alone.
        for (int band = 0; band < 3; ++band)
            EXPECT_EQ (engine.envL[band], 0.0);
    }
}

TEST (EngineGain, SilenceGivesExactZeroAndQuietEnvelopes)
{
    CDSP engine;
    // Snap 0 and full amount and output check that the gain stages turn exact zeros into exact
    // zeros.
    const auto result = runEngine (engine, std::vector<Frame> (2000), 48000.0, 1.0, 0.0, 1.0);
    for (const auto& frame : result)
    {
        ASSERT_EQ (frame.left, 0.0);
        ASSERT_EQ (frame.right, 0.0);
    }
    for (int band = 0; band < 3; ++band)
    {
        EXPECT_EQ (engine.envL[band], 0.0);
        EXPECT_EQ (engine.envR[band], 0.0);
    }
}

TEST (EngineGain, LoudLowBandSettlesAtSixDecibelsOfReduction)
{
    CDSP engine;
    // One second of a constant 0.5, about −6 dBFS, on both channels at 48 kHz.
    runEngine (engine, std::vector<Frame> (48000, Frame { 0.5, 0.5 }), 48000.0, 1.0, 0.6, 0.5);
    // The low band's envelope settles exactly at −6 dB, and no band or channel goes deeper.
    EXPECT_EQ (engine.envL[0], -6.0);
    for (int band = 0; band < 3; ++band)
    {
        EXPECT_GE (engine.envL[band], -6.0);
        EXPECT_GE (engine.envR[band], -6.0);
    }
}

TEST (EngineLink, RightEnvelopeFollowsLeftByTheBandsLink)
{
    struct Case
    {
        int band;
        double threshold, ratio, knee, link;
    };
    const double snap = 0.6;
    // Bands 1 and 2 lower their ratio and knee by 5·snap, and the links are 1, 0.9 and 0.7.
    const Case cases[] = {
        { 0, -3.0, 30.0, 6.0, 1.0 },
        { 1, -3.0, 30.0 - 5.0 * snap, 6.0 - 5.0 * snap, 0.9 },
        { 2, -3.5, 30.0 - 5.0 * snap, 6.0 - 5.0 * snap, 0.7 },
    };
    for (const auto& c : cases)
    {
        // The right channel at -60 dB lies far below the knee: no reduction of its own.
        CDSP engine;
        double outL = 0.0, outR = 0.0;
        for (int i = 0; i < 200; ++i)
            engine.comp (c.band, 0.8, 0.001, 48000.0, 12.4, &outL, &outR, 50.0, c.threshold, c.ratio, c.knee, c.link);
        ASSERT_LT (engine.envL[c.band], -0.5);
        ASSERT_GT (engine.envL[c.band], -6.0);
        // The right envelope is the left one scaled by the link, because the right channel
        // produces no reduction of its own.
        EXPECT_NEAR (engine.envR[c.band], c.link * engine.envL[c.band], 1e-12) << "band " << c.band;
        EXPECT_DOUBLE_EQ (outL, 0.8 * std::pow (10.0, engine.envL[c.band] / 20.0));
        EXPECT_DOUBLE_EQ (outR, 0.001 * std::pow (10.0, engine.envR[c.band] / 20.0));
    }
}

TEST (EngineFrame, MonoLeavesTheRightResultUntouched)
{
    CDSP engine;
    engine.updateCoefficients (48000.0);
    double left = 0.0, right = 12345.0;
    for (int i = 0; i < 10; ++i)
        engine.DoProcess (0.3, 0.3, &left, &right, 48000.0, 0.5, 0.6, 0.5, true);
    EXPECT_EQ (right, 12345.0);
    EXPECT_NE (left, 0.0);
    EXPECT_NE (engine.y1[0][1], 0.0); // the right channel is still processed
}

TEST (EngineFrame, OutputsMayAliasInputs)
{
    CDSP aliased, separate;
    const auto input = noise (1.5, 1000, 7);
    aliased.updateCoefficients (44100.0);
    separate.updateCoefficients (44100.0);
    for (const auto& frame : input)
    {
        auto left = frame.left, right = frame.right;
        // The inputs are passed by value, so letting the outputs point at the same variables must
        // give bit-identical results.
        aliased.DoProcess (left, right, &left, &right, 44100.0, 0.7, 0.2, 0.4, false);
        double outL = 0.0, outR = 0.0;
        separate.DoProcess (frame.left, frame.right, &outL, &outR, 44100.0, 0.7, 0.2, 0.4, false);
        ASSERT_EQ (left, outL);
        ASSERT_EQ (right, outR);
    }
}

TEST (EngineLifecycle, ResetEqualsConstructionAndPreparedWindowsChangeNothing)
{
    const auto input = noise (2.0, 30000, 11);

    CDSP fresh;
    const auto expected = runEngine (fresh, input, 48000.0, 0.8, 0.3, 0.6);

    // The same Snap before and after the reset: only the rate tells what depends
    // on both that it must be worked out again.
    CDSP reused;
    runEngine (reused, noise (3.0, 5000, 3), 96000.0, 1.0, 0.3, 1.0);
    // reset returns the windows to null and zeroes the envelopes, window sums, filter history and
    // coefficients, matching a freshly built engine.
    reused.reset();
    for (int band = 0; band < 3; ++band)
    {
        EXPECT_EQ (reused.rmsBuf[band], nullptr);
        EXPECT_EQ (reused.envL[band], 0.0);
        EXPECT_EQ (reused.rmsSum[band], 0.0);
    }
    EXPECT_EQ (reused.x1[0][0], 0.0);
    EXPECT_EQ (reused.a0[0], 0.0);
    const auto afterReset = runEngine (reused, input, 48000.0, 0.8, 0.3, 0.6);

    CDSP prepared;
    // Allocating the windows up front means processing at the same rate reuses them.
    prepared.prepareLevelWindows (48000.0);
    const auto* window = prepared.rmsBuf[0];
    const auto afterPrepare = runEngine (prepared, input, 48000.0, 0.8, 0.3, 0.6);
    // The same pointer shows that DoProcess kept the prepared window instead of replacing it.
    EXPECT_EQ (prepared.rmsBuf[0], window); // no window was allocated while processing

    for (size_t i = 0; i < input.size(); ++i)
    {
        ASSERT_EQ (afterReset[i].left, expected[i].left) << i;
        ASSERT_EQ (afterReset[i].right, expected[i].right) << i;
        ASSERT_EQ (afterPrepare[i].left, expected[i].left) << i;
        ASSERT_EQ (afterPrepare[i].right, expected[i].right) << i;
    }
}

TEST (EngineNonFinite, BadSamplePassesThroughAndTheChannelPlaysOn)
{
    // The bad sample reaches the filters as 0: the run equals one where the
    // host had sent 0 there, except that the bad sample itself comes out as it went in.
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity() };
    const auto input = noise (1.5, 4000, 21);
    for (const auto value : bad)
    {
        // Frame 1000's left sample is replaced with a bad value in one copy and with 0 in the
        // other.
        auto poisoned = input;
        auto zeroed = input;
        poisoned[1000].left = value;
        zeroed[1000].left = 0.0;

        CDSP engine, reference;
        const auto result = runEngine (engine, poisoned, 48000.0, 0.7, 0.4, 0.5);
        const auto expected = runEngine (reference, zeroed, 48000.0, 0.7, 0.4, 0.5);
        for (size_t i = 0; i < input.size(); ++i)
        {
            // At the bad frame, the left output echoes the input, NaN included, while the right
            // output matches the zeroed run.
            if (i == 1000)
            {
                EXPECT_TRUE (std::isnan (value) ? std::isnan (result[i].left) : result[i].left == value);
                EXPECT_EQ (result[i].right, expected[i].right);
                continue;
            }
            ASSERT_EQ (result[i].left, expected[i].left) << value << " frame " << i;
            ASSERT_EQ (result[i].right, expected[i].right) << value << " frame " << i;
        }
    }
}

TEST (EngineNonFinite, OverflowRecoversAtTheNextBlock)
{
    // Finite but enormous input overflows the filters; the state goes non-finite
    // and the next block starts again from silence.
    const double rate = 48000.0;
    CDSP engine;
    engine.prepareLevelWindows (rate);
    engine.updateCoefficients (rate);
    double left = 0.0, right = 0.0;
    // Alternating ±1e308 at full amount drives the low band filter or envelope past finite range
    // within 64 frames.
    for (int i = 0; i < 64; ++i)
        engine.DoProcess (i % 2 == 0 ? 1e308 : -1e308, 0.5, &left, &right, rate, 1.0, 0.6, 0.5, false);
    ASSERT_FALSE (std::isfinite (engine.y1[0][0]) && std::isfinite (engine.envL[0]));

    // Coefficients are set again before recoverFromNonFiniteState, and from then on the engine
    // must match a fresh one frame for frame.
    engine.updateCoefficients (rate);
    engine.recoverFromNonFiniteState();

    CDSP fresh;
    fresh.prepareLevelWindows (rate);
    fresh.updateCoefficients (rate);
    for (const auto& frame : noise (1.0, 2000, 5))
    {
        double expectedL = 0.0, expectedR = 0.0;
        engine.DoProcess (frame.left, frame.right, &left, &right, rate, 1.0, 0.6, 0.5, false);
        fresh.DoProcess (frame.left, frame.right, &expectedL, &expectedR, rate, 1.0, 0.6, 0.5, false);
        ASSERT_TRUE (std::isfinite (left) && std::isfinite (right));
        ASSERT_EQ (left, expectedL);
        ASSERT_EQ (right, expectedR);
    }

    // Finite state is left exactly as it is.
    const auto envelope = engine.envL[1];
    const auto history = engine.y1[1][0];
    engine.recoverFromNonFiniteState();
    EXPECT_EQ (engine.envL[1], envelope);
    EXPECT_EQ (engine.y1[1][0], history);
}

TEST (EngineNonFinite, TinyAndVeryLoudInputStayFinite)
{
    struct Case
    {
        const char* name;
        double amplitude;
    };
    // The cases cover the subnormal range, +60 dBFS and +120 dBFS, all fed at full amount and
    // output with snap 0.
    const Case cases[] = { { "denormal range", 1e-310 }, { "+60 dBFS", 1000.0 }, { "+120 dBFS", 1e6 } };
    for (const auto& c : cases)
    {
        // Straight into the engine: block processing would hand the tiniest samples over as 0.
        CDSP engine;
        engine.updateCoefficients (44100.0);
        for (const auto& frame : noise (c.amplitude, 20000, 8))
        {
            double left = 0.0, right = 0.0;
            engine.DoProcess (frame.left, frame.right, &left, &right, 44100.0, 1.0, 0.0, 1.0, false);
            ASSERT_TRUE (std::isfinite (left) && std::isfinite (right)) << c.name;
            // The output may exceed the input by at most a factor of 20, with the input counted as
            // at least 1 for very quiet signals, so tiny inputs are held to an absolute bound of
            // 20.
            ASSERT_LE (std::abs (left), std::max (c.amplitude, 1.0) * 20.0) << c.name;
        }
        for (int band = 0; band < 3; ++band)
            EXPECT_GE (engine.envL[band], -6.0) << c.name;
    }
}
