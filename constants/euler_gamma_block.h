// The six values of a short range of gamma's S0 and I0 terms, formed term by term in limbs.
#pragma once

#include <cstdint>

#include "numbers/big_integer.h"

namespace digits {

// The longest range gamma_block takes.
constexpr std::uint64_t kGammaBlockTerms = 32;

// P, Q, T, R, D, V of the terms k = a + 1 ... b (the joins' values: P = N^(b - a), Q = D^2,
// D = k1 ... kj, R / D = 1 / k1 + ... + 1 / kj, T and V the sums of the range), exact, for
// N = n^2 (n < 2^32), 1 <= b - a <= kGammaBlockTerms and b < 2^37. Q is left 0 unless need_q.
// Each term is joined to the range before it by one-limb factors only:
//   P' = N P, D' = k D, R' = k R + D, W' = k N W, U' = k N U + N W,
//   T' = P' + k^2 T, V' = k^3 V + U',
// with W = D P and U = R P (so that V's R P N comes without a product of two long values).
// The tree's joins there took products of a few words each, most of their time in calls and
// allocations.
void gamma_block(std::uint64_t N, std::uint64_t a, std::uint64_t b, BigInteger& P, BigInteger& Q,
                 BigInteger& T, BigInteger& R, BigInteger& D, BigInteger& V, bool need_q);

}  // namespace digits
