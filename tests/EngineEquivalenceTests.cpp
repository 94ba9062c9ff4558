#include <gtest/gtest.h>

#include "CDSP.h"
#include "support/ReferenceEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

// The shipped engine caches per-parameter values and computes the six lanes'
// logarithms and exponentials with glibc's vector maths; the reference computes
// everything afresh with the scalar functions. The two may differ only by the
// vector functions' last-place rounding, and that must stay below the bound.

namespace
{
constexpr double relativeBound = 1e-12;

struct EquivalenceCase
{
    const char* name;
    double rate;
    double amount, snap, output;
    double level;     // peak level of the material
    bool automate;    // parameters move every frame, and the rate changes halfway
    bool mono;
};

void PrintTo (const EquivalenceCase& c, std::ostream* stream) { *stream << c.name; }

const EquivalenceCase cases[] = {
    { "Defaults44k", 44100.0, 0.5, 0.6, 0.5, 1.0, false, false },
    { "FullDriveSoftSnap48k", 48000.0, 1.0, 0.0, 0.8, 1.5, false, false },
    { "LightDriveHardSnap96k", 96000.0, 0.2, 1.0, 0.3, 0.7, false, false },
    { "AutomatedAcrossRates", 48000.0, 0.0, 0.0, 0.0, 1.2, true, false },
    { "Mono44k", 44100.0, 0.7, 0.4, 0.5, 1.0, false, true },
    { "QuietMaterial48k", 48000.0, 0.5, 0.6, 0.5, 0.05, false, false },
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
        const auto chord = 0.3 * (std::sin (2.0 * M_PI * 440.0 * t) + std::sin (2.0 * M_PI * 554.37 * t)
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

class EngineEquivalence : public ::testing::TestWithParam<EquivalenceCase>
{
};

TEST_P (EngineEquivalence, MatchesTheReferenceWithinRounding)
{
    const auto& c = GetParam();
    const int frames = (int) (c.rate * 12.0);
    const auto input = material (c.rate, frames, c.level, 7);

    CDSP engine;
    karvel::test::ReferenceEngine reference;
    engine.prepareLevelWindows (c.rate);
    reference.prepareLevelWindows (c.rate);

    // The bound is relative to the size of the three band terms the output sums:
    // where the bands nearly cancel the output is tiny but carries their rounding.
    double worstRelative = 0.0;
    for (int i = 0; i < frames; ++i)
    {
        auto rate = c.rate;
        auto amount = c.amount, snap = c.snap, output = c.output;
        if (c.automate)
        {
            // Slow sweeps in steps of 0.001, as a host's automation writes them.
            rate = i < frames / 2 ? 48000.0 : 44100.0;
            amount = std::round (500.0 + 500.0 * std::sin (i * 1e-4)) / 1000.0;
            snap = std::round (500.0 + 500.0 * std::sin (i * 3e-5)) / 1000.0;
            output = (double) ((i / 4096) % 1001) / 1000.0;
        }
        if (i % 512 == 0)
        {
            engine.updateCoefficients (rate);
            reference.updateCoefficients (rate);
        }

        const auto& in = input[(size_t) i];
        double left = 0.0, right = 0.0, refLeft = 0.0, refRight = 0.0;
        engine.DoProcess (in.left, in.right, &left, &right, rate, amount, snap, output, c.mono);
        reference.DoProcess (in.left, in.right, &refLeft, &refRight, rate, amount, snap, output, c.mono);

        const auto gain = std::exp ((12.0 * output - 6.0 - 16.0 * amount) / 20.0 * 2.302585092994046); // outGain / compensation
        for (int channel = 0; channel < 2; ++channel)
        {
            if (channel == 1 && c.mono)
                continue;
            const auto low = reference.y1[0][channel], high = reference.y1[1][channel];
            const auto mid = reference.x1[0][channel] - low - high;
            const auto scale = (std::abs (low) + std::abs (mid) + std::abs (high)) * gain;
            const auto error = std::abs (channel == 0 ? left - refLeft : right - refRight);
            ASSERT_LE (error, relativeBound * scale) << "frame " << i << " channel " << channel;
            if (scale > 0.0)
                worstRelative = std::max (worstRelative, error / scale);
        }
    }

    // The filters and level windows are untouched by the vector maths: bit for bit,
    // so the object representations are compared on purpose.
    // NOLINTBEGIN(bugprone-suspicious-memory-comparison)
    EXPECT_EQ (std::memcmp (engine.x1, reference.x1, sizeof (engine.x1)), 0);
    EXPECT_EQ (std::memcmp (engine.y1, reference.y1, sizeof (engine.y1)), 0);
    EXPECT_EQ (std::memcmp (engine.y2, reference.y2, sizeof (engine.y2)), 0);
    EXPECT_EQ (std::memcmp (engine.rmsSum, reference.rmsSum, sizeof (engine.rmsSum)), 0);
    EXPECT_EQ (std::memcmp (engine.rmsPos, reference.rmsPos, sizeof (engine.rmsPos)), 0);
    // NOLINTEND(bugprone-suspicious-memory-comparison)
    for (int band = 0; band < 3; ++band)
    {
        EXPECT_NEAR (engine.envL[band], reference.envL[band], relativeBound * 6.0) << "band " << band;
        EXPECT_NEAR (engine.envR[band], reference.envR[band], relativeBound * 6.0) << "band " << band;
    }
    RecordProperty ("worstRelativeError", std::to_string (worstRelative));
    std::printf ("[ %s ] worst difference %.3g of the band terms\n", c.name, worstRelative);
}

INSTANTIATE_TEST_SUITE_P (Cases, EngineEquivalence, ::testing::ValuesIn (cases),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
