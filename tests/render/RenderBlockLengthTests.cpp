// Hosts cut one stream into blocks of varying length at loop points,
// automation events and transport changes. Through each bundle, a render whose
// block lengths change from block to block writes the same file, byte for
// byte, as a render in steady blocks.

#include <gtest/gtest.h>

#include "TestFiles.h"
#include "ToolProcess.h"

#include <string>

namespace karvel::test
{
namespace
{
struct BundleCase
{
    const char* name;
    const char* bundle;
    int channels;
    std::initializer_list<const char*> arguments;
};

void PrintTo (const BundleCase& bundleCase, std::ostream* stream)
{
    *stream << bundleCase.name;
}

const BundleCase bundleCases[] = {
    { "Vst3Defaults", KARVEL_BUNDLE_PATH, 2, {} },
    { "Vst3MonoDrivenHard", KARVEL_BUNDLE_PATH, 1, { "--set", "Amount=0.9", "--set", "Snap=0.1" } },
    { "Lv2Defaults", KARVEL_LV2_BUNDLE_PATH, 2, {} },
    { "Lv2DrivenHard",
      KARVEL_LV2_BUNDLE_PATH,
      2,
      { "--set", "Amount=0.9", "--set", "Snap=0.1", "--set", "Output=0.7" } },
};

// Block lengths taken in turn: a host's cuts, and runs longer than the last.
const char* const variedBlocks[] = { "100,512,37,512,64,1024,16,300", "5,40,3,333,9,1024", "1,1,1,700" };

class RenderBlockLengths : public ::testing::TestWithParam<BundleCase>
{
protected:
    /** The bytes of the file rendered into outputName. */
    juce::MemoryBlock render (const juce::File& input, const juce::String& blocks, const juce::String& outputName)
    {
        const auto output = folder.file (outputName);
        juce::StringArray arguments { "--plugin", GetParam().bundle,        "--in",    input.getFullPathName(),
                                      "--out",    output.getFullPathName(), "--block", blocks };
        for (const auto* argument : GetParam().arguments)
            arguments.add (argument);
        const auto run = runRenderTool (arguments);
        EXPECT_EQ (run.exitStatus, 0) << blocks << ": " << run.standardError;
        juce::MemoryBlock bytes;
        output.loadFileAsData (bytes);
        return bytes;
    }

    TemporaryFolder folder;
};

TEST_P (RenderBlockLengths, VariedBlocksWriteTheSteadyBlocksFileByteForByte)
{
    const auto input = folder.file ("in.wav");
    ASSERT_TRUE (writeWav (input, makeTestSignal (GetParam().channels, 24000, 48000.0, 11), 48000.0, 32));

    const auto steady = render (input, "512", "steady.wav");
    ASSERT_GT (steady.getSize(), 24000u * sizeof (float));
    // The plug-in worked on the audio rather than passing it by.
    ASSERT_FALSE (sameSamples (readWav (input).audio, readWav (folder.file ("steady.wav")).audio));

    for (const auto* blocks : variedBlocks)
        EXPECT_TRUE (render (input, blocks, "varied.wav") == steady) << "--block " << blocks;
}

INSTANTIATE_TEST_SUITE_P (Bundles, RenderBlockLengths, ::testing::ValuesIn (bundleCases),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
} // namespace karvel::test
