// Addition, subtraction and comparison against GMP, over operand lengths and free-word counts
// chosen to run every in-place and new-block path, including the aliased forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "natural/big_natural.h"
#include "support/gmp_support.h"
#include "value_checks.h"

namespace digits::test {
namespace {

// Operand lengths in 32-bit words. The tests pair them with each other, so length differences run
// from 0 (equal lengths) to 299.
const std::vector<std::size_t> kLengths = {1, 2, 3, 5, 8, 9, 17, 64, 201, 300};

// Free-word counts around the thresholds of a length difference d.
std::vector<Digit> free_counts_around(std::size_t d) {
    // The fixed counts run from one free word, the least used here, to 40. With the loop below, d
    // = 7 gives 1, 2, 7, 8, 9, 40.
    std::vector<Digit> counts = {1, 2, 8, 40};
    for (std::size_t k : {d, d + 1, d + 2})
        if (k >= 1) counts.push_back(Digit(k));
    std::sort(counts.begin(), counts.end());
    // std::unique drops only adjacent duplicates, so the sort has to come first. For d = 0 the
    // added 1 and 2 repeat the fixed ones and the result is 1, 2, 8, 40.
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    return counts;
}

// The lengths are unsigned, so the smaller is always subtracted from the larger; a plain a - b
// would wrap around.
std::size_t diff(std::size_t a, std::size_t b) { return a > b ? a - b : b - a; }

TEST(AddAssign, MatchesGmpOnEveryPath) {
    Operands ops(1);
    for (std::size_t t : kLengths) {
        for (std::size_t s : kLengths) {
            Mpz a = ops.draw(t);
            Mpz b = ops.draw(s);
            Mpz sum;
            mpz_add(sum, a, b);
            std::size_t d = diff(s, t);
            for (Digit fa : free_counts_around(d)) {
                for (Digit fb : free_counts_around(d)) {
                    // Both operands are rebuilt for each pair of counts, because += overwrites x
                    // and may move it to another block.
                    BigNatural x = with_free_words(a, fa);
                    BigNatural y = with_free_words(b, fb);
                    x += y;
                    EXPECT_TRUE(holds_value(x, sum)) << t << " += " << s << " words, free " << fa
                                                     << " and " << fb;
                    // The right operand must come through unchanged, whichever path the addition
                    // took.
                    EXPECT_TRUE(holds_value(y, b));
                }
            }
        }
    }
}

TEST(AddAssign, ToItself) {
    Operands ops(2);
    for (std::size_t t : kLengths) {
        for (Digit f : {1u, 2u, 9u}) {
            Mpz a = ops.draw(t);
            Mpz twice;
            mpz_add(twice, a, a);
            BigNatural x = with_free_words(a, f);
            // Kept to tell afterwards whether the sum stayed in the same block or moved to a new
            // one.
            Digit* root = x.root;
            x += x;
            EXPECT_TRUE(holds_value(x, twice)) << t << " words, " << f << " free";
            // One free word could be taken by the carry: the sum goes to a new block.
            EXPECT_EQ(x.root == root, f >= 2) << t << " words, " << f << " free";
            if (f == 1) {
                // The new block has eight words more than the operand: 3 words move to a block of
                // 11.
                EXPECT_EQ(block_words(x), t + 8);
            }
        }
    }
}

TEST(AddAssign, GrowsInPlaceUntilTheFreeWordsRunShort) {
    // A carry into a new top word takes a free word.
    BigNatural x(0xFFFFFFFFu);
    // 0xFFFFFFFF + 1 is 2^32, words 1 and 0 with the most significant first. The value grows by a
    // word and the block must stay the same.
    Digit* root = x.root;
    x += BigNatural(1u);
    EXPECT_TRUE(holds_words(x, {1, 0}));
    EXPECT_EQ(x.root, root);

    // One word += five words needs more than 5 free words to stay in place.
    Mpz five = mpz_of_words({1, 2, 3, 4, 5});
    BigNatural b = from_mpz(five);
    for (Digit f : {5u, 6u}) {
        // Adding 7 changes only the lowest word, 5 + 7 = 12, so the sum is five words long and no
        // carry blurs which free count forces the move.
        BigNatural y = with_free_words(mpz_of_words({7}), f);
        Digit* old = y.root;
        y += b;
        EXPECT_TRUE(holds_words(y, {1, 2, 3, 4, 12}));
        if (f == 5) {
            EXPECT_NE(y.root, old);
            // Eight words beyond the longer operand again: 5 + 8 = 13.
            EXPECT_EQ(block_words(y), 13u);
        } else {
            EXPECT_EQ(y.root, old);
        }
    }
}

TEST(SubAssign, MatchesGmp) {
    Operands ops(3);
    for (std::size_t t : kLengths) {
        for (std::size_t s : kLengths) {
            // Subtraction of naturals needs a >= b, so b is never drawn longer than t words.
            if (s > t) continue;
            Mpz b = ops.draw(s);
            Mpz r = ops.draw_up_to(t);
            Mpz a;
            mpz_add(a, b, r);  // a >= b, about t words
            Mpz diff_;
            mpz_sub(diff_, a, b);
            for (Digit f : {1u, 3u}) {
                BigNatural x = with_free_words(a, f);
                x -= from_mpz(b);
                EXPECT_TRUE(holds_value(x, diff_)) << t << " -= " << s << " words";
            }
        }
    }
    // Equal values, including the borrow chain of 2^(32k) - 1 and x -= x.
    for (std::size_t t : kLengths) {
        Mpz a = ops.draw(t);
        BigNatural x = from_mpz(a);
        x -= from_mpz(a);
        // Zero is expected as a single word 0, not as an empty value or a run of zero words.
        EXPECT_TRUE(holds_words(x, {0}));
        BigNatural y = from_mpz(a);
        y -= y;
        EXPECT_TRUE(holds_words(y, {0}));
        Mpz p, pm1;
        mpz_ui_pow_ui(p, 2, 32 * t);
        mpz_sub_ui(pm1, p, 1);
        // 2^(32t) is a 1 over t zero words. Subtracting 1 borrows through all of them and the top
        // word disappears: for t = 2, {1, 0, 0} becomes two words of all ones.
        BigNatural z = from_mpz(p);
        z -= BigNatural(1u);
        EXPECT_TRUE(holds_value(z, pm1));
    }
}

TEST(Compare, OrdersByLengthThenWords) {
    Operands ops(4);
    // The longer value is greater even though its top word, 1, is below 0xFFFFFFFF: 2^32 against
    // 2^32 - 1.
    EXPECT_EQ(from_words({1, 0}).compare(BigNatural(0xFFFFFFFFu)), 1);
    EXPECT_EQ(BigNatural(0xFFFFFFFFu).compare(from_words({1, 0})), -1);
    EXPECT_EQ(BigNatural(0u).compare(BigNatural(0u)), 0);
    for (std::size_t t : kLengths) {
        Mpz a = ops.draw(t);
        BigNatural x = from_mpz(a);
        EXPECT_EQ(x.compare(x), 0);
        // Change one word, anywhere, up or down.
        for (int trial = 0; trial < 8; ++trial) {
            BigNatural y(x);
            Digit i = Digit(ops.rng()() % t);
            Digit delta = Digit(ops.rng()());
            // The sum wraps modulo 2^32, so a random delta can raise or lower the word; a delta of
            // 0 leaves the values equal and expects 0.
            y.msd[i] += delta;
            // The top word of a value must not be 0, since comparison goes by length first; a wrap
            // to 0 there is replaced by 1.
            if (i == 0 && y.msd[0] == 0) y.msd[0] = 1;
            int expected = mpz_cmp(a, to_mpz(y));
            // mpz_cmp promises only the sign of its result, while compare is checked for exactly
            // -1, 0 or 1.
            expected = (expected > 0) - (expected < 0);
            EXPECT_EQ(x.compare(y), expected);
            EXPECT_EQ(y.compare(x), -expected);
        }
    }
}

TEST(Add, MatchesGmpIntoAThirdValue) {
    Operands ops(5);
    for (std::size_t n : kLengths) {
        for (std::size_t m : kLengths) {
            Mpz a = ops.draw(n);
            Mpz b = ops.draw(m);
            Mpz sum;
            mpz_add(sum, a, b);
            std::size_t d = diff(n, m);
            for (Digit fa : free_counts_around(d)) {
                for (Digit fb : free_counts_around(d)) {
                    BigNatural x = with_free_words(a, fa);
                    BigNatural y = with_free_words(b, fb);
                    BigNatural fresh;                        // a new block for long sums
                    BigNatural roomy = with_free_words(a, 700);  // reused by setsize
                    fresh.add(x, y);
                    roomy.add(x, y);
                    EXPECT_TRUE(holds_value(fresh, sum)) << n << " + " << m << ", free " << fa
                                                         << ", " << fb;
                    EXPECT_TRUE(holds_value(roomy, sum));
                    EXPECT_TRUE(holds_value(x, a));
                    EXPECT_TRUE(holds_value(y, b));
                    x.add(x, y);  // a target that is an operand adds in place
                    EXPECT_TRUE(holds_value(x, sum));
                    // x already holds the sum here, so a is built afresh. This is the other
                    // aliased form, with the target as second operand.
                    y.add(from_mpz(a), y);
                    EXPECT_TRUE(holds_value(y, sum));
                }
            }
        }
    }
}

TEST(Sub, MatchesGmpInEveryTargetForm) {
    Operands ops(6);
    for (std::size_t n : kLengths) {
        for (std::size_t m : kLengths) {
            if (m > n) continue;
            Mpz b = ops.draw(m);
            Mpz r = ops.draw_up_to(n);
            // About a quarter of the draws make a equal to b, so that the difference is zero.
            if (ops.rng()() % 4 == 0) mpz_set_ui(r, 0);
            Mpz a;
            // Building a as b + r guarantees a >= b and makes r itself the expected difference.
            mpz_add(a, b, r);
            // Taken from the actual length of a, which may differ from n: r can be short, and b +
            // r can carry into a further word.
            std::size_t d = word_length(a) - m;
            BigNatural x = from_mpz(a);

            BigNatural third;
            third.sub(x, from_mpz(b));
            EXPECT_TRUE(holds_value(third, r)) << n << " - " << m;

            BigNatural target_a = from_mpz(a);
            target_a.sub(target_a, from_mpz(b));
            EXPECT_TRUE(holds_value(target_a, r));

            for (Digit fb : free_counts_around(d)) {
                // Here the shorter operand's block receives a result that may be d words longer,
                // so its free words decide whether it can be reused.
                BigNatural target_b = with_free_words(b, fb);
                target_b.sub(x, target_b);
                EXPECT_TRUE(holds_value(target_b, r)) << n << " - " << m << ", " << fb << " free";
            }
        }
    }
}

TEST(Sub, TargetIsSubtrahendInPlaceWithRoom) {
    // a is three words longer than b; b with four free words is reused.
    BigNatural a = from_words({1, 0, 0, 0, 0});
    BigNatural target = with_free_words(mpz_of_words({5, 1}), 4);
    Digit* root = target.root;
    target.sub(a, target);
    EXPECT_EQ(target.root, root);
    // 2^128 - (5 * 2^32 + 1): the lowest word is 0 - 1 = 0xFFFFFFFF with a borrow, the next 0 - 5
    // - 1 = 0xFFFFFFFA with a borrow, and the two above become all ones. The leading 1 is used up,
    // leaving four words.
    EXPECT_TRUE(holds_words(target, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFA, 0xFFFFFFFF}));
    // Three free words equal the length difference, and reuse needs more than that, although the
    // result has only four words. The value must be the same from the new block.
    BigNatural tight = with_free_words(mpz_of_words({5, 1}), 3);
    root = tight.root;
    tight.sub(a, tight);
    EXPECT_NE(tight.root, root);
    EXPECT_TRUE(holds_words(tight, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFA, 0xFFFFFFFF}));
}

TEST(Sub, EqualValuesGiveZero) {
    Operands ops(7);
    for (std::size_t n : kLengths) {
        Mpz a = ops.draw(n);
        BigNatural x = from_mpz(a);
        BigNatural y = from_mpz(a);
        BigNatural z;
        z.sub(x, y);
        EXPECT_TRUE(holds_words(z, {0}));
        // The order matters: y is overwritten while x is still intact, and x is subtracted from
        // itself last.
        y.sub(x, y);
        EXPECT_TRUE(holds_words(y, {0}));
        x.sub(x, x);
        EXPECT_TRUE(holds_words(x, {0}));
    }
}

TEST(AbsSub, MagnitudeAndSignInEveryOutputForm) {
    Operands ops(8);
    BigNatural out;
    // abs_sub returns the sign of the first operand minus the second and stores the magnitude: 3 -
    // 5 gives -1 and 2.
    EXPECT_EQ(abs_sub(BigNatural(3u), BigNatural(5u), out), -1);
    EXPECT_TRUE(holds_words(out, {2}));
    for (std::size_t n : kLengths) {
        // Unlike sub, either operand may be the larger, so m = 9 is also paired with shorter n.
        for (std::size_t m : {std::size_t(1), std::size_t(9), n}) {
            Mpz a = ops.draw(n);
            Mpz b = ops.draw(m);
            // Random operands of equal length are hardly ever equal, so a third of these cases
            // copy a into b to reach sign 0.
            if (m == n && ops.rng()() % 3 == 0) mpz_set(b, a);
            Mpz expected;
            mpz_sub(expected, a, b);
            // Read before the next line replaces the signed difference with its magnitude.
            int sign = mpz_sgn(expected.v);
            mpz_abs(expected, expected);
            BigNatural x = from_mpz(a);
            BigNatural y = from_mpz(b);

            BigNatural third;
            EXPECT_EQ(abs_sub(x, y, third), sign);
            EXPECT_TRUE(holds_value(third, expected)) << n << " and " << m << " words";
            // Swapping the operands flips the sign but not the magnitude. The output still holds
            // the previous result, which must be replaced.
            EXPECT_EQ(abs_sub(y, x, third), -sign);
            EXPECT_TRUE(holds_value(third, expected));

            // Outputs that are operands, with one free word: no room for a new size.
            BigNatural xa = with_free_words(a, 1);
            EXPECT_EQ(abs_sub(xa, y, xa), sign);
            EXPECT_TRUE(holds_value(xa, expected));
            BigNatural yb = with_free_words(b, 1);
            EXPECT_EQ(abs_sub(x, yb, yb), sign);
            EXPECT_TRUE(holds_value(yb, expected));
            BigNatural self = with_free_words(a, 1);
            EXPECT_EQ(abs_sub(self, self, self), 0);
            EXPECT_TRUE(holds_words(self, {0}));
        }
    }
}

TEST(ZeroOperand, LeavesTheOtherValue) {
    Operands ops(9);
    for (std::size_t t : {1, 3, 40}) {
        Mpz a = ops.draw(t);
        Mpz zero;
        BigNatural z(0u);
        for (Digit f : {1u, 9u}) {
            BigNatural x = with_free_words(a, f);
            x += z;
            EXPECT_TRUE(holds_value(x, a));
            x -= z;
            EXPECT_TRUE(holds_value(x, a));
            // A one-word zero that must grow to t words: with 9 free words it has room for 3 words
            // but not for 40.
            BigNatural y = with_free_words(zero, f);
            y += from_mpz(a);
            EXPECT_TRUE(holds_value(y, a));
        }
        BigNatural x = from_mpz(a);
        BigNatural out;
        out.add(x, z);
        EXPECT_TRUE(holds_value(out, a));
        out.add(z, x);
        EXPECT_TRUE(holds_value(out, a));
        out.sub(x, z);
        EXPECT_TRUE(holds_value(out, a));
        // 0 - a is negative, so the sign is -1 and the magnitude is a itself.
        EXPECT_EQ(abs_sub(z, x, out), -1);
        EXPECT_TRUE(holds_value(out, a));
        EXPECT_EQ(z.compare(x), -1);
    }
    // The output starts as 5, so a result left unwritten would show.
    BigNatural z(0u), out(5u);
    out.sub(z, z);
    EXPECT_TRUE(holds_words(out, {0}));
    EXPECT_EQ(abs_sub(z, BigNatural(0u), out), 0);
    EXPECT_TRUE(holds_words(out, {0}));
}

}  // namespace
}  // namespace digits::test
