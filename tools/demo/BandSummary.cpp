/*
 * Measures the peak and RMS of each frequency band in a buffer and prints a before-and-after
 * table. measureBands splits each channel with cascaded biquads at 500 Hz and 4 kHz, plus an
 * unfiltered overall band, and pools all channels of a band into one Level. formatSummary turns
 * two such arrays into fixed-width rows of decibels and crest factors.
 */
#include "BandSummary.h"

#include <cmath>
#include <vector>

namespace karvel::demo
{
namespace
{
constexpr double lowCrossoverHz = 500.0;
constexpr double highCrossoverHz = 4000.0;

/** A chain of biquads run over a copy of one channel. */
std::vector<float> filtered (const float* samples, int count, const std::vector<juce::IIRCoefficients>& chain)
{
    // Works on a copy of the channel, and each stage gets a fresh filter, so every call starts
    // from zero state. Two equal stages give a steeper slope, and an empty chain returns the
    // samples unchanged.
    std::vector<float> result (samples, samples + count);
    for (const auto& coefficients : chain)
    {
        juce::IIRFilter filter;
        filter.setCoefficients (coefficients);
        filter.processSamples (result.data(), count);
    }
    return result;
}

void accumulate (Level& level, const std::vector<float>& samples)
{
    for (auto sample : samples)
    {
        level.peak = std::max (level.peak, (double) std::abs (sample));
        // rms holds the sum of squares here; measureBands turns it into a root mean square.
        level.rms += (double) sample * sample;
    }
}

juce::String decibels (double gain)
{
    // A gain of zero or below prints -inf.
    return gain > 0.0 ? juce::String (juce::Decibels::gainToDecibels (gain, -200.0), 1) : juce::String ("-inf");
}

juce::String crestFactor (const Level& level)
{
    // Peak over RMS in dB, so a peak twice the RMS gives 6.0; a band with no energy prints a dash.
    return level.rms > 0.0 ? juce::String (juce::Decibels::gainToDecibels (level.peak / level.rms), 1)
                           : juce::String ("-");
}

juce::String row (const juce::String& label, const std::array<juce::String, 6>& cells)
{
    // Columns are 13 characters wide: the label is left-aligned, each cell right-aligned, and
    // trailing spaces are trimmed.
    auto text = label.paddedRight (' ', 13);
    for (const auto& cell : cells)
        text << cell.paddedLeft (' ', 13);
    return text.trimEnd() + "\n";
}
} // namespace

std::array<Level, bandCount> measureBands (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const auto lowPass = [sampleRate] (double hz) { return juce::IIRCoefficients::makeLowPass (sampleRate, hz); };
    const auto highPass = [sampleRate] (double hz) { return juce::IIRCoefficients::makeHighPass (sampleRate, hz); };

    // The mid band is a 500 Hz high-pass followed by a 4 kHz low-pass; the last chain is empty and
    // gives the overall level.
    const std::array<std::vector<juce::IIRCoefficients>, bandCount> chains {
        std::vector<juce::IIRCoefficients> { lowPass (lowCrossoverHz), lowPass (lowCrossoverHz) },
        std::vector<juce::IIRCoefficients> { highPass (lowCrossoverHz), highPass (lowCrossoverHz),
                                             lowPass (highCrossoverHz), lowPass (highCrossoverHz) },
        std::vector<juce::IIRCoefficients> { highPass (highCrossoverHz), highPass (highCrossoverHz) },
        std::vector<juce::IIRCoefficients> {}
    };

    std::array<Level, bandCount> levels {};
    const auto frames = audio.getNumSamples();

    for (int band = 0; band < bandCount; ++band)
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            accumulate (levels[(size_t) band],
                        filtered (audio.getReadPointer (channel), frames, chains[(size_t) band]));

    // Samples from every channel count, so one stereo second at 48 kHz divides by 96000. An empty
    // buffer leaves both peak and rms at zero.
    const auto sampleCount = (double) frames * audio.getNumChannels();
    for (auto& level : levels)
        level.rms = sampleCount > 0.0 ? std::sqrt (level.rms / sampleCount) : 0.0;

    return levels;
}

juce::String formatSummary (const std::array<Level, bandCount>& before, const std::array<Level, bandCount>& after)
{
    const juce::String labels[bandCount] = { "low  <500 Hz", "mid", "high >4 kHz", "overall" };

    auto table =
        row ("band (dB)", { "peak before", "peak after", "rms before", "rms after", "crest before", "crest after" });
    for (int band = 0; band < bandCount; ++band)
    {
        const auto& was = before[(size_t) band];
        const auto& now = after[(size_t) band];
        table << row (labels[band], { decibels (was.peak), decibels (now.peak), decibels (was.rms), decibels (now.rms),
                                      crestFactor (was), crestFactor (now) });
    }
    return table;
}
} // namespace karvel::demo
