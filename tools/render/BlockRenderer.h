#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace karvel::render
{
/** Prepares the plug-in at the reader's rate, feeds it every frame in blocks
    of blockSize (the last one shorter) with an empty MIDI buffer, writes each
    processed block and releases the plug-in's resources. A mono file goes to
    both inputs of a plug-in that takes stereo only, and its left output is kept. */
juce::Result renderInBlocks (juce::AudioProcessor& plugin, juce::AudioFormatReader& reader,
                             juce::AudioFormatWriter& writer, int blockSize);
} // namespace karvel::render
