// label: heavy
// Pi at long counts: the reference file's digits from binary splitting and from the AGM, and a
// count whose square-root series reaches the leaves whose factors no longer fold into one word.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <string>

#include "constants/pi.h"
#include "support/gmp_support.h"
#include "support/reference.h"

namespace digits::test {
namespace {

TEST(PiLong, BinarySplittingGivesTheReferenceDigits) {
    for (Digit decimals : {100000u, 1000000u}) {
        SCOPED_TRACE("decimals " + std::to_string(decimals));
        Pi pi(decimals);
        EXPECT_TRUE(same_digits(text_of(pi), expected_text("pi", decimals)));
    }
}

TEST(PiLong, AgmGivesTheReferenceDigits) {
    for (Digit decimals : {100000u, 1000000u}) {
        SCOPED_TRACE("decimals " + std::to_string(decimals));
        FixedPoint x(decimals);
        Pi::agm(x.precision, x.value);
        EXPECT_TRUE(invariants_hold(x.value));
        EXPECT_TRUE(same_digits(text_of(x), expected_text("pi", decimals)));
    }
}

// From about 1.61 million digits on, the binomial root series (the check formula's, from 10^8
// digits) has terms beyond a = 23171, whose leaves form (2a - 3)(2a - 1) in two words; the
// reference file is shorter, so MPFR's pi is the judge, of the fast formula too.
TEST(PiLong, SplitSumPastTheOneWordRootLeavesIsTheFloor) {
    const Digit decimals = 1700000;
    const Digit precision = digits_to_words(decimals + 9);
    BigNatural value, fast;
    Pi::split_sum_binomial_root(decimals, precision, value);
    Pi::split_sum(decimals, precision, fast);
    EXPECT_TRUE(invariants_hold(value));
    EXPECT_TRUE(invariants_hold(fast));

    const unsigned long bits = 32ul * precision;
    mpfr_t pi;
    mpfr_init2(pi, bits + 64);
    mpfr_const_pi(pi, MPFR_RNDZ);
    mpfr_mul_2ui(pi, pi, bits, MPFR_RNDZ);
    Mpz floor_pi, deficit;
    mpfr_get_z(floor_pi, pi, MPFR_RNDZ);
    mpfr_clear(pi);
    mpz_sub(deficit, floor_pi, to_mpz(value));
    EXPECT_GE(mpz_sgn(deficit.v), 0);
    EXPECT_LE(mpz_cmp(deficit, Mpz("2")), 0) << hex(deficit);
    mpz_sub(deficit, floor_pi, to_mpz(fast));
    EXPECT_GE(mpz_sgn(deficit.v), 0);
    EXPECT_LE(mpz_cmp(deficit, Mpz("2")), 0) << hex(deficit);
}

}  // namespace
}  // namespace digits::test
