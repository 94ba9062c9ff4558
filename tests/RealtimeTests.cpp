#include <gtest/gtest.h>

#include "PluginProcessor.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

// Counts heap allocations made by the thread that armed the counter, so the
// test sees exactly what block processing allocates.
namespace
{
thread_local bool countingAllocations = false;
std::atomic<int> allocationCount { 0 };

void* allocate (std::size_t size)
{
    if (countingAllocations)
        ++allocationCount;
    if (auto* memory = std::malloc (size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

struct AllocationScope
{
    AllocationScope()
    {
        allocationCount = 0;
        countingAllocations = true;
    }
    ~AllocationScope() { countingAllocations = false; }
    int count() const { return allocationCount.load(); }
};
} // namespace

// The whole family is replaced, so every allocation and release pairs up.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void operator delete (void* memory) noexcept { std::free (memory); }
void operator delete[] (void* memory) noexcept { std::free (memory); }
void operator delete (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete (void* memory, const std::nothrow_t&) noexcept { std::free (memory); }
void operator delete[] (void* memory, const std::nothrow_t&) noexcept { std::free (memory); }

TEST (ProcessorRealtime, CounterSeesAllocations)
{
    AllocationScope scope;
    auto* probe = new std::vector<int> (10);
    const auto seen = scope.count();
    delete probe;
    EXPECT_EQ (seen, 2);
}

TEST (ProcessorRealtime, BlocksAllocateNothingFromTheFirstOnWithAutomation)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        KarvelAudioProcessor processor;
        processor.setRateAndBufferSizeDetails (rate, 512);
        processor.prepareToPlay (rate, 512);

        juce::AudioBuffer<float> audio (2, 512);
        juce::MidiBuffer midi;
        int allocations = 0;
        {
            AllocationScope scope;
            for (int blockIndex = 0; blockIndex < 2000; ++blockIndex)
            {
                const auto block = blockIndex;
                for (int i = 0; i < 512; ++i)
                {
                    const auto value = 0.9f * std::sin (0.01f * (float) (block * 512 + i));
                    audio.setSample (0, i, value);
                    audio.setSample (1, i, -value);
                }
                processor.amountParam->setValueNotifyingHost ((float) (block % 100) / 100.0f);
                processor.snapParam->setValueNotifyingHost ((float) (block % 37) / 37.0f);
                processor.outputParam->setValueNotifyingHost ((float) (block % 13) / 13.0f);
                processor.enableParam->setValueNotifyingHost (block % 50 < 45 ? 1.0f : 0.0f);
                // Host blocks of varying length, never longer than prepared.
                juce::AudioBuffer<float> hostBlock (audio.getArrayOfWritePointers(), 2, block % 3 == 0 ? 512 : 100);
                processor.processBlock (hostBlock, midi);
            }
            allocations = scope.count();
        }
        EXPECT_EQ (allocations, 0) << rate;
    }
}
