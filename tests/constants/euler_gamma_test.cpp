#include "constants/euler_gamma.h"
#include "constants/euler_gamma_block.h"

#include <gmp.h>

#include <cmath>
#include <vector>

#include "constants/scaled_oracle.h"
#include "support/gmp_support.h"
#include "support/reference.h"
#include "support/thread_count_scope.h"

namespace digits {
namespace {

using test::expected_text;
using test::same_digits;
using test::text_of;
using test::to_mpz;

TEST(EulerGamma, Parameters) {
    EXPECT_EQ(EulerGamma::parameter_n(1), 6u);
    EXPECT_EQ(EulerGamma::term_count(6), 21u);
    EXPECT_EQ(EulerGamma::parameter_n(digits_to_words(109)), 67u);
    EXPECT_EQ(EulerGamma::term_count(67), 240u);
}

// Term by term up to 500 digits (fast) and 10,000 (check), both formulas on both sides.
TEST(EulerGamma, DirectSumMatchesReference) {
    for (Digit d : {0u, 1u, 10u, 100u, 500u, 501u, 1000u, 9999u, 10000u}) {
        SCOPED_TRACE(d);
        EXPECT_TRUE(same_digits(text_of(EulerGamma(d)), expected_text("gamma", d)));
        EXPECT_TRUE(same_digits(text_of(EulerGamma(d, Formula::check)), expected_text("gamma", d)));
    }
}

// The refined formula's n: 5-smooth, meeting 24 e^(-8n) <= 2^(-32 p - 4), of the least cost
// n (80 + log2 of its odd factor) among the smooth n that meet it (a scan of them where it is
// short), and its term count meets 4.970625759544 n + 1.
TEST(EulerGamma, RefinedParameters) {
    auto smooth = [](std::uint64_t x) {
        for (std::uint64_t f : {2u, 3u, 5u})
            while (x % f == 0) x /= f;
        return x == 1;
    };
    auto meets = [](std::uint64_t n, Digit p) {
        return std::log2(24.0) - 8.0 * double(n) * std::log2(std::exp(1.0)) <= -32.0 * p - 4;
    };
    auto cost = [](std::uint64_t n) {
        std::uint64_t odd = n;
        while (odd % 2 == 0) odd /= 2;
        return double(n) * (80 + std::log2(double(odd)));
    };
    // The precision of the largest count: n just below 2^32.
    const Digit last = digits_to_words(EulerGamma::max_decimals() + 9);
    for (Digit p : {1u, 2u, 3u, 417u, 1000u, 103811u, kMaxCheckPrecisionWords, last, kMaxPrecisionWords}) {
        SCOPED_TRACE(p);
        const std::uint64_t n = EulerGamma::refined_n(p);
        EXPECT_TRUE(smooth(n));
        EXPECT_TRUE(meets(n, p));
        std::uint64_t least = EulerGamma::refined_least_n(p);
        while (!smooth(least)) ++least;
        std::uint64_t below = least - 1;
        while (below > 0 && !smooth(below)) --below;
        if (below > 0) {
            EXPECT_FALSE(meets(below, p));
        }
        EXPECT_LE(cost(n), cost(least));
        if (n <= 0xFFFFFFFF) {
            EXPECT_LT(double(n), 1.4 * double(least));
        }
        if (p <= 103811u) {
            for (std::uint64_t m = least; m < 2 * least; ++m)
                if (smooth(m) && m != n) {
                    EXPECT_GE(cost(m), cost(n)) << m;
                }
        }
        if (n <= 0xFFFFFFFF) {
            EXPECT_GE(double(EulerGamma::refined_terms(Digit(n))), 4.970625759544 * double(n) + 1);
        }
    }
    // At the largest count n is a word (ln(n) takes one) but the leaf indices pass 2^32: they
    // and the K0 factors 2 (2n) - 1 run in 64 bits, within the engine's 2^37.
    const std::uint64_t n = EulerGamma::refined_n(last);
    EXPECT_LE(n, 0xFFFFFFFFu);
    EXPECT_GT(EulerGamma::refined_n(last + 1), 0xFFFFFFFFu);
    EXPECT_GT(EulerGamma::refined_terms(Digit(n)), std::uint64_t(1) << 32);
    EXPECT_LT(EulerGamma::refined_terms(Digit(n)), std::uint64_t(1) << 37);
    EXPECT_EQ(EulerGamma::check_max_decimals(), max_decimals_below(kMaxCheckPrecisionWords));
}

// The refined formula against floor(gamma * 2^(32 p)): within a unit either side, at precisions
// from one word up, with the truncated levels at the bound's width, cut close to the bound
// (2^72 cuts' worth of guard) and not cut at all.
TEST(EulerGamma, RefinedWithinItsBound) {
    for (Digit p : {1u, 2u, 3u, 10u, 64u, 300u}) {
        for (std::uint64_t bits : {std::uint64_t(0), std::uint64_t(32ull * (p + 1) + 80), std::uint64_t(1) << 40}) {
            SCOPED_TRACE(testing::Message() << p << " words, cut at " << bits);
            BigNatural v;
            if (bits == 0)
                EulerGamma::refined_sum(p, v);
            else
                EulerGamma::refined_sum(p, v, bits);
            long s = test::shortfall([](mpfr_ptr c, mpfr_rnd_t r) { mpfr_const_euler(c, r); },
                                     32ull * p, v);
            EXPECT_GE(s, -1);
            EXPECT_LE(s, 1);
        }
    }
}

// K0's and ln(n)'s series beside S0's and I0's, from the least precision on: the same words as
// one thread's, whatever the count and cut.
TEST(EulerGamma, RefinedWithConcurrentPartsMatchesOneThread) {
    for (Digit p : {1u, 40u, 700u}) {
        for (std::uint64_t bits : {std::uint64_t(0), std::uint64_t(32) * (p + 4)}) {
            BigNatural want;
            EulerGamma::refined_sum(p, want, bits, 0);
            for (unsigned threads : {2u, 3u, 8u}) {
                SCOPED_TRACE(testing::Message() << p << " words, cut at " << bits << ", " << threads << " threads");
                const test::ThreadCountScope count(threads);
                BigNatural v;
                EulerGamma::refined_sum(p, v, bits, 0);
                EXPECT_EQ(v.compare(want), 0);
            }
        }
    }
}

// The refined formula from 10,001 digits against the reference, at counts on both sides of steps
// of its n, and agreeing with the check formula.
TEST(EulerGamma, RefinedMatchesReferenceAndCheck) {
    std::vector<Digit> counts = {10001};
    Digit n0 = EulerGamma::refined_n(digits_to_words(10010));
    for (Digit d = 10002; counts.size() < 3; ++d)
        if (EulerGamma::refined_n(digits_to_words(d + 9)) != n0) counts = {10001, d - 1, d};
    for (Digit d : counts) {
        SCOPED_TRACE(d);
        const std::string fast = text_of(EulerGamma(d));
        EXPECT_TRUE(same_digits(fast, expected_text("gamma", d)));
        EXPECT_TRUE(same_digits(text_of(EulerGamma(d, Formula::check)), fast));
    }
}

// The check formula by binary splitting from 10,001 digits, at counts whose n is odd and even
// (even n strips more factors of two from the divisor than there are fraction bits).
TEST(EulerGamma, SplitMatchesReferenceForOddAndEvenN) {
    std::vector<Digit> counts = {10001};
    bool seen[2] = {false, false};
    for (Digit d = 10002; !(seen[0] && seen[1]); d += 7) {
        int parity = EulerGamma::parameter_n(digits_to_words(d + 9)) % 2;
        if (!seen[parity]) counts.push_back(d);
        seen[parity] = true;
    }
    for (Digit d : counts) {
        SCOPED_TRACE(d);
        EXPECT_TRUE(same_digits(text_of(EulerGamma(d, Formula::check)), expected_text("gamma", d)));
    }
}

// The six quantities of a range from their definitions, with rational arithmetic in GMP.
struct Sums {
    test::Mpz P, Q, T, R, D, V;
};

Sums from_definitions(std::uint64_t a, std::uint64_t b, unsigned long n2) {
    Sums s;
    mpq_t pi, h, st, sv, t;
    mpq_inits(pi, h, st, sv, t, nullptr);
    mpq_set_ui(pi, 1, 1);
    mpz_set_ui(s.Q, 1);
    mpz_set_ui(s.D, 1);
    mpz_set_ui(s.P, 1);
    for (std::uint64_t i = a; i < b; ++i) {
        unsigned long k = i + 1ul;
        mpz_mul_ui(s.P, s.P, n2);
        mpz_mul_ui(s.Q, s.Q, k);
        mpz_mul_ui(s.Q, s.Q, k);
        mpz_mul_ui(s.D, s.D, k);
        mpq_set_ui(t, n2, 1);  // pi *= n2 / k^2
        mpq_mul(pi, pi, t);
        mpz_mul_ui(mpq_denref(pi), mpq_denref(pi), k);
        mpz_mul_ui(mpq_denref(pi), mpq_denref(pi), k);
        mpq_canonicalize(pi);
        mpq_set_ui(t, 1, k);   // h += 1 / k
        mpq_add(h, h, t);
        mpq_add(st, st, pi);
        mpq_mul(t, pi, h);
        mpq_add(sv, sv, t);
    }
    auto times = [&](mpz_ptr out, mpq_srcptr q, mpz_srcptr f) {
        mpq_t x;
        mpq_init(x);
        mpq_set_z(x, f);
        mpq_mul(x, x, q);
        EXPECT_EQ(mpz_cmp_ui(mpq_denref(x), 1), 0);
        mpz_set(out, mpq_numref(x));
        mpq_clear(x);
    };
    test::Mpz dq;
    mpz_mul(dq, s.D, s.Q);
    times(s.T, st, s.Q);
    times(s.V, sv, dq);
    times(s.R, h, s.D);
    mpq_clears(pi, h, st, sv, t, nullptr);
    return s;
}

// The closed forms of one, two and three terms, below and above the one-word bound 65535, and a
// general step, against the definitions; the upper-spine form agrees on Q, T, D, V.
TEST(EulerGamma, SplitAgainstDefinitions) {
    EulerGamma g(0);
    const unsigned long n = 1234567;
    g.n_squared = Digit(n);
    g.n_squared *= Digit(n);
    struct Range { Digit a, b; };
    const Range ranges[] = {{0, 1}, {0, 2}, {0, 3}, {5, 8}, {0, 9}, {65530, 65533},
                            {65531, 65534}, {65532, 65535}, {70000, 70003}, {3000000000u, 3000000003u},
                            {4294967290u, 4294967293u}, {65520, 65540}};
    for (const Range& r : ranges) {
        SCOPED_TRACE(testing::Message() << "[" << r.a << ", " << r.b << ")");
        Sums want = from_definitions(r.a, r.b, n * n);
        BigNatural P, Q, T, R, D, V;
        g.split(r.a, r.b, P, Q, T, R, D, V);
        EXPECT_EQ(mpz_cmp(to_mpz(P), want.P), 0);
        EXPECT_EQ(mpz_cmp(to_mpz(Q), want.Q), 0);
        EXPECT_EQ(mpz_cmp(to_mpz(T), want.T), 0);
        EXPECT_EQ(mpz_cmp(to_mpz(R), want.R), 0);
        EXPECT_EQ(mpz_cmp(to_mpz(D), want.D), 0);
        EXPECT_EQ(mpz_cmp(to_mpz(V), want.V), 0);
        BigNatural Q2, T2, D2, V2;
        g.split_qtdv(r.a, r.b, Q2, T2, D2, V2);
        EXPECT_EQ(Q2.compare(Q), 0);
        EXPECT_EQ(T2.compare(T), 0);
        EXPECT_EQ(D2.compare(D), 0);
        EXPECT_EQ(V2.compare(V), 0);
    }
}

// The refined formula's blocks of terms in limbs against the definitions: one term, two, the
// longest block, with n^2 near 2^64, k^2 past 2^64 and k^3 past 2^96 (the terms past 2^32 of
// the longest runs), and Q left out.
TEST(EulerGamma, BlockAgainstDefinitions) {
    struct Case { std::uint64_t n, a, b; };
    const std::uint64_t B = kGammaBlockTerms, far = std::uint64_t(1) << 36;
    const Case cases[] = {{7, 0, 1}, {7, 0, 2}, {1234567, 0, B}, {294912, 5, 5 + B / 2 + 1},
                          {4294967291u, 65520, 65520 + B}, {4294967291u, 4294967290u, 4294967290u + B},
                          {3, far - B, far - 1}, {4294967291u, far - B, far}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << ", [" << c.a << ", " << c.b << ")");
        const Sums want = from_definitions(c.a, c.b, c.n * c.n);
        for (bool need_q : {true, false}) {
            BigInteger P, Q(5), T, R, D, V;
            gamma_block(c.n * c.n, c.a, c.b, P, Q, T, R, D, V, need_q);
            EXPECT_EQ(mpz_cmp(to_mpz(P), want.P), 0);
            if (need_q) {
                EXPECT_EQ(mpz_cmp(to_mpz(Q), want.Q), 0);
            } else {
                EXPECT_TRUE(Q.is_zero());
            }
            EXPECT_EQ(mpz_cmp(to_mpz(T), want.T), 0);
            EXPECT_EQ(mpz_cmp(to_mpz(R), want.R), 0);
            EXPECT_EQ(mpz_cmp(to_mpz(D), want.D), 0);
            EXPECT_EQ(mpz_cmp(to_mpz(V), want.V), 0);
        }
    }
}

TEST(EulerGamma, FirstLeaves) {
    EulerGamma g(0);
    g.n_squared = Digit(7);
    BigNatural P, Q, T, R, D, V;
    g.split(0, 2, P, Q, T, R, D, V);  // P = N2^2, Q = 4, T = 4 N2 + N2^2, R = 3, D = 2, V = 8 N2 + 3 N2^2
    EXPECT_EQ(mpz_cmp_ui(to_mpz(P).v, 49), 0);
    EXPECT_EQ(mpz_cmp_ui(to_mpz(Q).v, 4), 0);
    EXPECT_EQ(mpz_cmp_ui(to_mpz(T).v, 28 + 49), 0);
    EXPECT_EQ(mpz_cmp_ui(to_mpz(R).v, 3), 0);
    EXPECT_EQ(mpz_cmp_ui(to_mpz(D).v, 2), 0);
    EXPECT_EQ(mpz_cmp_ui(to_mpz(V).v, 56 + 147), 0);
}

}  // namespace
}  // namespace digits
