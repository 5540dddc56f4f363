// Number-theoretic transform kernels modulo the three word-sized primes.
//
// All kernels work in place on runs of residues in [0, modulus). A transform block of
// N' = rows x cols words is a row-major matrix (R rows, K columns, K = R or K = 2R); the four-step
// transform does length-R transforms down the columns and length-K transforms along the rows.
// The kernels check nothing: lengths are powers of two chosen by the FFT class.
#pragma once

#include "natural/big_natural.h"

namespace digits {

// p_j = 81 * 2^25 + 1, 171 * 2^24 + 1, 3 * 2^30 + 1, and a primitive root of each.
extern const Digit fft_primes[3];
extern const Digit fft_generators[3];
extern const Digit* prime_table;       // = fft_primes, the table the FFT code reads
extern const Digit* generator_table;   // = fft_generators

// Process-wide transform state: one configuration at a time (products never nest).
extern Digit modulus;        // the prime the kernels compute with
extern Digit rows;           // R, a power of two
extern Digit cols;           // K = R or 2R
extern Digit* col_roots;     // K words: w^0 .. w^(K-1), w of order K
extern Digit* row_roots;     // R words: powers of a root of order R (w^2 when K = 2R); when
                             // R = K the same array as col_roots
extern Digit* bitrev_table;  // R words: the bit-reversal permutation of log2(R) bits

// Creates the tables for an R x K block (R = K or K = 2R) and the kernels' scratch; false when
// memory is short (nothing is then left allocated). release_transform_state frees everything
// and clears the state; it does nothing when nothing is allocated.
bool create_transform_state(Digit r, Digit k);
void release_transform_state();

// Fills col_roots with the powers of w = w0^(N'/K), w0 a root of order N' = R * K, and
// row_roots with the powers of w^2 (when it is a separate array). Uses `modulus`.
void make_roots(Digit w0);

void make_bitrev(Digit* table, Digit n);                      // table[k] = k bit-reversed
void bit_reverse(Digit n, Digit* data, const Digit* table);   // data[i] <-> data[table[i]]

// Radix-2 transforms of length n with the n-entry table roots = u^0 .. u^(n-1).
// dif: natural-order input, output X[k] at data[bitrev(k)], X[k] = sum x_i u^(ik).
// dit: bit-reversed input, natural-order output.
void dif_transform(Digit* data, const Digit* roots, Digit n);
void dit_transform(Digit* data, const Digit* roots, Digit n);

// Element (i, j) of the rows x cols block times s * w^(i j).
void twiddle(Digit* block, Digit w, Digit s);

// In-place transposition of an r x q row-major matrix into q x r; q = r, q = 2r or r = 2q.
// Reports error 2 "(transpose)" when its scratch cannot be allocated.
void transpose(Digit* data, Digit r, Digit q);

// Four-step transform of every block of rows x cols words in [first, last). Forward with w0 of
// order N' leaves X[k1 + R k2] in row k1, column bitrev(k2); the inverse, with the inverse root
// and s = 1/N, takes that layout back to natural order.
void forward_transform(Digit* first, Digit* last, Digit w0);
// The same, told that each block's words from `nonzero` on are zero (they are skipped).
void forward_transform(Digit* first, Digit* last, Digit w0, std::size_t nonzero);
void inverse_transform(Digit* first, Digit* last, Digit w0, Digit s);

// The middle of a product, fused so that each row is loaded once (vector kernels only, when
// fused_rows_available()). forward_columns does the column half of forward_transform (with the
// words from `nonzero` on in each block known to be zero), on both factors. multiply_rows then
// does the row halves of both forward transforms, the pointwise product with `other` (null
// squares the data; `other` itself is left as it was) and the row half of the inverse with
// s = 1/N; after make_roots of the inverse root, inverse_columns finishes the inverse. The data
// end as forward_transform of both, pointwise_multiply (or pointwise_square) and
// inverse_transform in sequence would leave them.
bool fused_rows_available();
void forward_columns(Digit* first, Digit* last, std::size_t nonzero);
void multiply_rows(Digit* first, Digit* last, const Digit* other, Digit w0, Digit s);
void inverse_columns(Digit* first, Digit* last);

// Radix-3 pass over three blocks of n words (length N = 3n, a of order N); see transform.cpp.
void radix3_forward(Digit* data, Digit n, Digit a);
// The same, told that the words from `nonzero` on (of the 3n) are zero.
void radix3_forward(Digit* data, Digit n, Digit a, std::size_t nonzero);
void radix3_inverse(Digit* data, Digit n, Digit a);

void pointwise_square(Digit* data, Digit n);                      // data[k] = data[k]^2
void pointwise_multiply(Digit* data, const Digit* other, Digit n);  // data[k] *= other[k]

// The kernels run on AVX2 when the processor has it, else on the portable scalar path. Both
// produce the same values; tests switch between them. Returns the previous setting; asking for
// vectors on a processor without AVX2 keeps the scalar path.
bool use_vector_kernels(bool on);
bool vector_kernels_available();

}  // namespace digits
