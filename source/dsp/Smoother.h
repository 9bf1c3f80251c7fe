// A one-pole glide, shared by the engine and its per-sample reference.
#pragma once

namespace vq
{
struct Smoother // current = (current - target) * coeff + target
{
    float current = 0.0f;
    float target = 0.0f;
    float coeff = 0.0f;
};

inline void step(Smoother& s) noexcept { s.current = (s.current - s.target) * s.coeff + s.target; }
} // namespace vq
