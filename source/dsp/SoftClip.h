// The loop's soft clip, shared by the engine and its per-sample reference.
#pragma once

#include <cmath>

namespace vq
{
// Identity below 0.7 in magnitude, then a tanh knee that approaches +-1.
inline float softClip(float x) noexcept
{
    const float ax = std::fabs(x);
    if (ax < 0.7f)
        return x;
    const float y = 0.7f + 0.3f * tanhf((ax - 0.7f) / 0.3f);
    return x < 0.0f ? -y : y;
}
} // namespace vq
