/*
 * Tests how the render tool saves, restores and reports plug-in state. The fixture writes a seeded
 * input WAV, renders it once with Amount set to 0.25 while saving state, and keeps that output as
 * the reference. Each test then reruns the tool in the same temporary folder and checks one thing
 * against the reference: the saved bytes, the restored output, the order of restore and --set, or
 * what --info reports.
 */
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "ToolProcess.h"

#include <cstring>
#include <string>

namespace karvel::test
{
namespace
{
class RenderState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Two channels of 6000 frames at 48 kHz from seed 9, written as 32-bit float.
        ASSERT_TRUE (writeWav (input, makeTestSignal (2, 6000, 48000.0, 9), 48000.0, 32));
        // This render gives the reference samples and also writes the state file that every test
        // restores.
        renderedWithSavedState =
            render ("saved.wav", { "--set", "Amount=0.25", "--state-out", state.getFullPathName() });
        ASSERT_GT (renderedWithSavedState.getNumSamples(), 0);
        ASSERT_TRUE (state.existsAsFile());
    }

    /** Renders the test input with extra arguments and returns the samples written. */
    juce::AudioBuffer<float> render (const juce::String& outputName, const juce::StringArray& extraArguments)
    {
        juce::StringArray arguments { "--plugin", KARVEL_BUNDLE_PATH,
                                      "--in",     input.getFullPathName(),
                                      "--out",    folder.file (outputName).getFullPathName() };
        arguments.addArray (extraArguments);

        const auto run = runRenderTool (arguments);
        // EXPECT rather than ASSERT because the function returns a value; a failed run still fails
        // the test, and readWav then gives an empty buffer.
        EXPECT_EQ (run.exitStatus, 0) << run.standardError;
        return readWav (folder.file (outputName)).audio;
    }

    TemporaryFolder folder;
    juce::File input = folder.file ("in.wav");
    juce::File state = folder.file ("amount.state");
    juce::AudioBuffer<float> renderedWithSavedState;
};

TEST_F (RenderState, SavedBytesHoldThePluginChunkInsideTheClientContainer)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (state.loadFileAsData (bytes));
    const std::string raw (static_cast<const char*> (bytes.getData()), bytes.getSize());

    EXPECT_NE (raw.find ("VC2!"), std::string::npos);
    EXPECT_NE (raw.find ("MYPLUGINSETTINGS"), std::string::npos);
    EXPECT_NE (raw.find ("kvAmount=\"0.25\""), std::string::npos);
}

TEST_F (RenderState, RestoredStateRendersLikeTheSettingItHolds)
{
    const auto restored = render ("restored.wav", { "--state-in", state.getFullPathName() });
    const auto defaults = render ("defaults.wav", {});

    // sameSamples compares bit patterns, so the restored render must match exactly, not just
    // closely.
    EXPECT_TRUE (sameSamples (restored, renderedWithSavedState));
    // Without this check the test above could pass even if the state restored nothing.
    EXPECT_FALSE (sameSamples (defaults, renderedWithSavedState)) << "Amount 0.25 should sound unlike the default";
}

TEST_F (RenderState, SettingsApplyAfterTheRestoredState)
{
    const auto restoredThenSet =
        render ("restored-set.wav", { "--state-in", state.getFullPathName(), "--set", "Amount=0.9" });
    const auto setOnly = render ("set.wav", { "--set", "Amount=0.9" });

    // Had the restored state been applied after --set, this output would match the 0.25 reference
    // instead.
    EXPECT_TRUE (sameSamples (restoredThenSet, setOnly));
}

TEST_F (RenderState, InfoShowsTheRestoredValues)
{
    const auto run =
        runRenderTool ({ "--plugin", KARVEL_BUNDLE_PATH, "--state-in", state.getFullPathName(), "--info" });
    ASSERT_EQ (run.exitStatus, 0) << run.standardError;

    // Index 1 assumes Amount is the second parameter; the name check below catches a change in
    // that order.
    const auto amount = juce::JSON::parse (run.standardOutput)["parameters"][1];
    EXPECT_EQ (amount["name"].toString(), "Amount");
    EXPECT_FLOAT_EQ ((float) amount["value"], 0.25f);
}
} // namespace
} // namespace karvel::test
