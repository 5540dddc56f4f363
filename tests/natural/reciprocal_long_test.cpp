// label: heavy
// Long divisions on the transform-sized products: divisors of 10^4 to 10^6 words against
// mpz_tdiv_qr, with remainders at both ends of their range, and the quotient alone of long
// operands against mpz_tdiv_q.
#include <gtest/gtest.h>

#include <vector>

#include "natural/big_natural.h"
#include "support/gmp_support.h"

namespace digits::test {
namespace {

void expect_div(mpz_srcptr a, mpz_srcptr b) {
    Mpz eq, er;
    mpz_tdiv_qr(eq, er, a, b);
    BigNatural x = from_mpz(a), y = from_mpz(b), q, r;
    div(x, y, q, r);
    ASSERT_EQ(mpz_cmp(to_mpz(q), eq), 0);
    ASSERT_EQ(mpz_cmp(to_mpz(r), er), 0);
    EXPECT_TRUE(invariants_hold(q));
    EXPECT_TRUE(invariants_hold(r));
}

TEST(ReciprocalLong, RandomOperands) {
    Operands ops(31);
    struct Shape {
        size_t divisor, quotient;
    };
    const Shape shapes[] = {{10000, 600}, {10000, 10000}, {12345, 30000}, {100000, 1000},
                            {100000, 100000}, {1000000, 1000000}};
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message() << s.divisor << " by " << s.quotient);
        expect_div(ops.draw(s.divisor + s.quotient), ops.draw(s.divisor));
    }
}

TEST(ReciprocalLong, RemaindersAtTheEdges) {
    Operands ops(32);
    for (size_t n : {20000, 150000}) {
        Mpz b = ops.draw(n), q = ops.draw(n / 2);
        for (long delta : {0L, 1L, -1L}) {
            SCOPED_TRACE(testing::Message() << n << " words, delta " << delta);
            Mpz r, a;
            if (delta >= 0) mpz_set_ui(r, delta);
            else mpz_sub_ui(r, b, -delta);
            mpz_mul(a, q, b);
            mpz_add(a, a, r);
            expect_div(a, b);
        }
    }
}

// The constants' final shape at length: a quotient much shorter than the operands, through
// assign_quotient, with a = q b, q b - 1 (the cut quotient's exact check, both outcomes) and a
// random dividend.
TEST(ReciprocalLong, QuotientOfLongOperands) {
    Operands ops(33);
    struct Shape {
        size_t divisor, quotient;
    };
    for (const Shape& s : {Shape{350000, 100000}, Shape{40000, 30000}}) {
        SCOPED_TRACE(testing::Message() << s.divisor << " by " << s.quotient);
        Mpz b = ops.draw(s.divisor), q = ops.draw(s.quotient);
        Mpz exact, below;
        mpz_mul(exact, q, b);
        mpz_sub_ui(below, exact, 1);
        for (const Mpz& a : {exact, below, ops.draw(s.divisor + s.quotient)}) {
            Mpz eq;
            mpz_tdiv_q(eq, a, b);
            BigNatural x = from_mpz(a), y = from_mpz(b), z;
            z.assign_quotient(x, y);
            ASSERT_EQ(mpz_cmp(to_mpz(z), eq), 0);
            EXPECT_TRUE(invariants_hold(z));
        }
    }
}

// The constants' last division at length (a divisor of 2^20 words): the operands given up
// (assign_quotient_taking), the dividend shifted up by the quotient's length as the constants'
// is, its low half zero; the quotient's two blocks kept apart until the last is formed, the
// remainder given back before the last block's product. With a = q b the guard word leaves the
// quotient open, so the exact check runs on the operands the division worked on in place.
TEST(ReciprocalLong, QuotientTakingOfLongOperands) {
    Operands ops(34);
    const size_t n = (size_t(1) << 20) + 3, m = n - 7;
    Mpz b = ops.draw(n), q = ops.draw(m), exact, shifted;
    mpz_mul(exact, q, b);
    mpz_mul_2exp(shifted, ops.draw(n / 2), 32 * (m + n / 2));
    for (const Mpz& a : {exact, shifted}) {
        Mpz eq;
        mpz_tdiv_q(eq, a, b);
        BigNatural x = from_mpz(a), y = from_mpz(b), z;
        z.assign_quotient_taking(x, y);
        ASSERT_EQ(mpz_cmp(to_mpz(z), eq), 0);
        EXPECT_TRUE(invariants_hold(z));
    }
}

}  // namespace
}  // namespace digits::test
