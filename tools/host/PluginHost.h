#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace karvel::host
{
/** Loads the first plug-in of a VST3 bundle through JUCE's VST3 hosting, as a
    host would. Returns null and fills the error text when it cannot. */
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize,
                                                     juce::String& error);

/** Loads the plug-in of an LV2 bundle folder through JUCE's LV2 hosting. The
    bundle must be the one that provides its URI: another installed bundle with
    the same URI (in ~/.lv2, say) takes precedence and makes this fail. */
std::unique_ptr<juce::AudioPluginInstance> loadLv2 (const juce::File& bundle, double sampleRate, int blockSize,
                                                    juce::String& error);

/** Loads an LV2 bundle (a folder ending in .lv2) or a VST3 bundle. */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize,
                                                       juce::String& error);

/** True when the instance was loaded from an LV2 bundle. */
bool isLv2 (const juce::AudioPluginInstance& plugin);

/** Finds a parameter by its ID ("kvAmount") or its name ("Amount"). */
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& nameOrId);

/** The ID a host sees for a parameter: the plug-in's own ID where it has one. */
juce::String parameterId (const juce::AudioProcessorParameter& parameter);
} // namespace karvel::host
