#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "CommandLine.h"

namespace karvel::render
{
/** Finds a parameter by its name, the ID the host sees, or the plug-in's own
    string ID ("kvAmount"), from which a JUCE plug-in derives its VST3 ID. */
juce::AudioProcessorParameter* findHostedParameter (juce::AudioProcessor& plugin, const juce::String& nameOrId);

/** Applies one --set request, or fails naming the valid parameters or the bad value. */
juce::Result applySetting (juce::AudioProcessor& plugin, const ParameterSetting& setting);

/** The bytes the plug-in's VST3 component hands the host as its state. */
juce::MemoryBlock getComponentState (juce::AudioPluginInstance& plugin);

/** Gives component state bytes back to the plug-in, as a host reopening a project does. */
void setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state);

/** Sets the main buses to mono in/mono out or stereo in/stereo out. */
juce::Result useMainBusChannels (juce::AudioPluginInstance& plugin, int channels);
} // namespace karvel::render
