// The tank's 32 modulated allpass stages (see Topology.h), stored side by
// side so that they can be rendered as vector lanes.
#pragma once

#include "dsp/Tables.h"
#include "dsp/Topology.h"

#include <vector>

namespace vq
{
// What a wavefront run reads ahead for the next one. A run's last blocks of
// reads reach past its end (the pipeline drains there, so those lanes would
// idle): they read on for the times the next run starts with, assuming its
// controls hold the values they end on. The next run takes those reads
// instead of making them when that assumption holds bit for bit; the reads
// themselves only look a whole vector width back, at values the run has
// already written, so they are the very values it would read.
struct WaveAhead
{
    bool valid = false;
    int lanes = 0;      // the kernel's width
    int writeIndex = 0; // lane 0's write position at the next run's start
    float inc = 0.0f;   // the LFO phase step assumed
    float scale = 0.0f; // the size scale, spread and modulation swing assumed
    float spread = 0.0f;
    float modAmp = 0.0f;
    // Row i, lane j: the read of lane j at step i of its group's first block
    // of the next run.
    float rows[topology::kMaxLanes * topology::kStages];
    // Each lane's LFO phase at the end of that block.
    float phase[topology::kStages];
};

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
    // Reads made ahead by the last wavefront run; anything that writes the
    // lines or moves them by other means drops them.
    WaveAhead ahead;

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
