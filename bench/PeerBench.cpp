// Side-by-side CPU cost of Karvel and peer multiband compressors, each hosted
// the way a host loads it (JUCE's VST3 and LV2 hosting), on the same seeded
// material. Writes a Markdown table and the chart's data file.
//
//   karvel_peer_bench --karvel build/Karvel.vst3 --out bench/results [--seconds 60] [--reps 5]
//                     [--only "Karvel,ZaMultiCompX2"]   (measure only these plug-ins)
//                     [--versus other/Karvel.vst3]       (another build's CPU over this one's, and nothing else)

#include "Measure.h"
#include "Material.h"
#include "PluginHost.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

namespace
{
using karvel::bench::median;
using karvel::bench::threadCpuSeconds;
// One plug-in to measure in one format; name and format joined as "name|format" key its
// description in discover's map and, after the setting's label, its results.
struct Peer
{
    juce::String name;
    juce::String format;     // "VST3" or "LV2"
    juce::String identifier; // bundle path or file name part (VST3), URI (LV2)
};

// One measured setting; label() text is the key prefix in results and is matched literally further
// down ("48.0 kHz / 512", "48.0 kHz / 512, compressing"), so its format and these literals must
// change together. Example: rate 48000, blockSize 512, compressing true gives "48.0 kHz / 512,
// compressing".
struct Config
{
    double rate;
    int blockSize;
    bool compressing = false; // each peer set so that it compresses, not at its defaults
    juce::String label() const
    {
        return juce::String (rate / 1000.0, 1) + " kHz / " + juce::String (blockSize)
               + (compressing ? ", compressing" : "");
    }
};

/** Settings under which a peer that sits idle at its defaults compresses the
    material: parameter name and the text a user would type. Peers not listed
    already compress at their defaults. */
const std::map<juce::String, std::vector<std::pair<juce::String, juce::String>>> compressingSettings {
    { "ZaMultiCompX2",
      { { "ZamComp 1 ON", "1" },
        { "ZamComp 2 ON", "1" },
        { "ZamComp 3 ON", "1" },
        { "Threshold 1", "-12" },
        { "Threshold 2", "-12" },
        { "Threshold 3", "-12" } } },
    { "Calf Multiband Compressor",
      { { "Bypass 1", "0" }, { "Bypass 2", "0" }, { "Bypass 3", "0" }, { "Bypass 4", "0" } } },
    { "LSP Multiband Compressor Stereo",
      { { "Ratio 0", "4" }, { "Ratio 1", "4" }, { "Ratio 2", "4" }, { "Ratio 3", "4" } } },
};

/** Applies a peer's compressing settings by parameter name, as a user would type them. */
void applyCompressingSettings (const juce::String& peerName, juce::AudioPluginInstance& plugin)
{
    // Peers without an entry are left at their defaults, even in the compressing setting.
    const auto found = compressingSettings.find (peerName);
    if (found == compressingSettings.end())
        return;
    // Each name/text pair is matched against every parameter's name, read at up to 100 characters.
    for (const auto& [name, text] : found->second)
    {
        bool applied = false;
        // No break: every parameter that bears the name is set, and one match is enough to count
        // the setting as applied.
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (100) == name)
            {
                // The text goes through the plug-in's own parsing into a normalised value; the
                // printed read-back shows what the plug-in made of it.
                const auto byText = parameter->getValueForText (text);
                parameter->setValue (byText);
                std::printf ("  %s: %s = %s (normalised %.4f, reads \"%s\")\n", peerName.toRawUTF8(), name.toRawUTF8(),
                             text.toRawUTF8(), byText, parameter->getCurrentValueAsText().toRawUTF8());
                applied = true;
            }
        // A missing name is only reported; the peer is still measured with the settings that did
        // match.
        if (! applied)
            std::printf ("  %s: no parameter named %s\n", peerName.toRawUTF8(), name.toRawUTF8());
    }
}

// Measured figures of one setting, plug-in and format.
struct Result
{
    // One entry per repetition, in the order the rounds ran.
    std::vector<double> cpuSeconds;
    // Rewritten by every run, so the last repetition's value is the one reported.
    double levelChangeDb = 0.0; // output RMS over input RMS: shows the plug-in works on the audio
};

// Value of a flag is the argument after it; a missing flag, or one given last with nothing after
// it, yields the fallback. Example: "--reps" alone at the end yields "5" in main.
juce::String argument (const juce::StringArray& args, const juce::String& name, const juce::String& fallback)
{
    const auto index = args.indexOf (name);
    return index >= 0 && index + 1 < args.size() ? args[index + 1] : fallback;
}

/** Finds each peer through its format's own search, as a host's scan would, and prints what was found. */
std::map<juce::String, std::unique_ptr<juce::PluginDescription>> discover (const std::vector<Peer>& peers)
{
    // Keyed "name|format" so the same peer in VST3 and LV2 gets two entries.
    std::map<juce::String, std::unique_ptr<juce::PluginDescription>> found;
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;

    // Both scans run once, recursively and synchronously, and are reused for every peer below.
    const auto lv2Uris = lv2.searchPathsForPlugins (lv2.getDefaultLocationsToSearch(), true, false);
    const auto vst3Files = vst3.searchPathsForPlugins (vst3.getDefaultLocationsToSearch(), true, false);
    std::printf ("LV2 scan: %d plug-ins; VST3 scan: %d bundles\n", lv2Uris.size(), vst3Files.size());

    for (const auto& peer : peers)
    {
        juce::OwnedArray<juce::PluginDescription> descriptions;
        juce::String location;
        if (peer.format == "LV2")
        {
            // An LV2 peer is located only if its URI is among the scanned ones.
            if (lv2Uris.contains (peer.identifier))
                location = peer.identifier;
            if (location.isNotEmpty())
                lv2.findAllTypesForFile (descriptions, location);
        }
        else
        {
            // An absolute path (Karvel's bundle comes in as one) is used as given; otherwise the
            // first scanned bundle whose file name without extension equals the identifier wins,
            // the isEmpty test keeping that first match.
            location = juce::File::isAbsolutePath (peer.identifier) ? peer.identifier : juce::String();
            for (const auto& file : vst3Files)
                if (location.isEmpty() && juce::File (file).getFileNameWithoutExtension() == peer.identifier)
                    location = file;
            if (location.isNotEmpty())
                vst3.findAllTypesForFile (descriptions, location);
        }

        // A peer not found is printed and left out of the map; main then fails only if Karvel
        // itself is the one missing.
        if (descriptions.isEmpty())
        {
            std::printf ("  %-34s %-4s NOT FOUND (%s)\n", peer.name.toRawUTF8(), peer.format.toRawUTF8(),
                         peer.identifier.toRawUTF8());
            continue;
        }
        // Only the first type a file declares is kept.
        auto* description = descriptions[0];
        std::printf ("  %-34s %-4s %s  \"%s\" by %s, %d in / %d out\n", peer.name.toRawUTF8(), peer.format.toRawUTF8(),
                     location.toRawUTF8(), description->name.toRawUTF8(), description->manufacturerName.toRawUTF8(),
                     description->numInputChannels, description->numOutputChannels);
        // Copied, as the OwnedArray deletes its descriptions at the end of this iteration.
        found[peer.name + "|" + peer.format] = std::make_unique<juce::PluginDescription> (*description);
    }
    return found;
}

// Returns nullptr, after printing the error, when the format manager cannot create the instance;
// callers then skip that plug-in or setting.
std::unique_ptr<juce::AudioPluginInstance> instantiate (const juce::PluginDescription& description,
                                                        const Config& config)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::LV2PluginFormat());
    juce::String error;
    auto instance = formats.createPluginInstance (description, config.rate, config.blockSize, error);
    if (instance == nullptr)
    {
        std::printf ("  could not instantiate %s: %s\n", description.name.toRawUTF8(), error.toRawUTF8());
        return nullptr;
    }

    // Only the first input and output bus are asked to be stereo; further buses, such as a side
    // chain, keep the plug-in's own layout.
    auto layout = instance->getBusesLayout();
    if (layout.inputBuses.size() > 0)
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    if (layout.outputBuses.size() > 0)
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    instance->setBusesLayout (layout);
    // Rate and block size are set after the layout, then prepareToPlay, in the order a host
    // prepares a plug-in.
    instance->setRateAndBufferSizeDetails (config.rate, config.blockSize);
    instance->prepareToPlay (config.rate, config.blockSize);
    return instance;
}

/** Runs the whole material through the plug-in in blocks; returns the CPU seconds spent inside processBlock. */
double processAll (juce::AudioPluginInstance& plugin, const std::vector<float>& material, int blockSize,
                   double* levelChangeDb)
{
    // Whole blocks only: a trailing partial block is not processed. Example: 10 s at 48 kHz is
    // 480000 frames, 937 blocks of 512, so 256 frames go unused.
    const auto frames = (int) (material.size() / 2);
    const auto blocks = frames / blockSize;
    // At least two channels, more when the plug-in declares more on its buses.
    const auto channels = std::max ({ plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels(), 2 });
    juce::MidiBuffer midi;

    // The plug-in works in place on the material's own channels, as a host
    // hands it its track's buffers: nothing is copied in or out around each
    // block, and every page is touched before the clock starts. Channels past
    // the stereo pair (a side chain, say) read silence from a scratch block.
    std::vector<std::vector<float>> audio ((size_t) channels);
    // Channels 0 and 1 hold all processed frames; extra channels need only one block, reused each
    // time.
    for (int channel = 0; channel < channels; ++channel)
        audio[(size_t) channel].resize ((size_t) (channel < 2 ? blocks * blockSize : blockSize));
    // De-interleaving happens before timing starts, so its cost is not counted.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blocks * blockSize; ++i)
            audio[(size_t) channel][(size_t) i] = material[(size_t) i * 2 + (size_t) channel];
    std::vector<float*> pointers ((size_t) channels);

    // The clock is read once around the whole run: read around every block,
    // its own cost (a system call, about 0.2 µs here) would count as the plug-in's.
    const auto start = threadCpuSeconds();
    for (int b = 0; b < blocks; ++b)
    {
        for (int channel = 0; channel < channels; ++channel)
        {
            auto& samples = audio[(size_t) channel];
            // Extra channels are zeroed before every block, since the plug-in may have written
            // into them in the previous one.
            if (channel >= 2)
                std::fill_n (samples.data(), blockSize, 0.0f);
            // Stereo pointers step b times blockSize into the material; extra channels always
            // point at the start of their one-block scratch.
            pointers[(size_t) channel] = samples.data() + (channel < 2 ? (size_t) b * (size_t) blockSize : 0);
        }
        // This constructor refers to the given channel pointers, so the block processes the
        // material's own memory in place.
        juce::AudioBuffer<float> block (pointers.data(), channels, blockSize);
        midi.clear();
        plugin.processBlock (block, midi);
    }
    const auto cpu = threadCpuSeconds() - start;

    // Input and output energy are summed over the same frames of both channels, so their ratio in
    // dB equals the RMS ratio. Example: output energy a quarter of input gives 10·log10 0.25 ≈
    // -6.0 dB. The 1e-30 floor keeps silent output from taking the log of zero.
    double inputEnergy = 0.0, outputEnergy = 0.0;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blocks * blockSize; ++i)
        {
            const auto in = (double) material[(size_t) i * 2 + (size_t) channel];
            const auto out = (double) audio[(size_t) channel][(size_t) i];
            inputEnergy += in * in;
            outputEnergy += out * out;
        }
    *levelChangeDb = 10.0 * std::log10 (std::max (outputEnergy, 1e-30) / std::max (inputEnergy, 1e-30));
    return cpu;
}

/** One instance's CPU per frame over another's, the two taking the same
    material in turns, 4096 frames each at a time (cpuInTurns), each in place on
    its own copy. */
double cpuRatioInTurns (juce::AudioPluginInstance& measured, int measuredBlock, juce::AudioPluginInstance& reference,
                        int referenceBlock, const std::vector<float>& material)
{
    // Frames are cut to whole slices; 64 and 512 both divide 4096, so each slice is whole blocks.
    // Example: 60 s at 48 kHz is 2880000 frames, 703 slices, 2879488 frames.
    constexpr int slice = 4096;
    const auto frames = (int) (material.size() / 2) / slice * slice;
    juce::MidiBuffer midi;
    // Builds a workload bound to one plug-in and its own channels; it processes count frames from
    // start in blockSize steps, so blockSize must divide the slice.
    const auto workOn = [&midi] (juce::AudioPluginInstance& plugin, int blockSize,
                                 karvel::bench::StereoChannels& audio) {
        return [&midi, &plugin, blockSize, &audio] (int start, int count) {
            for (int offset = start; offset < start + count; offset += blockSize)
            {
                float* channels[] { audio.left.data() + offset, audio.right.data() + offset };
                juce::AudioBuffer<float> block (channels, 2, blockSize);
                midi.clear();
                plugin.processBlock (block, midi);
            }
        };
    };
    // Each plug-in has its own copy, so each works on a continuous stream of its own output across
    // slices, never on the other's.
    karvel::bench::StereoChannels referenceAudio (material, frames), measuredAudio (material, frames);
    // The reference is cpuInTurns' first workload, so it goes first on even slices and second on
    // odd ones.
    const auto [referenceCpu, measuredCpu] =
        karvel::bench::cpuInTurns (frames, slice, workOn (reference, referenceBlock, referenceAudio),
                                   workOn (measured, measuredBlock, measuredAudio));
    // Above 1 means the measured instance costs more per frame than the reference.
    return measuredCpu / referenceCpu;
}

/** Prints another build's CPU over Karvel's at 64 and at 512 frames a block. */
int compareBuilds (const juce::PluginDescription& karvel, const juce::File& otherBundle, double seconds,
                   int repetitions)
{
    // Only the first plug-in type found in the other bundle is compared.
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> found;
    vst3.findAllTypesForFile (found, otherBundle.getFullPathName());
    if (found.isEmpty())
    {
        std::printf ("No plug-in in %s\n", otherBundle.getFullPathName().toRawUTF8());
        return 1;
    }
    // Same seed and rate as main's material, so these ratios rest on the same audio as the table.
    const auto material = karvel::bench::makeMaterial (48000.0, (int) (seconds * 48000.0), 2024);
    // New instances for each block size; both are destroyed when the iteration ends.
    for (const int blockSize : { 64, 512 })
    {
        const Config config { 48000.0, blockSize };
        const auto ours = instantiate (karvel, config);
        const auto other = instantiate (*found[0], config);
        if (ours == nullptr || other == nullptr)
            return 1;
        std::vector<double> ratios;
        for (int repetition = 0; repetition < repetitions; ++repetition)
            ratios.push_back (cpuRatioInTurns (*other, blockSize, *ours, blockSize, material));
        const auto [lowest, highest] = std::minmax_element (ratios.begin(), ratios.end());
        std::printf ("%d-frame blocks: %s over %s: %.4f (median of %d, spread %.4f..%.4f)\n", blockSize,
                     otherBundle.getFullPathName().toRawUTF8(), karvel.fileOrIdentifier.toRawUTF8(), median (ratios),
                     repetitions, *lowest, *highest);
    }
    return 0;
}
} // namespace

// The JUCE initialiser lives for all of main, around all hosting below.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    // Relative paths are resolved against the working directory.
    const auto karvelBundle =
        juce::File::getCurrentWorkingDirectory().getChildFile (argument (args, "--karvel", "build/Karvel.vst3"));
    const auto outDir =
        juce::File::getCurrentWorkingDirectory().getChildFile (argument (args, "--out", "bench/results"));
    const auto seconds = argument (args, "--seconds", "60").getDoubleValue();
    const auto repetitions = argument (args, "--reps", "5").getIntValue();
    outDir.createDirectory();

    // An empty "--only" gives an empty array, which keeps every peer.
    const auto only = juce::StringArray::fromTokens (argument (args, "--only", ""), ",", "");
    std::vector<Peer> peers {
        { "Karvel", "VST3", karvelBundle.getFullPathName() },
        { "ZaMultiCompX2", "VST3", "ZaMultiCompX2" },
        { "ZaMultiCompX2", "LV2", "urn:zamaudio:ZaMultiCompX2" },
        { "LSP Multiband Compressor Stereo", "LV2", "http://lsp-plug.in/plugins/lv2/mb_compressor_stereo" },
        { "Calf Multiband Compressor", "LV2", "http://calf.sourceforge.net/plugins/MultibandCompressor" },
        { "mda MultiBand", "LV2", "http://drobilla.net/plugins/mda/MultiBand" },
    };
    // Karvel is always kept, whatever "--only" says, since every figure is given relative to it.
    if (! only.isEmpty())
        peers.erase (
            std::remove_if (peers.begin(), peers.end(),
                            [&] (const Peer& peer) { return peer.name != "Karvel" && ! only.contains (peer.name); }),
            peers.end());
    // The fourth setting repeats the first with each peer's compressing settings applied.
    const std::vector<Config> configs { { 48000.0, 512 }, { 48000.0, 64 }, { 96000.0, 512 }, { 48000.0, 512, true } };

    std::printf ("Discovering plug-ins through JUCE's VST3 and LV2 formats\n");
    const auto descriptions = discover (peers);
    // Karvel must be found, as every ratio below divides by its CPU.
    if (descriptions.count ("Karvel|VST3") == 0)
    {
        std::printf ("Karvel's bundle was not found: %s\n", karvelBundle.getFullPathName().toRawUTF8());
        return 1;
    }

    // Another build of Karvel against this one, for work on the engine: the
    // two take the same material in turns at 64 and at 512 frames a block.
    if (const auto versus = argument (args, "--versus", ""); versus.isNotEmpty())
        return compareBuilds (*descriptions.at ("Karvel|VST3"),
                              juce::File::getCurrentWorkingDirectory().getChildFile (versus), seconds, repetitions);

    std::printf ("\n%.0f s of stereo material per run, %d repetitions, CPU time of the processing thread\n", seconds,
                 repetitions);

    // key: config label | peer name | format
    std::map<juce::String, Result> results;
    // Every setting's plug-ins are made first and measured round by round, a
    // run of each in every round, so that drift of the machine touches all
    // settings alike: the 64- and 512-frame figures are compared below.
    struct Setting
    {
        // Refers into configs, which outlives settings.
        const Config& config;
        std::vector<float> material;
        std::vector<std::pair<const Peer*, std::unique_ptr<juce::AudioPluginInstance>>> instances;
    };
    std::vector<Setting> settings;
    for (const auto& config : configs)
    {
        // Each setting gets its own material at its own rate, always from seed 2024.
        auto& setting = settings.emplace_back (
            Setting { config, karvel::bench::makeMaterial (config.rate, (int) (seconds * config.rate), 2024), {} });
        for (const auto& peer : peers)
        {
            const auto found = descriptions.find (peer.name + "|" + peer.format);
            if (found == descriptions.end())
                continue;
            // A peer that fails to instantiate is left out of this setting only.
            if (auto instance = instantiate (*found->second, config))
            {
                if (config.compressing)
                    applyCompressingSettings (peer.name, *instance);
                setting.instances.emplace_back (&peer, std::move (instance));
            }
        }
        // Every figure is a ratio to Karvel's: without it there is nothing to report.
        if (setting.instances.empty() || setting.instances.front().first->name != "Karvel")
        {
            std::printf ("Karvel could not be instantiated from %s\n", karvelBundle.getFullPathName().toRawUTF8());
            return 1;
        }
    }

    // Karvel at 64 and at 512 frames a block, taken in turns on the same material.
    const Config small { 48000.0, 64 }, large { 48000.0, 512 };
    // Instances of their own, apart from those in settings, for the 64-against-512 comparison.
    const auto smallInstance = instantiate (*descriptions.at ("Karvel|VST3"), small);
    const auto largeInstance = instantiate (*descriptions.at ("Karvel|VST3"), large);
    const auto smallBlockMaterial = karvel::bench::makeMaterial (48000.0, (int) (seconds * 48000.0), 2024);
    std::vector<double> smallBlockRatios;

    for (int repetition = 0; repetition < repetitions; ++repetition)
    {
        // When either failed to instantiate, the ratios stay empty and their summary line is left
        // out.
        if (smallInstance != nullptr && largeInstance != nullptr)
            smallBlockRatios.push_back (cpuRatioInTurns (*smallInstance, 64, *largeInstance, 512, smallBlockMaterial));
        for (auto& [config, material, instances] : settings)
        {
            // Rotating the order spreads any drift of the machine over every plug-in.
            for (size_t k = 0; k < instances.size(); ++k)
            {
                // The start shifts by one per repetition. Example: three instances in repetition 1
                // run in the order 1, 2, 0.
                auto& [peer, instance] = instances[(k + (size_t) repetition) % instances.size()];
                auto& result = results[config.label() + "|" + peer->name + "|" + peer->format];
                // Each run processes the whole material again on the same instance, with no reset
                // between runs.
                const auto cpu = processAll (*instance, material, config.blockSize, &result.levelChangeDb);
                result.cpuSeconds.push_back (cpu);
            }
        }
    }

    for (auto& [config, material, instances] : settings)
    {
        // Whole blocks only, as processAll does, so the real-time factor uses exactly the audio
        // processed. Example: 10 s at 48 kHz / 512 is 937 blocks, 479744 frames, 9.995 s.
        const int wholeBlocks = (int) (seconds * config.rate) / config.blockSize;
        const auto audioSeconds = (double) (wholeBlocks * config.blockSize) / config.rate;
        std::printf ("\n%s\n", config.label().toRawUTF8());
        // Karvel's median is the divisor for this setting's "Karvel's CPU" column.
        const auto karvelCpu = median (results[config.label() + "|Karvel|VST3"].cpuSeconds);
        for (auto& [peer, instance] : instances)
        {
            const auto& result = results[config.label() + "|" + peer->name + "|" + peer->format];
            const auto cpu = median (result.cpuSeconds);
            std::printf (
                "  %-34s %-4s  CPU %8.4f s (%.4f..%.4f)  %8.1fx real time  %6.2fx Karvel's CPU  level %+5.1f dB\n",
                peer->name.toRawUTF8(), peer->format.toRawUTF8(), cpu,
                *std::min_element (result.cpuSeconds.begin(), result.cpuSeconds.end()),
                *std::max_element (result.cpuSeconds.begin(), result.cpuSeconds.end()), audioSeconds / cpu,
                cpu / karvelCpu, result.levelChangeDb);
            // Each setting's instances are released and destroyed once printed, before the files
            // are written.
            instance->releaseResources();
        }
        instances.clear();
    }

    // The Markdown table and the chart's data.
    juce::String table;
    table << "| Setting | Plug-in | Format | CPU s (median) | spread (min..max) | real-time factor | CPU vs Karvel | "
             "level change |\n"
          << "|---|---|---|---:|---:|---:|---:|---:|\n";
    // Tab-separated: a header of quoted setting labels, then one row per plug-in and format with
    // its real-time factor in each setting.
    juce::String data ("plug-in"); // the header row names the chart's series
    for (const auto& config : configs)
        data << "\t\"" << config.label() << "\"";
    data << "\n";
    // Rows are collected by name in a map; rowOrder keeps the order they first appear, as the map
    // would sort them.
    std::map<juce::String, juce::String> rows;
    std::vector<juce::String> rowOrder;

    for (const auto& config : configs)
    {
        const int wholeBlocks = (int) (seconds * config.rate) / config.blockSize;
        const auto audioSeconds = (double) (wholeBlocks * config.blockSize) / config.rate;
        const auto karvelCpu = median (results[config.label() + "|Karvel|VST3"].cpuSeconds);
        for (const auto& peer : peers)
        {
            const auto key = config.label() + "|" + peer.name + "|" + peer.format;
            // Checked first because operator[] below would otherwise insert an empty result.
            if (results.count (key) == 0)
                continue;
            const auto& result = results[key];
            const auto cpu = median (result.cpuSeconds);
            const auto low = *std::min_element (result.cpuSeconds.begin(), result.cpuSeconds.end());
            const auto high = *std::max_element (result.cpuSeconds.begin(), result.cpuSeconds.end());
            table << "| " << config.label() << " | " << peer.name << " | " << peer.format << " | "
                  << juce::String (cpu, 4) << " | " << juce::String (low, 4) << ".." << juce::String (high, 4) << " | "
                  << juce::String (audioSeconds / cpu, 1) << "x | " << juce::String (cpu / karvelCpu, 2) << "x | "
                  << juce::String (result.levelChangeDb, 1) << " dB |\n";

            // Quoted, as the names contain spaces.
            const auto rowName = "\"" + peer.name + " (" + peer.format + ")\"";
            if (rows.count (rowName) == 0)
                rowOrder.push_back (rowName);
            rows[rowName] << "\t" << juce::String (audioSeconds / cpu, 1);
        }
    }
    for (const auto& row : rowOrder)
        data << row << rows[row] << "\n";

    juce::String summary;
    // Returns the median CPU seconds of the results under label and who joined by a bar.
    const auto rtf = [&] (const juce::String& label, const juce::String& who) {
        const auto cpu = median (results[label + "|" + who].cpuSeconds);
        return cpu;
    };
    const auto cpu512 = rtf ("48.0 kHz / 512", "Karvel|VST3");
    const auto cpu64 = rtf ("48.0 kHz / 64", "Karvel|VST3");
    // The peer with the lowest median CPU at 48 kHz / 512, default settings only.
    double cheapestPeer = 1e300;
    juce::String cheapestName;
    for (const auto& peer : peers)
    {
        const auto key = juce::String ("48.0 kHz / 512|") + peer.name + "|" + peer.format;
        if (peer.name == "Karvel" || results.count (key) == 0)
            continue;
        const auto cpu = median (results[key].cpuSeconds);
        if (cpu < cheapestPeer)
        {
            cheapestPeer = cpu;
            cheapestName = peer.name + " (" + peer.format + ")";
        }
    }
    // ZaMultiCompX2 in each format, at its defaults and with its compressing settings, each
    // against Karvel in the same setting.
    for (const auto* setting : { "48.0 kHz / 512", "48.0 kHz / 512, compressing" })
        for (const auto* format : { "VST3", "LV2" })
        {
            const auto key = juce::String (setting) + "|ZaMultiCompX2|" + format;
            const auto karvelKey = juce::String (setting) + "|Karvel|VST3";
            if (results.count (key) == 0 || results.count (karvelKey) == 0)
                continue;
            summary << "- ZaMultiCompX2 (" << format << ") at " << setting << ": "
                    << juce::String (median (results[key].cpuSeconds) / median (results[karvelKey].cpuSeconds), 2)
                    << "x Karvel's CPU, level " << juce::String (results[key].levelChangeDb, 1) << " dB (Karvel "
                    << juce::String (results[karvelKey].levelChangeDb, 1) << " dB)\n";
        }
    // Frames recomputed as processAll counted them, so per-frame figures divide by the frames
    // processed. Example: 10 s gives 479744 frames at 512 and 480000 at 64.
    const int blocks512 = (int) (seconds * 48000.0) / 512, blocks64 = (int) (seconds * 48000.0) / 64;
    const auto frames512 = (double) (blocks512 * 512);
    const auto frames64 = (double) (blocks64 * 64);
    summary << "- Karvel at 48 kHz, 512-frame blocks: " << juce::String (frames512 / 48000.0 / cpu512, 1)
            << "x real time on one core\n";
    if (cheapestName.isNotEmpty())
        summary << "- Cheapest peer at 48 kHz / 512: " << cheapestName << ", "
                << juce::String (cheapestPeer / cpu512, 2) << "x Karvel's CPU\n";
    // Per-frame CPU at 64 over that at 512, minus one. Example: 1.2 s and 1.0 s on equal frames
    // gives 20.0 % slower.
    summary << "- Karvel per frame, 64-frame blocks against 512, from the two settings' medians: "
            << juce::String (100.0 * ((cpu64 / frames64) / (cpu512 / frames512) - 1.0), 1) << " % slower\n";
    if (! smallBlockRatios.empty())
    {
        // Ratio to percent over one. Example: 1.05 gives "5.0".
        const auto percent = [] (double ratio) { return juce::String (100.0 * (ratio - 1.0), 1); };
        const auto [lowest, highest] = std::minmax_element (smallBlockRatios.begin(), smallBlockRatios.end());
        summary << "- Karvel per frame, 64-frame blocks against 512, taken in turns on the same material (slices of "
                   "4096 frames): "
                << percent (median (smallBlockRatios)) << " % slower (median of " << (int) smallBlockRatios.size()
                << " runs, spread " << percent (*lowest) << ".." << percent (*highest) << " %)\n";
    }

    // Header, method, machine, summary, table and the chart's image link, in that order.
    juce::String markdown;
    markdown << "# Karvel and peer multiband compressors, side by side\n\n"
             << "Each plug-in hosted through JUCE (" << juce::SystemStats::getJUCEVersion() << ") as a host loads it, "
             << "at its default settings and again at settings under which the peers that sit idle at their defaults "
             << "compress (\"compressing\": Karvel and mda MultiBand at their defaults, which compress), "
             << "stereo in and out, on the same " << juce::String (seconds, 0)
             << " s of seeded, music-like material. CPU time of the processing thread inside `processBlock`; "
             << "median of " << repetitions << " runs taken round by round over every setting and plug-in, spread as "
             << "min..max. Real-time factor: seconds of audio per "
             << "second of CPU on one core. CPU vs Karvel: the plug-in's CPU time over Karvel's in the same setting. "
             << "Level change: output RMS over input RMS.\n\n"
             << "Machine: " << juce::SystemStats::getCpuModel() << ", " << juce::SystemStats::getNumCpus()
             << " cores\n\n"
             << summary << "\n"
             << table << "\n![Real-time factor per plug-in](peers.png)\n";

    // Both files are overwritten in the output directory made at startup.
    outDir.getChildFile ("peers.md").replaceWithText (markdown);
    outDir.getChildFile ("peers.dat").replaceWithText (data);
    std::printf ("\n%s\nWrote %s and peers.dat\n", summary.toRawUTF8(),
                 outDir.getChildFile ("peers.md").getFullPathName().toRawUTF8());
    return 0;
}
