#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace karvel::render
{
/** Opens a mono or stereo WAV file, or fails saying why it cannot be rendered. */
juce::Result openInputWav (const juce::File& file, std::unique_ptr<juce::AudioFormatReader>& reader);

/** Starts a 32-bit float WAV file; the writer owns and closes the file. */
juce::Result createFloatWavWriter (const juce::File& file, double sampleRate, int channels,
                                   std::unique_ptr<juce::AudioFormatWriter>& writer);
} // namespace karvel::render
