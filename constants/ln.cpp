#include "constants/ln.h"

#include <cmath>

#include "constants/bits.h"
#include "constants/series.h"

namespace digits {

namespace {

constexpr Digit kDirectAtanhWords = 400;  // check formula: ln(2) term by term up to this precision
constexpr Digit kSeriesLn2Words = 45;     // fast formula: the atanh sums term by term up to this (measured)
constexpr Digit kDirectLog1pWords = 4000; // ln(1 + y) term by term below this precision

Digit magnitude(int v) { return v < 0 ? Digit(0) - Digit(v) : Digit(v); }

}  // namespace

std::uint64_t Ln::max_decimals() { return max_decimals_below_cap(); }

std::uint64_t Ln::check_max_decimals() { return max_decimals_below(kMaxCheckPrecisionWords); }

Ln::Ln(Digit x, std::uint64_t decimals, Formula formula) : FixedPoint(decimals), formula(formula) {
    if (x == 0) value.error(kNoMessage, "value undefined!");
    if (x == 1) return;
    if (x == 2) {
        value = ln2(precision);
        return;
    }
    int d = 31 - __builtin_clz(x);
    std::uint64_t below = x - (std::uint64_t(1) << d);
    std::uint64_t above = (std::uint64_t(1) << (d + 1)) - x;
    if (above < below) {
        // Just below 2^(d+1): a lower power of two would leave y near 1 and need billions of terms.
        y_shift = d + 1;
        y_num = -int(above);
    } else {
        y_shift = d;
        y_num = int(below);
    }

    if (precision < kDirectLog1pWords) {
        log1p_direct(precision, value);
    } else {
        log1p_series(value);
    }

    BigNatural l2 = ln2(precision);
    if (y_num >= 0) {
        value.muladd(l2, Digit(y_shift));
    } else {
        BigNatural sum;
        sum.mul_digit(l2, Digit(y_shift));
        sum -= value;
        value = sum;
    }
}

void Ln::log1p_direct(Digit precision, BigNatural& value) {
    Digit y = magnitude(y_num);
    BigNatural u(y);
    u <<= 32 * precision - Digit(y_shift);
    value = u;
    BigNatural t;
    Digit rem;
    for (Digit j = 2;; ++j) {
        u *= y;
        u >>= Digit(y_shift);
        digits::div(u, j, t, rem);
        // For y > 0 the terms alternate; for y < 0 all of them are negative and add up in |ln|.
        if (y_num < 0 || j % 2 == 1)
            value += t;
        else
            value -= t;
        if (t.is_zero()) break;
    }
}

// ln(1 + y) = y sum over k >= 0 of prod_{j=1..k} (-y j) / (j + 1), y = y_num / 2^y_shift: with
// the 2^y_shift of each q in the exponent, p(j) = -y_num j and q(j) = j + 1. For y < 0 every
// term is positive (the sum is |ln(1 + y)| / |y|), for y > 0 they alternate.
struct Log1pSeries {
    int y_num;
    Digit q_shift;
    void first(BigInteger& a0) const { a0 = 1; }
    void leaf(std::uint64_t k, BigInteger& P, BigInteger& Q, BigInteger& T) const {
        P = 1;
        mul_factors(P, {magnitude(y_num), k});
        if (y_num > 0) P.negate();
        Q = 1;
        mul_factors(Q, {std::uint64_t(k) + 1});
        T = P;
    }
};

// The terms after the first N add up to less than |y|^N / (1 - |y|) <= 2 |y|^N (times |y|, at
// most 1/2): a quarter unit once 2^1 N^0 2^(-N log2(1/|y|)) <= 2^(-32 precision - 2). The terms
// of y > 0 alternate with a ratio up to 1/2, too slowly for cut levels, so they are summed
// exactly; those of y < 0 are positive, cut to the working precision plus two guard words.
void Ln::log1p_series(BigNatural& value) {
    if (y_num == 0) {
        value = Digit(0);
        return;
    }
    const double L = double(y_shift) - std::log2(double(magnitude(y_num)));
    const std::uint64_t n = terms_for_tail(32.0 * precision + 2, L, 0, 1);
    Scaled T, Q;
    series_sum(Log1pSeries{y_num, Digit(y_shift)}, n, T, Q,
               y_num < 0 ? truncation_bits(precision) : 0);
    T.m *= Digit(magnitude(y_num));
    if (T.m.sign < 0) T.m.negate();
    Q.e += y_shift;
    series_quotient(T, Q, precision, value);
}

// ln(2) = (1/2160) sum over k >= 0 of (1497 + 1794 k) prod_{j=1..k} j (2j - 1) / (216 (6j + 1)(6j + 5)),
// Zuniga's series of 2024: each ratio j (2j - 1) / (216 (6j + 1)(6j + 5)) is below
// 2j^2 / (216 * 36 j^2) = 1/3888, about 3.59 digits per term.
struct Ln2Series {
    void first(BigInteger& a0) const { a0 = 1497; }
    void leaf(std::uint64_t k, BigInteger& P, BigInteger& Q, BigInteger& T) const {
        const std::uint64_t j = k;
        P = 1;
        mul_factors(P, {j, 2 * j - 1});
        Q = 1;
        mul_factors(Q, {216, 6 * j + 1, 6 * j + 5});
        T = P;
        mul_u64(T, 1497 + 1794 * j);
    }
    void block(std::uint64_t a, std::uint64_t b, BigInteger& P, BigInteger& Q, BigInteger& T) const {
        factor_block(a, b, [](std::uint64_t j, TermFactors& f) {
            f.push_p(j);
            f.push_p(2 * j - 1);
            f.push_q(216);
            f.push_q(6 * j + 1);
            f.push_q(6 * j + 5);
            f.horner(1, 1794);
            f.horner(j, 1497);
        }, P, Q, T);
    }
};

// Term k is at most (1497 + 1794 k) 3888^(-k), and 1497 + 1794 (N + i) <= (1497 + 1794 N)(1 + i),
// so the tail from N is at most (1497 + 1794 N) 3888^(-N) / (1 - 1/3888)^2; divided by 2160 that
// is below (N + 1) 3888^(-N) <= 2N 3888^(-N): a quarter unit of 2^(-32 precision) once
// 2^1 N^1 2^(-N log2 3888) <= 2^(-32 precision - 2).
std::uint64_t Ln::ln2_terms(Digit precision) {
    return terms_for_tail(32.0 * precision + 2, std::log2(3888.0), 1, 1);
}

// The series' tail below a quarter unit, the cuts of the truncated levels far below one (two
// guard words; they may leave the quotient a hair high), the division below one: value is within
// 1.3 units of ln(2) * 2^(32 precision), which the guard digits absorb.
BigNatural Ln::ln2_series(Digit precision) {
    Scaled T, Q;
    series_sum(Ln2Series{}, ln2_terms(precision), T, Q, truncation_bits(precision), true);
    Q.m *= 2160;
    BigNatural value;
    series_quotient(T, Q, precision, value);
    return value;
}

BigNatural Ln::ln2(Digit precision) {
    if (formula == Formula::check) return ln2_atanh(precision);
    if (precision <= kSeriesLn2Words) return ln2_atanh(precision);
    return ln2_series(precision);
}

// atanh(1/m) = (1/m) sum over k >= 0 of prod_{j=1..k} (2j - 1) / ((2j + 1) m^2), every term positive.
struct AtanhSeries {
    Digit m;
    void first(BigInteger& a0) const { a0 = 1; }
    void leaf(std::uint64_t k, BigInteger& P, BigInteger& Q, BigInteger& T) const {
        const std::uint64_t j = k;
        P = 1;
        mul_factors(P, {2 * j - 1});
        Q = 1;
        mul_factors(Q, {2 * j + 1, m, m});
        T = P;
    }
    void block(std::uint64_t a, std::uint64_t b, BigInteger& P, BigInteger& Q, BigInteger& T) const {
        const Limb m2 = Limb(m) * m;
        factor_block(a, b, [&](std::uint64_t j, TermFactors& f) {
            f.p[0] = 2 * j - 1;
            f.np = 1;
            f.q[0] = 2 * j + 1;
            f.q[1] = m2;
            f.nq = 2;
        }, P, Q, T);
    }
};

// Term k is 1 / ((2k + 1) m^(2k + 1)) < m^(-2k), so the tail from N is below
// m^(-2N) / (1 - m^(-2)) <= 2 m^(-2N); over m that is at most m^(-2N), a quarter unit once
// 2^0 N^0 2^(-2N log2 m) <= 2^(-32 precision - 2). The cuts and the division add at most 1.05.
BigNatural Ln::atanh_series(Digit m, Digit precision) {
    const std::uint64_t n = terms_for_tail(32.0 * precision + 2, 2 * std::log2(double(m)), 0, 0);
    Scaled T, Q;
    series_sum(AtanhSeries{m}, n, T, Q, truncation_bits(precision), true);
    Q.m *= m;
    BigNatural value;
    series_quotient(T, Q, precision, value);
    return value;
}

// ln 2 = 14 a(31) + 10 a(49) + 6 a(161), ln 3 = 22 a(31) + 16 a(49) + 10 a(161),
// ln 5 = 32 a(31) + 24 a(49) + 14 a(161), a(m) = atanh(1/m). For x < 2^32 the coefficients of
// ln x stay below 14 * 32 + 22 * 20 + 32 * 13 < 2^11, so the three errors of 1.3 units of the guard
// word add up to less than 2^13 of them: below one unit of the result.
BigNatural Ln::ln_smooth(Digit x, Digit precision) {
    Digit c[3] = {0, 0, 0};
    const Digit per_prime[3][3] = {{14, 10, 6}, {22, 16, 10}, {32, 24, 14}};
    const Digit primes[3] = {2, 3, 5};
    for (int i = 0; i < 3; ++i)
        while (x % primes[i] == 0) {
            x /= primes[i];
            for (int t = 0; t < 3; ++t) c[t] += per_prime[i][t];
        }
    if (x != 1) return BigNatural(0);
    const Digit m[3] = {31, 49, 161};
    BigNatural sum;
    for (int t = 0; t < 3; ++t)
        if (c[t] != 0) sum.muladd(atanh_series(m[t], precision + 1), c[t]);
    sum.rmove(1);
    return sum;
}

// ln(2) = 144 atanh(1/255) + 54 atanh(1/449) + 24 atanh(1/4801) + 20 atanh(1/31751)
//       + 82 atanh(1/32257)
BigNatural Ln::ln2_atanh(Digit precision) {
    auto term = [&](Digit m) {
        return precision > kDirectAtanhWords ? atanh_split(m) : atanh_direct(m, precision);
    };
    BigNatural s;
    {
        BigNatural l = term(255);
        s.get_memory(l.size + 8);
        s.mul_digit(l, 144);
    }
    s.muladd(term(449), 54);
    s.muladd(term(4801), 24);
    s.muladd(term(31751), 20);
    s.muladd(term(32257), 82);
    return s;
}

BigNatural Ln::atanh_direct(Digit m, Digit precision) {
    BigNatural S;
    BigNatural r;
    r.lshift(BigNatural(m), 32 * precision);
    BigNatural t;
    Digit rem;
    for (Digit j = 1;; j += 2) {
        if (m < 65535) {
            digits::div(r, m * m, r, rem);
        } else {
            digits::div(r, m, r, rem);
            digits::div(r, m, r, rem);
        }
        digits::div(r, j, t, rem);
        S += t;
        if (t.is_zero()) break;
    }
    return S;
}

BigNatural Ln::atanh_split(Digit m) {
    // decimals / log10(m) terms: about twice what the precision needs (each term gains 2 log10 m).
    Digit n = Digit(double(decimals) / std::log10(double(m))) + 1;
    atanh_m = m;
    BigNatural B, Q, T;
    split_atanh(0, n, B, Q, T);
    std::uint64_t s = trailing_zero_bits(Q);
    std::uint64_t t = trailing_zero_bits(B);
    shift_right_bits(Q, s);
    shift_right_bits(B, t);
    shift_left_bits(T, std::uint64_t(32) * precision - t - s);
    Q.mul(Q, B);
    BigNatural result;
    BigNatural work;
    work.get_memory(Q.size + 8);
    result.div(T, Q, work);
    return result;
}

void Ln::split_atanh(Digit a, Digit b, BigNatural& B, BigNatural& Q, BigNatural& T) {
    if (b - a == 1) {
        B = 2 * a + 1;
        T = Digit(1);
        if (a == 0) {
            Q = atanh_m;
        } else if (atanh_m < 65535) {
            Q = atanh_m * atanh_m;
        } else {
            Q = atanh_m;
            Q.sqr(Q);
        }
        return;
    }
    Digit mid = a + (b - a) / 2;
    BigNatural B1, Q1, T1, B2, Q2, T2;
    split_atanh(a, mid, B1, Q1, T1);
    split_atanh(mid, b, B2, Q2, T2);
    Q.mul(Q1, Q2);
    B.mul(B1, B2);
    T.mul(T2, B1);
    B1.mul(B2, T1);
    B2.mul(B1, Q2);
    T += B2;
}

}  // namespace digits
