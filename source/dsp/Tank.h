// The tank's 32 modulated allpass stages (see Topology.h), stored side by
// side so that they can be rendered as vector lanes.
#pragma once

#include "dsp/Tables.h"
#include "dsp/Topology.h"

#include <vector>

namespace vq
{
struct TankLanes
{
    static constexpr int kStages = topology::kStages;
    // Every line is followed by copies of its first kGuard samples, so that
    // the four interpolation points around any position are contiguous.
    static constexpr int kGuard = 3;

    std::vector<float> arena; // all lines back to back
    int offset[kStages] {};   // start of each line in the arena
    int mask[kStages] {};     // line length - 1 (lengths are powers of two)
    int writeIndex[kStages] {};
    float lowRead[kStages] {};    // 200 Hz one-pole following the value read
    float lowWritten[kStages] {}; // 200 Hz one-pole following the value written
    // Base time in ms at no spread and at full spread (equal except for the
    // right branch, which the spread pulls shorter).
    float fromMs[kStages] {};
    float toMs[kStages] {};

    // Any thread, on construction: each lane's base times.
    void setTimes(const DelayTables& tables) noexcept;
    // The shortest base time of any lane.
    float shortestMs() const noexcept;
    // Setup thread: lines of at least the given lengths, cleared. Allocates.
    void size(const int (&required)[kStages]);
    // Every line and filter to zero.
    void clear() noexcept;
    // Each line writing from its first slot.
    void rewind() noexcept;
    // Whether every value held (lines, filters) lies below the tail's dead level.
    bool dead() const noexcept;

    float* line(int j) noexcept { return arena.data() + offset[j]; }
    const float* line(int j) const noexcept { return arena.data() + offset[j]; }
    int length(int j) const noexcept { return mask[j] + 1; }

    // Keeps the copies after the end of line j current (after writes near its start).
    void refreshGuard(int j) noexcept
    {
        float* b = line(j);
        for (int i = 0; i < kGuard; ++i)
            b[mask[j] + 1 + i] = b[i];
    }
};
} // namespace vq
