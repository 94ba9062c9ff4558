/*
 * Entry point of the demo tool. "generate" writes the drum loop for a seed as a 4-second, 48 kHz,
 * 24-bit WAV file; "summary" reads a before file and an after file and prints the band table
 * comparing them. main matches the first word and the argument count and resolves paths against
 * the working directory. Any failed Result becomes a message on standard error and status 2.
 */
#include <juce_audio_formats/juce_audio_formats.h>

#include "BandSummary.h"
#include "DrumLoop.h"

#include <iostream>

namespace
{
using namespace karvel::demo;

// Status for usage errors and for every failure; success returns 0.
constexpr int failureStatus = 2;
constexpr double loopSampleRate = 48000.0;
constexpr double loopSeconds = 4.0;
constexpr juce::int64 defaultSeed = 1;

int reportFailure (const juce::String& message)
{
    std::cerr << "karvel-demo: " << message << std::endl;
    return failureStatus;
}

juce::Result writeLoop (const juce::File& target, juce::int64 seed)
{
    const auto loop = makeDrumLoop (loopSampleRate, loopSeconds, seed);

    // Writes beside the target and replaces it only once the write is complete, so a failed write
    // leaves any existing target as it was.
    juce::TemporaryFile temporary (target);
    {
        // The writer lives in this scope so that it is destroyed, finishing and closing the file,
        // before the temporary replaces the target.
        std::unique_ptr<juce::OutputStream> stream = temporary.getFile().createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer;
        if (stream != nullptr)
            writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), loopSampleRate,
                                                                  (unsigned int) loop.getNumChannels(), 24, {}, 0));
        if (writer == nullptr)
            return juce::Result::fail ("cannot write " + target.getFullPathName());

        stream.release(); // NOLINT(bugprone-unused-return-value): the writer owns the stream now
        if (! writer->writeFromAudioSampleBuffer (loop, 0, loop.getNumSamples()))
            return juce::Result::fail ("cannot write " + target.getFullPathName());
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot replace " + target.getFullPathName());
    return juce::Result::ok();
}

juce::Result readAudio (const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return juce::Result::fail ("cannot read audio file " + file.getFullPathName());

    // The buffer is sized to the whole file with the file's own channel count.
    audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    sampleRate = reader->sampleRate;
    return juce::Result::ok();
}

juce::Result printSummary (const juce::File& beforeFile, const juce::File& afterFile)
{
    juce::AudioBuffer<float> before, after;
    double beforeRate = 0.0, afterRate = 0.0;

    // Each file keeps its own sample rate, so the two files may differ in rate and are still
    // measured correctly.
    if (auto result = readAudio (beforeFile, before, beforeRate); result.failed())
        return result;
    if (auto result = readAudio (afterFile, after, afterRate); result.failed())
        return result;

    std::cout << formatSummary (measureBands (before, beforeRate), measureBands (after, afterRate));
    return juce::Result::ok();
}

juce::String usageText()
{
    return "usage: karvel-demo generate OUT.wav [SEED]\n"
           "       karvel-demo summary BEFORE.wav AFTER.wav\n";
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto here = juce::File::getCurrentWorkingDirectory();
    auto result = juce::Result::ok();

    // A missing argument reads as an empty string. So no arguments at all ends at the usage text,
    // and an absent seed gives an empty seedText, which selects defaultSeed.
    if (arguments[0] == "generate" && (arguments.size() == 2 || arguments.size() == 3))
    {
        const auto& seedText = arguments[2];
        // Digits only, so a sign is rejected: "-3" fails, while "42" gives seed 42.
        if (seedText.isNotEmpty() && ! seedText.containsOnly ("0123456789"))
            return reportFailure ("the seed must be a whole number, got '" + seedText + "'");

        result = writeLoop (here.getChildFile (arguments[1]),
                            seedText.isEmpty() ? defaultSeed : seedText.getLargeIntValue());
    }
    else if (arguments[0] == "summary" && arguments.size() == 3)
    {
        result = printSummary (here.getChildFile (arguments[1]), here.getChildFile (arguments[2]));
    }
    else
    {
        std::cerr << usageText();
        return failureStatus;
    }

    return result.failed() ? reportFailure (result.getErrorMessage()) : 0;
}
