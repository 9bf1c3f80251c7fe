// The engine's fixed tables: the tank's delay times and the LFO seeds.
// Computed the same way by the engine and by its per-sample reference.
#pragma once

#include "dsp/Topology.h"

namespace vq
{
// The feedback loop's fixed diffusers, four per channel.
inline constexpr float kFbDiffMs[8] = { 47.0f, 79.0f, 131.0f, 211.0f, 53.0f, 89.0f, 113.0f, 199.0f };

// A geometric series of 24 delays from 27 ms summing to 945 ms, two of every
// three dealt to the 16 trunk stages and the rest to the 8 branch stages, and
// the right branch's times at full spread.
struct DelayTables
{
    float trunkMs[topology::kTrunkStages];
    float branchMs[topology::kBranchStages];
    float spreadMs[topology::kBranchStages];
};
DelayTables delayTables() noexcept;

// Start phases (0..1) and rate factors (0.6..1.4) of the 32 LFOs: the same
// pattern after every preparation.
struct LfoSeeds
{
    float phase[topology::kStages];
    float rate[topology::kStages];
};
LfoSeeds lfoSeeds() noexcept;

// The lengths in samples that the lines need at a rate (before rounding up
// to a power of two): headroom for a size scale up to 1.1, a swing up to
// 2 * kMaxModMs and the interpolation points. The tank's by lane; the right
// branch reads between branchMs (no spread) and spreadMs (full spread) and
// is sized for the longer of the two.
struct LineSizes
{
    int preDelay;
    int loop;
    int fbDiffuser[8];
    int tank[topology::kStages];
};
LineSizes lineSizes(const DelayTables& tables, float sampleRate) noexcept;

// The coefficient of a one-pole glide with a time constant in seconds.
float glideCoeff(float seconds, float sampleRate) noexcept;
// The coefficient of the allpass stages' 200 Hz one-pole lowpass.
float lowpassCoeff(float sampleRate) noexcept;
} // namespace vq
