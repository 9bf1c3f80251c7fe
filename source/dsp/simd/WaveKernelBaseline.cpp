// The wavefront for any x86-64 (SSE2), arm64 (NEON) or other target: four lanes.
#include "dsp/simd/WaveKernel.inl"

namespace vq
{
const Kernels* kernelsBaseline() noexcept { return &WaveKernel<4>::kernels; }
} // namespace vq
