#include "constants/exp1.h"

#include <cmath>
#include <cstdint>

#include "constants/bits.h"
#include "constants/factor_block.h"
#include "constants/series.h"
#include "natural/progress.h"

namespace digits {

namespace {

constexpr Digit kDirectSumLimit = 400;  // digits up to which the term-by-term sum is used (measured)

// Stirling's estimate of log10(n!) with 0.44 in place of log10(e) = 0.4343, which keeps it below
// the true value, truncated toward zero (n >= 1; the search only asks for n of several hundred
// and more, where the estimate is positive). 64-bit: at the cap it passes 2^34.
std::uint64_t log10_factorial_below(std::uint64_t n) {
    const double x = double(n);
    return std::uint64_t((x + 0.5) * std::log10(x) - x * 0.04 * 11);
}

}  // namespace

std::uint64_t Exp1::max_decimals() { return max_decimals_below_cap(); }

std::uint64_t Exp1::check_max_decimals() { return max_decimals_below_cap(); }

Digit Exp1::term_count(std::uint64_t decimals) {
    const std::uint64_t d = decimals;
    const std::uint64_t g = std::uint64_t(double(d) * 0.2358950000000063);
    std::uint64_t hi = g;
    while (log10_factorial_below(hi) <= d) hi = 2 * hi;
    std::uint64_t lo = g / 2;
    while (log10_factorial_below(lo) > d) lo = lo / 2;
    while (hi - lo > 1) {
        const std::uint64_t mid = (lo + hi) / 2;
        if (log10_factorial_below(mid) > d)
            hi = mid;
        else
            lo = mid;
    }
    return Digit(hi);
}

void Exp1::direct_sum(Digit precision, BigNatural& value) {
    BigNatural t(1, precision + 1);  // the scaled 1: one word 1 above `precision` zero words
    value.lshift(t, 1);              // 1/0! + 1/1!
    Digit remainder;
    for (Digit k = 2;; ++k) {
        digits::div(t, k, t, remainder);
        value += t;
        if (t.is_zero()) break;
    }
}

// Ranges from 4 terms up to this many are formed in limbs (factor_block.h): q(k) = max(k, 1),
// p(k) = 1, a(k) = 1, so T' = T q + 1.
constexpr Digit kExpBlockTerms = 32;

void Exp1::split(Digit a, Digit b, BigNatural& Q, BigNatural& T) {
    if (b - a > 3 && b - a <= kExpBlockTerms) {
        BigNatural P;
        factor_block(a, b, [](std::uint64_t k, TermFactors& f) { f.push_q(k == 0 ? 1 : k); }, P,
                     Q, T);
        progress_add(Phase::series, split_units(b - a, 3));  // the joins it replaces
        return;
    }
    switch (b - a) {
    case 1:
        Q = a == 0 ? Digit(1) : a;
        T = Digit(1);
        return;
    case 2:
        if (a == 0) {
            Q = Digit(1);
            T = Digit(2);
        } else {
            if (a + 1 < 0xFFFF) {
                Q = a * (a + 1);
            } else {
                Q = a;
                Q *= a + 1;
            }
            T = a + 2;
        }
        return;
    case 3:
        // Q = max(a, 1) (a+1) (a+2); T = (a+1)(a+2) + (a+2) + 1.
        if (a + 2 < 0xFFFF) {
            const Digit p = (a + 1) * (a + 2);
            Q = p;
            if (a != 0) Q *= a;
            T = p + (a + 3);
        } else {
            T = a + 1;
            T *= a + 2;
            Q.copy(T, T.size);
            if (a != 0) Q *= a;
            T += a + 3;
        }
        return;
    default: {
        const Digit m = Digit((std::uint64_t(a) + b) / 2);
        BigNatural Q1, T1, Q2, T2;
        split_in_parallel(b - a, [&] { split(a, m, Q1, T1); }, [&] { split(m, b, Q2, T2); });
        T.mul(T1, Q2);
        T += T2;
        Q.mul(Q1, Q2);
        progress_add(Phase::series, join_units(b - a));
    }
    }
}

namespace {

// a(k) = 2k + 2, p(j) = 1, q(j) = 2j (2j + 1): term k is (2k + 2) / (2k + 1)!, all positive.
struct PairedSeries {
    void first(BigInteger& a0) const { a0 = 2; }
    void leaf(std::uint64_t k, BigInteger& P, BigInteger& Q, BigInteger& T) const {
        const std::uint64_t j = k;
        P = 1;
        Q = 1;
        mul_factors(Q, {2 * j, 2 * j + 1});
        T = 1;
        mul_factors(T, {2 * j + 2});
    }
};

// log2((2N + 1)!) - log2(4N + 4): the tail from N, at most twice term N (each term is at most half
// the one before), is below 2^(-that).
double check_tail_bits(double n) {
    return std::lgamma(2 * n + 2) / std::log(2.0) - std::log2(4 * n + 4);
}

}  // namespace

// The least N whose tail bound is a quarter unit of 2^(-32 precision), with a bit of margin for
// the doubles, by bisection (the bound falls with N).
Digit Exp1::check_terms(Digit precision) {
    const double target = 32.0 * precision + 3;
    std::uint64_t lo = 0, hi = 1;
    while (check_tail_bits(double(hi)) < target) hi *= 2;
    while (hi - lo > 1) {
        const std::uint64_t mid = (lo + hi) / 2;
        (check_tail_bits(double(mid)) < target ? lo : hi) = mid;
    }
    return Digit(hi);
}

// The tail below a quarter unit, the cuts of the truncated levels far below one, the division
// below one.
void Exp1::check_sum(Digit precision, BigNatural& value) {
    Scaled T, Q;
    series_sum(PairedSeries{}, check_terms(precision), T, Q, truncation_bits(precision));
    series_quotient(T, Q, precision, value);
}

Exp1::Exp1(std::uint64_t decimals, Formula formula) : FixedPoint(decimals) {
    if (formula == Formula::check && decimals >= 2) {
        check_sum(precision, value);
        return;
    }
    if (decimals <= kDirectSumLimit) {
        direct_sum(precision, value);
        return;
    }
    BigNatural Q, T;
    {
        const Digit terms = term_count(decimals);
        const ProgressStage stage(Phase::series, split_units(terms, 3));
        split(0, terms, Q, T);
    }
    // The tree's tables and kept scratch go back before the division, which makes its own (as in
    // series_quotient).
    if (precision >= kFreeTransformMemoryFrom) default_context().free_all();
    // Q = (N-1)! carries about N factors of two; dropping them shortens the one long division.
    const std::uint64_t s = trailing_zero_bits(Q);
    shift_right_bits(Q, s);
    shift_left_bits(T, 32 * std::uint64_t(precision) - s);
    value.assign_quotient_taking(T, Q);  // T and Q are not needed after
    // And the division's go back after it: the output's products are shorter, and its peak would
    // otherwise hold the division's scratch.
    if (precision >= kFreeTransformMemoryFrom) default_context().free_all();
}

}  // namespace digits
