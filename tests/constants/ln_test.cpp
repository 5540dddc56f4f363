#include "constants/ln.h"

#include <gmp.h>
#include <mpfr.h>

#include <cmath>
#include <string>

#include "constants/scaled_oracle.h"
#include "support/gmp_support.h"
#include "support/mpfr_text.h"
#include "support/reference.h"

namespace digits {
namespace {

using test::expected_text;
using test::same_digits;
using test::text_of;

// The largest digit count whose precision is `words` fraction words.
Digit last_count_with_precision(Digit words) {
    Digit d = 0;
    while (digits_to_words(d + 10) <= words) ++d;
    return d;
}

TEST(Ln, OneIsZeroAndZeroIsUndefined) {
    Ln one(1, 50);
    EXPECT_EQ(text_of(one), "0." + std::string(50, '0'));
    EXPECT_EXIT(Ln(0, 10), ::testing::ExitedWithCode(1), "^value undefined!\n$");
}

// ln(2): the fast formula switches from the atanh sums to its series above 45 words, the check
// formula from term by term to binary splitting above 400 words.
TEST(Ln, Ln2OnBothSidesOfTheSwitches) {
    Digit last_direct = last_count_with_precision(400);
    ASSERT_EQ(digits_to_words(last_direct + 9), 400u);
    ASSERT_EQ(digits_to_words(last_direct + 10), 401u);
    Digit last_atanh = last_count_with_precision(45);
    for (Digit d : {0u, 1u, 10u, last_atanh, last_atanh + 1, 1000u, last_direct, last_direct + 1,
                    20000u}) {
        SCOPED_TRACE(d);
        EXPECT_TRUE(same_digits(text_of(Ln(2, d)), expected_text("ln2", d)));
        EXPECT_TRUE(same_digits(text_of(Ln(2, d, Formula::check)), expected_text("ln2", d)));
    }
}

// The 1/3888 series is within 1.3 units of ln(2) * 2^(32 precision) (short by the tail and the
// division, the cuts either way by far less): its floor is the value or one unit off, at
// precisions on both sides of term-count steps (each word adds about 2.7 terms).
TEST(Ln, Ln2SeriesWithinItsBound) {
    for (Digit p : {1u, 2u, 3u, 7u, 64u, 401u, 402u, 403u, 1000u, 2999u}) {
        SCOPED_TRACE(p);
        long s = test::shortfall([](mpfr_ptr c, mpfr_rnd_t r) { mpfr_const_log2(c, r); },
                                 32ull * p, Ln::ln2_series(p));
        EXPECT_GE(s, -1);
        EXPECT_LE(s, 1);
    }
    // The term count is what the bound asks, no more: one term fewer leaves the tail too large.
    for (Digit p : {1u, 10u, 401u, 5000u}) {
        Digit n = Ln::ln2_terms(p);
        EXPECT_LT((n - 1) * std::log2(3888.0) - std::log2(2.0 * (n - 1)), 32.0 * p + 2.5);
        EXPECT_GE(n * std::log2(3888.0) - std::log2(2.0 * n), 32.0 * p + 2);
    }
}

// Counts on both sides of steps of the 1/3888 series' term count, against the reference.
TEST(Ln, Ln2DigitsAtTermCountSteps) {
    for (Digit from : {500u, 5000u, 30000u}) {
        const Digit d = test::next_term_count_step(from, Ln::ln2_terms);
        for (Digit c : {d - 1, d}) {
            SCOPED_TRACE(c);
            EXPECT_TRUE(same_digits(text_of(Ln(2, c)), expected_text("ln2", c)));
        }
    }
}

// The fast series and the five inverse hyperbolic tangents agree on every digit beyond the
// reference digits' switch points.
TEST(Ln, Ln2FormulasAgree) {
    for (Digit d : {7777u, 30000u}) {
        SCOPED_TRACE(d);
        EXPECT_TRUE(same_digits(text_of(Ln(2, d, Formula::check)), text_of(Ln(2, d))));
    }
    // ln(x) for other x takes ln(2) from the chosen formula too.
    EXPECT_TRUE(same_digits(text_of(Ln(10, 20000, Formula::check)), text_of(Ln(10, 20000))));
}

// ln(2^i 3^j 5^k) from the three inverse hyperbolic tangents against floor(ln(x) 2^(32 p)), up to
// the largest exponents below 2^31; other arguments give 0.
TEST(Ln, SmoothArgumentsFromThreeAtanh) {
    for (Digit x : {2u, 3u, 5u, 288000u, 1073741824u, 1162261467u, 1220703125u, 2123366400u}) {
        for (Digit p : {1u, 7u, 200u}) {
            SCOPED_TRACE(testing::Message() << "ln(" << x << ") at " << p << " words");
            long s = test::shortfall(
                [x](mpfr_ptr c, mpfr_rnd_t r) { mpfr_set_ui(c, x, r); mpfr_log(c, c, r); },
                32ull * p, Ln::ln_smooth(x, p));
            EXPECT_GE(s, -1);
            EXPECT_LE(s, 1);
        }
    }
    EXPECT_TRUE(Ln::ln_smooth(7, 10).is_zero());
    EXPECT_TRUE(Ln::ln_smooth(2147483646u, 10).is_zero());
}

// Arguments with y = 1/2, 1/4, 0 (powers of two), a tiny y, and arguments just below a power of
// two, where the series runs on the power above with a negative y.
TEST(Ln, OtherArgumentsAgainstMpfr) {
    const unsigned long args[] = {3, 10, 4, 1024, 2147483648ul, 2147483649ul, 32767, 32769,
                                  49151, 49153, 4294967295ul, 3221225472ul, 3221225473ul};
    for (unsigned long x : args) {
        for (Digit d : {0u, 1u, 30u, 1000u}) {
            SCOPED_TRACE(testing::Message() << "ln(" << x << ") to " << d);
            EXPECT_TRUE(same_digits(text_of(Ln(Digit(x), d)), test::mpfr_ln_text(x, d)));
        }
    }
}

TEST(Ln, SplitsTheArgumentAtTheNearestPowerOfTwo) {
    struct Case { Digit x; int y_num; int y_shift; };
    const Case cases[] = {{3, 1, 1}, {10, 2, 3}, {1024, 0, 10}, {2147483649u, 1, 31},
                          {32767, -1, 15}, {49151, 16383, 15}, {49153, -16383, 16},
                          {4294967295u, -1, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        Ln l(c.x, 0);
        EXPECT_EQ(l.y_num, c.y_num);
        EXPECT_EQ(l.y_shift, c.y_shift);
    }
}

TEST(Ln, RangeIsThePrecisionCap) {
    const std::uint64_t max = Ln::max_decimals();
    EXPECT_LT(digits_to_words(max + 9), kMaxPrecisionWords);
    EXPECT_EQ(digits_to_words(max + 10), kMaxPrecisionWords);
    // ln(2)'s series counts more than 2^32 terms there, and the slowest series (y = 1/2) stays
    // within the engine's 2^37.
    EXPECT_GT(Ln::ln2_terms(kMaxPrecisionWords), std::uint64_t(1) << 32);
    EXPECT_LT(Ln::ln2_terms(kMaxPrecisionWords), std::uint64_t(1) << 33);
    EXPECT_LT(double(max) / std::log10(2.0) + 1, 137438953472.0);
    EXPECT_EQ(Ln::check_max_decimals(), 1292913958u);
}

}  // namespace
}  // namespace digits
