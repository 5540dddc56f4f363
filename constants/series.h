// The series engine: a constant hands it a series
//   S = sum over k >= 0 of a(k) p(1) ... p(k) / (q(1) ... q(k))
// as a description (its leaf values and its first term), and the engine sums the first N terms
// exactly by binary splitting, strips the divisor of its factors of two and divides once.
//
// A description is a type with
//   static void leaf(Digit k, BigInteger& P, BigInteger& Q, BigInteger& T);
//       P = p(k), Q = q(k), T = a(k) p(k), for 1 <= k < 2^31;
//   static void first(BigInteger& a0);    a0 = a(0).
// Its term count comes from a bound on the tail, written next to the description
// (terms_for_tail below turns such a bound into N).
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "constants/binary_splitting.h"
#include "constants/bits.h"
#include "numbers/big_integer.h"

namespace digits {

// P, Q, T of the terms [a, b), 1 <= a < b: one leaf, or the two halves joined.
template <class Series>
void series_split(Digit a, Digit b, BigInteger& P, BigInteger& Q, BigInteger& T) {
    if (b - a == 1) {
        Series::leaf(a, P, Q, T);
        return;
    }
    split_halves<&series_split<Series>>(a, b, P, Q, T);
}

// X / D = the sum of the terms k = 0 ... N - 1, N >= 1: D = Q(1, N), X = a(0) D + T(1, N).
// The range is split once at its middle so that the upper half runs on the P-less spine.
template <class Series>
void series_sum(Digit N, BigInteger& X, BigInteger& D) {
    BigInteger a0;
    Series::first(a0);
    if (N == 1) {
        X = a0;
        D = 1;
        return;
    }
    if (N <= 3) {
        BigInteger P;
        series_split<Series>(1, N, P, D, X);
    } else {
        const Digit m = 1 + (N - 1) / 2;  // both halves have at least one term, the upper two
        BigInteger P1, Q1, T1, Q2, T2;
        series_split<Series>(1, m, P1, Q1, T1);
        split_upper<&series_split<Series>, 1>(m, N, Q2, T2);
        join_qt(D, X, P1, Q1, T1, Q2, T2);
    }
    BigInteger& t = a0;
    t = D * a0;
    X.add(X, t);
}

// value = floor(X * 2^(32 precision) / D) for X / D >= 0 (D != 0). D is stripped of its factors of
// two first and X shifted by the difference, which shortens the one long division.
inline void series_quotient(BigInteger& X, BigInteger& D, Digit precision, BigNatural& value) {
    if (X.sign == 0) {
        value = Digit(0);
        return;
    }
    if (X.sign != D.sign) value.error(kNegative, "(series)");
    BigNatural& x = X;
    BigNatural& d = D;
    const std::uint64_t s = trailing_zero_bits(d);
    shift_right_bits(d, s);
    const std::uint64_t g = std::uint64_t(32) * precision;
    if (s <= g)
        shift_left_bits(x, g - s);
    else
        shift_right_bits(x, s - g);
    value.assign_quotient(x, d);
}

// The least N >= 1 whose tail bound 2^c N^e 2^(-L N) is at most 2^(-bits), for a series whose
// terms from N on add up to at most that (L > 0, e >= 0): the bound falls once N > e / (L ln 2),
// and it is searched upward from the point where the exponential alone meets the target. Half a
// bit of margin covers the rounding of the doubles.
inline Digit terms_for_tail(double bits, double L, double e, double c) {
    auto log2_bound = [&](double n) { return c + e * std::log2(n) - L * n; };
    double n = std::fmax(1.0, std::floor((bits + c) / L));
    while (n * L * std::log(2.0) <= e || log2_bound(n) > -bits - 0.5) n += 1;
    return Digit(n);
}

// Small factors are folded into one word while their product stays below 2^32, so that a leaf
// makes as few passes over its growing value as it can; past the bound they go one at a time.
// v *= f1 f2 ...; every factor is positive and below 2^32. The sign of v is kept.
inline void mul_factors(BigInteger& v, std::initializer_list<std::uint64_t> factors) {
    constexpr std::uint64_t kWordFactorBound = std::uint64_t(1) << 32;
    BigNatural& magnitude = v;
    std::uint64_t word = 1;
    for (std::uint64_t f : factors) {
        if (word * f >= kWordFactorBound) {
            magnitude *= Digit(word);
            word = 1;
        }
        word *= f;
    }
    if (word != 1) magnitude *= Digit(word);
}

// v *= f for a factor below 2^64 (sign kept): v f = (v f_hi) 2^32 + v f_lo.
inline void mul_u64(BigInteger& v, std::uint64_t f) {
    BigNatural& magnitude = v;
    if (f >> 32 == 0) {
        magnitude *= Digit(f);
        return;
    }
    BigNatural high(magnitude);
    high *= Digit(f >> 32);
    high.lmove(1);
    magnitude *= Digit(f);
    magnitude += high;
}
// v = v f + c for f < 2^32 and c < 2^64, v >= 0 (Horner steps with wide coefficients).
inline void mul_u64_add(BigInteger& v, std::uint64_t f, std::uint64_t c) {
    BigNatural& magnitude = v;
    if (f != 1) magnitude *= Digit(f);
    if (c >> 32 == 0) {
        magnitude += Digit(c);
    } else {
        BigNatural w(Digit(c >> 32));
        w.lmove(1);
        w += Digit(c);
        magnitude += w;
    }
    v.sign = magnitude.is_zero() ? 0 : 1;
}

}  // namespace digits
