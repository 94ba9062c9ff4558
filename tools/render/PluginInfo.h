#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace karvel::render
{
/** The plug-in's identity, buses and parameters (with current values) as a JSON object. */
juce::var describePlugin (juce::AudioPluginInstance& plugin);
} // namespace karvel::render
