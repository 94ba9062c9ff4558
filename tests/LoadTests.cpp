/*
 * Runs 64 plugin instances on two threads, block by block and interleaved as under a host, and
 * records each one's output. Every instance is then replayed alone from a fresh LoadedInstance and
 * must give the same bits in every block, so no instance's output may depend on the others running
 * beside it. Each instance must also change its input in more than half of its blocks, so the
 * comparison cannot pass on pass-through alone.
 */
#include <gtest/gtest.h>

#include "support/InstanceLoad.h"

#include <cstring>
#include <thread>
#include <vector>

using karvel::testing::LoadedInstance;

namespace
{
constexpr int instanceCount = 64;
// Three seconds in whole blocks; the int division drops a partial block.
constexpr int blockCount = (int) (3.0 * LoadedInstance::sampleRate) / LoadedInstance::blockSize; // 3 s each
// Floats one block adds to an Output: two channels of blockSize each.
constexpr int samplesPerBlock = 2 * LoadedInstance::blockSize;
constexpr int workerCount = 2; // as a host spreads its instances over its audio threads

using Output = std::vector<float>; // both channels of every block, one after the other

void append (Output& output, const juce::AudioBuffer<float>& block)
{
    for (int channel = 0; channel < 2; ++channel)
        output.insert (output.end(), block.getReadPointer (channel),
                       block.getReadPointer (channel) + block.getNumSamples());
}

bool sameBits (const float* a, const float* b, int count)
{
    return std::memcmp (a, b, sizeof (float) * (size_t) count) == 0;
}

// Runs body (instance) for every instance, each worker taking every
// workerCount-th one.
template <typename Body>
void onWorkers (Body body)
{
    std::vector<std::thread> workers;
    for (int worker = 0; worker < workerCount; ++worker)
        workers.emplace_back ([worker, &body] {
            // Worker w takes instances w, w + 2, w + 4 and so on, so each of the two workers runs
            // 32 instances and none is run by both.
            for (int instance = worker; instance < instanceCount; instance += workerCount)
                body (instance);
        });
    for (auto& worker : workers)
        worker.join();
}
} // namespace

TEST (ManyInstances, SixtyFourTogetherEachMatchOneAlone)
{
    std::vector<std::unique_ptr<LoadedInstance>> instances;
    for (int i = 0; i < instanceCount; ++i)
        instances.push_back (std::make_unique<LoadedInstance> (i));

    // Each worker writes only its own instances' slots, so no element is written by two threads;
    // reserving the full length keeps appends from reallocating.
    std::vector<Output> together ((size_t) instanceCount);
    std::vector<int> blocksChanged ((size_t) instanceCount, 0);
    for (auto& output : together)
        output.reserve ((size_t) blockCount * samplesPerBlock);

    // Block by block, every instance of a worker in turn, so each one's
    // blocks interleave with the others' as under a host.
    std::vector<std::thread> workers;
    for (int worker = 0; worker < workerCount; ++worker)
        workers.emplace_back ([&, worker] {
            for (int block = 0; block < blockCount; ++block)
                for (int i = worker; i < instanceCount; i += workerCount)
                {
                    auto& instance = *instances[(size_t) i];
                    const auto& output = instance.processNextBlock();
                    const auto& input = instance.lastInput();
                    // Only the left channel decides whether the engine changed the block.
                    if (! sameBits (output.getReadPointer (0), input.getReadPointer (0), output.getNumSamples()))
                        ++blocksChanged[(size_t) i];
                    append (together[(size_t) i], output);
                }
        });
    for (auto& worker : workers)
        worker.join();

    std::vector<int> differingBlocks ((size_t) instanceCount, 0), firstDifference ((size_t) instanceCount, -1);
    onWorkers ([&] (int i) {
        LoadedInstance alone (i);
        for (int block = 0; block < blockCount; ++block)
        {
            Output output;
            append (output, alone.processNextBlock());
            const auto* expected = together[(size_t) i].data() + (size_t) block * samplesPerBlock;
            // Counts every differing block but records the block number only when the count goes
            // from 0 to 1.
            if (! sameBits (output.data(), expected, samplesPerBlock) && differingBlocks[(size_t) i]++ == 0)
                firstDifference[(size_t) i] = block;
        }
    });

    for (int i = 0; i < instanceCount; ++i)
    {
        ASSERT_EQ (together[(size_t) i].size(), (size_t) blockCount * samplesPerBlock);
        EXPECT_EQ (differingBlocks[(size_t) i], 0)
            << "instance " << i << " first differs in block " << firstDifference[(size_t) i];
        // The engine ran: an automated instance also passes some blocks through untouched while off.
        EXPECT_GT (blocksChanged[(size_t) i], blockCount / 2) << "instance " << i;
        // An automated instance is switched off for part of the run, so at least one block must
        // come out as it went in.
        if (instances[(size_t) i]->isAutomated())
        {
            EXPECT_LT (blocksChanged[(size_t) i], blockCount) << "instance " << i;
        }
    }
}
