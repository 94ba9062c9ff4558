#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace karvel::demo
{
struct Level
{
    double peak = 0.0;
    double rms = 0.0;
};

enum Band
{
    low,
    mid,
    high,
    overall,
    bandCount
};

/** Peak and RMS over all channels of the low (< 500 Hz), mid, high (> 4 kHz)
    bands and the whole signal. The bands come from fourth-order Butterworth
    crossovers: a measuring aid, not the plug-in's own filters. */
std::array<Level, bandCount> measureBands (const juce::AudioBuffer<float>& audio, double sampleRate);

/** An aligned table of before/after peak, RMS and crest factor per band, in dB. */
juce::String formatSummary (const std::array<Level, bandCount>& before, const std::array<Level, bandCount>& after);
} // namespace karvel::demo
