/*
 * Tests KarvelAudioProcessor as a host sees it: four parameters with their ids, defaults, snapping
 * to 0.001 and texts; the bus layouts it accepts; its program, tail and MIDI answers. Block tests
 * run a CDSP engine beside it through EngineBlockDriver with the same settings and require
 * bit-identical output for blocks of any length, still and moving automation, mono and stereo, and
 * Enable switched off. Further tests cover NaN, subnormal, tiny and overflowing samples, empty
 * blocks, MIDI left untouched, and the engine state prepareToPlay resets.
 */
#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "support/BlockLengths.h"
#include "support/EngineBlockDriver.h"

#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

using karvel::testing::EngineBlockDriver;

namespace
{
using Layout = juce::AudioProcessor::BusesLayout;

// One input and one output bus, the shape checkBusesLayoutSupported and setBusesLayout are given.
Layout makeLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    Layout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}

// Sets the reported rate and block size, then prepares, in the order a host calls them.
void prepare (KarvelAudioProcessor& processor, double rate, int blockSize)
{
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
}

// Uniform noise in [-amplitude, amplitude] from a generator seeded with seed, so equal arguments
// give equal samples and a stream can be copied for a reference run.
juce::AudioBuffer<float> noiseBlock (int channels, int frames, float amplitude, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, uniform (random));
    return buffer;
}

// Compares raw bytes, so unlike == it tells -0.0 from 0.0 and finds a NaN equal to an identical
// NaN.
bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

} // namespace

TEST (ProcessorParameters, FourParametersInOrderWithDefaultsAndTexts)
{
    KarvelAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 4);

    struct Expected
    {
        const char* id;
        const char* name;
        float value;
        const char* text;
    };
    const Expected expected[] = {
        { "kvEnable", "Enable", 1.0f, "On" },
        { "kvAmount", "Amount", 0.5f, "0.50" },
        { "kvSnap", "Snap", 0.6f, "0.60" },
        { "kvOutput", "Output", 0.5f, "0.50" },
    };
    for (int i = 0; i < 4; ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), expected[i].id);
        EXPECT_EQ (parameter->getName (100), expected[i].name);
        EXPECT_FLOAT_EQ (parameter->getValue(), expected[i].value);
        EXPECT_FLOAT_EQ (parameter->getDefaultValue(), expected[i].value);
        EXPECT_EQ (parameter->getCurrentValueAsText(), expected[i].text);
        EXPECT_EQ (parameter->getLabel(), "");
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
        // Index i must match the parameter's place in getParameters.
        EXPECT_EQ (parameter->getParameterIndex(), i);
    }
    EXPECT_EQ (processor.enableParam, parameters[0]);
    EXPECT_EQ (processor.amountParam, parameters[1]);
    EXPECT_EQ (processor.snapParam, parameters[2]);
    EXPECT_EQ (processor.outputParam, parameters[3]);
    EXPECT_FLOAT_EQ (processor.amountParam->range.interval, 0.001f);
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
}

TEST (ProcessorParameters, FloatValuesSnapToTheThousandthAndShowTwoDecimals)
{
    struct Case
    {
        float normalised, held;
        const char* text;
    };
    // Amount snaps to the interval 0.001: 0.12345 holds 0.123, 0.0005 rounds up to 0.001, 0.00049
    // down to 0 and 0.9996 up to 1.0; the text rounds again to two decimals, so 0.001 shows 0.00.
    const Case cases[] = {
        { 0.12345f, 0.123f, "0.12" }, { 0.0005f, 0.001f, "0.00" }, { 0.00049f, 0.0f, "0.00" },
        { 1.0f, 1.0f, "1.00" },       { 0.9996f, 1.0f, "1.00" },
    };
    KarvelAudioProcessor processor;
    for (const auto& c : cases)
    {
        processor.amountParam->setValueNotifyingHost (c.normalised);
        EXPECT_FLOAT_EQ (processor.amountParam->get(), c.held) << c.normalised;
        EXPECT_EQ (processor.amountParam->getCurrentValueAsText(), c.text) << c.normalised;
    }
}

TEST (ProcessorParameters, TypedTextIsReadClampedAndSnapped)
{
    struct Case
    {
        const char* typed;
        float held;
        const char* text;
    };
    // Typed text is read, clamped and snapped: 0.7777 holds 0.778 and shows 0.78, while 2 and -1
    // clamp to 1 and 0.
    const Case cases[] = { { "0.7777", 0.778f, "0.78" }, { "2", 1.0f, "1.00" }, { "-1", 0.0f, "0.00" } };
    KarvelAudioProcessor processor;
    auto* snap = processor.snapParam;
    // getValueForText is reached through the base parameter class, the way a host calls it.
    auto& hostView = static_cast<juce::AudioProcessorParameter&> (*snap);
    for (const auto& c : cases)
    {
        snap->setValueNotifyingHost (hostView.getValueForText (c.typed));
        EXPECT_FLOAT_EQ (snap->get(), c.held) << c.typed;
        EXPECT_EQ (snap->getCurrentValueAsText(), c.text) << c.typed;
    }
}

TEST (ProcessorParameters, EnableCountsAsOnFromOneHalf)
{
    KarvelAudioProcessor processor;
    // From 0.5 up counts as On: 0.49 is Off, 0.5 is On.
    for (const auto& [normalised, on] : { std::pair { 0.3f, false }, { 0.5f, true }, { 0.49f, false }, { 1.0f, true } })
    {
        processor.enableParam->setValueNotifyingHost (normalised);
        EXPECT_EQ (processor.enableParam->get(), on) << normalised;
        EXPECT_EQ (processor.enableParam->getCurrentValueAsText(), on ? "On" : "Off") << normalised;
    }
}

TEST (ProcessorBuses, OnlyMonoAndStereoPairsAreAccepted)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set input, output;
        bool accepted;
    };
    // Only matching mono or stereo pairs pass; disabled, mixed and wider sets are refused.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::createLCR(), Set::createLCR(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::create5point1(), Set::stereo(), false },
    };
    KarvelAudioProcessor processor;
    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    for (const auto& c : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (makeLayout (c.input, c.output)), c.accepted)
            << c.input.getDescription() << " -> " << c.output.getDescription();
}

TEST (ProcessorHostCalls, ProgramsTailAndMidiAnswers)
{
    KarvelAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Karvel");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getProgramName (7), "");
    // One nameless program: selecting program 3 and renaming program 0 are both ignored.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
}

TEST (ProcessorBlocks, StereoAndMonoMatchTheEngineRunDirectlyInBlocksOfAnyLength)
{
    // A stream cut into blocks of the lengths hosts hand over, up to the
    // largest prepared, comes out as the engine run directly gives it in
    // steady blocks, with the settings held still and with automation moving
    // them. A host cuts its blocks where an automation point falls.
    using karvel::testing::forEachBlock;
    using karvel::testing::largestBlock;
    // When moving, thirteen points at 1500, 3000 and so on up to 19500; none when still.
    constexpr size_t frames = 20000;
    for (const bool moving : { false, true })
    {
        std::vector<size_t> automationPoints;
        for (size_t point = 1500; moving && point < frames; point += 1500)
            automationPoints.push_back (point);
        // The normalised Amount, Snap and Output from a frame on.
        const auto settingsAt = [&] (size_t frame) {
            // From frame 3000 two points have passed, so step is 0.04 and the settings are 0.76,
            // 0.29 and 0.42; a block takes the settings at its start for all its frames.
            const int pointsPassed = (int) (frame / 1500);
            const auto step = moving ? (float) pointsPassed / 50.0f : 0.0f;
            return std::array<float, 3> { 0.8f - step, 0.25f + step, 0.4f + step / 2.0f };
        };

        for (const auto channels : { 2, 1 })
        {
            // Amplitude 1.5 puts some samples above full scale; the same stream feeds the
            // reference and every pattern.
            const auto stream = noiseBlock (channels, (int) frames, 1.5f, 17);
            auto expected = stream;
            {
                KarvelAudioProcessor parameters; // for the plain values the parameters snap to
                CDSP engine;
                EngineBlockDriver direct (engine, 44100.0);
                // The reference is cut by the first pattern; every other pattern must give the
                // same bits, so output cannot depend on where blocks are cut.
                forEachBlock (
                    karvel::testing::blockPatterns().front(), frames,
                    [&] (size_t start, int count) {
                        const auto normalised = settingsAt (start);
                        // Setting and reading back the parameters yields the snapped floats the
                        // processor under test reads, so both runs give the engine identical
                        // settings.
                        parameters.amountParam->setValueNotifyingHost (normalised[0]);
                        parameters.snapParam->setValueNotifyingHost (normalised[1]);
                        parameters.outputParam->setValueNotifyingHost (normalised[2]);
                        direct.processBlock (expected.getWritePointer (0, (int) start),
                                             channels > 1 ? expected.getWritePointer (1, (int) start) : nullptr, count,
                                             { parameters.amountParam->get(), parameters.snapParam->get(),
                                               parameters.outputParam->get() });
                    },
                    automationPoints);
            }

            for (const auto& pattern : karvel::testing::blockPatterns())
            {
                SCOPED_TRACE (std::string (pattern.name) + (moving ? ", moving" : ", still") + ", "
                              + std::to_string (channels) + " channels");
                KarvelAudioProcessor processor;
                const auto set = channels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
                ASSERT_TRUE (processor.setBusesLayout (makeLayout (set, set)));
                prepare (processor, 44100.0, largestBlock);

                auto audio = stream;
                juce::MidiBuffer midi;
                forEachBlock (
                    pattern, frames,
                    [&] (size_t start, int count) {
                        const auto normalised = settingsAt (start);
                        processor.amountParam->setValueNotifyingHost (normalised[0]);
                        processor.snapParam->setValueNotifyingHost (normalised[1]);
                        processor.outputParam->setValueNotifyingHost (normalised[2]);
                        // Refers to the stream's own channels from start for count frames, so the
                        // processor writes straight into audio.
                        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), channels, (int) start, count);
                        processor.processBlock (block, midi);
                    },
                    automationPoints);
                EXPECT_TRUE (bitIdentical (audio, expected));
            }
        }
    }
}

TEST (ProcessorBlocks, DisabledBlocksPassBitForBitAndTheEngineResumes)
{
    KarvelAudioProcessor processor;
    prepare (processor, 48000.0, 512);
    CDSP engine;
    EngineBlockDriver direct (engine, 48000.0);
    juce::MidiBuffer midi;

    // Sub-normal floats of both signs: a flush-to-zero mode anywhere on the way
    // through would turn them into zeros.
    constexpr auto smallestNormal = std::numeric_limits<float>::min();
    constexpr auto smallest = std::numeric_limits<float>::denorm_min();
    const float subnormals[] = {
        smallest, -smallest, 1e-40f, -1e-40f, smallestNormal - smallest, smallest - smallestNormal
    };

    for (int block = 0; block < 12; ++block)
    {
        // Enable is on for blocks 0-2 and 6-8 and off for 3-5 and 9-11, switching each way twice.
        const bool enabled = (block / 3) % 2 == 0;
        processor.enableParam->setValueNotifyingHost (enabled ? 1.0f : 0.0f);

        auto audio = noiseBlock (2, 512, 2.0f, 100u + (unsigned) block);
        // A NaN and a small normal value join the subnormals, which land at frames 20 to 25
        // alternating between channels 0 and 1.
        audio.setSample (0, 7, std::numeric_limits<float>::quiet_NaN());
        audio.setSample (1, 9, 1e-30f);
        for (int i = 0; i < (int) std::size (subnormals); ++i)
            audio.setSample (i % 2, 20 + i, subnormals[i]);
        const auto original = audio;
        processor.processBlock (audio, midi);

        if (enabled)
        {
            auto expected = original;
            // Amount 0.5, Snap 0.6 and Output 0.5 are the parameters' defaults, so the reference
            // runs with the processor's settings.
            direct.processBlock (expected, { 0.5f, 0.6f, 0.5f });
            ASSERT_FALSE (bitIdentical (audio, original));
            // The NaN that went in runs through the engine; every other frame matches.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                {
                    // NaN never equals itself, so frames where the reference holds NaN are
                    // skipped; all others must be exactly equal.
                    if (! std::isnan (expected.getSample (c, i)))
                    {
                        ASSERT_EQ (audio.getSample (c, i), expected.getSample (c, i)) << block << "/" << c << "/" << i;
                    }
                }
        }
        else
        {
            // The reference driver skips this block too, keeping both runs aligned when Enable
            // comes back on.
            direct.skipBlock();
            ASSERT_TRUE (bitIdentical (audio, original)) << "block " << block;
        }
    }
}

TEST (ProcessorBlocks, EnableIsReadOncePerBlock)
{
    // Another thread switches Enable off while a long block runs: the block
    // must come out either wholly processed or wholly untouched, never mixed.
    const int frames = 48000 * 4;
    KarvelAudioProcessor processor;
    prepare (processor, 48000.0, frames);
    CDSP engine;
    auto audio = noiseBlock (2, frames, 1.0f, 5);
    const auto original = audio;
    auto processed = original;
    // processed is the block with Enable on throughout; original is what Enable off leaves.
    EngineBlockDriver (engine, 48000.0).processBlock (processed, {});

    juce::MidiBuffer midi;
    std::thread switcher ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
        processor.enableParam->setValueNotifyingHost (0.0f);
    });
    processor.processBlock (audio, midi);
    switcher.join();

    EXPECT_TRUE (bitIdentical (audio, processed) || bitIdentical (audio, original));
}

TEST (ProcessorBlocks, TinyInputsReachTheEngineAsZero)
{
    struct Case
    {
        double input;
        bool replaced;
    };
    // Magnitudes below 1e-8 reach the engine as zero; 1e-8 and above pass unchanged, in both
    // signs.
    const Case cases[] = { { 5e-9, true }, { -5e-9, true }, { 1e-8, false }, { -1e-8, false }, { 2e-8, false } };
    for (const auto& c : cases)
    {
        KarvelAudioProcessor processor;
        prepare (processor, 48000.0, 4);
        juce::AudioBuffer<double> audio (2, 4);
        audio.clear();
        audio.setSample (0, 0, c.input);
        audio.setSample (1, 0, c.input);
        juce::MidiBuffer midi;
        processor.processBlock (audio, midi);

        CDSP engine;
        engine.updateCoefficients (48000.0);
        double outL = 0.0, outR = 0.0;
        // The reference feeds the engine zero when replaced, else the input; Snap is the float 0.6
        // widened to double, the value the parameter holds.
        const double seen = c.replaced ? 0.0 : c.input, amount = 0.5, snap = (double) 0.6f, output = 0.5;
        engine.processBlock (&seen, &seen, &outL, &outR, 1, 48000.0, &amount, &snap, &output, false);
        EXPECT_EQ (audio.getSample (0, 0), outL) << c.input;
        EXPECT_EQ (audio.getSample (1, 0), outR) << c.input;
        // A zero input gives exactly zero output, so the output is zero just in the replaced
        // cases.
        EXPECT_EQ (audio.getSample (0, 0) == 0.0, c.replaced) << c.input;
    }

    // The float nearest 1e-8 lies just below it.
    KarvelAudioProcessor processor;
    prepare (processor, 48000.0, 4);
    juce::AudioBuffer<float> audio (2, 4);
    audio.clear();
    audio.setSample (0, 0, 1e-8f);
    audio.setSample (1, 0, 1e-8f);
    juce::MidiBuffer midi;
    processor.processBlock (audio, midi);
    // Below the threshold, 1e-8f is replaced and both channels come out zero.
    EXPECT_EQ (audio.getSample (0, 0), 0.0f);
    EXPECT_EQ (audio.getSample (1, 0), 0.0f);
}

TEST (ProcessorBlocks, EmptyBlockUpdatesCoefficientsAndMidiIsLeftAlone)
{
    KarvelAudioProcessor processor;
    prepare (processor, 96000.0, 64);
    // Preparing leaves the coefficients at zero until a block is processed.
    ASSERT_EQ (processor.engine->w0[0], 0.0);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 100), 3);
    const auto midiBefore = midi;

    juce::AudioBuffer<float> empty (2, 0);
    // A block of zero frames still computes coefficients: w0 becomes 1000π over the rate, about
    // 0.0327 at 96 kHz, while the level window position stays 0 as no sample went in.
    processor.processBlock (empty, midi);
    EXPECT_DOUBLE_EQ (processor.engine->w0[0], 3141.592653589793 / 96000.0);
    EXPECT_EQ (processor.engine->rmsPos[0], 0);

    auto audio = noiseBlock (2, 64, 1.0f, 1);
    processor.processBlock (audio, midi);
    // Events are compared in order by position and description, so MIDI is neither dropped, added
    // nor moved.
    ASSERT_EQ (midi.getNumEvents(), midiBefore.getNumEvents());
    auto expected = midiBefore.begin();
    for (const auto event : midi)
    {
        const auto before = *expected++;
        EXPECT_EQ (event.samplePosition, before.samplePosition);
        EXPECT_EQ (event.getMessage().getDescription(), before.getMessage().getDescription());
    }
}

TEST (ProcessorLifecycle, PrepareResetsTheEngineAndSizesItsWindows)
{
    KarvelAudioProcessor processor;
    prepare (processor, 48000.0, 128);
    auto audio = noiseBlock (2, 128, 2.0f, 9);
    juce::MidiBuffer midi;
    processor.processBlock (audio, midi);
    // Noise leaves the envelope non-zero, so the reset below can be seen.
    ASSERT_NE (processor.engine->envL[0], 0.0);

    // Preparing again at a new rate must clear every band's envelopes, sums and positions, size
    // and zero its level window for 96 kHz, and clear filter state and coefficients.
    prepare (processor, 96000.0, 128);
    const auto& engine = *processor.engine;
    for (int band = 0; band < 3; ++band)
    {
        EXPECT_EQ (engine.envL[band], 0.0);
        EXPECT_EQ (engine.envR[band], 0.0);
        EXPECT_EQ (engine.rmsSum[band], 0.0);
        EXPECT_EQ (engine.rmsPos[band], 0);
        EXPECT_EQ (engine.rmsRate[band], 96000.0);
        ASSERT_NE (engine.rmsBuf[band], nullptr);
        for (int i = 0; i < CDSP::levelWindowLength (96000.0); ++i)
            ASSERT_EQ (engine.rmsBuf[band][i], 0.0);
    }
    EXPECT_EQ (engine.x1[0][0], 0.0);
    EXPECT_EQ (engine.y1[1][1], 0.0);
    EXPECT_EQ (engine.a0[0], 0.0);
}

TEST (ProcessorBlocks, OneBadHostSampleDoesNotSilenceTheChannel)
{
    KarvelAudioProcessor processor;
    prepare (processor, 48000.0, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        auto audio = noiseBlock (2, 256, 1.0f, 300u + (unsigned) block);
        // Only the NaN itself and, in block 5, frames 100 on in both channels are exempt from
        // being finite.
        if (block == 3)
            audio.setSample (1, 17, std::numeric_limits<float>::quiet_NaN());
        if (block == 5)
            audio.setSample (0, 100, 3e38f); // its ringing may leave the float range for a while
        processor.processBlock (audio, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
            {
                const bool theBadSample = block == 3 && c == 1 && i == 17;
                const bool overflowing = block == 5 && i >= 100;
                if (! theBadSample && ! overflowing)
                {
                    // Every other sample, including all later blocks, must be finite, so one bad
                    // sample does not leave the channel NaN or infinite.
                    ASSERT_TRUE (std::isfinite (audio.getSample (c, i))) << block << "/" << c << "/" << i;
                }
            }
    }
}

TEST (ProcessorBlocks, StateOverflowedThroughTheDoubleEntryPlaysAgainFromTheNextBlock)
{
    // Only the double-precision entry takes samples large enough to overflow
    // the engine's filters. The block after them plays as a freshly prepared
    // processor plays it.
    KarvelAudioProcessor processor, fresh;
    prepare (processor, 48000.0, 256);
    prepare (fresh, 48000.0, 256);
    juce::MidiBuffer midi;

    juce::AudioBuffer<double> overflowing (2, 256);
    for (int i = 0; i < 256; ++i)
    {
        // Alternating ±1e308 on the left, far beyond the float range, pushes the filter state past
        // the double range; the right gets a steady 0.5.
        overflowing.setSample (0, i, i % 2 == 0 ? 1e308 : -1e308);
        overflowing.setSample (1, i, 0.5);
    }
    processor.processBlock (overflowing, midi);
    // The overflow must really reach the filter state, or the recovery below proves nothing.
    ASSERT_FALSE (std::isfinite (processor.engine->y1[0][0]));

    for (int block = 0; block < 8; ++block)
    {
        auto audio = noiseBlock (2, 256, 1.0f, 500u + (unsigned) block);
        auto expected = audio;
        processor.processBlock (audio, midi);
        fresh.processBlock (expected, midi);
        // fresh never saw the overflow, so equal bits mean no infinity or NaN carried into the
        // next block.
        ASSERT_TRUE (bitIdentical (audio, expected)) << "block " << block;
    }
}
