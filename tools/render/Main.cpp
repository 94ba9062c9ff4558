/*
 * A command-line tool that loads a plug-in bundle and, depending on the options, prints its
 * description as JSON, writes a PNG of its window, or renders a mono or stereo WAV file through it
 * into a 32-bit float WAV. All three modes go through loadConfiguredPlugin, which reads any saved
 * state file, loads the bundle, restores that state, then applies each --set value, so the --set
 * values override restored ones. Rendering checks its output folders before it loads anything. It
 * writes audio and state to temporary files and moves them over their targets only after every
 * step has succeeded. Every failure ends up in reportFailure and exits with status 2.
 */
#include <juce_events/juce_events.h>

#include "BlockRenderer.h"
#include "CommandLine.h"
#include "HostedPlugin.h"
#include "PluginHost.h"
#include "PluginInfo.h"
#include "WavFiles.h"
#include "WindowSnapshot.h"

#include <algorithm>
#include <iostream>
#include <memory>

namespace
{
using namespace karvel::render;

constexpr int failureStatus = 2;
// The info and snapshot modes have no input file to take a rate from, so they prepare the plug-in
// at these fixed settings.
constexpr double infoSampleRate = 48000.0;
constexpr int infoBlockSize = 512;

juce::Result readStateFile (const juce::File& file, juce::MemoryBlock& state)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("state file not found: " + file.getFullPathName());

    // An empty file counts as a failure; otherwise loadConfiguredPlugin would skip restoring it
    // without a word, because it treats empty state as none given.
    if (! file.loadFileAsData (state) || state.isEmpty())
        return juce::Result::fail ("cannot read state file: " + file.getFullPathName());

    return juce::Result::ok();
}

/** Loads the bundle, then restores --state-in and applies the --set values, in that order. */
juce::Result loadConfiguredPlugin (const Options& options, double sampleRate, int blockSize,
                                   std::unique_ptr<juce::AudioPluginInstance>& plugin)
{
    juce::MemoryBlock savedState;
    // A default-constructed File means --state-in was not given. The file is read before the
    // bundle loads, so a bad path fails without the cost of loading.
    if (options.stateIn != juce::File())
        if (auto result = readStateFile (options.stateIn, savedState); result.failed())
            return result;

    juce::String error;
    plugin = karvel::host::loadPlugin (options.plugin, sampleRate, blockSize, error);
    if (plugin == nullptr)
        return juce::Result::fail (error);

    if (! savedState.isEmpty())
        setComponentState (*plugin, savedState);

    for (const auto& setting : options.settings)
        if (auto result = applySetting (*plugin, setting); result.failed())
            return result;

    return juce::Result::ok();
}

juce::Result printInfo (const Options& options)
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    if (auto result = loadConfiguredPlugin (options, infoSampleRate, infoBlockSize, plugin); result.failed())
        return result;

    std::cout << juce::JSON::toString (describePlugin (*plugin)) << std::endl;
    return juce::Result::ok();
}

juce::Result writeStateFile (juce::AudioPluginInstance& plugin, const juce::TemporaryFile& stateFile)
{
    const auto state = getComponentState (plugin);
    // A plug-in that returns no state would otherwise leave an empty file, which readStateFile
    // refuses on the next run.
    if (state.isEmpty())
        return juce::Result::fail ("the plug-in gave no state to save");

    if (! stateFile.getFile().replaceWithData (state.getData(), state.getSize()))
        return juce::Result::fail ("cannot write state file: " + stateFile.getTargetFile().getFullPathName());

    return juce::Result::ok();
}

juce::Result checkOutputFolder (const juce::File& target)
{
    if (target.isDirectory())
        return juce::Result::fail ("output is a folder: " + target.getFullPathName());

    if (! target.getParentDirectory().isDirectory())
        return juce::Result::fail ("output folder not found: " + target.getParentDirectory().getFullPathName());

    return juce::Result::ok();
}

juce::Result snapshot (const Options& options)
{
    if (auto result = checkOutputFolder (options.snapshot); result.failed())
        return result;

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    if (auto result = loadConfiguredPlugin (options, infoSampleRate, infoBlockSize, plugin); result.failed())
        return result;

    // LV2 plug-ins pick up the restored and --set values only during processing, so one silent
    // block runs first; otherwise the window would show the old values.
    deliverParameterChanges (*plugin, infoSampleRate, infoBlockSize);
    return writeWindowSnapshot (*plugin, options.snapshot, options.scale);
}

juce::Result render (const Options& options)
{
    // Both targets are checked before the input is opened or the plug-in loaded, so a mistyped
    // path fails fast. An unset --state-out is skipped.
    for (const auto& target : { options.output, options.stateOut })
        if (target != juce::File())
            if (auto result = checkOutputFolder (target); result.failed())
                return result;

    std::unique_ptr<juce::AudioFormatReader> reader;
    if (auto result = openInputWav (options.input, reader); result.failed())
        return result;

    // openInputWav has already limited this to 1 or 2.
    const auto channels = (int) reader->numChannels;
    std::unique_ptr<juce::AudioPluginInstance> plugin;

    // The plug-in is prepared for the largest block renderInBlocks will pass. For example, block
    // sizes {64, 512, 100} prepare it for 512. The list must not be empty, because the result of
    // max_element is dereferenced.
    const auto longestBlock = *std::max_element (options.blockSizes.begin(), options.blockSizes.end());
    if (auto result = loadConfiguredPlugin (options, reader->sampleRate, longestBlock, plugin); result.failed())
        return result;

    if (auto result = useMainBusChannels (*plugin, channels); result.failed())
        return result;

    // Results go to temporary files beside their targets, which are deleted
    // unless every step succeeds, so a failed run leaves no partial output.
    juce::TemporaryFile audioFile (options.output);
    std::unique_ptr<juce::AudioFormatWriter> writer;

    if (auto result = createFloatWavWriter (audioFile.getFile(), reader->sampleRate, channels, writer); result.failed())
        return result;

    if (auto result = renderInBlocks (*plugin, *reader, *writer, options.blockSizes); result.failed())
        return result;

    if (! writer->flush())
        return juce::Result::fail ("cannot write output file: " + options.output.getFullPathName());
    // Destroying the writer closes the temporary file before it is moved over the target.
    writer.reset();

    std::unique_ptr<juce::TemporaryFile> stateFile;
    if (options.stateOut != juce::File())
    {
        stateFile = std::make_unique<juce::TemporaryFile> (options.stateOut);
        if (auto result = writeStateFile (*plugin, *stateFile); result.failed())
            return result;
    }

    // Audio is moved into place before state. If the state move then fails, the new output is
    // deleted so that no audio is left without the state that produced it.
    if (! audioFile.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot replace output file: " + options.output.getFullPathName());

    if (stateFile != nullptr && ! stateFile->overwriteTargetFileWithTemporary())
    {
        options.output.deleteFile();
        return juce::Result::fail ("cannot replace state file: " + options.stateOut.getFullPathName());
    }

    return juce::Result::ok();
}

int reportFailure (const juce::String& message)
{
    // Each CR and LF becomes a space, so a multi-line message from a plug-in still prints as one
    // line.
    std::cerr << "karvel-render: " << message.replaceCharacters ("\r\n", "  ") << std::endl;
    return failureStatus;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    // Help is checked before parsing, so it works even when other arguments are invalid.
    if (arguments.contains ("--help") || arguments.contains ("-h"))
    {
        std::cout << usageText();
        return 0;
    }

    // Parsing happens before the JUCE system starts, so bad arguments exit without starting the
    // GUI system.
    Options options;
    if (auto result = parseCommandLine (arguments, juce::File (KARVEL_DEFAULT_BUNDLE), options); result.failed())
        return reportFailure (result.getErrorMessage());

    // VST3 hosting asks for the message thread and its lock; this thread is it.
    juce::ScopedJuceInitialiser_GUI juceSystem;

    // --info takes precedence over --snapshot, and rendering is the fallback when neither is
    // given.
    const auto result = options.info                       ? printInfo (options)
                        : options.snapshot != juce::File() ? snapshot (options)
                                                           : render (options);
    if (result.failed())
        return reportFailure (result.getErrorMessage());

    return 0;
}
