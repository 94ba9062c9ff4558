#include <gtest/gtest.h>

#include "engine/CDSP.h"
#include "support/BlockLengths.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

// The block path carries the audio; DoProcess is the maths written out step by
// step with the C library's exp and log10. The two may differ only by rounding:
// the engine's own exp and dB, and the knee's reduction worked out directly
// rather than as curve minus level. That must stay below the bound, and the
// float samples a host receives within one step. Every instruction set's build
// of the block path gives the same bits, and so does every way of cutting the
// stream into blocks: the settings that runs keep from block to block must not
// depend on how long the blocks were.

namespace
{
using karvel::engine::allEnginePaths;
using karvel::engine::EnginePath;
using karvel::testing::BlockPattern;
using karvel::testing::blockPatterns;
using karvel::testing::forEachBlock;

constexpr double relativeBound = 1e-12;

/** How Amount, Snap and Output move over the stream. */
enum class Movement
{
    still,
    automated,  // slow sweeps in steps of 0.001, as a host's automation writes them; the rate changes once
    everyFrame, // all three change at every frame
    bursts,     // still, then every frame, every few frames and once, each back to the same values
};

struct EquivalenceCase
{
    const char* name;
    double rate;
    double amount, snap, output;
    double level; // peak level of the material
    Movement movement;
    bool mono;
    bool inPlace;    // the block path writes over its input
    bool badSamples; // NaN and infinities now and then
};

void PrintTo (const EquivalenceCase& c, std::ostream* stream)
{
    *stream << c.name;
}

const EquivalenceCase cases[] = {
    { "Defaults44k", 44100.0, 0.5, 0.6, 0.5, 1.0, Movement::still, false, false, false },
    { "FullDriveSoftSnap48k", 48000.0, 1.0, 0.0, 0.8, 1.5, Movement::still, false, true, false },
    { "LightDriveHardSnap96k", 96000.0, 0.2, 1.0, 0.3, 0.7, Movement::still, false, false, false },
    { "AutomatedAcrossRates", 48000.0, 0.0, 0.0, 0.0, 1.2, Movement::automated, false, false, false },
    { "AutomationEveryFrame", 48000.0, 0.6, 0.3, 0.5, 1.0, Movement::everyFrame, false, true, false },
    { "AutomationInBursts", 48000.0, 0.5, 0.6, 0.5, 1.0, Movement::bursts, false, false, false },
    { "Mono44k", 44100.0, 0.7, 0.4, 0.5, 1.0, Movement::still, true, false, false },
    { "QuietMaterial48k", 48000.0, 0.5, 0.6, 0.5, 0.05, Movement::still, false, false, false },
    { "BadSamples48k", 48000.0, 0.8, 0.5, 0.6, 1.0, Movement::still, false, true, true },
    // Below 768 Hz the release coefficients leave the small exp's range; at
    // 220 Hz both crossover filters, folded past Nyquist, still settle.
    { "BelowTheSmallExpRange220", 220.0, 0.5, 0.6, 0.5, 1.0, Movement::still, false, false, false },
};

struct Frame
{
    double left = 0.0, right = 0.0;
};

// Seeded music-like material: kick, bass, a chord and noise hats, with a bar of
// exact silence and a quiet bar every few seconds so envelopes release fully.
std::vector<Frame> material (double rate, int frames, double level, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> noise (0.0, 1.0);
    std::vector<Frame> signal ((size_t) frames);
    double previousNoise = 0.0;
    for (int i = 0; i < frames; ++i)
    {
        const auto t = i / rate;
        const auto section = std::fmod (t, 3.0);
        const auto sectionGain = section < 0.5 ? 0.0 : section < 1.0 ? 0.01 : 1.0;
        const auto beat = std::fmod (t, 0.5);
        const auto kick = std::exp (-beat * 10.0) * std::sin (2.0 * M_PI * 55.0 * t * (1.0 + std::exp (-beat * 30.0)));
        const auto bass = 0.5 * std::sin (2.0 * M_PI * 110.0 * t) + 0.2 * std::sin (2.0 * M_PI * 220.0 * t);
        const auto chord = 0.3
                           * (std::sin (2.0 * M_PI * 440.0 * t) + std::sin (2.0 * M_PI * 554.37 * t)
                              + std::sin (2.0 * M_PI * 659.25 * t));
        const auto white = noise (random);
        const auto hat = std::exp (-std::fmod (t, 0.125) * 60.0) * (white - previousNoise);
        previousNoise = white;
        const auto left = 0.35 * (kick + bass + chord + 0.6 * hat);
        const auto right = 0.35 * (0.9 * kick + bass - 0.8 * chord + 0.5 * hat + 0.1 * noise (random));
        signal[(size_t) i] = { level * sectionGain * left, level * sectionGain * right };
    }
    return signal;
}

/** What one frame is processed with. */
struct FrameSettings
{
    double rate, amount, snap, output;
};

struct Material
{
    std::vector<Frame> input;
    std::vector<FrameSettings> settings;
    std::vector<size_t> rateChanges; // frames where the rate changes: a host starts a block there
};

Material makeMaterial (const EquivalenceCase& c)
{
    Material m;
    const int frames = (int) (c.rate * 12.0);
    m.input = material (c.rate, frames, c.level, 7);
    if (c.badSamples)
    {
        const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity() };
        for (int i = 4321, k = 0; i < frames; i += 4801, ++k)
            (k % 2 == 0 ? m.input[(size_t) i].left : m.input[(size_t) i].right) = bad[k % 3];
    }

    const int rateChange = (int) (c.rate * 7.5);
    if (c.movement == Movement::automated)
        m.rateChanges.push_back ((size_t) rateChange);
    for (int i = 0; i < frames; ++i)
    {
        FrameSettings s { c.rate, c.amount, c.snap, c.output };
        if (c.movement == Movement::automated)
        {
            // Slow sweeps in steps of 0.001. The rate changes 7.5 s in, in a loud
            // stretch, with Snap standing still from 0.1 s before: only the rate
            // can tell a value kept for it to refresh.
            s.rate = i < rateChange ? 48000.0 : 44100.0;
            s.amount = std::round (500.0 + 500.0 * std::sin (i * 1e-4)) / 1000.0;
            s.snap = std::round (500.0 + 500.0 * std::sin (std::min (i, rateChange - 4800) * 3e-5)) / 1000.0;
            s.output = (double) ((i / 4096) % 1001) / 1000.0;
        }
        if (c.movement == Movement::everyFrame)
        {
            s.amount = c.amount + 0.001 * (i % 97);
            s.snap = c.snap + 0.001 * (i % 31);
            s.output = c.output - 0.001 * (i % 89);
        }
        if (c.movement == Movement::bursts)
        {
            // In every 0.1 s: still, 150 frames that change at every frame, still
            // at the same values again, 20 frames that change and come back inside
            // one run, a step every 40 frames, then one step held to the end. The
            // gains, Snap or both move, in turns.
            const int period = i / 4800, phase = i % 4800;
            double offset = 0.0;
            if ((phase >= 2000 && phase < 2150) || (phase >= 2500 && phase < 2520))
                offset = 0.001 * (i % 13 + 1);
            else if (phase >= 3000 && phase < 3400)
            {
                const int step = (phase - 3000) / 40 + 1; // a whole step every 40 frames
                offset = 0.01 * step;
            }
            else if (phase >= 3400)
                offset = 0.2;
            if (period % 3 != 1)
            {
                s.amount += offset;
                s.output -= offset;
            }
            if (period % 3 != 0)
                s.snap += offset;
        }
        m.settings.push_back (s);
    }
    return m;
}

/** The reference: one DoProcess per frame, the coefficients for each frame's rate. */
std::vector<Frame> runReference (CDSP& engine, const EquivalenceCase& c, const Material& m,
                                 std::vector<double>* bandScale = nullptr)
{
    std::vector<Frame> out (m.input.size());
    engine.prepareLevelWindows (m.settings[0].rate);
    for (size_t i = 0; i < m.input.size(); ++i)
    {
        const auto& s = m.settings[i];
        engine.updateCoefficients (s.rate);
        engine.DoProcess (m.input[i].left, m.input[i].right, &out[i].left, &out[i].right, s.rate, s.amount, s.snap,
                          s.output, c.mono);

        if (bandScale != nullptr)
        {
            // The bound is relative to the size of the three band terms the output sums:
            // where the bands nearly cancel the output is tiny but carries their rounding.
            const auto gain = std::exp ((12.0 * s.output - 6.0 - 16.0 * s.amount) / 20.0 * 2.302585092994046);
            for (int channel = 0; channel < 2; ++channel)
            {
                const auto low = engine.y1[0][channel], high = engine.y1[1][channel];
                const auto mid = engine.x1[0][channel] - low - high;
                bandScale->push_back ((std::abs (low) + std::abs (mid) + std::abs (high)) * gain);
            }
        }
    }
    return out;
}

/** The block path driven as block processing drives it, in blocks of the pattern's lengths. */
std::vector<Frame> runBlocks (CDSP& engine, const EquivalenceCase& c, const Material& m, const BlockPattern& pattern)
{
    const auto frames = m.input.size();
    std::vector<double> left (frames), right (frames), outL (frames), outR (frames);
    std::vector<double> amount (frames), snap (frames), output (frames);
    for (size_t i = 0; i < frames; ++i)
    {
        left[i] = m.input[i].left, right[i] = m.input[i].right;
        amount[i] = m.settings[i].amount, snap[i] = m.settings[i].snap, output[i] = m.settings[i].output;
    }
    if (c.inPlace)
        outL = left, outR = right;

    engine.prepareLevelWindows (m.settings[0].rate);
    forEachBlock (
        pattern, frames,
        [&] (size_t start, int count) {
            const auto rate = m.settings[start].rate;
            engine.updateCoefficients (rate);
            const auto* inL = (c.inPlace ? outL : left).data() + start;
            const auto* inR = (c.mono ? inL : (c.inPlace ? outR : right).data() + start);
            engine.processBlock (inL, inR, outL.data() + start, outR.data() + start, count, rate, amount.data() + start,
                                 snap.data() + start, output.data() + start, c.mono);
        },
        m.rateChanges);

    std::vector<Frame> out (frames);
    for (size_t i = 0; i < frames; ++i)
        out[i] = { outL[i], outR[i] };
    return out;
}

// Bit for bit on purpose: the same value with another sign of zero or NaN
// payload would be a different output.
bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof (a)) == 0; // NOLINT(bugprone-suspicious-memory-comparison)
}

/** How many representable floats lie between a and b, for finite floats of one sign. */
int64_t floatStepsApart (float a, float b)
{
    int32_t bitsA, bitsB;
    std::memcpy (&bitsA, &a, sizeof (a));
    std::memcpy (&bitsB, &b, sizeof (b));
    if ((bitsA < 0) != (bitsB < 0))
        return a == b ? 0 : std::numeric_limits<int64_t>::max(); // ±0 apart: equal; else far
    return std::abs ((int64_t) bitsA - (int64_t) bitsB);
}

class EngineBlockPath : public ::testing::TestWithParam<EquivalenceCase>
{};

TEST_P (EngineBlockPath, MatchesTheReferenceWithinRoundingOnEveryPathAndInBlocksOfAnyLength)
{
    const auto& c = GetParam();
    auto m = makeMaterial (c);
    if (c.mono)
        for (auto& frame : m.input)
            frame.right = frame.left;

    CDSP reference;
    std::vector<double> bandScale;
    const auto expected = runReference (reference, c, m, &bandScale);
    const auto channels = c.mono ? 1 : 2;

    // The first output: the scalar path in steady blocks.
    std::vector<Frame> firstOutput;
    for (const auto& pattern : blockPatterns())
    {
        double worstRelative = 0.0;
        int floatSamplesDiffering = 0;
        for (const auto path : allEnginePaths)
        {
            CDSP engine;
            if (! engine.useEnginePath (path))
                continue;
            SCOPED_TRACE (std::string (pattern.name) + " on " + engine.enginePathName());
            const auto actual = runBlocks (engine, c, m, pattern);

            for (size_t i = 0; i < actual.size(); ++i)
                for (int channel = 0; channel < channels; ++channel)
                {
                    const auto got = channel == 0 ? actual[i].left : actual[i].right;
                    const auto want = channel == 0 ? expected[i].left : expected[i].right;
                    const auto in = channel == 0 ? m.input[i].left : m.input[i].right;
                    if (! std::isfinite (in))
                    {
                        ASSERT_TRUE (sameBits (got, in)) << "frame " << i;
                        continue;
                    }
                    // What the host receives: single precision, never more than one
                    // float step from what the reference gives.
                    const auto gotFloat = (float) got, wantFloat = (float) want;
                    if (gotFloat != wantFloat)
                    {
                        ++floatSamplesDiffering;
                        ASSERT_LE (floatStepsApart (gotFloat, wantFloat), 1) << "frame " << i << " channel " << channel;
                    }

                    const auto scale = bandScale[i * 2 + (size_t) channel];
                    const auto error = std::abs (got - want);
                    ASSERT_LE (error, relativeBound * scale) << "frame " << i << " channel " << channel;
                    if (scale > 0.0)
                        worstRelative = std::max (worstRelative, error / scale);
                }

            // The filters and level windows hold no exp or log10, only the drive:
            // at the Amounts these cases hold still, the engine's exp and the C
            // library's give the same drive, and the two paths agree bit for bit.
            // NOLINTBEGIN(bugprone-suspicious-memory-comparison): the states' bits, on purpose.
            if (c.movement == Movement::still)
            {
                EXPECT_EQ (std::memcmp (engine.x1, reference.x1, sizeof (engine.x1)), 0);
                EXPECT_EQ (std::memcmp (engine.x2, reference.x2, sizeof (engine.x2)), 0);
                EXPECT_EQ (std::memcmp (engine.y1, reference.y1, sizeof (engine.y1)), 0);
                EXPECT_EQ (std::memcmp (engine.y2, reference.y2, sizeof (engine.y2)), 0);
                EXPECT_EQ (std::memcmp (engine.rmsSum, reference.rmsSum, sizeof (engine.rmsSum)), 0);
                EXPECT_EQ (std::memcmp (engine.rmsOut, reference.rmsOut, sizeof (engine.rmsOut)), 0);
            }
            // NOLINTEND(bugprone-suspicious-memory-comparison)
            EXPECT_EQ (std::memcmp (engine.rmsPos, reference.rmsPos, sizeof (engine.rmsPos)), 0);
            for (int band = 0; band < 3; ++band)
            {
                EXPECT_NEAR (engine.envL[band], reference.envL[band], relativeBound * 6.0) << "band " << band;
                EXPECT_NEAR (engine.envR[band], reference.envR[band], relativeBound * 6.0) << "band " << band;
            }

            // Every instruction set, in blocks of every length, gives the same bits.
            if (firstOutput.empty())
            {
                ASSERT_EQ (path, EnginePath::scalar);
                firstOutput = actual;
                continue;
            }
            for (size_t i = 0; i < actual.size(); ++i)
            {
                ASSERT_TRUE (sameBits (actual[i].left, firstOutput[i].left)) << "frame " << i;
                if (! c.mono)
                {
                    ASSERT_TRUE (sameBits (actual[i].right, firstOutput[i].right)) << "frame " << i;
                }
            }
        }
        std::printf ("[ %s ] %s, every path: worst difference %.3g of the band terms; %d float samples differ\n",
                     c.name, pattern.name, worstRelative, floatSamplesDiffering);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, EngineBlockPath, ::testing::ValuesIn (cases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (EngineBlockPaths, EveryPathTheProcessorHasIsOffered)
{
    EXPECT_NE (karvel::engine::enginePasses (EnginePath::scalar), nullptr);
#if defined(__x86_64__)
    __builtin_cpu_init();
    EXPECT_EQ (karvel::engine::enginePasses (EnginePath::neon), nullptr);
    EXPECT_NE (karvel::engine::enginePasses (EnginePath::sse2), nullptr);
    EXPECT_EQ (karvel::engine::enginePasses (EnginePath::avx2) != nullptr, (bool) __builtin_cpu_supports ("avx2"));
    EXPECT_EQ (karvel::engine::enginePasses (EnginePath::avx512) != nullptr,
               __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl")
                   && __builtin_cpu_supports ("avx512dq"));
#elif defined(__aarch64__)
    EXPECT_NE (karvel::engine::enginePasses (EnginePath::neon), nullptr);
    for (const auto path : { EnginePath::sse2, EnginePath::avx2, EnginePath::avx512 })
        EXPECT_EQ (karvel::engine::enginePasses (path), nullptr);
#endif
    // A fresh engine runs the widest of them.
    const karvel::engine::EnginePasses* widest = nullptr;
    for (const auto path : allEnginePaths)
        if (const auto* passes = karvel::engine::enginePasses (path))
            widest = passes;
    CDSP engine;
    EXPECT_STREQ (engine.enginePathName(), widest->name);
}

TEST (EngineBlockPaths, QuietEnvelopesBecomeZeroWithoutChangingASample)
{
    // Loud noise drives every band's envelope down; 20 s at −40 dBFS let them
    // release until, left alone, they sit in the sub-normal range; then loud again.
    const double rate = 48000.0;
    std::mt19937 random (5);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    std::vector<double> left, right;
    const auto append = [&] (double seconds, double level) {
        for (int i = 0; i < (int) (seconds * rate); ++i)
        {
            left.push_back (level * uniform (random));
            right.push_back (level * uniform (random));
        }
    };
    append (2.0, 1.0);
    append (20.0, 0.01);
    const auto quietEnd = left.size();
    append (1.0, 1.0);

    const auto frames = left.size();
    const std::vector<double> amount (frames, 0.7), snap (frames, 0.6), output (frames, 0.5);
    std::vector<double> mendedL (frames), mendedR (frames), plainL (frames), plainR (frames);

    CDSP mended, plain;
    plain.setEnvelopeQuietDb (0.0);
    bool plainWentSubnormal = false, mendedWentSubnormal = false;
    for (size_t start = 0; start < frames; start += 512)
    {
        const auto count = (int) std::min<size_t> (512, frames - start);
        for (auto* engine : { &mended, &plain })
        {
            engine->updateCoefficients (rate);
            auto* outL = (engine == &mended ? mendedL : plainL).data() + start;
            auto* outR = (engine == &mended ? mendedR : plainR).data() + start;
            engine->processBlock (left.data() + start, right.data() + start, outL, outR, count, rate,
                                  amount.data() + start, snap.data() + start, output.data() + start, false);
        }
        for (int band = 0; band < 3; ++band)
        {
            plainWentSubnormal |= std::fpclassify (plain.envL[band]) == FP_SUBNORMAL;
            mendedWentSubnormal |= std::fpclassify (mended.envL[band]) == FP_SUBNORMAL
                                   || std::fpclassify (mended.envR[band]) == FP_SUBNORMAL;
        }
        if (start + 512 <= quietEnd && start + 1024 > quietEnd) // the last wholly quiet block
            for (int band = 0; band < 3; ++band)
            {
                EXPECT_EQ (mended.envL[band], 0.0) << band;
                EXPECT_EQ (mended.envR[band], 0.0) << band;
            }
    }

    EXPECT_TRUE (plainWentSubnormal); // the fault the mend is for
    EXPECT_FALSE (mendedWentSubnormal);
    EXPECT_EQ (std::memcmp (mendedL.data(), plainL.data(), frames * sizeof (double)), 0);
    EXPECT_EQ (std::memcmp (mendedR.data(), plainR.data(), frames * sizeof (double)), 0);
}
} // namespace
