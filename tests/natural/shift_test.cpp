// Bit shifts, word moves and bit tests against GMP, with free-word counts on both sides of the
// in-place thresholds.
#include <gtest/gtest.h>

#include <vector>

#include "natural/big_natural.h"
#include "support/gmp_support.h"
#include "value_checks.h"

namespace digits::test {
namespace {

// Shifts random values of 1 to 300 words, as well as chosen edge values, and compares the results
// with GMP or with words written out by hand. An operand is drawn as an Mpz, converted to a
// BigNatural, shifted, and checked against what GMP computes from the same Mpz. Where the number
// of free words is chosen, several tests save root before the operation and compare it afterwards,
// which tells whether the value stayed in its block.
const std::vector<std::size_t> kLengths = {1, 2, 3, 8, 9, 33, 150, 300};
// Counts sit on and beside word boundaries; 4127 is 128 * 32 + 31, so 128 whole words and the
// largest bit part together.
const std::vector<Digit> kCounts = {0, 1, 5, 31, 32, 33, 63, 64, 65, 96, 100, 1000, 4127};

TEST(LeftShift, MatchesGmp) {
    Operands ops(11);
    for (std::size_t t : kLengths) {
        for (Digit n : kCounts) {
            Mpz a = ops.draw(t);
            Mpz expected;
            mpz_mul_2exp(expected, a, n);
            BigNatural x = from_mpz(a);
            BigNatural fresh;
            fresh.lshift(x, n);
            EXPECT_TRUE(holds_value(fresh, expected)) << t << " words << " << n;
            // 400 free words exceed the 4127 / 32 + 1 = 129 that the largest count needs, and the
            // target already holds a value to be overwritten.
            BigNatural roomy = with_free_words(a, 400);
            roomy.lshift(x, n);
            EXPECT_TRUE(holds_value(roomy, expected));
            // The target is the operand here. This has to come last, because the two shifts above
            // still read the old x.
            x.lshift(x, n);
            EXPECT_TRUE(holds_value(x, expected));
        }
    }
    BigNatural zero, out = from_words({1, 2, 3});
    out.lshift(zero, 77);
    EXPECT_TRUE(holds_words(out, {0}));
}

TEST(LeftShift, WordBoundaries) {
    struct Case {
        Digit a, n;
        // Most significant word first, so {1, 0} is 2^32.
        std::vector<Digit> words;
    } cases[] = {
        {1, 31, {0x80000000}}, {1, 32, {1, 0}}, {0x80000000, 1, {1, 0}}, {3, 0, {3}},
        {0xFFFFFFFF, 4, {0xF, 0xFFFFFFF0}},
    };
    for (const Case& c : cases) {
        BigNatural out;
        out.lshift(BigNatural(c.a), c.n);
        EXPECT_TRUE(holds_words(out, c.words)) << c.a << " << " << c.n;
        BigNatural in_place(c.a);
        in_place <<= c.n;
        EXPECT_TRUE(holds_words(in_place, c.words)) << c.a << " <<= " << c.n;
    }
}

TEST(LeftShiftAssign, MatchesGmpInPlaceAndInANewBlock) {
    Operands ops(12);
    for (std::size_t t : kLengths) {
        for (Digit n : kCounts) {
            // Whole words moved, plus one for the bits pushed out at the top: n = 33 gives 2.
            Digit w1 = n / 32 + 1;
            Mpz a = ops.draw(t);
            Mpz expected;
            mpz_mul_2exp(expected, a, n);
            // In place needs more than w1 free words, so that one is left over. For n = 33, 1 and
            // 2 free words lead to a new block, 3 and 42 keep the old one; even n = 0 moves when
            // only 1 is free.
            for (Digit f : {1u, w1, w1 + 1, w1 + 40}) {
                BigNatural x = with_free_words(a, f);
                Digit* root = x.root;
                x <<= n;
                EXPECT_TRUE(holds_value(x, expected)) << t << " words <<= " << n << ", " << f
                                                      << " free";
                EXPECT_EQ(x.root == root, f > w1) << t << " words <<= " << n << ", " << f;
            }
        }
    }
    BigNatural zero;
    Digit* root = zero.root;
    // By the rule above this count would need over 31251 free words, so an unchanged root shows
    // that zero is exempt from it.
    zero <<= 1000000;  // 0 stays 0 without a new block
    EXPECT_TRUE(holds_words(zero, {0}));
    EXPECT_EQ(zero.root, root);
}

TEST(RightShiftAssign, MatchesGmp) {
    Operands ops(13);
    for (std::size_t t : kLengths) {
        Digit bits = Digit(32 * t);
        for (Digit n : {0u, 1u, 7u, 31u, 32u, 33u, 64u, 95u, bits - 33, bits - 32, bits - 31,
                        bits - 1, bits, bits + 5, 0xFFFFFFFFu}) {
            // For one word the limit is 37, so 64 and 95 are skipped, while bits - 33 wraps to
            // 0xFFFFFFFF and is still run as the largest count.
            if (n > bits + 5 && n != 0xFFFFFFFFu) continue;  // wrapped for short values
            Mpz a = ops.draw(t);
            Mpz expected;
            mpz_fdiv_q_2exp(expected, a, n);
            BigNatural x = with_free_words(a, 1);
            Digit* root = x.root;
            x >>= n;
            EXPECT_TRUE(holds_value(x, expected)) << t << " words >>= " << n;
            EXPECT_EQ(x.root, root);
        }
    }
    // The top word becomes 0 and must be dropped: 2^32 / 2 fits one word.
    BigNatural top = from_words({1, 0});
    top >>= 1;
    EXPECT_TRUE(holds_words(top, {0x80000000}));
    BigNatural high(0x80000000u);
    high >>= 31;
    EXPECT_TRUE(holds_words(high, {1}));
}

TEST(WordMoves, LeftMoveMatchesGmp) {
    Operands ops(14);
    for (std::size_t t : kLengths) {
        for (Digit n : {0u, 1u, 2u, 7u, 50u}) {
            Mpz a = ops.draw(t);
            Mpz expected;
            mpz_mul_2exp(expected, a, 32 * n);
            for (Digit f : {1u, n + 1, n + 2, n + 60}) {
                BigNatural x = with_free_words(a, f);
                Digit* root = x.root;
                x.lmove(n);
                EXPECT_TRUE(holds_value(x, expected)) << t << " words, lmove " << n << ", " << f;
                // The same margin as for bit shifts: with n = 2, 3 free words lead to a new block
                // and 4 keep the old one.
                EXPECT_EQ(x.root == root, f > n + 1);
                if (x.root != root) {
                    EXPECT_EQ(free_words(x), 9u);
                }
            }
        }
    }
    BigNatural zero;
    zero.lmove(5);
    EXPECT_TRUE(holds_words(zero, {0}));
}

TEST(WordMoves, RightMoveMatchesGmp) {
    Operands ops(15);
    for (std::size_t t : kLengths) {
        Digit size = Digit(t);
        // size - 1 leaves just the top word; size and size + 3 must both leave 0.
        for (Digit n : {0u, 1u, size - 1, size, size + 3}) {
            Mpz a = ops.draw(t);
            Mpz expected;
            mpz_fdiv_q_2exp(expected, a, 32 * std::size_t(n));
            BigNatural x = with_free_words(a, 1);
            x.rmove(n);
            EXPECT_TRUE(holds_value(x, expected)) << t << " words, rmove " << n;
        }
    }
}

TEST(TestBit, MatchesGmpInsideAndBeyondTheValue) {
    Operands ops(16);
    for (std::size_t t : {1, 2, 3, 9}) {
        for (int trial = 0; trial < 4; ++trial) {
            Mpz a = ops.draw(t);
            BigNatural x = from_mpz(a);
            // Runs 40 bits past the top word, where every bit has to read as 0.
            for (Digit n = 0; n < 32 * t + 40; ++n)
                ASSERT_EQ(x.testbit(n), mpz_tstbit(a, n) != 0) << "bit " << n << " of 0x" << hex(a);
            EXPECT_FALSE(x.testbit(0xFFFFFFFFu));
        }
    }
}

}  // namespace
}  // namespace digits::test
