#include "constants/zeta3.h"

#include "constants/binary_splitting.h"
#include "constants/bits.h"
#include "constants/series.h"

namespace digits {

namespace {

constexpr Digit kDirectSumLimit = 4000;  // check formula: digits summed term by term
constexpr Digit kFastDirectSumLimit = 600;   // fast formula: digits summed term by term (measured)

// zeta(3) = S / (1031443875 * 2^11), S = sum over k >= 0 of a(k) prod_{j=1..k} p(j) / q(j), with
//   p(j) = j^5 (2j-1)^3 (3j-2)(3j-1)(4j-3)(4j-1)(6j-5)(6j-1),
//   q(j) = -270 (9j+1)(9j+2)(9j+4)(9j+5)(9j+7)(9j+8)(10j+1)(10j+3)(10j+7)(10j+9)
//               (12j+1)(12j+5)(12j+7)(12j+11),
// and a(k) of degree 11 (kA below, constant term first): Zuniga's series of 2023. Every factor
// of p is at most its leading coefficient times j and every factor of q at least its own, so
// |p(j) / q(j)| <= 41472 / 29753893555200000 = r, about 10^(-11.86).
struct Zeta3Series {
    // Its terms are long (14 factors each side and an a(k) of several limbs): 16-term blocks
    // took 0.97 times the time of 32-term ones to 10^7 digits, 64-term ones 1.07 times.
    static constexpr std::uint64_t block_terms = 16;
    static constexpr std::uint64_t kA[12] = {
        2539221463380ull,     55800350430619ull,    543035311757517ull,
        3094818610007883ull,  11495362203169095ull, 29262452925092202ull,
        52160137207884216ull, 65180430489299744ull, 56019281176488240ull,
        31567339140195744ull, 10506477648460032ull, 1565994397644288ull};

    void first(BigInteger& a0) const {
        a0 = 0;
        mul_u64_add(a0, 1, kA[0]);
    }
    // Factors up to 12j + 11 stay below 2^32 for j < 3.5 * 10^8; past that mul_factors takes
    // them as two-word factors.
    void leaf(std::uint64_t k, BigInteger& P, BigInteger& Q, BigInteger& T) const {
        const std::uint64_t j = k;
        P = 1;
        mul_factors(P, {j, j, j, j, j, 2 * j - 1, 2 * j - 1, 2 * j - 1, 3 * j - 2, 3 * j - 1,
                        4 * j - 3, 4 * j - 1, 6 * j - 5, 6 * j - 1});
        Q = -270;
        mul_factors(Q, {9 * j + 1, 9 * j + 2, 9 * j + 4, 9 * j + 5, 9 * j + 7, 9 * j + 8,
                        10 * j + 1, 10 * j + 3, 10 * j + 7, 10 * j + 9, 12 * j + 1, 12 * j + 5,
                        12 * j + 7, 12 * j + 11});
        // T = a(k) p(k), a(k) by Horner's rule.
        T = 0;
        mul_u64_add(T, 1, kA[11]);
        for (int i = 10; i >= 0; --i) mul_u64_add(T, j, kA[i]);
        T *= P;
    }
    void block(std::uint64_t a, std::uint64_t b, BigInteger& P, BigInteger& Q, BigInteger& T) const {
        factor_block(a, b, [](std::uint64_t j, TermFactors& f) {
            for (std::uint64_t x : {j, j, j, j, j, 2 * j - 1, 2 * j - 1, 2 * j - 1, 3 * j - 2,
                                    3 * j - 1, 4 * j - 3, 4 * j - 1, 6 * j - 5, 6 * j - 1})
                f.push_p(x);
            for (std::uint64_t x : {std::uint64_t(270), 9 * j + 1, 9 * j + 2, 9 * j + 4, 9 * j + 5,
                                    9 * j + 7, 9 * j + 8, 10 * j + 1, 10 * j + 3, 10 * j + 7,
                                    10 * j + 9, 12 * j + 1, 12 * j + 5, 12 * j + 7, 12 * j + 11})
                f.push_q(x);
            f.q_negative = true;
            f.horner(1, kA[11]);
            for (int i = 10; i >= 0; --i) f.horner(j, kA[i]);
        }, P, Q, T);
    }
};

}  // namespace

// a(j) <= a(1) j^11 for j >= 1 (positive coefficients), and (N + i)^11 <= N^11 2^(11 i), so the
// tail from N is at most a(1) N^11 r^N / (1 - 2048 r) < 1.000001 a(1) N^11 r^N; divided by
// 1031443875 * 2^11 that is below 2^16.92 N^11 r^N, with a(1) = 261453668681892960: a quarter
// unit of 2^(-32 precision) once 2^17 N^11 r^N <= 2^(-32 precision - 2).
std::uint64_t Zeta3::fast_terms(Digit precision) {
    return terms_for_tail(32.0 * precision + 2, std::log2(29753893555200000.0 / 41472.0), 11, 17);
}

// The cut levels: the terms alternate, and every join meets |P1 T2| <= 2^(-20) |T1 Q2|. With
// t(k) = a(k) p(a) ... p(k) / (q(a) ... q(k)) the terms of a range from a, each at most 2^11 r
// times the one before (a(k + 1) / a(k) <= 2^11), so |T1 / Q1| >= |t(a)| / 2 and
// |T2 / Q2| <= 2 a(m) |p(m) / q(m)|; then |P1 T2| / |T1 Q2| <= 4 (a(m) / a(a)) r^(m - a)
// <= 4 (2^11 r)^(m - a) <= 2^13 r < 2^(-26). The first term's join likewise.
// Truncation below a quarter unit, the cuts far below one, the division below one: value is
// within 1.3 units of zeta(3) * 2^(32 precision).
void Zeta3::fast_sum(Digit precision, BigNatural& value) {
    Scaled T, Q;
    series_sum(Zeta3Series{}, fast_terms(precision), T, Q, truncation_bits(precision), true);
    mul_factors(Q.m, {1031443875, 2048});
    series_quotient(T, Q, precision, value);
}

namespace {

// The largest k with 72k + 24 <= 2^31 - 1.
constexpr Digit kLargestTerm = (0x7FFFFFFF - 24) / 72;

}  // namespace

Digit Zeta3::term_count(Digit decimals) {
    if (decimals < 100000) return decimals / 5;
    return Digit(double(decimals) * 0.19880715705765406);
}

std::uint64_t Zeta3::max_decimals() { return max_decimals_below_cap(); }

std::uint64_t Zeta3::check_max_decimals() {
    // term_count is monotonic above 100,000 digits; find the last count whose terms 1 ... N - 1
    // all keep 72k + 24 in one signed word, and stay within the precision cap.
    Digit d = Digit(double(kLargestTerm + 2) / 0.19880715705765406);
    while (term_count(d) > kLargestTerm + 1) --d;
    while (term_count(d + 1) <= kLargestTerm + 1) ++d;
    return d;
}

Zeta3::Zeta3(std::uint64_t decimals, Formula formula) : FixedPoint(decimals) {
    if (formula == Formula::fast) {
        if (decimals <= kFastDirectSumLimit)
            direct_sum(precision, value);
        else
            fast_sum(precision, value);
        return;
    }
    if (decimals <= kDirectSumLimit) {
        direct_sum(precision, value);
        return;
    }
    Digit n = term_count(Digit(decimals));
    Digit m = (n + 1) / 2;
    BigInteger P1, Q1, T1, Q2, T2;
    split_in_parallel(n, [&] { split(1, m, P1, Q1, T1); }, [&] { split_qt(m, n, Q2, T2); });

    BigInteger X(T1 * Q2);
    T1 = T2 * P1;
    X.add(T1, X);          // X = T(1, N)
    BigInteger& D = T2;    // T2 is no longer needed
    D = Q1 * Q2;           // D = Q(1, N)
    X += D * 12463;        // the k = 0 term
    D *= 10368;

    std::uint64_t s = trailing_zero_bits(D);
    D >>= Digit(s);
    X.lmove(precision);
    value.assign_quotient(X, D);
    value >>= Digit(s);
}

void Zeta3::split(Digit a, Digit b, BigInteger& P, BigInteger& Q, BigInteger& T) {
    if (b - a == 1) {
        // p(a) = -a^5 (2a - 1)^3, with one-word partial products while they stay below 2^31.
        int ia = int(a);
        int odd = 2 * ia - 1;
        if (a <= 32767) {
            P = ia * ia;
            P *= ia * ia;
        } else {
            P = ia;
            P = P * P;
            P = P * P;
        }
        if (a <= 8191) {
            P *= ia * odd;
            P *= odd * odd;
        } else {
            P *= ia;
            P *= odd;
            P *= odd;
            P *= odd;
        }
        P.negate();

        // T = A(a) p(a), A by Horner's rule.
        T = 126392;
        T *= ia; T += 412708;
        T *= ia; T += 531578;
        T *= ia; T += 336367;
        T *= ia; T += 104000;
        T *= ia; T += 12463;
        T *= P;

        // q(a) = (4a + 1)^3 (4a + 3)^3 (72a + 24)(3a + 2).
        int f1 = 4 * ia + 1;
        int f3 = 4 * ia + 3;
        if (Digit(f3) <= 32767) {
            Q = f1 * f1;
            Q *= f1 * f3;
            Q *= f3 * f3;
        } else {
            Q = f1;
            Q *= f1;
            Q *= f1;
            Q *= f3;
            Q *= f3;
            Q *= f3;
        }
        Q *= 72 * ia + 24;
        Q *= 3 * ia + 2;
        return;
    }
    split_halves<&Zeta3::split>(a, b, P, Q, T);
}

void Zeta3::split_qt(Digit a, Digit b, BigInteger& Q, BigInteger& T) {
    split_upper<&Zeta3::split, 1>(a, b, Q, T);
}

// zeta(3) = 1/64 sum (-1)^k (k!)^10 (205k^2 + 250k + 77) / ((2k+1)!)^5. p holds 4 times the
// scaled factorial part, so that the final shift by 8 divides by both the 4 and the 64.
void Zeta3::direct_sum(Digit precision, BigNatural& value) {
    BigNatural one(1);
    BigNatural p;
    p.lshift(one, 32 * precision + 2);
    BigNatural q(77);
    BigNatural r;
    value = Digit(0);
    Digit j = 1, i = 3, w = 96, u = 455;
    Digit rem;
    do {
        r.mul(p, q);
        if (j % 2 == 1)
            value += r;
        else
            value -= r;
        q += u;
        if (w <= 0x3FFFE0) {  // j <= 65535: j^2 fits a word
            p *= j * j;
            p *= j * j;
            p *= j;
        } else {
            for (int k = 0; k < 5; ++k) p *= j;
        }
        if (i <= 0xFFFF) {
            digits::div(p, i * i, p, rem);
            digits::div(p, i * i, p, rem);
        } else {
            for (int k = 0; k < 4; ++k) digits::div(p, i, p, rem);
        }
        digits::div(p, w, p, rem);
        i += 2;
        j += 1;
        w += 64;
        u += 410;
    } while (!p.is_zero());
    value >>= 8;
}

}  // namespace digits
