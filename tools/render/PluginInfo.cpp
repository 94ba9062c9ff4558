/*
 * Turns a loaded plug-in into a juce::var tree that JSON::toString can print. describePlugin
 * gathers the identity fields, the total channel counts, and an array of objects that
 * describeParameter builds, one per parameter. Each parameter object has its default, current
 * value and text, so the output reflects any restored state and --set values.
 */
#include "PluginInfo.h"

#include "PluginHost.h"

namespace karvel::render
{
namespace
{
juce::var describeParameter (const juce::AudioProcessorParameter& parameter)
{
    // The var takes over the reference-counted DynamicObject, so nothing is deleted by hand.
    auto* object = new juce::DynamicObject();
    object->setProperty ("index", parameter.getParameterIndex());
    object->setProperty ("id", karvel::host::parameterId (parameter));
    // 1024 is the most characters the name may have, so long names are not cut short.
    object->setProperty ("name", parameter.getName (1024));
    object->setProperty ("default", parameter.getDefaultValue());
    // Default and value are JUCE's normalised 0 to 1 values; "text" is the plug-in's own rendering
    // of the current value.
    object->setProperty ("value", parameter.getValue());
    object->setProperty ("text", parameter.getCurrentValueAsText());
    object->setProperty ("steps", parameter.getNumSteps());
    return juce::var (object);
}
} // namespace

juce::var describePlugin (juce::AudioPluginInstance& plugin)
{
    const auto description = plugin.getPluginDescription();

    juce::Array<juce::var> parameters;
    for (auto* parameter : plugin.getParameters())
        parameters.add (describeParameter (*parameter));

    auto* object = new juce::DynamicObject();
    object->setProperty ("name", description.name);
    object->setProperty ("vendor", description.manufacturerName);
    object->setProperty ("version", description.version);
    object->setProperty ("format", description.pluginFormatName);
    object->setProperty ("category", description.category);
    // Zero-padded to eight hex digits, so 0x1a2b prints as "00001a2b" and IDs keep a fixed width.
    object->setProperty ("uniqueId", juce::String::toHexString (description.uniqueId).paddedLeft ('0', 8));
    object->setProperty ("identifier", description.createIdentifierString());
    object->setProperty ("inputChannels", plugin.getTotalNumInputChannels());
    object->setProperty ("outputChannels", plugin.getTotalNumOutputChannels());
    object->setProperty ("parameters", parameters);
    return juce::var (object);
}
} // namespace karvel::render
