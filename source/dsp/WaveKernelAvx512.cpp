// The wavefront for CPUs with AVX-512: sixteen lanes. This file alone is
// built with AVX-512F enabled; the engine picks it at run time only where the
// CPU has it. Floating-point contraction is off for the whole build, so no
// fused multiply-add is ever emitted.
#include "dsp/TankLanes.h"

#if defined(VQ_HAVE_AVX512_KERNEL)
#define VQ_LANES 16
#include "dsp/WaveKernel.inl"
#endif

namespace vq
{
const Kernels* kernelsAvx512() noexcept
{
#if defined(VQ_HAVE_AVX512_KERNEL)
    return &kKernels;
#else
    return nullptr;
#endif
}
} // namespace vq
