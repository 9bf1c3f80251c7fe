// The engine's fixed tables: the tank's delay times and the LFO seeds.
// Computed the same way by the engine and by its per-sample reference.
#pragma once

namespace vq
{
// The feedback loop's fixed diffusers, four per channel.
inline constexpr float kFbDiffMs[8] = { 47.0f, 79.0f, 131.0f, 211.0f, 53.0f, 89.0f, 113.0f, 199.0f };

// A geometric series of 24 delays from 27 ms summing to 945 ms, two of every
// three dealt to the 16 trunk stages and the rest to the 8 branch stages, and
// the right branch's times at full spread.
struct DelayTables
{
    float trunkMs[16];
    float branchMs[8];
    float spreadMs[8];
};
DelayTables delayTables() noexcept;

// Start phases (0..1) and rate factors (0.6..1.4) of the 32 LFOs: the same
// pattern after every preparation.
struct LfoSeeds
{
    float phase[32];
    float rate[32];
};
LfoSeeds lfoSeeds() noexcept;

// The coefficient of a one-pole glide with a time constant in seconds.
float glideCoeff(float seconds, float sampleRate) noexcept;
// The coefficient of the allpass stages' 200 Hz one-pole lowpass.
float lowpassCoeff(float sampleRate) noexcept;
} // namespace vq
