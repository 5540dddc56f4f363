// Internal to the transform code: the derived tables the fast kernels read and the AVX2 kernels.
//
// The public root tables hold plain residues. For speed the kernels also keep, per transform
// length, a level table: levels[h + j] = root[j * n / (2h)] * 2^32 mod p (Montgomery form) for
// every butterfly level h = 1, 2, 4, ..., n/2 and j < h, so each level reads its twiddles in
// order from one run, and multiplying a plain residue by an entry gives the plain product. The n
// words after a level table hold each entry times p^-1 mod 2^32, for the vector products.
#pragma once

#include "fft/modular.h"

namespace digits::kernels {

constexpr Digit kStrip = 16;   // columns transformed together by the vector column pass

struct Tables {
    Digit* col_levels = nullptr;   // 2 cols + 1 words, for col_roots
    Digit* row_levels = nullptr;   // 2 rows + 1 words, for row_roots (same array when rows == cols)
    Digit* col_inverse = nullptr;  // 2 cols + 1 words, for the powers of the inverse column root
    Digit* scratch = nullptr;      // rows * kStrip words: one strip of columns
    Digit* row_scratch = nullptr;  // cols words: one row of the other factor
};
extern Tables tables;

// Montgomery constants of the current `modulus`.
const Montgomery& montgomery();

// AVX2 kernels (transform_avx2.cpp); lengths n >= 16, multiples of 16 where a run is split.
void avx2_dif(Digit* data, const Digit* levels, Digit n, const Montgomery& m);
void avx2_dit(Digit* data, const Digit* levels, Digit n, const Montgomery& m);
// Transforms of length `count` down the columns of a strip of `count` rows of kStrip words; for
// the forward one, rows from `filled` on are zero.
void avx2_dif_columns(Digit* strip, const Digit* levels, Digit count, Digit filled,
                      const Montgomery& m);
void avx2_dit_columns(Digit* strip, const Digit* levels, Digit count, const Montgomery& m);
// row[j] *= g * f^j for j < n; g_form and f_form in Montgomery form.
void avx2_scale_powers(Digit* row, Digit n, Digit g_form, Digit f_form, const Montgomery& m);
// The same factors on row in place and from `from` into `to` (when from is not null).
void avx2_scale_powers2(Digit* row, const Digit* from, Digit* to, Digit n, Digit g_form,
                        Digit f_form, const Montgomery& m);
// Words from `nonzero` on (of the 3n) are zero.
void avx2_radix3_forward(Digit* data, Digit n, Digit a, Digit nonzero, const Montgomery& m);
void avx2_radix3_inverse(Digit* data, Digit n, Digit a, const Montgomery& m);
void avx2_pointwise_multiply(Digit* data, const Digit* other, Digit n, const Montgomery& m);
// data[k] = data[k] * other[k] * 2^-32 mod p: the product with a factor R^-1 left for the caller.
void avx2_pointwise_reduce(Digit* data, const Digit* other, Digit n, const Montgomery& m);

// The mixed-radix digits of the Chinese remainder step, in place over n residue triples (n a
// multiple of 8): r1[k] = (r1 - r0) / p0 mod p1, then r2[k] = (r2 - r0 - p0 r1) / (p0 p1) mod p2.
// The factors are in Montgomery form: inv_p0 modulo p1, p0 and inv_p01 modulo p2.
struct GarnerFactors {
    Digit inv_p0, p0, inv_p01;
};
void avx2_garner(const Digit* r0, Digit* r1, Digit* r2, Digit n, const Montgomery& m1,
                 const Montgomery& m2, const GarnerFactors& f);

// Whether the transform code currently runs the AVX2 kernels.
bool vector_kernels_active();

}  // namespace digits::kernels
