#include <gtest/gtest.h>

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "support/LockCounter.h"
#include "support/MessagePump.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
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

TEST (ProcessorRealtime, CounterSeesLocks)
{
    std::mutex mutex;
    juce::CriticalSection section;
    KarvelAudioProcessor processor;
    karvel::testing::LockCountScope scope;
    {
        const std::lock_guard<std::mutex> lock (mutex);
    }
    {
        const juce::ScopedLock lock (section);
    }
    EXPECT_EQ (scope.count(), 2);
    // The framework's notification of a parameter's listeners locks.
    processor.amountParam->setValueNotifyingHost (0.25f);
    EXPECT_GE (scope.count(), 3);
}

namespace
{
struct AudioThreadCounts
{
    int blocks = 0;
    int allocations = 0;
    long locks = 0;
};

// A host's audio thread: 60 s of stereo at 48 kHz in blocks of 256, with
// Enable and Amount automated between blocks by plain value writes (telling
// the listeners is the framework client's part, under its own lock, which
// CounterSeesLocks shows the counter would see). Everything after the first
// block counts.
AudioThreadCounts renderOnTheAudioThread (KarvelAudioProcessor& processor)
{
    constexpr int blockSize = 256;
    constexpr int blockCount = 60 * 48000 / blockSize;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    AudioThreadCounts counts;

    const auto renderBlock = [&] (int index) {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto value = 0.9f * std::sin (0.01f * (float) (index * blockSize + i));
            block.setSample (0, i, value);
            block.setSample (1, i, -0.5f * value);
        }
        static_cast<juce::AudioProcessorParameter&> (*processor.enableParam).setValue (index % 40 < 30 ? 1.0f : 0.0f);
        static_cast<juce::AudioProcessorParameter&> (*processor.amountParam).setValue ((float) (index % 1000) / 1000.0f);
        processor.processBlock (block, midi);
        ++counts.blocks;
    };

    renderBlock (0);
    AllocationScope allocations;
    karvel::testing::LockCountScope locks;
    for (int index = 1; index < blockCount; ++index)
        renderBlock (index);
    counts.allocations = allocations.count();
    counts.locks = locks.count();
    return counts;
}
} // namespace

TEST (ProcessorRealtime, AudioThreadAllocatesAndLocksNothingAfterTheFirstBlock)
{
    for (const bool editorOpen : { false, true })
    {
        SCOPED_TRACE (editorOpen ? "editor open" : "no editor");
        KarvelAudioProcessor processor;
        processor.setRateAndBufferSizeDetails (48000.0, 256);
        processor.prepareToPlay (48000.0, 256);

        // Nothing answers on port 9 of this machine: the update check ends at once.
        std::unique_ptr<KarvelAudioProcessorEditor> editor;
        if (editorOpen)
        {
            editor = std::make_unique<KarvelAudioProcessorEditor> (processor, "http://127.0.0.1:9");
            editor->addToDesktop (0);
            editor->setVisible (true);
            ASSERT_TRUE (editor->isShowing());
        }

        std::atomic<bool> rendered { false };
        AudioThreadCounts counts;
        std::thread audioThread ([&] {
            counts = renderOnTheAudioThread (processor);
            rendered = true;
        });

        // Meanwhile the message thread runs the editor's timer and paints,
        // and the user turns Snap and Output (or, without an editor, the host's
        // automation moves them from its own thread).
        for (int turn = 0; ! rendered.load(); ++turn)
        {
            const auto value = (double) (turn * 37 % 1001) / 1000.0;
            if (editor != nullptr)
            {
                editor->snapSlider->setValue (value, juce::sendNotificationSync);
                editor->outputSlider->setValue (1.0 - value, juce::sendNotificationSync);
            }
            else
            {
                processor.snapParam->setValueNotifyingHost ((float) value);
                processor.outputParam->setValueNotifyingHost ((float) (1.0 - value));
            }
            karvel::testing::pumpMessagesFor (5);
        }
        audioThread.join();

        EXPECT_EQ (counts.blocks, 60 * 48000 / 256);
        EXPECT_EQ (counts.allocations, 0);
        EXPECT_EQ (counts.locks, 0);
        if (editor != nullptr) // its timer kept running: the Amount knob catches up with the automation
        {
            EXPECT_TRUE (karvel::testing::pumpMessagesUntil (
                [&] { return std::abs (editor->amountSlider->getValue() - processor.amountParam->get()) < 1e-6; }, 2000));
        }
    }
}
