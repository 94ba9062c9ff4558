// Reports the engine's cost per stereo frame and the processor's real-time
// factor (seconds of audio per second of CPU on one core), as medians over
// repetitions, for the rates and block sizes hosts commonly use.

#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

namespace
{
double cpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1e-9 * (double) now.tv_nsec;
}

// Music-like material: a seeded mix of low, mid and high content at levels
// that make every band compress.
std::vector<float> makeMaterial (double rate, int frames, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    std::vector<float> samples ((size_t) frames * 2);
    float hiss = 0.0f;
    for (int i = 0; i < frames; ++i)
    {
        const auto t = (double) i / rate;
        const auto beat = std::fmod (t, 0.5);
        const auto kick = std::exp (-beat * 12.0) * std::sin (2.0 * M_PI * 55.0 * t);
        const auto chord = 0.4 * std::sin (2.0 * M_PI * 440.0 * t) + 0.3 * std::sin (2.0 * M_PI * 660.0 * t);
        const auto white = noise (random);
        hiss = white - hiss * 0.5f;
        samples[(size_t) i * 2] = (float) (0.9 * kick + chord + 0.5 * hiss);
        samples[(size_t) i * 2 + 1] = (float) (0.8 * kick + 0.9 * chord + 0.5 * white);
    }
    return samples;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

void benchEngine (double rate, const std::vector<float>& material, int repetitions)
{
    const auto frames = (int) (material.size() / 2);
    std::vector<double> nsPerFrame;
    for (int r = 0; r < repetitions; ++r)
    {
        CDSP engine;
        engine.prepareLevelWindows (rate);
        double left = 0.0, right = 0.0, sink = 0.0;
        const auto start = cpuSeconds();
        for (int i = 0; i < frames; ++i)
        {
            if (i % 512 == 0)
                engine.updateCoefficients (rate);
            engine.DoProcess (material[(size_t) i * 2], material[(size_t) i * 2 + 1], &left, &right, rate, 0.5, 0.6,
                              0.5, false);
            sink += left + right;
        }
        const auto elapsed = cpuSeconds() - start;
        nsPerFrame.push_back (elapsed * 1e9 / frames);
        if (std::isnan (sink))
            std::printf ("(non-finite output)\n");
    }
    std::printf ("engine   %6.1f kHz            %8.1f ns/frame   (min %.1f, max %.1f)\n", rate / 1000.0,
                 median (nsPerFrame), *std::min_element (nsPerFrame.begin(), nsPerFrame.end()),
                 *std::max_element (nsPerFrame.begin(), nsPerFrame.end()));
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
            const auto start = cpuSeconds();
            processor.processBlock (block, midi);
            cpu += cpuSeconds() - start;
        }
        factors.push_back ((double) (frames / blockSize * blockSize) / rate / cpu);
    }
    std::printf ("process  %6.1f kHz  block %4d  %8.0fx real time (min %.0f, max %.0f)\n", rate / 1000.0, blockSize,
                 median (factors), *std::min_element (factors.begin(), factors.end()),
                 *std::max_element (factors.begin(), factors.end()));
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
        const auto material = makeMaterial (rate, (int) (seconds * rate), 42);
        benchEngine (rate, material, repetitions);
        for (const auto blockSize : { 64, 512 })
            benchProcessor (rate, blockSize, material, repetitions);
    }
    return 0;
}
