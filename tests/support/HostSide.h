#pragma once

#include "plugin/PluginProcessor.h"

#include <utility>

namespace karvel::testing
{
/** Records what a host would hear from the processor's parameters: value
    changes and change gestures, in order. */
struct HostSide : juce::AudioProcessorParameter::Listener
{
    explicit HostSide (KarvelAudioProcessor& p) : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }
    ~HostSide() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }
    void parameterValueChanged (int index, float value) override { changes.add ({ index, value }); }
    void parameterGestureChanged (int index, bool starting) override
    {
        (starting ? gestureBegins : gestureEnds).add (index);
    }

    KarvelAudioProcessor& processor;
    juce::Array<std::pair<int, float>> changes;
    juce::Array<int> gestureBegins, gestureEnds;
};
} // namespace karvel::testing
