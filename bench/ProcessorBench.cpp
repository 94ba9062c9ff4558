// Reports the engine's cost per stereo frame on each instruction set's build
// of its block path, next to the step-by-step reference arithmetic it must
// match (DoProcess), the cost of unusual material as a ratio to music, and the
// processor's real-time factor (seconds of audio per second of CPU on one
// core), as medians over repetitions, for the rates and block sizes hosts
// commonly use.
//
//   karvel_bench [seconds] [markdown file]

#include "Measure.h"
#include "plugin/PluginProcessor.h"
#include "Material.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <limits>
#include <vector>

namespace
{
using karvel::bench::median;
using karvel::bench::threadCpuSeconds;
// Gathers one table row per measurement across every rate and material; main writes it out only at
// the end, and only when a second argument names a file.
juce::String markdownRows;

/** Stereo material, interleaved, with the Amount each frame is processed with. */
struct EngineMaterial
{
    // Interleaved left then right, so frame i sits at indices 2i and 2i + 1, and the frame count
    // is size / 2.
    std::vector<float> samples;
    // One value per frame, read at the same frame index as the samples, so it must hold at least
    // samples.size() / 2 entries.
    std::vector<double> amount;
};

// Prints and tabulates the median, minimum and maximum of the repetitions, and returns the median,
// which callers divide to get speed-ups and ratios; the vector must not be empty, as the minimum
// and maximum are dereferenced.
double report (const char* name, double rate, int blockSize, std::vector<double>& nsPerFrame)
{
    const auto low = *std::min_element (nsPerFrame.begin(), nsPerFrame.end());
    const auto high = *std::max_element (nsPerFrame.begin(), nsPerFrame.end());
    std::printf ("%-34s %6.1f kHz  %4d  %8.1f ns/frame   (min %.1f, max %.1f)\n", name, rate / 1000.0, blockSize,
                 median (nsPerFrame), low, high);
    markdownRows << "| " << name << " | " << juce::String (rate / 1000.0, 1) << " kHz | " << blockSize << " | "
                 << juce::String (median (nsPerFrame), 1) << " ns/frame | " << juce::String (low, 1) << ".."
                 << juce::String (high, 1) << " |\n";
    return median (nsPerFrame);
}

/** The reference: one DoProcess per frame, each step as the maths is written. */
double benchReference (double rate, const EngineMaterial& material, int repetitions)
{
    const auto frames = (int) (material.samples.size() / 2);
    std::vector<double> nsPerFrame;
    for (int r = 0; r < repetitions; ++r)
    {
        // A new engine each repetition, so envelopes, filter memory and cached settings from the
        // last run do not carry into this one.
        CDSP engine;
        // Allocating the 400 ms level windows here keeps the allocation out of the timed loop;
        // otherwise the first DoProcess would make it.
        engine.prepareLevelWindows (rate);
        double left = 0.0, right = 0.0, sink = 0.0;
        const auto start = threadCpuSeconds();
        for (int i = 0; i < frames; ++i)
        {
            // Coefficients are refreshed every 512 frames, starting at frame 0, matching the block
            // path's update once per 512-frame block, so both pay the same overhead.
            if (i % 512 == 0)
                engine.updateCoefficients (rate);
            // Snap 0.6 and Output 0.5 match the constant arrays timeBlocks feeds to processBlock.
            engine.DoProcess (material.samples[(size_t) i * 2], material.samples[(size_t) i * 2 + 1], &left, &right,
                              rate, material.amount[(size_t) i], 0.6, 0.5, false);
            // Summing every output gives the work a result that is read; a NaN anywhere in it is
            // reported below.
            sink += left + right;
        }
        // CPU time per frame: 0.96 s over 960000 frames gives 1000 ns.
        nsPerFrame.push_back ((threadCpuSeconds() - start) * 1e9 / frames);
        if (std::isnan (sink))
            std::printf ("(non-finite output)\n");
    }
    return report ("reference (DoProcess)", rate, 1, nsPerFrame);
}

/** The block path, driven as block processing drives it: ns per frame of each repetition. */
std::vector<double> timeBlocks (const karvel::engine::EnginePasses& passes, double rate, int blockSize,
                                const EngineMaterial& material, int repetitions)
{
    const auto frames = (int) (material.samples.size() / 2);
    // processBlock takes separate left and right double arrays, so the interleaved floats are
    // split and widened once, outside the timing.
    std::vector<double> left ((size_t) frames), right ((size_t) frames);
    for (int i = 0; i < frames; ++i)
    {
        left[(size_t) i] = material.samples[(size_t) i * 2];
        right[(size_t) i] = material.samples[(size_t) i * 2 + 1];
    }
    // Snap and Output do not vary, so one block's worth is reused at every offset.
    const std::vector<double> snap ((size_t) blockSize, 0.6), output ((size_t) blockSize, 0.5);
    std::vector<double> outL ((size_t) blockSize), outR ((size_t) blockSize);

    std::vector<double> nsPerFrame;
    for (int r = 0; r < repetitions; ++r)
    {
        CDSP engine;
        // Chooses the path whose passes are the given object, compared by address; if none
        // matches, useEnginePath is not called.
        for (const auto path : karvel::engine::allEnginePaths)
            if (karvel::engine::enginePasses (path) == &passes)
                engine.useEnginePath (path);
        engine.prepareLevelWindows (rate);
        double sink = 0.0;
        const auto start = threadCpuSeconds();
        // Only whole blocks run: 20 s at 44.1 kHz is 882000 frames, or 1722 blocks of 512, so the
        // last 336 frames are skipped.
        for (int offset = 0; offset + blockSize <= frames; offset += blockSize)
        {
            // Per block, in the order the block path is driven: coefficients, then recovery from
            // any non-finite state, then the block itself.
            engine.updateCoefficients (rate);
            engine.recoverFromNonFiniteState();
            engine.processBlock (left.data() + offset, right.data() + offset, outL.data(), outR.data(), blockSize, rate,
                                 material.amount.data() + offset, snap.data(), output.data(), false);
            sink += outL[0] + outR[0];
        }
        // Divides by the frames actually processed, 881664 in the example above, not by all the
        // frames.
        const int framesProcessed = frames / blockSize * blockSize;
        nsPerFrame.push_back ((threadCpuSeconds() - start) * 1e9 / framesProcessed);
        if (std::isnan (sink))
            std::printf ("(non-finite output)\n");
    }
    return nsPerFrame;
}

double benchBlocks (const char* name, const karvel::engine::EnginePasses& passes, double rate, int blockSize,
                    const EngineMaterial& material, int repetitions)
{
    auto nsPerFrame = timeBlocks (passes, rate, blockSize, material, repetitions);
    return report (name, rate, blockSize, nsPerFrame);
}

// Pairs the samples, taken by value and moved in, with Amount 0.5 at every frame.
EngineMaterial withFixedAmount (std::vector<float> samples)
{
    const auto frames = samples.size() / 2;
    return { std::move (samples), std::vector<double> (frames, 0.5) };
}

/** The processor's real-time factor in one repetition. */
double timeProcessor (double rate, int blockSize, const std::vector<std::vector<float>>& planar)
{
    const auto frames = (int) planar[0].size();
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    KarvelAudioProcessor processor;
    // The rate and block size are set before prepareToPlay, and each call makes a new processor,
    // so no state carries between repetitions.
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    // The clock is read around the whole run, not around each block, where
    // its own cost would count as the processor's.
    const auto start = threadCpuSeconds();
    for (int offset = 0; offset + blockSize <= frames; offset += blockSize)
    {
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom (channel, 0, planar[(size_t) channel].data() + offset, blockSize);
        processor.processBlock (block, midi);
    }
    const auto cpu = threadCpuSeconds() - start;
    // Seconds of audio in whole blocks over CPU seconds: 20 s of audio in 0.02 s of CPU gives
    // 1000x real time.
    const int wholeBlocks = frames / blockSize;
    return (double) (wholeBlocks * blockSize) / rate / cpu;
}

/** The processor at 64- and 512-frame blocks, round by round, so that drift
    of the machine touches both alike. */
void benchProcessor (double rate, const std::vector<float>& material, int repetitions)
{
    const auto frames = (int) (material.size() / 2);
    // The processor takes planar float channels, so the interleaved material is split once,
    // outside the timing.
    std::vector<std::vector<float>> planar (2, std::vector<float> ((size_t) frames));
    for (int i = 0; i < frames; ++i)
        for (int channel = 0; channel < 2; ++channel)
            planar[(size_t) channel][(size_t) i] = material[(size_t) i * 2 + (size_t) channel];

    const int blockSizes[] = { 64, 512 };
    std::vector<double> factors[2];
    for (int r = 0; r < repetitions; ++r)
        for (int k = 0; k < 2; ++k)
            factors[k].push_back (timeProcessor (rate, blockSizes[k], planar));

    for (int k = 0; k < 2; ++k)
    {
        const auto low = *std::min_element (factors[k].begin(), factors[k].end());
        const auto high = *std::max_element (factors[k].begin(), factors[k].end());
        std::printf ("processor %6.1f kHz  block %4d  %8.0fx real time (min %.0f, max %.0f)\n", rate / 1000.0,
                     blockSizes[k], median (factors[k]), low, high);
        markdownRows << "| processor | " << juce::String (rate / 1000.0, 1) << " kHz | " << blockSizes[k] << " | "
                     << juce::String (median (factors[k]), 0) << "x real time | " << juce::String (low, 0) << ".."
                     << juce::String (high, 0) << " |\n";
    }
    // Factors are speeds, so the 512-frame median over the 64-frame median, less one, is the extra
    // cost per frame at 64: 1200x against 1000x prints 20 %.
    std::printf ("%34s 64-frame blocks %.1f %% slower per frame than 512\n", "",
                 100.0 * (median (factors[1]) / median (factors[0]) - 1.0));
}
} // namespace

int main (int argc, char** argv)
{
    const auto seconds = argc > 1 ? std::atof (argv[1]) : 20.0;
    const int repetitions = 5;
    std::printf ("Karvel engine and processor, %.0f s of stereo material, median of %d runs, one core\n", seconds,
                 repetitions);
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto material = withFixedAmount (karvel::bench::makeMaterial (rate, (int) (seconds * rate), 2024));
        // The reference runs first, so each block path can be reported as a speed-up over it.
        const auto reference = benchReference (rate, material, repetitions);
        for (const auto path : karvel::engine::allEnginePaths)
            if (const auto* passes = karvel::engine::enginePasses (path))
            {
                const auto name = juce::String ("block path, ") + passes->name;
                const auto cost = benchBlocks (name.toRawUTF8(), *passes, rate, 512, material, repetitions);
                std::printf ("%34s %.2fx faster than the reference\n", "", reference / cost);
            }
        benchProcessor (rate, material.samples, repetitions);
    }

    // Unusual material must not make the engine much slower than music does.
    {
        const double rate = 48000.0;
        const auto frames = (int) (seconds * rate);
        const auto music = karvel::bench::makeMaterial (rate, frames, 2024);
        // Copies of the music times a gain, worked out in double and stored as float: 1e-40 lands
        // in float's subnormal range, and 1000 is +60 dB.
        const auto scaled = [&music] (double gain) {
            std::vector<float> samples (music.size());
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = (float) (music[i] * gain);
            return samples;
        };
        // 2 s of music, then 20 s of it at -40 dBFS: the envelopes release for good.
        auto loudThenQuiet = karvel::bench::makeMaterial (rate, (int) (22.0 * rate), 2024);
        // Starts after 2 s of frames at two samples each, index 192000 at 48 kHz; a gain of 0.01
        // is −40 dB.
        for (size_t i = (size_t) (2.0 * rate) * 2; i < loudThenQuiet.size(); ++i)
            loudThenQuiet[i] = (float) (loudThenQuiet[i] * 0.01);
        auto withNaNs = music;
        // The odd stride of 4801 samples lands alternately on left and right.
        for (size_t i = 0; i < withNaNs.size(); i += 4801)
            withNaNs[i] = std::numeric_limits<float>::quiet_NaN();
        // Amount moves at every frame, as sample-accurate automation moves it.
        auto automated = withFixedAmount (music);
        // Seven values cycling from 0.5 to 0.506 mean no frame repeats the previous Amount, so
        // DoProcess's bitwise settings cache misses at every frame; the float cast rounds the
        // values as a float parameter would.
        for (size_t i = 0; i < automated.amount.size(); ++i)
            automated.amount[i] = (double) (float) (0.5 + 0.001 * (double) (i % 7));

        // Music must stay first: the loop below takes the first cost as the baseline for every
        // ratio.
        const std::pair<const char*, EngineMaterial> kinds[] = {
            { "music", withFixedAmount (music) },
            { "loud then quiet (2 s, then 20 s at -40 dBFS)", withFixedAmount (loudThenQuiet) },
            { "silence", withFixedAmount (std::vector<float> (music.size(), 0.0f)) },
            { "denormal range (1e-40)", withFixedAmount (scaled (1e-40)) },
            { "+60 dBFS", withFixedAmount (scaled (1000.0)) },
            { "NaN every 0.1 s", withFixedAmount (withNaNs) },
            { "automation every frame", automated },
        };
        const auto& fastest = karvel::engine::fastestEnginePasses();
        std::printf ("material at 48 kHz, block path (%s), 512 frames:\n", fastest.name);
        // Round by round, every kind once, so that drift of the machine touches them all alike.
        std::vector<std::vector<double>> nsPerFrame (std::size (kinds));
        // One repetition per call, so the k-th sample of every kind comes from the same round.
        for (int r = 0; r < repetitions; ++r)
            for (size_t k = 0; k < std::size (kinds); ++k)
                nsPerFrame[k].push_back (timeBlocks (fastest, rate, 512, kinds[k].second, 1).front());
        double musicCost = 0.0;
        for (size_t k = 0; k < std::size (kinds); ++k)
        {
            const auto* name = kinds[k].first;
            const auto label = juce::String ("block path, ") + name;
            const auto cost = report (label.toRawUTF8(), rate, 512, nsPerFrame[k]);
            // The first kind, music, sets the baseline, so its own ratio prints as 1.00.
            if (musicCost == 0.0)
                musicCost = cost;
            std::printf ("%34s %.2fx the cost of music\n", "", cost / musicCost);
            markdownRows << "| " << name << ", as a ratio to music | 48 kHz | 512 | "
                         << juce::String (cost / musicCost, 2) << "x music | |\n";
        }
        // DoProcess on the automated material shows the reference's cost when its settings cache
        // changes every frame.
        benchReference (rate, automated, repetitions);
    }

    if (argc > 2)
    {
        juce::String markdown;
        markdown << "# Karvel's engine and processor\n\n"
                 << "The engine (`CDSP`): its block path on each instruction set's build (`processBlock`, 512-frame "
                 << "blocks) against the step-by-step reference arithmetic it matches (`DoProcess`, one call per "
                 << "frame); unusual material as a ratio to music; and the processor called directly (no host), on "
                 << juce::String (seconds, 0) << " s of seeded stereo material; CPU time of the thread, median of "
                 << repetitions << " runs, spread as min..max.\n\n"
                 << "| What | Rate | Block | Median | Spread |\n|---|---|---:|---:|---:|\n"
                 << markdownRows;
        // The name is resolved against the working directory, and any file already there is
        // overwritten.
        juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]).replaceWithText (markdown);
    }
    return 0;
}
