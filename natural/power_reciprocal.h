// The reciprocal that the integer writer's root divides by (fraction_tree.cpp, SplitRoot): the
// same value as reciprocal() (division_paths.h) gives, by the same Newton steps, with fewer and
// shorter transforms. Each step's approximation multiplies the divisor modulo B^L - 1 and then
// the scaled error, a product that fits in B^L - 1 when L is a word or two longer: in the steps
// of up to a few thousand words one kept transform of it serves both. The last step divides a
// power with zero words below it: its error term comes from a product modulo B^L - 1 at the
// power's length, not the reciprocal's.
#pragma once

#include "natural/big_natural.h"

namespace digits {

// X = reciprocal(D): within 2 of 2^(64k) / D, for D of k >= 2 words with its top bit set.
void reciprocal_sharing(const BigNatural& D, BigNatural& X);

// X = reciprocal(d 2^(32j)) for d = p 2^s of k0 >= 2 words with its top bit set (s <= 32), j >= 0
// zero words below it. The last step takes d X' modulo B^L - 1 when L >= k0 + 1 is a length that
// pays (0: the whole product).
void reciprocal_of_power(const BigNatural& p, Digit s, Digit j, Digit L, BigNatural& X);

}  // namespace digits
