#include "BlockRenderer.h"

#include <algorithm>

namespace karvel::render
{
juce::Result renderInBlocks (juce::AudioProcessor& plugin, juce::AudioFormatReader& reader,
                             juce::AudioFormatWriter& writer, const std::vector<int>& blockSizes)
{
    // A mono file through a plug-in whose ports are stereo only (an LV2 plug-in
    // has one fixed set) goes to both inputs, as a host feeds a mono track to
    // it; the reader copies the one channel to both, the writer keeps the left.
    const auto channels = std::max ((int) reader.numChannels, plugin.getMainBusNumInputChannels());
    const auto totalFrames = reader.lengthInSamples;
    const auto longest = *std::max_element (blockSizes.begin(), blockSizes.end());
    juce::AudioBuffer<float> buffer (channels, longest);
    juce::MidiBuffer midi;
    auto result = juce::Result::ok();

    plugin.prepareToPlay (reader.sampleRate, longest);

    juce::int64 start = 0;
    for (size_t block = 0; start < totalFrames && result.wasOk(); ++block)
    {
        const auto frames = (int) std::min<juce::int64> (blockSizes[block % blockSizes.size()], totalFrames - start);
        buffer.setSize (channels, frames, false, false, true);

        if (! reader.read (&buffer, 0, frames, start, true, true))
        {
            result = juce::Result::fail ("cannot read the input file's samples from frame " + juce::String (start));
            break;
        }

        midi.clear();
        plugin.processBlock (buffer, midi);

        if (! writer.writeFromAudioSampleBuffer (buffer, 0, frames))
            result = juce::Result::fail ("cannot write the output file");
        start += frames;
    }

    // An empty block still hands the --set values over, so that saved state holds them.
    if (totalFrames == 0)
    {
        buffer.setSize (channels, 0);
        plugin.processBlock (buffer, midi);
    }

    plugin.releaseResources();
    return result;
}
} // namespace karvel::render
