/*
 * Runs the render tool with one malformed command line per case and requires the same failure each
 * time: exit status 2, a single stderr line prefixed "karvel-render: " that contains the case's
 * fragment, nothing on stdout, and nothing left in the output folder. SetUp builds the fixtures in
 * a temporary folder before each case. arguments() puts the real bundle and a state-out path ahead
 * of the case's own arguments, then turns each "@/" into that folder's path. A state file written
 * before the tool gives up would therefore also fail the empty-folder check.
 */
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "ToolProcess.h"

#include <vector>

namespace karvel::test
{
namespace
{
// One table row: a case name used for the test name and for printing, the command line, and text
// the error must contain.
struct BadInputCase
{
    const char* name;
    std::vector<const char*> arguments; // "@/" stands for the test's folder
    // Matched as a substring of the trimmed stderr, so the rest of the wording is free to change.
    const char* messageMentions;
};

// gtest calls this to show a parameter in failure output; printing the name keeps the argument
// vector out of messages.
void PrintTo (const BadInputCase& badInput, std::ostream* stream)
{
    *stream << badInput.name;
}

// The block rows give comma-separated lengths; empty entries, a trailing comma, zero, words and
// lengths above 65536 must all be refused. The two bundle rows add a --plugin after the prepended
// one, and the message must name the row's bundle.
const BadInputCase badInputCases[] = {
    { "MissingInput", { "--in", "@/missing.wav", "--out", "@/out/out.wav" }, "input file not found" },
    { "InputNotWav", { "--in", "@/text.wav", "--out", "@/out/out.wav" }, "not a WAV file" },
    { "ThreeChannels", { "--in", "@/three.wav", "--out", "@/out/out.wav" }, "3 channels" },
    { "UnknownParameter",
      { "--in", "@/stereo.wav", "--out", "@/out/out.wav", "--set", "Loudness=0.5" },
      "valid names: Enable, Amount, Snap, Output, Bypass" },
    { "ValueAboveOne", { "--in", "@/stereo.wav", "--out", "@/out/out.wav", "--set", "Amount=1.5" }, "outside 0..1" },
    { "ValueBelowZero", { "--in", "@/stereo.wav", "--out", "@/out/out.wav", "--set", "kvSnap=-0.1" }, "outside 0..1" },
    { "ValueNotANumber", { "--in", "@/stereo.wav", "--out", "@/out/out.wav", "--set", "Amount=loud" }, "not a number" },
    { "SwitchWordForKnob", { "--in", "@/stereo.wav", "--out", "@/out/out.wav", "--set", "Output=on" }, "not a number" },
    { "BundleDoesNotLoad",
      { "--plugin", "@/Broken.vst3", "--in", "@/stereo.wav", "--out", "@/out/out.wav" },
      "Broken.vst3" },
    { "BundleMissing",
      { "--plugin", "@/Absent.vst3", "--in", "@/stereo.wav", "--out", "@/out/out.wav" },
      "Absent.vst3" },
    { "StateFileMissing",
      { "--in", "@/stereo.wav", "--out", "@/out/out.wav", "--state-in", "@/absent.state" },
      "state file not found" },
    { "UnknownOption", { "--in", "@/stereo.wav", "--out", "@/out/out.wav", "--frobnicate" }, "--frobnicate" },
    { "MissingOut", { "--in", "@/stereo.wav" }, "missing --out" },
    { "ZeroBlock", { "--in", "@/stereo.wav", "--out", "@/out/out.wav", "--block", "0" }, "--block" },
    { "WordForBlock", { "--in", "@/stereo.wav", "--out", "@/out/out.wav", "--block", "big" }, "--block" },
    { "ScaleBelowOne", { "--snapshot", "@/out/window.png", "--scale", "0.5" }, "--scale" },
    { "ScaleNotANumber", { "--snapshot", "@/out/window.png", "--scale", "big" }, "--scale" },
    { "ScaleWithoutSnapshot", { "--in", "@/stereo.wav", "--out", "@/out/out.wav", "--scale", "2" }, "--scale" },
    { "EmptyLengthInList", { "--in", "@/stereo.wav", "--out", "@/out/out.wav", "--block", "100,,37" }, "--block" },
    { "TrailingComma", { "--in", "@/stereo.wav", "--out", "@/out/out.wav", "--block", "100,512," }, "--block" },
    { "ZeroInList", { "--in", "@/stereo.wav", "--out", "@/out/out.wav", "--block", "64,0,16" }, "--block" },
    { "WordInList", { "--in", "@/stereo.wav", "--out", "@/out/out.wav", "--block", "64,big" }, "--block" },
    { "LengthTooLongInList", { "--in", "@/stereo.wav", "--out", "@/out/out.wav", "--block", "64,70000" }, "65536" },
};

class RenderBadInput : public ::testing::TestWithParam<BadInputCase>
{
protected:
    // A fatal assertion here stops the test body from running, so no case runs against missing
    // fixtures.
    void SetUp() override
    {
        constexpr double rate = 48000.0;
        // 2000 frames at 48 kHz are enough for a valid input; the three-channel copy exists only
        // to be refused for its channel count.
        ASSERT_TRUE (writeWav (folder.file ("stereo.wav"), makeTestSignal (2, 2000, rate, 1), rate, 32));
        ASSERT_TRUE (writeWav (folder.file ("three.wav"), makeTestSignal (3, 2000, rate, 1), rate, 24));
        // The file has a .wav name but no RIFF header, so the tool must judge the file by its
        // content, not its extension.
        ASSERT_TRUE (folder.file ("text.wav").replaceWithText ("plain text, no RIFF header\n"));

        // The bundle has the Contents/x86_64-linux layout, so the folder looks like a loadable
        // bundle, but its binary is plain text; Absent.vst3 is never created.
        const auto brokenBinary = folder.file ("Broken.vst3/Contents/x86_64-linux/Broken.so");
        ASSERT_TRUE (brokenBinary.getParentDirectory().createDirectory());
        ASSERT_TRUE (brokenBinary.replaceWithText ("not a shared object"));
        // Created empty; the test requires that it is still empty after the failed run.
        ASSERT_TRUE (folder.file ("out").createDirectory());
    }

    /** The case's arguments after the built bundle and a state file to save, so
        that either output left behind shows. */
    juce::StringArray arguments() const
    {
        // The state path points inside out/, so any state saved before the failure shows up in
        // leftInOutputFolder.
        juce::StringArray result { "--plugin", KARVEL_BUNDLE_PATH, "--state-out", "@/out/out.state" };
        for (const auto* argument : GetParam().arguments)
            result.add (argument);

        // Replaces every "@/" in every argument, including the prepended ones; for example,
        // "@/out/out.wav" becomes "<folder>/out/out.wav".
        for (auto& argument : result)
            argument = argument.replace ("@/", folder.path().getFullPathName() + "/");
        return result;
    }

    // Lists only the top level of out/, both files and directories, by name.
    juce::StringArray leftInOutputFolder() const
    {
        juce::StringArray names;
        for (const auto& entry : folder.file ("out").findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (entry.getFileName());
        return names;
    }

    TemporaryFolder folder;
};

TEST_P (RenderBadInput, ExitsWithOneLineAndLeavesNoOutput)
{
    const auto run = runRenderTool (arguments());
    // trimEnd drops the closing newline, so the one-line check below catches only line breaks
    // inside the message.
    const auto message = run.standardError.trimEnd();

    EXPECT_EQ (run.exitStatus, 2) << message;
    EXPECT_TRUE (message.startsWith ("karvel-render: ")) << message;
    // containsAnyOf treats its argument as a set of characters, so either a CR or an LF fails the
    // check.
    EXPECT_FALSE (message.containsAnyOf ("\r\n")) << message;
    EXPECT_TRUE (message.contains (GetParam().messageMentions)) << message;
    EXPECT_TRUE (run.standardOutput.isEmpty()) << run.standardOutput;
    // The second call only builds the failure text.
    EXPECT_TRUE (leftInOutputFolder().isEmpty()) << leftInOutputFolder().joinIntoString (", ");
}

INSTANTIATE_TEST_SUITE_P (Cases, RenderBadInput, ::testing::ValuesIn (badInputCases),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
} // namespace karvel::test
