#include "constants/ln.h"

#include <cmath>

#include "constants/bits.h"

namespace digits {

namespace {

constexpr Digit kDirectAtanhWords = 400;  // ln(2) term by term up to this precision
constexpr Digit kDirectLog1pWords = 4000; // ln(1 + y) term by term below this precision

Digit magnitude(int v) { return v < 0 ? Digit(0) - Digit(v) : Digit(v); }

}  // namespace

// With |y| <= 1/2 the term counts stay below 2^32 for every count within the precision cap, so
// the cap alone bounds the range.
Digit Ln::max_decimals() { return max_decimals_below_cap(); }

Ln::Ln(Digit x, Digit decimals) : FixedPoint(decimals) {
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
        double per_term = std::log10(std::ldexp(1.0, y_shift) / double(magnitude(y_num)));
        Digit n = y_num == 0 ? 1 : Digit(double(decimals) / per_term) + 1;
        BigNatural B;
        BigInteger P, T;
        std::uint64_t E = 0;
        split_log1p(0, n, B, P, E, T);
        std::uint64_t s = trailing_zero_bits(B);
        shift_right_bits(B, s);
        std::uint64_t g = std::uint64_t(32) * precision;
        if (s < g && g - s >= E)
            shift_left_bits(T, g - s - E);
        else
            shift_right_bits(T, s - g + E);
        value.assign_quotient(T, B);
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

void Ln::split_log1p(Digit a, Digit b, BigNatural& B, BigInteger& P, std::uint64_t& E,
                     BigInteger& T) {
    if (b - a == 1) {
        B = a + 1;
        P = y_num;  // p(0) = y_num, p(k) = -y_num for k >= 1
        if (a != 0) P.sign = -P.sign;
        E = Digit(y_shift);
        T = P;
        return;
    }
    Digit m = a + (b - a) / 2;
    BigNatural B1, B2;
    BigInteger P1, T1, P2, T2;
    std::uint64_t E1 = 0, E2 = 0;
    split_log1p(a, m, B1, P1, E1, T1);
    split_log1p(m, b, B2, P2, E2, T2);
    P = P1 * P2;
    E = E1 + E2;
    B.mul(B1, B2);
    BigInteger& X = P2;  // P2 is no longer needed
    X = T2 * B1;
    T = X * P1;
    // T = T1 * B2 * 2^E2 + T2 * B1 * P1
    B1 = B2;
    shift_left_bits(B1, E2);
    X = T1 * B1;
    T.add(X, T);
}

// ln(2) = 144 atanh(1/255) + 54 atanh(1/449) + 24 atanh(1/4801) + 20 atanh(1/31751)
//       + 82 atanh(1/32257)
BigNatural Ln::ln2(Digit precision) {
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
    result.assign_quotient(T, Q);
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
