// Many instances in one process: the total real-time factor of 64 Karvel
// processors, each on its own stereo stream at 48 kHz with half of them
// automated (the load test's scenario), and the heap and resident memory
// each instance adds once created and prepared.
//
//   karvel_load_bench [seconds of audio per instance] [markdown file]

#include "Measure.h"
#include "support/InstanceLoad.h"

#include <malloc.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <vector>

using karvel::testing::LoadedInstance;

namespace
{
using karvel::bench::threadCpuSeconds;
constexpr int instanceCount = 64;

// Small blocks from the arenas plus the large ones malloc maps on its own
// (the level windows are above the mapping threshold).
double heapBytesInUse()
{
    const auto info = mallinfo2();
    return (double) (info.uordblks + info.hblkhd);
}

double residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (statm);
    }
    return (double) resident * (double) sysconf (_SC_PAGESIZE);
}
} // namespace

int main (int argc, char** argv)
{
    const auto seconds = argc > 1 ? std::atof (argv[1]) : 10.0;
    const auto blockCount = (int) (seconds * LoadedInstance::sampleRate) / LoadedInstance::blockSize;
    const auto audioSeconds = blockCount * LoadedInstance::blockSize / LoadedInstance::sampleRate;

    // One instance first, so what the framework sets up once is not counted per instance.
    auto warmUp = std::make_unique<LoadedInstance> (instanceCount);
    warmUp->processNextBlock();

    const auto heapBefore = heapBytesInUse();
    const auto residentBefore = residentBytes();
    std::vector<std::unique_ptr<LoadedInstance>> instances;
    for (int i = 0; i < instanceCount; ++i)
        instances.push_back (std::make_unique<LoadedInstance> (i));
    const auto heapPerInstance = (heapBytesInUse() - heapBefore) / instanceCount;
    const auto residentPerInstance = (residentBytes() - residentBefore) / instanceCount;

    // One thread, block by block across all instances, as one host audio
    // thread runs its plug-ins; only the processing itself is timed.
    double processing = 0.0;
    const auto totalStart = threadCpuSeconds();
    for (int block = 0; block < blockCount; ++block)
        for (auto& instance : instances)
        {
            instance->prepareNextBlock();
            const auto start = threadCpuSeconds();
            instance->process();
            processing += threadCpuSeconds() - start;
        }
    const auto total = threadCpuSeconds() - totalStart;
    const auto residentAfterRun = residentBytes();

    juce::String report;
    report
        << "# Many instances in one process\n\n"
        << instanceCount
        << " instances of the processor in one process, each on its own stereo stream at 48 kHz in blocks of "
        << LoadedInstance::blockSize
        << ", half of them with Enable switching every few blocks and Amount, Snap and Output automated every block; "
        << juce::String (audioSeconds, 1) << " s of audio each, all on one thread (thread CPU time).\n\n"
        << "| Figure | Value |\n|---|---:|\n"
        << "| real-time factor, processing only (s of audio x instances per s of CPU) | "
        << juce::String (audioSeconds * instanceCount / processing, 1) << "x |\n"
        << "| real-time factor, with making the input and the automation | "
        << juce::String (audioSeconds * instanceCount / total, 1) << "x |\n"
        << "| CPU per instance per second of audio | "
        << juce::String (1000.0 * processing / (audioSeconds * instanceCount), 2) << " ms |\n"
        << "| heap per instance, created and prepared (mallinfo2, in use and mapped) | "
        << juce::String (heapPerInstance / 1024.0, 1) << " KiB |\n"
        << "| resident memory per instance, created and prepared (/proc/self/statm) | "
        << juce::String (residentPerInstance / 1024.0, 1) << " KiB |\n"
        << "| resident memory per instance after the run | "
        << juce::String ((residentAfterRun - residentBefore) / instanceCount / 1024.0, 1) << " KiB |\n";

    std::fputs (report.toRawUTF8(), stdout);
    if (argc > 2)
        std::ofstream (argv[2]) << report;
    return 0;
}
