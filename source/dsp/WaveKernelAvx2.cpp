// The wavefront for CPUs with AVX2: eight lanes. This file alone is built
// with AVX2 enabled (and FMA explicitly off: a fused multiply-add rounds
// differently); the engine picks it at run time only where the CPU has it.
#include "dsp/TankLanes.h"

#if defined(VQ_HAVE_AVX2_KERNEL)
#define VQ_LANES 8
#include "dsp/WaveKernel.inl"
#endif

namespace vq
{
const Kernels* kernelsAvx2() noexcept
{
#if defined(VQ_HAVE_AVX2_KERNEL)
    return &kKernels;
#else
    return nullptr;
#endif
}
} // namespace vq
