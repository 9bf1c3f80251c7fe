// The wavefront for any x86-64 (SSE2) or other target: four lanes.
#include "dsp/TankLanes.h"

#define VQ_LANES 4
#include "dsp/WaveKernel.inl"

namespace vq
{
WaveKernel waveKernelBaseline() noexcept
{
    return &render;
}
} // namespace vq
