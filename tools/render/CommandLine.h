#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace karvel::render
{
/** One "--set NAME=VALUE" request, kept as text until the plug-in is loaded. */
struct ParameterSetting
{
    juce::String nameOrId;
    juce::String valueText;
};

struct Options
{
    juce::File plugin;
    juce::File input;
    juce::File output;
    juce::File stateIn;
    juce::File stateOut;
    juce::File snapshot;
    std::vector<int> blockSizes { 512 }; // block lengths, cycled through the file
    std::optional<float> scale;          // the display scale a host passes to the window, for --snapshot
    bool info = false;
    std::vector<ParameterSetting> settings;
};

/** Reads the arguments after the program name; fails with a one-line reason. */
juce::Result parseCommandLine (const juce::StringArray& arguments, const juce::File& defaultPlugin, Options& options);

juce::String usageText();
} // namespace karvel::render
