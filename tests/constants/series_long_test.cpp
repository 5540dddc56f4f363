// label: heavy
// Lean products of the series joins (constants/series.h) at the length from which they are
// halved, against GMP: products of millions of words, so in the Release build only.
#include <gmp.h>

#include <cstdint>

#include "constants/series.h"
#include "natural/multiply_paths.h"
#include "support/gmp_support.h"

namespace digits {
namespace {

using test::Mpz;
using test::to_mpz;

// m * 2^e as an integer (e >= 0) in GMP.
Mpz value_of(const Scaled& x) {
    Mpz v = to_mpz(x.m);
    if (x.m.sign < 0) mpz_neg(v, v);
    mpz_mul_2exp(v, v, mpz_size(v.v) ? x.e : 0);
    return v;
}

// Lean cut products from kLeanJoinFrom words on come from half-length transform products: against
// GMP on both sides of that length and of the cut (a product the cut leaves whole is formed as
// usual), balanced (three half products) and unbalanced (two blocks), and the thread's halving
// length is back to the default afterwards.
TEST(Series, LongCutProductsFromHalfLengthProducts) {
    test::Operands ops(11);
    const Digit h = kLeanJoinFrom / 2;
    struct Case {
        Digit an, bn;
        std::uint64_t bits;
    };
    const Case cases[] = {
        {h, h, 32 * std::uint64_t(2 * h) - 1},               // lean, balanced
        {h, h - 1, 32 * std::uint64_t(2 * h) - 40},           // one word short of the length
        {h / 2, 3 * h / 2 + 1, 32 * std::uint64_t(h) + 5},    // lean, two blocks
        {h + 1, h, 32 * std::uint64_t(2 * h + 1)},            // not cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.an << " x " << c.bn << " cut to " << c.bits);
        Scaled a, b, r;
        a.m = BigInteger(test::from_mpz(ops.draw(c.an)), -1);
        b.m = BigInteger(test::from_mpz(ops.draw(c.bn)));
        Mpz exact, got, diff;
        mpz_mul(exact, value_of(a).v, value_of(b).v);
        mul(r, a, b, c.bits, true);
        got = value_of(r);
        // The cut keeps the top `bits` bits of |a b| toward zero.
        const std::uint64_t length = mpz_sizeinbase(exact, 2);
        const std::uint64_t drop = length > c.bits ? length - c.bits : 0;
        mpz_neg(exact, exact);
        mpz_fdiv_q_2exp(exact, exact, drop);
        mpz_mul_2exp(exact, exact, drop);
        mpz_neg(exact, exact);
        EXPECT_EQ(mpz_cmp(got, exact), 0);
    }
    EXPECT_EQ(halved_product_from(), kHalvedProductFrom);
}

}  // namespace
}  // namespace digits
