#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace karvel::test
{
/** A fresh folder under the system's temporary folder, removed with its contents. */
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();

    juce::File file (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }
    const juce::File& path() const { return folder; }

private:
    juce::File folder;
};

struct WavContents
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool isFloat = false;
};

/** Writes audio as WAV; 32 bits per sample means float, 16 and 24 mean PCM. */
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample);

/** Reads a whole WAV file; no channels when it cannot be read. */
WavContents readWav (const juce::File& file);

/** The same channels and frames with the same bits. */
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** Seeded test material that drives every band into compression: tone bursts
    at 80 Hz, 1 kHz and 7 kHz over noise, a gap, and samples on both sides of
    the 1e-8 bound below which the plug-in hands the engine a zero. */
juce::AudioBuffer<float> makeTestSignal (int channels, int frames, double sampleRate, juce::int64 seed);
} // namespace karvel::test
