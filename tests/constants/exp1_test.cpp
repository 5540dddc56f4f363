#include "constants/exp1.h"

#include <gmp.h>
#include <mpfr.h>

#include <cmath>

#include "support/gmp_support.h"
#include "support/reference.h"

namespace digits {
namespace {

using test::expected_text;
using test::same_digits;
using test::text_of;
using test::to_mpz;

// The term-by-term sum (up to 400 digits), the switch to binary splitting, and the output's
// first block and tail groups around 9 and 900 digits.
TEST(Exp1, DigitsMatchReference) {
    for (Digit d : {0u, 1u, 9u, 10u, 399u, 400u, 401u, 899u, 900u, 1000u, 3999u, 4000u, 4001u, 4100u,
                    9999u}) {
        SCOPED_TRACE(d);
        const Exp1 e(d);
        EXPECT_TRUE(test::invariants_hold(e.value));
        EXPECT_TRUE(same_digits(text_of(e), expected_text("exp1", d)));
    }
}

TEST(Exp1, PrecisionCarriesNineGuardDigits) {
    EXPECT_EQ(Exp1(0).precision, 1u);
    EXPECT_EQ(Exp1(0).decimals, 0u);
    EXPECT_EQ(Exp1(4001).precision, 417u);
    EXPECT_EQ(Exp1(4001).decimals, 4001u);
}

// Both methods fall short of the exact scaled e, by less than a unit of the digit after the last
// one printed: the direct sum loses at most one unit of the last word per term, the split sum only
// the tail of the series beyond its N terms.
TEST(Exp1, BothMethodsFallShortWithinTheGuardDigits) {
    for (Digit d : {400u, 401u, 4000u}) {
        SCOPED_TRACE(d);
        const Exp1 e(d);
        // floor(e * 2^(32 precision)) from an exact partial sum long past the precision.
        test::Mpz sum, term, one;
        mpz_ui_pow_ui(one, 2, 32 * e.precision + 64);
        mpz_set(term, one);
        for (unsigned k = 1; mpz_sgn(term.v) != 0; ++k) {
            mpz_add(sum, sum, term);
            mpz_tdiv_q_ui(term, term, k);
        }
        mpz_tdiv_q_2exp(sum, sum, 64);
        mpz_tdiv_q_2exp(one, one, 64);
        mpz_sub(sum, sum, to_mpz(e.value));
        EXPECT_GE(mpz_sgn(sum.v), 0);
        test::Mpz scaled;
        mpz_ui_pow_ui(scaled, 10, d + 1);
        mpz_mul(scaled, scaled, sum);
        EXPECT_LT(mpz_cmp(scaled, one), 0);
    }
}

// The check series (2k + 2) / (2k + 1)! against the reference, and the fast formula, on both sides
// of the fast formula's switch and at its own smallest counts.
TEST(Exp1, CheckFormulaMatchesReferenceAndFast) {
    for (Digit d : {0u, 1u, 2u, 3u, 30u, 400u, 401u, 4001u, 12345u, 40000u}) {
        SCOPED_TRACE(d);
        const std::string check = text_of(Exp1(d, Formula::check));
        EXPECT_TRUE(same_digits(check, expected_text("exp1", d)));
        EXPECT_TRUE(same_digits(check, text_of(Exp1(d))));
    }
}

// The check series is within a unit of floor(e * 2^(32 p)) (the cuts may leave it a hair high),
// with the least terms its bound allows (one fewer leaves a tail above the quarter unit).
TEST(Exp1, CheckSeriesWithinItsBound) {
    for (Digit p : {1u, 2u, 5u, 100u, 2000u}) {
        SCOPED_TRACE(p);
        BigNatural v;
        Exp1::check_sum(p, v);
        test::Mpz exact;
        {
            mpfr_t c;
            mpfr_init2(c, 32 * p + 64);
            mpfr_set_ui(c, 1, MPFR_RNDD);
            mpfr_exp(c, c, MPFR_RNDD);
            mpfr_mul_2ui(c, c, 32 * p, MPFR_RNDD);
            mpfr_get_z(exact, c, MPFR_RNDD);
            mpfr_clear(c);
        }
        mpz_sub(exact, exact, to_mpz(v));
        EXPECT_GE(mpz_cmp_si(exact.v, -1), 0);
        EXPECT_LE(mpz_cmp_si(exact.v, 1), 0);
        const Digit n = Exp1::check_terms(p);
        const double tail = std::lgamma(2.0 * (n - 1) + 2) / std::log(2.0) - std::log2(4.0 * n);
        EXPECT_LT(tail, 32.0 * p + 3);
    }
}

// split against Q(a, b) = prod max(k, 1) and T(a, b) = sum Q(j + 1, b) evaluated in GMP: the
// leaves of one, two and three terms on both sides of the one-word product bound (a + 1 or a + 2
// below 65535), and longer ranges whose halves meet there.
TEST(Exp1, SplitMatchesItsDefinition) {
    struct Range { Digit a, b; };
    const Range ranges[] = {
        {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 100}, {1, 2}, {1, 3}, {1, 4}, {7, 11},
        {65531, 65533}, {65532, 65534}, {65533, 65535}, {65534, 65536}, {65530, 65533},
        {65531, 65534}, {65532, 65535}, {65533, 65536}, {65500, 65600}, {100000000, 100000003},
        {200000000, 200000137},
    };
    for (const Range& r : ranges) {
        SCOPED_TRACE(testing::Message() << "[" << r.a << ", " << r.b << ")");
        BigNatural Q, T;
        Exp1::split(r.a, r.b, Q, T);
        EXPECT_TRUE(test::invariants_hold(Q));
        EXPECT_TRUE(test::invariants_hold(T));
        test::Mpz q, t;
        mpz_set_ui(q, 1);
        for (Digit j = r.b; j-- > r.a;) {  // T accumulates Q(j + 1, b) before Q takes factor j
            mpz_add(t, t, q);
            mpz_mul_ui(q, q, j == 0 ? 1 : j);
        }
        EXPECT_EQ(mpz_cmp(to_mpz(Q), q), 0);
        EXPECT_EQ(mpz_cmp(to_mpz(T), t), 0);
    }
}

TEST(Exp1, SplitLeavesAtZero) {
    struct Leaf { Digit b; unsigned long q, t; };
    for (const Leaf& leaf : {Leaf{1, 1, 1}, Leaf{2, 1, 2}, Leaf{3, 2, 5}}) {
        BigNatural Q, T;
        Exp1::split(0, leaf.b, Q, T);
        EXPECT_EQ(mpz_cmp_ui(to_mpz(Q).v, leaf.q), 0) << leaf.b;
        EXPECT_EQ(mpz_cmp_ui(to_mpz(T).v, leaf.t), 0) << leaf.b;
    }
}

// N is the first n whose estimate exceeds the digit count, and N terms are enough: the tail
// 1/N! + 1/(N+1)! + ... < 2/N! stays below 10^-d.
TEST(Exp1, TermCountIsSmallestSufficient) {
    const auto estimate = [](double n) { return std::trunc((n + 0.5) * std::log10(n) - n * 0.04 * 11); };
    // Counts past 2^32 up to the cap, where N passes 2^31 (but stays a word).
    for (std::uint64_t d : {401ull, 4001ull, 4100ull, 10000ull, 123457ull, 1000000ull, 10000000ull,
                            100000000ull, 1290000000ull, 4294967297ull, 20686621299ull}) {
        SCOPED_TRACE(d);
        const Digit n = Exp1::term_count(d);
        EXPECT_GT(estimate(n), double(d));
        EXPECT_LE(estimate(n - 1), double(d));
        EXPECT_GT(std::lgamma(n + 1.0) / std::log(10.0) - std::log10(2.0), double(d));
    }
    EXPECT_GT(Exp1::term_count(Exp1::max_decimals()), 2147483648u);
    EXPECT_EQ(Exp1::check_max_decimals(), max_decimals_below_cap());
    EXPECT_LT(Exp1::check_terms(kMaxPrecisionWords), 2147483648u);
}

}  // namespace
}  // namespace digits
