/*
 * Checks that the tool's VST3 render is bit-for-bit the output of the CDSP engine driven directly.
 * Each case writes a test signal and reads it back as the tool will. It renders through the tool
 * with Amount and Snap set and the case's block lengths. It then runs the engine over the same
 * samples through EngineBlockDriver, with the same block cuts and the same values mapped through
 * plainValue. The output must be a 32-bit float WAV at the input's rate, channel count and length,
 * and every float must match bit for bit.
 */
#include <gtest/gtest.h>

#include "engine/CDSP.h"
#include "TestFiles.h"
#include "ToolProcess.h"
#include "../support/EngineBlockDriver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace karvel::test
{
namespace
{
// One case: the input's layout, rate, length, block lengths and stored bit depth.
struct RenderCase
{
    const char* name;
    int channels;
    double sampleRate;
    int frames;
    const char* blocks; // lengths taken in turn; they do not divide frames: the last block is shorter
    // Bit depth of the input file only; the rendered file is checked as 32-bit float whatever this
    // is.
    int bitsPerSample;
};

void PrintTo (const RenderCase& renderCase, std::ostream* stream)
{
    *stream << renderCase.name;
}

// For MonoPcm24At44k, 21 blocks of 333 cover 6993 frames and a last block of 7 completes 7000; for
// StereoPcm16At44k, 46 blocks of 64 leave a last block of 57.
const RenderCase renderCases[] = {
    { "StereoFloat48k", 2, 48000.0, 9000, "500", 32 },
    { "MonoPcm24At44k", 1, 44100.0, 7000, "333", 24 },
    { "StereoPcm16At44k", 2, 44100.0, 3001, "64", 16 },
    { "StereoFloatInHostSplits", 2, 48000.0, 9000, "100,512,37,512,64,1024,16,300", 32 },
};

// Normalised values: passed as text on --set, and through plainValue to the engine.
constexpr float amountSetting = 0.8f;
constexpr float snapSetting = 0.3f;

/** A parameter's plain value for a normalised one, through the plug-in's declared range. */
float plainValue (float normalised)
{
    // The 0.001 interval snaps the result to the nearest thousandth; for example, 0.1234 would
    // come back as 0.123.
    return juce::NormalisableRange<float> (0.0f, 1.0f, 0.001f).convertFrom0to1 (normalised);
}

/** The engine run directly, block by block, as the plug-in drives it. */
juce::AudioBuffer<float> renderWithEngine (const juce::AudioBuffer<float>& input, double sampleRate,
                                           const juce::String& blocks, const karvel::testing::EngineSettings& settings)
{
    // No quote characters are given, so "100,512,37" splits into exactly three tokens.
    const auto lengths = juce::StringArray::fromTokens (blocks, ",", "");
    // A copy of the input that the engine processes in place and that is returned as the result.
    auto result = input;
    CDSP engine;
    karvel::testing::EngineBlockDriver driver (engine, sampleRate);
    const bool mono = result.getNumChannels() == 1;
    // The block index cycles through the lengths by modulo, and each count is clipped to the
    // frames left, so the last block can be shorter; a mono buffer gets a null second channel
    // pointer.
    for (int start = 0, block = 0; start < result.getNumSamples(); ++block)
    {
        const auto count = std::min (lengths[block % lengths.size()].getIntValue(), result.getNumSamples() - start);
        driver.processBlock (result.getWritePointer (0, start), mono ? nullptr : result.getWritePointer (1, start),
                             count, settings);
        start += count;
    }
    return result;
}

/** The first differing (channel, frame) as text, or empty when every bit matches. */
juce::String firstDifference (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected)
{
    // Walks expected's shape; the caller has already asserted that actual has the same channel and
    // frame counts.
    for (int channel = 0; channel < expected.getNumChannels(); ++channel)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): every bit, NaN payloads and signed zeros included
            if (std::memcmp (actual.getReadPointer (channel, i), expected.getReadPointer (channel, i), sizeof (float))
                != 0)
                return "channel " + juce::String (channel) + " frame " + juce::String (i) + ": rendered "
                       + juce::String (actual.getSample (channel, i), 9, true) + ", engine "
                       + juce::String (expected.getSample (channel, i), 9, true);
    // An empty result means every bit matched; the test compares it against juce::String() so a
    // failure prints the difference.
    return {};
}

class RenderMatchesEngine : public ::testing::TestWithParam<RenderCase>
{
protected:
    TemporaryFolder folder;
};

TEST_P (RenderMatchesEngine, SampleForSample)
{
    const auto& renderCase = GetParam();
    const auto inputFile = folder.file ("in.wav");
    const auto outputFile = folder.file ("out.wav");

    ASSERT_TRUE (writeWav (inputFile,
                           makeTestSignal (renderCase.channels, renderCase.frames, renderCase.sampleRate, 42),
                           renderCase.sampleRate, renderCase.bitsPerSample));

    // The rendered input is what the tool reads back, so 16- and 24-bit files compare fairly.
    const auto input = readWav (inputFile);
    ASSERT_EQ (input.audio.getNumChannels(), renderCase.channels);

    // Amount is given by its kv-prefixed form and Snap by its plain name, so both spellings must
    // reach the same parameters.
    const auto run =
        runRenderTool ({ "--plugin", KARVEL_BUNDLE_PATH, "--in", inputFile.getFullPathName(), "--out",
                         outputFile.getFullPathName(), "--block", renderCase.blocks, "--set",
                         "kvAmount=" + juce::String (amountSetting), "--set", "Snap=" + juce::String (snapSetting) });
    ASSERT_EQ (run.exitStatus, 0) << run.standardError;

    const auto rendered = readWav (outputFile);
    // Whatever the input's depth, the output is 32-bit float at the input's rate, with the same
    // channels and frames.
    EXPECT_TRUE (rendered.isFloat);
    EXPECT_EQ (rendered.bitsPerSample, 32);
    EXPECT_EQ (rendered.sampleRate, renderCase.sampleRate);
    ASSERT_EQ (rendered.audio.getNumChannels(), renderCase.channels);
    ASSERT_EQ (rendered.audio.getNumSamples(), renderCase.frames);

    // Built from the same normalised constants, so a change to a --set value above must also be
    // made here.
    const auto expected =
        renderWithEngine (input.audio, renderCase.sampleRate, renderCase.blocks,
                          { plainValue (amountSetting), plainValue (snapSetting), plainValue (0.5f) });
    EXPECT_EQ (firstDifference (rendered.audio, expected), juce::String());
}

INSTANTIATE_TEST_SUITE_P (Cases, RenderMatchesEngine, ::testing::ValuesIn (renderCases),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
} // namespace karvel::test
