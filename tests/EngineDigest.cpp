// Prints a digest of every bit the engine's block path computes, in double
// precision, for each case and each path this processor runs: one line
// "case path digest". Two builds whose lines carry the same digests compute
// the same doubles, which the 32-bit output alone would mostly hide.
#include "engine/CDSP.h"
#include "support/BlockLengths.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
struct DigestCase
{
    const char* name;
    double rates[2]; // the rate of the first half and of the second
    bool mono;
    double drive;    // the input's peak level
    bool automation; // settings that move at every frame
    bool nonFinite;
};

const DigestCase cases[] = {
    { "defaults48k", { 48000.0, 48000.0 }, false, 0.9, false, false },
    { "monoDrivenHard44k", { 44100.0, 44100.0 }, true, 4.0, false, false },
    { "automationEveryFrame96k", { 96000.0, 96000.0 }, false, 1.5, true, false },
    { "nonFiniteSamples48k", { 48000.0, 48000.0 }, false, 1.0, false, true },
    { "rateChange44kTo192k", { 44100.0, 192000.0 }, false, 1.2, true, false },
    { "rate22050", { 22050.0, 22050.0 }, false, 1.0, false, false },
    { "rate705600", { 705600.0, 705600.0 }, false, 1.0, false, false },
};

struct Fnv
{
    uint64_t state = 14695981039346656037ull;

    void add (double value)
    {
        unsigned char bytes[sizeof (double)];
        std::memcpy (bytes, &value, sizeof (value));
        for (const auto byte : bytes)
            state = (state ^ byte) * 1099511628211ull;
    }
};

uint64_t digest (const DigestCase& c, karvel::engine::EnginePath path, bool& available)
{
    constexpr int frames = 24000;
    // Plain arithmetic only, no C library maths, so that both builds feed the
    // engine the same bits: two resonators (about 55 Hz and 1.5 kHz at 48 kHz),
    // a decaying burst and noise.
    std::mt19937 random (17);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    std::vector<double> inL (frames), inR (frames), amount (frames), snap (frames), output (frames);
    double low[2] = { 0.0, 0.0072 }, mid[2] = { 0.0, 0.196 }, burst = 1.0;
    for (int i = 0; i < frames; ++i)
    {
        const double nextLow = 1.9994819 * low[1] - low[0], nextMid = 1.9615706 * mid[1] - mid[0];
        low[0] = low[1];
        low[1] = nextLow;
        mid[0] = mid[1];
        mid[1] = nextMid;
        burst = i % 14400 == 0 ? 1.0 : burst * 0.9998;
        const double bass = low[1] / 0.0072 * burst;
        inL[i] = c.drive * (0.6 * bass + 0.2 * mid[1] / 0.196 + 0.2 * noise (random));
        inR[i] = c.drive * (0.6 * bass - 0.3 * noise (random));
        amount[i] = c.automation ? 0.5 + 0.4 * (i % 4801) / 4800.0 : 0.7;
        snap[i] = c.automation ? (i / 97 % 2 == 0 ? 0.2 : 0.9) : 0.4;
        output[i] = c.automation ? 0.8 - 0.5 * (i % 3001) / 3000.0 : 0.5;
    }
    if (c.nonFinite)
    {
        inL[300] = std::numeric_limits<double>::quiet_NaN();
        inL[301] = std::numeric_limits<double>::infinity();
        inR[7000] = -std::numeric_limits<double>::infinity();
    }

    CDSP engine;
    available = engine.useEnginePath (path);
    Fnv hash;
    if (! available)
        return hash.state;
    // Cut as a host cuts its cycles, in blocks of varying length, with a new
    // block where the rate changes halfway.
    const auto& patterns = karvel::testing::blockPatterns();
    const auto& hostSplits = *std::find_if (patterns.begin(), patterns.end(),
                                            [] (const auto& p) { return std::strcmp (p.name, "HostSplits") == 0; });
    std::vector<double> outL (karvel::testing::largestBlock), outR (karvel::testing::largestBlock);
    karvel::testing::forEachBlock (hostSplits, frames,
                                   [&] (size_t start, int count) {
                                       const double rate = c.rates[start < frames / 2 ? 0 : 1];
                                       engine.updateCoefficients (rate);
                                       engine.processBlock (inL.data() + start, inR.data() + start, outL.data(),
                                                            outR.data(), count, rate, amount.data() + start,
                                                            snap.data() + start, output.data() + start, c.mono);
                                       for (int i = 0; i < count; ++i)
                                       {
                                           hash.add (outL[(size_t) i]);
                                           if (! c.mono)
                                               hash.add (outR[(size_t) i]);
                                       }
                                       for (const auto envelope : engine.envL)
                                           hash.add (envelope);
                                       for (const auto envelope : engine.envR)
                                           hash.add (envelope);
                                   },
                                   { frames / 2 });
    return hash.state;
}
} // namespace

int main()
{
    for (const auto& c : cases)
        for (const auto path : karvel::engine::allEnginePaths)
        {
            bool available = false;
            const auto value = digest (c, path, available);
            if (available)
            {
                CDSP named;
                named.useEnginePath (path);
                std::printf ("%s %s %016" PRIx64 "\n", c.name, named.enginePathName(), value);
            }
        }
    return 0;
}
