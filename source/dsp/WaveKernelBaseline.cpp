// The wavefront for any x86-64 (SSE2) or other target: four lanes.
#include "dsp/TankLanes.h"

#define VQ_LANES 4
#include "dsp/WaveKernel.inl"

namespace vq
{
const Kernels* kernelsBaseline() noexcept { return &kKernels; }
} // namespace vq
