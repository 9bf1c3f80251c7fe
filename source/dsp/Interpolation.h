// The delay lines' reads between samples, for a float or any vector of
// floats. p2, p1, p0 and pm1 are the four points around the read position,
// oldest first; the value moves from p0 (fraction 0) toward p1 (fraction 1).
// Every renderer uses these, so the products and sums happen in one order
// everywhere. Internal linkage: each file built for its own instruction set
// keeps its own copies.
#pragma once

namespace vq
{
namespace
{
template <typename T>
inline T catmullRom(T p2, T p1, T p0, T pm1, T f) noexcept
{
    return ((((p2 - pm1) * 0.5f + (p0 - p1) * 1.5f) * f + (pm1 - 2.5f * p0 + 2.0f * p1 - 0.5f * p2)) * f
            + (p1 - pm1) * 0.5f)
        * f
        + p0;
}

template <typename T>
inline T linearBetween(T p1, T p0, T f) noexcept
{
    return p0 + (p1 - p0) * f;
}

// The tanks' and diffusers' read: 55 % linear, 45 % Catmull-Rom.
template <typename T>
inline T blendedRead(T p2, T p1, T p0, T pm1, T f) noexcept
{
    return 0.55f * linearBetween(p1, p0, f) + 0.45f * catmullRom(p2, p1, p0, pm1, f);
}
} // namespace
} // namespace vq
