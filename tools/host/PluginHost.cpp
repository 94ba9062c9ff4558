#include "PluginHost.h"

namespace karvel::host
{
namespace
{
// Loads the first plug-in that the format finds in the bundle, as a host's scan would.
std::unique_ptr<juce::AudioPluginInstance> loadFirstOf (juce::AudioPluginFormat& format, const juce::File& bundle,
                                                        bool bundleFound, const juce::String& notLoadable,
                                                        double sampleRate, int blockSize, juce::String& error)
{
    if (! bundleFound)
    {
        error = "plug-in bundle not found: " + bundle.getFullPathName();
        return nullptr;
    }

    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, bundle.getFullPathName());
    if (descriptions.isEmpty())
    {
        error = notLoadable;
        return nullptr;
    }

    auto instance = format.createInstanceFromDescription (*descriptions[0], sampleRate, blockSize, error);
    if (instance == nullptr && error.isEmpty())
        error = "the plug-in could not be instantiated: " + bundle.getFullPathName();
    return instance;
}
} // namespace

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize,
                                                     juce::String& error)
{
    juce::VST3PluginFormat format;
    return loadFirstOf (format, bundle, bundle.exists(), "not a loadable VST3 bundle: " + bundle.getFullPathName(),
                        sampleRate, blockSize, error);
}

std::unique_ptr<juce::AudioPluginInstance> loadLv2 (const juce::File& bundle, double sampleRate, int blockSize,
                                                    juce::String& error)
{
    juce::LV2PluginFormat format;
    return loadFirstOf (format, bundle, bundle.isDirectory(),
                        "not a loadable LV2 bundle: " + bundle.getFullPathName()
                            + " (or another installed bundle with the same plug-in URI hides it)",
                        sampleRate, blockSize, error);
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize,
                                                       juce::String& error)
{
    if (bundle.getFileExtension().equalsIgnoreCase (".lv2"))
        return loadLv2 (bundle, sampleRate, blockSize, error);
    return loadVst3 (bundle, sampleRate, blockSize, error);
}

bool isLv2 (const juce::AudioPluginInstance& plugin)
{
    return plugin.getPluginDescription().pluginFormatName == "LV2";
}

juce::String parameterId (const juce::AudioProcessorParameter& parameter)
{
    if (auto* withId = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter))
        return withId->getParameterID();
    return juce::String (parameter.getParameterIndex());
}

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& nameOrId)
{
    for (auto* parameter : processor.getParameters())
        if (parameterId (*parameter) == nameOrId || parameter->getName (1024) == nameOrId)
            return parameter;
    return nullptr;
}
} // namespace karvel::host
