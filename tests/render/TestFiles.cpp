/*
 * Helpers for the render tests: a per-test temporary folder, WAV writing and reading through JUCE,
 * a seeded test signal, and a bit-exact buffer comparison. Tests write their input with writeWav,
 * run the tool, and read its output back with readWav.
 */
#include "TestFiles.h"

#include <cmath>
#include <cstring>

namespace karvel::test
{
TemporaryFolder::TemporaryFolder()
    // A unique name: ctest runs several test processes at once.
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("karvel-render-test-" + juce::Uuid().toString()))
{
    folder.createDirectory();
}

TemporaryFolder::~TemporaryFolder()
{
    folder.deleteRecursively();
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample)
{
    // Removed first so that the writer starts from an empty file.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;

    // Released only once the writer exists, so if createWriterFor fails the unique_ptr still
    // deletes the stream.
    stream.release(); // NOLINT(bugprone-unused-return-value): the writer owns the stream now
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()) && writer->flush();
}

WavContents readWav (const juce::File& file)
{
    WavContents contents;
    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return contents;

    // Sized to the whole file before reading; the length is narrowed to int.
    contents.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    // The two flags fill the left and right channels from the file.
    reader->read (&contents.audio, 0, contents.audio.getNumSamples(), 0, true, true);
    contents.sampleRate = reader->sampleRate;
    contents.bitsPerSample = (int) reader->bitsPerSample;
    contents.isFloat = reader->usesFloatingPointData;
    return contents;
}

juce::AudioBuffer<float> makeTestSignal (int channels, int frames, double sampleRate, juce::int64 seed)
{
    juce::AudioBuffer<float> signal (channels, frames);
    juce::Random random (seed);
    const auto twoPi = juce::MathConstants<double>::twoPi;
    // At 48 kHz this is 2400 frames, and the burst envelope restarts every 2400 frames.
    const auto burstFrames = (int) (0.05 * sampleRate);
    constexpr float nearFlushBound[] = { 5e-9f, -5e-9f, 9.99999993922529e-09f, 1e-8f, 2e-8f, -2e-8f };

    for (int channel = 0; channel < channels; ++channel)
    {
        auto* samples = signal.getWritePointer (channel);
        for (int i = 0; i < frames; ++i)
        {
            const auto t = i / sampleRate;
            // Decays from 1 at each burst start to about exp(-5) by its last frame.
            const auto burst = std::exp (-5.0 * (i % burstFrames) / (double) burstFrames);
            const auto tones = 0.5 * std::sin (twoPi * 80.0 * t) + 0.25 * std::sin (twoPi * 1000.0 * t + channel)
                               + 0.15 * std::sin (twoPi * 7000.0 * t);
            // The noise term adds at most ±0.025 to each sample.
            samples[i] = (float) (burst * tones + 0.05 * (random.nextDouble() - 0.5));
        }

        // A quiet stretch after two thirds of the signal: silence, then tiny values.
        const auto quietStart = frames * 2 / 3;
        // With 6000 frames this gives quietStart 4000 and quietEnd min(6000, 6400) = 6000.
        const auto quietEnd = std::min (frames, quietStart + burstFrames);
        // Frames before the midpoint become zero and the rest take values from the table; with
        // 6000 frames, 4000–4999 are zeros and 5000–5999 are table values.
        for (int i = quietStart; i < quietEnd; ++i)
            samples[i] = i < (quietStart + quietEnd) / 2
                             ? 0.0f
                             : nearFlushBound[(size_t) (i + channel) % std::size (nearFlushBound)];
    }

    return signal;
}
// memcmp compares raw bits, so +0 and -0 count as different, and identical NaN bit patterns count
// as equal.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel),
                         sizeof (float) * (size_t) a.getNumSamples())
            != 0)
            return false;
    return true;
}
} // namespace karvel::test
