#include "plugin/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "plugin/StateChunk.h"

#include <cmath>

namespace
{
constexpr const char* stateTag = "MYPLUGINSETTINGS";

juce::AudioParameterFloat* makeUnitParameter (const char* id, const char* name, float defaultValue)
{
    // The min/max/default constructor fixes the value text at two decimals
    // (its 0.01 step); the range is then narrowed to steps of 0.001.
    auto* parameter = new juce::AudioParameterFloat (juce::ParameterID { id, 0 }, name, 0.0f, 1.0f, defaultValue);
    parameter->range = juce::NormalisableRange<float> (0.0f, 1.0f, 0.001f);
    return parameter;
}

double tinyToZero (double sample)
{
    return std::abs (sample) < 1e-8 ? 0.0 : sample;
}

template <typename Sample>
[[gnu::always_inline]] inline void widenInput (const Sample* in, double* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = tinyToZero ((double) in[i]);
}

template <typename Sample>
[[gnu::always_inline]] inline void narrowOutput (const double* in, Sample* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = (Sample) in[i];
}

// The loops over every sample, once for the baseline instruction set and once
// for AVX2. Conversions and the comparison are exact, so both give the same
// values.
template <typename Sample>
void takeSamplesBaseline (const Sample* in, double* out, int count)
{
    widenInput (in, out, count);
}

template <typename Sample>
void giveSamplesBaseline (const double* in, Sample* out, int count)
{
    narrowOutput (in, out, count);
}

#if defined(__x86_64__) && defined(__GNUC__)
template <typename Sample>
[[gnu::target ("avx2")]] void takeSamplesAvx2 (const Sample* in, double* out, int count)
{
    widenInput (in, out, count);
}

template <typename Sample>
[[gnu::target ("avx2")]] void giveSamplesAvx2 (const double* in, Sample* out, int count)
{
    narrowOutput (in, out, count);
}
#endif

struct SampleLoops
{
    void (*takeFloat) (const float*, double*, int);
    void (*takeDouble) (const double*, double*, int);
    void (*giveFloat) (const double*, float*, int);
    void (*giveDouble) (const double*, double*, int);
};

// Picked once when the library loads, through a plain pointer rather than the
// loader's ifunc: an ifunc resolver runs during relocation, before a
// sanitizer's runtime has started, and an instrumented one crashes there.
SampleLoops pickSampleLoops()
{
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx2"))
        return { takeSamplesAvx2<float>, takeSamplesAvx2<double>, giveSamplesAvx2<float>, giveSamplesAvx2<double> };
#endif
    return { takeSamplesBaseline<float>, takeSamplesBaseline<double>, giveSamplesBaseline<float>,
             giveSamplesBaseline<double> };
}

const SampleLoops sampleLoops = pickSampleLoops();

void takeSamples (const float* in, double* out, int count)
{
    sampleLoops.takeFloat (in, out, count);
}

void takeSamples (const double* in, double* out, int count)
{
    sampleLoops.takeDouble (in, out, count);
}

void giveSamples (const double* in, float* out, int count)
{
    sampleLoops.giveFloat (in, out, count);
}

void giveSamples (const double* in, double* out, int count)
{
    sampleLoops.giveDouble (in, out, count);
}

} // namespace

KarvelAudioProcessor::KarvelAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      engine (std::make_unique<CDSP>()), stretchBuffers (std::make_unique<Stretch>())
{
    enableParam = new juce::AudioParameterBool (juce::ParameterID { "kvEnable", 0 }, "Enable", true);
    amountParam = makeUnitParameter ("kvAmount", "Amount", 0.5f);
    snapParam = makeUnitParameter ("kvSnap", "Snap", 0.6f);
    outputParam = makeUnitParameter ("kvOutput", "Output", 0.5f);

    addParameter (enableParam);
    addParameter (amountParam);
    addParameter (snapParam);
    addParameter (outputParam);
}

KarvelAudioProcessor::~KarvelAudioProcessor() = default;

const juce::String KarvelAudioProcessor::getName() const
{
    return "Karvel";
}

void KarvelAudioProcessor::prepareToPlay (double sampleRate, int)
{
    engine->reset();
    engine->prepareLevelWindows (sampleRate);
}

void KarvelAudioProcessor::releaseResources() {}

void KarvelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processSamples (buffer);
}

void KarvelAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processSamples (buffer);
}

template <typename Sample>
void KarvelAudioProcessor::processSamples (juce::AudioBuffer<Sample>& buffer)
{
    auto mainView = getBusBuffer (buffer, true, 0);
    const auto sampleRate = getSampleRate();
    const auto inputCount = getTotalNumInputChannels();
    const auto outputCount = getTotalNumOutputChannels();
    const auto frameCount = buffer.getNumSamples();

    for (auto channel = inputCount; channel < outputCount; ++channel)
        buffer.clear (channel, 0, frameCount);

    if (mainView.getNumChannels() == 0)
        return;

    auto* left = mainView.getWritePointer (0);
    const auto* rightIn = inputCount >= 2 ? mainView.getReadPointer (1) : left;
    auto* rightOut = outputCount >= 2 ? mainView.getWritePointer (1) : left;
    const bool mono = inputCount < 2;

    engine->updateCoefficients (sampleRate);
    engine->recoverFromNonFiniteState();

    if (! enableParam->get())
        return;

    // Frames go to the engine a stretch at a time: each frame's input and its
    // Amount, Snap and Output, each parameter read once for every frame. The
    // engine works in double; single-precision samples widen on the way in and
    // are rounded once on the way out, with no copy of the whole block.
    auto& [inL, inR, amount, snap, output, outL, outR] = *stretchBuffers;
    // Held locally: each atomic read would otherwise make the compiler fetch
    // the parameter's address from this object again, three loads per frame.
    const auto& amountValue = *amountParam;
    const auto& snapValue = *snapParam;
    const auto& outputValue = *outputParam;
    constexpr int stretch = Stretch::frames;
    for (int start = 0; start < frameCount; start += stretch)
    {
        const auto count = juce::jmin (stretch, frameCount - start);
        takeSamples (left + start, inL, count);
        takeSamples (rightIn + start, inR, count);
        // Apart from the samples, so that their loops run as vectors.
        for (int i = 0; i < count; ++i)
        {
            amount[i] = (double) amountValue.get();
            snap[i] = (double) snapValue.get();
            output[i] = (double) outputValue.get();
        }
        engine->processBlock (inL, inR, outL, outR, count, sampleRate, amount, snap, output, mono);
        giveSamples (outL, left + start, count);
        if (! mono)
            giveSamples (outR, rightOut + start, count);
    }
}

double KarvelAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool KarvelAudioProcessor::acceptsMidi() const
{
    return false;
}
bool KarvelAudioProcessor::producesMidi() const
{
    return false;
}
bool KarvelAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* KarvelAudioProcessor::createEditor()
{
    return new KarvelAudioProcessorEditor (*this);
}

bool KarvelAudioProcessor::hasEditor() const
{
    return true;
}

int KarvelAudioProcessor::getNumPrograms()
{
    return 1;
}
int KarvelAudioProcessor::getCurrentProgram()
{
    return 0;
}
void KarvelAudioProcessor::setCurrentProgram (int) {}
const juce::String KarvelAudioProcessor::getProgramName (int)
{
    return {};
}
void KarvelAudioProcessor::changeProgramName (int, const juce::String&) {}

void KarvelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement settings (stateTag);
    settings.setAttribute ("kvEnable", enableParam->get() ? 1 : 0);
    settings.setAttribute ("kvAmount", (double) amountParam->get());
    settings.setAttribute ("kvSnap", (double) snapParam->get());
    settings.setAttribute ("kvOutput", (double) outputParam->get());
    copyXmlToBinary (settings, destData);
}

void KarvelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto settings = karvel::readStateChunk (data, sizeInBytes);
    if (! settings || ! settings->tag.equalsIgnoreCase (stateTag))
        return;

    const auto announce = [] (juce::AudioProcessorParameter& parameter, float normalised) {
        parameter.setValue (normalised);
        parameter.sendValueChangedMessageToListeners (normalised);
    };

    if (const auto* text = settings->find ("kvEnable"))
    {
        const bool on = ! juce::exactlyEqual (karvel::readStateNumber (*text), 0.0); // not-a-number counts as on
        if (on != enableParam->get())
            announce (*enableParam, on ? 1.0f : 0.0f);
    }

    for (auto* parameter : { amountParam, snapParam, outputParam })
    {
        const auto* text = settings->find (parameter->getParameterID());
        if (text == nullptr)
            continue;

        const auto restored = (float) karvel::readStateNumber (*text);
        // A value that is not a number keeps the parameter where it is.
        if (std::isnan (restored) || juce::approximatelyEqual (restored, parameter->get()))
            continue;

        announce (*parameter, parameter->convertTo0to1 (restored));
    }
}

bool KarvelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == output;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KarvelAudioProcessor();
}
