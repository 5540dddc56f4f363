// FixedPoint precision: digits to words, the constructor head, and the quotient assignment.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "numbers/fixed_point.h"
#include "support/gmp_support.h"

namespace digits::test {
namespace {

TEST(DigitsToWords, Values) {
    struct Case {
        std::uint64_t n;
        Digit words;
    };
    const Case cases[] = {
        {0, 1},      {1, 1},     {9, 1},       {10, 2},      {109, 12},
        {1009, 105}, {10009, 1040},
        // The earlier cap of 2^27 - 1 words, and counts past 2^31 and 2^32.
        {1292913967, 134217726}, {1292913968, 134217727}, {2147483648u, 222930821},
        {4294967295u, 445861642}, {4294967296u, 445861642}, {4294967297u, 445861642},
        // The cap: the largest n below it, and from there on, up to the largest 64-bit counts.
        {20686621308u, 2147483391}, {20686621309u, kMaxPrecisionWords},
        {std::uint64_t(1) << 40, kMaxPrecisionWords}, {std::uint64_t(1) << 63, kMaxPrecisionWords},
        {~std::uint64_t(0), kMaxPrecisionWords},
    };
    for (const Case& c : cases) EXPECT_EQ(digits_to_words(c.n), c.words) << c.n;
}

// w words of fraction resolve n decimal digits: 2^(32 w) >= 10^n, for every n below the cap
// (every count up to 10^5, then steps growing to about 10^7 near the cap).
TEST(DigitsToWords, EnoughBitsForTheDigits) {
    for (std::uint64_t n = 0; n < 20686621309u; n = n < 100000 ? n + 1 : n + n / 2000 + 1) {
        const Digit w = digits_to_words(n);
        ASSERT_GE(32.0 * w, double(n) * std::log2(10.0) - 1e-3) << n;
        ASSERT_LE(32.0 * (w - 1), double(n) * std::log2(10.0) + 32.0) << n;
    }
}

// The largest count whose precision stays below a word count: the range of a cap.
TEST(DigitsToWords, LargestCountBelowACap) {
    struct Case {
        Digit words;
        std::uint64_t decimals;
    };
    const Case cases[] = {{2, 0},  // 9 guard digits fill the first word
                          {12, 96}, {kMaxCheckPrecisionWords, 1292913958},
                          {kMaxPrecisionWords, 20686621299u}};
    for (const Case& c : cases) {
        EXPECT_EQ(max_decimals_below(c.words), c.decimals) << c.words;
        EXPECT_LT(digits_to_words(c.decimals + 9), c.words);
        EXPECT_GE(digits_to_words(c.decimals + 10), c.words);
    }
    EXPECT_EQ(max_decimals_below_cap(), 20686621299u);
    // Twice the cap and 511 guard words still count in 32 bits.
    EXPECT_LE(2 * std::uint64_t(kMaxPrecisionWords) + 511, 0xFFFFFFFFu);
}

TEST(FixedPoint, ConstructorHead) {
    struct Case {
        std::uint64_t d;
        Digit precision;
    };
    // Counts past 2^32 keep all their bits (the head allocates no fraction).
    const Case cases[] = {{0, 1}, {1, 2}, {100, 12}, {1000, 105}, {1000000, 103812},
                          {4294967297u, 445861643}, {20686621299u, 2147483391}};
    for (const Case& c : cases) {
        FixedPoint x(c.d);
        EXPECT_EQ(x.precision, c.precision) << c.d;
        EXPECT_EQ(x.decimals, c.d);
        EXPECT_EQ(x.value.size, 1u);
        EXPECT_EQ(x.value.msd[0], 0u);
        EXPECT_TRUE(invariants_hold(x.value));
        EXPECT_EQ(x.value.msd - x.value.root, 15);  // default_words + 8 words, one in use
    }
}

TEST(AssignQuotient, MatchesGmp) {
    Operands ops(21);
    struct Shape {
        size_t a_words, b_words;
    };
    // One word, schoolbook, and the reciprocal quotient.
    const Shape shapes[] = {{1, 1}, {5, 1}, {3, 7}, {40, 17}, {900, 300}, {3200, 2600}, {6000, 2500}};
    for (const Shape& s : shapes) {
        Mpz a = ops.draw(s.a_words), b = ops.draw(s.b_words), eq;
        mpz_tdiv_q(eq, a, b);
        BigNatural x = from_mpz(a), y = from_mpz(b);
        FixedPoint f(10);
        BigNatural& result = f.value.assign_quotient(x, y);
        EXPECT_EQ(&result, &f.value);
        EXPECT_EQ(mpz_cmp(to_mpz(f.value), eq), 0) << s.a_words << "/" << s.b_words;
        EXPECT_TRUE(invariants_hold(f.value));
        EXPECT_EQ(mpz_cmp(to_mpz(x), a), 0);
        EXPECT_EQ(mpz_cmp(to_mpz(y), b), 0);

        // The target may be the numerator or the denominator.
        x.assign_quotient(x, y);
        EXPECT_EQ(mpz_cmp(to_mpz(x), eq), 0);
        BigNatural x2 = from_mpz(a);
        y.assign_quotient(x2, y);
        EXPECT_EQ(mpz_cmp(to_mpz(y), eq), 0);
    }
}

TEST(AssignQuotientDeathTest, ZeroDenominator) {
    BigNatural a(12), zero, q;
    EXPECT_EXIT(q.assign_quotient(a, zero), ::testing::ExitedWithCode(1), "Division by zero!\\(div\\)");
}

}  // namespace
}  // namespace digits::test
