// One-word operations against GMP: assignment, addition, subtraction, multiplication and the
// multiply-accumulate forms, on values with one and with many free words.
#include <gtest/gtest.h>

#include <vector>

#include "natural/big_natural.h"
#include "support/gmp_support.h"
#include "value_checks.h"

namespace digits::test {
namespace {

// Each test draws operands through its own Operands, computes the expected result with GMP, builds
// a BigNatural with a chosen number of free words and applies the word operation to it.
// holds_value then checks the storage invariants before it compares the value, so a right number
// in a malformed block still fails. Where an operation follows another on the same object, it
// starts from the block its predecessor left. Literal word lists are most significant first.
const std::vector<std::size_t> kLengths = {1, 2, 3, 4, 9, 33, 300};
const std::vector<Digit> kFree = {1, 2, 9};

// The braces fix the order of the two random draws, so the sequence repeats from run to run. The
// shift by 40 leaves at most 24 bits of a 64-bit draw, a digit with its high byte clear. Callers
// loop over the result, so the random digits are drawn afresh for each length and free count.
std::vector<Digit> digits_to_try(Operands& ops) {
    return {0, 1, 2, 0x80000000u, 0xFFFFFFFFu, Digit(ops.rng()()), Digit(ops.rng()() >> 40)};
}

TEST(WordAssign, KeepsTheBlock) {
    Operands ops(21);
    for (std::size_t t : kLengths) {
        BigNatural x = with_free_words(ops.draw(t), 1);
        Digit* root = x.root;
        // The assignment is itself the tested expression: what it returns must compare equal to
        // the digit.
        EXPECT_EQ(x = 0xDEADBEEFu, 0xDEADBEEFu);
        EXPECT_TRUE(holds_words(x, {0xDEADBEEF}));
        // Even a 300-word value shrinks to one word without moving to another block.
        EXPECT_EQ(x.root, root);
        x = 0u;
        EXPECT_TRUE(holds_words(x, {0}));
    }
}

TEST(WordAddSub, MatchesGmp) {
    Operands ops(22);
    for (std::size_t t : kLengths) {
        for (Digit f : kFree) {
            for (Digit d : digits_to_try(ops)) {
                Mpz a = ops.draw(t);
                Mpz sum;
                mpz_add_ui(sum, a, d);
                BigNatural x = with_free_words(a, f);
                x += d;
                EXPECT_TRUE(holds_value(x, sum)) << t << " words + " << d << ", " << f << " free";
                // Subtracting from the sum, not from a fresh value, also undoes any word the carry
                // added.
                x -= d;
                EXPECT_TRUE(holds_value(x, a)) << t << " words, back - " << d;
            }
        }
    }
    // Borrow and carry runs across whole words.
    for (std::size_t t : kLengths) {
        // p is 1 followed by t zero words, so taking 7 borrows through all of them and drops the
        // top word. For t = 1, {1, 0} becomes {0xFFFFFFF9}, and adding 7 carries back to {1, 0}.
        Mpz p, below;
        mpz_ui_pow_ui(p, 2, 32 * t);
        mpz_sub_ui(below, p, 7);
        BigNatural x = with_free_words(p, 1);
        x -= 7u;
        EXPECT_TRUE(holds_value(x, below));
        x += 7u;
        EXPECT_TRUE(holds_value(x, p));
    }
    BigNatural two_words = from_words({1, 0});
    two_words -= 1u;
    EXPECT_TRUE(holds_words(two_words, {0xFFFFFFFF}));
}

TEST(WordMultiply, MatchesGmpInPlace) {
    Operands ops(23);
    for (std::size_t t : kLengths) {
        for (Digit f : kFree) {
            for (Digit d : digits_to_try(ops)) {
                Mpz a = ops.draw(t);
                Mpz product;
                mpz_mul_ui(product, a, d);
                BigNatural x = with_free_words(a, f);
                x *= d;
                EXPECT_TRUE(holds_value(x, product)) << t << " words * " << d << ", " << f;
            }
        }
    }
    // The largest one-word product: (2^32 - 1)^2 = 2^64 - 2^33 + 1, which is the words 0xFFFFFFFE
    // and 1.
    BigNatural ones(0xFFFFFFFFu);
    ones *= 0xFFFFFFFFu;
    EXPECT_TRUE(holds_words(ones, {0xFFFFFFFE, 1}));
}

TEST(WordMultiply, IntoAnotherValue) {
    Operands ops(24);
    for (std::size_t t : kLengths) {
        for (Digit d : digits_to_try(ops)) {
            Mpz a = ops.draw(t);
            Mpz product;
            mpz_mul_ui(product, a, d);
            BigNatural x = from_mpz(a);
            BigNatural fresh;
            fresh.mul_digit(x, d);
            EXPECT_TRUE(holds_value(fresh, product)) << t << " words * " << d;
            // 400 free words exceed the longest product, 301 words, and the old value must be
            // replaced completely.
            BigNatural roomy = with_free_words(a, 400);
            roomy.mul_digit(x, d);
            EXPECT_TRUE(holds_value(roomy, product));
            // Source and destination are the same object here, so this comes last, after the other
            // two products have used x.
            x.mul_digit(x, d);
            EXPECT_TRUE(holds_value(x, product));
        }
    }
}

TEST(MulAdd, MatchesGmpForEveryLengthPair) {
    Operands ops(25);
    for (std::size_t t : kLengths) {
        for (std::size_t n : kLengths) {
            for (Digit f : kFree) {
                for (Digit d : digits_to_try(ops)) {
                    Mpz x0 = ops.draw(t);
                    Mpz a = ops.draw(n);
                    Mpz expected;
                    // Relies on expected starting at 0, so this gives a * d before x0 is added.
                    mpz_addmul_ui(expected, a, d);
                    mpz_add(expected, expected, x0);
                    // With t = 1, n = 300 and one free word the result cannot fit the block; with
                    // equal lengths and 9 free words it can.
                    BigNatural x = with_free_words(x0, f);
                    x.muladd(from_mpz(a), d);
                    EXPECT_TRUE(holds_value(x, expected))
                        << t << " words + " << n << " words * " << d << ", " << f << " free";
                }
            }
        }
    }
    // Into 0, and into itself.
    Mpz five = ops.draw(5);
    Mpz expected;
    mpz_mul_ui(expected, five, 3);
    BigNatural zero;
    zero.muladd(from_mpz(five), 3);
    EXPECT_TRUE(holds_value(zero, expected));
    for (std::size_t t : kLengths) {
        for (Digit f : kFree) {
            Mpz a = ops.draw(t);
            Mpz times;
            // The ull makes the sum 2^32 instead of wrapping to 0. The result is a moved up one
            // word, with a zero low word.
            mpz_mul_ui(times, a, 0xFFFFFFFFu + 1ull);  // a + a * (2^32 - 1)
            BigNatural x = with_free_words(a, f);
            x.muladd(x, 0xFFFFFFFFu);
            EXPECT_TRUE(holds_value(x, times)) << t << " words, " << f << " free";
        }
    }
}

TEST(MulSub, MatchesGmpDownToZero) {
    Operands ops(26);
    for (std::size_t t : kLengths) {
        for (std::size_t n : kLengths) {
            for (Digit d : digits_to_try(ops)) {
                Mpz a = ops.draw(n);
                Mpz rest = ops.draw_up_to(t);
                // About a quarter of the cases cancel completely, so the result must shrink to the
                // single word 0.
                if (ops.rng()() % 4 == 0) mpz_set_ui(rest, 0);
                // Building x0 as a * d + rest keeps the difference from going negative and makes
                // rest the exact answer. With d = 0, x0 is just rest and can be shorter than a.
                Mpz x0;
                mpz_mul_ui(x0, a, d);
                mpz_add(x0, x0, rest);
                if (word_length(x0) < n) continue;  // a longer than the value: an error
                BigNatural x = with_free_words(x0, 1);
                x.mulsub(from_mpz(a), d);
                EXPECT_TRUE(holds_value(x, rest)) << n << " words * " << d << " from 0x"
                                                  << hex(x0);
            }
        }
    }
}

// In the first case 2^64 - 1 leaves {0xFFFFFFFF, 0xFFFFFFFF}, one word shorter. The third leaves
// {1, 0, 0xFFFFFFFF} from four words. The last keeps its top word at 1: {1, 0xFFFFFFF9, 7}.
TEST(MulSub, FinalCarryBorrowsAcrossZeroWords) {
    // The carry word goes into a word that is 0, and the borrow takes the top word to 0.
    struct Case {
        std::vector<Digit> x, a;
        Digit d;
    } cases[] = {
        {{1, 0, 0}, {1}, 1},
        {{1, 0, 0, 0}, {1}, 1},
        {{1, 0, 0, 0}, {0xFFFFFFFF, 0xFFFFFFFF}, 0xFFFFFFFF},
        {{1, 0, 5}, {3}, 2},
        {{2, 0, 0}, {7}, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        Mpz expected = mpz_of_words(c.x);
        Mpz sub = mpz_of_words(c.a);
        mpz_submul_ui(expected, sub, c.d);
        BigNatural x = from_words(c.x);
        x.mulsub(from_words(c.a), c.d);
        EXPECT_TRUE(holds_value(x, expected)) << "0x" << hex(mpz_of_words(c.x));
    }
}

TEST(MulSub, FromItself) {
    Operands ops(27);
    for (std::size_t t : kLengths) {
        Mpz a = ops.draw(t);
        BigNatural x = from_mpz(a);
        // The factor 0 goes first because it must leave x whole for the factor 1, which then
        // cancels every word against itself.
        x.mulsub(x, 0);
        EXPECT_TRUE(holds_value(x, a));
        x.mulsub(x, 1);
        EXPECT_TRUE(holds_words(x, {0}));
    }
}

TEST(ZeroOperand, WordOperationsOnZero) {
    Operands ops(28);
    Mpz a = ops.draw(7);
    BigNatural zero;
    for (Digit d : {0u, 1u, 0xFFFFFFFFu}) {
        BigNatural x(0u);
        x *= d;
        EXPECT_TRUE(holds_words(x, {0}));
        // The old two-word value is longer than the product and must not show through.
        BigNatural y = from_words({4, 5});
        y.mul_digit(zero, d);
        EXPECT_TRUE(holds_words(y, {0}));
        BigNatural s = with_free_words(a, 1);
        s.muladd(zero, d);
        EXPECT_TRUE(holds_value(s, a));
        s.mulsub(zero, d);
        EXPECT_TRUE(holds_value(s, a));
        BigNatural w(0u);
        w += d;
        EXPECT_TRUE(holds_words(w, {d}));
    }
}

}  // namespace
}  // namespace digits::test
