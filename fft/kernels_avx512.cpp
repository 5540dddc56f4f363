// The AVX-512 kernels: eight doubles per register; ranges that are not a multiple of eight
// (nodes of 16 words, short leaves' blocks of four, counts of four) run on the AVX2 lane type,
// compiled here with the rest. Everything from butterflies.h on is compiled for AVX-512 F and
// DQ; it runs only after the processor has been asked.
#include <immintrin.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fft/kernels.h"

#pragma GCC push_options
#pragma GCC target("avx2,fma,avx512f,avx512dq")
// GCC 12's permute and round intrinsics start from an undefined register and warn about it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "fft/kernels_avx2_lanes.h"
#include "fft/butterflies.h"
#include "fft/node_kernels.h"

namespace digits::fft {
namespace {

struct Avx512 {
    using reg = __m512d;
    using Narrow = Avx2;
    static constexpr std::size_t width = 8;
    static reg load(const double* p) { return _mm512_loadu_pd(p); }
    static void store(double* p, reg v) { _mm512_storeu_pd(p, v); }
    static reg set1(double v) { return _mm512_set1_pd(v); }
    static reg add(reg a, reg b) { return _mm512_add_pd(a, b); }
    static reg sub(reg a, reg b) { return _mm512_sub_pd(a, b); }
    static reg mul(reg a, reg b) { return _mm512_mul_pd(a, b); }
    static reg fma(reg a, reg b, reg c) { return _mm512_fmadd_pd(a, b, c); }
    static reg fms(reg a, reg b, reg c) { return _mm512_fmsub_pd(a, b, c); }
    static reg fnma(reg a, reg b, reg c) { return _mm512_fnmadd_pd(a, b, c); }
    static reg round(reg a) {
        return _mm512_roundscale_pd(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    }
    static reg and_negative(reg r, reg v) {
        return _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(r, _mm512_setzero_pd(), _CMP_LT_OQ), v);
    }
    static reg reverse(reg a) {
        return _mm512_permutexvar_pd(_mm512_set_epi64(0, 1, 2, 3, 4, 5, 6, 7), a);
    }
    // The lower half, in the narrower type's register.
    static Avx2::reg lower(reg a) { return _mm512_castpd512_pd256(a); }
    // Two halves of four: a and b broadcast, or four words from lo and four from hi.
    static reg set_halves(double a, double b) {
        return _mm512_insertf64x4(_mm512_set1_pd(a), _mm256_set1_pd(b), 1);
    }
    // t[A] in the lower half and t[B] in the upper one (A, B < 4; t[0 .. 4) readable).
    template <int A, int B>
    static reg pick_halves(const double* t) {
        return _mm512_permutexvar_pd(_mm512_set_epi64(B, B, B, B, A, A, A, A),
                                     _mm512_castpd256_pd512(_mm256_loadu_pd(t)));
    }
    static reg load_halves(const double* lo, const double* hi) {
        return _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_loadu_pd(lo)),
                                  _mm256_loadu_pd(hi), 1);
    }
    static void store_halves(double* lo, double* hi, reg v) {
        _mm256_storeu_pd(lo, _mm512_castpd512_pd256(v));
        _mm256_storeu_pd(hi, _mm512_extractf64x4_pd(v, 1));
    }
    // p[0], p[2], ..., p[14] and p[1], p[3], ..., p[15]: the children of eight nodes.
    static reg load_even(const double* p) {
        return _mm512_permutex2var_pd(load(p), _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0),
                                      load(p + 8));
    }
    static reg load_odd(const double* p) {
        return _mm512_permutex2var_pd(load(p), _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1),
                                      load(p + 8));
    }
    // Eight blocks of four as a 4 x 8 matrix, transposed: register k holds word k of each
    // block. Two steps of two-register permutes: words k and k + 1 of four blocks
    // (interleave), then the halves of two such registers (join). Each step undoes itself
    // with the same index vectors, so the way back runs them in the other order.
    static void interleave(reg r0, reg r1, reg& u0, reg& u1) {
        u0 = _mm512_permutex2var_pd(r0, _mm512_set_epi64(13, 9, 5, 1, 12, 8, 4, 0), r1);
        u1 = _mm512_permutex2var_pd(r0, _mm512_set_epi64(15, 11, 7, 3, 14, 10, 6, 2), r1);
    }
    static void join(reg u0, reg u2, reg& a, reg& b) {
        a = _mm512_permutex2var_pd(u0, _mm512_set_epi64(11, 10, 9, 8, 3, 2, 1, 0), u2);
        b = _mm512_permutex2var_pd(u0, _mm512_set_epi64(15, 14, 13, 12, 7, 6, 5, 4), u2);
    }
    static void load_transposed(const double* p, reg& a, reg& b, reg& c, reg& d) {
        reg u0, u1, u2, u3;
        interleave(load(p), load(p + 8), u0, u1);
        interleave(load(p + 16), load(p + 24), u2, u3);
        join(u0, u2, a, b);
        join(u1, u3, c, d);
    }
    static void store_transposed(double* p, reg a, reg b, reg c, reg d) {
        reg u0, u1, u2, u3, r0, r1;
        join(a, b, u0, u2);
        join(c, d, u1, u3);
        interleave(u0, u1, r0, r1);
        store(p, r0);
        store(p + 8, r1);
        interleave(u2, u3, r0, r1);
        store(p + 16, r0);
        store(p + 24, r1);
    }
};

constexpr Kernels kAvx512 = {forward_transform<Avx512>,   multiply_inverse<Avx512>,
                             product<Avx512>,
                             forward_at<Avx512>,          multiply_inverse_at<Avx512>,
                             fold_tail<Avx512>,           unfold_tail<Avx512>,
                             residues<Avx512>,            garner<Avx512>,
                             forward_node_kernel<Avx512>,  forward_columns_kernel<Avx512>,
                             inverse_node_kernel<Avx512>,  inverse_columns_kernel<Avx512>};

}  // namespace
}  // namespace digits::fft

#pragma GCC diagnostic pop
#pragma GCC pop_options

// The coefficients from Garner's digits by 52-bit multiplies, eight coefficients a register: each
// digit v_i < 2^50 times each 52-bit limb of Q_i, the low and high halves of the product added
// into the columns of c in radix 2^52, then one carry pass and the regrouping into 64-bit limbs.
#pragma GCC push_options
#pragma GCC target("avx2,fma,avx512f,avx512dq,avx512ifma")
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // as above

namespace digits::fft {
namespace {

template <int R>
void coefficient_limbs_r(std::uint64_t* out, std::size_t stride, const double* digits,
                         std::size_t count, const std::uint64_t* q52, std::uint64_t pos,
                         unsigned bits) {
    constexpr int K = (50 * R + 51) / 52;  // c < 2^(50 R): its 52-bit limbs
    constexpr int L = coefficient_rows(R) - 1;  // and its 64-bit ones
    static_assert(K <= kQ52Limbs + 1);
    const __m512i mask = _mm512_set1_epi64((std::int64_t(1) << 52) - 1);
    // v + 2^52 as a double holds v in its low 52 bits, which is all the multiplies read.
    const __m512d two52 = _mm512_set1_pd(4503599627370496.0);
    // The bit positions of the eight coefficients, modulo 64 (a shift by 64 - 0 gives 0).
    __m512i at = _mm512_add_epi64(_mm512_set1_epi64(std::int64_t(pos)),
                                  _mm512_mullo_epi64(_mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0),
                                                     _mm512_set1_epi64(bits)));
    const __m512i step = _mm512_set1_epi64(std::int64_t(8) * bits);
    const __m512i m63 = _mm512_set1_epi64(63), m64 = _mm512_set1_epi64(64);
    for (std::size_t t = 0; t < count; t += 8, at = _mm512_add_epi64(at, step)) {
        const __m512i up = _mm512_and_si512(at, m63), down = _mm512_sub_epi64(m64, up);
        const __mmask8 lanes = count - t >= 8 ? 0xFF : 0x0F;  // count is a multiple of 4
        __m512i v[R];
#pragma GCC unroll 16
        for (int i = 0; i < R; ++i)
            v[i] = _mm512_castpd_si512(
                _mm512_add_pd(_mm512_maskz_loadu_pd(lanes, digits + i * stride + t), two52));
        // Each column takes at most 2 R - 1 terms below 2^52: no overflow.
        __m512i col[K + 1];
        col[0] = _mm512_and_si512(v[0], mask);
#pragma GCC unroll 16
        for (int k = 1; k <= K; ++k) col[k] = _mm512_setzero_si512();
#pragma GCC unroll 16
        for (int i = 1; i < R; ++i) {
            const int limbs = (50 * i + 51) / 52;
#pragma GCC unroll 16
            for (int l = 0; l < limbs; ++l) {
                const __m512i q = _mm512_set1_epi64(std::int64_t(q52[i * kQ52Limbs + l]));
                col[l] = _mm512_madd52lo_epu64(col[l], v[i], q);
                col[l + 1] = _mm512_madd52hi_epu64(col[l + 1], v[i], q);
            }
        }
#pragma GCC unroll 16
        for (int k = 0; k < K; ++k) {
            col[k + 1] = _mm512_add_epi64(col[k + 1], _mm512_srli_epi64(col[k], 52));
            col[k] = _mm512_and_si512(col[k], mask);
        }
        // Limb m: bits [64 m, 64 m + 64), from the 52-bit limbs that overlap them; then each
        // shifted up by its lane's position, the bits shifted out carried into the next limb.
        __m512i prev = _mm512_setzero_si512();
#pragma GCC unroll 16
        for (int m = 0; m <= L; ++m) {
            __m512i limb = _mm512_setzero_si512();
            if (m < L) {
                const int k = 64 * m / 52, s = 64 * m - 52 * k;
                if (k < K) limb = _mm512_srli_epi64(col[k], s);
                if (k + 1 < K)
                    limb = _mm512_or_si512(limb, _mm512_slli_epi64(col[k + 1], 52 - s));
                if (k + 2 < K && 104 - s < 64)
                    limb = _mm512_or_si512(limb, _mm512_slli_epi64(col[k + 2], 104 - s));
            }
            const __m512i shifted =
                _mm512_or_si512(_mm512_sllv_epi64(limb, up), _mm512_srlv_epi64(prev, down));
            _mm512_mask_storeu_epi64(out + m * stride + t, lanes, shifted);
            prev = limb;
        }
    }
}

void coefficient_limbs(std::uint64_t* out, std::size_t stride, const double* digits,
                       std::size_t count, int r, const std::uint64_t* q52, std::uint64_t pos,
                       unsigned bits) {
    static_assert(kMaxPrimes == 9);
    switch (r) {
        case 1: return coefficient_limbs_r<1>(out, stride, digits, count, q52, pos, bits);
        case 2: return coefficient_limbs_r<2>(out, stride, digits, count, q52, pos, bits);
        case 3: return coefficient_limbs_r<3>(out, stride, digits, count, q52, pos, bits);
        case 4: return coefficient_limbs_r<4>(out, stride, digits, count, q52, pos, bits);
        case 5: return coefficient_limbs_r<5>(out, stride, digits, count, q52, pos, bits);
        case 6: return coefficient_limbs_r<6>(out, stride, digits, count, q52, pos, bits);
        case 7: return coefficient_limbs_r<7>(out, stride, digits, count, q52, pos, bits);
        case 8: return coefficient_limbs_r<8>(out, stride, digits, count, q52, pos, bits);
        default: return coefficient_limbs_r<9>(out, stride, digits, count, q52, pos, bits);
    }
}

}  // namespace
}  // namespace digits::fft

#pragma GCC diagnostic pop
#pragma GCC pop_options

namespace digits::fft {

const Kernels* avx512_kernels() {
    static constexpr Kernels with_ifma = [] {
        Kernels k = kAvx512;
        k.coefficient_limbs = coefficient_limbs;
        return k;
    }();
    if (!(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
          __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")))
        return nullptr;
    return __builtin_cpu_supports("avx512ifma") ? &with_ifma : &kAvx512;
}

}  // namespace digits::fft
