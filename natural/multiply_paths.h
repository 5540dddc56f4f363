// What multiply.cpp and karatsuba.cpp share: the lengths at which mul and sqr change method, the
// longest factor they hand to the transform, and the transform leaves of the Karatsuba loops.
#pragma once

#include "natural/big_natural.h"

namespace digits {

// Method choice by operand length, in words.
inline constexpr Digit kMulDirectMax = 2;         // both factors: direct word products
inline constexpr Digit kMulSchoolMax = 8;         // shorter factor / Karatsuba level: schoolbook
inline constexpr Digit kMulTransformMin = 300;    // both factors: transform (measured crossover)
inline constexpr Digit kSqrSchoolMax = 16;        // square: schoolbook on double words
inline constexpr Digit kSqrTransformMin = 450;    // square: transform (measured crossover)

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
