// Square roots against mpz_sqrtrem: the word routines at their extremes, the exact method up to
// 23 words, and the Newton path above (whose check gives sqrt_rem its remainder), on random
// values and on the values next to squares where an approximate root goes wrong.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "natural/big_natural.h"
#include "support/gmp_support.h"

namespace digits {
namespace {

using test::Mpz;
using test::Operands;

std::string brief(mpz_srcptr m) {
    std::string h = test::hex(m);
    if (h.size() > 72) h = h.substr(0, 32) + "..." + h.substr(h.size() - 32);
    return h;
}

::testing::AssertionResult equals(const BigNatural& x, mpz_srcptr want) {
    ::testing::AssertionResult storage = test::invariants_hold(x);
    if (!storage) return storage;
    Mpz got = test::to_mpz(x);
    if (mpz_cmp(got, want) != 0)
        return ::testing::AssertionFailure() << "got " << brief(got) << ", want " << brief(want);
    return ::testing::AssertionSuccess();
}

// The shapes next to a square that matter for a root: s^2 - 1 (the largest value below the
// next root), s^2, s^2 + 2s (the largest value with root s), from a random root s.
enum class Near { Random, SquareMinusOne, Square, SquarePlusTwoS };

// A value of exactly `words` words of the given shape.
Mpz draw_near(Operands& ops, size_t words, Near shape) {
    if (shape == Near::Random) return ops.draw(words);
    for (;;) {
        Mpz s = ops.draw((words + 1) / 2), v;
        if (words % 2) mpz_tdiv_q_2exp(s, s, 16 + ops.rng()() % 16);  // odd sizes: a shorter root
        mpz_mul(v, s, s);
        if (shape == Near::SquareMinusOne) mpz_sub_ui(v, v, 1);
        if (shape == Near::SquarePlusTwoS) mpz_addmul_ui(v, s, 2);
        if ((mpz_sizeinbase(v, 2) + 31) / 32 == words) return v;
    }
}

// 2^(32n) - 1 (all ones); 2^(32n - 1) and 2^(32n - 2), whose roots start the Newton iteration at
// the edges of its first word; 2^(32n - 32), a top word 1 that is shifted furthest.
std::vector<Mpz> edge_values(size_t words) {
    std::vector<Mpz> out(4);
    mpz_set_ui(out[0], 1);
    mpz_mul_2exp(out[0], out[0], 32 * words);
    mpz_sub_ui(out[0], out[0], 1);
    mpz_setbit(out[1], 32 * words - 1);
    mpz_setbit(out[2], 32 * words - 2);
    mpz_setbit(out[3], 32 * words - 32);
    return out;
}

void expect_sqrt(mpz_srcptr v) {
    Mpz want;
    mpz_sqrt(want, v);
    BigNatural a = test::from_mpz(v), r;
    r.sqrt(a);
    EXPECT_TRUE(equals(r, want)) << "sqrt of " << brief(v);
    a.sqrt(a);  // the target is the operand
    EXPECT_TRUE(equals(a, want)) << "sqrt in place of " << brief(v);
}

void expect_sqrt_rem(mpz_srcptr v) {
    Mpz want_root, want_rem;
    mpz_sqrtrem(want_root, want_rem, v);
    BigNatural a = test::from_mpz(v), root(5), rem(7);
    sqrt_rem(a, root, rem);
    EXPECT_TRUE(equals(root, want_root)) << "root of " << brief(v);
    EXPECT_TRUE(equals(rem, want_rem)) << "remainder of " << brief(v);
    BigNatural b = test::from_mpz(v);
    sqrt_rem(b, root, b);  // the remainder over the operand
    EXPECT_TRUE(equals(root, want_root)) << "root of " << brief(v);
    EXPECT_TRUE(equals(b, want_rem)) << "remainder in place of " << brief(v);
    sqrt_rem(a, a, rem);  // the root over the operand
    EXPECT_TRUE(equals(a, want_root)) << "root in place of " << brief(v);
    BigNatural given = test::from_mpz(v);
    root.sqrt_taking(given);  // the operand given up
    EXPECT_TRUE(equals(root, want_root)) << "root of given-up " << brief(v);
}

// ---- one and two words ----

TEST(SqrtWords, OneWordAtTheEdgesAndSampled) {
    std::vector<Digit> xs = {0, 1, 2, 3, 4, 8, 9, 0xFFFE0001u /* 65535^2 */, 0xFFFE0000u,
                             0xFFFFFFFFu, 0x40000000u, 0x3FFFFFFFu, 0x80000000u};
    std::mt19937_64 rng(11);
    for (int k = 0; k < 100000; ++k) xs.push_back(Digit(rng()) >> (rng() % 32));
    for (Digit x : xs) {
        const Digit want = Digit(std::sqrt(double(x)));  // exact: x < 2^53
        Digit root, rem;
        sqrt32_rem(x, root, rem);
        ASSERT_EQ(root, want) << x;
        ASSERT_EQ(rem, x - want * want) << x;
        ASSERT_EQ(sqrt32(x), want) << x;
    }
    Digit root, rem;
    sqrt32_rem(0xFFFFFFFFu, root, rem);
    EXPECT_EQ(root, 65535u);
    EXPECT_EQ(rem, 2u * 65535u);
}

TEST(SqrtWords, TwoWordsAgainstGmp) {
    struct Case {
        Digit hi, lo;
    };
    std::vector<Case> cases = {
        {0, 0},           {0, 1},          {0, 0xFFFFFFFFu}, {1, 0},
        {0x40000000u, 0} /* 2^62 */,       {0x3FFFFFFFu, 0xFFFFFFFFu},
        {0xFFFFFFFFu, 0xFFFFFFFFu} /* 2^64 - 1 */,
        {0xFFFFFFFEu, 0x00000001u} /* (2^32 - 1)^2 */,
        {0xFFFFFFFEu, 0x00000000u},      {0x80000000u, 0}, {0xFFFFFFFFu, 0}};
    std::mt19937_64 rng(12);
    for (int k = 0; k < 20000; ++k) {
        const std::uint64_t v = rng() >> (rng() % 64);
        cases.push_back({Digit(v >> 32), Digit(v)});
    }
    for (const Case& c : cases) {
        Mpz v, want_root, want_rem;
        mpz_set_ui(v, c.hi);
        mpz_mul_2exp(v, v, 32);
        mpz_add_ui(v, v, c.lo);
        mpz_sqrtrem(want_root, want_rem, v);
        Digit rem_hi = 7, rem_lo = 7;
        const Digit root = sqrt64_rem(c.hi, c.lo, rem_hi, rem_lo);
        Mpz rem;
        mpz_set_ui(rem, rem_hi);
        mpz_mul_2exp(rem, rem, 32);
        mpz_add_ui(rem, rem, rem_lo);
        ASSERT_EQ(mpz_cmp_ui(want_root.v, root), 0) << c.hi << ":" << c.lo;
        ASSERT_EQ(mpz_cmp(want_rem, rem), 0) << c.hi << ":" << c.lo;
    }
    Digit rem_hi, rem_lo;
    EXPECT_EQ(sqrt64_rem(0xFFFFFFFFu, 0xFFFFFFFFu, rem_hi, rem_lo), 0xFFFFFFFFu);
    EXPECT_EQ(rem_hi, 1u);
    EXPECT_EQ(rem_lo, 0xFFFFFFFEu);
    EXPECT_EQ(sqrt64_rem(0x40000000u, 0, rem_hi, rem_lo), 0x80000000u);
    EXPECT_EQ(rem_hi, 0u);
    EXPECT_EQ(rem_lo, 0u);
}

// ---- with remainder: the exact method and the Newton path ----

TEST(SqrtRem, SmallValuesAndTheWordRoutinesBehindIt) {
    for (const char* v : {"0", "1", "2", "4294967295", "4294967296", "18446744073709551615",
                          "18446744073709551616", "340282366920938463463374607431768211455"}) {
        expect_sqrt_rem(Mpz(v));
        expect_sqrt(Mpz(v));
    }
}

TEST(SqrtRem, AgainstGmpUpTo501Words) {
    Operands ops(13);
    // 23 words is the last exact size.
    std::vector<size_t> sizes = {3,  4,  5,  6,  7,  8,  9,   16,  17,  22,  23, 24,
                                 25, 31, 32, 33, 64, 100, 255, 256, 499, 500, 501};
    for (int k = 0; k < 10; ++k) sizes.push_back(3 + ops.rng()() % 498);
    for (size_t w : sizes) {
        for (Near shape : {Near::Random, Near::Random, Near::SquareMinusOne, Near::Square,
                           Near::SquarePlusTwoS}) {
            Mpz v = draw_near(ops, w, shape);
            expect_sqrt_rem(v);
            expect_sqrt(v);
        }
        for (const Mpz& v : edge_values(w)) expect_sqrt_rem(v);
    }
}

// From 400 words the root is taken in halves: the top nh = n - 2 floor(n/4) words by the Newton
// iteration and its check, the rest by two blocks through the iteration's reciprocal root. The
// final check squares the root modulo B^L - 1 from 1395 words; the half's root s is kept
// transformed for its check and the second block's remainder (both wrapped) from 2785 words,
// the reciprocal root for its four products from 4494 and each Newton step's X for its two from
// 9006; the half's iteration is wrapped from 3694 and the square of its short root from 5542:
// both sides of each, with the values next to squares where the check walks each way (and s
// moves, so that its kept transform is set aside), and top halves that are a square (the second
// part of the root is then smallest), one below a square, and a square plus twice its root (the
// largest).
TEST(SqrtRem, ByHalvesAcrossItsWrappedProducts) {
    Operands ops(19);
    for (size_t w : {399, 400, 401, 1300, 1500, 2784, 2785, 2788, 2789, 3693, 3694, 4493, 4494,
                     5541, 5542, 9005, 9006, 13001}) {
        SCOPED_TRACE(testing::Message() << w << " words");
        for (Near shape : {Near::Random, Near::SquareMinusOne, Near::Square, Near::SquarePlusTwoS})
            expect_sqrt_rem(draw_near(ops, w, shape));
        for (const Mpz& v : edge_values(w)) expect_sqrt_rem(v);
        const size_t low = 2 * (w / 4);
        for (Near shape : {Near::Square, Near::SquareMinusOne, Near::SquarePlusTwoS}) {
            Mpz v = draw_near(ops, w - low, shape);
            mpz_mul_2exp(v, v, 32 * low);
            mpz_add(v, v, ops.draw(low));
            expect_sqrt_rem(v);
        }
        for (Digit top : {1u, 0x80000000u, 0xFFFFFFFFu}) {  // one top word over random words
            Mpz v = ops.draw(w - 1), t;
            mpz_set_ui(t, top);
            mpz_mul_2exp(t, t, 32 * (w - 1));
            mpz_add(v, v, t);
            expect_sqrt_rem(v);
        }
    }
}

// The two blocks of the root by halves meet where the second part of the root, U / (2s) (see
// sqrt.cpp), lies just below or above a multiple of B^T, T = k + 1 - w: the first block's
// estimate, whose top words are kept, then falls a unit of B^T short or just past it, and the
// remainder it leaves for the second block is near its largest or near 0. Values are built
// from s, U = 2 s Q B^T -+ d and random low words.
TEST(SqrtRem, ByHalvesWhereTheBlocksMeet) {
    Operands ops(20);
    for (size_t n : {400, 2800, 6000}) {  // multiples of 4: the top half has an even length
        SCOPED_TRACE(testing::Message() << n << " words");
        const size_t k = n / 4, nh = n - 2 * k, w = nh / 4 + 3, T = k + 1 - w;
        for (int rep = 0; rep < 8; ++rep) {
            Mpz s = ops.draw(nh / 2), q = ops.draw(k - T), u, h, v;
            mpz_setbit(s, 32 * (nh / 2) - 1);       // H = s^2 + r keeps its top bit set
            mpz_tdiv_q_2exp(q, q, 1 + rep % 8);     // Q B^T < B^k / 2: r = U / B^k < s
            mpz_mul(u, s, q);
            mpz_mul_2exp(u, u, 32 * T + 1);         // 2 s Q B^T
            for (const char* d : {"1", "-1", "4294967296", "-4294967296"}) {
                Mpz U, r, mid;
                mpz_sub(U, u, Mpz(d));
                mpz_tdiv_q_2exp(r, U, 32 * k);
                mpz_tdiv_r_2exp(mid, U, 32 * k);
                mpz_mul(h, s, s);
                mpz_add(h, h, r);
                mpz_mul_2exp(v, h, 32 * k);
                mpz_add(v, v, mid);
                mpz_mul_2exp(v, v, 32 * k);
                mpz_add(v, v, ops.draw(k));
                expect_sqrt_rem(v);
            }
        }
    }
}

TEST(SqrtRem, PerfectSquareLeavesZeroAndLargestValueLeavesTwiceTheRoot) {
    Operands ops(14);
    for (size_t w : {3, 10, 200, 500}) {
        Mpz s = ops.draw(w / 2), sq, top;
        mpz_mul(sq, s, s);
        mpz_set(top, sq);
        mpz_addmul_ui(top, s, 2);
        BigNatural root, rem;
        sqrt_rem(test::from_mpz(sq), root, rem);
        EXPECT_TRUE(equals(root, s));
        EXPECT_EQ(rem.size, 1u);
        EXPECT_EQ(rem.msd[0], 0u);
        sqrt_rem(test::from_mpz(top), root, rem);
        EXPECT_TRUE(equals(root, s));
        Mpz twice;
        mpz_mul_2exp(twice, s, 1);
        EXPECT_TRUE(equals(rem, twice));
    }
}

// ---- the Newton path ----

TEST(SqrtNewton, AgainstGmpAcrossTheMethodThresholds) {
    Operands ops(15);
    // 23 is the last exact size. The iteration's products reach a quarter of the length, so they
    // cross the transform thresholds (5000 words for a product, 8125 for a square) from about
    // 20000 and 32500 words on.
    const std::vector<size_t> sizes = {23,   24,   25,   26,   27,   40,   500,   501,  502,
                                       503,  507,  640,  1000, 1023, 1024, 2047,  4999, 5000,
                                       8125, 10007, 16384, 20001, 33001};
    for (size_t w : sizes) {
        SCOPED_TRACE(testing::Message() << w << " words");
        for (Near shape : {Near::Random, Near::SquareMinusOne, Near::Square, Near::SquarePlusTwoS})
            expect_sqrt(draw_near(ops, w, shape));
        for (const Mpz& v : edge_values(w)) expect_sqrt(v);
    }
}

// The Newton result carries 32 bits below the unit and skips the squaring unless they are all 0
// or all 1. Roots whose fraction lies near 2^-32 or 1 - 2^-32, s^2 +- (s >> k), sit on both sides
// of that band.
TEST(SqrtNewton, RootsWithFractionsAtTheEdgeOfTheGuardBits) {
    Operands ops(18);
    for (size_t w : {501, 1000, 4001, 12001}) {
        for (int rep = 0; rep < 2; ++rep) {
            Mpz s = ops.draw(w / 2);
            mpz_setbit(s, 16 * w - 1);  // s^2 of exactly w words, room below for s^2 - s
            for (unsigned k = 29; k <= 35; ++k) {
                Mpz v, step;
                mpz_tdiv_q_2exp(step, s, k);  // a fraction of about 2^-(k + 1)
                mpz_mul(v, s, s);
                if (rep % 2 == 0)
                    mpz_add(v, v, step);
                else
                    mpz_sub(v, v, step);
                expect_sqrt(v);
            }
        }
    }
}

// The raw iteration is within one of the floor; sqrt's check with one squaring makes it exact.
// The values next to squares are where the raw result is off, so both directions of the
// correction are met.
TEST(SqrtNewton, RawIterationIsWithinOneAndTheCheckRepairsIt) {
    Operands ops(16);
    int above = 0, below = 0;
    // sqrt_newton itself also serves short operands (exactly, below 24 words).
    for (size_t w : {2, 3, 23, 24, 25, 31, 64, 501, 600, 777, 1200, 3000}) {
        std::vector<Mpz> values = edge_values(w);
        for (int k = 0; k < 4; ++k) {
            values.push_back(draw_near(ops, w, Near::SquareMinusOne));
            values.push_back(draw_near(ops, w, Near::Square));
        }
        for (const Mpz& v : values) {
            Mpz want, diff;
            mpz_sqrt(want, v);
            BigNatural raw;
            raw.sqrt_newton(test::from_mpz(v));
            EXPECT_TRUE(test::invariants_hold(raw));
            mpz_sub(diff, test::to_mpz(raw), want);
            EXPECT_LE(mpz_cmpabs_ui(diff, 1), 0) << "raw Newton root of " << brief(v);
            above += mpz_sgn(diff.v) > 0;
            below += mpz_sgn(diff.v) < 0;
            BigNatural r;
            r.sqrt(test::from_mpz(v));
            EXPECT_TRUE(equals(r, want)) << brief(v);
        }
    }
    // Not a property of the method, only a guard that this test still reaches both corrections.
    EXPECT_GT(above, 0);
    EXPECT_GT(below, 0);
}

}  // namespace
}  // namespace digits
