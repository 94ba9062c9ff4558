#pragma once

#include <juce_core/juce_core.h>

namespace karvel::test
{
struct ToolResult
{
    int exitStatus = -1;
    juce::String standardOutput;
    juce::String standardError;
};

/** Runs the built karvel-render with these arguments, waits for it and keeps
    its two output streams apart. */
ToolResult runRenderTool (const juce::StringArray& arguments);
} // namespace karvel::test
