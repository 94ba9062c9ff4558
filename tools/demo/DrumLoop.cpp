/*
 * Synthesises a repeatable stereo drum loop. makeDrumLoop walks sixteenth notes at 120 BPM and, on
 * set steps of each 16-step bar, hands addHit a voice: kick with bass, snare, or a short or long
 * hi-hat. Each voice is a stateful lambda that addHit calls once per frame with the time since the
 * hit. One juce::Random, seeded by the caller, feeds velocities and noise in call order, so a seed
 * fixes the output; the sum is then scaled to peakLevel.
 */
#include "DrumLoop.h"

#include <cmath>

namespace karvel::demo
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
// 60 / 120 gives 0.5 s per beat, and a quarter of that is 0.125 s per sixteenth: 6000 frames at 48
// kHz.
constexpr double sixteenthSeconds = 60.0 / 120.0 / 4.0;
constexpr float peakLevel = 0.89f; // about -1 dBFS: loud enough for every band to compress

struct StereoSample
{
    double left = 0.0;
    double right = 0.0;
};

/** Adds one hit that starts at a frame; the tail wraps round so the loop repeats seamlessly. */
template <typename Voice>
void addHit (juce::AudioBuffer<float>& mix, double startSeconds, double lengthSeconds, double sampleRate, Voice voice)
{
    const auto total = mix.getNumSamples();
    // Frames are capped at the loop length so a hit never overlaps itself, and the modulo below
    // wraps the rest. With 48 kHz and a 4 s loop, a 0.5 s kick at 3.9 s starts at frame 187200,
    // and its last 19200 frames land on frames 0 to 19199. total must be above zero, which
    // makeDrumLoop ensures.
    const auto start = (int) std::lround (startSeconds * sampleRate);
    const auto frames = std::min ((int) (lengthSeconds * sampleRate), total);

    for (int i = 0; i < frames; ++i)
    {
        // The voice must be called for consecutive frames in order, because it accumulates phase
        // and filter state with each call.
        const auto sample = voice (i / sampleRate);
        const auto frame = (start + i) % total;
        mix.addSample (0, frame, (float) sample.left);
        mix.addSample (1, frame, (float) sample.right);
    }
}

auto kick (double sampleRate, double velocity)
{
    return [sampleRate, velocity, phase = 0.0] (double t) mutable {
        // The pitch falls from about 155 Hz to 45 Hz: the thump sits well below 500 Hz.
        phase += twoPi * (45.0 + 110.0 * std::exp (-t * 30.0)) / sampleRate;
        const auto level = velocity * (std::sin (phase) * std::exp (-t * 7.0) + 0.3 * std::exp (-t * 300.0));
        return StereoSample { level, level };
    };
}

auto bass (double sampleRate, double frequency, double velocity)
{
    return [sampleRate, frequency, velocity, phase = 0.0] (double t) mutable {
        phase += twoPi * frequency / sampleRate;
        // Rises linearly over the first 5 ms so the note starts without a click, then decays as
        // exp(-3t).
        const auto envelope = std::min (1.0, t / 0.005) * std::exp (-t * 3.0);
        const auto level = velocity * envelope * (std::sin (phase) + 0.35 * std::sin (2.0 * phase));
        return StereoSample { level, level };
    };
}

// Returned by value, so each voice gets a filter with its own state.
juce::IIRFilter makeFilter (const juce::IIRCoefficients& coefficients)
{
    juce::IIRFilter filter;
    filter.setCoefficients (coefficients);
    return filter;
}

// Maps nextFloat's [0, 1) onto [-1, 1).
float noiseSample (juce::Random& random)
{
    return random.nextFloat() * 2.0f - 1.0f;
}

auto snare (double sampleRate, double velocity, juce::Random& random)
{
    auto noiseFilter = makeFilter (juce::IIRCoefficients::makeBandPass (sampleRate, 2000.0, 0.5));

    // random is held by reference, so the lambda must not outlive the generator; addHit runs it at
    // once, inside makeDrumLoop.
    return [sampleRate, velocity, &random, noiseFilter, phase = 0.0] (double t) mutable {
        phase += twoPi * 185.0 / sampleRate;
        const auto tone = 0.6 * std::sin (phase) * std::exp (-t * 20.0);
        const auto noise = noiseFilter.processSingleSampleRaw (noiseSample (random)) * std::exp (-t * 14.0);
        const auto level = velocity * (tone + 3.0 * noise);
        return StereoSample { level, level };
    };
}

auto hiHat (double sampleRate, double velocity, double decayPerSecond, juce::Random& random)
{
    // Both sides share these coefficients but keep separate filter states, so their noise stays
    // independent.
    const auto highPass = juce::IIRCoefficients::makeHighPass (sampleRate, 7000.0);

    return [velocity, decayPerSecond, &random, leftFilter = makeFilter (highPass),
            rightFilter = makeFilter (highPass)] (double t) mutable {
        // Separate noise per side gives the cymbals some width; they lean right.
        const auto envelope = velocity * std::exp (-t * decayPerSecond);
        const auto left = leftFilter.processSingleSampleRaw (noiseSample (random));
        const auto right = rightFilter.processSingleSampleRaw (noiseSample (random));
        return StereoSample { 0.75 * envelope * left, envelope * right };
    };
}
} // namespace

juce::AudioBuffer<float> makeDrumLoop (double sampleRate, double seconds, juce::int64 seed)
{
    // At least one frame, so addHit's modulo never divides by zero; cleared because every hit is
    // added on top.
    juce::AudioBuffer<float> mix (2, juce::jmax (1, (int) std::lround (seconds * sampleRate)));
    mix.clear();

    juce::Random random (seed);
    // Scales a base velocity to between 85% and 100% of itself. Each call draws from random, so
    // the order of the hits below fixes the result for a seed.
    const auto velocity = [&random] (double base) { return base * (0.85 + 0.15 * random.nextDouble()); };
    constexpr double bassNotes[] = { 55.0, 55.0, 65.41, 49.0 }; // A1 A1 C2 G1, one per bar

    // Truncated to whole steps: a 4 s loop has 32 steps, or two bars, so only the first two bass
    // notes play.
    const auto steps = (int) (seconds / sixteenthSeconds);
    for (int step = 0; step < steps; ++step)
    {
        const auto time = step * sixteenthSeconds;
        const auto inBar = step % 16;
        const auto bassNote = bassNotes[(step / 16) % 4];

        // Kicks fall on steps 0, 8 and 11 of each bar, and each kick comes with a bass note.
        if (inBar == 0 || inBar == 8 || inBar == 11)
        {
            addHit (mix, time, 0.5, sampleRate, kick (sampleRate, velocity (0.9)));
            addHit (mix, time, 0.7, sampleRate, bass (sampleRate, bassNote, velocity (0.35)));
        }

        if (inBar == 4 || inBar == 12)
            addHit (mix, time, 0.4, sampleRate, snare (sampleRate, velocity (0.8), random));

        // Step 14 gets a long open hat (decay 9 per second, 0.45 s long); every other even step
        // gets a short closed one.
        if (inBar == 14)
            addHit (mix, time, 0.45, sampleRate, hiHat (sampleRate, velocity (0.5), 9.0, random));
        else if (inBar % 2 == 0)
            addHit (mix, time, 0.08, sampleRate, hiHat (sampleRate, velocity (0.45), 60.0, random));
    }

    // A silent mix, such as one from a loop shorter than a sixteenth, skips the gain and so avoids
    // dividing by zero.
    const auto peak = mix.getMagnitude (0, mix.getNumSamples());
    if (peak > 0.0f)
        mix.applyGain (peakLevel / peak);
    return mix;
}
} // namespace karvel::demo
