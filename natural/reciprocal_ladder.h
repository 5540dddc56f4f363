// What radix.cpp and decimal_output.cpp share: both write digits by splitting at powers of ten
// that are squares of each other, dividing through reciprocals that form a ladder: one division
// gives the reciprocal of the top divisor, and each lower one is a single product away.
#pragma once

#include "natural/big_natural.h"

namespace digits {

inline constexpr Digit kBillion = 1000000000;  // pow10[9]: one decimal group

// Divisors of this many words and more are divided by through a reciprocal (div_reciprocal): two
// products per split instead of a division that would form a reciprocal of its own every time.
inline constexpr Digit kReciprocalWords = 400;

// v = floor(2^(64m) / p), m = p's words, by a division: the top of a ladder.
inline void reciprocal_by_division(const BigNatural& p, BigNatural& v) {
    BigNatural unit(1, 2 * p.size + 1), rest;
    div(unit, p, v, rest);
}

// The next step down: with v the reciprocal of p = q^2 as above, v * q / 2^(32(2m - 2m')) is
// floor(2^(64m') / q) or one less (m, m' the words of p and q). A reciprocal that is one short
// only costs a split another correction step.
inline void reciprocal_of_root(const BigNatural& v, const BigNatural& p, const BigNatural& q,
                               BigNatural& out) {
    out.mul(v, q);
    out.rmove(2 * (p.size - q.size));
}

}  // namespace digits
