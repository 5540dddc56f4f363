// The AVX2 kernels: four doubles per register. Everything from butterflies.h on is compiled for
// AVX2 and FMA; it runs only after the processor has been asked.
#include <immintrin.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fft/kernels.h"

#pragma GCC push_options
#pragma GCC target("avx2,fma")

#include "fft/kernels_avx2_lanes.h"
#include "fft/butterflies.h"
#include "fft/node_kernels.h"

namespace digits::fft {
namespace {

constexpr Kernels kAvx2 = {forward_transform<Avx2>,   multiply_inverse<Avx2>,
                           product<Avx2>,
                           forward_at<Avx2>,          multiply_inverse_at<Avx2>,
                           fold_tail<Avx2>,           unfold_tail<Avx2>,
                           residues<Avx2>,            garner<Avx2>,
                           forward_node_kernel<Avx2>,  forward_columns_kernel<Avx2>,
                           inverse_node_kernel<Avx2>,  inverse_columns_kernel<Avx2>};

}  // namespace
}  // namespace digits::fft

#pragma GCC pop_options

namespace digits::fft {

const Kernels* avx2_kernels() {
    // This stands after pop_options, so the check itself is not built for AVX2 and can run on a
    // processor without it.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? &kAvx2 : nullptr;
}

}  // namespace digits::fft
