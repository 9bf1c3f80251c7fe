// Four float lanes of the baseline vector unit, for the engine's own vector
// code (the tank's kernels have theirs for every width).
#pragma once

namespace vq
{
typedef float Quad __attribute__((vector_size(4 * sizeof(float))));
typedef int QuadMask __attribute__((vector_size(4 * sizeof(int))));
} // namespace vq
