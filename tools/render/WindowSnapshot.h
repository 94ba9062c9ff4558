#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace karvel::render
{
/** Opens the plug-in's window on the X display, lets its timer run until the
    controls have followed the parameters and the fades have settled, and
    writes what the window shows as a PNG file, in physical pixels. The scale,
    if any, is the display scale that a host passes to the window. */
juce::Result writeWindowSnapshot (juce::AudioPluginInstance& plugin, const juce::File& target,
                                  std::optional<float> scale = {});
} // namespace karvel::render
