#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace karvel::demo
{
/** A stereo drum loop at 120 BPM: kick with a bass line, snare, closed and open
    hi-hats, normalised to a loud peak. The same seed gives the same samples. */
juce::AudioBuffer<float> makeDrumLoop (double sampleRate, double seconds, juce::int64 seed);
} // namespace karvel::demo
