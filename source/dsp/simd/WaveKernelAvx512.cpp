// The wavefront for CPUs with AVX-512: sixteen lanes. This file alone is
// built with AVX-512F enabled; the engine picks it at run time only where the
// CPU has it. Contraction is off for the whole build, so no fused
// multiply-add is ever emitted.
#include "dsp/simd/Kernels.h"

#if defined(VQ_HAVE_AVX512_KERNEL)
#include "dsp/simd/WaveKernel.inl"
#endif

namespace vq
{
const Kernels* kernelsAvx512() noexcept
{
#if defined(VQ_HAVE_AVX512_KERNEL)
    return &WaveKernel<16>::kernels;
#else
    return nullptr;
#endif
}
} // namespace vq
