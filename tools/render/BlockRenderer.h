#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace karvel::render
{
/** Prepares the plug-in at the reader's rate for the longest of blockSizes,
    feeds it every frame in blocks of blockSizes' lengths in turn, from the
    first again after the last (the last block of the file may be shorter),
    with an empty MIDI buffer, writes each processed block and releases the
    plug-in's resources. A mono file goes to both inputs of a plug-in that takes
    stereo only, and its left output is kept. */
juce::Result renderInBlocks (juce::AudioProcessor& plugin, juce::AudioFormatReader& reader,
                             juce::AudioFormatWriter& writer, const std::vector<int>& blockSizes);
} // namespace karvel::render
