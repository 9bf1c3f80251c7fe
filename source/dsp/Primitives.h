// The building blocks that the engine and its per-sample reference share.
#pragma once

#include <vector>

namespace vq
{
struct DelayLine
{
    std::vector<float> buffer; // length is a power of two
    int mask = 0;              // length - 1
    int writeIndex = 0;        // next slot to write, 0..mask
};

struct AllpassStage : DelayLine
{
    float lowRead = 0.0f;    // 200 Hz one-pole following the value read
    float lowWritten = 0.0f; // 200 Hz one-pole following the value written
};

struct Biquad // transposed direct form II, a0 normalised to 1
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1 = 0.0f, z2 = 0.0f;
};

struct Smoother // one-pole glide: current = (current - target) * coeff + target
{
    float current = 0.0f;
    float target = 0.0f;
    float coeff = 0.0f;
};
} // namespace vq
