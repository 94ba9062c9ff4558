#pragma once

#include "engine/CDSP.h"

#include <algorithm>
#include <cmath>
#include <vector>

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
    recovery of a state that overflow left non-finite. Then the engine's block
    path over the block's frames, in double precision, with every magnitude
    below 1e-8 handed over as 0 and the same settings for every frame. A block
    without a right channel is mono. */
class EngineBlockDriver
{
public:
    EngineBlockDriver (CDSP& engineToDrive, double sampleRateToUse)
        : engine (engineToDrive), sampleRate (sampleRateToUse)
    {}

    /** One enabled block, in place. */
    template <typename Sample>
    void processBlock (Sample* left, Sample* right, int frames, const EngineSettings& settings)
    {
        startBlock();
        const bool mono = right == nullptr;
        const auto count = (size_t) std::max (frames, 0);
        std::vector<double> inL (count), inR (count), outL (count), outR (count);
        for (size_t i = 0; i < count; ++i)
        {
            inL[i] = hostSample (left[i]);
            inR[i] = hostSample (mono ? left[i] : right[i]);
        }
        const std::vector<double> amounts (count, settings.amount), snaps (count, settings.snap),
            outputs (count, settings.output);
        engine.processBlock (inL.data(), inR.data(), outL.data(), outR.data(), frames, sampleRate, amounts.data(),
                             snaps.data(), outputs.data(), mono);
        for (size_t i = 0; i < count; ++i)
        {
            left[i] = (Sample) outL[i];
            if (! mono)
                right[i] = (Sample) outR[i];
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
