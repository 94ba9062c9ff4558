/*
 * Helpers between the render tool's options and a hosted plug-in. They resolve --set names or IDs
 * to parameters and apply checked normalised values. They move the plug-in's own state in and out
 * of JUCE's hosting, hand parameter changes to an LV2 plug-in through one silent block, and set
 * the main bus channel count. LV2 state passes through as it is, while a VST3 component's state is
 * unwrapped from or wrapped into the host's XML.
 */
#include "HostedPlugin.h"

#include "PluginHost.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace karvel::render
{
namespace
{
// JUCE's hosting keeps a VST3 component's state as base64 text in this element
// of its own XML wrapper.
constexpr const char* hostStateTag = "VST3PluginState";
// The child of hostStateTag that holds the component's state, base64 encoded.
constexpr const char* componentStateTag = "IComponent";

// A two-step parameter counts as a switch even when it is not flagged boolean, so "on" and "off"
// are accepted for it.
bool isSwitch (const juce::AudioProcessorParameter& parameter)
{
    return parameter.isBoolean() || parameter.getNumSteps() == 2;
}

juce::String parameterNames (juce::AudioProcessor& plugin)
{
    juce::StringArray names;
    for (auto* parameter : plugin.getParameters())
        names.add (parameter->getName (1024));
    return names.joinIntoString (", ");
}

juce::Result parseNormalisedValue (const juce::AudioProcessorParameter& parameter, const juce::String& text,
                                   float& value)
{
    const auto name = parameter.getName (1024);

    // "on" and "off", in any case, are taken only for switches; any other text goes on to the
    // number check.
    if (isSwitch (parameter) && (text.equalsIgnoreCase ("on") || text.equalsIgnoreCase ("off")))
    {
        value = text.equalsIgnoreCase ("on") ? 1.0f : 0.0f;
        return juce::Result::ok();
    }

    const auto digits = text.toStdString();
    char* end = nullptr;
    const auto number = std::strtod (digits.c_str(), &end);

    // strtod must use up the whole text, so "0.5x" and "" fail. isfinite rejects "inf" and "nan",
    // which strtod would accept.
    if (digits.empty() || end != digits.c_str() + digits.size() || ! std::isfinite (number))
        return juce::Result::fail ("value for " + name + " is not a number: '" + text + "'"
                                   + (isSwitch (parameter) ? " (give 0..1, on or off)" : " (give 0..1)"));

    // The normalised range, with both ends included.
    if (number < 0.0 || number > 1.0)
        return juce::Result::fail ("value for " + name + " is outside 0..1: " + text);

    value = (float) number;
    return juce::Result::ok();
}
} // namespace

juce::AudioProcessorParameter* findHostedParameter (juce::AudioProcessor& plugin, const juce::String& nameOrId)
{
    // A direct match on ID or name comes first. Otherwise the text is treated as a JUCE parameter
    // ID and converted to the numeric VST3 ID it maps to, in both conversion modes, and that
    // number is looked up as text.
    if (auto* parameter = karvel::host::findParameter (plugin, nameOrId))
        return parameter;

    for (const bool studioOneCompatible : { true, false })
    {
        const auto derivedId = juce::VST3ClientExtensions::convertJuceParameterId (nameOrId, studioOneCompatible);
        if (auto* parameter = karvel::host::findParameter (plugin, juce::String (derivedId)))
            return parameter;
    }

    return nullptr;
}

juce::Result applySetting (juce::AudioProcessor& plugin, const ParameterSetting& setting)
{
    auto* parameter = findHostedParameter (plugin, setting.nameOrId);
    if (parameter == nullptr)
        return juce::Result::fail ("unknown parameter '" + setting.nameOrId
                                   + "'; valid names: " + parameterNames (plugin));

    float value = 0.0f;
    if (auto result = parseNormalisedValue (*parameter, setting.valueText, value); result.failed())
        return result;

    // The value is already normalised to 0..1, as the parameter expects.
    parameter->setValueNotifyingHost (value);
    return juce::Result::ok();
}

// For VST3, the host's wrapper XML is unwrapped and the IComponent text decoded. No XML, no such
// child or bad base64 all give an empty block.
juce::MemoryBlock getComponentState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);

    // JUCE's LV2 hosting gives the plug-in's state as the Turtle document
    // that an LV2 host saves, which is the file as it stands.
    if (karvel::host::isLv2 (plugin))
        return hostState;

    juce::MemoryBlock componentState;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* element = xml->getChildByName (componentStateTag))
            if (! componentState.fromBase64Encoding (element->getAllSubText()))
                componentState.reset();

    return componentState;
}

// The inverse of getComponentState: VST3 state is base64 encoded into the same wrapper before it
// reaches the plug-in, so a file saved by getComponentState can be restored.
void setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
{
    if (karvel::host::isLv2 (plugin))
    {
        plugin.setStateInformation (state.getData(), (int) state.getSize());
        return;
    }

    juce::XmlElement hostState (hostStateTag);
    hostState.createNewChildElement (componentStateTag)->addTextElement (state.toBase64Encoding());

    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (hostState, wrapped);
    plugin.setStateInformation (wrapped.getData(), (int) wrapped.getSize());
}

// Acts only on LV2; for VST3 it returns at once. One cleared block of silence, in a prepare,
// process, release cycle, hands the set parameter values to the plug-in. The buffer has as many
// channels as the larger of the plug-in's inputs and outputs.
void deliverParameterChanges (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
{
    if (! karvel::host::isLv2 (plugin))
        return;

    juce::AudioBuffer<float> silence (std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()),
                                      blockSize);
    silence.clear();
    juce::MidiBuffer midi;
    plugin.prepareToPlay (sampleRate, blockSize);
    plugin.processBlock (silence, midi);
    plugin.releaseResources();
}

juce::Result useMainBusChannels (juce::AudioPluginInstance& plugin, int channels)
{
    // 1 gives mono and 2 gives stereo.
    const auto channelSet = juce::AudioChannelSet::canonicalChannelSet (channels);
    auto layout = plugin.getBusesLayout();

    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return juce::Result::fail ("the plug-in has no main input and output bus");

    layout.inputBuses.getReference (0) = channelSet;
    layout.outputBuses.getReference (0) = channelSet;

    // Both main buses get the same set; a refused layout falls through to the check for a
    // stereo-only plug-in taking a mono file.
    if (plugin.setBusesLayout (layout))
        return juce::Result::ok();

    // LV2 ports are fixed: such a plug-in takes a mono file on both of its inputs.
    if (channels == 1 && plugin.getMainBusNumInputChannels() == 2 && plugin.getMainBusNumOutputChannels() == 2)
        return juce::Result::ok();

    return juce::Result::fail ("the plug-in does not accept " + channelSet.getDescription().toLowerCase()
                               + " in and out");
}
} // namespace karvel::render
