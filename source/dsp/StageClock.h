// What each stage of a run costs, for the engine's profile: in a build that
// defines VQ_STAGE_CLOCK (the stage bench's copy of the engine, x86-64 only),
// processRun reads the time stamp counter around each of its stages and adds
// the difference to that stage's total. In every other build a stage is just
// its call, and the engine is compiled exactly as without this header.
#pragma once

#ifdef VQ_STAGE_CLOCK
#include <array>
#include <cstdint>
#include <x86intrin.h>

namespace vq::stageclock
{
inline constexpr std::array<const char*, 11> kStages {
    "glide controls",   "derive controls", "prefetch tank", "tank reach",
    "input, pre-delay", "read loop",       "equalise loop", "tank",
    "blend, saturate",  "write loop",      "mix output"
};
// The totals since the last clear, in counter ticks. One engine thread at a
// time: the bench renders on one.
inline std::array<std::uint64_t, kStages.size()> ticks {};
} // namespace vq::stageclock

#define VQ_STAGE(index, ...)                                                                                           \
    do                                                                                                                 \
    {                                                                                                                  \
        const std::uint64_t stageStart = __rdtsc();                                                                    \
        __VA_ARGS__;                                                                                                   \
        vq::stageclock::ticks[index] += __rdtsc() - stageStart;                                                        \
    } while (false)
#else
#define VQ_STAGE(index, ...) __VA_ARGS__
#endif
