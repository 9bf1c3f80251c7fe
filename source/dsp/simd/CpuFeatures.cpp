// What the CPU the engine runs on can do. This file is built with the
// baseline instruction set only: the code that decides whether AVX2 or
// AVX-512 may run must not itself contain such instructions.
#include "dsp/simd/Kernels.h"

namespace vq
{
bool cpuHasAvx2() noexcept
{
#if defined(VQ_HAVE_AVX2_KERNEL)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool cpuHasAvx512() noexcept
{
#if defined(VQ_HAVE_AVX512_KERNEL)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
#else
    return false;
#endif
}
} // namespace vq
