// Products and squares from half-length transform products (halved_product.cpp), with the
// length from which mul and sqr halve lowered so that the path runs on short operands: against
// GMP on both sides of that length, on odd and even lengths, unbalanced factors on both sides of
// the bound between three products and two blocks, carry-heavy and sparse halves, aliasing, and
// the blocks left behind under the throwing handler when an allocation is refused.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "natural/big_natural.h"
#include "natural/multiply_paths.h"
#include "product_checks.h"
#include "support/allocation_failures.h"
#include "support/gmp_support.h"
#include "value_checks.h"

namespace digits {
namespace {

using test::all_ones;
using test::expect_product;
using test::expect_square;
using test::from_mpz;
using test::join;
using test::Mpz;
using test::Operands;
using test::product_of;
using test::to_mpz;

// Lowers the halving length for one scope.
class HalvedFrom {
public:
    explicit HalvedFrom(Digit words) { set_halved_product_from(words); }
    ~HalvedFrom() { set_halved_product_from(kHalvedProductFrom); }
    HalvedFrom(const HalvedFrom&) = delete;
    HalvedFrom& operator=(const HalvedFrom&) = delete;
};

// A transform-sized length, so that the halves still go to the transform.
const Digit kFrom = kMulTransformMin > kSqrTransformMin ? 2 * kMulTransformMin : 2 * kSqrTransformMin;

TEST(HalvedProduct, MatchesGmpAcrossItsLength) {
    HalvedFrom from(kFrom);
    Operands ops(41);
    const size_t n = kFrom;
    // Below the length, at it, odd and even; the shorter factor just above half the longer
    // (three products), at half of it and below (two blocks of the longer), down to the
    // transform's shortest unbalanced factor; the longer factor just below the length.
    const std::vector<std::pair<size_t, size_t>> shapes = {
        {n - 1, n - 1}, {n, n}, {n + 1, n + 1}, {n + 2, n}, {2 * n + 1, n + 2},
        {3 * n, 2 * n + 5}, {2 * n, n}, {2 * n + 1, n + 1}, {n + 1, (n + 2) / 2}, {n, n / 2},
        {3 * n + 1, kMulTransformUnbalancedMin}, {n - 1, kMulTransformMin}};
    for (auto [xn, yn] : shapes) {
        SCOPED_TRACE(testing::Message() << xn << " x " << yn);
        Mpz a = ops.draw(xn), b = ops.draw(yn);
        expect_product(a, b);
        expect_product(b, a);
    }
    for (size_t k : {n - 1, n, n + 1, 2 * n + 3}) {
        SCOPED_TRACE(k);
        expect_square(ops.draw(k));
    }
}

// All ones carry out of both half sums and through the middle term; a zero low half, a one-word
// top half and a low half of ones stress the subtractions and the middle term's top words.
TEST(HalvedProduct, CarriesAndSparseHalves) {
    HalvedFrom from(kFrom);
    Operands ops(42);
    for (size_t n : {size_t(kFrom), size_t(kFrom) + 1}) {
        SCOPED_TRACE(n);
        const size_t h = (n + 1) / 2;
        Mpz zero, one("1");
        const Mpz ones = all_ones(n);
        const Mpz zero_low = join(ops.draw(n - h), zero, h);
        const Mpz top_one = join(one, all_ones(h), h);
        for (const Mpz* a : {&ones, &zero_low, &top_one}) {
            for (const Mpz* b : {&ones, &zero_low, &top_one}) expect_product(*a, *b);
            expect_square(*a);
        }
    }
    // x = (B^h - 1) B^h + x0, y = B^(h+2) + y0 (B = 2^32): x1 y1 is all ones just above the
    // middle term's words, so adding the middle term carries on into the result's top word.
    {
        const size_t h = kFrom;
        Mpz b2;
        mpz_setbit(b2, 64);
        expect_product(join(all_ones(h), ops.draw(h), h), join(b2, ops.draw(h), h));
    }
    // Unbalanced all ones: the middle term ends below the top of the result.
    for (auto [xn, yn] : std::vector<std::pair<size_t, size_t>>{{3 * kFrom, 2 * kFrom + 5},
                                                               {3 * kFrom + 1, 2 * kFrom}}) {
        SCOPED_TRACE(testing::Message() << xn << " x " << yn);
        expect_product(all_ones(xn), all_ones(yn));
        Mpz a = ops.draw(xn), b = all_ones(yn);
        expect_product(a, b);
    }
}

TEST(HalvedProduct, TargetMayBeAFactor) {
    HalvedFrom from(kFrom);
    Operands ops(43);
    Mpz a = ops.draw(kFrom + 3), b = ops.draw(kFrom + 1);
    BigNatural x = from_mpz(a), y = from_mpz(b);
    x.mul(x, y);
    EXPECT_EQ(mpz_cmp(to_mpz(x), product_of(a, b)), 0);
    x = from_mpz(a);
    y.mul(x, y);
    EXPECT_EQ(mpz_cmp(to_mpz(y), product_of(a, b)), 0);
    x.sqr(x);
    EXPECT_EQ(mpz_cmp(to_mpz(x), product_of(a, a)), 0);
}

// Under the throwing handler, every refused block leaves nothing behind and the values right.
TEST(HalvedProduct, RefusedBlocksLeaveNothing) {
    HalvedFrom from(kFrom);
    Operands ops(44);
    Mpz A = ops.draw(kFrom + 1), B = ops.draw(kFrom), C = ops.draw(kFrom / 2), P, Q, S;
    mpz_mul(P, A, B);
    mpz_mul(Q, A, C);
    mpz_mul(S, A, A);
    auto work = [&] {
        BigNatural a = from_mpz(A), b = from_mpz(B), c = from_mpz(C), r, t;
        r.mul(a, b);
        t.mul(a, c);
        a.sqr(a);
    };
    test::fail_each_allocation(work, [&] {
        BigNatural a = from_mpz(A), b = from_mpz(B), c = from_mpz(C), r, t;
        r.mul(a, b);
        t.mul(a, c);
        a.sqr(a);
        EXPECT_TRUE(test::holds_value(r, P));
        EXPECT_TRUE(test::holds_value(t, Q));
        EXPECT_TRUE(test::holds_value(a, S));
    });
}

}  // namespace
}  // namespace digits
