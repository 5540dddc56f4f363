#include "constants/series.h"

#include <gmp.h>

#include <cmath>
#include <cstdint>

#include "support/gmp_support.h"

namespace digits {
namespace {

using test::Mpz;
using test::to_mpz;

// A positive series with wide leaves: a(k) = 2k + 1, p(j) = j^3 + 3, q(j) = 7 j (j + 5) (j + 2^20).
struct Positive {
    void first(BigInteger& a0) const { a0 = 1; }
    void leaf(std::uint64_t k, BigInteger& P, BigInteger& Q, BigInteger& T) const {
        const std::uint64_t j = k;
        P = 0;
        mul_u64_add(P, 1, j * j * j + 3);
        Q = 7;
        mul_factors(Q, {j, j + 5, j + (1u << 20)});
        T = P;
        mul_u64(T, 2 * j + 1);
    }
};

// An alternating one: q(j) = -(3j + 1).
struct Alternating {
    void first(BigInteger& a0) const { a0 = 5; }
    void leaf(std::uint64_t k, BigInteger& P, BigInteger& Q, BigInteger& T) const {
        P = int(k) + 1;
        Q = -(3 * int(k) + 1);
        T = P;
        T *= int(k) + 5;
    }
};

// An alternating one whose terms shrink by 2^(-24) or more: every join has |P1 T2| far below
// 2^(-20) |T1 Q2|, so its levels may be cut. a(k) = k + 2, p(j) = j + 1, q(j) = -2^24 (j + 7) - 5.
struct FastAlternating {
    void first(BigInteger& a0) const { a0 = 2; }
    void leaf(std::uint64_t k, BigInteger& P, BigInteger& Q, BigInteger& T) const {
        P = int(k) + 1;
        Q = 0;
        mul_u64_add(Q, 1, (std::uint64_t(k) + 7) * (1u << 24) + 5);
        Q.negate();
        T = P;
        T *= int(k) + 2;
    }
};

// Leaves far past 2^32, as ln(2)'s and gamma's take near the cap: p(j) = 2j - 1,
// q(j) = 216 (6j + 1)(6j + 5), a(k) = 1497 + 1794 k, the factors past 2^32 from j = 2^30 on.
struct WideIndex {
    void first(BigInteger& a0) const { a0 = 1497; }
    void leaf(std::uint64_t j, BigInteger& P, BigInteger& Q, BigInteger& T) const {
        P = 1;
        mul_factors(P, {2 * j - 1});
        Q = 1;
        mul_factors(Q, {216, 6 * j + 1, 6 * j + 5});
        T = P;
        mul_u64(T, 1497 + 1794 * j);
    }
};

// A positive series with leaves of 700 words, so that its joins' values pass kOwnBlockWords and
// each is released after its last product: p(j) = 2^22400 + j, q(j) = 3 2^22400 + 5j + 1,
// a(k) = 2k + 1.
struct LongLeaves {
    void first(BigInteger& a0) const { a0 = 1; }
    void leaf(std::uint64_t k, BigInteger& P, BigInteger& Q, BigInteger& T) const {
        const Digit j = Digit(k);
        P = 1;
        P.lmove(700);
        Q = P;
        Q *= 3;
        P += j;
        Q += 5 * j + 1;
        T = P;
        T *= 2 * j + 1;
    }
};

// m * 2^e as an integer (e >= 0) in GMP.
Mpz value_of(const Scaled& x) {
    Mpz v = to_mpz(x.m);
    if (x.m.sign < 0) mpz_neg(v, v);
    mpz_mul_2exp(v, v, mpz_size(v.v) ? x.e : 0);
    return v;
}

// The sum of the first N terms from the definition, as num / den.
template <class S>
void by_definition(Digit N, long a0, Mpz& num, Mpz& den) {
    mpq_t sum, term, f;
    mpq_inits(sum, term, f, nullptr);
    mpq_set_si(term, 1, 1);
    BigInteger A;
    S{}.first(A);
    mpq_set_si(sum, a0, 1);
    for (Digit k = 1; k < N; ++k) {
        BigInteger P, Q, T;
        S{}.leaf(k, P, Q, T);
        Mpz p = to_mpz(P), q = to_mpz(Q), t = to_mpz(T);
        if (P.sign < 0) mpz_neg(p, p);
        if (Q.sign < 0) mpz_neg(q, q);
        if (T.sign < 0) mpz_neg(t, t);
        // term(k) = term(k-1) p / q, and a(k) term(k) = (T / P) term(k)
        mpq_set_num(f, p);
        mpq_set_den(f, q);
        mpq_canonicalize(f);
        mpq_mul(term, term, f);
        mpq_set_num(f, t);
        mpq_set_den(f, p);
        mpq_canonicalize(f);
        mpq_mul(f, f, term);
        mpq_add(sum, sum, f);
    }
    mpz_set(num, mpq_numref(sum));
    mpz_set(den, mpq_denref(sum));
    mpq_clears(sum, term, f, nullptr);
}

// T / Q from the splitting is the sum of the terms, for both signs and term counts that make the
// spine of every shape.
TEST(Series, ExactSumsMatchTheDefinition) {
    for (Digit N : {1u, 2u, 3u, 4u, 5u, 17u, 64u, 100u}) {
        SCOPED_TRACE(N);
        Mpz num, den, lhs, rhs;
        Scaled T, Q;
        series_sum(Positive{}, N, T, Q);
        by_definition<Positive>(N, 1, num, den);
        mpz_mul(lhs, value_of(T).v, den);
        mpz_mul(rhs, value_of(Q).v, num);
        EXPECT_EQ(mpz_cmp(lhs, rhs), 0);
        BigInteger X, D;
        series_sum<Alternating>(N, X, D);
        by_definition<Alternating>(N, 5, num, den);
        Mpz x = to_mpz(X), d = to_mpz(D);
        if (X.sign < 0) mpz_neg(x, x);
        if (D.sign < 0) mpz_neg(d, d);
        mpz_mul(lhs, x, den);
        mpz_mul(rhs, d, num);
        EXPECT_EQ(mpz_cmp(lhs, rhs), 0);
    }
}

// An alternating series cut to `bits`, as a tree and as a fold of its cut levels (whose pieces
// here go down to a few terms): T / Q within the factor 1 +- 4 N 2^(1 - bits) of the exact sum
// (the bound's 2^(36 - bits) covers every N up to 2^32).
TEST(Series, TruncatedAlternatingWithinTheirBound) {
    for (Digit N : {3u, 10u, 50u, 300u, 1000u}) {
        Scaled T0, Q0;
        series_sum(FastAlternating{}, N, T0, Q0);
        for (std::uint64_t bits : {40u, 64u, 100u, 257u}) {
            for (bool fold : {false, true}) {
                SCOPED_TRACE(testing::Message() << N << " terms cut to " << bits << " bits, fold "
                                                << fold);
                Scaled T, Q;
                series_sum(FastAlternating{}, N, T, Q, bits, fold);
                EXPECT_LE(bit_length(Q.m), bits);
                // |T Q0 - T0 Q| 2^(bits - 1) <= 4 N |T0 Q0|
                Mpz a, b, diff, scale;
                mpz_mul(a, value_of(T).v, value_of(Q0).v);
                mpz_mul(b, value_of(T0).v, value_of(Q).v);
                mpz_sub(diff, a, b);
                mpz_abs(diff, diff);
                mpz_mul_2exp(diff, diff, bits - 1);
                mpz_mul(scale, value_of(T0).v, value_of(Q0).v);
                mpz_abs(scale, scale);
                mpz_mul_ui(scale, scale, 4ul * N);
                EXPECT_LE(mpz_cmp(diff, scale), 0);
            }
        }
    }
}

// T and Q of N terms cut to `bits` fall below the exact T0 and Q0 by at most the factor the
// bound allows, 1 - 4 (N - 1) 2^(1 - bits), and never exceed them.
void expect_cut_within_bound(const Scaled& T, const Scaled& Q, const Scaled& T0, const Scaled& Q0,
                             Digit N, std::uint64_t bits) {
    EXPECT_LE(bit_length(T.m), bits);
    for (auto [cut, exact] : {std::pair{&T, &T0}, std::pair{&Q, &Q0}}) {
        Mpz got = value_of(*cut), want = value_of(*exact), slack;
        EXPECT_LE(mpz_cmp(got, want), 0);
        // (want - got) 2^(bits - 1) <= 4 (N - 1) want
        mpz_sub(slack, want, got);
        mpz_mul_2exp(slack, slack, bits - 1);
        mpz_mul_ui(want, want, 4ul * (N - 1) + 1);
        EXPECT_LE(mpz_cmp(slack, want), 0);
    }
}

// Cut to `bits`, as a tree and as a fold, T and Q keep within the bound.
TEST(Series, TruncatedLevelsWithinTheirBound) {
    for (Digit N : {3u, 10u, 50u, 300u, 1000u}) {
        Scaled T0, Q0;
        series_sum(Positive{}, N, T0, Q0);
        for (std::uint64_t bits : {33u, 64u, 100u, 257u}) {
            for (bool fold : {false, true}) {
                SCOPED_TRACE(testing::Message() << N << " terms cut to " << bits << " bits, fold "
                                                << fold);
                Scaled T, Q;
                series_sum(Positive{}, N, T, Q, bits, fold);
                expect_cut_within_bound(T, Q, T0, Q0, N, bits);
            }
        }
    }
}

// Joins of long values, exact and cut (as a tree and as a fold): the exact sum is the
// definition's, and the cut T and Q fall below the exact ones by at most the bound's factor.
TEST(Series, LongValuesJoinExactlyAndWithinTheCut) {
    for (Digit N : {9u, 40u}) {
        SCOPED_TRACE(N);
        Mpz num, den, lhs, rhs;
        Scaled T0, Q0;
        series_sum(LongLeaves{}, N, T0, Q0);
        by_definition<LongLeaves>(N, 1, num, den);
        mpz_mul(lhs, value_of(T0).v, den);
        mpz_mul(rhs, value_of(Q0).v, num);
        EXPECT_EQ(mpz_cmp(lhs, rhs), 0);
        for (std::uint64_t bits : {std::uint64_t(32 * 2500), std::uint64_t(32 * 9000)}) {
            for (bool fold : {false, true}) {
                SCOPED_TRACE(testing::Message() << "cut to " << bits << " bits, fold " << fold);
                Scaled T, Q;
                series_sum(LongLeaves{}, N, T, Q, bits, fold);
                expect_cut_within_bound(T, Q, T0, Q0, N, bits);
            }
        }
    }
}

// The quotient is floor(T 2^(32 p) / Q) whatever the exponents and factors of two.
TEST(Series, QuotientOfScaledValues) {
    for (std::int64_t te : {0, 5, 40, 100}) {
        for (std::int64_t qe : {0, 3, 64}) {
            SCOPED_TRACE(testing::Message() << te << " " << qe);
            Scaled T, Q;
            T.m = 123456789;
            T.m *= 1000003;
            T.e = te;
            Q.m = 3 * 1024 * 7;
            Q.e = qe;
            BigNatural v;
            series_quotient(T, Q, 3, v);
            Mpz want;
            mpz_set_ui(want, 123456789ul * 1000003ul);
            mpz_mul_2exp(want, want, 96 + te);
            mpz_fdiv_q_ui(want, want, 3 * 1024 * 7);
            mpz_fdiv_q_2exp(want, want, qe);
            EXPECT_EQ(mpz_cmp(to_mpz(v), want), 0);
        }
    }
}

// Sums of values with different exponents: exact when bits = 0; cut, within 2^(1 - bits) of the
// exact sum and never above it for positive operands, whichever operand is long or short.
TEST(Series, AddAlignsExponents) {
    struct Case { std::int64_t ea, eb; Digit words_a, words_b; };
    for (Case c : {Case{0, 40, 1, 1}, Case{40, 0, 1, 1}, Case{5, 300, 4, 1}, Case{300, 5, 4, 1},
                   Case{0, 1000, 3, 2}, Case{64, 64, 2, 3}}) {
        for (std::uint64_t bits : {std::uint64_t(0), std::uint64_t(50), std::uint64_t(200)}) {
            SCOPED_TRACE(testing::Message() << c.ea << " " << c.eb << " " << c.words_a << " "
                                            << c.words_b << " cut to " << bits);
            Scaled a, b, r;
            a.m = 1;
            b.m = 1;
            for (Digit i = 0; i < c.words_a; ++i) a.m *= int(0x7654321 + i);
            for (Digit i = 0; i < c.words_b; ++i) b.m *= int(0x1234567 + 3 * i);
            a.e = c.ea;
            b.e = c.eb;
            add(r, a, b, bits);
            Mpz want, got = value_of(r), diff;
            mpz_add(want, value_of(a).v, value_of(b).v);
            if (bits == 0) {
                EXPECT_EQ(mpz_cmp(got, want), 0);
            } else {
                EXPECT_LE(bit_length(r.m), bits);
                EXPECT_LE(mpz_cmp(got, want), 0);
                mpz_sub(diff, want, got);
                mpz_mul_2exp(diff, diff, bits - 1);
                EXPECT_LE(mpz_cmp(diff, want), 0);
            }
        }
    }
}

// Products of every aliasing, exact and cut: the value (cut toward zero when cut) and a block
// fitted to the result, so that a cut level does not keep the room of its uncut product (also
// where the cut keeps three quarters of it, as where the cut begins).
TEST(Series, ProductsFitTheirBlocks) {
    test::Operands ops(7);
    for (Digit words : {1u, 40u, 700u, kOwnBlockWords / 2}) {
        for (std::uint64_t bits : {std::uint64_t(0), std::uint64_t(64), std::uint64_t(32 * 300),
                                   std::uint64_t(48) * words}) {
            for (int alias : {0, 1, 2}) {  // r distinct, r = a, r = b
                SCOPED_TRACE(testing::Message() << words << " words cut to " << bits << ", alias "
                                                << alias);
                Scaled a, b, c;
                a.m = BigInteger(test::from_mpz(ops.draw(words)), -1);
                b.m = BigInteger(test::from_mpz(ops.draw(words + 3)));
                a.e = 7;
                b.e = 30;
                Mpz exact;
                mpz_mul(exact, value_of(a).v, value_of(b).v);
                Scaled& r = alias == 0 ? c : alias == 1 ? a : b;
                mul(r, a, b, bits);
                Mpz got = value_of(r), diff;
                mpz_sub(diff, exact, got);  // the cut moves the negative product toward zero
                if (bits == 0 || mpz_sizeinbase(exact, 2) <= bits + 37) {
                    EXPECT_EQ(mpz_cmp(got, exact), 0);
                } else {
                    EXPECT_LE(bit_length(r.m), bits);
                    EXPECT_LE(mpz_sgn(diff.v), 0);
                    mpz_neg(diff, diff);
                    mpz_mul_2exp(diff, diff, bits - 1);
                    mpz_neg(exact, exact);
                    EXPECT_LE(mpz_cmp(diff, exact), 0);
                }
                const BigNatural& m = r.m;
                if (2 * words + 3 >= kOwnBlockWords) {  // shorter products keep their blocks
                    EXPECT_LE(Digit(m.msd - m.root), m.size / 4 + 8);
                }
            }
        }
    }
}

// The least N whose bound 2^c N^e 2^(-L N) meets 2^(-bits).
TEST(Series, TermsForTailAreTheLeastThatMeetTheBound) {
    struct Case { double bits, L, e, c; };
    for (Case k : {Case{64, 11.9, 1, 1}, Case{3000, 39.38, 11, 17}, Case{40, 9.9, 0, 0},
                   Case{1e6, 2.0, 3, 5}}) {
        Digit n = terms_for_tail(k.bits, k.L, k.e, k.c);
        auto bound = [&](double m) { return k.c + k.e * std::log2(m) - k.L * m; };
        EXPECT_LE(bound(n), -k.bits);
        if (n > 1) {
            EXPECT_GT(bound(n - 1), -k.bits - 1);
        }
    }
}

// Ranges of terms past 2^31 and 2^32, exact and cut, against the joins taken one leaf at a time
// in GMP (T = T q(k) + P a(k) p(k), P = P p(k), Q = Q q(k)): the middle of each range and every
// leaf index keep their 64 bits.
TEST(Series, RangesPastTwoToTheThirtySecond) {
    for (std::uint64_t a : {(std::uint64_t(1) << 31) - 3, (std::uint64_t(1) << 32) - 5,
                            (std::uint64_t(1) << 33) + 7, (std::uint64_t(1) << 36) + 1}) {
        for (std::uint64_t n : {1u, 2u, 37u}) {
            SCOPED_TRACE(testing::Message() << a << " + " << n);
            Mpz p, q, t, pk, qk, tk;
            mpz_set_ui(p, 1);
            mpz_set_ui(q, 1);
            mpz_set_ui(t, 0);
            for (std::uint64_t j = a; j < a + n; ++j) {
                mpz_set_ui(pk, 2 * j - 1);
                mpz_set_ui(qk, 216);
                mpz_mul_ui(qk, qk, 6 * j + 1);
                mpz_mul_ui(qk, qk, 6 * j + 5);
                mpz_mul_ui(tk, pk, 1497 + 1794 * j);
                mpz_mul(t, t, qk);
                mpz_addmul(t, p, tk);
                mpz_mul(p, p, pk);
                mpz_mul(q, q, qk);
            }
            Scaled P, Q, T;
            series_split(WideIndex{}, a, a + n, P, Q, T, 0);
            EXPECT_EQ(mpz_cmp(value_of(P), p), 0);
            EXPECT_EQ(mpz_cmp(value_of(Q), q), 0);
            EXPECT_EQ(mpz_cmp(value_of(T), t), 0);
            // Cut to 200 bits: T / Q within the bound's 1 +- 2^(41 - 200).
            series_split(WideIndex{}, a, a + n, P, Q, T, 200);
            mpf_t want, got, ratio;
            mpf_inits(want, got, ratio, nullptr);
            mpf_set_prec(want, 512);
            mpf_set_prec(got, 512);
            mpf_set_prec(ratio, 512);
            Mpz tt = value_of(T), qq = value_of(Q);
            mpf_set_z(got, tt);
            mpf_set_z(ratio, qq);
            mpf_div(got, got, ratio);
            mpf_set_z(want, t);
            mpf_set_z(ratio, q);
            mpf_div(want, want, ratio);
            mpf_sub(got, got, want);
            mpf_div(ratio, got, want);
            EXPECT_LT(std::fabs(mpf_get_d(ratio)), std::ldexp(1.0, 41 - 200));
            mpf_clears(want, got, ratio, nullptr);
        }
    }
}

// Word-folded factors and 64-bit factors against GMP.
TEST(Series, WideFactors) {
    BigInteger v(1);
    mul_factors(v, {4294967295ull, 65537, 65535, 3, 2147483648ull, 1});
    // Factors of 2^32 and more (leaves past 2^32 / 12 terms) between word-sized ones.
    mul_factors(v, {7, 4294967296ull, 11, 123456789012345ull, 13});
    mul_u64(v, 18446744073709551615ull);
    mul_u64_add(v, 4294967295ull, 18446744073709551557ull);
    Mpz want, t;
    mpz_set_ui(want, 4294967295ul);
    mpz_mul_ui(want, want, 65537ul * 65535ul * 3);
    mpz_mul_ui(want, want, 2147483648ul);
    mpz_mul_ui(want, want, 7ul * 11 * 13);
    mpz_mul_ui(want, want, 4294967296ul);
    mpz_mul_ui(want, want, 123456789012345ul);
    mpz_mul_ui(want, want, 18446744073709551615ul);
    mpz_mul_ui(want, want, 4294967295ul);
    mpz_add_ui(want, want, 18446744073709551557ul);
    EXPECT_EQ(mpz_cmp(to_mpz(v), want), 0);
    EXPECT_EQ(v.sign, 1);
}

}  // namespace
}  // namespace digits
