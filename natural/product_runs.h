// The product run layer: products and squares of limb runs (64-bit limbs, least significant
// first, as limb_ops.h), with the scratch passed in by the caller and sized by the stated
// functions. BigNatural::mul and sqr convert their 32-bit words to limbs once at the top and call
// mul_limbs / sqr_limbs, which pick schoolbook, Karatsuba or Toom-Cook by length.
//
// Common preconditions (checked by debug assertions): the output r never overlaps an input or
// the scratch; the scratch has at least the stated number of limbs; lengths are as stated.
#pragma once

#include <cstddef>

#include "natural/limb_run.h"
#include "natural/product_thresholds.h"

namespace digits::limbs {

// r[0 .. an + bn) = a * b, an >= bn >= 1 (schoolbook.cpp), with the fastest row kernel here.
void mul_basecase(Limb* r, const Limb* a, std::size_t an, const Limb* b, std::size_t bn);
// r[0 .. 2n) = a^2, n >= 1.
void sqr_basecase(Limb* r, const Limb* a, std::size_t n);
// Whether this processor runs the mulx/adcx/adox row kernel (BMI2 and ADX).
bool mulx_rows_available();
// The same with the row kernel chosen: mulx requires mulx_rows_available(); false is portable.
void mul_basecase_rows(Limb* r, const Limb* a, std::size_t an, const Limb* b, std::size_t bn, bool mulx);
void sqr_basecase_rows(Limb* r, const Limb* a, std::size_t n, bool mulx);

// Scratch limbs that mul_limbs (an >= bn) and sqr_limbs need, whatever the thresholds.
std::size_t mul_scratch_limbs(std::size_t an, std::size_t bn);
std::size_t sqr_scratch_limbs(std::size_t n);

// r[0 .. an + bn) = a * b, an >= bn >= 1: the method chosen by the thresholds t (product_dispatch.cpp).
void mul_limbs(Limb* r, const Limb* a, std::size_t an, const Limb* b, std::size_t bn, Limb* scratch,
               const ProductThresholds& t = kProductThresholds);
// r[0 .. 2n) = a^2, n >= 1.
void sqr_limbs(Limb* r, const Limb* a, std::size_t n, Limb* scratch,
               const ProductThresholds& t = kProductThresholds);

// Karatsuba (toom2.cpp): a and b split at h = ceil(an / 2); requires an >= bn > h, so both high
// parts are non-empty, and an >= 2. Subproducts go back through mul_limbs / sqr_limbs with t.
void mul_toom22(Limb* r, const Limb* a, std::size_t an, const Limb* b, std::size_t bn, Limb* scratch,
                const ProductThresholds& t);
void sqr_toom2(Limb* r, const Limb* a, std::size_t n, Limb* scratch, const ProductThresholds& t);  // n >= 2
std::size_t toom22_scratch_limbs(std::size_t an);

// Toom-Cook with a cut into ka pieces and b into kb pieces of n = max(ceil(an / ka), ceil(bn / kb))
// limbs (toom.cpp), evaluated at 0, infinity and ka + kb - 3 of 1, -1, 2, -2, 1/2 (degree
// ka + kb - 2 from 3 to 6). Requires toom_fits(an, bn, ka, kb): both top pieces non-empty.
bool toom_fits(std::size_t an, std::size_t bn, int ka, int kb);
void mul_toom(Limb* r, const Limb* a, std::size_t an, const Limb* b, std::size_t bn, int ka, int kb,
              Limb* scratch, const ProductThresholds& t);
// Toom-k square, k = 3 or 4; requires toom_fits(n, n, k, k).
void sqr_toom(Limb* r, const Limb* a, std::size_t n, int k, Limb* scratch, const ProductThresholds& t);
std::size_t toom_scratch_limbs(std::size_t an, std::size_t bn, int ka, int kb);

}  // namespace digits::limbs
