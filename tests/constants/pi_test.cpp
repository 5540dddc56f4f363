// Pi: the digits of every method against the reference file, the error of each method in units of
// the last word against MPFR's pi, and the binary-splitting leaves against their definitions.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "constants/pi.h"
#include "support/gmp_support.h"
#include "support/reference.h"

namespace digits::test {
namespace {

// ---- independent references ----

// floor(pi * 2^bits) from MPFR, bracketed from both sides so the floor is certain.
Mpz pi_floor(unsigned long bits) {
    mpfr_t lo, hi;
    mpfr_inits2(bits + 64, lo, hi, (mpfr_ptr)nullptr);
    mpfr_const_pi(lo, MPFR_RNDD);
    mpfr_const_pi(hi, MPFR_RNDU);
    mpfr_mul_2ui(lo, lo, bits, MPFR_RNDD);
    mpfr_mul_2ui(hi, hi, bits, MPFR_RNDU);
    Mpz a, b;
    mpfr_get_z(a, lo, MPFR_RNDD);
    mpfr_get_z(b, hi, MPFR_RNDD);
    mpfr_clears(lo, hi, (mpfr_ptr)nullptr);
    EXPECT_EQ(mpz_cmp(a, b), 0) << "MPFR bracket too wide";
    return a;
}

// floor(pi * 2^(32 precision)) - value, as a signed count of units of the last word.
long long deficit(const BigNatural& value, Digit precision) {
    Mpz d = pi_floor(32ul * precision);
    mpz_sub(d, d, to_mpz(value));
    EXPECT_TRUE(mpz_fits_slong_p(d)) << "error of " << mpz_sizeinbase(d, 2) << " bits";
    return mpz_get_si(d);
}

Mpz signed_mpz(const BigInteger& x) {
    EXPECT_TRUE(invariants_hold(x));
    Mpz m = to_mpz(x);
    bool zero = mpz_sgn(m.v) == 0;
    EXPECT_TRUE(zero ? x.sign == 0 : x.sign == 1 || x.sign == -1) << "sign " << x.sign;
    if (x.sign < 0) mpz_neg(m, m);
    return m;
}

Mpz mpz_of(long v) {
    Mpz m;
    mpz_set_si(m, v);
    return m;
}

// x equals want, sign and magnitude.
::testing::AssertionResult same(const BigInteger& x, const Mpz& want) {
    Mpz got = signed_mpz(x);
    if (mpz_cmp(got, want) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << hex(got) << ", want " << hex(want);
}

struct Sums {
    Mpz P, Q, T;
};

// P, Q, T over [a, b) straight from the definitions, by T(a, k+1) = T(a, k) q(k) + A(k) P(a, k+1).
template <class Term>
Sums sums_by_definition(unsigned long a, unsigned long b, Term term) {
    Sums s;
    mpz_set_ui(s.P, 1);
    mpz_set_ui(s.Q, 1);
    mpz_set_ui(s.T, 0);
    Mpz p, q, A;
    for (unsigned long k = a; k < b; ++k) {
        term(k, p, q, A);
        mpz_mul(s.P, s.P, p);
        mpz_mul(s.T, s.T, q);
        mpz_addmul(s.T, A, s.P);
        mpz_mul(s.Q, s.Q, q);
    }
    return s;
}

// p(k) = -(6k-5)(2k-1)(6k-1), q(k) = k^3 640320^3 / 24, A(k) = 13591409 + 545140134 k.
void pi_term(unsigned long k, mpz_ptr p, mpz_ptr q, mpz_ptr A) {
    mpz_set_ui(p, 6 * k - 5);
    mpz_mul_ui(p, p, 2 * k - 1);
    mpz_mul_ui(p, p, 6 * k - 1);
    mpz_neg(p, p);
    mpz_set_ui(q, k);
    mpz_pow_ui(q, q, 3);
    Mpz c("10939058860032000");  // 640320^3 / 24
    mpz_mul(q, q, c);
    mpz_set_ui(A, 545140134);
    mpz_mul_ui(A, A, k);
    mpz_add_ui(A, A, 13591409);
}

const char* const kX = "67260000573346401857890833280324001";
const char* const kY = "84053989845252405227667844800045";
const char* const kX2 = "4523907677126558306649571416259229774826262000949472534147211536648001";

// p(k) = 2k - 3, q(k) = 2k x^2, A(k) = -1.
void root_term(unsigned long k, mpz_ptr p, mpz_ptr q, mpz_ptr A) {
    mpz_set_ui(p, 2 * k - 3);
    mpz_set_str(q, kX2, 10);
    mpz_mul_ui(q, q, 2 * k);
    mpz_set_si(A, -1);
}

std::string range_name(const char* what, unsigned long a, unsigned long b) {
    std::ostringstream out;
    out << what << " [" << a << ", " << b << ")";
    return out.str();
}

// ---- the constants of the root series ----

TEST(PiRootConstants, AreThePellSolutionAndItsSquare) {
    EXPECT_EQ(mpz_cmp(to_mpz(Pi::root_x()), Mpz(kX)), 0);
    EXPECT_EQ(mpz_cmp(to_mpz(Pi::root_y()), Mpz(kY)), 0);
    EXPECT_EQ(mpz_cmp(to_mpz(Pi::root_x2()), Mpz(kX2)), 0);
    EXPECT_TRUE(invariants_hold(Pi::root_x()));
    EXPECT_TRUE(invariants_hold(Pi::root_y()));
    EXPECT_TRUE(invariants_hold(Pi::root_x2()));
    // x^2 - 640320 y^2 = 1 and root_x2 = root_x^2
    Mpz x = to_mpz(Pi::root_x()), y2 = to_mpz(Pi::root_y()), x2;
    mpz_mul(x2, x, x);
    EXPECT_EQ(mpz_cmp(x2, to_mpz(Pi::root_x2())), 0);
    mpz_mul(y2, y2, y2);
    mpz_submul_ui(x2, y2, 640320);
    EXPECT_EQ(mpz_cmp(x2, mpz_of(1)), 0);
    // built once: the same object on every call
    EXPECT_EQ(&Pi::root_x2(), &Pi::root_x2());
}

// ---- leaves ----

TEST(PiSplit, SmallestRangesHaveTheirClosedForms) {
    BigInteger P, Q, T;
    Pi::split(1, 2, P, Q, T);
    EXPECT_TRUE(same(P, mpz_of(-5)));
    EXPECT_TRUE(same(Q, Mpz("10939058860032000")));
    EXPECT_TRUE(same(T, mpz_of(-5 * (13591409 + 545140134LL))));

    Pi::split(1, 3, P, Q, T);
    EXPECT_TRUE(same(P, mpz_of(1155)));  // (-5) (-(7 * 3 * 11))
    Sums want = sums_by_definition(1, 3, pi_term);
    EXPECT_TRUE(same(Q, want.Q));
    EXPECT_TRUE(same(T, want.T));

    Pi::split_root(2, 3, P, Q, T);
    Mpz four_x2(kX2);
    mpz_mul_ui(four_x2, four_x2, 4);
    EXPECT_TRUE(same(P, mpz_of(1)));
    EXPECT_TRUE(same(Q, four_x2));
    EXPECT_TRUE(same(T, mpz_of(-1)));
}

// Leaves fold their small factors into one word while the product stays below 2^31 and apply
// them one by one beyond; the starting indices sit on both sides of every bound where that
// changes (for products of two or three of the factors), up to the largest indices a run reaches.
const std::vector<unsigned long> kLeafStarts = {
    1,    2,    3,    4,    5,    308,  309,  310,  311,   644,   645,   646,   1288,  1289,
    1290, 1291, 5460, 5461, 5462, 8190, 8191, 8192, 13376, 13377, 13378, 23169, 23170, 23171,
    23172, 32765, 32766, 32767, 32768, 46339, 46340, 46341, 1000000, 1435660, 7060001};

TEST(PiSplit, LeavesAndSmallRangesMatchTheDefinitionAcrossTheWordBounds) {
    for (unsigned long a : kLeafStarts) {
        for (unsigned long len : {1, 2, 3, 4, 5, 7, 12}) {
            SCOPED_TRACE(range_name("pi series", a, a + len));
            BigInteger P(7), Q(-7), T(7);  // outputs are overwritten whatever they held
            Pi::split(Digit(a), Digit(a + len), P, Q, T);
            Sums want = sums_by_definition(a, a + len, pi_term);
            EXPECT_TRUE(same(P, want.P));
            EXPECT_TRUE(same(Q, want.Q));
            EXPECT_TRUE(same(T, want.T));
            if (len >= 2) {
                BigInteger Q2(3), T2(-3);
                Pi::split_qt(Digit(a), Digit(a + len), Q2, T2);
                EXPECT_TRUE(same(Q2, want.Q));
                EXPECT_TRUE(same(T2, want.T));
            }
        }
    }
}

TEST(PiSplitRoot, LeavesAndSmallRangesMatchTheDefinitionAcrossTheWordBounds) {
    for (unsigned long a : kLeafStarts) {
        if (a < 2) continue;
        for (unsigned long len : {1, 2, 3, 4, 5, 7, 12}) {
            SCOPED_TRACE(range_name("root series", a, a + len));
            BigInteger P(7), Q(-7), T(7);
            Pi::split_root(Digit(a), Digit(a + len), P, Q, T);
            Sums want = sums_by_definition(a, a + len, root_term);
            EXPECT_TRUE(same(P, want.P));
            EXPECT_TRUE(same(Q, want.Q));
            EXPECT_TRUE(same(T, want.T));
            if (len >= 2) {
                BigInteger Q2(3), T2(-3);
                Pi::split_root_qt(Digit(a), Digit(a + len), Q2, T2);
                EXPECT_TRUE(same(Q2, want.Q));
                EXPECT_TRUE(same(T2, want.T));
            }
        }
    }
}

// Long ranges: the recursion's combination step and the products it hands to mul.
TEST(PiSplit, LongRangesMatchTheDefinition) {
    for (auto [a, b] : {std::pair<unsigned long, unsigned long>{1, 353}, {353, 706}, {1, 1000},
                        {8000, 8400}}) {
        SCOPED_TRACE(range_name("range", a, b));
        Sums want = sums_by_definition(a, b, pi_term);
        BigInteger P, Q, T;
        Pi::split(Digit(a), Digit(b), P, Q, T);
        EXPECT_TRUE(same(P, want.P));
        EXPECT_TRUE(same(Q, want.Q));
        EXPECT_TRUE(same(T, want.T));
        Pi::split_qt(Digit(a), Digit(b), Q, T);
        EXPECT_TRUE(same(Q, want.Q));
        EXPECT_TRUE(same(T, want.T));

        Sums root = sums_by_definition(a + 1, b, root_term);
        Pi::split_root(Digit(a + 1), Digit(b), P, Q, T);
        EXPECT_TRUE(same(P, root.P));
        EXPECT_TRUE(same(Q, root.Q));
        EXPECT_TRUE(same(T, root.T));
        Pi::split_root_qt(Digit(a + 1), Digit(b), Q, T);
        EXPECT_TRUE(same(Q, root.Q));
        EXPECT_TRUE(same(T, root.T));
    }
}

// ---- the methods: error in units of the last word ----

// direct_sum truncates at every step, so it ends below pi by a few units per pass (tens of
// thousands of units at the most); the guard digits hold about 2^29.9 units.
TEST(PiDirectSum, EndsJustBelowPi) {
    for (Digit precision : {1u, 2u, 3u, 10u, 105u, 1039u, 1040u, 6143u}) {
        SCOPED_TRACE("precision " + std::to_string(precision));
        BigNatural value(5);
        Pi::direct_sum(precision, value);
        EXPECT_TRUE(invariants_hold(value));
        long long d = deficit(value, precision);
        EXPECT_GT(d, 0);  // every division truncates, so never at or above
        EXPECT_LT(d, 1LL << 20);
    }
}

// Both series sums have one truncating division (the Newton root one more truncation, worth
// under 0.004 units), and their series are cut beyond the last word: also at the counts just
// below a new pi term, where the proportional margin of the term count alone (10,011 to 10,014
// digits, for one) lets the cut reach the printed digits.
TEST(PiSplitSum, IsTheFloorOrJustBelow) {
    for (Digit decimals : {209u, 300u, 1000u, 5000u, 9999u, 10000u, 10011u, 10014u, 10027u, 12345u,
                           30000u}) {
        SCOPED_TRACE("decimals " + std::to_string(decimals));
        Digit precision = digits_to_words(decimals + 9);
        for (auto method : {Pi::split_sum, Pi::split_sum_binomial_root}) {
            BigNatural value(5);
            method(decimals, precision, value);
            EXPECT_TRUE(invariants_hold(value));
            long long d = deficit(value, precision);
            EXPECT_GE(d, 0);
            EXPECT_LE(d, 2);
        }
    }
}

// The AGM makes L - 1 passes for 2^L <= 32 (precision + 1) < 2^(L+1) bits. The precisions just
// below the next power of two get the fewest passes for their length. The rounding of the late
// passes, multiplied by 2^i in the sum S, would grow past 2^20 units here without the guard word.
TEST(PiAgm, ConvergesToTheFloor) {
    for (Digit precision : {1u, 2u, 6u, 14u, 30u, 31u, 62u, 126u, 254u, 255u, 510u, 1000u,
                            1022u, 2046u, 8190u, 8191u}) {
        SCOPED_TRACE("precision " + std::to_string(precision));
        BigNatural value(5);
        Pi::agm(precision, value);
        EXPECT_TRUE(invariants_hold(value));
        long long d = deficit(value, precision);
        EXPECT_LE(d < 0 ? -d : d, 2) << "deficit " << d;
    }
}

TEST(PiAgm, PassCountFollowsTheTopBitOfThePrecision) {
    struct Case {
        Digit precision, passes;
    };
    for (Case c : {Case{1, 5}, {62, 9}, {63, 10}, {10381027, 27},  // 100,000,000 digits
                   {134217726, 30}, {134217727, 31},  // 32 (p + 1) = 2^32 at the earlier cap
                   {kMaxPrecisionWords, 34}}) {
        EXPECT_EQ(Pi::agm_passes(c.precision), c.passes) << "precision " << c.precision;
    }
    EXPECT_EQ(digits_to_words(100000000 + 9), 10381027u);
}

// ---- digits ----

std::string digits_of(Digit decimals, void (*method)(Digit, Digit, BigNatural&)) {
    FixedPoint x(decimals);
    method(decimals, x.precision, x.value);
    return text_of(x);
}

void direct(Digit, Digit precision, BigNatural& value) { Pi::direct_sum(precision, value); }
void agm(Digit, Digit precision, BigNatural& value) { Pi::agm(precision, value); }

TEST(Pi, DigitsMatchTheReference) {
    for (Digit decimals : {0u, 1u, 2u, 9u, 10u, 100u, 899u, 900u, 1000u, 2399u, 2400u, 9999u, 10000u, 10001u,
                           10011u, 10012u, 10013u, 10014u, 10027u, 10028u}) {
        SCOPED_TRACE("decimals " + std::to_string(decimals));
        Pi pi(decimals);
        EXPECT_EQ(pi.decimals, decimals);
        EXPECT_EQ(pi.precision, digits_to_words(decimals + 9));
        EXPECT_TRUE(same_digits(text_of(pi), expected_text("pi", decimals)));
    }
}

TEST(Pi, EveryMethodGivesTheReferenceDigits) {
    for (Digit decimals : {300u, 4321u, 9999u, 10000u}) {
        SCOPED_TRACE("decimals " + std::to_string(decimals));
        std::string want = expected_text("pi", decimals);
        EXPECT_TRUE(same_digits(digits_of(decimals, direct), want));
        EXPECT_TRUE(same_digits(digits_of(decimals, Pi::split_sum), want));
        EXPECT_TRUE(same_digits(digits_of(decimals, Pi::split_sum_binomial_root), want));
        EXPECT_TRUE(same_digits(digits_of(decimals, agm), want));
    }
}

// The methods differ in their lowest words, so the value tells which one the constructor chose.
TEST(Pi, ChoosesTheArctangentsBelow2400DigitsAndBinarySplittingFromThere) {
    Pi below(2399);
    EXPECT_EQ(below.precision, 250u);
    BigNatural direct_value;
    Pi::direct_sum(250, direct_value);
    EXPECT_EQ(below.value.compare(direct_value), 0);

    Pi from(2400);
    EXPECT_EQ(from.precision, 251u);
    BigNatural split_value;
    Pi::split_sum(2400, 251, split_value);
    EXPECT_EQ(from.value.compare(split_value), 0);
    Pi::direct_sum(251, direct_value);
    EXPECT_NE(from.value.compare(direct_value), 0);
}

// The check formula is the AGM below 10^8 digits, and agrees with the fast one.
TEST(Pi, CheckFormulaIsTheAgmAndAgrees) {
    for (Digit decimals : {0u, 1u, 50u, 2399u, 2400u, 10000u, 10013u, 23456u, 60000u}) {
        SCOPED_TRACE("decimals " + std::to_string(decimals));
        Pi check(decimals, Formula::check);
        BigNatural agm_value;
        Pi::agm(check.precision, agm_value);
        EXPECT_EQ(check.value.compare(agm_value), 0);
        EXPECT_TRUE(same_digits(text_of(check), text_of(Pi(decimals))));
    }
}

// The driver's range check: the largest count whose precision stays below the cap.
// The check formula keeps the earlier cap.
TEST(Pi, MaxDecimalsIsTheLastCountBelowThePrecisionCap) {
    const std::uint64_t m = Pi::max_decimals();
    EXPECT_LT(digits_to_words(m + 9), kMaxPrecisionWords);
    EXPECT_EQ(digits_to_words(m + 10), kMaxPrecisionWords);
    EXPECT_GT(m, std::uint64_t(1) << 34);
    EXPECT_EQ(Pi::check_max_decimals(), 1292913958u);
}

}  // namespace
}  // namespace digits::test
