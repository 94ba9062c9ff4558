#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace karvel::testing
{
/** Block lengths that a stream is cut into, cycled from the first again. Hosts
    split their cycles at loop points, automation events and transport changes,
    so one stream's consecutive blocks differ in length; the settings cached
    from block to block must not care. */
struct BlockPattern
{
    const char* name;
    std::vector<int> lengths;
};

/** The longest block in any pattern: what a host would prepare for. */
constexpr int largestBlock = 1024;

inline const std::vector<BlockPattern>& blockPatterns()
{
    static const std::vector<BlockPattern> patterns {
        { "Steady512", { 512 } },
        // Cut at loop points and automation events, as a host does.
        { "HostSplits", { 100, 512, 37, 512, 64, 1024, 16, 300 } },
        // Every run longer than the last one its buffer held.
        { "ShorterThenLonger", { 5, 40, 3, 333, 9, largestBlock } },
        { "SingleFrames", { 1 } },
        { "LargestAndSingles", { largestBlock, 1, 1, largestBlock - 1, 2 } },
    };
    return patterns;
}

/** Calls block (start, length) for consecutive blocks over frames, cut by the
    pattern and also at every frame in cuts (a host starts a new block where,
    say, the sample rate changes). */
template <typename Block>
void forEachBlock (const BlockPattern& pattern, size_t frames, Block&& block, std::vector<size_t> cuts = {})
{
    std::sort (cuts.begin(), cuts.end());
    size_t next = 0, cut = 0;
    for (size_t start = 0; start < frames; ++next)
    {
        auto end = std::min (frames, start + (size_t) pattern.lengths[next % pattern.lengths.size()]);
        while (cut < cuts.size() && cuts[cut] <= start)
            ++cut;
        if (cut < cuts.size())
            end = std::min (end, cuts[cut]);
        block (start, (int) (end - start));
        start = end;
    }
}
} // namespace karvel::testing
