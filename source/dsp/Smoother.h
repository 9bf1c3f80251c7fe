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

// A step is a monotone function of the current value (a subtraction, a
// product by a coefficient in [0, 1] and a sum, each rounded monotonically),
// so the steps toward one target make a monotone track (or, from a NaN on,
// NaN): the values between two of its samples lie between theirs, which the
// tank's reads and reach rely on.
inline void step(Smoother& s) noexcept { s.current = (s.current - s.target) * s.coeff + s.target; }
} // namespace vq
