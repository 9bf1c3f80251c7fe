// The wavefront for CPUs with AVX2: eight lanes. This file alone is built
// with AVX2 enabled (and FMA explicitly off: a fused multiply-add rounds
// differently); the engine picks it at run time only where the CPU has it.
#include "dsp/simd/Kernels.h"

#if defined(VQ_HAVE_AVX2_KERNEL)
#include "dsp/simd/WaveKernel.inl"
#endif

namespace vq
{
const Kernels* kernelsAvx2() noexcept
{
#if defined(VQ_HAVE_AVX2_KERNEL)
    return &WaveKernel<8>::kernels;
#else
    return nullptr;
#endif
}
} // namespace vq
