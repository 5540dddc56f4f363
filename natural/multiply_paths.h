// What multiply.cpp and karatsuba.cpp share: the lengths at which mul and sqr change method, the
// longest factor they hand to the transform, and the transform leaves of the Karatsuba loops.
#pragma once

#include "natural/big_natural.h"
#include "natural/product_thresholds.h"  // the method thresholds, kMul* / kSqr* among them

namespace digits {

// The longest factor mul and sqr hand to the transform: half of transform_capacity(), unless
// lowered with set_transform_limit. Longer products are split into pieces no longer than this, so tests can
// reach the splitting with short operands; a limit of 0 keeps every product on Karatsuba.
Digit transform_limit();
void set_transform_limit(Digit words);  // a value at or above the capacity restores it

// out[0 .. 2n) = x * y, or x^2, by the transform (n within transform_limit()). The Karatsuba
// loops end here at levels long enough for the transform and within its limit.
// A shortage of memory is reported as error kOutOfMemory, "(mul)" or "(sqr)".
void mul_runs_by_value(const Digit* x, const Digit* y, Digit n, Digit* out);
void sqr_run_by_value(const Digit* x, Digit n, Digit* out);
// out[0 .. xn + yn) = x * y, out[0 .. 2n) = x^2, by the transform, errors as above.
void mul_runs_by_transform(const BigNatural& owner, Digit* out, const Digit* x, Digit xn,
                           const Digit* y, Digit yn);
void sqr_run_by_transform(const BigNatural& owner, Digit* out, const Digit* x, Digit n);

// Products whose longer factor has at least halved_product_from() words, and squares as long,
// are formed from transform products of about half the length instead of one
// (halved_product.cpp): a transform product's scratch, about seven times the bytes of its
// result, is the largest block of a long computation at its peak. It costs time, 1.3 to 1.6
// times the one product from 4 10^6 to 2.5 10^7 words, so by default no product is halved: the
// series' joins on the right spine of a cut tree lower the length for their own products
// (constants/series.h), where it sets the peak. Halving every product of 2^25 words and more saved
// pi at 10^9 digits only 5% of its peak (5.81 GB against 6.12) for 4% of its time (258 s against
// 247), and broke the products' n log n growth (4 10^7 words cost 1.5 times as much per word as
// 2 10^7).
constexpr Digit kHalvedProductFrom = ~Digit(0);  // none
// The length from which mul and sqr halve on this thread (kHalvedProductFrom, none, unless
// lowered for a test or for one product).
Digit halved_product_from();
void set_halved_product_from(Digit words);  // kHalvedProductFrom restores it
// out[0 .. xn + yn) = x * y for xn >= yn > (xn + 1) / 2 in three transform products of about half
// the length; for xn >= yn, xn >= 2, in two, of the halves of x by y; out[0 .. 2n) = x^2 (n >= 2)
// in three. Every factor within transform_limit(); errors as those of mul_runs_by_transform.
void mul_runs_halved(const BigNatural& owner, Digit* out, const Digit* x, Digit xn,
                     const Digit* y, Digit yn);
void mul_runs_in_two_blocks(const BigNatural& owner, Digit* out, const Digit* x, Digit xn,
                            const Digit* y, Digit yn);
void sqr_run_halved(const BigNatural& owner, Digit* out, const Digit* x, Digit n);

// Adds k to the word at p and carries on toward the top without a bound test: the caller knows
// the sum fits the area it works in.
inline void add_carry_up(Digit* p, Digit k) {
    Digit before = *p;
    *p = before + k;
    if (*p < before) {
        do {
            --p;
        } while (++*p == 0);
    }
}

}  // namespace digits
