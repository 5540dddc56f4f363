// The kernel set a product runs on: the portable one, or the widest vector one the processor
// has (AVX-512, or AVX2 with FMA). All compute the same values (see butterflies.h).
//
// Lengths n are powers of two, at least 16 for the transforms and multiples of 4 elsewhere; the
// arrays hold n doubles (chunk rows: `stride` apart). T is the twiddle table of context.h, with
// at least n / 2 entries; the inverse derives its twiddles from it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace digits::fft {

struct Kernels {
    // x[nonzero .. n) need not be set: they are taken as zero.
    void (*forward)(double* x, std::size_t n, std::size_t nonzero, const double* T, double p);
    // x = c times the inverse transform (times n) of the pointwise product x[i] y[i], in
    // [0, p); y may be x; |c| <= p / 2.
    void (*multiply_inverse)(double* x, const double* y, std::size_t n, const double* T,
                             double p, double c);
    // x = the inverse transform (times m) of the pointwise product of x (transformed) and the
    // transform of y[0 .. nonzero) (the rest taken as zero; nonzero a multiple of 4), at node j
    // of length m >= 16, in one depth-first walk; y = x for a square (x then untransformed).
    // y is clobbered. Scaled by *c into [0, p) when c is not null (the whole transform, j = 0),
    // else within 1.4p.
    void (*product)(double* x, double* y, std::size_t m, std::size_t j, std::size_t nonzero,
                    const double* T, double p, const double* c);
    // Lengths (2^e + 1) m (see butterflies.h): nodes of length m >= 16 and index j, the fold
    // of the residues into nodes 0 and 2^e and the recombination of their inverses.
    void (*forward_at)(double* x, std::size_t m, std::size_t j, std::size_t nonzero,
                       const double* T, double p);
    // x = the inverse transform (times m) of x[i] y[i], not scaled, within 1.4p.
    void (*multiply_inverse_at)(double* x, const double* y, std::size_t m, std::size_t j,
                                const double* T, double p);
    void (*fold_tail)(double* x, std::size_t m, int e, std::size_t count, const double* z,
                      double p);
    void (*unfold_tail)(double* x, std::size_t m, int e, const double* z, double p, double s,
                        double s2, double se);
    void (*residues)(double* x, const double* chunk, std::size_t stride, int chunks,
                     std::size_t n, const double* powers, double p);
    // The mixed-radix digits of coefficients [first, first + count) from the residues of r
    // primes (butterflies.h); first and count multiples of 4, first + count <= n.
    void (*garner)(double* out, std::size_t stride, const double* data, std::size_t n,
                   std::size_t first, std::size_t count, int r, const double* primes,
                   const double* inverse);

    // The parts of the transforms, for one spread over several threads (fft/parallel_transform.h).
    // A node j of length m > kLeaf (butterflies.h) runs the radix-4 pass on its quarters of q = m / 4
    // words (forward_columns; in the inverse, inverse_columns after its children), column by column,
    // so that ranges [from, to) (multiples of 4) may run apart; its children are nodes 4 j + c.
    void (*forward_node)(double* x, std::size_t m, std::size_t j, const double* T, double p);
    void (*forward_columns)(double* x, std::size_t q, std::size_t j, const double* T, double p,
                            std::size_t from, std::size_t to);
    // With the pointwise product by y at the bottom, unscaled (a node below the top).
    void (*inverse_node)(double* x, const double* y, std::size_t m, std::size_t j,
                         const double* T, double p);
    // scale: that of multiply_inverse at the top node, else null.
    void (*inverse_columns)(double* x, std::size_t q, std::size_t j, const double* T, double p,
                            std::size_t from, std::size_t to, const double* scale);

    // The coefficients c = v_0 + Q_1 v_1 + ... + Q_(r-1) v_(r-1) (Q_i = p_0 ... p_(i-1)) of
    // garner's digits (rows `stride` apart), t < count (a multiple of 4), each shifted up by
    // s_t = (pos + t bits) mod 64 (the bit at which it adds into the product), as
    // little-endian 64-bit limbs: limb k of c_t 2^(s_t) to out[k stride + t] for
    // k < coefficient_rows(r) (c < 2^(50 r)). q52[i kQ52Limbs + l] holds bits [52 l, 52 l + 52)
    // of Q_i. Only where the processor multiplies 52-bit integers in vectors (AVX-512 IFMA);
    // null elsewhere.
    void (*coefficient_limbs)(std::uint64_t* out, std::size_t stride, const double* digits,
                              std::size_t count, int r, const std::uint64_t* q52,
                              std::uint64_t pos, unsigned bits) = nullptr;
};

// The 52-bit limbs kept of each Q_i (Q_i < 2^(50 (kMaxPrimes - 1)) < 2^(52 kQ52Limbs)), and the
// 64-bit limbs coefficient_limbs writes for r primes (one more for the shift).
inline constexpr int kQ52Limbs = 9;
constexpr int coefficient_rows(int r) { return (50 * r + 63) / 64 + 1; }

// The length above which a node recurses (runs its radix-4 pass and then its children).
inline constexpr std::size_t kNodeLeaf = 8192;

const Kernels& portable_kernels();
const Kernels* avx2_kernels();    // null when the processor lacks AVX2 or FMA
const Kernels* avx512_kernels();  // null when it lacks those or AVX-512 F and DQ
// The widest of the vector sets the processor runs, null when none.
inline const Kernels* vector_kernels() {
    const Kernels* k = avx512_kernels();
    return k ? k : avx2_kernels();
}

}  // namespace digits::fft
