// Parts of the transform product (fft/transform.cpp) and the wrapped product (fft/wrapped.cpp)
// that the others (the wrapped product, the kept transform) run in their own order: internal
// to fft/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fft/context.h"
#include "fft/transform.h"

namespace digits::fft {

using Digit = std::uint32_t;

// Roughly the cycles of a transform product of length 2^k with r primes and coefficients of b
// bits from `coefficients` operand coefficients, as choose_shape estimates them with the AVX2
// set's weights: transforms and per-prime passes per transform word, the recombination per
// operand coefficient (the wrapped product's cost model).
double power_of_two_cost(int k, int r, unsigned b, std::uint64_t coefficients, bool square);
// The transform lengths whose arrays sit in the second-level cache (1 MiB a core here).
inline constexpr std::uint64_t kCachedLength = std::uint64_t(1) << 17;
// With several threads, products of transform lengths from this one up to the context's parallel
// length take their primes side by side (below it the tasks cost more than they save).
inline constexpr std::uint64_t kPrimesInParallelLength = std::uint64_t(1) << 13;
// The tasks such a product of `primes` primes and transform length n runs at once, the product
// not spread in `parts` (parts == 1): at most one per prime and per idle worker (and this
// thread), 1 where it stays on this thread. With more than one, the caller gives each prime its
// own buffer for b's residues (`other` of primes n doubles).
int primes_side_by_side(std::uint64_t n, int primes, int parts, const TransformContext& ctx);

// How a product modulo B^L - 1 is cut (fft/wrapped.cpp): transform length 2^log_length,
// coefficients of `bits` bits, `primes` primes (0 where no length serves).
struct WrappedShape {
    int primes = 0;
    int log_length = 0;
    unsigned bits = 0;
};
// The cheapest length 2^k that divides 32 L into coefficients the primes can hold, for factors
// of a_bits and b_bits bits, by the cost model of choose_shape.
WrappedShape choose_wrapped(std::uint64_t a_bits, std::uint64_t b_bits, std::size_t L,
                            bool square, const TransformContext& ctx);
// x[0 .. L) (most significant first) = the L-word run plus the little-endian words hi[0 .. h)
// taken at weight B^L, modulo B^L - 1: B^L = 1, so they add at the bottom, and a carry out of
// the top adds one at the bottom again. The result is then reduced to [0, B^L - 1).
void fold_into(Digit* x, std::size_t L, const Digit* hi, std::size_t h);

// A candidate of choose_shape (fft/transform.h) with its estimated cost in cycles.
struct ShapeCost {
    Shape shape;
    double cost;
};
// Every shape choose_shape weighs for factors of a_bits and b_bits bits (both >= 1): one per
// length form, with the fewest bits and primes that fit it. For benches that time each.
std::vector<ShapeCost> shape_candidates(std::uint64_t a_bits, std::uint64_t b_bits, bool square,
                                        const TransformContext& ctx, bool tails = true);
// transform_mul (square: transform_sqr, b == a) in the given shape, not the chosen one.
// Requires: a and b nonzero; the shape fits them (one of shape_candidates, or with more bits or
// primes that still fit).
void multiply_shaped(Digit* out, const Digit* a, std::size_t an, const Digit* b, std::size_t bn,
                     bool square, const Shape& shape, TransformContext& ctx);

// Bits of the n-word run x (most significant word first), leading zeros not counted.
std::uint64_t run_bit_length(const Digit* x, std::size_t n);

// Row t of chunks (rows `stride` apart) gets bits [48 t, 48 t + 48) of each of the first
// `count` b-bit coefficients of x, from its least significant end; the row is padded with zeros
// to `stride`. In `parts` tasks at once (parts >= 1).
void cut_coefficients(double* chunks, const Digit* x, std::size_t n, std::uint64_t count,
                      std::size_t stride, unsigned b, int parts = 1);

// data[i n + t] = the residue modulo prime i of x's b-bit coefficient t (x an xn-word run), for
// every prime of the first `primes` and t < stride, those from `count` on zero (stride a multiple
// of 4): x cut block by block straight into the residues, so that its chunk rows (as
// cut_coefficients leaves them) are never held whole. In `parts` tasks at once (parts >= 1).
void cut_residues(const TransformContext& ctx, int primes, double* data, std::size_t n,
                  const Digit* x, std::size_t xn, std::uint64_t count, std::size_t stride,
                  unsigned b, int parts = 1);

// The same for the primes [first_prime, end_prime) only, prime i's residues at
// data + (i - first_prime) n: a factor cut again for each prime (the words are read once per
// prime, a small part of its transform) holds one prime's residues, not its rows.
void cut_residues_of_primes(const TransformContext& ctx, int first_prime, int end_prime,
                            double* data, std::size_t n, const Digit* x, std::size_t xn,
                            std::uint64_t count, std::size_t stride, unsigned b, int parts = 1);

// acc[0 .. count) = 0 in `parts` tasks at once: the recombination's limbs, as long as the
// product, are a pass over memory that on one thread left the others idle.
void zero_limbs(std::uint64_t* acc, std::size_t count, int parts);

// Adds coefficients j < count, recombined from the residues data[i n + j] of each prime, into
// the little-endian limbs acc at bit j * bits; each coefficient fits `limbs` limbs. In `parts`
// tasks at once (parts >= 1).
void recombine_coefficients(const TransformContext& ctx, int primes, int limbs, const double* data,
                            std::size_t n, std::uint64_t count, unsigned bits, std::uint64_t* acc,
                            int parts = 1);

// The pointwise products modulo every prime of a power-of-two length n, each left in
// data + i n as the inverse transform leaves it (scaled by scales[i]): per prime the residues of
// a's chunk rows (and b's, into `other`, n doubles, unless square), their forward transforms and
// the product fused into the inverse, in `parts` tasks at once (a's and b's transforms side by
// side); a square over several parts takes its primes side by side. With parts == 1 and
// fan > 1 (primes_side_by_side), the primes' whole walks run in `fan` tasks at once, prime i's
// b residues in other + i n. chunks_a may be null: data then holds a's residues for every prime
// already (cut_residues).
void pointwise_products(const TransformContext& ctx, int primes, std::size_t n, int rows,
                        double* data, double* other, const double* chunks_a, std::size_t sa,
                        const double* chunks_b, std::size_t sb, bool square, const double* scales,
                        int parts, int fan = 1);

// Lengths (2^e + 1) m (butterflies.h, fold_tail): z[k] = z^k for k < 2^e (z holds 8), z =
// T[2^(e-1)] of the prime, reduced.
void tail_powers(const double* T, int e, const Prime& prime, double* z);
// The forward transforms of both nodes of a folded x (fold_tail), count of its words set.
void forward_tail(const Kernels& k, double* x, std::size_t m, int e, std::size_t count,
                  const double* T, double p);
// unfold_tail with the coefficients times s, the recombination's factor for a length of
// 2^(e+1) m, into [0, p).
void unfold_scaled(const Kernels& k, double* x, std::size_t m, int e, const double* z,
                   const Prime& prime, double s);

}  // namespace digits::fft
