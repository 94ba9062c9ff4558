#pragma once

#include <cmath>
#include <random>
#include <vector>

namespace karvel::bench
{
/** Seeded, music-like stereo material, interleaved: a kick on every beat, a
    bass line, a chord and noise hats, at levels that make every band of a
    multiband compressor work (peaks around 0 dBFS, bands within a few dB). */
inline std::vector<float> makeMaterial (double rate, int frames, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> noise (0.0, 1.0);
    std::vector<float> samples ((size_t) frames * 2);
    double previousNoise = 0.0;
    for (int i = 0; i < frames; ++i)
    {
        const auto t = (double) i / rate;
        const auto beat = std::fmod (t, 0.5);
        const auto kick = std::exp (-beat * 10.0) * std::sin (2.0 * M_PI * 55.0 * t * (1.0 + std::exp (-beat * 30.0)));
        const auto bar = (int) (t / 2.0) % 4;
        const auto root = 55.0 * (bar == 1 ? 1.335 : bar == 2 ? 1.498 : bar == 3 ? 1.189 : 1.0);
        const auto bass = 0.5 * std::sin (2.0 * M_PI * root * t) + 0.2 * std::sin (4.0 * M_PI * root * t);
        const auto chord = 0.25
                           * (std::sin (2.0 * M_PI * 8.0 * root * t) + std::sin (2.0 * M_PI * 10.08 * root * t)
                              + std::sin (2.0 * M_PI * 11.99 * root * t));
        const auto white = noise (random);
        const auto hat = std::exp (-std::fmod (t, 0.125) * 40.0) * (white - previousNoise);
        previousNoise = white;
        samples[(size_t) i * 2] = (float) (0.45 * (kick + bass + chord + 0.7 * hat));
        samples[(size_t) i * 2 + 1] =
            (float) (0.45 * (0.9 * kick + bass - 0.8 * chord + 0.6 * hat + 0.1 * noise (random)));
    }
    return samples;
}
} // namespace karvel::bench
