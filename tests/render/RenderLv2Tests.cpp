// The LV2 bundle through the render tool, beside the VST3 bundle: the same
// samples for the same file and settings, its state saved and restored, and
// the same window.

#include <gtest/gtest.h>

#include "Display.h"
#include "TestFiles.h"
#include "ToolProcess.h"

#include <juce_graphics/juce_graphics.h>

#include <cstring>
#include <string>

namespace karvel::test
{
namespace
{
// Both bundle paths come from the build, so each test runs against the bundles it just produced.
const juce::String vst3Bundle = KARVEL_BUNDLE_PATH;
const juce::String lv2Bundle = KARVEL_LV2_BUNDLE_PATH;

// Returns an empty buffer when the tool fails, so the callers' size and sample checks fail instead
// of reading a missing file.
juce::AudioBuffer<float> render (const TemporaryFolder& folder, const juce::String& bundle, const juce::File& input,
                                 const juce::String& outputName, const juce::StringArray& extraArguments)
{
    juce::StringArray arguments { "--plugin", bundle,
                                  "--in",     input.getFullPathName(),
                                  "--out",    folder.file (outputName).getFullPathName() };
    arguments.addArray (extraArguments);
    const auto run = runRenderTool (arguments);
    EXPECT_EQ (run.exitStatus, 0) << bundle << ": " << run.standardError;
    if (run.exitStatus != 0)
        return {};
    return readWav (folder.file (outputName)).audio;
}

// One comparison case: channel count and extra tool arguments, used unchanged for both formats.
struct FormatCase
{
    const char* name;
    int channels;
    std::initializer_list<const char*> arguments;
};

// Covers the defaults, mono with all three knobs moved, 100-frame blocks with a high Snap, and the
// plug-in disabled.
const FormatCase formatCases[] = {
    { "StereoDefaults", 2, {} },
    { "MonoDrivenHard", 1, { "--set", "Amount=0.9", "--set", "Snap=0.1", "--set", "Output=0.7" } },
    { "OddBlocksFastRelease", 2, { "--block", "100", "--set", "Snap=0.95" } },
    { "EnableOff", 2, { "--set", "Enable=off" } },
};

class RenderBothFormats : public ::testing::TestWithParam<FormatCase>
{};

// Both renders share one folder and input but write separately named outputs, so neither
// overwrites the other.
TEST_P (RenderBothFormats, Lv2RendersTheVst3SamplesBitForBit)
{
    const auto& testCase = GetParam();
    TemporaryFolder folder;
    const auto input = folder.file ("in.wav");
    ASSERT_TRUE (writeWav (input, makeTestSignal (testCase.channels, 24000, 48000.0, 5), 48000.0, 32));

    juce::StringArray extra;
    for (const auto* argument : testCase.arguments)
        extra.add (argument);

    const auto viaVst3 = render (folder, vst3Bundle, input, "vst3.wav", extra);
    const auto viaLv2 = render (folder, lv2Bundle, input, "lv2.wav", extra);

    // Only the LV2 result's shape is asserted; the VST3 result is checked only through the sample
    // comparison.
    ASSERT_EQ (viaLv2.getNumChannels(), testCase.channels);
    ASSERT_EQ (viaLv2.getNumSamples(), 24000);
    EXPECT_TRUE (sameSamples (viaLv2, viaVst3));
}

INSTANTIATE_TEST_SUITE_P (Cases, RenderBothFormats, ::testing::ValuesIn (formatCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// Saves state after non-default settings, checks what the Turtle holds, then restores it alone
// into a new run.
TEST (RenderLv2State, SavedStateRestoresIntoAFreshInstance)
{
    TemporaryFolder folder;
    const auto input = folder.file ("in.wav");
    const auto state = folder.file ("karvel.ttl");
    ASSERT_TRUE (writeWav (input, makeTestSignal (2, 6000, 48000.0, 9), 48000.0, 32));

    const auto saved = render (folder, lv2Bundle, input, "saved.wav",
                               { "--set", "Amount=0.25", "--set", "Snap=0.9", "--state-out", state.getFullPathName() });
    ASSERT_TRUE (state.existsAsFile());

    // The host's Turtle holds the plug-in's own chunk, as the VST3 bank does,
    // in the framework's text encoding.
    const auto turtle = state.loadFileAsString();
    // Takes the quoted literal after the StateString predicate up to the next quote, which is
    // JUCE's count-dot-characters text.
    const auto encoded = turtle.fromFirstOccurrenceOf (KARVEL_LV2_URI ":StateString> \"", false, false)
                             .upToFirstOccurrenceOf ("\"", false, false);
    juce::MemoryBlock chunk;
    // Fails on text that is not in that format, and the Turtle is printed for inspection.
    ASSERT_TRUE (chunk.fromBase64Encoding (encoded)) << turtle;
    const std::string bytes (static_cast<const char*> (chunk.getData()), chunk.getSize());
    // rfind from position 0 is a starts-with test on the decoded chunk.
    EXPECT_EQ (bytes.rfind ("VC2!", 0), 0u);
    // The match stops at kvSnap's opening quote, so the exact text of Snap's value is not pinned.
    EXPECT_NE (bytes.find (R"(<MYPLUGINSETTINGS kvEnable="1" kvAmount="0.25" kvSnap=")"), std::string::npos) << bytes;

    // restored gets no --set, only the state file. defaults differing from saved shows that the
    // match with restored comes from the state and not from equal defaults.
    const auto restored = render (folder, lv2Bundle, input, "restored.wav", { "--state-in", state.getFullPathName() });
    const auto defaults = render (folder, lv2Bundle, input, "defaults.wav", {});

    EXPECT_TRUE (sameSamples (restored, saved));
    EXPECT_FALSE (sameSamples (defaults, saved)) << "Amount 0.25 and Snap 0.9 should sound unlike the defaults";
}

// The text's leading byte count is outside input too: JUCE's client allocates
// what it says before decoding, so a count that is negative, overflows or
// promises more than the text holds must leave the instance at its settings
// rather than take the host down.
TEST (RenderLv2State, ByteCountsTheTextCannotHoldLeaveTheSettings)
{
    // The state is saved at the defaults, so an instance that keeps its settings after a bad
    // restore must render the defaults file.
    TemporaryFolder folder;
    const auto input = folder.file ("in.wav");
    const auto state = folder.file ("karvel.ttl");
    ASSERT_TRUE (writeWav (input, makeTestSignal (2, 6000, 48000.0, 9), 48000.0, 32));
    const auto defaults = render (folder, lv2Bundle, input, "defaults.wav", { "--state-out", state.getFullPathName() });
    const auto turtle = state.loadFileAsString();
    const auto encoded = turtle.fromFirstOccurrenceOf (KARVEL_LV2_URI ":StateString> \"", false, false)
                             .upToFirstOccurrenceOf ("\"", false, false);
    // The dot divides the count from the characters; without it there is no count to replace.
    ASSERT_TRUE (encoded.containsChar ('.')) << turtle;
    const auto characters = encoded.fromFirstOccurrenceOf (".", false, false);

    // A negative count, one past the 32-bit signed range, one with too many digits for any integer
    // type, and one that fits an int but far exceeds the text.
    for (const auto* count : { "-5", "4000000000", "11111111111111111111111111111111", "2000000000" })
    {
        SCOPED_TRACE (count);
        const auto edited = folder.file ("edited.ttl");
        // Only the count changes; the encoded characters and the rest of the Turtle are kept.
        ASSERT_TRUE (edited.replaceWithText (turtle.replace (encoded, juce::String (count) + "." + characters)));
        const auto restored =
            render (folder, lv2Bundle, input, "restored.wav", { "--state-in", edited.getFullPathName() });
        EXPECT_TRUE (sameSamples (restored, defaults));
    }
}

// Disabling and setting Amount to 1 moves the window away from its defaults, so the two formats
// are compared on a changed picture.
juce::Image snapshot (const TemporaryFolder& folder, const juce::String& bundle, const juce::String& name)
{
    const auto target = folder.file (name);
    const auto run = runRenderTool (
        { "--plugin", bundle, "--set", "Enable=off", "--set", "Amount=1", "--snapshot", target.getFullPathName() });
    EXPECT_EQ (run.exitStatus, 0) << bundle << ": " << run.standardError;
    juce::FileInputStream in (target);
    return juce::PNGImageFormat().decodeImage (in);
}

TEST (RenderLv2Snapshot, ShowsTheSameWindowAsTheVst3Bundle)
{
    KARVEL_SKIP_WITHOUT_DISPLAY();
    TemporaryFolder folder;
    const auto viaVst3 = snapshot (folder, vst3Bundle, "vst3.png");
    const auto viaLv2 = snapshot (folder, lv2Bundle, "lv2.png");

    // 600 by 512 is the window size at scale 1.
    ASSERT_EQ (viaLv2.getWidth(), 600);
    ASSERT_EQ (viaLv2.getHeight(), 512);
    ASSERT_EQ (viaVst3.getBounds(), viaLv2.getBounds());

    // The largest difference over red, green and blue across every pixel, ignoring alpha; 1 is
    // allowed for rounding between the two hosts.
    int largest = 0;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 600; ++x)
        {
            const auto a = viaVst3.getPixelAt (x, y), b = viaLv2.getPixelAt (x, y);
            largest = juce::jmax (largest, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                  std::abs (a.getBlue() - b.getBlue()));
        }
    EXPECT_LE (largest, 1);
}
} // namespace
} // namespace karvel::test
