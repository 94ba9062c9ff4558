/*
 * Stress-tests the processor from several threads at once. An audio thread processes blocks of
 * random length and level, two automation threads set every parameter, a state thread saves and
 * restores chunks, and the message thread opens editors one after another. Those editors read and
 * write the same parameters, and each sends one update request to a local server. ReadBackCheck
 * receives every value read back on any thread and counts those that are neither written values
 * nor defaults, describing only the first. All workers share one stop flag, so leaving their scope
 * stops and joins them all before the results are checked.
 */
#include <gtest/gtest.h>

#include "editor/PluginEditor.h"
#include "editor/UpdateCheck.h"
#include "support/Display.h"
#include "support/LocalHttpServer.h"
#include "support/MessagePump.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

using karvel::testing::LocalHttpServer;
using karvel::testing::pumpMessagesFor;
using karvel::testing::pumpMessagesUntil;

namespace
{
// Every writer writes only these plain values, all on the parameters'
// 0.001 grid. A value read back that is neither one of them (as the
// parameter stores it) nor a default was torn or made up on the way.
constexpr float writtenValues[] = { 0.0f, 0.001f, 0.125f, 0.25f, 0.333f, 0.5f, 0.777f, 0.999f, 1.0f };
constexpr float writtenSwitchValues[] = { 0.0f, 0.3f, 0.7f, 1.0f };

// Built before any thread starts, so its tables are only read afterwards; only the counters and
// the first-failure text change concurrently.
class ReadBackCheck
{
public:
    explicit ReadBackCheck (KarvelAudioProcessor& processor)
    {
        // For each parameter, the legal plain values are its current value and each written
        // normalised value converted to its range. The current value is its default, since nothing
        // has written to the parameter yet.
        for (auto* parameter : { processor.amountParam, processor.snapParam, processor.outputParam })
        {
            auto& legal = legalValues.emplace_back();
            legal.push_back (parameter->get());
            for (const auto value : writtenValues)
                legal.push_back (parameter->convertFrom0to1 (value));

            // A knob holds a parameter's value on its own grid of doubles.
            const juce::NormalisableRange<double> knobRange (0.0, 1.0, 0.001);
            auto& legalOnKnob = legalKnobValues.emplace_back (1, 0.0); // until the first timer tick
            // Each legal value is snapped to the knob's 0.001 grid so a slider value can be
            // compared exactly. For example, 0.333f, which is 0.33300000429… as a double, snaps to
            // 0.333.
            for (const auto value : legal)
                legalOnKnob.push_back (knobRange.snapToLegalValue ((double) value));
        }
    }

    // Indices 0, 1 and 2 are amount, snap and output, the order in which the constructor filled
    // the tables.
    void checkParameter (int index, float value)
    {
        note (contains (legalValues[(size_t) index], value), "parameter " + juce::String (index), value);
    }
    void checkKnob (int index, double value)
    {
        note (contains (legalKnobValues[(size_t) index], value), "knob " + juce::String (index), value);
    }
    // The switch keeps the normalised value it was given; get() compares it with 0.5.
    void checkSwitch (float normalised) { note (contains (legalSwitchValues, normalised), "switch", normalised); }
    void noteUnreadableChunk() { note (false, "saved chunk", 0.0); }

    void checkAll (KarvelAudioProcessor& processor)
    {
        // Read through the base class's getValue, so the check sees the stored normalised value
        // rather than the boolean.
        checkSwitch (static_cast<juce::AudioProcessorParameter&> (*processor.enableParam).getValue());
        checkParameter (0, processor.amountParam->get());
        checkParameter (1, processor.snapParam->get());
        checkParameter (2, processor.outputParam->get());
    }

    int illegal() const { return illegalCount.load(); }
    int checked() const { return checkedCount.load(); }
    juce::String firstIllegal() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return firstIllegalRead;
    }

private:
    template <typename Value>
    static bool contains (const std::vector<Value>& legal, Value value)
    {
        return std::find (legal.begin(), legal.end(), value) != legal.end();
    }

    // Every read is counted. Only the illegal read that moves illegalCount from 0 takes the lock
    // and stores its text, so later failures cost one atomic increment; 17 digits show the
    // double's value in full.
    void note (bool legal, const juce::String& what, double value)
    {
        ++checkedCount;
        if (legal || illegalCount++ > 0)
            return;
        const std::lock_guard<std::mutex> lock (mutex);
        firstIllegalRead = what + " read " + juce::String (value, 17);
    }

    std::vector<std::vector<float>> legalValues;
    std::vector<std::vector<double>> legalKnobValues;
    std::vector<float> legalSwitchValues { std::begin (writtenSwitchValues), std::end (writtenSwitchValues) };
    std::atomic<int> illegalCount { 0 }, checkedCount { 0 };
    mutable std::mutex mutex;
    juce::String firstIllegalRead;
};

// A chunk as a host would hand it back, holding written values only.
juce::MemoryBlock chunkOf (juce::Random& random)
{
    const auto pick = [&random] { return (double) writtenValues[random.nextInt ((int) std::size (writtenValues))]; };
    // Uses the attribute ids that checkSavedChunk reads back. Enable is written as 0 or 1, which
    // is compared against the switch's normalised values.
    juce::XmlElement settings ("MYPLUGINSETTINGS");
    settings.setAttribute ("kvEnable", random.nextBool() ? 1 : 0);
    settings.setAttribute ("kvAmount", pick());
    settings.setAttribute ("kvSnap", pick());
    settings.setAttribute ("kvOutput", pick());
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (settings, chunk);
    return chunk;
}

void checkSavedChunk (const juce::MemoryBlock& chunk, ReadBackCheck& check)
{
    // Parses with the framework's own reader. A null result counts as one illegal read rather than
    // stopping the test.
    const auto settings = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    if (settings == nullptr)
    {
        check.noteUnreadableChunk();
        return;
    }
    // A missing attribute reads as -1.
    check.checkSwitch ((float) settings->getIntAttribute ("kvEnable", -1));
    int knob = 0;
    for (const auto* id : { "kvAmount", "kvSnap", "kvOutput" })
        check.checkParameter (knob++, (float) settings->getDoubleAttribute (id, -1.0));
}

// Finite input of every kind an audio thread meets: loud, quiet, tiny and silent.
void fillBlock (juce::AudioBuffer<float>& block, juce::Random& random)
{
    const float levels[] = { 4.0f, 1.0f, 0.01f, 1e-9f, 0.0f };
    // One level is chosen per block, and samples are uniform within plus or minus that level; for
    // example, 0.01 gives samples between -0.01 and 0.01.
    const auto level = levels[random.nextInt ((int) std::size (levels))];
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (channel, i, level * (2.0f * random.nextFloat() - 1.0f));
}

// Runs work in a loop on its own thread until stopped, counting rounds;
// a pause between rounds leaves the message thread its share of two cores.
// Going out of scope stops every worker sharing the flag, even on a failure.
class Worker
{
public:
    // Each worker has its own seeded Random, so its sequence of choices is the same in every run.
    // The lambda holds its own copy of work.
    template <typename Work>
    Worker (std::atomic<bool>& stopFlag, juce::int64 seed, int pauseMs, Work work)
        : stop (stopFlag), thread ([this, seed, pauseMs, work]() mutable {
              // The flag is tested before each round, so a round that has started always finishes.
              // rounds counts finished rounds, which the test polls to see each thread under way.
              for (juce::Random random (seed); ! stop.load(); ++rounds)
              {
                  work (random);
                  if (pauseMs > 0)
                      std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs));
              }
          })
    {}
    // Setting the shared flag stops every worker that uses it. The first destructor to run ends
    // them all, and the others only join.
    ~Worker()
    {
        stop = true;
        thread.join();
    }
    int completedRounds() const { return rounds.load(); }

private:
    // Refers to the caller's flag, which must outlive the worker.
    std::atomic<bool>& stop;
    std::atomic<int> rounds { 0 };
    // Declared last so the thread starts only after stop and rounds are initialised, since members
    // initialise in declaration order.
    std::thread thread;
};
} // namespace

TEST (ProcessorConcurrency, BlocksAutomationStateAndEditorsAtOnce)
{
    KARVEL_SKIP_WITHOUT_DISPLAY();
    constexpr int editorCount = 6;

    // Odd requests stay unanswered until the end; even ones answer 202, so
    // some checks write their flag while the timer reads it.
    std::atomic<int> requestCount { 0 };
    // requestCount starts at 0, so the second, fourth and sixth requests get the held 200 reply
    // and the first, third and fifth get 202.
    LocalHttpServer server ([&requestCount] (const juce::String&) {
        return (requestCount++ % 2 == 1) ? LocalHttpServer::Reply { 200, {}, true } : LocalHttpServer::Reply { 202 };
    });
    ASSERT_TRUE (server.isListening());

    KarvelAudioProcessor processor;
    // Rate and block size are set, and prepareToPlay called, before any thread starts, so
    // processBlock never runs unprepared.
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    ReadBackCheck check (processor);
    std::atomic<bool> stop { false };
    std::atomic<int> nonFiniteSamples { 0 };

    {
        // Runs with no pause and reuses one 2 by 512 buffer, wrapping a random 1 to 512 samples of
        // it per block. Every output sample is checked for NaN or infinity.
        Worker audio (stop, 1, 0,
                      [&processor, &nonFiniteSamples, storage = juce::AudioBuffer<float> (2, 512),
                       midi = juce::MidiBuffer()] (juce::Random& random) mutable {
                          juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2,
                                                          1 + random.nextInt (512));
                          fillBlock (block, random);
                          processor.processBlock (block, midi);
                          for (int channel = 0; channel < 2; ++channel)
                              for (int i = 0; i < block.getNumSamples(); ++i)
                                  if (! std::isfinite (block.getSample (channel, i)))
                                      ++nonFiniteSamples;
                      });

        const auto automation = [&processor, &check] (juce::Random& random) {
            const auto pick = [&random] { return writtenValues[random.nextInt ((int) std::size (writtenValues))]; };
            processor.enableParam->setValueNotifyingHost (
                writtenSwitchValues[random.nextInt ((int) std::size (writtenSwitchValues))]);
            processor.amountParam->setValueNotifyingHost (pick());
            processor.snapParam->setValueNotifyingHost (pick());
            processor.outputParam->setValueNotifyingHost (pick());
            check.checkAll (processor);
        };
        // Two automation workers share one task with different seeds, so writes to each parameter
        // race with each other as well as with the reads.
        Worker hostAutomation (stop, 2, 1, automation), moreAutomation (stop, 3, 1, automation);

        // Saves state and checks the chunk, then restores either that same chunk or a fresh random
        // one, so restores race with automation and audio.
        Worker state (stop, 4, 1, [&processor, &check] (juce::Random& random) {
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            checkSavedChunk (saved, check);
            const auto restored = random.nextBool() ? saved : chunkOf (random);
            processor.setStateInformation (restored.getData(), (int) restored.getSize());
            check.checkAll (processor);
        });

        // Editors open only once every other thread is under way, so all overlap.
        ASSERT_TRUE (pumpMessagesUntil (
            [&] {
                return audio.completedRounds() > 0 && hostAutomation.completedRounds() > 0
                       && moreAutomation.completedRounds() > 0 && state.completedRounds() > 0;
            },
            10000));

        // The editors' choices use a fixed seed of their own on the message thread.
        juce::Random random (99);
        for (int opened = 0; opened < editorCount; ++opened)
        {
            // Each editor is destroyed at the end of its iteration, so the six overlap the workers
            // but not each other.
            auto editor = std::make_unique<KarvelAudioProcessorEditor> (processor, server.baseAddress());
            editor->addToDesktop (0);
            editor->setVisible (true);
            for (int turn = 0; turn < 4; ++turn)
            {
                pumpMessagesFor (40); // the timer copies the parameters into the controls
                int knob = 0;
                for (auto* slider : { editor->amountSlider, editor->snapSlider, editor->outputSlider })
                {
                    // The slider is checked before this turn's synchronous setValue writes to it.
                    check.checkKnob (knob++, slider->getValue());
                    slider->setValue (writtenValues[random.nextInt ((int) std::size (writtenValues))],
                                      juce::sendNotificationSync);
                }
                // The toggle is set without notification, and buttonClicked is then called
                // directly, so the switch change runs at once on this thread.
                editor->enableButton->setToggleState (random.nextBool(), juce::dontSendNotification);
                editor->buttonClicked (editor->enableButton);
            }
        }
    }

    // Checked only after the inner scope has joined every worker.
    EXPECT_EQ (nonFiniteSamples.load(), 0);
    EXPECT_EQ (check.illegal(), 0) << "of " << check.checked() << " values read back; first: " << check.firstIllegal();

    // Every editor asked once, whether or not its answer came.
    ASSERT_TRUE (server.waitForRequests (editorCount, 10000));
    const auto requests = server.requests();
    EXPECT_EQ (requests.size(), editorCount);
    for (const auto& request : requests)
        EXPECT_EQ (request, "GET /Karvel_update.php?v=1.0.0 HTTP/1.1");
    // Releasing the held requests lets the remaining checks finish. The test then waits up to ten
    // seconds for runningUpdateChecks to reach zero.
    server.release();
    EXPECT_TRUE (pumpMessagesUntil ([] { return karvel::runningUpdateChecks() == 0; }, 10000));
}
