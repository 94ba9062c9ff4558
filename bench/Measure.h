#pragma once

#include <algorithm>
#include <ctime>
#include <utility>
#include <vector>

namespace karvel::bench
{
/** CPU time of the calling thread: what processing costs, whatever else runs. */
inline double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1e-9 * (double) now.tv_nsec;
}

inline double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}
/** One channel pair of interleaved stereo material, for a plug-in to work on in place. */
struct StereoChannels
{
    std::vector<float> left, right;

    StereoChannels (const std::vector<float>& interleaved, int frames) : left ((size_t) frames), right ((size_t) frames)
    {
        for (size_t i = 0; i < (size_t) frames; ++i)
        {
            left[i] = interleaved[i * 2];
            right[i] = interleaved[i * 2 + 1];
        }
    }
};

/** CPU seconds of two workloads over the same frames, taken in turns a slice
    at a time, the first of each pair alternating: on a shared machine the
    speed drifts over seconds, and measured whole runs apart two figures catch
    different spells of it. Each workload is called as work (start, count). */
template <typename First, typename Second>
std::pair<double, double> cpuInTurns (int frames, int slice, First&& first, Second&& second)
{
    double firstCpu = 0.0, secondCpu = 0.0;
    const auto timed = [slice] (auto& work, int start, double& cpu) {
        const auto begin = threadCpuSeconds();
        work (start, slice);
        cpu += threadCpuSeconds() - begin;
    };
    for (int start = 0; start + slice <= frames; start += slice)
        if ((start / slice) % 2 == 0)
        {
            timed (first, start, firstCpu);
            timed (second, start, secondCpu);
        }
        else
        {
            timed (second, start, secondCpu);
            timed (first, start, firstCpu);
        }
    return { firstCpu, secondCpu };
}
} // namespace karvel::bench
