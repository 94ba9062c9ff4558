#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

#include "engine/CDSP.h"

class KarvelAudioProcessor : public juce::AudioProcessor
{
public:
    KarvelAudioProcessor();
    ~KarvelAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioParameterBool* enableParam = nullptr;
    juce::AudioParameterFloat* amountParam = nullptr;
    juce::AudioParameterFloat* snapParam = nullptr;
    juce::AudioParameterFloat* outputParam = nullptr;
    std::unique_ptr<CDSP> engine;

private:
    /** Both entries: the host's samples, single or double, go to the engine
        through the stretch buffers and come back in the host's precision. */
    template <typename Sample>
    void processSamples (juce::AudioBuffer<Sample>& buffer);

    /** What block processing hands the engine, a stretch of frames at a time;
        512 frames, so that a host's usual block goes to the engine whole. */
    struct Stretch
    {
        static constexpr int frames = 512;
        double inL[frames], inR[frames], amount[frames], snap[frames], output[frames];
        double outL[frames], outR[frames];
    };
    std::unique_ptr<Stretch> stretchBuffers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KarvelAudioProcessor)
};
