#include "PluginHost.h"

#include <cstdio>
#include <unistd.h>

namespace karvel::host
{
namespace
{
/** JUCE's LV2 hosting looks a bundle up by its path through lilv and sord,
    which write to the standard error as they go: the path is also tried as a
    plug-in URI, which it never is ("attempt to map invalid URI"), and a bundle
    that the default folders already hold is read again ("Reloading plugin").
    Neither is a fault, so while this lives those two lines are held back;
    every other line still reaches the standard error. */
class LookupChatterFilter
{
public:
    explicit LookupChatterFilter (juce::String bundlePathToIgnore) : bundlePath (std::move (bundlePathToIgnore))
    {
        std::fflush (stderr);
        capture = std::tmpfile();
        savedStderr = capture != nullptr ? ::dup (STDERR_FILENO) : -1;
        if (savedStderr >= 0)
            ::dup2 (::fileno (capture), STDERR_FILENO);
    }

    ~LookupChatterFilter()
    {
        if (savedStderr < 0)
        {
            if (capture != nullptr)
                std::fclose (capture);
            return;
        }
        std::fflush (stderr);
        ::dup2 (savedStderr, STDERR_FILENO);
        ::close (savedStderr);

        std::rewind (capture);
        char line[4096];
        while (std::fgets (line, sizeof (line), capture) != nullptr)
            if (! isChatter (juce::String::fromUTF8 (line)))
                std::fputs (line, stderr);
        std::fclose (capture);
    }

    LookupChatterFilter (const LookupChatterFilter&) = delete;
    LookupChatterFilter& operator= (const LookupChatterFilter&) = delete;

private:
    bool isChatter (const juce::String& line) const
    {
        return line.contains ("attempt to map invalid URI `" + bundlePath) || line.contains ("Reloading plugin <");
    }

    juce::String bundlePath;
    std::FILE* capture = nullptr;
    int savedStderr = -1;
};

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
    {
        LookupChatterFilter filter (bundle.getFullPathName());
        format.findAllTypesForFile (descriptions, bundle.getFullPathName());
    }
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
