// Division by one Digit and the general quotient and remainder, checked against GMP.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "natural/big_natural.h"
#include "natural/division_paths.h"
#include "support/gmp_support.h"
#include "value_checks.h"

namespace digits::test {
namespace {

std::vector<Digit> words_of(const BigNatural& x) { return {x.msd, x.msd + x.size}; }

// Divides a by b into separate q and r and compares with mpz_tdiv_qr.
void expect_div(mpz_srcptr a, mpz_srcptr b) {
    Mpz eq, er;
    mpz_tdiv_qr(eq, er, a, b);
    BigNatural x = from_mpz(a), y = from_mpz(b), q, r;
    div(x, y, q, r);
    ASSERT_EQ(mpz_cmp(to_mpz(q), eq), 0) << "a=" << hex(a) << " b=" << hex(b);
    ASSERT_EQ(mpz_cmp(to_mpz(r), er), 0) << "a=" << hex(a) << " b=" << hex(b);
    EXPECT_TRUE(invariants_hold(q));
    EXPECT_TRUE(invariants_hold(r));
    EXPECT_EQ(mpz_cmp(to_mpz(x), a), 0);  // operands untouched
    EXPECT_EQ(mpz_cmp(to_mpz(y), b), 0);
}

// ---- one-word divisor ----

TEST(DivDigit, MatchesGmp) {
    Operands ops(1);
    const Digit divisors[] = {1, 2, 3, 7, 10, 1000000000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE,
                              0xFFFFFFFF};
    for (size_t words : {1, 2, 3, 5, 17, 100}) {
        for (Digit d : divisors) {
            for (int rep = 0; rep < 4; ++rep) {
                Mpz a = ops.draw(words);
                BigNatural x = from_mpz(a), q;
                Digit r = 12345;
                div(x, d, q, r);
                Mpz eq;
                Digit er = Digit(mpz_tdiv_q_ui(eq, a, d));
                EXPECT_EQ(mpz_cmp(to_mpz(q), eq), 0) << hex(a) << " / " << d;
                EXPECT_EQ(r, er);
                EXPECT_TRUE(invariants_hold(q));

                // In place: the quotient replaces the dividend.
                Digit r2;
                div(x, d, x, r2);
                EXPECT_EQ(mpz_cmp(to_mpz(x), eq), 0);
                EXPECT_EQ(r2, er);
                EXPECT_TRUE(invariants_hold(x));

                BigNatural y = from_mpz(a);
                BigNatural z = y / d;
                EXPECT_EQ(mpz_cmp(to_mpz(z), eq), 0);
                EXPECT_TRUE(invariants_hold(z));
            }
        }
    }
}

TEST(DivDigit, OperatorSlashBySeven) {
    EXPECT_EQ(words_of(BigNatural(100) / 7), std::vector<Digit>{14});
    EXPECT_EQ(words_of(BigNatural(6) / 7), std::vector<Digit>{0});
    // 7 * 2^32 - 1 over 7: the top word vanishes.
    BigNatural x = from_words({6, 0xFFFFFFFF});
    BigNatural q = x / 7;
    EXPECT_EQ(words_of(q), std::vector<Digit>{0xFFFFFFFF});
    EXPECT_TRUE(invariants_hold(q));
    EXPECT_EQ(words_of(x), (std::vector<Digit>{6, 0xFFFFFFFF}));
}

TEST(DivDigit, ZeroDividendGivesZero) {
    BigNatural zero, q(5);
    Digit r = 9;
    div(zero, 3, q, r);
    EXPECT_EQ(words_of(q), std::vector<Digit>{0});
    EXPECT_EQ(r, 0u);
}

// ---- errors ----

TEST(DivDeathTest, DivisionByZeroDigit) {
    BigNatural a = from_words({1, 2, 3}), q;
    Digit r;
    EXPECT_EXIT(div(a, Digit(0), q, r), ::testing::ExitedWithCode(1), "Division by zero!\\(div\\)");
    EXPECT_EXIT(a / 0, ::testing::ExitedWithCode(1), "Division by zero!\\(div\\)");
    BigNatural one(4);
    EXPECT_EXIT(one / 0, ::testing::ExitedWithCode(1), "Division by zero!\\(div\\)");
}

TEST(DivDeathTest, DivisionByZeroValue) {
    BigNatural a = from_words({1, 2, 3}), zero, q, r;
    EXPECT_EXIT(div(a, zero, q, r), ::testing::ExitedWithCode(1), "Division by zero!\\(div\\)");
    EXPECT_EXIT(div(zero, zero, q, r), ::testing::ExitedWithCode(1), "Division by zero!\\(div\\)");
}

TEST(DivDeathTest, QuotientAndRemainderOneObject) {
    BigNatural a = from_words({1, 2, 3}), b = from_words({4, 5}), x;
    EXPECT_EXIT(div(a, b, x, x), ::testing::ExitedWithCode(1), "Same location error!\\(div\\)");
    EXPECT_EXIT(div(a, b, a, a), ::testing::ExitedWithCode(1), "Same location error!\\(div\\)");
}

// ---- comparisons decided before any division ----

TEST(Div, EqualOperandsAndLargerDivisor) {
    BigNatural a = from_words({0xDEADBEEF, 1, 2}), same = a, q(77), r(88);
    div(a, same, q, r);
    EXPECT_EQ(words_of(q), std::vector<Digit>{1});
    EXPECT_EQ(words_of(r), std::vector<Digit>{0});
    div(a, a, q, r);
    EXPECT_EQ(words_of(q), std::vector<Digit>{1});
    EXPECT_EQ(words_of(r), std::vector<Digit>{0});

    BigNatural b = from_words({1, 0, 0, 0});
    div(a, b, q, r);
    EXPECT_EQ(words_of(q), std::vector<Digit>{0});
    EXPECT_EQ(words_of(r), words_of(a));
    EXPECT_TRUE(invariants_hold(q));
    EXPECT_TRUE(invariants_hold(r));

    BigNatural zero;
    div(zero, b, q, r);
    EXPECT_EQ(words_of(q), std::vector<Digit>{0});
    EXPECT_EQ(words_of(r), std::vector<Digit>{0});
}

// ---- schoolbook ----

struct WindowCase {
    std::initializer_list<Digit> a, b, q, r;
};

TEST(DivSchoolbook, WindowEdges) {
    const WindowCase cases[] = {
        // First window's top word d0 + 1 with lower words below D's: digit 1, then top word 0.
        {{0x80000001, 0, 5, 7}, {0x80000000, 0xFFFFFFFF}, {1, 0, 2}, {3, 9}},
        // The last position meets a top word equal to d0 and a window smaller than D.
        {{0x80000000, 0x80000010, 5}, {0x80000000, 16}, {1, 0}, {0x80000000, 5}},
        // The first window's top word equals d0 but the window is smaller: a leading digit 0.
        {{0x80000000, 15, 7}, {0x80000000, 16}, {0xFFFFFFFF}, {0x7FFFFFFF, 23}},
    };
    for (const WindowCase& c : cases) {
        BigNatural a = from_words(c.a), b = from_words(c.b), q, r;
        div(a, b, q, r);
        EXPECT_EQ(words_of(q), std::vector<Digit>(c.q));
        EXPECT_EQ(words_of(r), std::vector<Digit>(c.r));
        EXPECT_TRUE(invariants_hold(q));
        EXPECT_TRUE(invariants_hold(r));
    }
}

// The divisor's top two words pick the scaling: a factor m, and the flags for a further
// multiplication by 0xFFFFFFFF, a one-bit shift, and a multiplication after the shift.
TEST(DivSchoolbook, EveryScaling) {
    struct Top {
        Digit w0, w1;
        const char* scaling;
    };
    const Top tops[] = {
        {0x80000000, 0x12345678, "none"},
        {0xFFFFFFFE, 0xFFFFFFFF, "none, d0 + 1 = 0xFFFFFFFF"},
        {0xFFFFFFFF, 0x00000000, "times 0xFFFFFFFF"},
        {0xFFFFFFFF, 0xFFFFFFFF, "times 0xFFFFFFFF"},
        {0x7FFFFFFF, 0x00000000, "shift"},
        {0x7FFFFFFF, 0x80000000, "shift, then times 0xFFFFFFFF"},
        {0x00000001, 0xFFFFFFFF, "m"},
        {0x00000001, 0x00000000, "m, shift"},
        {0x00000001, 0x00000002, "m, shift, then times 0xFFFFFFFF"},
        {0x00000003, 0x9ABCDEF0, "m"},
        {0x0000FFFF, 0xFFFFFFFF, "m"},
    };
    Operands ops(2);
    for (const Top& top : tops) {
        SCOPED_TRACE(top.scaling);
        for (size_t n : {2, 3, 10, 100}) {
            for (int low = 0; low < 3; ++low) {
                // Lower words: zeros, all ones, random.
                Mpz b;
                mpz_set_ui(b, top.w0);
                mpz_mul_2exp(b, b, 32);
                mpz_add_ui(b, b, top.w1);
                if (n > 2) {
                    Mpz rest = ops.draw(n - 2);
                    if (low == 0) mpz_set_ui(rest, 0);
                    if (low == 1) {
                        mpz_set_ui(rest, 1);
                        mpz_mul_2exp(rest, rest, 32 * (n - 2));
                        mpz_sub_ui(rest, rest, 1);
                    }
                    mpz_mul_2exp(b, b, 32 * (n - 2));
                    mpz_add(b, b, rest);
                }
                for (size_t extra : {0, 1, 2, 5, 40}) {
                    Mpz a = ops.draw(n + extra);
                    expect_div(a, b);
                    Mpz multiple;  // exact: r = 0
                    mpz_mul(multiple, b, ops.draw(extra + 1));
                    expect_div(multiple, b);
                }
            }
        }
    }
}

TEST(DivSchoolbook, RandomOperandsMatchGmp) {
    Operands ops(3);
    for (size_t n : {2, 3, 4, 5, 8, 9, 16, 17, 31, 64, 100, 257, 1000}) {
        for (size_t extra : {0, 1, 2, 3, 7, 50, 300, 600}) {
            for (int rep = 0; rep < 3; ++rep) expect_div(ops.draw(n + extra), ops.draw(n));
        }
    }
    for (int rep = 0; rep < 300; ++rep) expect_div(ops.draw_up_to(40), ops.draw_up_to(20));
}

// a = q b + r with r at the ends of its range: the digit corrections hit their limits.
TEST(DivSchoolbook, RemaindersNearZeroAndDivisor) {
    Operands ops(4);
    for (size_t n : {2, 7, 60}) {
        for (int rep = 0; rep < 4; ++rep) {
            Mpz b = ops.draw(n), q = ops.draw(n / 2 + 3);
            for (long delta : {0L, 1L, 2L, -1L, -2L}) {
                Mpz r;
                if (delta >= 0) mpz_set_ui(r, delta);
                else mpz_sub_ui(r, b, -delta);
                Mpz a;
                mpz_mul(a, q, b);
                mpz_add(a, a, r);
                expect_div(a, b);
            }
        }
    }
}

// ---- the cut-over to the reciprocal quotient ----

TEST(Div, AroundReciprocalThreshold) {
    Operands ops(5);
    struct Shape {
        Digit divisor, extra;
    };
    // Each rule of reciprocal_pays at its edges, on both sides.
    const Digit big = kReciprocalDivisorWords, mid = kReciprocalMidDivisorWords,
                small = kReciprocalShortDivisorWords;
    const Shape shapes[] = {
        {big, kReciprocalExtraWords - 1},     {big, kReciprocalExtraWords},
        {big - 1, kReciprocalExtraWords},     {big - 1, kReciprocalMidExtraWords},
        {big + 1, 1},                         {big + 1, 2 * big + 3},
        {mid, kReciprocalMidExtraWords - 1},  {mid, kReciprocalMidExtraWords},
        {mid - 1, kReciprocalMidExtraWords},  {mid - 1, 2 * (mid - 1)},
        {small, 2 * small - 1},               {small, 2 * small},
        {small - 1, 2 * small},               {small + 1, 5 * small},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message() << s.divisor << " + " << s.extra);
        for (int rep = 0; rep < 3; ++rep) expect_div(ops.draw(s.divisor + s.extra), ops.draw(s.divisor));
    }
    // A long divisor with a one-word quotient.
    expect_div(ops.draw(6000), ops.draw(6000));
}

// ---- aliasing: q or r may be a or b ----

enum class Alias { kNone, kQuotientIsA, kQuotientIsB, kRemainderIsA, kRemainderIsB, kQaRb, kQbRa };

void expect_div_aliased(mpz_srcptr a, mpz_srcptr b) {
    Mpz eq, er;
    mpz_tdiv_qr(eq, er, a, b);
    for (Alias form : {Alias::kNone, Alias::kQuotientIsA, Alias::kQuotientIsB, Alias::kRemainderIsA,
                       Alias::kRemainderIsB, Alias::kQaRb, Alias::kQbRa}) {
        BigNatural x = from_mpz(a), y = from_mpz(b), q, r;
        BigNatural* pq = &q;
        BigNatural* pr = &r;
        switch (form) {
            case Alias::kNone: break;
            case Alias::kQuotientIsA: pq = &x; break;
            case Alias::kQuotientIsB: pq = &y; break;
            case Alias::kRemainderIsA: pr = &x; break;
            case Alias::kRemainderIsB: pr = &y; break;
            case Alias::kQaRb: pq = &x; pr = &y; break;
            case Alias::kQbRa: pq = &y; pr = &x; break;
        }
        div(x, y, *pq, *pr);
        EXPECT_EQ(mpz_cmp(to_mpz(*pq), eq), 0) << "form " << int(form) << " a=" << hex(a);
        EXPECT_EQ(mpz_cmp(to_mpz(*pr), er), 0) << "form " << int(form) << " a=" << hex(a);
        EXPECT_TRUE(invariants_hold(*pq));
        EXPECT_TRUE(invariants_hold(*pr));
    }
}

TEST(Div, EveryAliasingForm) {
    Operands ops(6);
    Mpz small = ops.draw(3);
    expect_div_aliased(small, small);                   // equal
    expect_div_aliased(ops.draw(2), ops.draw(4));       // divisor larger
    expect_div_aliased(ops.draw(9), ops.draw(1));       // one word
    expect_div_aliased(ops.draw(30), ops.draw(12));     // schoolbook
    expect_div_aliased(ops.draw(3100), ops.draw(2600)); // reciprocal
    expect_div_aliased(ops.draw(3000), ops.draw(2400)); // halving
}

// ---- the quotient alone, from operands cut to the quotient's length ----

// q.assign_quotient(a, b) against mpz_tdiv_q, into a separate value and into a and b themselves,
// and q.assign_quotient_taking(a, b) from copies it may spoil.
void expect_quotient(mpz_srcptr a, mpz_srcptr b) {
    Mpz eq;
    mpz_tdiv_q(eq, a, b);
    BigNatural x = from_mpz(a), y = from_mpz(b), q(77);
    q.assign_quotient(x, y);
    ASSERT_EQ(mpz_cmp(to_mpz(q), eq), 0) << "a=" << hex(a) << " b=" << hex(b);
    EXPECT_TRUE(invariants_hold(q));
    EXPECT_EQ(mpz_cmp(to_mpz(x), a), 0);
    EXPECT_EQ(mpz_cmp(to_mpz(y), b), 0);
    x.assign_quotient(x, y);
    EXPECT_TRUE(holds_value(x, eq));
    BigNatural x2 = from_mpz(a);
    y.assign_quotient(x2, y);
    EXPECT_TRUE(holds_value(y, eq));
    BigNatural given_a = from_mpz(a), given_b = from_mpz(b), taken(77);
    taken.assign_quotient_taking(given_a, given_b);
    EXPECT_TRUE(holds_value(taken, eq)) << "taking: a=" << hex(a) << " b=" << hex(b);
}

// Divisors with the top words that steer the normalization, lower words random.
Mpz divisor_with_top(Operands& ops, Digit top, size_t words) {
    Mpz b = ops.draw(words);
    mpz_tdiv_r_2exp(b, b, 32 * (words - 1));
    Mpz t;
    mpz_set_ui(t, top);
    mpz_mul_2exp(t, t, 32 * (words - 1));
    mpz_add(b, b, t);
    return b;
}

// The constants' shape: operands much longer than the quotient. a = q b + r with r near 0 and
// near b makes the cut quotient land on both sides of the exact check: q b exactly and q b - 1
// both leave a cut remainder below the cut quotient, one needing the step down and one not.
// Where the reciprocal pays, the quotient comes with a guard word, about r B / b: r near k b / B
// and b - k b / B put it on both sides of the margin (4 from either end) that sends it to the
// exact path.
TEST(Quotient, LongOperandsShortQuotient) {
    Operands ops(7);
    struct Shape {
        size_t divisor, quotient;
    };
    const Shape shapes[] = {{5, 1},     {9, 2},      {40, 1},     {40, 6},    {300, 20},
                            {300, 299}, {2000, 700}, {2600, 2599}, {4500, 2600}, {9000, 3100},
                            {1200, 1500}, {3000, 3001}};
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message() << s.divisor << " by " << s.quotient);
        std::vector<Mpz> divisors = {ops.draw(s.divisor), ops.draw(s.divisor)};
        for (Digit top : {Digit(1), Digit(0x80000000), Digit(0xFFFFFFFF)})
            divisors.push_back(divisor_with_top(ops, top, s.divisor));
        divisors.push_back(all_ones(s.divisor));
        for (const Mpz& b : divisors) {
            Mpz q = ops.draw(s.quotient);
            expect_quotient(ops.draw(s.divisor + s.quotient), b);
            for (long delta : {0L, 1L, -1L, -2L}) {
                Mpz a;
                mpz_mul(a, q, b);
                if (delta >= 0) mpz_add_ui(a, a, delta);
                else mpz_sub_ui(a, a, -delta);
                expect_quotient(a, b);
            }
            Mpz a;  // r = b - 1
            mpz_mul(a, q, b);
            mpz_add(a, a, b);
            mpz_sub_ui(a, a, 1);
            expect_quotient(a, b);
            for (unsigned long k : {3UL, 4UL, 5UL, 6UL}) {
                Mpz r;
                mpz_mul_ui(r, b, k);
                mpz_tdiv_q_2exp(r, r, 32);
                for (bool below_b : {false, true}) {
                    Mpz rk;
                    if (below_b) mpz_sub(rk, b, r);
                    else mpz_set(rk, r);
                    mpz_mul(a, q, b);
                    mpz_add(a, a, rk);
                    expect_quotient(a, b);
                }
            }
        }
    }
}

// The constants' own dividends: a value shifted up by as many zero words as the divisor has (or
// fewer), which the division drops before its last block; exact multiples of the divisor, their
// neighbours and random tops, so that the quotient also takes the exact path with the dropped
// words put back.
TEST(Quotient, DividendsWithZeroLowWords) {
    Operands ops(9);
    for (size_t n : {size_t(700), size_t(2600), size_t(9000)}) {
        for (size_t zeros : {n / 2, n}) {
            SCOPED_TRACE(testing::Message() << n << " words, " << zeros << " zero words");
            Mpz b = ops.draw(n), t = ops.draw(n - zeros / 2);
            for (long delta : {0L, 1L, -1L}) {
                Mpz a;
                mpz_mul(a, b, t);
                if (delta >= 0) mpz_add_ui(a, a, delta);
                else mpz_sub_ui(a, a, -delta);
                mpz_mul_2exp(a, a, 32ul * zeros);
                expect_quotient(a, b);
            }
            Mpz a = ops.draw(n + n / 3);
            mpz_mul_2exp(a, a, 32ul * zeros);
            expect_quotient(a, b);
        }
    }
}

TEST(Quotient, SmallAndEqualOperands) {
    Operands ops(8);
    for (int rep = 0; rep < 300; ++rep) expect_quotient(ops.draw_up_to(40), ops.draw_up_to(30));
    Mpz b = ops.draw(50);
    expect_quotient(b, b);
    Mpz smaller;
    mpz_sub_ui(smaller, b, 1);
    expect_quotient(smaller, b);
}

TEST(QuotientDeathTest, ZeroDivisor) {
    BigNatural a = from_words({1, 2, 3}), zero, q;
    EXPECT_EXIT(q.assign_quotient(a, zero), ::testing::ExitedWithCode(1),
                "Division by zero!\\(div\\)");
}

}  // namespace
}  // namespace digits::test
