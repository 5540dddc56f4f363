// Every operation under the throwing error handler, with each of its block allocations refused in
// turn: the refused run throws an out-of-memory Error and leaves no block, and the same operation
// run again afterwards gives GMP's result. The sizes straddle each method's thresholds.
#include <gmp.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "natural/big_natural.h"
#include "numbers/fixed_point.h"
#include "support/allocation_failures.h"
#include "support/gmp_support.h"
#include "value_checks.h"

namespace digits::test {
namespace {

// A binary operation on fresh copies of A and B, each aliasing form: r = op(a, b), a = op(a, b),
// b = op(a, b).
enum class Alias { kNone, kFirst, kSecond };

template <class Op>
BigNatural run_binary(mpz_srcptr A, mpz_srcptr B, Alias alias, Op op) {
    BigNatural a = from_mpz(A);
    BigNatural b = from_mpz(B);
    if (alias == Alias::kFirst) {
        op(a, a, b);
        return a;
    }
    if (alias == Alias::kSecond) {
        op(b, a, b);
        return b;
    }
    BigNatural r;
    op(r, a, b);
    return r;
}

template <class Op>
void check_binary(mpz_srcptr A, mpz_srcptr B, mpz_srcptr expected, Op op) {
    for (Alias alias : {Alias::kNone, Alias::kFirst, Alias::kSecond}) {
        SCOPED_TRACE(int(alias));
        fail_each_allocation(
            [&] { run_binary(A, B, alias, op); },
            [&] { EXPECT_TRUE(holds_value(run_binary(A, B, alias, op), expected)); });
    }
}

struct Shape {
    size_t xn, yn;
};

void check_products(const std::vector<Shape>& shapes, unsigned long seed) {
    Operands ops(seed);
    for (const Shape& s : shapes) {
        SCOPED_TRACE(std::to_string(s.xn) + " x " + std::to_string(s.yn));
        Mpz A = ops.draw(s.xn), B = ops.draw(s.yn), P, S;
        mpz_mul(P, A, B);
        mpz_mul(S, A, A);
        check_binary(A, B, P, [](BigNatural& r, const BigNatural& a, const BigNatural& b) {
            r.mul(a, b);
        });
        fail_each_allocation(
            [&] {
                BigNatural a = from_mpz(A);
                a.sqr(a);
            },
            [&] {
                BigNatural a = from_mpz(A), r;
                r.sqr(a);
                EXPECT_TRUE(holds_value(r, S));
            });
    }
}

// Lengths on both sides of schoolbook and Karatsuba.
TEST(RefusedBlocks, ProductsAndSquares) {
    check_products({{1, 1}, {8, 8}, {9, 9}, {40, 3}, {100, 100}, {600, 600}}, 11);
}

// Unbalanced Karatsuba products, cut into blocks of the shorter length.
TEST(RefusedBlocks, ProductsInBlocks) {
    check_products({{700, 300}, {2000, 1500}}, 12);
}

TEST(RefusedBlocks, AdditionsShiftsAndWordOperations) {
    Operands ops(12);
    Mpz A = ops.draw(30), B = ops.draw(50), sum, diff, shifted, scaled;
    mpz_add(sum, A, B);
    mpz_sub(diff, B, A);
    mpz_mul_2exp(shifted, A, 32 * 40 + 5);
    mpz_mul_ui(scaled, B, 0xFFFFFFFFu);
    mpz_add(scaled, scaled, A);
    check_binary(A, B, sum, [](BigNatural& r, const BigNatural& a, const BigNatural& b) {
        r.add(a, b);
    });
    check_binary(B, A, diff, [](BigNatural& r, const BigNatural& a, const BigNatural& b) {
        r.sub(a, b);
    });
    auto shift = [&] {
        BigNatural a = from_mpz(A), r;
        r.lshift(a, 32 * 40 + 5);
        a <<= 32 * 40 + 5;
        EXPECT_EQ(a.compare(r), 0);
        r.copy(a, a.size);
        return r;
    };
    fail_each_allocation(shift, [&] { EXPECT_TRUE(holds_value(shift(), shifted)); });
    auto muladd = [&] {
        BigNatural a = from_mpz(A), b = from_mpz(B);
        a.muladd(b, 0xFFFFFFFFu);
        a.lmove(3);
        a.rmove(3);
        return a;
    };
    fail_each_allocation(muladd, [&] { EXPECT_TRUE(holds_value(muladd(), scaled)); });
}

// A failed operation that is not out of memory still leaves nothing behind: the value that goes
// negative in place throws after its result block is taken.
TEST(RefusedBlocks, NegativeResultsLeaveNoBlock) {
    Operands ops(13);
    Mpz A = ops.draw(5), B = ops.draw(9);
    ProbeScope scope;
    {
        BigNatural a = from_mpz(A), b(Digit(7), from_mpz(B));  // b with no room to grow in place
        b = BigNatural(1, b);
        EXPECT_THROW(b.sub(a, b), Error);
        EXPECT_THROW(a -= b, Error);
        EXPECT_THROW(a.mulsub(b, 3), Error);
    }
    EXPECT_EQ(scope.probe().live, 0);
}

void check_division(const std::vector<Shape>& shapes, unsigned long seed) {
    Operands ops(seed);
    for (const Shape& s : shapes) {
        SCOPED_TRACE(std::to_string(s.xn) + " / " + std::to_string(s.yn));
        Mpz A = ops.draw(s.xn), B = ops.draw(s.yn), Q, R;
        mpz_tdiv_qr(Q, R, A, B);
        auto divide = [&] {
            BigNatural a = from_mpz(A), b = from_mpz(B), q, r;
            div(a, b, q, r);
            EXPECT_TRUE(holds_value(q, Q));
            EXPECT_TRUE(holds_value(r, R));
            BigNatural t;
            t.div(a, b, r);
            EXPECT_TRUE(holds_value(t, Q));
            t.assign_quotient(a, b);
            EXPECT_TRUE(holds_value(t, Q));
        };
        fail_each_allocation(
            [&] {
                BigNatural a = from_mpz(A), b = from_mpz(B), q, r;
                div(a, b, q, r);
                q.assign_quotient(a, b);
                a.div(a, b, r);
            },
            divide);
    }
}

// Quotients by one word and schoolbook quotients.
TEST(RefusedBlocks, Division) { check_division({{1, 1}, {20, 1}, {30, 7}, {300, 120}}, 14); }

// Quotients by a Newton reciprocal: wrapped block remainders, and (the second) wrapped steps of
// the reciprocal itself.
TEST(RefusedBlocks, DivisionByReciprocal) {
    check_division({{3200, 2600}, {3000, 1500}}, 15);
}

void check_roots(const std::vector<size_t>& lengths, unsigned long seed) {
    Operands ops(seed);
    for (size_t n : lengths) {
        SCOPED_TRACE(n);
        Mpz A = ops.draw(n), S, R;
        mpz_sqrtrem(S, R, A);
        fail_each_allocation(
            [&] {
                BigNatural a = from_mpz(A), s, r;
                sqrt_rem(a, s, r);
                a.sqrt(a);
            },
            [&] {
                BigNatural a = from_mpz(A), s, r;
                sqrt_rem(a, s, r);
                EXPECT_TRUE(holds_value(s, S));
                EXPECT_TRUE(holds_value(r, R));
                a.sqrt(a);
                EXPECT_TRUE(holds_value(a, S));
            });
    }
}

// Roots of one and two words, by word arithmetic.
TEST(RefusedBlocks, SquareRoots) { check_roots({1, 2}, 16); }

// The exact method and the Newton iteration of the square root.
TEST(RefusedBlocks, LongSquareRoots) {
    check_roots({30, 300, 600, 1200, 2000}, 17);  // 2000: the wrapped check and iteration
}

// Decimal text in, and out.
TEST(RefusedBlocks, Parsing) {
    Operands ops(18);
    for (size_t n : {1u, 40u, 400u}) {
        SCOPED_TRACE(n);
        Mpz A = ops.draw(n);
        const std::string text = gmp_string(A);
        fail_each_allocation([&] { BigNatural a(text.c_str(), 10); },
                             [&] { EXPECT_TRUE(holds_value(BigNatural(text.c_str(), 10), A)); });
    }
}

TEST(RefusedBlocks, DecimalWriting) {
    Operands ops(20);
    for (size_t n : {1u, 40u, 400u}) {
        SCOPED_TRACE(n);
        Mpz A = ops.draw(n);
        const std::string text = gmp_string(A);
        auto write = [&] {
            const BigNatural a = from_mpz(A);
            std::ostringstream out;
            out << a;
            return out.str();
        };
        fail_each_allocation(write, [&] { EXPECT_EQ(write(), text); });
    }
}

// The fixed-point output every constant ends with: a fraction of n words written as 9n digits.
TEST(RefusedBlocks, FixedPointOutput) {
    Operands ops(19);
    for (size_t n : {1u, 40u, 3000u}) {
        SCOPED_TRACE(n);
        Mpz A = ops.draw(n);
        auto text = [&] {
            FixedPoint x(Digit(9 * n));
            x.value = from_mpz(A);
            std::ostringstream out;
            out << x;
            return out.str();
        };
        const std::string expected = text();
        fail_each_allocation(text, [&] { EXPECT_EQ(text(), expected); });
    }
}

}  // namespace
}  // namespace digits::test
