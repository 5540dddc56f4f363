// BigNatural construction and the storage primitives: values, block lengths and the choice
// between reusing the block and taking a new one.
#include <gtest/gtest.h>

#include "natural/big_natural.h"
#include "support/gmp_support.h"
#include "value_checks.h"

namespace digits::test {
namespace {

// Builds values through the constructors, then drives the storage primitives directly and checks
// both the value and its place in the block. A block starts at root with the free words, which are
// kept at 0, and the value follows from msd, most significant word first. Growing therefore moves
// msd down into the free words, and shrinking moves it up. Tests save root beforehand and compare
// it afterwards to tell a reused block from a new one.
TEST(Construction, OneDigitValuesReserveDefaultWordsPlusEight) {
    for (Digit a : {0u, 1u, 0xFFFFFFFFu}) {
        BigNatural x(a);
        EXPECT_EQ(x.size, 1u);
        EXPECT_EQ(x.msd[0], a);
        // With default_words at 8 this is 16 words: one for the value and 15 free.
        EXPECT_EQ(block_words(x), std::size_t(default_words) + 8);
        EXPECT_TRUE(invariants_hold(x));
    }
    EXPECT_EQ(default_words, 8u);
}

TEST(Construction, CopiesAndInternalForms) {
    Operands ops(7);
    for (std::size_t words : {1u, 2u, 9u, 300u}) {
        Mpz m = ops.draw(words);
        // The source has a single free word, so the 8 expected in the copy cannot have been taken
        // over from it.
        BigNatural b = with_free_words(m, 1);

        BigNatural copy(b);
        EXPECT_TRUE(holds_value(copy, m));
        EXPECT_EQ(free_words(copy), 8u);

        for (Digit h : {1u, 3u, 20u}) {
            // Digit first, value second: h is the number of free words and the value is unchanged.
            BigNatural c(h, b);
            EXPECT_TRUE(holds_value(c, m));
            EXPECT_EQ(free_words(c), h);
        }

        for (Digit k : {1u, 5u}) {
            // Value first, Digit second: k zero words are appended below, which multiplies by
            // 2^(32k).
            BigNatural shifted(b, k);
            Mpz expected;
            mpz_mul_2exp(expected, m, 32 * k);
            EXPECT_TRUE(holds_value(shifted, expected));
            EXPECT_EQ(free_words(shifted), 8u);
        }
    }
}

TEST(Construction, WordTimesPowerOfTheBase) {
    // The second argument is the total number of words, so this is 0xABCD times 2^96, with three
    // zero words and not four.
    BigNatural x(0xABCDu, 4);
    EXPECT_TRUE(holds_words(x, {0xABCD, 0, 0, 0}));
    EXPECT_EQ(free_words(x), 8u);
    // (0, n) is a zeroed work value: n words, all 0, not in normal form.
    BigNatural work(0u, 5);
    EXPECT_EQ(work.size, 5u);
    EXPECT_EQ(free_words(work), 8u);
    // Starts at root, so the 8 free words are checked along with the 5 of the value.
    for (const Digit* p = work.root; p < work.msd + work.size; ++p) EXPECT_EQ(*p, 0u);
}

TEST(Construction, AssignmentCopiesAndSurvivesSelfAssignment) {
    Operands ops(8);
    Mpz m = ops.draw(40);
    BigNatural b = from_mpz(m);
    BigNatural small(3u);
    small = b;  // a 16-word block cannot hold 40 words: a new block
    EXPECT_TRUE(holds_value(small, m));
    BigNatural& same = small;
    // Source and target are one object, so an assignment that released or cleared the target
    // before reading the source would lose the value.
    small = same;
    EXPECT_TRUE(holds_value(small, m));
    BigNatural big = from_mpz(m);
    Digit* root = big.root;
    big = BigNatural(5u);  // shrinking keeps the block
    EXPECT_EQ(big.root, root);
    EXPECT_TRUE(holds_words(big, {5}));
}

TEST(GetMemory, ExactBlockWithoutFreeWords) {
    BigNatural x(9u);
    x.get_memory(12);
    EXPECT_EQ(x.size, 12u);
    EXPECT_EQ(x.root, x.msd);
    // The caller fills it; afterwards the value behaves normally.
    for (Digit i = 0; i < 12; ++i) x.msd[i] = i + 1;
    // get_memory left no free word in front of the value; enlarge supplies them before the value
    // is checked.
    x.enlarge(8);
    std::vector<Digit> words{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_TRUE(holds_words(x, words));
}

TEST(SetSize, ReusesTheBlockOnlyWithEightSpareWords) {
    struct Case {
        Digit block;  // words of the block before
        Digit n;
        // True when block - n is at least 8: 18 - 10 = 8 keeps the block, while 17 - 10 = 7 takes
        // a new one of 18 words.
        bool reused;
    } cases[] = {{18, 10, true}, {17, 10, false}, {16, 8, true}, {16, 9, false}, {40, 3, true}};
    for (const Case& c : cases) {
        BigNatural b = from_words({7, 6});
        BigNatural x(c.block - 2, b);  // two words, block of c.block words
        ASSERT_EQ(block_words(x), c.block);
        Digit* root = x.root;
        Digit* top = x.setsize(c.n);
        EXPECT_EQ(x.root == root, c.reused) << c.block << " words, setsize(" << c.n << ")";
        EXPECT_EQ(top, x.msd);
        EXPECT_EQ(x.size, c.n);
        EXPECT_GE(free_words(x), 8u);
        if (!c.reused) {
            EXPECT_EQ(block_words(x), std::size_t(c.n) + 8);
        }
        // Every word written is nonzero, the top one included, so the value is in normal form for
        // the check below.
        for (Digit i = 0; i < c.n; ++i) top[i] = i + 1;  // the caller writes the words
        EXPECT_TRUE(invariants_hold(x));
    }
}

TEST(SetSize, ShrinkingZeroesTheDroppedTopAndKeepsTheLowWords) {
    BigNatural x = from_words({1, 2, 3, 4, 5});
    Digit* top = x.setsize(2);
    // The low words stay at the end of the block and msd moves up to them, so the top is now the
    // old fourth word.
    EXPECT_EQ(top[0], 4u);
    EXPECT_EQ(top[1], 5u);
    EXPECT_TRUE(invariants_hold(x));  // the three dropped words are free words, hence 0
    top = x.setsize(4);               // growing in place exposes zeros above the kept words
    EXPECT_EQ(top[0], 0u);
    EXPECT_EQ(top[1], 0u);
    EXPECT_EQ(top[2], 4u);
}

TEST(Copy, ReusesTheBlockWhileAFreeWordRemains) {
    Operands ops(3);
    struct Case {
        Digit target_words, target_block, source_words;
        // One free word must remain, a smaller margin than the 8 of setsize: 19 words fit a block
        // of 20, but 20 words need a new one.
        bool reused;
    } cases[] = {
        {3, 20, 19, true}, {3, 20, 20, false}, {10, 11, 10, true}, {10, 11, 11, false},
        {30, 40, 2, true}, {1, 16, 15, true},  {1, 16, 16, false},
    };
    for (const Case& c : cases) {
        Mpz tv = ops.draw(c.target_words);
        Mpz sv = ops.draw(c.source_words);
        BigNatural x = with_free_words(tv, c.target_block - c.target_words);
        BigNatural b = from_mpz(sv);
        Digit* root = x.root;
        x.copy(b, b.size);
        EXPECT_EQ(x.root == root, c.reused) << c.target_block << " -> " << c.source_words;
        if (!c.reused) {
            EXPECT_EQ(free_words(x), 8u);
        }
        EXPECT_TRUE(holds_value(x, sv));
    }
}

TEST(Copy, PartialCopyKeepsOwnLowWords) {
    // Only b's top m words are taken; the rest are this object's lowest words, on both paths.
    for (Digit free : {1u, 30u}) {
        // With 1 free word the block has 5 words and the 7 of the result need a new one; with 30
        // it has 34 and the copy stays in place.
        BigNatural x = with_free_words(mpz_of_words({9, 8, 7, 6}), free);
        BigNatural b = from_words({1, 2, 3, 4, 5, 0, 0});
        // x takes on b's size of 7: five words from b, then its own lowest two, 7 and 6, where b
        // has zeros.
        x.copy(b, 5);
        EXPECT_TRUE(holds_words(x, {1, 2, 3, 4, 5, 7, 6})) << free << " free words";
    }
}

TEST(Enlarge, AddsFreeWordsInANewBlock) {
    Operands ops(4);
    Mpz m = ops.draw(6);
    BigNatural x = with_free_words(m, 2);
    Digit* root = x.root;
    x.enlarge(5);
    EXPECT_NE(x.root, root);
    // The new words add to the 2 already free.
    EXPECT_EQ(free_words(x), 7u);
    EXPECT_TRUE(holds_value(x, m));
}

TEST(Inc, CarryIntoTheLastFreeWordEnlargesByEight) {
    BigNatural x = with_free_words(mpz_of_words({0xFFFFFFFF}), 1);
    // p is one past the lowest word. The carry leaves the value at the top and uses up the only
    // free word, so a new block with 8 more is needed.
    x.inc(x.msd + x.size);
    EXPECT_TRUE(holds_words(x, {1, 0}));
    EXPECT_EQ(free_words(x), 8u);

    // A carry that stops inside the value moves nothing.
    BigNatural y = with_free_words(mpz_of_words({5, 0xFFFFFFFF, 0xFFFFFFFF}), 1);
    Digit* root = y.root;
    y.inc(y.msd + 3);
    EXPECT_TRUE(holds_words(y, {6, 0, 0}));
    EXPECT_EQ(y.root, root);

    // +1 at an inner word: p is one past the word to increment.
    BigNatural z = with_free_words(mpz_of_words({0xFFFFFFFF, 0xFFFFFFFF, 7}), 3);
    z.inc(z.msd + 2);
    EXPECT_TRUE(holds_words(z, {1, 0, 0, 7}));
    // The carry took one of three free words; two remain, so nothing is enlarged, and the 7 below
    // p is untouched.
    EXPECT_EQ(free_words(z), 2u);
}

TEST(Dec, BorrowsAndRestoresNormalForm) {
    struct Case {
        std::vector<Digit> before;
        // As for inc, p is one past the word that loses 1. With {1, 0, 5} and at = 2 the middle 0
        // borrows from the top 1, which becomes 0 and is dropped; the 5 stays.
        Digit at;  // p = msd + at
        std::vector<Digit> after;
    } cases[] = {
        {{1, 0}, 2, {0xFFFFFFFF}},
        {{1, 0, 0}, 3, {0xFFFFFFFF, 0xFFFFFFFF}},
        {{1, 0, 5}, 2, {0xFFFFFFFF, 5}},
        {{2, 0}, 2, {1, 0xFFFFFFFF}},
        {{1}, 1, {0}},
        {{1, 7}, 1, {7}},  // borrow from the top word only
    };
    for (const Case& c : cases) {
        BigNatural x = from_words(c.before);
        x.dec(x.msd + c.at);
        EXPECT_TRUE(holds_words(x, c.after));
    }
}

TEST(Normalize, DropsLeadingZeroWords) {
    BigNatural x = from_words({1, 2, 3});
    x.msd[0] = 0;
    x.msd[1] = 0;
    x.normalize();
    EXPECT_TRUE(holds_words(x, {3}));
    BigNatural z = from_words({1, 0, 0, 0});
    z.msd[0] = 0;
    // All four words are 0 now; normalizing must stop at one word, since zero has size 1 and not
    // 0.
    z.normalize();
    EXPECT_TRUE(holds_words(z, {0}));
    BigNatural two = from_words({1, 0});
    two.msd[0] = 0;
    two.normalize();
    EXPECT_TRUE(holds_words(two, {0}));
}

TEST(TrailingZeros, CountsLowZeroWords) {
    struct Case {
        std::vector<Digit> words;
        Digit zeros;
    } cases[] = {{{5}, 0}, {{5, 0}, 1}, {{3, 0, 0, 0}, 3}, {{1, 2, 0}, 1}};
    for (const Case& c : cases) {
        BigNatural x = from_words(c.words);
        // Receives the address of the lowest nonzero word: for {1, 2, 0} that is msd + 3 - 1 - 1,
        // the 2. Each case has a nonzero word to find.
        Digit* low = nullptr;
        EXPECT_EQ(x.trailing_zeros(low), c.zeros);
        EXPECT_EQ(low, x.msd + x.size - 1 - c.zeros);
        EXPECT_NE(*low, 0u);
    }
}

}  // namespace
}  // namespace digits::test
