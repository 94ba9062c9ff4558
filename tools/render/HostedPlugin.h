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

/** The bytes a host stores as the plug-in's state: the VST3 component's
    state, or the LV2 state document. */
juce::MemoryBlock getComponentState (juce::AudioPluginInstance& plugin);

/** Gives component state bytes back to the plug-in, as a host reopening a project does. */
void setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state);

/** An LV2 host hands parameter changes to the plug-in with the audio; this runs
    one silent block so that an LV2 plug-in has them. VST3 plug-ins have them
    already. */
void deliverParameterChanges (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize);

/** Sets the main buses to mono in/mono out or stereo in/stereo out. A plug-in
    with fixed stereo buses is left as it is for a mono file. */
juce::Result useMainBusChannels (juce::AudioPluginInstance& plugin, int channels);
} // namespace karvel::render
