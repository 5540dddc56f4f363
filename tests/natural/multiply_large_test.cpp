// label: heavy
// Long products and squares against GMP: lengths on both sides of the transform's shape steps, unbalanced transform shapes, products near a million words, and the splitting above a
// lowered transform limit at sizes where it runs several levels and blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "fft/transform.h"
#include "natural/big_natural.h"
#include "natural/multiply_paths.h"
#include "product_checks.h"
#include "support/gmp_support.h"

namespace digits {
namespace {

using test::all_ones;
using test::expect_product;
using test::expect_square;
using test::Mpz;
using test::Operands;
using test::TransformLimit;

// A value of exactly `words` words with its top bit set, so it has the most coefficients its
// length allows; uniform words or, for carry-heavy runs, every bit set.
Mpz full_top(Operands& ops, size_t words, bool every_bit = false) {
    if (every_bit) return all_ones(words);
    Mpz m = ops.draw(words);
    mpz_setbit(m, 32 * words - 1);
    return m;
}

// Lengths where the transform's shape (length or prime count) changes, one word on each side,
// from 40,000 words (where the unit tests stop) to 600,000.
TEST(MultiplyLarge, BothSidesOfTheLongShapeSteps) {
    Operands ops(21);
    for (bool square : {false, true})
        for (size_t n : test::shape_steps(40000, 600000, square))
            for (size_t m : {n - 1, n}) {
                if (square)
                    expect_square(full_top(ops, m, m == n));
                else
                    expect_product(full_top(ops, m, m == n), full_top(ops, m));
            }
}

TEST(MultiplyLarge, UnbalancedTransformShapes) {
    Operands ops(22);
    const std::vector<std::pair<size_t, size_t>> shapes = {
        {100000, 1500}, {100000, 1499}, {300000, 7}, {262144, 65536}, {500001, 12345}};
    for (auto [xn, yn] : shapes) {
        Mpz a = ops.draw(xn), b = ops.draw(yn);
        expect_product(a, b);
        expect_product(b, a);
    }
}

TEST(MultiplyLarge, ProductsNearAMillionWords) {
    Operands ops(23);
    expect_product(full_top(ops, 1000000), full_top(ops, 1000000));
    expect_product(full_top(ops, 1048576, true), full_top(ops, 1048576, true));
    expect_product(full_top(ops, 1000003), ops.draw(250000));
    expect_square(full_top(ops, 1000000));
    expect_square(full_top(ops, 1048577, true));
}

// With the limit at 100,000 words: several Karatsuba levels above it, blocks of the longer
// factor, unbalanced factors both above it, and squares two levels up.
TEST(MultiplyLarge, SplitsSeveralLevelsAboveTheLimit) {
    TransformLimit limit(100000);
    Operands ops(24);
    const std::vector<std::pair<size_t, size_t>> shapes = {
        {400001, 400001}, {1000000, 60000}, {350000, 150001}, {100001, 100000}, {250000, 99999}};
    for (auto [xn, yn] : shapes) expect_product(ops.draw(xn), ops.draw(yn));
    expect_product(full_top(ops, 300001, true), full_top(ops, 300001, true));
    expect_square(ops.draw(400003));
    expect_square(full_top(ops, 200001, true));
}

}  // namespace
}  // namespace digits
