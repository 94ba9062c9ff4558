// Karvel's cost per frame at 64- and 512-frame blocks, with the bundle called
// through its bare VST3 interfaces as a host's audio thread calls it: no
// framework on the host's side, so what is measured is the shared library's
// own work (the plug-in and the wrapper it ships with) and nothing a
// particular host adds around each call.
//
//   karvel_bare_host_bench BUNDLE_BINARY OUT.md [--seconds 60] [--reps 9]

#include "BareVst3Host.h"
#include "Material.h"
#include "Measure.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
using karvel::bench::median;
using karvel::testing::queryAs;

// A host with no automation in flight hands over parameter changes that hold
// none, and takes none back.
class NoParameterChanges : public Vst::IParameterChanges
{
public:
    int32 PLUGIN_API getParameterCount() override { return 0; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32) override { return nullptr; }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32& index) override
    {
        index = 0;
        return nullptr;
    }
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (iid, FUnknown_iid)
            || FUnknownPrivate::iidEqual (iid, Vst::IParameterChanges_iid))
        {
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

/** One instance of the plug-in's audio module, set up for stereo at 48 kHz
    and running: what a host has before its audio thread calls process(). */
class Instance
{
public:
    // Takes the first factory class whose category is the audio-effect class and stops at the
    // first one created; if none is created or initialize fails, the instance stays not running
    // and the destructor leaves it alone.
    Instance (IPluginFactory& factory, int maxBlockSize)
    {
        PClassInfo info {};
        for (int32 i = 0; i < factory.countClasses() && component == nullptr; ++i)
            if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                void* object = nullptr;
                if (factory.createInstance (info.cid, Vst::IComponent_iid, &object) == kResultOk && object != nullptr)
                    component = owned (static_cast<Vst::IComponent*> (object));
            }
        if (component == nullptr || component->initialize (&host) != kResultOk)
            return;
        initialised = true;
        // A component without IAudioProcessor keeps running false, so the destructor only
        // terminates it.
        processor = queryAs<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);
        if (processor == nullptr)
            return;
        Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
        Vst::SpeakerArrangement inputs[] { stereo }, outputs[] { stereo };
        // The maximum block size given here must cover every frames count later passed to
        // process(): 64 for the small instance, 512 for the large.
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlockSize, 48000.0 };
        context.tempo = 120.0;
        // The && chain stops at the first failing call, in the order a host uses: arrangement,
        // setup, buses on, then active.
        running = processor->setBusArrangements (inputs, 1, outputs, 1) == kResultOk
                  && processor->setupProcessing (setup) == kResultOk
                  && component->activateBus (Vst::kAudio, Vst::kInput, 0, true) == kResultOk
                  && component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) == kResultOk
                  && component->setActive (true) == kResultOk;
        // Any answer but kResultFalse counts, so a plug-in that returns kNotImplemented from
        // setProcessing still runs.
        running = running && processor->setProcessing (true) != kResultFalse;
    }

    // Undoes the set-up in reverse: processing off, inactive, then terminate, each only if its
    // flag shows that stage was reached.
    ~Instance()
    {
        if (running)
        {
            processor->setProcessing (false);
            component->setActive (false);
        }
        if (initialised)
            component->terminate();
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    bool isRunning() const { return running; }

    /** One block, in place on the two channels. */
    void process (float* left, float* right, int frames)
    {
        // Input and output buses share one array of channel pointers, so the plug-in reads and
        // writes the same buffers.
        float* channels[] { left, right };
        Vst::AudioBusBuffers input {}, output {};
        input.numChannels = output.numChannels = 2;
        input.channelBuffers32 = output.channelBuffers32 = channels;
        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = frames;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &input;
        data.outputs = &output;
        data.inputParameterChanges = &inputChanges;
        data.outputParameterChanges = &outputChanges;
        data.processContext = &context;
        processor->process (data);
        // Moves the transport on so the next block reports the position right after this one.
        context.projectTimeSamples += frames;
        context.continousTimeSamples += frames;
    }

private:
    // Declared before component and processor, so these objects are destroyed after the plug-in is
    // released.
    karvel::testing::MinimalHostApplication host { u"Karvel bare host bench" };
    NoParameterChanges inputChanges, outputChanges;
    // The transport as a host playing at 120 BPM reports it with every block.
    Vst::ProcessContext context {
        Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kContTimeValid, 48000.0
    };
    IPtr<Vst::IComponent> component;
    IPtr<Vst::IAudioProcessor> processor;
    // Record how far set-up got, so the destructor undoes only that much.
    bool initialised = false, running = false;
};

// Scans from argv[3], past the program, bundle and output path; a name in the last slot has no
// value and yields the fallback. For "--reps 5" at argv[3], it returns argv[4], "5".
const char* argument (int argc, char** argv, const char* name, const char* fallback)
{
    for (int i = 3; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], name) == 0)
            return argv[i + 1];
    return fallback;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: karvel_bare_host_bench BUNDLE_BINARY OUT.md [--seconds 60] [--reps 9]\n");
        return 2;
    }
    const auto seconds = std::atof (argument (argc, argv, "--seconds", "60"));
    // Clamped to at least one run: a value atoi reads as 0 or less gives 1, so ratios is never
    // empty below.
    const auto repetitions = std::max (1, std::atoi (argument (argc, argv, "--reps", "9")));

    // Loaded as a host loads a module: ModuleEntry first, ModuleExit last.
    void* library = dlopen (argv[1], RTLD_NOW | RTLD_LOCAL);
    // ModuleEntry is given the dlopen handle; each entry point is looked up only when dlopen
    // succeeded.
    const auto moduleEntry = library != nullptr ? (bool (*) (void*)) dlsym (library, "ModuleEntry") : nullptr;
    const auto moduleExit = library != nullptr ? (bool (*)()) dlsym (library, "ModuleExit") : nullptr;
    const auto getFactory =
        library != nullptr ? (IPluginFactory * (*) ()) dlsym (library, "GetPluginFactory") : nullptr;
    // ModuleEntry runs only after all three symbols are found; if it returns false, the module is
    // treated as unloadable.
    if (moduleEntry == nullptr || moduleExit == nullptr || getFactory == nullptr || ! moduleEntry (library))
    {
        std::fprintf (stderr, "%s is not a loadable VST3 module: %s\n", argv[1], library == nullptr ? dlerror() : "");
        return 1;
    }

    // This inner scope releases the factory and both instances before moduleExit and dlclose at
    // the end.
    int status = 0;
    {
        const auto factory = owned (getFactory());
        std::unique_ptr<Instance> small, large;
        if (factory != nullptr)
        {
            // Both instances come from one factory, so they differ only in block size.
            small = std::make_unique<Instance> (*factory, 64);
            large = std::make_unique<Instance> (*factory, 512);
        }
        if (small == nullptr || ! small->isRunning() || ! large->isRunning())
        {
            std::fprintf (stderr, "the plug-in could not be set up for stereo at 48 kHz\n");
            status = 1;
        }
        else
        {
            const auto material = karvel::bench::makeMaterial (48000.0, (int) (seconds * 48000.0), 2024);
            // Each instance works in place on its own copy of the material, 4096 frames in turns.
            constexpr int slice = 4096;
            // Rounds down to whole 4096-frame slices, which hold exactly 64 small or 8 large
            // blocks. At 60 s, 2,880,000 frames becomes 703 slices, 2,879,488 frames.
            const auto frames = (int) (material.size() / 2) / slice * slice;
            // Returns a closure that runs [start, start + count) in steps of blockSize; it holds
            // the instance and buffers by reference, so they must outlive each call.
            const auto workOn = [] (Instance& instance, int blockSize, karvel::bench::StereoChannels& audio) {
                return [&instance, blockSize, &audio] (int start, int count) {
                    for (int offset = start; offset < start + count; offset += blockSize)
                        instance.process (audio.left.data() + offset, audio.right.data() + offset, blockSize);
                };
            };
            std::vector<double> ratios, largeFactors;
            double inputEnergy = 0.0, outputEnergy = 0.0;
            for (int repetition = 0; repetition < repetitions; ++repetition)
            {
                // Built afresh every repetition, so each run processes the untouched material and
                // not a previous run's output.
                karvel::bench::StereoChannels largeAudio (material, frames), smallAudio (material, frames);
                const auto [largeCpu, smallCpu] = karvel::bench::cpuInTurns (
                    frames, slice, workOn (*large, 512, largeAudio), workOn (*small, 64, smallAudio));
                // Ratio of small-block to large-block CPU time: 1.125 is reported as 12.5 %
                // slower.
                ratios.push_back (smallCpu / largeCpu);
                // Seconds of audio per CPU second: 2,879,488 frames is about 60 s, so 0.6 s of CPU
                // gives about 100x.
                largeFactors.push_back (frames / 48000.0 / largeCpu);

                // The output level shows the plug-in worked on the audio rather than passing it by.
                inputEnergy = outputEnergy = 0.0;
                // Reset every repetition, so the level uses only the last run; input is the
                // interleaved material, output the small instance's channels.
                for (size_t i = 0; i < (size_t) frames; ++i)
                {
                    inputEnergy +=
                        (double) material[i * 2] * material[i * 2] + (double) material[i * 2 + 1] * material[i * 2 + 1];
                    outputEnergy += (double) smallAudio.left[i] * smallAudio.left[i]
                                    + (double) smallAudio.right[i] * smallAudio.right[i];
                }
            }
            // Energy ratio in decibels: half the energy gives -3.0 dB.
            const auto levelChangeDb = 10.0 * std::log10 (outputEnergy / inputEnergy);
            const auto [lowest, highest] = std::minmax_element (ratios.begin(), ratios.end());
            const auto percent = [] (double ratio) { return 100.0 * (ratio - 1.0); };
            char summary[512];
            // The summary goes both to the console and into the file, and is truncated if it
            // exceeds 512 bytes.
            std::snprintf (summary, sizeof summary,
                           "- Karvel per frame, 64-frame blocks against 512: %.1f %% slower (median of %d runs, "
                           "spread %.1f..%.1f %%)\n"
                           "- Karvel at 512-frame blocks meanwhile: %.1fx real time on one core\n"
                           "- Level change at 64-frame blocks: %+.1f dB\n",
                           percent (median (ratios)), repetitions, percent (*lowest), percent (*highest),
                           median (largeFactors), levelChangeDb);
            std::printf ("%s", summary);

            std::ofstream out (argv[2]);
            out << "# Karvel through its bare VST3 interfaces\n\n"
                << "The bundle's shared library loaded and called as a host's audio thread calls it, with no "
                << "framework on the host's side: two instances, one fed 64-frame blocks and one 512-frame "
                << "blocks, take the same " << seconds << " s of seeded, music-like stereo material at 48 kHz "
                << "in turns, 4096 frames each at a time, in place, with empty parameter changes. CPU time of "
                << "the processing thread, median of " << repetitions << " runs.\n\n"
                << summary;
            // The stream state is checked after all writes, so a file that could not be opened or
            // written both end here.
            if (! out)
            {
                std::fprintf (stderr, "could not write %s\n", argv[2]);
                status = 1;
            }
        }
    }
    // Runs after every factory and instance reference from the module has been released.
    moduleExit();
    dlclose (library);
    return status;
}
