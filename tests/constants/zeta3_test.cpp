#include "constants/zeta3.h"

#include <gmp.h>
#include <mpfr.h>

#include "constants/scaled_oracle.h"
#include "support/gmp_support.h"
#include "support/reference.h"

namespace digits {
namespace {

using test::expected_text;
using test::same_digits;
using test::text_of;
using test::to_mpz;

// Both formulas, each on both sides of its switch to binary splitting, against the reference
// digits.
TEST(Zeta3, DigitsMatchReference) {
    for (Digit d : {0u, 1u, 9u, 10u, 100u, 600u, 601u, 899u, 900u, 3999u, 4000u, 4001u, 4100u,
                    20000u}) {
        SCOPED_TRACE(d);
        EXPECT_TRUE(same_digits(text_of(Zeta3(d)), expected_text("zeta3", d)));
        EXPECT_TRUE(same_digits(text_of(Zeta3(d, Formula::check)), expected_text("zeta3", d)));
    }
}

// The fast series falls short of zeta(3) * 2^(32 precision) by less than 1.25 units, at small
// precisions (a term or two) and across term-count steps (each word adds about 0.8 terms).
TEST(Zeta3, FastSeriesWithinItsBound) {
    for (Digit p : {1u, 2u, 3u, 4u, 5u, 6u, 50u, 417u, 418u, 419u, 420u, 2000u}) {
        SCOPED_TRACE(p);
        BigNatural v;
        Zeta3::fast_sum(p, v);
        long s = test::shortfall([](mpfr_ptr c, mpfr_rnd_t r) { mpfr_zeta_ui(c, 3, r); },
                                 32ull * p, v);
        EXPECT_GE(s, -1);  // the terms alternate: the partial sum may end just above
        EXPECT_LE(s, 1);
    }
}

// Counts on both sides of steps of the fast series' term count (the term count follows the
// precision in words), against the reference.
TEST(Zeta3, DigitsAtTermCountSteps) {
    for (Digit from : {601u, 5000u, 30000u}) {
        const Digit d = test::next_term_count_step(from, Zeta3::fast_terms);
        for (Digit c : {d - 1, d}) {
            SCOPED_TRACE(c);
            EXPECT_TRUE(same_digits(text_of(Zeta3(c)), expected_text("zeta3", c)));
        }
    }
}

// The two formulas agree on every digit at counts between the term-count steps of both series.
TEST(Zeta3, FormulasAgree) {
    for (Digit d : {601u, 3000u, 4001u, 4013u, 9999u, 12345u, 40000u}) {
        SCOPED_TRACE(d);
        EXPECT_TRUE(same_digits(text_of(Zeta3(d, Formula::check)), text_of(Zeta3(d))));
    }
}

// With one word of precision the term-by-term sum stops after three terms, each truncated.
TEST(Zeta3, DirectSumAtOneWordIsTwoUnitsLow) {
    BigNatural v;
    Zeta3::direct_sum(1, v);
    mpfr_t z;
    mpfr_init2(z, 128);
    mpfr_zeta_ui(z, 3, MPFR_RNDN);
    mpfr_mul_2ui(z, z, 32, MPFR_RNDN);
    test::Mpz exact;
    mpfr_get_z(exact, z, MPFR_RNDD);
    mpfr_clear(z);
    mpz_sub_ui(exact, exact, 2);
    EXPECT_EQ(mpz_cmp(to_mpz(v), exact), 0);
}

TEST(Zeta3, FirstLeaf) {
    BigInteger P, Q, T;
    Zeta3::split(1, 2, P, Q, T);
    EXPECT_EQ(P.sign, -1);
    EXPECT_EQ(mpz_cmp_ui(to_mpz(P).v, 1), 0);
    EXPECT_EQ(Q.sign, 1);
    EXPECT_EQ(mpz_cmp_ui(to_mpz(Q).v, 24ul * 4 * 5 * 125 * 343), 0);
    EXPECT_EQ(T.sign, -1);
    EXPECT_EQ(mpz_cmp_ui(to_mpz(T).v, 126392 + 412708 + 531578 + 336367 + 104000 + 12463), 0);
}

// Leaves on both sides of the one-word product bounds (a <= 8191, 4a + 3 <= 32767, a <= 32767)
// against p(k), q(k) and A(k) p(k) evaluated in GMP.
TEST(Zeta3, LeavesOnBothSidesOfOneWordBounds) {
    for (Digit a : {1u, 8190u, 8191u, 8192u, 8193u, 32767u, 32768u, 1000000u, 29826161u}) {
        SCOPED_TRACE(a);
        BigInteger P, Q, T;
        Zeta3::split(a, a + 1, P, Q, T);
        test::Mpz k, t, p, q, A;
        mpz_set_ui(k, a);
        mpz_pow_ui(p, k, 5);                 // p = -a^5 (2a - 1)^3
        mpz_set_ui(t, 2ul * a - 1);
        mpz_pow_ui(t, t, 3);
        mpz_mul(p, p, t);
        mpz_set_ui(t, 4ul * a + 1);          // q = (4a+1)^3 (4a+3)^3 (72a+24)(3a+2)
        mpz_pow_ui(q, t, 3);
        mpz_set_ui(t, 4ul * a + 3);
        mpz_pow_ui(t, t, 3);
        mpz_mul(q, q, t);
        mpz_mul_ui(q, q, 72ul * a + 24);
        mpz_mul_ui(q, q, 3ul * a + 2);
        const unsigned long coef[] = {126392, 412708, 531578, 336367, 104000, 12463};
        mpz_set_ui(A, 0);
        for (unsigned long c : coef) {
            mpz_mul(A, A, k);
            mpz_add_ui(A, A, c);
        }
        mpz_mul(A, A, p);
        EXPECT_EQ(P.sign, -1);
        EXPECT_EQ(mpz_cmp(to_mpz(P), p), 0);
        EXPECT_EQ(mpz_cmp(to_mpz(Q), q), 0);
        EXPECT_EQ(T.sign, -1);
        EXPECT_EQ(mpz_cmp(to_mpz(T), A), 0);
    }
}

// The program's range is the precision cap: the fast series' term count stays below 2^31 there,
// while its largest leaf factor, 12k + 11 for the last term, passes 2^32 (a two-word factor).
TEST(Zeta3, RangeIsThePrecisionCap) {
    EXPECT_EQ(Zeta3::max_decimals(), max_decimals_below_cap());
    const std::uint64_t last = Zeta3::fast_terms(kMaxPrecisionWords) - 1;
    EXPECT_LT(last, std::uint64_t(1) << 31);
    EXPECT_GT(12 * last + 11, std::uint64_t(1) << 32);
}

// The check formula's range ends where 72k + 24 leaves a signed word.
TEST(Zeta3, CheckRangeEndsWhereTheLeafFactorLeavesAWord) {
    const std::uint64_t max = Zeta3::check_max_decimals();
    EXPECT_LE(72.0 * (Zeta3::term_count(max) - 1) + 24, 2147483647.0);
    EXPECT_GT(72.0 * (Zeta3::term_count(max + 1) - 1) + 24, 2147483647.0);
    EXPECT_GT(max, 150000000u);
    // 99,999 digits use N = 99,999 / 5, 100,000 digits the 1/5.03 rule: fewer terms.
    EXPECT_EQ(Zeta3::term_count(99999), 19999u);
    EXPECT_LT(Zeta3::term_count(100000), Zeta3::term_count(99999));
}

}  // namespace
}  // namespace digits
