/*
 * Runs the tool with --info on the VST3 bundle and parses its stdout as JSON. The first test
 * checks the plug-in's identity strings, its 2-in 2-out layout and a parameter list that matches
 * expectedParameters in order. For each parameter it checks index, name, default, current value,
 * non-empty display text, step count, and that the IDs differ. The second test applies --set
 * before --info and checks the reported values and text.
 */
#include <gtest/gtest.h>

#include "ToolProcess.h"

namespace karvel::test
{
namespace
{
// What one reported parameter must show; switches must report exactly 2 steps and knobs more.
struct ExpectedParameter
{
    const char* name;
    float defaultValue;
    bool isSwitch;
};

// The plug-in's four in order, then the bypass that the VST3 wrapper adds for hosts.
const ExpectedParameter expectedParameters[] = {
    { "Enable", 1.0f, true },  { "Amount", 0.5f, false }, { "Snap", 0.6f, false },
    { "Output", 0.5f, false }, { "Bypass", 0.0f, true },
};

// --info goes last, after any --set pairs. The checks here are non-fatal, so a failed run returns
// an empty var, which the callers' isObject and getArray checks stop.
juce::var runInfo (const juce::StringArray& extraArguments)
{
    juce::StringArray arguments { "--plugin", KARVEL_BUNDLE_PATH };
    arguments.addArray (extraArguments);
    arguments.add ("--info");

    const auto run = runRenderTool (arguments);
    EXPECT_EQ (run.exitStatus, 0) << run.standardError;

    juce::var parsed;
    const auto parse = juce::JSON::parse (run.standardOutput, parsed);
    EXPECT_TRUE (parse.wasOk()) << parse.getErrorMessage() << "\n" << run.standardOutput;
    return parsed;
}

TEST (RenderInfo, DescribesPluginBusesAndParameters)
{
    const auto info = runInfo ({});
    ASSERT_TRUE (info.isObject());

    EXPECT_EQ (info["name"].toString(), "Karvel");
    EXPECT_EQ (info["vendor"].toString(), "KESTRA-AUDIO");
    EXPECT_EQ (info["version"].toString(), "1.0.0");
    EXPECT_EQ (info["category"].toString(), "Fx|Dynamics|Mastering");
    EXPECT_TRUE (info["uniqueId"].toString().isNotEmpty());
    EXPECT_EQ ((int) info["inputChannels"], 2);
    EXPECT_EQ ((int) info["outputChannels"], 2);

    const auto* parameters = info["parameters"].getArray();
    ASSERT_NE (parameters, nullptr);
    // The count must match exactly, so the loop can index expectedParameters by the same index.
    ASSERT_EQ (parameters->size(), (int) std::size (expectedParameters));

    juce::StringArray ids;
    for (int index = 0; index < parameters->size(); ++index)
    {
        const auto& parameter = parameters->getReference (index);
        const auto& expected = expectedParameters[index];
        SCOPED_TRACE (expected.name);

        EXPECT_EQ ((int) parameter["index"], index);
        EXPECT_EQ (parameter["name"].toString(), expected.name);
        EXPECT_FLOAT_EQ ((float) parameter["default"], expected.defaultValue);
        // No --set was given, so each current value must equal its default.
        EXPECT_FLOAT_EQ ((float) parameter["value"], expected.defaultValue);
        EXPECT_TRUE (parameter["text"].toString().isNotEmpty());
        if (expected.isSwitch)
            EXPECT_EQ ((int) parameter["steps"], 2);
        else
            EXPECT_GT ((int) parameter["steps"], 2);

        // addIfNotAlreadyThere drops repeats, so the size check below holds only if every ID
        // differs.
        ids.addIfNotAlreadyThere (parameter["id"].toString());
    }
    EXPECT_EQ (ids.size(), parameters->size()) << "IDs must differ: " << ids.joinIntoString (", ");
}

TEST (RenderInfo, ShowsValuesAfterSettings)
{
    // A word such as "off" is accepted for the Enable switch, while the bad-input tests expect
    // "Output=on" to be refused as not a number.
    const auto info = runInfo ({ "--set", "kvAmount=0.25", "--set", "Enable=off" });
    const auto* parameters = info["parameters"].getArray();
    ASSERT_NE (parameters, nullptr);
    ASSERT_GE (parameters->size(), 3);

    // Enable off reads as value 0 with the text "Off"; Snap, not set, keeps its default of 0.6.
    EXPECT_FLOAT_EQ ((float) (*parameters)[0]["value"], 0.0f);
    EXPECT_EQ ((*parameters)[0]["text"].toString(), "Off");
    EXPECT_FLOAT_EQ ((float) (*parameters)[1]["value"], 0.25f);
    EXPECT_FLOAT_EQ ((float) (*parameters)[2]["value"], 0.6f);
}
} // namespace
} // namespace karvel::test
