// Reports the engine's cost per stereo frame, next to the straightforward
// reference arithmetic it must match, and the processor's real-time factor
// (seconds of audio per second of CPU on one core), as medians over
// repetitions, for the rates and block sizes hosts commonly use.
//
//   karvel_bench [seconds] [markdown file]

#include "Measure.h"
#include "PluginProcessor.h"
#include "Material.h"
#include "support/ReferenceEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <limits>
#include <vector>

namespace
{
using karvel::bench::threadCpuSeconds;
using karvel::bench::median;
juce::String markdownRows;

template <typename Engine>
double benchEngine (const char* name, double rate, const std::vector<float>& material, int repetitions)
{
    const auto frames = (int) (material.size() / 2);
    std::vector<double> nsPerFrame;
    for (int r = 0; r < repetitions; ++r)
    {
        Engine engine;
        engine.prepareLevelWindows (rate);
        double left = 0.0, right = 0.0, sink = 0.0;
        const auto start = threadCpuSeconds();
        for (int i = 0; i < frames; ++i)
        {
            if (i % 512 == 0)
                engine.updateCoefficients (rate);
            engine.DoProcess (material[(size_t) i * 2], material[(size_t) i * 2 + 1], &left, &right, rate, 0.5, 0.6,
                              0.5, false);
            sink += left + right;
        }
        const auto elapsed = threadCpuSeconds() - start;
        nsPerFrame.push_back (elapsed * 1e9 / frames);
        if (std::isnan (sink))
            std::printf ("(non-finite output)\n");
    }
    const auto low = *std::min_element (nsPerFrame.begin(), nsPerFrame.end());
    const auto high = *std::max_element (nsPerFrame.begin(), nsPerFrame.end());
    std::printf ("%-9s %6.1f kHz            %8.1f ns/frame   (min %.1f, max %.1f)\n", name, rate / 1000.0,
                 median (nsPerFrame), low, high);
    markdownRows << "| " << name << " | " << juce::String (rate / 1000.0, 1) << " kHz | | "
                 << juce::String (median (nsPerFrame), 1) << " ns/frame | " << juce::String (low, 1) << ".."
                 << juce::String (high, 1) << " |\n";
    return median (nsPerFrame);
}

void benchProcessor (double rate, int blockSize, const std::vector<float>& material, int repetitions)
{
    const auto frames = (int) (material.size() / 2);
    std::vector<double> factors;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int r = 0; r < repetitions; ++r)
    {
        KarvelAudioProcessor processor;
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
        double cpu = 0.0;
        for (int offset = 0; offset + blockSize <= frames; offset += blockSize)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                block.setSample (0, i, material[(size_t) (offset + i) * 2]);
                block.setSample (1, i, material[(size_t) (offset + i) * 2 + 1]);
            }
            const auto start = threadCpuSeconds();
            processor.processBlock (block, midi);
            cpu += threadCpuSeconds() - start;
        }
        const int wholeBlocks = frames / blockSize;
        factors.push_back ((double) (wholeBlocks * blockSize) / rate / cpu);
    }
    const auto low = *std::min_element (factors.begin(), factors.end());
    const auto high = *std::max_element (factors.begin(), factors.end());
    std::printf ("processor %6.1f kHz  block %4d  %8.0fx real time (min %.0f, max %.0f)\n", rate / 1000.0, blockSize,
                 median (factors), low, high);
    markdownRows << "| processor | " << juce::String (rate / 1000.0, 1) << " kHz | " << blockSize << " | "
                 << juce::String (median (factors), 0) << "x real time | " << juce::String (low, 0) << ".."
                 << juce::String (high, 0) << " |\n";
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
        const auto material = karvel::bench::makeMaterial (rate, (int) (seconds * rate), 2024);
        const auto reference = benchEngine<karvel::test::ReferenceEngine> ("reference", rate, material, repetitions);
        const auto shipped = benchEngine<CDSP> ("engine", rate, material, repetitions);
        std::printf ("          engine is %.2fx faster than the reference\n", reference / shipped);
        for (const auto blockSize : { 64, 512 })
            benchProcessor (rate, blockSize, material, repetitions);
    }
    // Unusual input must not make the engine much slower than music does.
    {
        const double rate = 48000.0;
        const auto frames = (int) (seconds * rate);
        const auto music = karvel::bench::makeMaterial (rate, frames, 2024);
        const auto scaled = [&music] (double gain) {
            std::vector<float> samples (music.size());
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = (float) (music[i] * gain);
            return samples;
        };
        auto withNaNs = music;
        for (size_t i = 0; i < withNaNs.size(); i += 4801)
            withNaNs[i] = std::numeric_limits<float>::quiet_NaN();

        const std::pair<const char*, std::vector<float>> kinds[] = {
            { "music", music },
            { "silence", std::vector<float> (music.size(), 0.0f) },
            { "denormal range (1e-40)", scaled (1e-40) },
            { "+60 dBFS", scaled (1000.0) },
            { "NaN every 0.1 s", withNaNs },
        };
        std::printf ("input kinds at 48 kHz, engine alone:\n");
        double musicCost = 0.0;
        for (const auto& [name, samples] : kinds)
        {
            const auto cost = benchEngine<CDSP> ("engine", rate, samples, repetitions);
            if (musicCost == 0.0)
                musicCost = cost;
            std::printf ("          %-24s %.2fx the cost of music\n", name, cost / musicCost);
            markdownRows << "| engine, " << name << " | 48 kHz | 1 | " << juce::String (cost, 1) << " ns/frame | "
                         << juce::String (cost / musicCost, 2) << "x music |\n";
        }
    }

    if (argc > 2)
    {
        juce::String markdown;
        markdown << "# Karvel's engine and processor\n\n"
                 << "The engine (`CDSP`) against the reference arithmetic it matches, one `DoProcess` per frame, and "
                 << "the processor called directly (no host), on " << juce::String (seconds, 0)
                 << " s of seeded stereo material; CPU time of the thread, median of " << repetitions
                 << " runs, spread as min..max.\n\n"
                 << "| What | Rate | Block | Median | Spread |\n|---|---|---:|---:|---:|\n"
                 << markdownRows;
        juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]).replaceWithText (markdown);
    }
    return 0;
}
