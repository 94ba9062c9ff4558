#pragma once

#include "CDSP.h"

#include <cmath>

namespace karvel::testing
{
/** The plain parameter values that block processing hands the engine: single
    precision widened, so the defaults are the parameters' own. */
struct EngineSettings
{
    double amount = 0.5f, snap = 0.6f, output = 0.5f;
};

/** Drives a CDSP the way the processor's block processing does, so that tests
    can hold the processor and the render tool to the engine run directly. At
    the start of each block: the filters' coefficients for the rate, then the
    recovery of a state that overflow left non-finite. Then one DoProcess per
    frame, in double precision, on the frame's samples with every magnitude
    below 1e-8 handed over as 0. A block without a right channel is mono. */
class EngineBlockDriver
{
public:
    EngineBlockDriver (CDSP& engineToDrive, double sampleRateToUse)
        : engine (engineToDrive), sampleRate (sampleRateToUse)
    {
    }

    /** One enabled block, in place. */
    template <typename Sample>
    void processBlock (Sample* left, Sample* right, int frames, const EngineSettings& settings)
    {
        startBlock();
        const bool mono = right == nullptr;
        for (int i = 0; i < frames; ++i)
        {
            double outL = 0.0, outR = 0.0;
            engine.DoProcess (hostSample (left[i]), hostSample (mono ? left[i] : right[i]), &outL, &outR,
                              sampleRate, settings.amount, settings.snap, settings.output, mono);
            left[i] = (Sample) outL;
            if (! mono)
                right[i] = (Sample) outR;
        }
    }

    /** One enabled block of a buffer with one or two channels, in place. */
    template <typename Buffer>
    void processBlock (Buffer& buffer, const EngineSettings& settings)
    {
        processBlock (buffer.getWritePointer (0), buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr,
                      buffer.getNumSamples(), settings);
    }

    /** A block with Enable off: the samples are left alone, the engine's state waits. */
    void skipBlock() { startBlock(); }

private:
    void startBlock()
    {
        engine.updateCoefficients (sampleRate);
        engine.recoverFromNonFiniteState();
    }

    static double hostSample (double sample) { return std::abs (sample) < 1e-8 ? 0.0 : sample; }

    CDSP& engine;
    double sampleRate;
};
} // namespace karvel::testing
