#include <gtest/gtest.h>

#include "editor/PluginEditor.h"
#include "engine/CDSP.h"
#include "plugin/PluginProcessor.h"
#include "support/BlockLengths.h"
#include "support/Display.h"
#include "support/HeapCounter.h"
#include "support/LockCounter.h"
#include "support/MessagePump.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

using karvel::testing::HeapCallScope;

namespace
{
// Hands a pointer to the optimiser as if it were read, so that no block
// handed out here is left out as unused.
template <typename Pointer>
Pointer kept (Pointer pointer)
{
    asm volatile("" : : "r"(pointer) : "memory");
    return pointer;
}

struct alignas (64) CacheLine
{
    double values[8];
};
} // namespace

TEST (ProcessorRealtime, CounterSeesEveryRouteToTheHeap)
{
    struct Route
    {
        const char* name;
        void (*use)();
        long allocations, releases;
    };
    const Route routes[] = {
        { "new", [] { delete kept (new int (1)); }, 1, 1 },
        { "new[]", [] { delete[] kept (new int[16]); }, 1, 1 },
        { "aligned new", [] { delete kept (new CacheLine()); }, 1, 1 },
        { "aligned new[]", [] { delete[] kept (new CacheLine[4]); }, 1, 1 },
        { "nothrow new", [] { delete kept (new (std::nothrow) int (1)); }, 1, 1 },
        { "malloc", [] { std::free (kept (std::malloc (32))); }, 1, 1 },
        { "calloc", [] { std::free (kept (std::calloc (4, 8))); }, 1, 1 },
        { "realloc", [] { std::free (kept (std::realloc (kept (std::malloc (8)), 4096))); }, 2, 1 },
        { "posix_memalign",
          [] {
              void* memory = nullptr;
              if (posix_memalign (&memory, 64, 128) == 0)
                  std::free (kept (memory));
          },
          1, 1 },
        { "aligned_alloc", [] { std::free (kept (std::aligned_alloc (64, 128))); }, 1, 1 },
    };
    for (const auto& route : routes)
    {
        HeapCallScope scope;
        route.use();
        EXPECT_EQ (scope.allocations(), route.allocations) << route.name;
        EXPECT_EQ (scope.releases(), route.releases) << route.name;
    }

    // The framework's sample buffers hold their samples in malloc'd blocks.
    juce::AudioBuffer<double> buffer (2, 16);
    HeapCallScope growth;
    buffer.setSize (2, 4096);
    EXPECT_EQ (growth.allocations(), 1);
    EXPECT_EQ (growth.releases(), 1);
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
        long allocations = 0, releases = 0;
        {
            HeapCallScope scope;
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
            allocations = scope.allocations();
            releases = scope.releases();
        }
        EXPECT_EQ (allocations, 0) << rate;
        EXPECT_EQ (releases, 0) << rate;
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
    int enabledBlocks = 0;
    int changedBlocks = 0; // blocks whose audio came out other than it went in
    long allocations = 0, releases = 0;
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
        const bool enabled = index % 40 < 30;
        static_cast<juce::AudioProcessorParameter&> (*processor.enableParam).setValue (enabled ? 1.0f : 0.0f);
        static_cast<juce::AudioProcessorParameter&> (*processor.amountParam)
            .setValue ((float) (index % 1000) / 1000.0f);
        processor.processBlock (block, midi);

        counts.enabledBlocks += enabled ? 1 : 0;
        for (int i = 0; i < blockSize; ++i)
            if (block.getSample (0, i) != 0.9f * std::sin (0.01f * (float) (index * blockSize + i)))
            {
                ++counts.changedBlocks;
                break;
            }
    };

    renderBlock (0);
    HeapCallScope heap;
    karvel::testing::LockCountScope locks;
    for (int index = 1; index < blockCount; ++index)
        renderBlock (index);
    counts.allocations = heap.allocations();
    counts.releases = heap.releases();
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
            KARVEL_SKIP_WITHOUT_DISPLAY() << ": the half with the editor open";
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

        // The engine ran in exactly the blocks with Enable on, so the counts cover it.
        EXPECT_EQ (counts.changedBlocks, counts.enabledBlocks);
        EXPECT_EQ (counts.allocations, 0);
        EXPECT_EQ (counts.releases, 0);
        EXPECT_EQ (counts.locks, 0);
        if (editor != nullptr) // its timer kept running: the Amount knob catches up with the automation
        {
            EXPECT_TRUE (karvel::testing::pumpMessagesUntil (
                [&] { return std::abs (editor->amountSlider->getValue() - processor.amountParam->get()) < 1e-6; },
                2000));
        }
    }
}

namespace
{
/** How Amount, Snap and Output move inside each block. */
struct MovementInBlock
{
    const char* name;
    int every; // a step every so many frames; 0: one step, in the middle of the block
};

const MovementInBlock movementsInBlock[] = {
    { "EveryFrame", 1 },
    { "EveryFewFrames", 5 },
    { "EveryFortyFrames", 40 },
    { "OnceInTheMiddle", 0 },
};

/** Which of the settings move: each group takes its own path through a run. */
struct MovingSettings
{
    const char* name;
    bool gains, snap;
};

const MovingSettings movingSettings[] = { { "Gains", true, false }, { "Snap", false, true }, { "All", true, true } };
} // namespace

TEST (EngineRealtime, SettingsMovingInsideBlocksAllocateAndLockNothingOnEveryPath)
{
    using karvel::testing::largestBlock;
    constexpr double rate = 48000.0;
    constexpr size_t streamFrames = 24000;
    std::vector<double> left (largestBlock), right (largestBlock), outL (largestBlock), outR (largestBlock);
    std::vector<double> amount (largestBlock), snap (largestBlock), output (largestBlock);

    for (const auto path : karvel::engine::allEnginePaths)
    {
        CDSP engine;
        if (! engine.useEnginePath (path))
            continue;
        engine.updateCoefficients (rate);
        engine.prepareLevelWindows (rate);
        for (const auto& movement : movementsInBlock)
            for (const auto& moving : movingSettings)
                for (const auto& pattern : karvel::testing::blockPatterns())
                {
                    SCOPED_TRACE (std::string (engine.enginePathName()) + ", " + movement.name + ", " + moving.name
                                  + ", " + pattern.name);
                    int blockIndex = 0;
                    long allocations = 0, releases = 0, lockCount = 0;
                    {
                        HeapCallScope heap;
                        karvel::testing::LockCountScope locks;
                        karvel::testing::forEachBlock (pattern, streamFrames, [&] (size_t start, int count) {
                            for (int i = 0; i < count; ++i)
                            {
                                const auto frame = (int) start + i;
                                left[(size_t) i] = 0.9 * std::sin (0.01 * frame);
                                right[(size_t) i] = -0.5 * left[(size_t) i];
                                // Steps of 0.001, up and back as automation goes; once in
                                // the middle, up in one block and back in the next.
                                const int step = movement.every > 0 ? frame / movement.every % 200 : 0;
                                const bool upInTheMiddle = (i < count / 2) != (blockIndex % 2 == 0);
                                const auto offset = movement.every > 0 ? 0.001 * step : upInTheMiddle ? 0.1 : 0.0;
                                amount[(size_t) i] = moving.gains ? 0.5 + offset : 0.5;
                                output[(size_t) i] = moving.gains ? 0.6 - offset : 0.6;
                                snap[(size_t) i] = moving.snap ? 0.3 + offset : 0.3;
                            }
                            engine.processBlock (left.data(), right.data(), outL.data(), outR.data(), count, rate,
                                                 amount.data(), snap.data(), output.data(), false);
                            ++blockIndex;
                        });
                        allocations = heap.allocations();
                        releases = heap.releases();
                        lockCount = locks.count();
                    }
                    EXPECT_EQ (allocations, 0);
                    EXPECT_EQ (releases, 0);
                    EXPECT_EQ (lockCount, 0);
                }
    }
}

TEST (ProcessorRealtime, KnobDraggedWhileBlocksRunAllocatesAndLocksNothing)
{
    // A second thread drags one knob in steps of 0.001 as fast as it can while
    // the audio thread runs blocks: the parameters are read for every frame,
    // so the settings move inside the blocks, at every frame or now and then.
    using karvel::testing::largestBlock;
    const auto knobs = { &KarvelAudioProcessor::amountParam, &KarvelAudioProcessor::snapParam,
                         &KarvelAudioProcessor::outputParam };
    for (const auto knob : knobs)
    {
        KarvelAudioProcessor processor;
        processor.setRateAndBufferSizeDetails (48000.0, largestBlock);
        processor.prepareToPlay (48000.0, largestBlock);
        auto& parameter = *(processor.*knob);
        SCOPED_TRACE (parameter.getName (20).toStdString());

        juce::AudioBuffer<float> audio (2, largestBlock);
        juce::MidiBuffer midi;
        const auto fillBlock = [&] (int index) {
            for (int i = 0; i < largestBlock; ++i)
            {
                const auto value = 0.9f * std::sin (0.01f * (float) (index * largestBlock + i));
                audio.setSample (0, i, value);
                audio.setSample (1, i, -0.5f * value);
            }
        };
        fillBlock (0);
        processor.processBlock (audio, midi);

        std::atomic<bool> dragging { true };
        std::thread drag ([&] {
            parameter.beginChangeGesture();
            for (int step = 0; dragging.load(); ++step)
                parameter.setValueNotifyingHost ((float) (step % 1001) / 1000.0f);
            parameter.endChangeGesture();
        });

        // Until the knob has moved while a block ran in enough blocks; on a
        // busy machine the two threads may take turns for a while.
        constexpr int enoughBlocks = 100;
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        int blocksMovedIn = 0, index = 1;
        long allocations = 0, releases = 0, lockCount = 0;
        {
            HeapCallScope heap;
            karvel::testing::LockCountScope locks;
            for (; blocksMovedIn < enoughBlocks && juce::Time::getMillisecondCounter() < deadline; ++index)
            {
                fillBlock (index);
                const auto before = parameter.get();
                processor.processBlock (audio, midi);
                blocksMovedIn += before != parameter.get() ? 1 : 0;
            }
            allocations = heap.allocations();
            releases = heap.releases();
            lockCount = locks.count();
        }
        dragging = false;
        drag.join();

        EXPECT_EQ (blocksMovedIn, enoughBlocks) << "in " << index << " blocks";
        std::printf ("%s moved inside %d of %d blocks\n", parameter.getName (20).toRawUTF8(), blocksMovedIn, index);
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (releases, 0);
        EXPECT_EQ (lockCount, 0);
    }
}
