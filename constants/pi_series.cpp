// Pi by binary splitting: the Chudnovsky series for 1/pi and a binomial series for sqrt(640320),
// both summed exactly as fractions of integers, with one long division at the end.
#include <cstdint>
#include <initializer_list>

#include "constants/binary_splitting.h"
#include "constants/pi.h"
#include "constants/series.h"

namespace digits {

namespace {

// Pi series: v *= (6k - 5)(2k - 1)(6k - 1) = -p(k).
void mul_minus_p(BigInteger& v, std::uint64_t k) {
    mul_factors(v, {6 * k - 5, 2 * k - 1, 6 * k - 1});
}

// Pi series: v *= q(k) = k^3 * 640320^3 / 24, the constant as its two factors 147273600 * 74277120.
void mul_q(BigInteger& v, std::uint64_t k) {
    mul_factors(v, {k, k, k});
    v *= Digit(147273600);
    v *= Digit(74277120);
}

// Pi series: t = A(k) = 13591409 + 545140134 k.
void set_a(BigInteger& t, Digit k) {
    t = 545140134;
    t *= int(k);
    t += 13591409;
}

// v = m with sign +1 (m non-zero).
void set_positive(BigInteger& v, const BigNatural& m) {
    v = m;
}

// The radix-32 digits give the constants exactly; x^2 - 640320 y^2 = 1 and log10(x^2) = 69.6555.
constexpr const char* kRootX = "1JQ2P3OQIFH25E09DDDA1KD1";
constexpr const char* kRootY = "229Q8MPR3DNV36SDE9P7HD";
constexpr const char* kRootX2 = "2JSQ4J31843NN94KLN88HF3G1EA6DH2NQ24PCG707KEGHQ1";

// Term counts: one root term per 69.6555 digits, and pi terms a little denser than the one per
// 14.1816 digits that each is worth. That margin is proportional to the count: near 10,000
// digits it is below one term, and the series cut would reach into the printed digits, so two
// more terms (28 digits) keep the cut beyond the guard digits at every count.
constexpr double kRootTermsPerDigit = 0.014356365296166197;
constexpr double kPiTermsPerDigit = 0.07060002965201245;
constexpr Digit kPiExtraTerms = 2;

// The Chudnovsky series as the engine's description: a(k) = 13591409 + 545140134 k,
// p(k) = -(6k - 5)(2k - 1)(6k - 1), q(k) = k^3 640320^3 / 24.
struct ChudnovskySeries {
    void first(BigInteger& a0) const { a0 = 13591409; }
    void leaf(std::uint64_t k, BigInteger& P, BigInteger& Q, BigInteger& T) const {
        const std::uint64_t j = k;
        P = -1;
        mul_factors(P, {6 * j - 5, 2 * j - 1, 6 * j - 1});
        Q = 1;
        mul_factors(Q, {j, j, j, 147273600, 74277120});
        T = P;
        mul_u64(T, 13591409 + 545140134 * j);
    }
    void block(std::uint64_t a, std::uint64_t b, BigInteger& P, BigInteger& Q, BigInteger& T) const {
        factor_block(a, b, [](std::uint64_t j, TermFactors& f) {
            f.push_p(6 * j - 5);
            f.push_p(2 * j - 1);
            f.push_p(6 * j - 1);
            f.p_negative = true;
            for (int i = 0; i < 3; ++i) f.push_q(j);
            f.push_q(Limb(147273600) * 74277120);
            f.horner(1, 545140134);
            f.horner(j, 13591409);
        }, P, Q, T);
    }
};

}  // namespace

const BigNatural& Pi::root_x() {
    static const BigNatural x(kRootX, 32);
    return x;
}

const BigNatural& Pi::root_y() {
    static const BigNatural y(kRootY, 32);
    return y;
}

const BigNatural& Pi::root_x2() {
    static const BigNatural x2(kRootX2, 32);
    return x2;
}

// pi = 53360 sqrt(640320) Q / T, T / Q the sum of the pi terms k = 0 ... N - 1, taken as
// pi 2^(32 precision) = sqrt(640320 v^2) / 2^32 with v = floor(53360 (Q / T) 2^(32 (precision
// + 1))): the division comes first, so that the series' Q and T are gone before the root, the
// longest step, and the root's operand is its only long value (a product by the root and the
// operand 640320 2^(64 precision) of mostly zero words would both take longer and hold more).
// v is less than a unit low, so its root less than sqrt(640320) < 801 units and the floor one
// more, far below the 2^32 units of the guard word dropped at the end: the result is at most
// one unit low.
// The cut levels: |p(k) / q(k)| <= 72 k^3 / (k^3 640320^3 / 24) = r < 2^(-47) and
// a(k + 1) / a(k) <= 2, so as for zeta(3) every join has |P1 T2| / |T1 Q2| <= 8 r < 2^(-44),
// and the cuts cost far below a unit.
void Pi::split_sum(Digit decimals, Digit precision, BigNatural& value) {
    const Digit N = Digit(decimals * kPiTermsPerDigit) + kPiExtraTerms;
    Scaled T, Q;
    series_sum(ChudnovskySeries{}, N, T, Q, truncation_bits(precision));
    Q.m *= 53360;
    if (Q.m.sign < 0) Q.m.negate();
    BigNatural V;
    {
        BigNatural v;
        series_quotient(Q, T, precision + 1, v);  // gives the tree's scratch and tables back first
        // The square from half-length squares where it is long: whole, its scratch (seven
        // primes' residues and the limbs of the square) and tables beside v and V set the run's
        // peak (10^8 digits: 561 MB, above the division's).
        const HalvedProductsFrom halved(2 * v.size >= kLeanJoinFrom ? v.size : 0);
        V.sqr(v);
    }
    // The full square's scratch and tables are longer than the root's wrapped products need.
    if (precision >= kFreeTransformMemoryFrom) default_context().free_all();
    V *= Digit(640320);
    value.sqrt_taking(V);  // V is not needed after: the root holds no copy of it
    value.rmove(1);
}

// The same with sqrt(640320) = (x / y) (2x^2 Qr - Qr + Tr) / (2x^2 Qr) over the binomial series'
// terms [2, M), x^2 - 640320 y^2 = 1, all in one fraction, and the pi series by its own splitting
// with closed forms for short ranges (split, split_qt), apart from the engine's.
// Each series is split once more at its middle so that its upper half needs no P.
void Pi::split_sum_binomial_root(Digit decimals, Digit precision, BigNatural& value) {
    const Digit M = 2 + Digit(decimals * kRootTermsPerDigit);
    const Digit h = (M + 1) / 2;
    BigInteger P, Q, T, D, E;

    split_root(2, h, P, Q, T);
    D.lshift(root_x2(), 1);  // 2 x^2, positive
    T.sub(T, Q);
    Q = Q * D;
    T.add(Q, T);  // T = 2x^2 Q(2, h) - Q(2, h) + T(2, h), Q = 2x^2 Q(2, h)
    split_root_qt(h, M, D, E);
    BigInteger G(T * D);
    T = E * P;
    G.add(T, G);  // G / (Q D) = sqrt(1 - 1/x^2)
    G *= root_x();
    Q *= root_y();
    BigInteger H(Q * D);  // G / H = sqrt(640320)

    const Digit N = Digit(decimals * kPiTermsPerDigit) + kPiExtraTerms;
    const Digit k = (N + 1) / 2;
    split(1, k, P, Q, T);
    split_qt(k, N, D, E);
    BigInteger I(T * D);
    T = E * P;
    I.add(T, I);  // T(1, N)
    P = Q * D;    // Q(1, N)
    I += P * 13591409;  // the k = 0 term
    P *= 53360;
    I *= H;
    G *= P;
    G.lmove(precision);
    value.assign_quotient(G, I);
}

void Pi::split(Digit a, Digit b, BigInteger& P, BigInteger& Q, BigInteger& T) {
    switch (b - a) {
        case 1:
            P = -1;
            mul_minus_p(P, a);
            Q = 1;
            mul_q(Q, a);
            set_a(T, a);
            T *= P;
            return;
        case 2: {
            // T = A(a) p(a) q(a+1) + A(a+1) p(a) p(a+1)
            BigInteger L, K, R;
            P = 1;
            mul_minus_p(P, a);
            L = -P;  // p(a)
            mul_minus_p(P, a + 1);  // p(a) p(a+1): two negative factors
            Q = 1;
            mul_q(Q, a + 1);
            K = Q;  // q(a+1)
            mul_q(Q, a);
            set_a(T, a);
            R = T;  // A(a)
            T += 545140134;  // A(a+1)
            BigInteger X(T * P);
            BigInteger Y(L * K);
            T = Y * R;
            T.add(X, T);
            return;
        }
        case 3: {
            // T = A(a) p(a) q(a+1) q(a+2) + A(a+1) p(a) p(a+1) q(a+2) + A(a+2) p(a) p(a+1) p(a+2)
            BigInteger K, L, R1, R2;
            P = 1;
            mul_minus_p(P, a);
            mul_minus_p(P, a + 1);
            K = P;  // p(a) p(a+1)
            mul_minus_p(P, a + 2);
            P = -P;  // p(a) p(a+1) p(a+2)
            Q = 1;
            mul_q(Q, a + 1);
            mul_q(Q, a + 2);
            L = Q;  // q(a+1) q(a+2)
            mul_q(Q, a);
            set_a(T, a);
            R1 = T;
            T += 545140134;
            R2 = T;
            T += 545140134;
            BigInteger X(T * P);
            T = L * R1;
            mul_minus_p(T, a);
            T = -T;  // p(a) A(a) q(a+1) q(a+2)
            L = K * R2;
            mul_q(L, a + 2);  // p(a) p(a+1) A(a+1) q(a+2)
            T.add(L, T);
            T.add(X, T);
            return;
        }
        default:
            split_halves<&Pi::split>(a, b, P, Q, T);
            return;
    }
}

void Pi::split_qt(Digit a, Digit b, BigInteger& Q, BigInteger& T) {
    split_upper<&Pi::split, 3>(a, b, Q, T);
}

void Pi::split_root(Digit a, Digit b, BigInteger& P, BigInteger& Q, BigInteger& T) {
    const std::uint64_t k = a;
    switch (b - a) {
        case 1:
            P = int(2 * k - 3);
            set_positive(Q, root_x2());
            Q *= int(2 * k);
            T = -P;
            return;
        case 2:
            // T = -p(a) (q(a+1) + p(a+1))
            set_positive(Q, root_x2());
            T = Q;
            Q *= int(2 * k);
            T *= int(2 * k + 2);
            Q = Q * T;
            T += int(2 * k - 1);
            T *= int(2 * k - 3);
            T = -T;
            P = 1;
            mul_factors(P, {2 * k - 3, 2 * k - 1});
            return;
        case 3:
            // T = p(a) (-p(a+1) (q(a+2) + p(a+2)) - q(a+1) q(a+2))
            P = 1;
            mul_factors(P, {2 * k - 1, 2 * k + 1, 2 * k - 3});
            set_positive(Q, root_x2());
            T = Q;
            Q *= int(2 * k + 2);
            T *= int(2 * k + 4);
            Q *= T;
            T += int(2 * k + 1);
            T *= int(2 * k - 1);
            T = -T;
            T.sub(T, Q);
            T *= int(2 * k - 3);
            Q *= int(2 * k);
            Q *= root_x2();
            return;
        default:
            split_halves<&Pi::split_root>(a, b, P, Q, T);
            return;
    }
}

void Pi::split_root_qt(Digit a, Digit b, BigInteger& Q, BigInteger& T) {
    split_upper<&Pi::split_root, 3>(a, b, Q, T);
}

}  // namespace digits
