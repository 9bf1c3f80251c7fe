// What each stage of a run costs, for the engine's profile: in a build that
// defines VQ_STAGE_CLOCK (the stage bench's copy of the engine, x86-64 only),
// processRun reads the time stamp counter around each of its stages and adds
// the difference to that stage's total, and the tank's kernel does the same
// around each of its passes. In every other build a stage is just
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
// The wavefront's own passes, inside the tank stage (what the tank costs
// beyond them is the run's preparation).
inline constexpr std::array<const char*, 4> kTankParts { "LFO phases", "reads", "filters", "writes" };
// The totals since the last clear, in counter ticks. One engine thread at a
// time: the bench renders on one.
inline std::array<std::uint64_t, kStages.size()> ticks {};
inline std::array<std::uint64_t, kTankParts.size()> tankTicks {};
} // namespace vq::stageclock

// Adds the ticks its statements take to counter.
#define VQ_CLOCKED(counter, ...)                                                                                       \
    do                                                                                                                 \
    {                                                                                                                  \
        const std::uint64_t clockStart = __rdtsc();                                                                    \
        __VA_ARGS__;                                                                                                   \
        (counter) += __rdtsc() - clockStart;                                                                           \
    } while (false)
#define VQ_STAGE(index, ...) VQ_CLOCKED(vq::stageclock::ticks[index], __VA_ARGS__)
#define VQ_TANK_PART(index, ...) VQ_CLOCKED(vq::stageclock::tankTicks[index], __VA_ARGS__)
#else
#define VQ_STAGE(index, ...) __VA_ARGS__
#define VQ_TANK_PART(index, ...) __VA_ARGS__
#endif
