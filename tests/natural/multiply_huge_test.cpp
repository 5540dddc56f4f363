// label: extended
// Products and squares beyond fft_capacity() itself, against GMP: they must split into pieces
// the transform takes rather than fall back to Karatsuba (which would take hours here).
#include <gtest/gtest.h>

#include "fft/fft.h"
#include "natural/big_natural.h"
#include "support/gmp_support.h"

namespace digits {
namespace {

using test::from_mpz;
using test::invariants_hold;
using test::Mpz;
using test::Operands;
using test::to_mpz;

void expect_product(mpz_srcptr a, mpz_srcptr b) {
    BigNatural x = from_mpz(a), y = from_mpz(b), r;
    r.mul(x, y);
    EXPECT_TRUE(invariants_hold(r));
    Mpz p;
    mpz_mul(p, a, b);
    EXPECT_EQ(mpz_cmp(to_mpz(r), p), 0);
}

// Both factors above the capacity: one Karatsuba level whose halves go to the transform.
TEST(MultiplyHuge, BothFactorsAboveTheCapacity) {
    const size_t n = 25000000;
    ASSERT_GT(n, fft_capacity());
    Operands ops(31);
    Mpz a = ops.draw(n), b = ops.draw(n);
    mpz_setbit(a, 32 * n - 1);
    mpz_setbit(b, 32 * n - 1);
    expect_product(a, b);

    BigNatural x = from_mpz(a), r;
    r.sqr(x);
    EXPECT_TRUE(invariants_hold(r));
    Mpz p;
    mpz_mul(p, a, a);
    EXPECT_EQ(mpz_cmp(to_mpz(r), p), 0);
}

// The longer factor above the capacity, the shorter within it: blocks of the longer one.
TEST(MultiplyHuge, LongerFactorAboveTheCapacity) {
    Operands ops(32);
    expect_product(ops.draw(fft_capacity() + 1), ops.draw(3000000));
}

}  // namespace
}  // namespace digits
