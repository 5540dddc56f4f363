// Pi: pi to a requested number of decimal digits.
//
// Formula::fast, by ranges of the digit count:
//   below 2,400 digits          arctangent series with one-word steps only (direct_sum);
//   from 2,400 on               the Chudnovsky series for 1/pi summed by binary splitting on
//                               the series engine (its upper levels cut to the precision),
//                               sqrt(640320) by Newton's inverse square root (split_sum). At 10^8
//                               digits it takes half the AGM's time and less memory.
// Formula::check: the arithmetic-geometric mean below 100,000,000 digits, above it the Chudnovsky
// series with sqrt(640320) from a binomial series, both by binary splitting
// (split_sum_binomial_root).
// Each writes pi * 2^(32 * precision), truncated, into value, with an error confined to the last
// words, which the nine guard digits of the precision absorb.
#pragma once

#include "constants/formula.h"
#include "numbers/big_integer.h"
#include "numbers/fixed_point.h"

namespace digits {

class Pi : public FixedPoint {
public:
    explicit Pi(std::uint64_t decimals, Formula formula = Formula::fast);

    // The largest digit count whose precision, digits_to_words(decimals + 9), stays below the
    // cap of digits_to_words; beyond it the printed digits would be wrong. The arithmetic-
    // geometric mean there needs squares of p + 2 words and a quotient of 2p + 3 by p + 2 words.
    static std::uint64_t max_decimals();
    // The check formula's range: its Chudnovsky series above 10^8 digits is summed exactly, its
    // values several times the precision long, so it keeps the earlier cap of 2^27 - 1 words.
    static std::uint64_t check_max_decimals();

    // pi.cpp
    static void direct_sum(Digit precision, BigNatural& value);
    static void agm(Digit precision, BigNatural& value);
    static Digit agm_passes(Digit precision);  // L - 1 for 2^L <= 32 (precision + 1) < 2^(L+1)

    // pi_series.cpp. Both need decimals >= 209 (both halves of each series non-empty).
    static void split_sum(Digit decimals, Digit precision, BigNatural& value);
    static void split_sum_binomial_root(Digit decimals, Digit precision, BigNatural& value);

    // Binary splitting over the term range [a, b): P = p(a)...p(b-1), Q = q(a)...q(b-1),
    // T = sum of A(k) P(a, k+1) Q(k+1, b). The pi series, with
    //   p(k) = -(6k-5)(2k-1)(6k-1), q(k) = k^3 640320^3 / 24, A(k) = 13591409 + 545140134 k,
    // needs 1 <= a < b; the root series, with p(k) = 2k-3, q(k) = 2k x^2, A(k) = -1, needs
    // 2 <= a < b.
    // The _qt forms leave P(a, b) out (it is never needed on the upper spine) and need b - a >= 2.
    static void split(Digit a, Digit b, BigInteger& P, BigInteger& Q, BigInteger& T);
    static void split_qt(Digit a, Digit b, BigInteger& Q, BigInteger& T);
    static void split_root(Digit a, Digit b, BigInteger& P, BigInteger& Q, BigInteger& T);
    static void split_root_qt(Digit a, Digit b, BigInteger& Q, BigInteger& T);

    // x^2 - 640320 y^2 = 1, so sqrt(640320) = (x / y) sqrt(1 - 1/x^2); built on first use.
    static const BigNatural& root_x();
    static const BigNatural& root_y();
    static const BigNatural& root_x2();
};

}  // namespace digits
