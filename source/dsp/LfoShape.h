// The LFOs' shape at a phase in [0, 1): the factor a stage's modulation
// swing is scaled by, for a float or any vector of floats, with the
// magnitude (|x|) of that type. Every renderer uses this one, so the
// products and sums happen in one order everywhere. Internal linkage: each
// file built for its own instruction set keeps its own copy.
#pragma once

namespace vq
{
namespace
{
template <typename T, typename Magnitude>
inline T lfoShape(T phase, Magnitude magnitude) noexcept
{
    const T u = 1.0f - 2.0f * phase;
    const T y = 4.0f * u * (1.0f - magnitude(u));
    return 1.0f + y + 0.225f * (y * magnitude(y) - y);
}
} // namespace
} // namespace vq
