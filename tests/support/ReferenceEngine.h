#pragma once

#include <cstdint>

namespace karvel::test
{
/** The engine's per-frame arithmetic written out the straightforward way:
    every coefficient, gain, logarithm and exponential computed afresh each
    frame with the scalar library functions. Tests and benchmarks hold the
    shipped CDSP against it; nothing ships it. */
class ReferenceEngine
{
public:
    ReferenceEngine() = default;
    ~ReferenceEngine();

    ReferenceEngine (const ReferenceEngine&) = delete;
    ReferenceEngine& operator= (const ReferenceEngine&) = delete;

    void reset();
    void prepareLevelWindows (double sampleRate);
    void updateCoefficients (double sampleRate);
    void DoProcess (double inL, double inR, double* outL, double* outR, double sampleRate,
                    double amount, double snap, double output, bool mono);
    void comp (int band, double inL, double inR, double sampleRate, double attackMs,
               double* outL, double* outR, double releaseMs, double thresholdDb,
               double ratio, double kneeDb, double link);

    double envL[4] {};
    double envR[4] {};
    double w0[4] {};
    double alpha[4] {};
    double a0[4] {}, a1[4] {}, a2[4] {};
    double b0[4] {}, b1[4] {}, b2[4] {};
    double x1[4][2] {}, x2[4][2] {};
    double y1[4][2] {}, y2[4][2] {};
    int32_t rmsPos[4] {};
    double* rmsBuf[4] {};
    double rmsRate[4] {};
    double rmsOut[4] {};
    double rmsSum[4] {};

private:
    static int32_t levelWindowLength (double sampleRate);
    static double gainComputer (double levelDb, double thresholdDb, double ratio, double kneeDb);
    static double timeCoefficient (double timeMs, double sampleRate);
    double releaseFromPeakOverRms (int band, double sampleL, double sampleR, double sampleRate);
    void releaseLevelWindows();
    void resizeLevelWindow (int band, double sampleRate);
    double filterStep (int filter, int channel, double x);
};
} // namespace karvel::test
