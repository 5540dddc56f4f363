// The AVX2 lane type (four doubles a register) of the kernels in butterflies.h, for the AVX2
// kernels and the AVX-512 ones (which hand it the ranges narrower than their registers).
// Included where AVX2 and FMA code is being compiled (inside a target pragma), after
// immintrin.h.
#pragma once

#include <immintrin.h>

#include <cstddef>

namespace digits::fft {
namespace {

struct Avx2 {
    using reg = __m256d;
    static constexpr std::size_t width = 4;
    static reg load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, reg v) { _mm256_storeu_pd(p, v); }
    static reg set1(double v) { return _mm256_set1_pd(v); }
    static reg add(reg a, reg b) { return _mm256_add_pd(a, b); }
    static reg sub(reg a, reg b) { return _mm256_sub_pd(a, b); }
    static reg mul(reg a, reg b) { return _mm256_mul_pd(a, b); }
    static reg fma(reg a, reg b, reg c) { return _mm256_fmadd_pd(a, b, c); }
    static reg fms(reg a, reg b, reg c) { return _mm256_fmsub_pd(a, b, c); }
    static reg fnma(reg a, reg b, reg c) { return _mm256_fnmadd_pd(a, b, c); }
    static reg round(reg a) {
        return _mm256_round_pd(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    }
    static reg and_negative(reg r, reg v) {
        return _mm256_and_pd(_mm256_cmp_pd(r, _mm256_setzero_pd(), _CMP_LT_OQ), v);
    }
    static reg reverse(reg a) { return _mm256_permute4x64_pd(a, 0x1B); }
    // p[0], p[2], p[4], p[6] and p[1], p[3], p[5], p[7]: the children of four nodes.
    static reg load_even(const double* p) {
        return _mm256_permute4x64_pd(_mm256_unpacklo_pd(load(p), load(p + 4)), 0xD8);
    }
    static reg load_odd(const double* p) {
        return _mm256_permute4x64_pd(_mm256_unpackhi_pd(load(p), load(p + 4)), 0xD8);
    }
    // Four blocks of four as a 4 x 4 matrix, transposed: register k holds word k of each block.
    static void load_transposed(const double* p, reg& a, reg& b, reg& c, reg& d) {
        const reg r0 = load(p), r1 = load(p + 4), r2 = load(p + 8), r3 = load(p + 12);
        const reg t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
        const reg t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
        a = _mm256_permute2f128_pd(t0, t2, 0x20);
        b = _mm256_permute2f128_pd(t1, t3, 0x20);
        c = _mm256_permute2f128_pd(t0, t2, 0x31);
        d = _mm256_permute2f128_pd(t1, t3, 0x31);
    }
    static void store_transposed(double* p, reg a, reg b, reg c, reg d) {
        reg r0, r1, r2, r3;
        load_transposed_regs(a, b, c, d, r0, r1, r2, r3);
        store(p, r0);
        store(p + 4, r1);
        store(p + 8, r2);
        store(p + 12, r3);
    }
    static void load_transposed_regs(reg r0, reg r1, reg r2, reg r3, reg& a, reg& b, reg& c,
                                     reg& d) {
        const reg t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
        const reg t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
        a = _mm256_permute2f128_pd(t0, t2, 0x20);
        b = _mm256_permute2f128_pd(t1, t3, 0x20);
        c = _mm256_permute2f128_pd(t0, t2, 0x31);
        d = _mm256_permute2f128_pd(t1, t3, 0x31);
    }
};

}  // namespace
}  // namespace digits::fft
