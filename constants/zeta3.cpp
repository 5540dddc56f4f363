#include "constants/zeta3.h"

#include "constants/binary_splitting.h"
#include "constants/bits.h"

namespace digits {

namespace {

constexpr Digit kDirectSumLimit = 4000;  // digits; at most this many are summed term by term

// The largest k with 72k + 24 <= 2^31 - 1.
constexpr Digit kLargestTerm = (0x7FFFFFFF - 24) / 72;

}  // namespace

Digit Zeta3::term_count(Digit decimals) {
    if (decimals < 100000) return decimals / 5;
    return Digit(double(decimals) * 0.19880715705765406);
}

Digit Zeta3::max_decimals() {
    // term_count is monotonic above 100,000 digits; find the last count whose terms 1 ... N - 1
    // all keep 72k + 24 in one signed word, and stay within the precision cap.
    Digit d = Digit(double(kLargestTerm + 2) / 0.19880715705765406);
    while (term_count(d) > kLargestTerm + 1) --d;
    while (term_count(d + 1) <= kLargestTerm + 1) ++d;
    return d;
}

Zeta3::Zeta3(Digit decimals) : FixedPoint(decimals) {
    if (decimals <= kDirectSumLimit) {
        direct_sum(precision, value);
        return;
    }
    Digit n = term_count(decimals);
    Digit m = (n + 1) / 2;
    BigInteger P1, Q1, T1, Q2, T2;
    split(1, m, P1, Q1, T1);
    split_qt(m, n, Q2, T2);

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
