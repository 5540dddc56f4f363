#include "constants/euler_gamma.h"

#include <algorithm>

#include "constants/bits.h"
#include "constants/parallel_halves.h"
#include "constants/ln.h"
#include "natural/progress.h"

namespace digits {

namespace {

constexpr Digit kDirectSumLimit = 10000;     // check formula: digits summed term by term
constexpr Digit kFastDirectSumLimit = 500;   // fast formula: digits summed term by term (measured)

// x *= f * g for one-word factors, as one word product when it fits.
void mul_pair(BigNatural& x, Digit f, Digit g) {
    DoubleDigit p = DoubleDigit(f) * g;
    if (p >> 32) {
        x *= f;
        x *= g;
    } else {
        x *= Digit(p);
    }
}

// x = a * f * g, a a value, f and g one-word factors.
void mul_pair_into(BigNatural& x, const BigNatural& a, Digit f, Digit g) {
    x = a;
    mul_pair(x, f, g);
}

// x = floor(x / d) for a one-word d.
void div_in_place(BigNatural& x, Digit d) {
    Digit rem;
    digits::div(x, d, x, rem);
}

// A temporary with room for the product of a and b.
BigNatural product(const BigNatural& a, const BigNatural& b) {
    BigNatural t;
    t.get_memory(a.size + b.size + 8);
    t.mul(a, b);
    return t;
}

}  // namespace

Digit EulerGamma::parameter_n(Digit precision) {
    return 1 + Digit(double(precision) * 5.54517744448);
}

Digit EulerGamma::term_count(Digit n) { return Digit(double(n) * 3.591121477); }

std::uint64_t EulerGamma::max_decimals() {
    // refined_n(p) is a word while the least n the bound allows is at most the largest 5-smooth
    // word (a scan of the smooth numbers near 2^32 would take seconds; their spacing is ~10^7).
    std::uint64_t largest_smooth = 0;
    for (std::uint64_t a = 1; a <= 0xFFFFFFFF; a *= 2)
        for (std::uint64_t b = a; b <= 0xFFFFFFFF; b *= 3)
            for (std::uint64_t c = b; c <= 0xFFFFFFFF; c *= 5) largest_smooth = std::max(largest_smooth, c);
    // Bisection on the precision: refined_least_n grows with it.
    Digit below = 1, above = kMaxPrecisionWords;
    while (above - below > 1) {
        const Digit mid = below + (above - below) / 2;
        (refined_least_n(mid) <= largest_smooth ? below : above) = mid;
    }
    return max_decimals_below(below + 1);
}

std::uint64_t EulerGamma::check_max_decimals() {
    return max_decimals_below(kMaxCheckPrecisionWords);
}

EulerGamma::EulerGamma(std::uint64_t decimals, Formula formula) : FixedPoint(decimals), n_squared(0) {
    if (formula == Formula::fast) {
        if (decimals <= kFastDirectSumLimit)
            direct_sum(precision, value);
        else
            refined_sum(precision, value);
        return;
    }
    if (decimals <= kDirectSumLimit) {
        direct_sum(precision, value);
        return;
    }
    Digit n = parameter_n(precision);
    Digit k = term_count(n);
    n_squared = n;
    n_squared *= n;

    BigNatural Q, T, D, V;
    {
        const ProgressStage stage(Phase::series, split_units(k, 3));
        split_qtdv(0, k, Q, T, D, V);
    }
    Q += T;
    Q.mul(Q, D);  // the divisor (Q + T) D
    std::uint64_t s = trailing_zero_bits(Q);
    shift_right_bits(Q, s);
    std::uint64_t g = std::uint64_t(32) * precision;
    if (s <= g)
        shift_left_bits(V, g - s);
    else
        shift_right_bits(V, s - g);  // n even: D alone holds about 3K factors of two
    value.assign_quotient(V, Q);

    Ln ln_n(n, decimals, Formula::check);
    value -= ln_n.value;
}

void EulerGamma::direct_sum(Digit precision, BigNatural& value) {
    Digit n = parameter_n(precision);
    Digit k = term_count(n);
    BigNatural b(1);
    b.lmove(precision);  // B(0), scaled
    BigNatural a;        // B(0) H(0) = 0
    BigNatural sb(b);
    BigNatural sbh;
    for (Digit i = 1; i < k; ++i) {
        if (n < 65535) {
            b *= n * n;
            a *= n * n;
        } else {
            b *= n; b *= n;
            a *= n; a *= n;
        }
        if (i < 65535) {
            div_in_place(b, i * i);
        } else {
            div_in_place(b, i);
            div_in_place(b, i);
        }
        // B(i) H(i) = B(i-1) H(i-1) n^2 / i^2 + B(i) / i
        div_in_place(a, i);
        a += b;
        div_in_place(a, i);
        sb += b;
        sbh += a;
    }
    sbh.lmove(precision);
    value.assign_quotient(sbh, sb);

    Ln ln_n(n, decimals);
    value -= ln_n.value;
}

void EulerGamma::split(Digit a, Digit b, BigNatural& P, BigNatural& Q, BigNatural& T,
                       BigNatural& R, BigNatural& D, BigNatural& V) {
    if (b - a < 4) {
        leaves(a, b, &P, Q, T, &R, D, V);
        return;
    }
    Digit m = a + (b - a) / 2;
    BigNatural Pl, Ql, Tl, Rl, Dl, Vl, Pr, Qr, Tr, Rr, Dr, Vr;
    split_in_parallel(b - a, [&] { split(a, m, Pl, Ql, Tl, Rl, Dl, Vl); },
                      [&] { split(m, b, Pr, Qr, Tr, Rr, Dr, Vr); });
    P.mul(Pl, Pr);
    Q.mul(Ql, Qr);
    BigNatural t = product(Pl, Tr);
    BigNatural u = product(Rr, Dl);
    T.mul(Tl, Qr);
    T += t;  // T = Tl Qr + Pl Tr
    R.mul(Rl, Dr);
    R += u;  // R = Rl Dr + Rr Dl
    D.mul(Dl, Dr);
    t.mul(t, Rl);
    u.mul(Qr, Vl);
    u += t;
    V.mul(Dr, u);
    Pl.mul(Pl, Dl);
    Pl.mul(Pl, Vr);
    V += Pl;  // V = Dr (Qr Vl + Rl Pl Tr) + Dl Pl Vr
    progress_add(Phase::series, join_units(b - a));
}

void EulerGamma::split_qtdv(Digit a, Digit b, BigNatural& Q, BigNatural& T, BigNatural& D,
                            BigNatural& V) {
    if (b - a < 4) {
        leaves(a, b, nullptr, Q, T, nullptr, D, V);
        return;
    }
    Digit m = a + (b - a) / 2;
    BigNatural Pl, Ql, Tl, Rl, Dl, Vl, Qr, Tr, Dr, Vr;
    split_in_parallel(b - a, [&] { split(a, m, Pl, Ql, Tl, Rl, Dl, Vl); },
                      [&] { split_qtdv(m, b, Qr, Tr, Dr, Vr); });
    Q.mul(Ql, Qr);
    D.mul(Dl, Dr);
    BigNatural t = product(Pl, Tr);
    T.mul(Tl, Qr);
    T += t;
    t.mul(t, Rl);
    BigNatural u = product(Qr, Vl);
    u += t;
    V.mul(Dr, u);
    Pl.mul(Pl, Dl);
    Pl.mul(Pl, Vr);
    V += Pl;
    progress_add(Phase::series, join_units(b - a));
}

// Closed forms for one, two and three terms d = a + 1, e = a + 2, f = a + 3 (what the general
// step gives for the same range), with one-word products wherever they fit. P and R are skipped
// when null (the upper spine).
void EulerGamma::leaves(Digit a, Digit b, BigNatural* P, BigNatural& Q, BigNatural& T,
                        BigNatural* R, BigNatural& D, BigNatural& V) {
    const BigNatural& n2 = n_squared;
    Digit d = a + 1, e = a + 2, f = a + 3;
    switch (b - a) {
        case 1:
            if (P) *P = n2;
            Q = d;
            Q *= d;
            T = n2;
            if (R) *R = Digit(1);
            D = d;
            V = n2;
            return;
        case 2: {
            D = d;
            D *= e;
            Q.sqr(D);  // (d e)^2
            BigNatural p;
            p.sqr(n2);  // N2^2
            mul_pair_into(T, n2, e, e);
            T += p;     // T = N2 e^2 + N2^2
            if (R) {
                *R = d;
                *R += e;
            }
            V.mul_digit(T, e);
            V.muladd(p, d);  // V = T e + N2^2 d
            if (P) *P = p;
            return;
        }
        default: {  // three terms
            BigNatural q;
            q.sqr(n2);  // N2^2
            V.mul_digit(q, d);
            BigNatural p;
            p.mul(q, n2);  // N2^3
            D = d;
            mul_pair(D, e, f);  // d e f
            Q.sqr(D);
            BigNatural t;
            mul_pair_into(t, n2, e, e);
            q += t;  // N2^2 + N2 e^2
            V.muladd(q, e);
            mul_pair_into(T, q, f, f);
            mul_pair(V, f, f);
            V.muladd(p, d);
            V.muladd(p, e);  // V += N2^3 (d + e), exact whatever the size of d + e
            if (R) {
                // R = d e + (d + e) f, formed exactly
                *R = d;
                *R += e;
                *R *= f;
                BigNatural de(d);
                de *= e;
                *R += de;
            }
            T += p;
            V *= f;
            BigNatural pde;
            mul_pair_into(pde, p, d, e);
            V += pde;  // V += N2^3 d e
            if (P) *P = p;
            return;
        }
    }
}

}  // namespace digits
