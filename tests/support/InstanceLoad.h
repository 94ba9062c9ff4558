#pragma once

#include "plugin/PluginProcessor.h"

#include <memory>

namespace karvel::testing
{
/** Many instances in one process, each with a stream and settings of its
    own, block by block; shared by the load test and the load benchmark so
    both run exactly the same scenario. Everything an instance hears is a
    function of its index and the block index, so one instance alone can
    replay what it did among the others. */
class LoadedInstance
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 256;

    explicit LoadedInstance (int instanceIndex)
        : index (instanceIndex), random (0x4b61727665LL + instanceIndex),
          processor (std::make_unique<KarvelAudioProcessor>()), block (2, blockSize)
    {
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        applyFixedSettings();
    }

    /** Odd instances are automated: Enable switches every few blocks and
        the three knobs move every block, all on the 0.001 grid. */
    bool isAutomated() const { return index % 2 == 1; }

    /** Fills the next block of this instance's stream and applies its
        settings for that block, as a host's automation would. */
    void prepareNextBlock()
    {
        fillInput();
        if (isAutomated())
            automate();
    }

    /** Processes the prepared block in place and gives the output. */
    const juce::AudioBuffer<float>& process()
    {
        processor->processBlock (block, midi);
        ++blockIndex;
        return block;
    }

    const juce::AudioBuffer<float>& processNextBlock()
    {
        prepareNextBlock();
        return process();
    }

    /** The input of the block last processed, as it went in. */
    const juce::AudioBuffer<float>& lastInput() const { return input; }

    KarvelAudioProcessor& getProcessor() { return *processor; }

private:
    static float onGrid (int thousandths) { return (float) (thousandths % 1001) / 1000.0f; }

    // The raw write a host's value goes through, with no listener told.
    static void write (juce::AudioProcessorParameter& parameter, float normalised) { parameter.setValue (normalised); }

    void applyFixedSettings()
    {
        write (*processor->amountParam, onGrid (137 * index + 200));
        write (*processor->snapParam, onGrid (311 * index + 100));
        write (*processor->outputParam, onGrid (53 * index + 400));
    }

    // Host automation as plain value writes between blocks; no listener is
    // involved, so one instance alone replays it exactly.
    void automate()
    {
        const auto period = 2 + index % 5;
        write (*processor->enableParam, (blockIndex / period) % 3 == 2 ? 0.0f : 1.0f);
        write (*processor->amountParam, onGrid (7 * blockIndex + 13 * index));
        write (*processor->snapParam, onGrid (11 * blockIndex + 29 * index));
        write (*processor->outputParam, onGrid (3 * blockIndex + 41 * index + 300));
    }

    // Noise under a slow swell at an instance's own rate, so the dynamics work.
    void fillInput()
    {
        const auto swellRate = 0.5 + 0.1 * index;
        for (int i = 0; i < blockSize; ++i)
        {
            const auto t = (double) (blockIndex * blockSize + i) / sampleRate;
            const auto swell =
                (float) (0.05 + 0.9 * (0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * swellRate * t)));
            block.setSample (0, i, swell * (2.0f * random.nextFloat() - 1.0f));
            block.setSample (1, i, swell * (2.0f * random.nextFloat() - 1.0f));
        }
        input.makeCopyOf (block, true);
    }

    int index;
    int blockIndex = 0;
    juce::Random random;
    std::unique_ptr<KarvelAudioProcessor> processor;
    juce::AudioBuffer<float> block;
    juce::AudioBuffer<float> input { 2, blockSize };
    juce::MidiBuffer midi;
};
} // namespace karvel::testing
