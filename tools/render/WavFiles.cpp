/*
 * Opens the input WAV and starts the output WAV for the renderer. The reader is refused unless it
 * has one or two channels and a positive sample rate. Each function hands its reader or writer
 * back through the out-parameter and reports why it failed in the Result.
 */
#include "WavFiles.h"

namespace karvel::render
{
juce::Result openInputWav (const juce::File& file, std::unique_ptr<juce::AudioFormatReader>& reader)
{
    const auto& path = file.getFullPathName();

    // A folder or a missing path both count as not found.
    if (file.isDirectory() || ! file.exists())
        return juce::Result::fail ("input file not found: " + path);

    auto stream = file.createInputStream();
    if (stream == nullptr)
        return juce::Result::fail ("cannot read input file: " + path);

    juce::WavAudioFormat wav;
    // The reader takes the stream. With the true flag it is deleted even if the data is not WAV.
    reader.reset (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return juce::Result::fail ("not a WAV file: " + path);

    // Only 1 or 2 channels pass; the renderer sets the plug-in's main buses to match.
    if (reader->numChannels < 1 || reader->numChannels > 2)
        return juce::Result::fail (path + " has " + juce::String (reader->numChannels)
                                   + " channels; only mono and stereo files can be rendered");

    if (reader->sampleRate <= 0.0)
        return juce::Result::fail ("invalid sample rate in " + path);

    return juce::Result::ok();
}

juce::Result createFloatWavWriter (const juce::File& file, double sampleRate, int channels,
                                   std::unique_ptr<juce::AudioFormatWriter>& writer)
{
    std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
    if (stream == nullptr)
        return juce::Result::fail ("cannot write output file: " + file.getFullPathName());

    juce::WavAudioFormat wav;
    // The unique_ptr keeps owning the stream until the writer exists, so a failed call leaves it
    // to be deleted when it goes out of scope. A bit depth of 32 gives float samples, with no
    // metadata and quality 0.
    writer.reset (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, 32, {}, 0));
    if (writer == nullptr)
        return juce::Result::fail ("cannot write a " + juce::String (channels) + "-channel WAV file at "
                                   + juce::String (sampleRate) + " Hz");

    // The writer has taken the stream over.
    stream.release(); // NOLINT(bugprone-unused-return-value)
    return juce::Result::ok();
}
} // namespace karvel::render
